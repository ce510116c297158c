// Terrain hits found ahead of their contacts (private to sim): the searches
// only read the bodies and the ground, so those of different riders can run
// side by side, and the contacts then use the hits in the riders' order.
#pragma once

#include "sim/sim.h"

#include <cstdint>
#include <vector>

/// One deepest hit: found 1 with its point, upward normal and depth, else 0.
struct terrain_hit {
    int32_t found;
    float point[3], normal[3], depth;
};

/// The shaped parts that meet the terrain, in the order they are tested.
constexpr int terrain_part_count = 5;

/// A rider's tyres (front, rear) and the spheres of its part shapes against the terrain.
struct rider_terrain_hits {
    terrain_hit wheels[2];
    std::vector<terrain_hit> spheres[terrain_part_count];
};

/// The searches of collide_rider_with_terrain, without their contacts.
/// Reads the rider's bodies and the terrain and writes only `out`.
void find_rider_terrain_hits(const rider *r, rider_terrain_hits *out);

/// collide_rider_with_terrain with the hits found ahead (none: searched here).
int collide_rider_with_terrain_hits(rider *r, const rider_terrain_hits *hits);

/// collide_rider_with_statues with the terrain hits found ahead (none: searched here).
void collide_rider_with_statues_hits(rider *r, const rider_terrain_hits *hits);

/// make_tyre_contact with its deepest hit found ahead.
int make_tyre_contact_from_hit(const terrain *t, wheel_contact *w, float grip, const terrain_hit &hit);

/// collide_shape_with_terrain with one hit per sphere found ahead.
int collide_shape_with_terrain_hits(collision_shape *shape, dBodyID body, const float position[3],
                                    const float rotation[9], const terrain_hit *hits);

/// The world centre of a shape's sphere at the pose, as place_shape writes it.
void placed_sphere_centre(const collision_shape *shape, int32_t i, const float position[3],
                          const float rotation[9], float out[3]);
