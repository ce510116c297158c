// Small single-precision vector helpers for the contact code (private to sim).
#pragma once

#include "sim/vector_math.h"

#include <ode/ode.h>

#include <cmath>

namespace contact_math {

using vec3 = vector_math::vector3<float>;
using vector_math::cross;
using vector_math::dot;
using vector_math::length;
using vector_math::length2;

inline vec3 load(const float p[3]) { return {p[0], p[1], p[2]}; }

/// The velocity of the point p fixed to body (none without a body).
inline vec3 point_velocity(dBodyID body, vec3 p)
{
    if (!body)
        return {0.0f, 0.0f, 0.0f};
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return {(float)v[0], (float)v[1], (float)v[2]};
}
inline void store(float out[3], vec3 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline bool finite(vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

/// a / |a|, or `fallback` when a has no length.
inline vec3 normalized_or(vec3 a, vec3 fallback) {
    float l2 = length2(a);
    if (!(l2 > 0.0f)) return fallback;
    return a * (1.0f / std::sqrt(l2));
}

/// a without its component along `axis`; an axis of no length leaves a alone.
inline vec3 without_component(vec3 a, vec3 axis) {
    float aa = dot(axis, axis);
    if (!(aa > 0.0f)) return a;
    return a - axis * (dot(axis, a) / aa);
}

} // namespace contact_math
