// The bike state frame: the compact snapshot of a bike and its rider that
// replays and the race server carry. Poses only; velocities come from the
// change between consecutive frames.
#include "sim/rider_local.h"

#include "track/track.h"

#include <cmath>

using namespace body_math;
using namespace rider_local;

namespace {

// Packs a live bike and rider into a fixed run of bytes and rebuilds the ODE bodies from one.
// Encoding reads body poses, joint angles and engine state, scales each to an unsigned integer and
// writes it low byte first. Decoding poses the frame body, hangs the other bodies on it through
// the spec's rest geometry, applies the state byte and then derives velocities. That last step
// depends on what was there before: the bodies' old orientations and saved_positions. Offsets and
// scales are spelled out separately for the two directions, so they have to change together.
constexpr uint32_t top8 = 255, top16 = 65535, top24 = 16777215;
// The frame's single-precision constants, taken as doubles: full lock and a
// wheel at +pi then come out as 254, never 255.
constexpr double quarter_pi_f = (double)0.7853982f, two_over_pi_f = (double)0.63661975f;
constexpr double pi_f = (double)3.1415927f, one_over_two_pi_f = (double)0.15915494f;
constexpr double rider_offset_range = 16.0;
constexpr double rpm_top = 32768.0;

/// floor(scaled) clamped to 0..top; a NaN gives 0. The clamp matters at the
/// top: rounding can carry the product to top + 1, which would wrap.
uint32_t quantise(double scaled, uint32_t top)
{
    // Negated so that NaN lands here too, since casting it to an integer is undefined. Positions
    // rely on this: without terrain the width is 0 and their scaling is 0 / 0.
    if (!(scaled > 0.0)) return 0;
    double v = std::floor(scaled);
    if (v >= (double)top) return top;
    return (uint32_t)v;
}

void put(uint8_t *out, uint32_t v, int bytes)
{
    // Low byte first, whatever the host's byte order: 11999 (0x2EDF) in two bytes becomes DF 2E.
    for (int k = 0; k < bytes; ++k) out[k] = (uint8_t)(v >> (8 * k));
}

uint32_t get(const uint8_t *in, int bytes)
{
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= (uint32_t)in[k] << (8 * k);
    return v;
}

/// The terrain's width and lowest height, which span the position fields.
void position_range(double *width, double *bottom)
{
    *width = track_terrain ? track_terrain->world_width : 0.0f;
    *bottom = track_terrain ? track_terrain->min_height : 0.0f;
}

void put_quaternion(uint8_t *out, const dReal *q)
{
    for (int k = 0; k < 4; ++k) {
        double c = clamp(q[k], -1.0, 1.0);
        // Maps -1..1 to 0..65535. A zero component gives 32767.5, is stored as 32767 and returns
        // as about -0.000015; dBodySetQuaternion normalises, so the decoded body still gets a
        // proper rotation.
        put(out + 2 * k, quantise((c + 1.0) / 2.0 * top16, top16), 2);
    }
}

void get_quaternion(const uint8_t *in, dQuaternion q)
{
    for (int k = 0; k < 4; ++k) q[k] = 2.0 * get(in + 2 * k, 2) / top16 - 1.0;
}

/// 3x3 product of two ODE rotation matrices (rows of four).
void multiply(dMatrix3 out, const dReal *a, const dReal *b)
{
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j];
        out[i * 4 + 3] = 0.0;
    }
}

/// `parent`'s rotation times a turn about a rest-frame axis.
void set_turned_rotation(dBodyID b, dBodyID parent, dvec axis, double angle)
{
    dMatrix3 turn, R;
    dRFromAxisAndAngle(turn, axis.x, axis.y, axis.z, angle);
    // The turn stands on the right, so its axis is read in the parent's own frame.
    multiply(R, dBodyGetRotation(parent), turn);
    dBodySetRotation(b, R);
}

/// Places `b` at the world point of the rest-frame point p on `parent`,
/// whose rest position is `parent_rest`.
void place_on(dBodyID b, dBodyID parent, const float *parent_rest, dvec p)
{
    // Rest positions share one space in which the bodies are unturned, so the difference is an
    // offset in the parent's frame. The parent must already have its final pose.
    dvec w = world_point(parent, p - from(parent_rest));
    dBodySetPosition(b, w.x, w.y, w.z);
}

dvec column(const dMatrix3 R, int i) { return {R[i], R[4 + i], R[8 + i]}; }

void quaternion_matrix(dMatrix3 R, const dReal *q)
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    R[0] = 1 - 2 * y * y - 2 * z * z; R[1] = 2 * x * y - 2 * w * z;     R[2] = 2 * x * z + 2 * w * y;
    R[4] = 2 * x * y + 2 * w * z;     R[5] = 1 - 2 * x * x - 2 * z * z; R[6] = 2 * y * z - 2 * w * x;
    R[8] = 2 * x * z - 2 * w * y;     R[9] = 2 * y * z + 2 * w * x;     R[10] = 1 - 2 * x * x - 2 * y * y;
    R[3] = R[7] = R[11] = 0.0;
}

// Works from parent to child, since a placement reads the parent's live pose: frame, fork upper
// and swingarm, fork lower, wheels last. Both layouts share the first 20 bytes.
void pose_bodies(rider *r, const uint8_t *f, int32_t version)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], fork_upper = r->bodies[body_fork_upper],
            fork_lower = r->bodies[body_fork_lower], swingarm = r->bodies[body_swingarm],
            torso = r->bodies[body_torso];
    double W, h0;
    position_range(&W, &h0);

    // Height also spans one terrain width, counted from the lowest height, so a step is W /
    // 16777215 on each axis.
    dBodySetPosition(frame, W * get(f, 3) / top24, h0 + W * get(f + 3, 3) / top24,
                     W * get(f + 6, 3) / top24);
    dQuaternion q;
    get_quaternion(f + 9, q);
    dBodySetQuaternion(frame, q);

    dvec upper = from(s.fork_upper_position), lower = from(s.fork_lower_position);
    place_on(fork_upper, frame, s.frame_position, upper);
    // Bytes 0 and 255 are 45 degrees of lock either way. Straight ahead is 127.5 cut to 127, which
    // decodes to about -0.003 rad.
    set_turned_rotation(fork_upper, frame, upper - lower, f[17] / 255.0 * (pi / 2) - pi / 4);

    double L = s.swingarm_travel;
    // Byte 255 is the rest angle and 0 the full travel. With a travel of 0.55 rad, half of it is
    // stored as 127 and returns as about -0.276.
    double arm = L * (f[18] / 255.0) - L;
    dMatrix3 Ra;
    dRFromAxisAndAngle(Ra, 1, 0, 0, arm);
    // The body's centre is not on the pivot, so the centre has to swing round it as well as the
    // body turning.
    dvec pivot = from(s.swingarm_pivot), rest = from(s.swingarm_position) - pivot;
    dvec turned = {Ra[0] * rest.x + Ra[1] * rest.y + Ra[2] * rest.z,
                   Ra[4] * rest.x + Ra[5] * rest.y + Ra[6] * rest.z,
                   Ra[8] * rest.x + Ra[9] * rest.y + Ra[10] * rest.z};
    place_on(swingarm, frame, s.frame_position, pivot + turned);
    set_turned_rotation(swingarm, frame, {1, 0, 0}, arm);

    double T = s.fork_travel;
    double travel = T * (f[19] / 255.0) - T;
    dvec u = lower - upper;
    double ul = length(u);
    // This points from the upper to the lower fork, so a negative travel draws the lower part up.
    // If the two rest points coincide it stays zero and nothing slides.
    if (ul > 0.0) u = u * (1.0 / ul);
    place_on(fork_lower, fork_upper, s.fork_upper_position, lower + u * travel);
    dBodySetRotation(fork_lower, dBodyGetRotation(fork_upper));

    int wheels = 34;
    if (version == 4) {
        // Version 4 has one slide byte in place of a torso pose, so the torso takes the frame's
        // rotation and the wheel bytes come earlier.
        double slide = s.rider_slide_min + (s.rider_slide_max - s.rider_slide_min) * (f[20] / 255.0);
        dvec dir = from(s.rider_slide_direction);
        double dl = length(dir);
        if (dl > 0.0) dir = dir * (1.0 / dl);
        place_on(torso, frame, s.frame_position, from(s.torso_position) + dir * slide);
        dBodySetRotation(torso, dBodyGetRotation(frame));
        wheels = 21;
    } else {
        dvec c = position(frame);
        double range = 2.0 * rider_offset_range;
        // The offset runs along world axes, not the frame's, in steps of about 0.0005.
        dBodySetPosition(torso, c.x + range * get(f + 20, 2) / top16 - rider_offset_range,
                         c.y + range * get(f + 22, 2) / top16 - rider_offset_range,
                         c.z + range * get(f + 24, 2) / top16 - rider_offset_range);
        get_quaternion(f + 26, q);
        dBodySetQuaternion(torso, q);
    }

    // The axle hinges turn the wheel against its carrier, hence the -x axis.
    place_on(r->bodies[body_front_wheel], fork_lower, s.fork_lower_position, from(s.front_wheel.position));
    set_turned_rotation(r->bodies[body_front_wheel], fork_lower, {-1, 0, 0}, f[wheels] / 255.0 * 2 * pi - pi);
    place_on(r->bodies[body_rear_wheel], swingarm, s.swingarm_position, from(s.rear_wheel.position));
    set_turned_rotation(r->bodies[body_rear_wheel], swingarm, {-1, 0, 0}, f[wheels + 1] / 255.0 * 2 * pi - pi);
}

/// The state byte: gear, dab and throttle, or the crash level.
void apply_state(rider *r, uint8_t state)
{
    // Gear in the low three bits, dab in bit 3, a level in the high four: 0x7A is gear 2, dab,
    // throttle 7/15. Gear 7 marks a crash.
    int32_t g = state & 7, n = state >> 4;
    bool dab = (state & 8) != 0;
    if (g == 7) {
        // Only the first crashed frame seeds the feet; later ones keep the particles as they are.
        // The torso's velocity is still the earlier one here, because decode_bike_frame updates
        // velocities afterwards.
        if (r->crash_countdown == 0) {
            float left[3], right[3];
            compute_foot_targets(r, left, nullptr, right, nullptr);
            float *feet[2] = {left, right};
            for (int i = 0; i < 2; ++i) {
                limb_particle &foot = r->crash_limbs[i];
                for (int k = 0; k < 3; ++k) foot.position[k] = feet[i][k];
                store(foot.velocity, point_velocity(r->bodies[body_torso], from(feet[i])));
            }
        }
        dJointAttach(r->joints[joint_rider], nullptr, nullptr);
        r->throttle = 0.0f;
        // Level 0 gives 1 and level 15 gives 128, so a crashed frame leaves the countdown above
        // zero.
        r->crash_countdown = 127 * n / 15 + 1;
        dab = true;
    } else {
        if (r->crash_countdown != 0) {
            // The joint is attached with the torso on the seat, then the torso
            // goes back to the pose the frame gave it.
            dBodyID torso = r->bodies[body_torso];
            dvec p = position(torso);
            dQuaternion q;
            dBodyCopyQuaternion(torso, q);
            seat_rider(r);
            dBodySetPosition(torso, p.x, p.y, p.z);
            dBodySetQuaternion(torso, q);
        }
        r->crash_countdown = 0;
        // Gear 6 becomes 5, then empty slots are stepped over: with a ratio of 0 in slot 5 the
        // result is 4.
        int32_t gear = g < 5 ? g : 5;
        while (gear > 0 && r->spec.gear_ratios[gear] <= 0.0f) --gear;
        r->gear = gear;
        r->throttle = (float)clamp(n / 15.0, 0.0, 1.0);
    }
    update_crash_limbs(r);
    if (dab) r->dab_blend = (float)std::fmin(r->dab_blend + 8.0 * tick_length, 1.0);
}

} // namespace

void encode_bike_frame(const rider *r, uint8_t out[bike_frame_size])
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], torso = r->bodies[body_torso];
    double W, h0;
    position_range(&W, &h0);

    dvec c = position(frame);
    put(out, quantise(clamp(c.x, 0.0, W) / W * top24, top24), 3);
    // Divided rather than multiplied by 1/W: the top of the range must give
    // exactly the top value for any width.
    put(out + 3, quantise((clamp(c.y, h0, h0 + W) - h0) / W * top24, top24), 3);
    put(out + 6, quantise(clamp(c.z, 0.0, W) / W * top24, top24), 3);
    put_quaternion(out + 9, dBodyGetQuaternion(frame));

    double steer = clamp(dJointGetHingeAngle(r->joints[joint_steering]), -quarter_pi_f, quarter_pi_f);
    out[17] = (uint8_t)quantise((steer + quarter_pi_f) * two_over_pi_f * top8, top8);
    double L = s.swingarm_travel, T = s.fork_travel;
    double arm = clamp(dJointGetHingeAngle(r->joints[joint_swingarm]), -L, 0.0);
    out[18] = (uint8_t)quantise((arm + L) / L * top8, top8);
    double fork = clamp(dJointGetSliderPosition(r->joints[joint_fork]), -T, 0.0);
    out[19] = (uint8_t)quantise((fork + T) / T * top8, top8);

    dvec d = position(torso) - c;
    double offset[3] = {d.x, d.y, d.z};
    for (int k = 0; k < 3; ++k) {
        double v = clamp(offset[k], -rider_offset_range, rider_offset_range);
        put(out + 20 + 2 * k, quantise((v + rider_offset_range) / (2 * rider_offset_range) * top16, top16), 2);
    }
    put_quaternion(out + 26, dBodyGetQuaternion(torso));

    for (int i = 0; i < 2; ++i) {
        double a = clamp(dJointGetHingeAngle(r->joints[i == 0 ? joint_front_axle : joint_rear_axle]), -pi_f, pi_f);
        out[34 + i] = (uint8_t)quantise((a + pi_f) * one_over_two_pi_f * top8, top8);
    }

    uint32_t state;
    if (r->crash_countdown < 1) {
        // Capped at 6 because 7 in these bits means crashed.
        int32_t gear = r->gear < 0 ? 0 : (r->gear > 6 ? 6 : r->gear);
        double level = clamp(std::trunc((double)r->throttle * 15.0), 0.0, 15.0);
        state = (uint32_t)gear | (r->dab_blend > 0.0f ? 8u : 0u) | ((uint32_t)level << 4);
    } else {
        // The 64-bit product keeps a large countdown from overflowing. 128 gives 15, 64 gives 7
        // and 1 gives 0.
        int32_t level = (int32_t)(((int64_t)15 * r->crash_countdown - 15) / 127);
        if (level > 15) level = 15;
        state = 7u | ((uint32_t)level << 4);
    }
    out[36] = (uint8_t)state;

    // Radians per second to rpm, in steps of about half an rpm: 6000 is stored as 11999 and
    // returns as about 5999.6.
    double rpm = clamp(r->engine_speed * 30.0 / pi, 0.0, rpm_top);
    put(out + 37, quantise(rpm / rpm_top * top16, top16), 2);
}

void decode_bike_frame(rider *r, const uint8_t *frame, int32_t version, int32_t frames)
{
    dQuaternion before[rider_body_count];
    bool moving = race_tick > 0;
    // Orientations are copied before pose_bodies overwrites them. At race tick 0 velocities are
    // left alone, but saved_positions is still refreshed at the end, giving the next frame a base
    // to measure from.
    if (moving)
        for (int i = 0; i < rider_body_count; ++i) dBodyCopyQuaternion(r->bodies[i], before[i]);

    pose_bodies(r, frame, version);
    const uint8_t *tail = frame + (version == 4 ? 23 : 36);
    apply_state(r, tail[0]);
    r->engine_speed = (float)(get(tail + 1, 2) / (double)top16 * rpm_top * pi / 30.0);

    if (frames > 0 && moving) {
        double h = tick_length * frames;
        for (int i = 0; i < rider_body_count; ++i) {
            dBodyID b = r->bodies[i];
            dvec v = (position(b) - from(r->saved_positions[i])) * (1.0 / h);
            dBodySetLinearVel(b, v.x, v.y, v.z);
            double w[3];
            angular_velocity_between(w, before[i], dBodyGetQuaternion(b));
            // The helper takes the turn as lasting one tick, so a turn spread over 3 ticks is
            // divided by 3.
            dBodySetAngularVel(b, w[0] / frames, w[1] / frames, w[2] / frames);
        }
    }
    for (int i = 0; i < rider_body_count; ++i) store(r->saved_positions[i], position(r->bodies[i]));
}

// Matrix columns move at right angles to the turning axis, so the cross product of two column
// changes lies along it. For a quarter turn about z from identity, the x and y columns change by
// (-1, 1, 0) and (-1, -1, 0), whose product is (0, 0, 2).
void angular_velocity_between(double out[3], const dReal *q0, const dReal *q1)
{
    out[0] = out[1] = out[2] = 0.0;
    dMatrix3 R0, R1;
    quaternion_matrix(R0, q0);
    quaternion_matrix(R1, q1);
    dvec d[3];
    for (int i = 0; i < 3; ++i) d[i] = column(R1, i) - column(R0, i);
    dvec candidates[3] = {cross(d[0], d[1]), cross(d[1], d[2]), cross(d[2], d[0])};
    double l[3] = {length2(candidates[0]), length2(candidates[1]), length2(candidates[2])};
    if (l[0] == 0.0 && l[1] == 0.0 && l[2] == 0.0) return;
    // The longest product is the least affected by rounding.
    int pick = 2;
    if (l[0] >= l[1] && l[0] >= l[2]) pick = 0;
    else if (l[1] >= l[0] && l[1] >= l[2]) pick = 1;
    // The angle is measured on a column of the chosen pair: those two are the
    // ones farthest from the axis, while the third may lie along it.
    int measured = pick;
    dvec axis = candidates[pick] * (1.0 / std::sqrt(l[pick]));
    dvec c = column(R0, measured), dc = d[measured];
    dvec v = c - axis * dot(c, axis);
    // The product gives a line but not a sense, so the axis is flipped if the column moved against
    // a positive turn.
    if (dot(dc, cross(axis, v)) < 0.0) axis = -axis;
    double lv = length(v), lw = length(v + dc);
    if (!(lv > 0.0) || !(lw > 0.0)) return;
    // Rounding can carry the cosine just past 1, where acos returns NaN.
    double cosine = clamp(dot(v * (1.0 / lv), (v + dc) * (1.0 / lw)), -1.0, 1.0);
    double angle = std::acos(cosine) / tick_length;
    out[0] = axis.x * angle;
    out[1] = axis.y * angle;
    out[2] = axis.z * angle;
}
