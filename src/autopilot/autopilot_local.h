// Helpers shared inside the auto pilot subsystem (private to it).
#pragma once

#include "autopilot/autopilot.h"
#include "sim/sim.h"

#include <cmath>

namespace autopilot_math {

constexpr float pi = 3.14159265358979323846f;

/// v clamped into [lo, hi]; a NaN stays NaN.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

struct vec {
    float x, y, z;
};
inline vec operator+(vec a, vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec operator-(vec a, vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec operator*(vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(vec a, vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float length(vec a) { return std::sqrt(dot(a, a)); }
inline float distance2_xz(vec a, vec b)
{
    float dx = a.x - b.x, dz = a.z - b.z;
    return dx * dx + dz * dz;
}
inline vec from(const dReal *v) { return {(float)v[0], (float)v[1], (float)v[2]}; }
inline vec from(const float *v) { return {v[0], v[1], v[2]}; }
inline vec from(const line_sample &p) { return {p.x, p.y, p.z}; }
inline void store(float out[3], vec v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

inline vec body_position(dBodyID b) { return from(dBodyGetPosition(b)); }
inline vec body_velocity(dBodyID b) { return from(dBodyGetLinearVel(b)); }
/// The body's angular velocity in its own frame (x pitch, z roll).
inline vec body_angular_velocity(dBodyID b)
{
    const dReal *w = dBodyGetAngularVel(b);
    dVector3 out;
    dBodyVectorFromWorld(b, w[0], w[1], w[2], out);
    return from(out);
}
/// A world vector in the body's frame.
inline vec to_body(dBodyID b, vec v)
{
    dVector3 out;
    dBodyVectorFromWorld(b, v.x, v.y, v.z, out);
    return from(out);
}
/// The body's forward axis (its -z) in world coordinates.
inline vec body_forward(dBodyID b)
{
    const dReal *R = dBodyGetRotation(b);
    return {(float)-R[2], (float)-R[6], (float)-R[10]};
}

inline const line_sample *path_points(const rider *r) { return (const line_sample *)r->path.data; }
inline line_sample *path_points(rider *r) { return (line_sample *)r->path.data; }
/// Path index i clamped into the path (which must not be empty).
inline int32_t path_clamp(const rider *r, int32_t i)
{
    return i < 0 ? 0 : (i >= r->path.count ? r->path.count - 1 : i);
}

/// Seconds since race tick `tick` (negative for a tick still to come).
inline float seconds_since(int32_t tick) { return (float)(((double)race_tick - tick) * tick_length); }

} // namespace autopilot_math

/// The slots of stored segment k (the store must exist).
inline line_slot *stored_segment_slots(int32_t stored_segment)
{
    return &segment_lines[stored_segment * lines_per_segment];
}
/// The slots of race segment s, wrapped onto the stored segments.
inline line_slot *segment_slots(int32_t race_segment) { return stored_segment_slots(wrap_segment(race_segment)); }

/// The personality a computer rider drives by; an unknown number drives steady.
inline const personality &personality_of(const rider *r)
{
    int32_t p = r->personality;
    return personalities[p > 0 && p < personality_count ? p : 1];
}

/// The first j from k on (at most 20 points) where this and the next point
/// of the rider's path are both airborne; -1 without one.
int32_t jump_ahead(const rider *r, int32_t k);
