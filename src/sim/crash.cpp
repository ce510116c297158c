// Dab help, crash and recovery: holding a slow bike up, throwing the rider
// off, the feet as free particles, and pulling the rider back onto the seat.
#include "sim/rider_local.h"

#include "track/track.h"

#include <cmath>

using namespace body_math;
using namespace rider_local;

namespace {

// Holds up a slow bike, detects when the rider is torn off and brings the rider back to the seat.
// detect_crash_separation calls start_crash, which frees the rider's joint, turns the feet into
// particles and sets crash_countdown. That count then steers the rest: recover_from_crash shortens
// its tethers as it falls, update_crash_limbs moves the feet, and compute_foot_targets blends them
// back to the pegs. Outside a crash apply_dab_help pushes the frame and raises dab_blend, which
// update_crash_limbs lowers and compute_foot_targets uses to put the feet down.
constexpr int32_t crash_ticks = 512;
// A torso tearing away faster than this from the bike is thrown off (31 ft/s).
constexpr double separation_speed2 = 961.0;
// Averaged over four ticks, more than about 43 g throws the rider off.
constexpr double separation_acceleration2 = 1893376.0;

double ground_height(float x, float z)
{
    // Without a terrain the ground counts as flat at height 0.
    if (!track_terrain || !track_terrain->heights) return 0.0;
    return terrain_height(track_terrain, x, z);
}

// True when the bike turns on the spot: that ends the dab help for the tick.
bool turn_towards_line(rider *r, double v, double phi)
{
    // Needs a slow bike leaning between 22.5 and 63 degrees.
    if (!(v < walking_speed && std::fabs(phi) > pi / 8 && std::fabs(phi) < 1.0995574)) return false;
    if (checkpoint_count <= 0 || r->gates_passed <= 0) return false;
    if (check_rider_finished(r) || !(r->option_flags & option_auto_dab) || r->back_up > 0.125f) return false;
    dBodyID frame = r->bodies[body_frame];
    float aim[3];
    aim_point_hook(r, aim, 0);
    dvec a = from(aim) - position(frame);
    dvec back = to_world(frame, {0, 0, 1});
    dvec h = {back.x, 0.0, back.z};
    // A bike pointing almost straight up or down has no usable heading: its level part must be
    // longer than 1/32.
    if (!(length2(h) > 1.0 / 1024.0)) return false;
    h = h * (1.0 / length(h));
    // h points out of the back of the bike, so along is negative for an aim point ahead. The sign
    // of across tells the side, and w is turned so that the bike rotates towards the aim.
    double along = dot(a, h);
    double across = a.x * h.z - a.z * h.x;
    double w = r->bump_timer < 0.0f ? pi : pi / 2;
    if (across >= 0) w = -w;
    double strength = r->total_mass * 320.0;
    // Off the heading means about 14 degrees or more, where across reaches a quarter of along.
    if (along >= 0 || std::fabs(across) >= -0.25 * along) {
        // Aim behind or well off the heading: turn on the spot, the bike held up.
        angular_motor(frame, {0, 1, 0}, w, strength);
        double lift = r->total_mass * 32.0;
        if (touches(r->front_contact)) dBodyAddForce(r->bodies[body_front_wheel], 0, lift, 0);
        if (touches(r->rear_contact)) dBodyAddForce(r->bodies[body_rear_wheel], 0, lift, 0);
        return true;
    }
    // Nearer the heading the strength fades to nothing: 40 ahead and 5 aside gives half. Returning
    // false lets upright act in the same tick.
    angular_motor(frame, {0, 1, 0}, w, strength * std::fabs(across / (0.25 * along)));
    return false;
}

// Aims for a roll rate against the lean and pushes while the bike has not reached it, so a bike
// already coming up fast enough is left alone.
void upright(rider *r, double v, double phi)
{
    dBodyID frame = r->bodies[body_frame];
    double wz = to_body(frame, angular_velocity(frame)).z;
    double target = phi >= 0 ? -pi / 8 : pi / 8;
    if ((r->option_flags & option_auto_dab) && r->bump_timer < 0.0f) target *= 3.0;
    // Both the wanted rate and, below, the force shrink near upright, which keeps the bike from
    // being thrown over to the other side. A lean of pi/32 halves the rate, and one of pi/64
    // halves the force.
    if (std::fabs(phi) < pi / 16) target *= std::fabs(phi) * 16.0 / pi;

    double t = 0.0;
    if (target > 0 && wz < target) t = -400.0;
    if (target < 0 && wz > target) t = 400.0;
    if (std::fabs(phi) < pi / 32) t *= std::fabs(phi) * 32.0 / pi;

    if (r->back_up < 0.125f) {
        // Leave alone a lean that the speed explains, unless the rider steers upright.
        double m = lean_for_speed(v, r->max_dab_speed, r->roll_limit_angle, 32);
        // s is the steering towards upright: j stays 0 up to half steer and is 1 at full steer.
        double s = target >= 0 ? -r->steer : r->steer;
        double j = clamp(2.0 * (s - 0.5), 0.0, 1.0);
        // k is 0 until the lean passes 1.25 times the one the speed explains, and 1 from 0.25 rad
        // beyond. Either k or j at 1 gives the full force; k = 0.4 with j = 0.5 gives 0.7.
        double k = clamp((std::fabs(phi) - 1.25 * m) / 0.25, 0.0, 1.0);
        t *= k + j * (1.0 - k);
    }
    if (t == 0.0) return;
    double up = to_world(frame, {0, 1, 0}).y;
    // Within 45 degrees of vertical the push goes sideways in the bike's own frame, with a small
    // lift. Further over, a straight lift high on the frame raises it instead.
    if (up >= 0.707) {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(t) * 0.125, 0, 0, 4, 0);
        dBodyAddRelForceAtRelPos(frame, t, 0, 0, 0, 4, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, std::fabs(t), 0, 0, 4, 0);
    }
}

void tether_points(dBodyID a, dvec pa_body, dBodyID b, dvec pb_body, float limit)
{
    float pa[3], pb[3];
    store(pa, pa_body);
    store(pb, pb_body);
    tether_bodies(a, pa, b, pb, limit);
}

} // namespace

void tether_bodies(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float limit)
{
    dvec pa = world_point(a, from(point_a)), pb = world_point(b, from(point_b));
    dvec d = pb - pa;
    double l = length(d);
    // A slack tether makes no joint, so it can pull but never push.
    if (!(l > limit)) return;
    // Spring 5000 lb/ft, damper 500 lb s/ft.
    double h = tick_length;
    // Turns spring and damper into the two softness values of an ODE constraint, h k / (h k + c)
    // and 1 / (h k + c). They depend on the tick length.
    double sum = 5000.0 * h + 500.0;
    soft_joint(a, b, pa, d, l - limit, 5000.0 * h / sum, 1.0 / sum);
}

void start_crash(rider *r)
{
    // Attaching to no body on either side takes the joint out of action without destroying it.
    dJointAttach(r->joints[joint_rider], nullptr, nullptr);
    float left[3], right[3];
    compute_foot_targets(r, left, nullptr, right, nullptr);
    float *feet[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        limb_particle &foot = r->crash_limbs[i];
        for (int k = 0; k < 3; ++k) foot.position[k] = feet[i][k];
        // The feet start with the torso's motion at their own position, so they leave along with
        // the rider.
        store(foot.velocity, point_velocity(r->bodies[body_torso], from(feet[i])));
    }
    // Set last, because compute_foot_targets reads the countdown and must still see the state
    // before the crash.
    r->crash_countdown = crash_ticks;
}

void detect_crash_separation(rider *r)
{
    if (crashed(r) || r->bump_timer < 0.0f) return;
    dBodyID torso = r->bodies[body_torso];
    dvec v = velocity(torso);
    // The bike's speed is taken at the torso's position, so the turning of the frame counts as
    // well.
    dvec bike = point_velocity(r->bodies[body_frame], position(torso));
    if (length2(v - bike) > separation_speed2) {
        start_crash(r);
        return;
    }
    // The added 4 keeps the index in 0..3 for a negative tick as well: -1 gives 3.
    dvec past = from(r->torso_velocity_history[((race_tick % 4) + 4) % 4]);
    // The change is taken over four ticks. Adding 32 upwards removes gravity, so free fall
    // measures as zero.
    dvec a = (v - past) * (0.25 / tick_length) + dvec{0.0, 32.0, 0.0};
    if (length2(a) > separation_acceleration2) start_crash(r);
}

void recover_from_crash(rider *r)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], torso = r->bodies[body_torso];
    // The slack is 5 ft at a count of 512, 2.5 at 320 and none from 128 down, so the torso is
    // drawn in gradually.
    float slack = (float)(5.0 * clamp((r->crash_countdown - 128) / 384.0, 0.0, 1.0));
    dvec q = from(s.torso_position) - from(s.frame_position);
    tether_points(frame, q, torso, {0, 0, 0}, slack);
    // The two outer tethers also turn the torso back to the frame's orientation.
    tether_points(frame, q + dvec{-5, 10, 0}, torso, {-5, 10, 0}, slack);
    tether_points(frame, q + dvec{5, 10, 0}, torso, {5, 10, 0}, slack);

    if (r->crash_countdown < 320) {
        // The foot on the high side reaches for its peg.
        bool left = body_lean_angle(frame) < 0.0f;
        const float *peg = left ? s.left_peg : s.right_peg;
        limb_particle &foot = r->crash_limbs[left ? 0 : 1];
        dvec target = world_point(frame, {peg[0], peg[1] + 3.0, peg[2] + 1.0});
        // The foot moves at 4 ft/s until it is 1/32 ft away, then slows in proportion: at 1/64 ft
        // it moves at 2. This replaces whatever velocity it had.
        dvec d = (target - from(foot.position)) * 32.0;
        double l = length(d);
        if (l > 1.0) d = d * (1.0 / l);
        store(foot.velocity, d * 4.0);
    }
}

void limit_limb_distance(dBodyID b, const float centre[3], float limit, float point[3], float velocity[3])
{
    dvec c = from(centre), d = from(point) - c;
    double l = length(d);
    if (!(l >= limit)) return;
    // A point exactly on the centre has no direction; it stays where it is.
    if (!(l > 0.0)) return;
    dvec n = d * (1.0 / l);
    store(point, c + n * (double)limit);
    // The part of the velocity along n becomes that of the body at the centre, and the sideways
    // part is kept, so the point swings on its limit.
    dvec v = from(velocity);
    dvec body_v = point_velocity(b, c);
    store(velocity, v + n * (dot(body_v, n) - dot(v, n)));
}

// The normal must have unit length, since the distance s is used directly to move the point back
// onto the plane.
void limit_limb_plane(dBodyID b, const float origin[3], const float normal[3], float point[3], float velocity[3])
{
    dvec o = from(origin), n = from(normal);
    double s = dot(from(point) - o, n);
    if (!(s < 0.0)) return;
    store(point, from(point) + n * -s);
    dvec v = from(velocity);
    store(velocity, v + n * (dot(point_velocity(b, o), n) - dot(v, n)));
}

void update_crash_limbs(rider *r)
{
    // Runs before the crash test, so the blend also fades while riding: from 1 to 0 in a quarter
    // of a second unless apply_dab_help raises it.
    r->dab_blend = (float)std::fmax(r->dab_blend - 4.0 * tick_length, 0.0);
    if (!crashed(r)) return;
    const bike_spec &s = r->spec;
    dBodyID torso = r->bodies[body_torso];
    const float *hips[2] = {s.left_hip, s.right_hip};
    dvec down = to_world(torso, {0, -1, 0});
    float down_f[3], plane_origin[3];
    store(down_f, down);
    // One plane, 1 ft below the left hip along the torso, serves both feet and keeps them from
    // rising past the body.
    store(plane_origin, world_point(torso, from(s.left_hip)) + down);
    double h = tick_length;
    for (int i = 0; i < 2; ++i) {
        limb_particle &foot = r->crash_limbs[i];
        for (int k = 0; k < 3; ++k) foot.position[k] += (float)(foot.velocity[k] * h);
        foot.velocity[1] -= (float)(32.0 * h);
        // A foot stops dead a quarter of a foot above the ground, with no bounce or slide.
        double floor = ground_height(foot.position[0], foot.position[2]) + 0.25;
        if (foot.position[1] < floor) {
            foot.position[1] = (float)floor;
            foot.velocity[0] = foot.velocity[1] = foot.velocity[2] = 0.0f;
        }
        for (int k = 0; k < 3; ++k) foot.velocity[k] *= 0.9375f;
        float hip[3];
        store(hip, world_point(torso, from(hips[i])));
        // The leg's limits come after the ground test, so they have the last word on where the
        // foot is.
        limit_limb_distance(torso, hip, s.thigh_length + s.shin_length, foot.position, foot.velocity);
        limit_limb_plane(torso, plane_origin, down_f, foot.position, foot.velocity);
    }
}

void apply_dab_help(rider *r)
{
    if (crashed(r)) {
        r->dab_blend = (float)std::fmin(r->dab_blend + 8.0 * tick_length, 1.0);
        return;
    }
    if (r->dab == 0.0f) return;
    dBodyID frame = r->bodies[body_frame];
    if (!touches(r->front_contact)) {
        // In the air the feet only help once the ground is within reach.
        float centre[3], p[3], n[3], depth;
        store(centre, position(r->bodies[body_torso]));
        if (!track_terrain || !track_terrain->heights ||
            !sphere_terrain_hit(track_terrain, centre, r->spec.torso_position[1] + 1.0f, p, n, &depth))
            return;
    }
    double v = body_speed(frame), phi = body_lean_angle(frame);
    if (v > dab_speed_limit(r)) return;
    // Between the two speeds, help is given just to a bike with both wheels down and a lean of at
    // least 33.75 degrees.
    if (v > dab_help_speed &&
        !(touches(r->front_contact) && touches(r->rear_contact) && std::fabs(phi) >= 0.5890486))
        return;
    // Raised before the next test, so the feet go down even where no force is applied to the bike.
    r->dab_blend = (float)std::fmin(r->dab_blend + 8.0 * tick_length, 1.0);
    if ((r->option_flags & option_arcade) || r->bump_timer > 0.0f) return;
    if (turn_towards_line(r, v, phi)) return;
    upright(r, v, phi);
}

void compute_foot_targets(const rider *r, float left[3], float *left_weight, float right[3],
                          float *right_weight)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame], torso = r->bodies[body_torso];
    dvec pegs[2] = {from(s.left_peg), from(s.right_peg)};
    if (crashed(r)) {
        double t = clamp((double)r->crash_countdown, 1.0, 128.0) / 128.0;
        // Moves the foot's goal along a curve to the peg as the count falls. At 128 it is 0.5 out,
        // 1.75 up and 1 back; at 64 the outward part is gone; at 32 it is 0.875 up and a third
        // back.
        double out = 0.5 * clamp(2 * t - 1, 0.0, 1.0), up = 1.75 * clamp(2 * t, 0.0, 1.0),
               back = clamp(4 * t / 3, 0.0, 1.0);
        pegs[0] = pegs[0] + dvec{-out, up, back};
        pegs[1] = pegs[1] + dvec{out, up, back};
    }
    dvec P[2] = {world_point(frame, pegs[0]), world_point(frame, pegs[1])};
    double w[2] = {0.0, 0.0};

    if (r->dab_blend > 0.0f && r->crash_countdown <= 127) {
        dvec hl = world_point(torso, from(s.left_hip)), hr = world_point(torso, from(s.right_hip));
        dvec d = hr - hl;
        dvec F = to_world(frame, {0, 0, -1});
        double phi = body_lean_angle(frame);
        double sp = clamp(dot(F, velocity(frame)) / 15.0, 0.0, 1.0);
        double q = clamp(std::fabs(phi) * 4.0 / pi, 0.0, 1.0);
        // At a standstill with full lean the foot lands 0.625 behind the hip; at 15 ft/s it lands
        // 2.5 ahead.
        dvec o = F * ((1.25 * sp - 0.25) * q * 2.5);
        double k = 1.0 - r->dab_blend;
        // Each foot goes down on the low side, forward with speed and lean.
        auto put_down = [&](int i, dvec G, double weight) {
            dvec ground = {G.x, ground_height((float)G.x, (float)G.z) + 0.125, G.z};
            P[i] = P[i] + (ground - P[i]) * weight;
            w[i] = weight;
        };
        // Within 0.1 rad of upright both feet go down. In the leans let through here the clamp has
        // reached 1, so the weight equals dab_blend. The foot lands half a hip width outside its
        // hip when upright and right below it at 45 degrees.
        if (phi > -0.1) put_down(0, hl + d * (0.5 * q - 0.5) + o, 1.0 - clamp((phi + 0.5) * 2.5, 0.0, 1.0) * k);
        if (phi < 0.1) put_down(1, hr + d * (0.5 - 0.5 * q) + o, 1.0 - clamp((0.5 - phi) * 2.5, 0.0, 1.0) * k);
    }
    if (crashed(r)) {
        // The particle alone decides down to a count of 128; at 96 it has half the weight, and
        // from 64 down next to none.
        double u = clamp(2.0 * r->crash_countdown - 128.0, 1.0, 128.0) / 128.0;
        for (int i = 0; i < 2; ++i) {
            P[i] = P[i] + (from(r->crash_limbs[i].position) - P[i]) * u;
            w[i] = 1.0;
        }
    }
    store(left, P[0]);
    store(right, P[1]);
    // Callers that need no weights may pass null, as start_crash does.
    if (left_weight) *left_weight = (float)w[0];
    if (right_weight) *right_weight = (float)w[1];
}
