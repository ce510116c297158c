// Small helpers shared by the catalogue's workshop units and the setup setters.
#pragma once

#include <cmath>

/// The neutral value of a range: 0, or its low end where 0 is outside it.
inline float neutral_value(float low, float high)
{
    return low <= 0 && 0 <= high ? 0.0f : low;
}

/// v clamped into low..high. A value that is not finite (NaN fails both
/// comparisons and would pass) is taken as the range's neutral value first:
/// controls come from replays, the network and configuration files.
inline float clamp_float(float v, float low, float high)
{
    if (!std::isfinite(v))
        v = neutral_value(low, high);
    return v < low ? low : v > high ? high : v;
}

/// v kept at or above low; a value that is not finite becomes low.
inline float at_least(float v, float low)
{
    return std::isfinite(v) && v > low ? v : low;
}

/// v as it is when finite, else 0.
inline float finite_or_zero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

/// a + s (b - a) with s clamped to 0..1: a setup adjustment within its range.
inline float lerp_clamped(float a, float b, float s)
{
    return a + clamp_float(s, 0, 1) * (b - a);
}
