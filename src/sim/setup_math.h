// Small helpers shared by the catalogue's workshop units and the setup setters.
#pragma once

inline float clamp_float(float v, float low, float high)
{
    return v < low ? low : v > high ? high : v;
}

/// a + s (b - a) with s clamped to 0..1: a setup adjustment within its range.
inline float lerp_clamped(float a, float b, float s)
{
    return a + clamp_float(s, 0, 1) * (b - a);
}
