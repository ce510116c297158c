// The program's own contact generation: geometry kernels, tyre contacts,
// sphere-set contacts and the collision tests between riders, the terrain
// and track objects.
#pragma once

#include <cstdint>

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
