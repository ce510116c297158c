// Helpers shared by the rider physics, drivetrain, crash and collision code
// (private to sim).
#pragma once

#include "sim/sim.h"
#include "sim/body_math.h"

namespace rider_local {

using body_math::dvec;

constexpr double pi = 3.14159265358979323846;
/// The dab-help and steer-by-lean speed, ft/s.
constexpr double dab_help_speed = 15.0;
/// The walking speed, ft/s.
constexpr double walking_speed = 5.0;

inline bool crashed(const rider *r) { return r->crash_countdown > 0; }
inline bool touches(const wheel_contact &w) { return w.depth > 0.0f; }
inline dBodyID body(const rider *r, int index) { return r->bodies[index]; }
inline double body_speed(dBodyID b) { return body_math::length(body_math::velocity(b)); }
/// max_dab_speed, raised to at least 75 ft/s while a big negative bump timer protects the rider.
inline double dab_speed_limit(const rider *r)
{
    double g = r->max_dab_speed;
    if (r->bump_timer <= -512.0f && g < 75.0) g = 75.0;
    return g;
}
/// The lean that a speed explains, for steering by lean and for the uprighting.
double lean_for_speed(double v, double max_speed, double roll_limit_angle, int exponent);

/// An angular motor in contact_group on one body, about one world axis.
void angular_motor(dBodyID b, dvec axis, double velocity, double max_force);
/// A frictionless soft contact joint in contact_group between two bodies
/// (b may be 0), pushing a along the normal.
void soft_joint(dBodyID a, dBodyID b, dvec position, dvec normal, double depth, double erp,
                double cfm);
/// The seat: the frame's world point of torso_position - frame_position.
dvec seat_point(const rider *r);
/// Puts the torso on the seat with the frame's rotation and attaches the rider joint.
void seat_rider(rider *r);

} // namespace rider_local
