// Helpers of the roost and the erosion (private to sim).
#pragma once

#include "sim/contact_math.h"

#include <cmath>

/// (x - lo) / (hi - lo) clamped to 0..1. Equal ends make a step at them
/// (0/0 would be NaN), and a NaN from infinite values gives 0.
inline float ramp(float x, float lo, float hi)
{
    float span = hi - lo;
    float t = span != 0.0f ? (x - lo) / span : (x >= lo ? 1.0f : 0.0f);
    return t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
}

/// v turned by `angle` about the unit axis k (right-handed).
inline contact_math::vec3 rotate_about(contact_math::vec3 v, contact_math::vec3 k, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    return v * c + contact_math::cross(k, v) * s + k * (contact_math::dot(k, v) * (1.0f - c));
}
