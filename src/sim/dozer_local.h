// The bulldozer's blade against the terrain (private to sim).
#pragma once

#include "track/track.h"

#include <cstdint>

/// The blade: the segment e1-e2 swept by a circle of radius r (ft).
struct dozer_blade {
    float e1[3], e2[3];
    float radius;
};

/// The blade's ends for a chassis whose -z axis is `forward` and whose
/// hanging point (2 ft below its centre) is `hang`: 0 when they cannot be
/// worked with (an upright chassis, values that are not finite, or a blade
/// more than one terrain width outside the terrain).
int dozer_blade_geometry(const terrain *t, const float forward[3], const float hang[3], float tilt,
                         dozer_blade *out);

/// One tick of the blade in `mode` over the samples under it, rows then
/// columns ascending; re-shades the range and counts a change when any
/// sample was touched. Returns 1 when one was.
int work_dozer_blade(terrain *t, const dozer_blade *blade, int32_t mode);

/// Walks `amount` ft of soil from sample (i, j) downhill along the signs of
/// (dx, dz), leaving no step steeper than half a cell; with `skip_first` the
/// start sample itself is left alone. Soil that reaches the edge of the
/// terrain goes over it.
void push_soil(terrain *t, int32_t i, int32_t j, float dx, float dz, float amount, int skip_first);

/// Paints tile (tx, tz) with `material` and gives its eight neighbours the
/// transition tiles whose corners meet it; tile changes ignore the lock.
void paint_dozer_tile(terrain *t, int32_t tx, int32_t tz, int32_t material);

/// Gives tile (tx, tz) the first tile whose corners are its own with those
/// in `mask` set to `material`; without one, or outside the map, it stays.
void dozer_tile_corners(terrain *t, int32_t tx, int32_t tz, int32_t material, int32_t mask);
