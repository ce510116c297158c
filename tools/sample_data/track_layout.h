// The playable sample track's layout: the centre line of its lap and the
// features along it, shared by the generator and the tests.
#pragma once

#include <vector>

struct lap_point {
    float x, z;   ///< feet
    float s;      ///< distance along the lap from the start line, feet
    float dx, dz; ///< unit direction of travel
};

/// Folder and title of the playable track and of the small test track.
constexpr const char *playable_track_dir = "rabbithill";
constexpr const char *playable_track_title = "Rabbit Hill";
constexpr const char *test_track_dir = "testtrack";
constexpr const char *test_track_title = "Test Track";

/// The lap's centre line, one point about every 2 ft, closed (the last
/// point leads back to the first).
std::vector<lap_point> playable_lap();

/// Total length of the lap in feet.
float playable_lap_length(const std::vector<lap_point> &lap);

/// Half the width of the track at distance s along the lap.
float playable_half_width(float s);

/// A rough stretch of the lap: a jump from its run-up to its landing, or whoops.
struct lap_stretch {
    float start, end; ///< distance along the lap, feet
    bool jump;
};
/// The playable lap's jumps and whoops, in lap order.
std::vector<lap_stretch> playable_rough_stretches();

/// The test track's lap, one point about every 2 ft: from the starting gates
/// down through both checkpoints, round a turn and back up beside them.
std::vector<lap_point> test_track_lap();
