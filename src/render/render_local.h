// Private helpers of the renderer: float vectors, body transforms.
#pragma once

#include "render/render.h"

#include <ode/ode.h>

#include <cmath>

namespace render_math {

struct vec3 {
    float x, y, z;
};

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline vec3 operator*(float s, vec3 a) { return a * s; }
inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(vec3 a) { return std::sqrt(dot(a, a)); }
/// The unit vector; a vector of no length stays as it is.
inline vec3 normalise(vec3 a)
{
    float l = length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
inline vec3 load(const float *v) { return {v[0], v[1], v[2]}; }
inline vec3 load(const dReal *v) { return {(float)v[0], (float)v[1], (float)v[2]}; }
inline void store(float *out, vec3 v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/// Column c of a row-by-row 3 x 3 matrix.
inline vec3 column(const float m[9], int c) { return {m[c], m[3 + c], m[6 + c]}; }
inline void set_column(float m[9], int c, vec3 v)
{
    m[c] = v.x;
    m[3 + c] = v.y;
    m[6 + c] = v.z;
}
inline vec3 row(const float m[9], int r) { return {m[3 * r], m[3 * r + 1], m[3 * r + 2]}; }
inline void set_row(float m[9], int r, vec3 v) { store(m + 3 * r, v); }

/// A body's pose as floats.
inline body_pose pose_of(dBodyID b)
{
    body_pose p;
    store(p.position, load(dBodyGetPosition(b)));
    const dReal *R = dBodyGetRotation(b);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) p.rotation[3 * r + c] = (float)R[4 * r + c];
    return p;
}
/// A point given in the pose's frame, in world coordinates.
inline vec3 world_point(const body_pose &p, vec3 local)
{
    const float *R = p.rotation;
    return {p.position[0] + R[0] * local.x + R[1] * local.y + R[2] * local.z,
            p.position[1] + R[3] * local.x + R[4] * local.y + R[5] * local.z,
            p.position[2] + R[6] * local.x + R[7] * local.y + R[8] * local.z};
}
inline vec3 world_point(const body_pose &p, const float *local) { return world_point(p, load(local)); }
/// A direction given in the pose's frame, in world coordinates.
inline vec3 world_vector(const body_pose &p, vec3 local)
{
    const float *R = p.rotation;
    return {R[0] * local.x + R[1] * local.y + R[2] * local.z, R[3] * local.x + R[4] * local.y + R[5] * local.z,
            R[6] * local.x + R[7] * local.y + R[8] * local.z};
}

} // namespace render_math

/// Pushes the matrix and multiplies it by a pose's transform.
void push_pose_transform(const body_pose &pose);
