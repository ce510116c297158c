// The race tick: the one place where the order of everything that happens
// to the riders within a tick of 1/128 s is fixed.
#include "game/race_control.h"

#include "autopilot/autopilot.h"
#include "net/net.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How old, in ticks, a remote rider's newest state may be before it counts as gone.
constexpr int32_t gone_ticks = 128;
// The history a rider is posed from before the race: 127 ticks back.
constexpr int32_t history_lag = 127;
// Half a second at 128 ticks a second.
constexpr int32_t max_extrapolation = 64;

bool connected()
{
    return net_socket != -1;
}

// A grid position from the server means a race; without one the local rider is in the warm-up.
bool racing()
{
    return net_start_position != no_slot;
}

double frame_speed(const rider *r)
{
    const dReal *v = dBodyGetLinearVel(r->bodies[body_frame]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// In the warm-up a remote rider is shown from its history at a fixed delay. In a race its newest
// state is carried forward to the present instead.
void pose_remote_riders()
{
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        rider *r = riders[slot];
        if (!r || rider_kinds[slot] != 1)
            continue;
        if (!racing()) {
            uint8_t frame[bike_frame_size];
            // At tick 1000 this is the frame of tick 873.
            bike_frame_at_tick(slot, frame, race_tick - history_lag);
            decode_bike_frame(r, frame, 5, 1);
            continue;
        }
        // Newest state from tick 980 at tick 1000: 20 ticks are extrapolated. Older states are cut
        // off at max_extrapolation, and a state that is not in the past is left as it is.
        int32_t age = race_tick - slot_last_tick[slot];
        if (age > 0)
            extrapolate_bike(r, std::min(age, max_extrapolation));
    }
}

void collide_offline()
{
    rider *list[rider_slot_count];
    int32_t n = 0;
    // Replay riders pass through everything.
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        if (riders[slot] && rider_kinds[slot] != 1)
            list[n++] = riders[slot];
    collide_riders_with_statues(list, n);
    heap_sort(list, n, sizeof(rider *), compare_rider_speed);
    collide_rider_list(list, n, 0);
}

// Tests only the local rider, first against statues and then against the others, never two remote
// riders against each other. Remote riders silent for gone_ticks are left out. A local rider still
// in contention passes through those who are out of it, while one who is out can hit both sorts.
void collide_online()
{
    rider *local = client_slot >= 0 && client_slot < rider_slot_count ? riders[client_slot] : nullptr;
    rider *list[rider_slot_count];
    int32_t n = 0;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        rider *r = riders[slot];
        if (!r || rider_kinds[slot] != 1)
            continue;
        if (!local)
            list[n++] = r;
        else if (race_tick - slot_last_tick[slot] >= gone_ticks)
            continue;
        else if (is_rider_out_of_contention(local) || !is_rider_out_of_contention(r))
            list[n++] = r;
    }
    if (!local)
        return;
    collide_rider_with_statues(local);
    // In the warm-up riders pass through each other but still hit statues.
    if (!racing())
        return;
    heap_sort(list, n, sizeof(rider *), compare_rider_speed);
    for (int32_t k = 0; k < n; k++)
        collide_riders(local, list[k], 1);
}

void throw_roost()
{
    int32_t occupied[rider_slot_count];
    int32_t n = 0;
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        if (riders[slot])
            occupied[n++] = slot;
    // The first to throw rotates with the tick.
    for (int32_t k = 0; k < n; k++) {
        // With 3 riders at tick 100 the order is entries 1, 2, 0. The sum is made in 64 bits so
        // that it cannot overflow, and with no riders the loop never reaches the division.
        int32_t slot = occupied[(int32_t)(((int64_t)race_tick + k) % n)];
        emit_roost(riders[slot], rider_kinds[slot] != 1);
    }
}

// Runs before the physics in step_riders, so the controls it forces are the ones used in this
// tick.
void hold_false_start(rider *r)
{
    if (false_start_hold > 0) {
        false_start_hold--;
        set_rider_front_brake(r, 1);
        set_rider_rear_brake(r, 1);
        set_rider_back_up(r, 0);
        set_rider_clutch(r, 0);
        set_rider_throttle(r, 0);
        set_rider_dab(r, 1);
        return;
    }
    if (race_tick > start_tick)
        return;
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    double dx = p[0] - start_point[0], dy = p[1] - start_point[1], dz = p[2] - start_point[2];
    // The square of 3, which saves the root: leaving the start point by 3 units or more before the
    // gate drops is a false start.
    if (dx * dx + dy * dy + dz * dz >= 9) {
        // Adds the wait until the gate drops, so the hold ends 15 seconds after the start. Caught
        // at tick 1600 with the start at 1700, the rider is held for 1920 + 100 = 2020 ticks.
        false_start_hold = (int32_t)(15 / tick_length) + start_tick - race_tick;
        console_print("15 second false start penalty");
    }
}

// For each rider the controls come first, then the physics, then the gates, which need the new
// position.
void step_riders()
{
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        rider *r = riders[slot];
        if (!r)
            continue;
        int32_t kind = rider_kinds[slot];
        if (kind == 2)
            update_autopilot(r);
        // Repeated each tick because ODE wakes a disabled body that is joined to an enabled one,
        // as a contact does.
        if (connected() && kind == 1)
            disable_bike_bodies(r);
        if (connected() && kind == 0)
            hold_false_start(r);
        update_rider_physics(r, kind != 1);
        // Online only the local rider's gates are worked out here, so step_race also refreshes the
        // standings at intervals.
        if ((!connected() || kind == 0) && update_gates_and_lines(r))
            update_standings();
    }
}

void animate_start_gates()
{
    // Ten seconds after the start the gates are left as they are.
    if (race_tick * tick_length > start_tick * tick_length + 10)
        return;
    for (int32_t k = 0; k < start_gate_count; k++) {
        int32_t index = start_gate_statues[k];
        if (index < 0 || index >= statues.count || start_gate_drop[k] <= 0)
            continue;
        statue &s = ((statue *)statues.data)[index];
        if (race_tick > start_tick) {
            // A rider leaning on the gate holds it up for this tick.
            if (s.last_hit_tick == race_tick)
                continue;
            // 8 per second is 1/16 per tick, so a free gate falls in 16 ticks, an eighth of a
            // second.
            start_gate_drop[k] = std::max(0.0f, (float)(start_gate_drop[k] - 8 * tick_length));
        }
        float ground[9];
        terrain_orientation(ground, s.x, s.z, s.angle);
        // A raised gate stands at 3/16 of pi, 33.75 degrees; at drop 0 the tilt is the identity
        // and the gate follows the ground.
        double a = start_gate_drop[k] * 3 * M_PI / 16;
        float c = (float)std::cos(a), sn = (float)std::sin(a);
        const float tilt[9] = {1, 0, 0, 0, c, sn, 0, -sn, c};
        // Ground times tilt: the gate turns about its own x axis first and is then laid onto the
        // slope.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                s.rotation[3 * i + j] = ground[3 * i] * tilt[j] + ground[3 * i + 1] * tilt[3 + j] +
                                        ground[3 * i + 2] * tilt[6 + j];
    }
}

// Ticks of the lap from the first lap's line to the next lap line; 0 when a tick is unknown.
int32_t lap_line_ticks(const rider *r)
{
    // With a first lap of 12 gates and normal laps of 10, the lap runs from gate 11 to gate 21.
    // One unknown tick between them voids it.
    int32_t from = first_lap_length - 1, to = first_lap_length + normal_lap_length - 1;
    for (int32_t g = from; g <= to; g++)
        if (rider_gate_tick(r, g) == -1)
            return 0;
    return rider_gate_tick(r, to) - rider_gate_tick(r, from);
}

void keep_best_lap(int32_t ticks)
{
    // 0 means no time on both sides: an unknown lap is never stored, and the first known one
    // always is.
    if (ticks > 0 && (best_lap_ticks == 0 || ticks < best_lap_ticks))
        best_lap_ticks = ticks;
}

char *track_file(const char *name)
{
    // Room for "@", "/" and the closing zero. The caller frees the path.
    size_t length = strlen(track_dir) + strlen(name) + 3;
    char *path = (char *)xmalloc(length);
    snprintf(path, length, "@%s/%s", track_dir, name);
    return path;
}

// The last lap becomes the fastest lap; a copy that fails keeps the old ghost.
void copy_last_lap()
{
    char *from_name = track_file("lastlap.krdemo");
    char *to_name = track_file("fastlap.krdemo");
    stream *from = open_file(from_name, "rb");
    if (from) {
        stream *to = open_replacing_file(to_name, "wb");
        if (to) {
            uint8_t block[1024];
            size_t n;
            bool ok = true;
            // A short write ends the loop with ok false, and the new file is then closed without
            // being committed.
            while (ok && (n = stream_read(from, block, sizeof block)) > 0)
                ok = stream_write(to, block, n) == n;
            if (ok)
                commit_file(to);
            else
                close_file(to);
        }
        close_file(from);
    }
    free(from_name);
    free(to_name);
}

bool fastest_lap_exists()
{
    char *name = track_file("fastlap.krdemo");
    stream *s = open_file(name, "rb");
    free(name);
    if (s)
        close_file(s);
    return s != nullptr;
}

// Ends the player's lap and starts the next one against the ghost. The replay files are closed
// before the last lap is copied and opened again afterwards, so the new ghost can be the lap just
// ridden.
void start_ghost_lap(int32_t player_gates, int32_t ghost_gates)
{
    close_replay_reader();
    close_replay_writer();
    replay_rider_count = 0;
    remove_riders(1);
    if (checkpoint_count <= 0 || !lap_sequence || normal_lap_length <= 0)
        return;
    rider *player = riders[0];
    // Measured before the rewind below, which takes back the gates it is computed from.
    int32_t lap = lap_line_ticks(player);
    last_lap_ticks = lap;
    keep_best_lap(lap);
    // Without a fastest lap the last one is taken even if its time is unknown. Otherwise the
    // player must have more gates than the ghost at this moment, and a known time; without a ghost
    // its count is -1.
    if (!fastest_lap_exists() || (player_gates > ghost_gates && lap > 0))
        copy_last_lap();
    open_replay_reader();
    open_replay_writer();

    int32_t lap_start = std::max(first_lap_length - 1, 0);
    // Slot 0 belongs to the player, so ghosts fill the slots from 1 on.
    int32_t ghosts = std::min(replay_rider_count, rider_slot_count - 1);
    for (int32_t k = 0; k < ghosts; k++) {
        const replay_rider &recorded = replay_riders[k];
        int32_t slot = k + 1;
        rider *ghost = create_bike(alias_bike_name(recorded.bike ? recorded.bike : ""), slot, recorded.number,
                                   recorded.body_graphics, recorded.head_graphics, recorded.bike_graphics,
                                   recorded.wheel_graphics);
        if (!ghost)
            continue;
        riders[slot] = ghost;
        rider_kinds[slot] = 1;
        init_engine_voice(&engine_voices[slot], ghost, recorded.bike_graphics);
        disable_bike_bodies(ghost);
        rewind_gates(ghost, lap_start);
    }
    // Player and ghosts start from the same gate count, which makes the comparison at the next lap
    // meaningful.
    rewind_gates(player, lap_start);
    update_gates_and_lines(player);
    update_standings();
}

void time_trial_laps(int32_t player_lap, int32_t ghost_lap)
{
    // The ghost goes first because start_ghost_lap destroys it. A lap of -1 means that the rider
    // was absent when the tick began.
    rider *ghost = riders[1];
    if (ghost && ghost_lap != -1 && get_lap_and_gate(ghost, nullptr) != ghost_lap)
        keep_best_lap(lap_line_ticks(ghost));
    rider *player = riders[0];
    if (player && player_lap != -1 && get_lap_and_gate(player, nullptr) != player_lap)
        start_ghost_lap(player->gates_passed, ghost ? ghost->gates_passed : -1);
}

} // namespace

int compare_rider_speed(const void *a, const void *b)
{
    double x = frame_speed(*(rider *const *)a), y = frame_speed(*(rider *const *)b);
    return x > y ? -1 : y > x ? 1 : 0;
}

// Advances the race by one tick: collisions gather contacts, the world step uses them, and
// controls, gates and replay follow from the new positions.
void step_race()
{
    if (connected())
        pose_remote_riders();

    // Taken before anything moves, so time_trial_laps can tell whether a lap ended in this tick.
    int32_t player_lap = -1, ghost_lap = -1;
    if (time_trial_mode) {
        if (riders[0])
            player_lap = get_lap_and_gate(riders[0], nullptr);
        if (riders[1])
            ghost_lap = get_lap_and_gate(riders[1], nullptr);
    }

    if (connected())
        collide_online();
    else
        collide_offline();
    // The bulldozer's contacts, like the riders', act in this tick's step.
    if (dozer_vehicle) {
        update_dozer_blade(dozer_vehicle);
        step_dozer(dozer_vehicle);
    }
    throw_roost();

    // Riders posed from the network keep their received motion through the step.
    if (connected())
        for (int32_t slot = 0; slot < rider_slot_count; slot++)
            if (riders[slot] && rider_kinds[slot] == 1)
                save_bike_velocities(riders[slot]);
    dWorldStep(ode_world, tick_length);
    // Contacts hold for one step only and are gathered anew each tick.
    dJointGroupEmpty(contact_group);
    if (connected())
        for (int32_t slot = 0; slot < rider_slot_count; slot++)
            if (riders[slot] && rider_kinds[slot] == 1)
                restore_bike_velocities(riders[slot]);

    if (erosion_amount > 0)
        for (int32_t slot = 0; slot < rider_slot_count; slot++)
            if (riders[slot] && rider_kinds[slot] != 1)
                apply_erosion(riders[slot]);

    step_riders();
    step_particles();
    animate_start_gates();

    race_tick++;
    // True once in 512 ticks, every 4 seconds: at 511, 1023 and so on.
    if (connected() && race_tick % 512 == 511)
        update_standings();
    if (replay_out)
        write_replay_tick();
    if (replay_in)
        read_replay_tick();
    // Comes after the replay has moved the ghost, and last because it may close and reopen the
    // replay files.
    if (time_trial_mode)
        time_trial_laps(player_lap, ghost_lap);
}
