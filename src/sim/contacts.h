// The program's own contact generation: geometry kernels, tyre contacts,
// sphere-set contacts and the collision tests between riders, the terrain
// and track objects.
#pragma once

#include <ode/ode.h>

#include <cstdint>

struct terrain;
struct collision_shape;
struct shape_sphere;
struct wheel_contact;
struct rider;

/// The one ODE world and the joints of one tick (made by the start-up, see game.h).
extern dWorldID ode_world;
extern dJointGroupID contact_group;

// ---------------------------------------------------------------------------
// Contact geometry kernels. Vectors are three floats, y up. A triangle is
// three vertices whose (P1 - P0) x (P2 - P0) points outside (up for the
// ground). Depths are penetration in feet: 0 or less means no contact, and
// the point and normal are then of no use. Nothing here allocates.

/// The point of the circle (centre c, unit axis a, radius R) nearest to q;
/// a query on the axis takes the first of (R,0,0), (0,R,0), (R,R,0), (0,0,R)...
/// that is not along the axis. A circle of no radius gives its centre.
void nearest_point_on_circle(float out[3], const float c[3], const float a[3], float R,
                             const float q[3]);

/// |(q - p) . n| / |n|; 0 for a normal of no length.
float point_plane_distance(const float p[3], const float n[3], const float q[3]);

/// 1 and p + s d where the line meets the plane (p2, n); 0 and p when the
/// line is parallel to the plane.
int line_plane_intersection(float out[3], const float p[3], const float d[3], const float p2[3],
                            const float n[3]);

/// Replace point by the circle point nearest to (point - r n).
void torus_surface_point(float point[3], const float n[3], const float c[3], const float a[3],
                         float R, float r);

/// Distance between the circle (c, a, R) and the edges and corners of the
/// triangle with normal N, with a point on the triangle and a direction.
float circle_segment_distance(float point[3], float normal[3], const float c[3], const float a[3],
                              float R, float r, const float triangle[3][3], const float N[3]);

/// Depth of the torus (circle c, a, R swept by a tube of radius r) in the triangle.
float torus_triangle_depth(float point[3], float normal[3], const float c[3], const float a[3],
                           float R, float r, const float triangle[3][3]);

/// As torus_triangle_depth, but 0 where that falls back to the triangle's boundary.
float torus_triangle_face_depth(float point[3], float normal[3], const float c[3],
                                const float a[3], float R, float r, const float triangle[3][3]);

/// Depth of the sphere (centre s, radius rho) in the triangle.
float sphere_triangle_depth(float point[3], float normal[3], const float s[3], float rho,
                            const float triangle[3][3]);

/// The terrain searches skip cells that cannot hold a contact while this is
/// 1 (the default); at 0 every cell under a body is measured in full. Both
/// give the same contacts to the bit.
extern int32_t contact_culling;

// ---------------------------------------------------------------------------
// Tyre contacts. A tyre is a torus around its wheel body's axle; the search
// visits the terrain triangles under the wheel. A wheel whose centre is not
// finite or lies far off the terrain finds nothing.

/// The deepest penetration of the tyre into the terrain: 1 with its point,
/// upward normal and depth, else 0 and the outputs untouched.
int wheel_terrain_deepest_hit(const terrain *t, const wheel_contact *w, float point[3],
                              float normal[3], float *depth);
/// The first triangle, nearest cells first, that the tyre penetrates through its face.
int wheel_terrain_first_hit(const terrain *t, const wheel_contact *w, float point[3],
                            float normal[3], float *depth);
/// Once per tick and wheel: the tyre's soft contact joint in contact_group,
/// with the tile's friction times `grip` and its rolling resistance. 1 when
/// a joint was made; else the contact's depth becomes 0.
int make_tyre_contact(const terrain *t, wheel_contact *w, float grip);

// ---------------------------------------------------------------------------
// Sphere-set contacts. Rotations are nine floats, row by row. Response
// modes: 0 contact joints, -1 test only, anything else direct spring-damper
// forces. A body of 0 is a static object.

/// What the last sphere contact found; the layout of a wheel_contact's tail.
struct contact_report {
    float point[3];
    float velocity[3]; ///< of the first body at the point
    float normal[3];
    float depth;
    dJointFeedback feedback;
};

constexpr int32_t contact_joints = 0;
constexpr int32_t contact_test_only = -1;
constexpr int32_t contact_forces = 1;

/// The deepest penetration of a sphere into the terrain: 1 with point,
/// upward normal and depth, else 0.
int sphere_terrain_hit(const terrain *t, const float centre[3], float radius, float point[3],
                       float normal[3], float *depth);
/// 1 when the sphere touches the ground; with a body also its contact joint.
int sphere_terrain_contact(const terrain *t, const float centre[3], float radius, float mu,
                           dBodyID body);
/// As sphere_terrain_contact, with mu along normal x direction and mu2 across it.
int sphere_terrain_contact_fdir(const terrain *t, const float centre[3], float radius, float mu,
                                float mu2, const float direction[3], dBodyID body);
/// Places the shape's spheres at the pose and makes one ground joint per
/// touching sphere (with a body). 1 when any sphere touches.
int collide_shape_with_terrain(collision_shape *shape, dBodyID body, const float position[3],
                               const float rotation[9], const terrain *t);
/// Writes the shape's world sphere centres for the pose.
void place_shape(collision_shape *shape, const float position[3], const float rotation[9]);
/// 1 when the two spheres overlap; responds as `mode` says, filling `report` when given.
int sphere_pair_contact(const shape_sphere *a, dBodyID body_a, const shape_sphere *b,
                        dBodyID body_b, int32_t mode, contact_report *report);
/// 1 when any sphere of one shape overlaps one of the other.
int shape_pair_contacts(collision_shape *a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], collision_shape *b, dBodyID body_b,
                        const float position_b[3], const float rotation_b[9], int32_t mode);
/// 1 when any sphere of the shape overlaps the wheel's tyre; a wheel without
/// ground contact keeps the deepest touch in its record.
int shape_wheel_contacts(collision_shape *shape, dBodyID body, const float position[3],
                         const float rotation[9], wheel_contact *w, int32_t mode);
