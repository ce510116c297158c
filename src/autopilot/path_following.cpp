// Path following: a computer rider's path turned into controls every tick.
// A target speed from the recorded speeds, an aim a few points ahead, the
// lean the turn toward it needs, and steering that controls the roll rate,
// since a motorcycle leans by counter-steering.
#include "autopilot/autopilot_local.h"

#include "sim/physics.h"
#include "sim/terrain_walk.h"

#include <cstring>

using namespace autopilot_math;

namespace {

constexpr float gravity = 32.0f;
// Radii beyond this are straight: the radius of no lean is not finite.
constexpr float straight_radius = 1e6f;
// 3 pi / 8: the steepest friction angle a tyre is trusted with.
constexpr float max_friction_angle = 1.1780972f;
// pi/2 - pi/16: how far the lean limit closes before a take-off.
constexpr float takeoff_lean_closing = 1.3744469f;
constexpr float no_jump = 1000000.0f;

float limit_radius(float r)
{
    if (std::isnan(r))
        return straight_radius;
    return clampf(r, -straight_radius, straight_radius);
}

// Seconds to cover `distance` at `speed`: infinite at rest, 0 when there.
float time_to(float distance, float speed)
{
    if (distance == 0.0f)
        return 0.0f;
    return distance / speed;
}

// The point at a fractional position along the path, interpolated between
// the neighbours of its truncated index (both clamped into the path).
vec path_position(const rider *r, float q)
{
    const line_sample *p = path_points(r);
    int32_t i = (int32_t)q;
    float f = q - (float)i;
    vec a = from(p[path_clamp(r, i)]), b = from(p[path_clamp(r, i + 1)]);
    return a + (b - a) * f;
}

// The vertical force of a tyre's contact joint in the last step (none
// without a contact).
float tyre_load(const wheel_contact &w) { return w.depth > 0.0f ? (float)w.feedback.f1[1] : 0.0f; }

// Each slot's look-ahead rectangle with the motion of the frame it was built
// from. The world steps before the riders are driven and nothing in their
// pass moves a bike, so every rectangle is built once a tick, however many
// riders look at it; keyed by the motion, a moved bike or a new race cannot
// be handed an old one.
struct lookahead_entry {
    float motion[5]; // x, z, velocity
    float quad[4][3];
    bool built;
};
lookahead_entry lookaheads[rider_slot_count];

const float (*lookahead_of(int32_t slot, const rider *o, vec q, vec w))[3]
{
    lookahead_entry &e = lookaheads[slot];
    const float motion[5] = {q.x, q.z, w.x, w.y, w.z};
    if (e.built && memcmp(e.motion, motion, sizeof motion) == 0)
        return e.quad;
    velocity_frame other;
    rider_velocity_frame(o, &other);
    float centre[3] = {q.x, 0.0f, q.z};
    build_lookahead_quad(e.quad, centre, other, -2.0f, -4.0f - length(w), 2.0f, 4.0f);
    memcpy(e.motion, motion, sizeof motion);
    e.built = true;
    return e.quad;
}

// The nearest rider whose look-ahead rectangle meets this rider's and that
// lies ahead; -1 when none.
int32_t traffic_ahead(const rider *r, const velocity_frame &frame, float v)
{
    vec p = body_position(r->bodies[body_frame]);
    vec u = v > 0.0f ? body_velocity(r->bodies[body_frame]) * (1.0f / v) : vec{0, 0, 0};
    float mine[4][3];
    float centre[3] = {p.x, 0.0f, p.z};
    build_lookahead_quad(mine, centre, frame, -2.0f, -4.0f - v, 2.0f, 4.0f);
    int32_t best = -1;
    float best_distance = 0.0f;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        const rider *o = riders[slot];
        if (!o || o == r)
            continue;
        dBodyID body = o->bodies[body_frame];
        vec q = body_position(body), w = body_velocity(body);
        if (!lookahead_quads_meet(mine, lookahead_of(slot, o, q, w)))
            continue;
        float speed = length(w);
        vec uo = speed > 0.0f ? w * (1.0f / speed) : vec{0, 0, 0};
        if (!(dot(q - p, u + uo) > 0.0f))
            continue;
        float d = distance2_xz(q, p);
        if (best < 0 || d < best_distance) {
            best = slot;
            best_distance = d;
        }
    }
    return best;
}

} // namespace

int32_t jump_ahead(const rider *r, int32_t k)
{
    const line_sample *p = path_points(r);
    int32_t end = k + 20 < r->path.count ? k + 20 : r->path.count;
    for (int32_t j = k < 0 ? 0 : k; j < end && j + 1 < r->path.count; j++)
        if (p[j].speed < 0.0f && p[j + 1].speed < 0.0f)
            return j;
    return -1;
}

float nearest_path_index(const rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    const dReal *p = dBodyGetPosition(frame);
    const dReal *R = dBodyGetRotation(frame);
    // Forward is the body's -z axis.
    double fx = -R[2], fy = -R[6], fz = -R[10];
    const line_sample *path = (const line_sample *)r->path.data;
    auto ahead = [&](int32_t i) {
        return ((double)path[i].x - p[0]) * fx + ((double)path[i].y - p[1]) * fy + ((double)path[i].z - p[2]) * fz;
    };
    int32_t start = r->path_index < r->path.count ? r->path_index : r->path.count;
    int32_t i = start - 1;
    double a = 0, after = -1;
    for (; i >= 0; i--) {
        a = ahead(i);
        if (a < 0)
            break;
        after = a;
    }
    // Every point before the aim is ahead: the rider has not reached the path.
    if (i < 0)
        return 0.0f;
    if (after > 0) {
        double t = -a / (after - a);
        return (float)(i + 1) + (float)(t < 0 ? 0 : (t > 1 ? 1 : t));
    }
    return (float)(i + 1);
}

void rider_velocity_frame(const rider *r, velocity_frame *out)
{
    vec v = body_velocity(r->bodies[body_frame]);
    float s = length(v);
    out->row1[0] = 0.0f;
    out->row1[1] = 1.0f;
    out->row1[2] = 0.0f;
    if (!(s > 0.0f) || !std::isfinite(s)) {
        store(out->row0, {1, 0, 0});
        store(out->row2, {0, 0, 1});
        return;
    }
    float inverse = 1.0f / s;
    store(out->row0, vec{-v.z, 0.0f, v.x} * inverse);
    store(out->row2, v * -inverse);
}

void control_speed(rider *r, float v, float target)
{
    if (r->rear_contact.depth <= 0.0f) {
        // In the air: hold the pitch. The braked rear wheel drops the nose,
        // the driven one lifts it.
        set_rider_front_brake(r, 0);
        set_rider_rear_brake(r, 0);
        set_rider_clutch(r, 1);
        float pitch_rate = body_angular_velocity(r->bodies[body_frame]).x;
        float front = (float)dBodyGetPosition(r->bodies[body_front_wheel])[1];
        float rear = (float)dBodyGetPosition(r->bodies[body_rear_wheel])[1];
        if ((rear <= front || pitch_rate >= 0.0f) && pitch_rate >= -pi / 4) {
            set_rider_throttle(r, 0);
            if (front - rear > 1.0f && pitch_rate >= -pi / 8) {
                set_rider_clutch(r, 0);
                set_rider_rear_brake(r, 1);
            } else {
                set_rider_clutch(r, 0.125f);
            }
        } else {
            set_rider_throttle(r, 1);
            set_rider_clutch(r, 0.125f);
        }
        return;
    }
    float e = v - (target - 1.0f);
    if (e < 1.0f) {
        set_rider_throttle(r, e < 0.0f ? 1.0f : 1.0f - e);
        set_rider_front_brake(r, 0);
        set_rider_rear_brake(r, 0);
    } else {
        float brake = clampf(e - 1.0f, 0.0f, 1.0f);
        set_rider_throttle(r, 0);
        set_rider_front_brake(r, brake);
        set_rider_rear_brake(r, brake);
    }
    if (r->gear > 0) {
        set_rider_clutch(r, 1);
    } else {
        float rpm = r->engine_speed * 9.549296585513721f;
        set_rider_clutch(r, clampf((rpm - (r->spec.shift_down_rpm - 1000.0f)) / 1000.0f, 0.0f, 1.0f));
    }
}

float aim_turn_radius(const rider *r, const float aim[3], float radius, const velocity_frame &frame)
{
    vec d = from(aim) - body_position(r->bodies[body_frame]);
    float x = dot(d, from(frame.row0)), z = -dot(d, from(frame.row2));
    if (z <= 0.0f)
        return x >= 0.0f ? 10.0f : -10.0f;
    // The nearest point of the current turning circle, centre (radius, 0),
    // in doubles: a straight bike's circle lies 1e6 ft away.
    double rc = limit_radius(radius);
    double cx = x - rc, cz = z, l = std::sqrt(cx * cx + cz * cz);
    double px = rc, pz = 0.0;
    if (l > 0.0) {
        px = rc + cx / l * std::fabs(rc);
        pz = cz / l * std::fabs(rc);
    }
    double xp = x + 2.0 * (x - px), zp = z + 2.0 * (z - pz);
    if (std::fabs(xp) < 1e-6)
        xp = xp < 0.0 ? -1e-6 : 1e-6;
    return limit_radius((float)((xp * xp + zp * zp) / (2.0 * xp)));
}

void build_lookahead_quad(float out[4][3], const float centre[3], const velocity_frame &frame, float a,
                          float b, float c, float d)
{
    for (int32_t k = 0; k < 4; k++) {
        float s = k < 2 ? a : c;
        float t = (k == 0 || k == 3) ? b : d;
        for (int32_t i = 0; i < 3; i++)
            out[k][i] = centre[i] + frame.row0[i] * s + frame.row2[i] * t;
    }
}

bool lookahead_quads_meet(const float a[4][3], const float b[4][3])
{
    auto corner = [](const float p[3]) { return line_sample{p[0], p[1], p[2], 0.0f, 0.0f}; };
    for (int32_t k = 0; k < 4; k++) {
        line_sample a0 = corner(a[k]), a1 = corner(a[(k + 1) & 3]);
        line_sample b0 = corner(b[k]), b1 = corner(b[(k + 1) & 3]);
        if (segments_cross_xz(a0, a1, b0, b1) && segments_cross_xz(b0, b1, a0, a1))
            return true;
    }
    return false;
}

float traffic_speed_limit(rider *r, float radius, const velocity_frame &frame, float v, float target,
                          const rider *other)
{
    float age = seconds_since(start_tick);
    age = age > 100.0f ? 100.0f : age;
    float k = clampf((age - 3.0f) / 2.0f, 0.0f, 1.0f) * clampf((120.0f - age) / 100.0f, 0.0f, 1.0f);
    float gap = 12.0f + 8.0f * k;

    // The other's speed across the line from the centre of this rider's
    // turn: its speed along the turn, counted only when it goes this way.
    vec p = body_position(r->bodies[body_frame]);
    vec centre = p + from(frame.row0) * limit_radius(radius);
    dBodyID body = other->bodies[body_frame];
    vec q = body_position(body), w = body_velocity(body);
    vec u = q - centre;
    float l2 = dot(u, u);
    if (l2 > 0.0f)
        w = w - u * (dot(w, u) / l2);
    float c = dot(w, from(frame.row2)) < 0.0f ? length(w) : 0.0f;
    float D = length(q - p);

    if (D >= gap && c < target) {
        // Where braking at 5 ft/s^2 down to its speed would leave us.
        float a = (v - c) / 5.0f;
        float X = v * a - 2.5f * a * a - (c * a + D);
        if (X > -gap) {
            target = target + (c - target) * clampf((X + gap) / 3.0f, 0.0f, 1.0f);
            memset(r->picked_line_ids, 0, sizeof r->picked_line_ids);
        }
    }
    if (D < gap) {
        float cap = (1.0f - 0.25f * k) * c;
        target = target < cap ? target : cap;
    }
    return target;
}

void plan_autopilot_drive(rider *r, drive_plan *plan)
{
    dBodyID frame_body = r->bodies[body_frame];
    const line_sample *points = path_points(r);
    vec p = body_position(frame_body);
    velocity_frame frame;
    rider_velocity_frame(r, &frame);

    float q = nearest_path_index(r);
    int32_t k = (int32_t)q;
    float v = length(body_velocity(frame_body));
    float s0 = std::fabs(points[path_clamp(r, k)].speed), s1 = std::fabs(points[path_clamp(r, k + 1)].speed);
    float vt = s0 + (s1 - s0) * (q - (float)k);

    int32_t J = jump_ahead(r, k);
    float tj = no_jump;
    if (J >= 0)
        tj = (float)(J - k) * 0.25f + time_to(length(from(points[path_clamp(r, k)]) - p), v);

    float load = (tyre_load(r->front_contact) + tyre_load(r->rear_contact)) / (gravity * r->total_mass);
    float g = load - 1.0f > 1.0f ? load - 1.0f : 1.0f;
    float rho = pi / g;
    float lean = body_lean_angle(frame_body);
    float rc = limit_radius(-v * v / (gravity * g * std::tan(lean)));
    float G = 4.0f;

    plan->traffic_slot = traffic_ahead(r, frame, v);
    if (plan->traffic_slot >= 0)
        vt = traffic_speed_limit(r, rc, frame, v, vt, riders[plan->traffic_slot]);

    vec aim;
    if (r->gates_passed == 0) {
        aim = path_position(r, q + 4.0f);
    } else {
        // How many of the next points line up ahead within a cone of 1/8.
        int32_t n = 0;
        for (int32_t i = k + 1; i <= k + 6 && i < r->path.count; i++) {
            vec d = from(points[i]) - p;
            float lateral = d.x * frame.row0[0] + d.z * frame.row0[2];
            float ahead = -(d.x * frame.row2[0] + d.z * frame.row2[2]);
            if (!(std::fabs(lateral) <= ahead * 0.125f))
                break;
            n++;
        }
        float straightness = clampf((20.0f - (float)n) / 17.0f, 0.0f, 1.0f);
        G = 4.0f * straightness;
        rho *= straightness;
        if (tj >= 2.0f) {
            aim = path_position(r, q + (n > 4 && std::fabs(lean) < pi / 8 ? 3.0f : 2.0f));
        } else {
            // Close to a jump the bike aims along the jump's direction.
            float f = clampf(2.0f * (2.0f - tj), 0.0f, 1.0f);
            vec A = from(points[path_clamp(r, k + 3)]);
            vec B = from(points[path_clamp(r, J + 3)]);
            vec C = from(points[J]);
            aim = A + ((B - C + p) - A) * f;
        }
    }
    store(plan->aim, aim);

    float radius = aim_turn_radius(r, plan->aim, rc, frame);
    float theta0 = std::atan2(-v * v / radius, gravity * g);
    float theta = theta0;

    // Grip and slope at the points just ahead and where the front wheel goes.
    if (track_terrain) {
        vec front = body_position(r->bodies[body_front_wheel]) + body_velocity(r->bodies[body_front_wheel]) * 0.25f;
        for (int32_t i = 4; i >= -1; i--) {
            vec at = i >= 0 ? from(points[path_clamp(r, k + i)]) : front;
            float n[3];
            terrain_triangle_normal(track_terrain, at.x, at.z, n);
            vec local = to_body(frame_body, from(n));
            float slope = std::atan2(local.x, local.y);
            int32_t tile = tile_under(track_terrain, at.x, at.z);
            float phi = std::atan(track_terrain->friction[tile].values[0]);
            phi = phi < max_friction_angle ? phi : max_friction_angle;
            theta = clampf(theta, lean - slope - phi, lean - slope + phi);
        }
    }
    if (theta != theta0) {
        float grip_speed = std::sqrt(std::tan(std::fabs(theta)) * g * std::fabs(radius) * gravity);
        vt = vt < grip_speed ? vt : grip_speed;
        r->grip_limit_tick = race_tick;
    }

    // A sliding front wheel takes throttle away.
    float sigma = 1.0f;
    if (r->front_contact.depth >= 0.0f)
        sigma = clampf((16.0f - length(from(r->front_contact.velocity))) / 16.0f, 0.0f, 1.0f);

    if (v < 7.5f) {
        theta = 0.0f;
        sigma = 1.0f;
    } else if (v < 10.0f) {
        float f = clampf((v - 7.5f) * 0.4f, 0.0f, 1.0f);
        theta *= f;
        sigma = 1.0f - (1.0f - sigma) * f;
    }

    if (tj < 3.0f) {
        // No braking and little lean before a take-off.
        float f = clampf((3.0f - tj) / 2.0f, 0.0f, 1.0f);
        sigma = sigma + (1.0f - sigma) * f;
        float keep = v > s0 + 2.0f ? v : s0 + 2.0f;
        vt = vt + (keep - vt) * f;
        float limit = pi / 2 - takeoff_lean_closing * f;
        theta = clampf(theta, -limit, limit);
        rho = rho + (pi / 8 - rho) * clampf((3.0f - tj) / 3.0f, 0.0f, 1.0f);
    }

    plan->position = q;
    plan->speed = v;
    plan->target_speed = vt;
    plan->jump_time = tj;
    plan->load = g;
    plan->turn_radius = rc;
    plan->aim_radius = radius;
    plan->lean_target = theta;
    plan->roll_limit = rho;
    plan->gain = G;
    plan->throttle_scale = sigma;
}

void drive_autopilot(rider *r)
{
    if (seconds_since(r->last_advance_tick) > 3.0f) {
        r->retries = 3;
        return;
    }
    set_rider_dab(r, 0);
    drive_plan plan;
    plan_autopilot_drive(r, &plan);

    dBodyID frame_body = r->bodies[body_frame];
    float lean = body_lean_angle(frame_body);
    float e = (plan.lean_target - lean) * plan.gain;
    float rho = plan.roll_limit;
    // Back toward upright may go twice as fast.
    if ((lean >= 0.0f && e < 0.0f) || (lean < 0.0f && e >= 0.0f))
        rho *= 2.0f;
    float omega = clampf(e, -rho, rho);

    // Steer against the wanted roll, past a dead zone of 0.125 rad/s.
    float roll_rate = body_angular_velocity(frame_body).z;
    float c = clampf(omega - roll_rate, -0.125f, 0.125f);
    float sp = 4.0f * (roll_rate - omega + c);
    float s0 = steering_motor_speed(r, travel_steer_angle(r));
    if (r->front_contact.depth > 0.0f) {
        float b = clampf((4.0f - length(from(r->front_contact.velocity))) / 4.0f, 0.0f, 1.0f);
        set_rider_steer(r, clampf(s0 + (sp - s0) * b, -1.0f, 1.0f));
    } else {
        set_rider_steer(r, clampf(s0, -1.0f, 1.0f));
    }

    control_speed(r, plan.speed, plan.target_speed);

    float now = (float)(race_tick * tick_length);
    float t = plan.throttle_scale * r->throttle;
    if ((float)(r->grip_limit_tick * tick_length) + 0.125f <= now)
        t = clampf(t, r->throttle_smooth - 0.03125f, 1.0f);
    else
        t = clampf(t, 0.0f, r->throttle_smooth + 0.03125f);
    r->throttle_smooth = t;
    set_rider_throttle(r, clampf(t, 0.0f, 1.0f));
}
