// The rider physics step: once per tick after the world step, the rider's
// controls and setup become motors, soft joints and forces for the next one.
#include "sim/rider_local.h"
#include "sim/terrain_walk.h"

#include "track/track.h"

#include <cmath>

using namespace body_math;
using namespace rider_local;

namespace {

// The rider's gains scale with the rider's mass (16/75 per slug).
constexpr double rider_gain_per_slug = 0.21333333333333335;
// Back-up pulse: 2 pi / 127 per tick, repeating every 128 ticks.
constexpr double back_up_pulse_rate = 0.049473900056532176;

double tick() { return tick_length; }

// Moves v towards 0 by step and stops there, so it serves both as a countdown and as a dead band:
// with step 1 a timer of 0.5 gives 0, and with step 1/32 smaller errors vanish. NaN fails both
// tests and also gives 0.
double sign_towards_zero(double v, double step)
{
    if (v > step) return v - step;
    if (v < -step) return v + step;
    return 0.0;
}

void zero_forces(rider *r)
{
    for (int i = 0; i < rider_body_count; ++i) {
        dBodySetForce(r->bodies[i], 0, 0, 0);
        dBodySetTorque(r->bodies[i], 0, 0, 0);
    }
}

// A latch: this code sets stopped but does not clear it. Both sides of the time test are in
// seconds, so it can trip only once more than 2 s have passed since start_tick.
void update_stopped(rider *r)
{
    if (r->stopped) return;
    if (race_tick * tick() > start_tick * tick() + 2.0 && body_speed(r->bodies[body_frame]) < walking_speed)
        r->stopped = 1;
}

// While crashed: the hands hold the bars while the rider tumbles, and the
// countdown runs only once the torso has slowed down.
void crash_handling(rider *r)
{
    dBodyID torso = r->bodies[body_torso], fork = r->bodies[body_fork_upper];
    const bike_spec &s = r->spec;
    if (body_speed(torso) >= 2.0) {
        float arm = 0.875f * (s.upper_arm_length + s.forearm_length);
        tether_bodies(torso, s.left_shoulder, fork, s.left_grip, arm);
        tether_bodies(torso, s.right_shoulder, fork, s.right_grip, arm);
        // The countdown leaves 512 on the first tick with the torso below 2 ft/s, so this third
        // tether, on the bike's midline, acts only in the first tumble. Later fast ticks freeze
        // the countdown but keep just the two arm tethers.
        if (r->crash_countdown == 512) {
            float hip[3] = {0.0f, s.right_hip[1], s.right_hip[2]};
            float bars[3] = {0.0f, s.right_grip[1], s.right_grip[2] + 10.0f};
            tether_bodies(torso, hip, fork, bars, 8.0f);
        }
        if (r->rider_shape) {
            float rider_rotation[9], pose_rotation[9], rider_position[3], pose_position[3];
            rotation_rows(torso, rider_rotation);
            store(rider_position, position(torso));
            const int parts[2] = {body_frame, body_fork_upper};
            collision_shape *shapes[2] = {r->frame_shape, r->fork_upper_shape};
            for (int k = 0; k < 2; ++k) {
                if (!shapes[k]) continue;
                dBodyID b = r->bodies[parts[k]];
                rotation_rows(b, pose_rotation);
                store(pose_position, position(b));
                shape_pair_contacts(shapes[k], b, pose_position, pose_rotation, r->rider_shape, torso,
                                    rider_position, rider_rotation, contact_joints);
            }
        }
    } else {
        r->crash_countdown -= 1;
    }
    // 512 is left out because the rider has not slowed down yet. From 511 down to 1 the recovery
    // runs on fast ticks too, although only slow ones count down.
    if (r->crash_countdown > 0 && r->crash_countdown < 512) recover_from_crash(r);
    if (r->crash_countdown <= 0) {
        r->crash_countdown = 0;
        seat_rider(r);
    }
}

// Overwrites dab and the brakes for this tick only; update_rider_physics saves the rider's own
// values before the call and puts them back at the end. Backing up returns early, so it excludes
// the auto dab.
void back_up_or_auto_dab(rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    double v = body_speed(frame);
    if (r->back_up > 0.0f && v < walking_speed) {
        // The pulse is 0 at tick 0 of the cycle, about 1 at tick 64 and 0 again at tick 127, so
        // the push swells and fades without a jump. At its peak the target is 4 ft/s along the
        // frame's z axis, which points backwards.
        double pulse = (1.0 - std::cos(back_up_pulse_rate * (race_tick % 128))) / 2.0;
        // The first multiple of 128 after the start: start_tick 300 gives 428 / 128 * 128 = 384.
        // Before it, ticks 128 to 511 of each 512-tick cycle are held at zero.
        int32_t first_pulse = (start_tick + 128) / 128 * 128;
        if (race_tick < first_pulse && race_tick % 512 >= 128) pulse = 0.0;
        r->dab = crashed(r) ? 0.0f : 1.0f;
        float target[3];
        store(target, to_world(frame, {0, 0, 1}) * (4.0 * pulse));
        push_body_velocity(frame, 2000.0f, target);
        angular_motor(frame, {0, 1, 0}, -r->steer * pulse * pi / 2, 2000.0);
        return;
    }
    if (!(r->option_flags & option_auto_dab)) return;
    double g = dab_speed_limit(r);
    bool idle = r->throttle == 0.0f || r->clutch == 0.0f;
    if (v <= g && (idle || v < walking_speed || std::fabs(body_lean_angle(frame)) > pi / 16)) {
        // The slower the bike, the deeper the dab: 5 ft/s against a limit of 20 gives 0.75, unless
        // the rider's own dab is larger. If both speeds are 0 the quotient is NaN, and fmax then
        // returns the rider's dab.
        double dab = std::fmax(1.0 - v / g, (double)r->dab);
        r->dab = crashed(r) ? 0.0f : (float)clamp(dab, 0.0, 1.0);
    }
    if (v < walking_speed && idle && touches(r->front_contact) && touches(r->rear_contact)) {
        r->front_brake = 1.0f;
        r->rear_brake = 1.0f;
        const float rest[3] = {0, 0, 0};
        push_body_velocity(frame, 1000.0f, rest);
    }
}

// The rider's body rides on the seat on two soft contacts: fore and aft
// along the frame's z axis (the lean control moves it), and up and down.
void rider_body_springs(rider *r)
{
    dBodyID frame = r->bodies[body_frame], torso = r->bodies[body_torso];
    dvec tp = position(torso);
    dvec d = seat_point(r) - tp;
    dvec Y = to_world(frame, {0, 1, 0}), Z = to_world(frame, {0, 0, 1});
    double V = dot(d, Y), N = dot(d, Z);
    double scale = r->spec.rider_mass * rider_gain_per_slug;
    double h = tick();

    // P is the wanted offset from torso to seat along z. Full lean gives at most -0.75, which puts
    // the torso 0.75 ft behind the seat point, since z points backwards.
    double P = clamp((0.5 + r->dab / 2.0) * V - r->lean, -0.75, 0.75);
    double e = N - P;
    dvec normal = Z;
    // The depth handed to the contact has to be positive, so a negative error is turned round
    // together with its normal.
    if (e < 0) {
        e = -e;
        normal = -Z;
    }
    double k, c;
    if (N < -0.75 || N >= 0.75) {
        k = c = 2500.0;
    } else {
        // Inside the range the spring stiffens with the error and has no damping of its own; the
        // rider joint's suspension below supplies that. The k > 0 test before the joint avoids 0/0
        // when both the error and the spring setting are 0.
        k = 100.0 * std::fabs(N - P) + 600.0 * r->rider_zspring;
        c = 0.0;
    }
    k *= scale;
    c *= scale;
    if (k > 0.0) soft_joint(torso, frame, tp, normal, e, h * k / (h * k + c), 1.0 / (h * k + c));

    // Without dab the torso comes to rest at V = -0.125, an eighth of a foot above the seat point;
    // with full dab at V = 0.375, below it.
    double D = V + 0.125 - r->dab / 2.0;
    normal = Y;
    if (D < 0) {
        D = -D;
        normal = -Y;
    }
    if (V > 0.5 || V < -0.75) {
        k = c = 2500.0;
    } else {
        k = 400.0 * r->rider_yspring;
        c = 100.0 * r->rider_ydamping;
    }
    k *= scale;
    c *= scale;
    if (k + c > 0.0) soft_joint(torso, frame, tp, normal, D, h * k / (h * k + c), 1.0 / (h * k + c));

    // With ERP 0 the suspension corrects no position error and acts as a pure damper, whose
    // coefficient is the inverse of the CFM. The added 5 keeps some damping when rider_zdamping is
    // 0.
    dJointID joint = r->joints[joint_rider];
    dJointSetHinge2Param(joint, dParamSuspensionERP, 0.0);
    dJointSetHinge2Param(joint, dParamSuspensionCFM, 1.0 / (scale * (30.0 * r->rider_zdamping + 5.0)));
}

// Spring and damper forces are handed to ODE as motors: the force's size becomes the motor's
// limit. A positive force aims at a speed of 100, out of reach in practice, so the whole force
// pushes towards extension. A negative one aims at speed 0 and can only brake the movement.
void fork_and_shock(rider *r)
{
    const bike_spec &s = r->spec;
    dJointID fork = r->joints[joint_fork];
    double x = dJointGetSliderPosition(fork), v = dJointGetSliderPositionRate(fork);
    double T = s.fork_travel;
    double damping = v >= 0 ? v * r->fork_rebound : v * r->fork_compression;
    double C = clamp(-x, 0.0, T);
    double gap = T + r->fork_oil_level;
    // Air spring with the adiabatic exponent 1.4. With travel 1 and oil level 0.25, full
    // compression gives a ratio of 1.25 / 0.25 = 5 and about 702 lbf; at full extension the term
    // is 0. Clamping C keeps gap - C from falling below the oil level.
    double air = 82.46169 * (std::pow(gap / (gap - C), 1.4) - 1.0);
    double F = air + (r->fork_preload - x) * r->fork_spring - damping;
    // Over the last 1/32 of the travel the force fades to 0 at full extension: x = -T/64 halves
    // it. Beyond the end it is 0, so the fork does not push against its stop.
    double ramp = T > 0 ? -32.0 * x / T : 1.0;
    F = ramp < 0 ? 0.0 : F * std::fmin(ramp, 1.0);
    dJointSetSliderParam(fork, dParamVel, F >= 0 ? 100.0 : 0.0);
    dJointSetSliderParam(fork, dParamFMax, std::fabs(F));

    dJointID arm = r->joints[joint_swingarm];
    double a = dJointGetHingeAngle(arm), w = dJointGetHingeAngleRate(arm);
    double A = s.swingarm_travel;
    double L0 = s.linkage_ratio_extended, L1 = s.linkage_ratio_compressed;
    double sa = -a / A, q = (L1 - L0) * sa / A;
    double ratio = L0 + q, u = L0 * sa + q * sa / 2.0;
    double m = w >= 0 ? -w * r->shock_rebound : -w * r->shock_compression;
    double rs = clamp(-32.0 * a / A, 0.0, 1.0);
    // The damping takes the linkage ratio twice, once to turn hinge rate into shock speed and once
    // to turn shock force into torque; the spring needs only the second. u is the integral of
    // ratio over sa.
    double torque = (m * ratio * ratio + (u + r->shock_preload) * r->shock_spring * ratio) * rs;
    dJointSetHingeParam(arm, dParamVel, torque >= 0 ? 100.0 : 0.0);
    dJointSetHingeParam(arm, dParamFMax, std::fabs(torque));
}

void arcade_steering(rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    double phi = body_lean_angle(frame);
    double target = -pi / 4 * r->steer;
    double g = clamp((r->roll_damping - 40.0) * 0.025, 0.0, 1.0);
    // The roll rate is proportional to the error up to 1/16 rad and constant beyond. Its ceiling
    // falls from 1.5 rad/s at roll_damping 40 to 1 rad/s at 80.
    double rate = (1.5 - 0.5 * g) * 16.0 * std::fmin(std::fabs(phi - target), 1.0 / 16.0);
    if (phi >= target) rate = -rate;
    angular_motor(frame, to_world(frame, {0, 0, 1}), rate, 1000.0);

    apply_steering_torque(r, steering_motor_speed(r, travel_steer_angle(r) - r->steer * 0.5f) *
                                 r->steering_strength);

    // Drag at a point 20 ft behind the frame works like a weathervane and pulls the bike's heading
    // into its direction of travel.
    dVector3 tail;
    dBodyGetRelPointVel(frame, 0, 0, 20, tail);
    dBodyAddForceAtRelPos(frame, -0.25 * tail[0], -0.25 * tail[1], -0.25 * tail[2], 0, 0, 20);
}

// Adds the rider's torque Y to the balancing torque l and clamps the sum to lo..hi, which the
// steering lock may shift. Positive torque turns the bars left and positive lean is to the left,
// so l steers into the fall and so lifts the bike.
void normal_steering(rider *r)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], front = r->bodies[body_front_wheel];
    double M = r->max_steering_force, lo = -M, hi = M;
    double Y = r->steering_strength * r->steer * r->direct_steering;

    double axle_rate = dJointGetHingeAngleRate(r->joints[joint_front_axle]);
    double vw = (s.front_wheel.torus_radius + s.front_wheel.tube_radius) * axle_rate;

    // The lock narrows with speed, in 1/speed.
    double sp = std::fmax(vw, 1.0);
    // R stays at least 1 above full_lock_speed, so the divisor below cannot become 0. With 10 and
    // 40 ft/s, a wheel speed of 16 gives t = (1/16 - 1/40) / (1/10 - 1/40) = 0.5, a lock halfway
    // between restricted_lock and 45 degrees.
    double R = std::fmax(r->full_lock_speed + 1.0, (double)r->restricted_lock_speed);
    double t = clamp((1.0 / sp - 1.0 / R) / (1.0 / r->full_lock_speed - 1.0 / R), 0.0, 1.0);
    double L = r->restricted_lock + (pi / 4 - r->restricted_lock) * t;
    if (vw > 1.0 && track_terrain && track_terrain->heights) {
        dvec axle = position(front);
        double clearance = axle.y - terrain_height(track_terrain, (float)axle.x, (float)axle.z) -
                           s.front_wheel.torus_radius - s.front_wheel.tube_radius;
        if (clearance < 0.5) {
            double Lp = L + (pi / 4 - L) * clamp(2.0 * clearance, 0.0, 1.0);
            double alpha = travel_steer_angle(r);
            double q = 1.125 * Lp + 0.015;
            // Past the lock the torque is forced towards the wheel's travel.
            if (alpha > Lp) {
                // t2 falls from 1 at the lock to 0 at q, moving lo from -M to +M/4. For Lp = 0.2,
                // q is 0.24, and alpha = 0.22 gives lo = -0.375 M. The other branch mirrors this
                // with hi.
                double t2 = clamp((alpha - q) / (Lp - q), 0.0, 1.0);
                lo = -M * (1.25 * t2 - 0.25);
            } else if (alpha < -Lp) {
                double t2 = clamp((alpha + q) / (q - Lp), 0.0, 1.0);
                hi = M * (1.25 * t2 - 0.25);
            }
        }
    }

    double l;
    if (!touches(r->front_contact) || axle_rate <= pi / 4) {
        // Each tick off the ground, or with the wheel hardly turning, rearms the landing damping.
        // Once the wheel rolls on the ground it drops linearly to 1 over land_damping_falloff
        // seconds.
        r->land_damping = r->land_damping_factor;
        l = -50.0 * dJointGetHingeAngle(r->joints[joint_steering]);
        if (!(r->option_flags & option_air_steering)) Y = 0.0;
    } else {
        double wz = to_body(frame, angular_velocity(frame)).z;
        double phi = body_lean_angle(frame);
        double v = body_speed(frame);
        double D = wz * r->roll_damping * r->land_damping;
        if (r->land_damping > 1.0f) {
            if (r->land_damping_falloff > 0.0f)
                r->land_damping -= (float)((r->land_damping_factor - 1.0) * tick() / r->land_damping_falloff);
            if (r->land_damping_falloff <= 0.0f || r->land_damping < 1.0f) r->land_damping = 1.0f;
        }
        double level = r->leveling * phi;
        if (v < r->slow_damping_speed) {
            double k = r->slow_damping_factor +
                       (1.0 - r->slow_damping_factor) * clamp(v / r->slow_damping_speed, 0.0, 1.0);
            D *= k;
            level *= k;
        }
        // Extra damping applies only while the bike rolls further to the side it already leans to.
        // With a limit of 0.8 and a factor of 10, a lean of 1.0 triples D.
        if ((wz >= 0) == (phi >= 0) && std::fabs(phi) > r->roll_limit_angle)
            D *= (std::fabs(phi) - r->roll_limit_angle) * r->roll_limit_factor + 1.0;
        l = D + level;
        if (r->direct_steering < 1.0f) {
            // Steering by lean: the roll rate that brings the lean the steer asks for.
            double m = lean_for_speed(v, r->max_dab_speed, r->roll_limit_angle, 4);
            double e = (-r->steer * m - phi) * 2.5;
            bool upright = (phi >= 0 && e < 0) || (phi < 0 && e >= 0);
            double limit = upright ? 9.817477 : 3.926991;
            e = clamp(e, -limit, limit);
            // delta takes out roll rate errors up to 1/8 rad/s; u then grows with the rest and
            // saturates at an error of 0.375.
            double delta = clamp(e - wz, -0.125, 0.125);
            double u = clamp(4.0 * (wz - e + delta), -1.0, 1.0);
            Y = (Y - r->steering_strength * u) * r->direct_steering + r->steering_strength * u;
        }
    }

    // A bump from another rider upsets the balance for a while.
    double b = r->bump_timer;
    // Above 192 ticks the balance torque is reversed, fully at 256 and by half at 224. Below 192
    // it has its right sign again, under a cap that grows from 0 to 200 as the timer runs out.
    if (b > 192.0)
        l = -clamp((b - 192.0) / 64.0, 0.0, 1.0) * l;
    else if (b > 0.0) {
        double limit = 200.0 * clamp((192.0 - b) / 192.0, 0.0, 1.0);
        l = clamp(l, -limit, limit);
    }
    apply_steering_torque(r, (float)clamp((Y + l) * 1.5, lo, hi));
}

void record_torso_velocity(rider *r)
{
    // The double modulo keeps the index in 0..3 when race_tick is negative: -1 goes to slot 3.
    store(r->torso_velocity_history[((race_tick % 4) + 4) % 4], velocity(r->bodies[body_torso]));
}

} // namespace

namespace rider_local {

// The lean allowed at speed v: 0 at rest, a curve up to dab_help_speed, then a blend from the roll
// limit to 2 pi, which is no real limit. The early returns leave max_speed above 0 for the
// division.
double lean_for_speed(double v, double max_speed, double roll_limit_angle, int exponent)
{
    double v2 = v * v, g2 = max_speed * max_speed;
    if (v2 == 0.0) return 0.0;
    if (v2 >= g2) return 2 * pi;
    if (v2 <= dab_help_speed * dab_help_speed) {
        double f = 1.0 - clamp(v2 / g2, 0.0, 1.0);
        return (1.0 - std::pow(f, exponent)) * roll_limit_angle;
    }
    return roll_limit_angle + (2 * pi - roll_limit_angle) * clamp((v2 - 225.0) / (g2 - 225.0), 0.0, 1.0);
}

// The motor works against the static world, about an axis given in world coordinates. It belongs
// to contact_group, so callers create it anew each tick.
void angular_motor(dBodyID b, dvec axis, double velocity, double max_force)
{
    dJointID motor = dJointCreateAMotor(ode_world, contact_group);
    dJointAttach(motor, b, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(motor, dParamVel, velocity);
    dJointSetAMotorParam(motor, dParamFMax, max_force);
}

void soft_joint(dBodyID a, dBodyID b, dvec p, dvec normal, double depth, double erp, double cfm)
{
    dSurfaceParameters surface = {};
    surface.mode = dContactSoftERP | dContactSoftCFM;
    surface.mu = 0.0;
    surface.soft_erp = erp;
    surface.soft_cfm = cfm;
    float point[3], n[3];
    store(point, p);
    store(n, normal);
    add_contact_joint(a, b, surface, point, n, (float)depth);
}

dvec seat_point(const rider *r)
{
    const bike_spec &s = r->spec;
    return world_point(r->bodies[body_frame], from(s.torso_position) - from(s.frame_position));
}

// The torso must be moved before the joint is attached and given its anchor and axes, because ODE
// stores those relative to the bodies' current poses. Velocities are not touched.
void seat_rider(rider *r)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], torso = r->bodies[body_torso];
    dvec seat = seat_point(r);
    dBodySetPosition(torso, seat.x, seat.y, seat.z);
    dBodySetRotation(torso, dBodyGetRotation(frame));
    // The rider joint hangs the torso from a point 50 ft ahead at its own height.
    dJointID joint = r->joints[joint_rider];
    dJointAttach(joint, torso, frame);
    dvec anchor = world_point(frame, {-s.frame_position[0], s.torso_position[1] - s.frame_position[1],
                                      -50.0 - s.frame_position[2]});
    dvec axis1 = to_world(frame, {0, 1, 1}), axis2 = to_world(frame, {1, 0, 0});
    dReal a1[3] = {axis1.x, axis1.y, axis1.z}, a2[3] = {axis2.x, axis2.y, axis2.z};
    dJointSetHinge2Anchor(joint, anchor.x, anchor.y, anchor.z);
    dJointSetHinge2Axes(joint, a1, a2);
}

} // namespace rider_local

// Compares the body's up axis with the horizontal direction to its right. Leaning 30 degrees left
// gives a dot product of -0.5, so 120 - 90 = +30 degrees; leaning right is negative.
float body_lean_angle(dBodyID b)
{
    dvec u = to_world(b, {0, 1, 0});
    dvec f = to_world(b, {0, 0, -1});
    double h = std::sqrt(f.x * f.x + f.z * f.z);
    // A body pointing straight up or down has no heading to lean from.
    if (!(h > 1e-9)) return 0.0f;
    double rx = -f.z / h, rz = f.x / h;
    return (float)(std::acos(clamp(u.x * rx + u.z * rz, -1.0, 1.0)) - pi / 2);
}

// The push starts at a velocity error of 0.25 ft/s and reaches full strength at 1.5. The early
// return also keeps the division by l away from 0. Vertical error counts towards l but is not
// pushed.
void push_body_velocity(dBodyID b, float strength, const float target[3])
{
    dvec d = velocity(b) - from(target);
    double l2 = length2(d);
    if (!(l2 >= 1.0 / 16.0)) return;
    double l = std::sqrt(l2);
    dvec force = d * (-strength * clamp((l - 0.25) * 0.8, 0.0, 1.0) / l);
    dBodyAddForce(b, force.x, 0.0, force.z);
}

void apply_steering_torque(rider *r, float torque)
{
    const bike_spec &s = r->spec;
    dvec axis = from(s.fork_upper_position) - from(s.fork_lower_position);
    axis = axis * (1.0 / length(axis));
    dvec t = to_world(r->bodies[body_frame], axis) * (double)torque;
    dBodyAddTorque(r->bodies[body_front_wheel], t.x, t.y, t.z);
    dBodyAddTorque(r->bodies[body_frame], -t.x, -t.y, -t.z);
}

// The angle of the front wheel's travel against the fork's heading, about the steering axis and
// positive to the left. Below 1 ft/s the direction means little, so it gives 0.
float travel_steer_angle(const rider *r)
{
    const bike_spec &s = r->spec;
    dvec a = from(s.fork_upper_position) - from(s.fork_lower_position);
    a = a * (1.0 / length(a));
    dvec u = {0.0, -a.z, a.y};
    dvec v = to_body(r->bodies[body_fork_upper], velocity(r->bodies[body_front_wheel]));
    double back = dot(v, u);
    if (v.x * v.x + back * back > 1.0) return (float)-std::atan2(v.x, -back);
    return 0.0f;
}

// Despite the name, the result is a share of torque that arcade_steering multiplies by
// steering_strength. An error of 0.125 rad with the bars at rest gives (0.125 - 0.03125) * 8 / 2,
// about 0.375.
float steering_motor_speed(const rider *r, float target)
{
    dJointID steering = r->joints[joint_steering];
    double e = clamp(target - dJointGetHingeAngle(steering), -0.25, 0.25);
    e = sign_towards_zero(e, 1.0 / 32.0);
    double s = sign_towards_zero(8.0 * e - dJointGetHingeAngleRate(steering), 1.0 / 2400.0);
    return (float)clamp(s / 2.0, -2.0 / 3.0, 2.0 / 3.0);
}

void apply_steering_damping(dBodyID wheel, dBodyID frame, float k)
{
    dvec w = angular_velocity(wheel);
    dvec a = to_world(wheel, {1, 0, 0});
    // The spin about the axle is taken out first, so the damping resists turning and tilting of
    // the wheel but does not brake its rolling.
    dvec t = (a * dot(w, a) - w) * (double)k;
    dBodyAddTorque(wheel, t.x, t.y, t.z);
    dBodyAddTorque(frame, -t.x, -t.y, -t.z);
}

// Sums the forces and torques the joints reported, taken about the frame, and puts the opposite of
// any remainder on the frame. A joint lacking a body ends the loop; joint_rider comes last, so
// detaching it drops no other joint.
void balance_joint_forces(rider *r)
{
    if (race_tick <= 1 || crashed(r)) return;
    dvec pf = position(r->bodies[body_frame]);
    dvec F = {0, 0, 0}, T = {0, 0, 0};
    for (int i = 0; i < rider_joint_count; ++i) {
        dJointID j = r->joints[i];
        dBodyID b1 = dJointGetBody(j, 0), b2 = dJointGetBody(j, 1);
        if (!b1 || !b2) break;
        const dJointFeedback &fb = r->joint_feedback[i];
        dvec f1 = from(fb.f1), f2 = from(fb.f2);
        F = F + f1 + f2;
        T = T + cross(position(b1) - pf, f1) + from(fb.t1) + cross(position(b2) - pf, f2) + from(fb.t2);
    }
    dBodyAddForce(r->bodies[body_frame], -F.x, -F.y, -F.z);
    dBodyAddTorque(r->bodies[body_frame], -T.x, -T.y, -T.z);
}

// Crash state is settled first, because it decides whether the seat springs and steering run at
// all. The forces and joints made here act in the next world step.
void update_rider_physics(rider *r, int simulate)
{
    update_stopped(r);
    if (!simulate) {
        zero_forces(r);
        return;
    }
    r->bump_timer = (float)sign_towards_zero(r->bump_timer, 1.0);
    detect_crash_separation(r);
    if (crashed(r)) crash_handling(r);

    // The assists' dab and brake values must last through update_drivetrain and apply_dab_help,
    // but must not remain as the rider's controls, so they are restored only after those calls.
    float dab = r->dab, front_brake = r->front_brake, rear_brake = r->rear_brake;
    back_up_or_auto_dab(r);
    // A thrown rider is not held on the seat; the recovery brings him back.
    if (!crashed(r)) rider_body_springs(r);
    fork_and_shock(r);
    if (!crashed(r)) {
        if (r->option_flags & option_arcade)
            arcade_steering(r);
        else
            normal_steering(r);
    }
    update_drivetrain(r);
    apply_steering_damping(r->bodies[body_front_wheel], r->bodies[body_frame], r->steering_damping);
    balance_joint_forces(r);
    apply_dab_help(r);
    r->dab = dab;
    r->front_brake = front_brake;
    r->rear_brake = rear_brake;
    update_crash_limbs(r);
    record_torso_velocity(r);
}
