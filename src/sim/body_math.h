// Double-precision vectors over ODE bodies for the rider physics (private to sim).
#pragma once

#include "sim/vector_math.h"

#include <ode/ode.h>

namespace body_math {

using dvec = vector_math::vector3<double>;
using vector_math::cross;
using vector_math::dot;
using vector_math::length;
using vector_math::length2;

inline dvec from(const dReal *v) { return {v[0], v[1], v[2]}; }
inline dvec from(const float *v) { return {v[0], v[1], v[2]}; }
inline void store(float out[3], dvec v)
{
    out[0] = (float)v.x;
    out[1] = (float)v.y;
    out[2] = (float)v.z;
}
inline double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline dvec position(dBodyID b) { return from(dBodyGetPosition(b)); }
inline dvec velocity(dBodyID b) { return from(dBodyGetLinearVel(b)); }
inline dvec angular_velocity(dBodyID b) { return from(dBodyGetAngularVel(b)); }
/// A body-frame vector in world coordinates.
inline dvec to_world(dBodyID b, dvec v)
{
    dVector3 out;
    dBodyVectorToWorld(b, v.x, v.y, v.z, out);
    return from(out);
}
/// A body-frame point in world coordinates.
inline dvec world_point(dBodyID b, dvec p)
{
    dVector3 out;
    dBodyGetRelPointPos(b, p.x, p.y, p.z, out);
    return from(out);
}
/// A world vector in the body's frame.
inline dvec to_body(dBodyID b, dvec v)
{
    dVector3 out;
    dBodyVectorFromWorld(b, v.x, v.y, v.z, out);
    return from(out);
}
/// The body's velocity at a world point.
inline dvec point_velocity(dBodyID b, dvec p)
{
    dVector3 out;
    dBodyGetPointVel(b, p.x, p.y, p.z, out);
    return from(out);
}
/// The body's rotation as nine floats, row by row.
inline void rotation_rows(dBodyID b, float out[9])
{
    const dReal *R = dBodyGetRotation(b);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 3; ++k) out[row * 3 + k] = (float)R[row * 4 + k];
}

} // namespace body_math
