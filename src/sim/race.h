// The race state that the simulation reads: the physics world, the race
// table, the race clock, the standings and the client state. The race
// control (src/game) sets them; the layers above read them here.
#pragma once

#include <ode/ode.h>

#include <cstdint>

struct rider;

// ---------------------------------------------------------------------------
// Physics world.

/// The one ODE world (gravity (0, -32, 0)); made at start-up, closed at exit.
extern dWorldID ode_world;
/// The joints of one tick; emptied after every world step.
extern dJointGroupID contact_group;
/// Set by the race server's "no_arcade": arcade physics stays off.
extern int32_t arcade_disabled;
/// The one bulldozer; null until the console makes one, null again after
/// a restart or when it is removed.
struct dozer;
extern dozer *dozer_vehicle;

// ---------------------------------------------------------------------------
// Race clock.

/// The fixed step of the simulation: 1/128 s.
extern double tick_length;
/// Ticks since the race restart.
extern int32_t race_tick;
/// The tick at which the gates drop.
extern int32_t start_tick;
/// 5 s after the restart (640 ticks): the start flagger's ready moment.
extern int32_t start_ready_tick;
/// Length of a timed race in ticks; 0 = a lap race.
extern int32_t time_limit;
/// Laps of a lap race, or the laps after the time limit of a timed race.
extern int32_t race_laps;
/// The lap at half the race; 1000000 until a timed race decides it.
extern int32_t halfway_lap;

// ---------------------------------------------------------------------------
// Race table.

constexpr int32_t rider_slot_count = 160;
/// The value that stands for no slot wherever a slot is stored.
constexpr int32_t no_slot = 160;

/// Rider in each slot; NULL for an empty slot. Rebuilt by each restart.
extern rider *riders[rider_slot_count];
/// 0 the local player, 1 driven from outside (replay, network), 2 computer rider.
extern int32_t rider_kinds[rider_slot_count];
/// Laps of the race; 0 = the first lap finishes everyone.
extern int32_t final_lap;

struct standings_entry {
    int32_t slot;
    int32_t gates_passed;
    int32_t last_gate_tick;  // 0 when no gate
};
/// Sorted standings (entry 0 = the leader), `standings_count` valid.
extern standings_entry standings[rider_slot_count];
extern int32_t standings_count;

// ---------------------------------------------------------------------------
// Computer riders' personalities (set_rider_personality reads them).

/// How a computer rider picks and drives its lines.
struct personality {
    const char *name;
    int32_t pick_mode;      ///< cost variant used for picking, 0..3
    int32_t lead_pick_mode; ///< variant while leading by more than lead_gap
    float lead_gap;         ///< seconds
    float reaction_min, reaction_max; ///< start reaction after the gate drop, seconds
};
constexpr int32_t personality_count = 5;
/// Row 0 is a human rider; rows 1..4 the computer riders' personalities.
extern const personality personalities[personality_count];

// ---------------------------------------------------------------------------
// Client state read by the race, the scene and the HUD (the race-server
// client sets it).

/// The server socket; -1 when not connected.
extern int32_t net_socket;
/// The local rider's slot online; no_slot when none.
extern int32_t client_slot;
/// Server tick of the newest state received per slot.
extern int32_t slot_last_tick[rider_slot_count];
/// Seconds after its last gate during which a rider is never out of contention.
extern double off_course_bias;
/// How many times the leaders' time over a gate a rider may take before it is out of contention.
extern double off_course_scale;

/// 1 when the rider has fallen so far behind that others ride through it:
/// finished, or slower than `off_course_scale` times a rider ahead over its
/// next gate plus `off_course_bias` seconds.
int32_t is_rider_out_of_contention(const rider *r);

// ---------------------------------------------------------------------------
// The point a slow or tipping bike turns towards.

/// Filled by the computer riders at start-up; its default, `fallback_aim_point`,
/// is the next gate's checkpoint (the frame's position without timing gates).
extern void (*aim_point_hook)(rider *r, float out[3], int32_t depth);
void fallback_aim_point(rider *r, float out[3], int32_t depth);
