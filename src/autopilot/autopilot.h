// Computer riders: the line store, line learning, best chains and the auto pilot.
#pragma once

#include "core/core.h"

// Settings read here, set by the command line.
/// 1 when learned racing lines are saved (--learn).
extern int32_t line_learning;
/// Every computer rider gets the tester personality (--practice).
extern int32_t practice_mode;

// ---------------------------------------------------------------------------
// The line store: remembered racing lines, 45 per track segment.

constexpr int32_t lines_per_segment = 45;

/// One point of a remembered line.
struct line_sample {
    float x, y, z; ///< frame body position, feet
    float speed;   ///< ft/s, negative while neither wheel touches the ground
    float lean;    ///< radians
};

/// One remembered line; count 0 marks an empty slot.
struct line_slot {
    line_sample *samples;
    int32_t count;
    int32_t time1;       ///< ticks to the next switch point
    int32_t time2;       ///< ticks to the switch point after that
    int32_t tested;
    int32_t min1, min2;
    int32_t sum1, sum2;
    int32_t failures;
    int32_t last_picked; ///< race tick of the last pick; kept when emptied
    int32_t id;          ///< 0 for an empty slot
};

/// 45 slots per segment, segment-major; allocated with the timing gates,
/// freed with the track.
extern line_slot *segment_lines;
/// 3 line ids per segment.
extern int32_t *best_line_chains;
/// Pre-incremented for every line entering the store; 0 when it is allocated.
extern int32_t line_id_counter;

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
// Path following.

struct rider;
/// The point a slow or tipping bike turns towards (depth 0 from callers).
/// For now the checkpoint of the rider's next gate, or the frame's own
/// position without timing gates.
void rider_aim_point(rider *r, float out[3], int32_t depth);
