// Computer riders: the line store, line learning, best chains and the auto pilot.
#pragma once

#include "core/core.h"
#include "sim/race.h"
#include "track/track.h"

// Settings read here, set by the command line.
/// 1 when learned racing lines are saved (--learn).
extern int32_t line_learning;
/// Every computer rider gets the tester personality (--practice).
extern int32_t practice_mode;

// ---------------------------------------------------------------------------
// Path following.

struct rider;
/// The point a slow or tipping bike turns towards (depth 0 from callers);
/// the start-up makes it the dab help's `aim_point_hook`. For now the
/// checkpoint of the rider's next gate, or the frame's own position without
/// timing gates.
void rider_aim_point(rider *r, float out[3], int32_t depth);
