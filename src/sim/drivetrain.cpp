// Drivetrain and brakes: the engine as a rotating mass coupled to the rear
// wheel through a sprung, damped clutch; automatic shifting; axle-motor brakes.
#include "sim/rider_local.h"


#include <cmath>

using namespace body_math;
using namespace rider_local;

namespace {

constexpr double rad_per_s_to_rpm = 9.549296585513721;
constexpr uint8_t stop_wheelies_torque_cut = 2;     // option bit 1
constexpr uint8_t stop_wheelies_brake_release = 4;  // option bit 2

double total_ratio(const rider *r, int32_t gear)
{
    return r->spec.gear_ratios[gear] * r->spec.primary_ratio * r->final_drive;
}

double wrap_angle(double a)
{
    while (a > pi) a -= 2 * pi;
    while (a < -pi) a += 2 * pi;
    return a;
}

double sliding_speed2(const wheel_contact &w)
{
    return (double)w.velocity[0] * w.velocity[0] + (double)w.velocity[1] * w.velocity[1] +
           (double)w.velocity[2] * w.velocity[2];
}

void auto_shift(rider *r)
{
    if (!(r->option_flags & option_auto_shift) || race_tick % 32 != 0) return;
    if (!(dJointGetHingeAngle(r->joints[joint_swingarm]) < -0.01)) return;
    if (touches(r->rear_contact) && sliding_speed2(r->rear_contact) > 4.0) return;
    double wheel_rpm =
        dJointGetHingeAngleRate(r->joints[joint_rear_axle]) * total_ratio(r, r->gear) * rad_per_s_to_rpm;
    if (wheel_rpm < r->spec.shift_down_rpm) {
        if (r->gear > 0) r->gear -= 1;
    } else if (wheel_rpm > r->spec.shift_up_rpm) {
        if (r->gear < gear_slot_count - 1) r->gear += 1;
        while (r->gear > 0 && r->spec.gear_ratios[r->gear] <= 0.0f) r->gear -= 1;
    }
}

} // namespace

float engine_rpm(const rider *r) { return (float)(r->engine_speed * rad_per_s_to_rpm); }

float engine_torque(const rider *r)
{
    const bike_spec &s = r->spec;
    double x = clamp(engine_rpm(r) * 0.002, 0.0, (double)(torque_point_count - 1));
    // A NaN speed passes the clamp and would index far outside the curves.
    if (std::isnan(x))
        x = 0.0;
    int32_t i = (int32_t)std::floor(x);
    double f = x - i;
    int32_t i0 = i < 0 ? 0 : (i > torque_point_count - 1 ? torque_point_count - 1 : i);
    int32_t i1 = i + 1 > torque_point_count - 1 ? torque_point_count - 1 : i + 1;
    double closed = s.closed_throttle_torque[i0] + (s.closed_throttle_torque[i1] - s.closed_throttle_torque[i0]) * f;
    double open = s.open_throttle_torque[i0] + (s.open_throttle_torque[i1] - s.open_throttle_torque[i0]) * f;
    double T = closed + (open - closed) * r->throttle;
    // Wheelie cut: no drive while only the rear wheel touches and the nose
    // is not already dropping.
    if ((r->option_flags & stop_wheelies_torque_cut) && !touches(r->front_contact) &&
        touches(r->rear_contact) && T >= 0.0) {
        dBodyID frame = r->bodies[body_frame];
        if (to_body(frame, angular_velocity(frame)).x > -1.0 / 32.0) T = 0.0;
    }
    return (float)T;
}

void update_drivetrain(rider *r)
{
    const bike_spec &s = r->spec;
    auto_shift(r);
    double T = engine_torque(r);
    dJointID rear_axle = r->joints[joint_rear_axle];
    double a = dJointGetHingeAngle(rear_axle), rate = dJointGetHingeAngleRate(rear_axle);
    double d = r->engine_angle - a;
    if (d > pi)
        d -= 2 * pi;
    else if (d < -pi)
        d += 2 * pi;

    double R = total_ratio(r, r->gear);
    double rpm = engine_rpm(r);
    // Below the auto-clutch rpm the clutch slips, so a stopped bike does not stall.
    double c = r->clutch;
    if (!(rpm > r->auto_clutch_rpms + 2000.0))
        c = std::fmin(c, clamp((rpm - r->auto_clutch_rpms) / 2000.0, 0.0, 1.0));
    double F = clamp((r->engine_speed - rate * R) * s.clutch_damping, -500.0, 500.0) + s.clutch_stiffness * d;
    if (F < 0) c = r->clutch; // the wheel drives the engine
    F = clamp(F, -1000000.0, 1000000.0);
    if (!(R > 0.0)) c = 0.0; // no gear: nothing couples

    double wind_up = c * pi / 4;
    if (d > wind_up)
        r->engine_angle = (float)(a + wind_up);
    else if (d < -wind_up)
        r->engine_angle = (float)(a - wind_up);

    double tau = F * c * c;
    dBodyAddRelTorque(r->bodies[body_rear_wheel], -tau, 0, 0);
    dBodyAddRelTorque(r->bodies[body_frame], tau, 0, 0);

    double alpha = (T - (R > 0.0 ? tau / R : 0.0)) / r->engine_inertia;
    r->engine_speed = (float)(r->engine_speed + tick_length * alpha);
    // A wheel rate that is not finite must not carry into the engine (nor an
    // infinite angle into the wrapping loop): the engine stops instead.
    if (!std::isfinite(r->engine_speed)) r->engine_speed = 0.0f;
    if (R > 0.0) {
        double angle = r->engine_angle + tick_length * r->engine_speed / R;
        r->engine_angle = std::isfinite(angle) ? (float)wrap_angle(angle) : 0.0f;
    }

    // Brakes: axle motors that hold the wheel with at most the braking torque.
    double front = r->brake_torque * r->front_brake;
    if ((r->option_flags & option_front_antilock) && touches(r->front_contact) &&
        sliding_speed2(r->front_contact) > 4.0)
        front = 0.0;
    if ((r->option_flags & stop_wheelies_brake_release) && touches(r->front_contact) &&
        !touches(r->rear_contact))
        front = 0.0;
    dJointSetHingeParam(r->joints[joint_front_axle], dParamVel, 0.0);
    dJointSetHingeParam(r->joints[joint_front_axle], dParamFMax, front);

    double rear = r->rear_brake_torque * r->rear_brake;
    if ((r->option_flags & option_rear_antilock) && touches(r->rear_contact) &&
        sliding_speed2(r->rear_contact) > 4.0)
        rear = 0.0;
    dJointSetHingeParam(rear_axle, dParamVel, 0.0);
    dJointSetHingeParam(rear_axle, dParamFMax, rear);
}
