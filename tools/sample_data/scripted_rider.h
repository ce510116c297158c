// A scripted rider that learns the sample tracks' racing lines: it rides a
// bike along a lap's centre line as a player would, through the controls,
// slowing for turns, jumps and whoops.
#pragma once

#include "sample_data/track_layout.h"

#include <cstdint>
#include <vector>

struct rider;
struct controls;

struct scripted_rider {
    std::vector<lap_point> lap;
    /// The speed each lap point may be ridden at, ft/s.
    std::vector<float> speed_limit;
    /// The lap point nearest the bike at the last tick.
    int32_t index = 0;
};

/// Ready to ride `lap` (closed), starting from its point nearest (x, z).
void start_scripted_rider(scripted_rider *d, std::vector<lap_point> lap, const std::vector<lap_stretch> &rough,
                          float x, float z);

/// One tick of the player's controls: held on the brakes until the gates
/// drop, then along the lap.
void drive_scripted_rider(scripted_rider *d, const rider *r, controls *out);
