// The auto pilot: a computer rider's tick. The aim moves along its path, the
// path grows by a picked line per segment, and the start procedure, path
// following or the careful recovery mode drive the bike.
#include "autopilot/autopilot_local.h"

#include "sim/physics.h"

using namespace autopilot_math;

int32_t practice_mode;

namespace {

// A uniform number in [0, 1) from the low 31 bits of the generator.
float random_unit() { return (float)(random_u32() & 0x7fffffffu) * 4.656613e-10f; }

// The aim moves on when the bike comes within 60 ft of it (30 while
// retrying), unless the point lies behind a step of the path that runs
// against the bike's heading while the bike is still more than 4 ft away.
void advance_aim(rider *r)
{
    if (r->path_index < 0 || r->path_index >= r->path.count)
        return;
    const line_sample *path = path_points(r);
    dBodyID frame = r->bodies[body_frame];
    vec P = from(path[r->path_index]);
    float R = r->retries == 3 ? 30.0f : 60.0f;
    float d2 = distance2_xz(P, body_position(frame));
    if (!(d2 < R * R))
        return;
    if (d2 > 16.0f && r->path_index > 0) {
        vec Q = from(path[r->path_index - 1]);
        vec step = P - Q, f = body_forward(frame);
        if (distance2_xz(P, Q) > 1.0f && step.x * f.x + step.z * f.z < 0.0f)
            return;
    }
    r->path_index++;
    r->last_advance_tick = race_tick;
    if (r->path_index >= r->path.count) {
        r->path.count = 0;
        r->path_index = 0;
    }
    if (r->retries > 0)
        r->retries--;
}

void hold_braked(rider *r)
{
    set_rider_throttle(r, 0);
    set_rider_clutch(r, 0);
    set_rider_front_brake(r, 1);
    set_rider_rear_brake(r, 1);
    set_rider_steer(r, 0);
    set_rider_dab(r, 1);
}

// Behind the gate: foot down, brakes on, clutch out, in gear index 1.
void hold_at_gate(rider *r, float throttle)
{
    set_rider_dab(r, 1);
    set_rider_auto_shift(r, 0);
    set_rider_clutch(r, 0);
    set_rider_front_brake(r, 1);
    set_rider_rear_brake(r, 1);
    set_rider_steer(r, 0);
    set_rider_gear(r, 1);
    set_rider_throttle(r, throttle);
}

// Engine blips until the ready moment, a quiet wait, the engine held open
// from a moment after ready until the personal reaction time after the gate
// drop, then the launch. False once the launch is over.
bool run_start_procedure(rider *r, float now, float start, float ready)
{
    if (r->start_timer == 0.0f)
        r->start_timer = (float)(random_u32() & 0x7fffffffu) * 9.313226e-10f;
    if (now < ready) {
        if (r->start_timer < 0.0f) {
            hold_at_gate(r, 1);
            if (now > -r->start_timer) {
                float end = now + 2.0f + 0.5f * random_unit();
                r->start_timer = end < ready ? end : ready;
            }
        } else {
            hold_at_gate(r, 0);
            if (now > r->start_timer)
                r->start_timer = -(now + 0.25f + 0.5f * random_unit());
        }
        return true;
    }
    if (r->start_timer <= ready)
        r->start_timer = ready + 0.125f + 0.375f * random_unit();
    if (r->start_timer < start) {
        hold_at_gate(r, 0);
        if (now >= r->start_timer) {
            const personality &who = personality_of(r);
            r->start_timer = start + who.reaction_min + (who.reaction_max - who.reaction_min) * random_unit();
        }
        return true;
    }
    if (now < r->start_timer) {
        hold_at_gate(r, 1);
        return true;
    }
    if (now < r->start_timer + 2.0f) {
        launch_autopilot(r, now - r->start_timer);
        return true;
    }
    return false;
}

// Careful driving toward the aim while no progress is made: slow, upright,
// its lean toward the aim limited; stuck for long, the bike is pushed there.
void recover(rider *r)
{
    if (seconds_since(r->last_advance_tick) > 40.0f) {
        // Try another part of the path.
        r->retries = 3;
        r->path_index = race_tick % r->path.count;
        r->last_advance_tick = race_tick;
    }
    const line_sample *path = path_points(r);
    dBodyID frame = r->bodies[body_frame];
    vec P = from(path[r->path_index]);
    int32_t k = (int32_t)nearest_path_index(r);
    int32_t J = jump_ahead(r, k);

    if (seconds_since(r->last_advance_tick) <= 19.0f) {
        float v = length(body_velocity(frame));
        float lean = body_lean_angle(frame);
        float target = 15.0f, limit, dab = 0.0f;
        if (v < 10.0f) {
            limit = 1.0f / 6.0f;
            dab = 1.0f;
            if (std::fabs(lean) > 1.0f / 6.0f)
                target = 5.0f;
        } else if (v < 20.0f) {
            limit = 0.5f * (1.0f / 3.0f + (v - 10.0f) * 0.1f * 2.0f / 3.0f);
        } else {
            limit = 0.5f;
        }
        set_rider_dab(r, dab);

        dVector3 local;
        dBodyGetPosRelPoint(frame, P.x, P.y, P.z, local);
        float x = (float)local[0], z = (float)local[2];
        float desired;
        if (std::fabs(x) <= -z)
            desired = z != 0.0f ? clampf(0.5f * x / z, -limit, limit) : 0.0f;
        else
            desired = x < 0.0f ? limit : -limit;
        if (-z < 4.0f * std::fabs(x) || (J >= k && J <= k + 8))
            r->retries = 3;

        float roll_rate = body_angular_velocity(frame).z;
        float steer = 2.0f * (roll_rate - clampf(4.0f * (desired - lean), -4.0f, 4.0f));
        set_rider_steer(r, clampf(steer, -1.0f, 1.0f));
        control_speed(r, v, target);
        return;
    }

    // Stuck: the front wheel is pushed toward the aim at walking pace and
    // half the bike's weight is lifted off the ground.
    dBodyID wheel = r->bodies[body_front_wheel];
    vec d = P - body_position(wheel);
    float l = length(d);
    float target[3] = {0.0f, 0.0f, 0.0f};
    if (l > 0.0f)
        store(target, d * (5.0f / l));
    push_body_velocity(wheel, 2000.0f, target);
    dBodyAddForce(frame, 0.0, 16.0 * r->total_mass, 0.0);
    dJointID steering = r->joints[joint_steering];
    float straighten = -(float)(dJointGetHingeAngle(steering) + dJointGetHingeAngleRate(steering)) * 0.25f;
    set_rider_steer(r, clampf(straighten, -1.0f, 1.0f));
    set_rider_dab(r, 1);
    set_rider_clutch(r, 0);
    set_rider_throttle(r, 0);
    set_rider_front_brake(r, 0);
    set_rider_rear_brake(r, 0);
}

} // namespace

void launch_autopilot(rider *r, float t)
{
    float a = 4.0f * t;
    if (a < 0.0f) {
        set_rider_auto_shift(r, 0);
        set_rider_gear(r, 1);
        a = 0.0f;
    } else if (a > 1.0f) {
        set_rider_auto_shift(r, 1);
        a = 1.0f;
    } else if (a >= 0.75f) {
        set_rider_auto_shift(r, 1);
    } else {
        set_rider_auto_shift(r, 0);
        set_rider_gear(r, 1);
    }
    set_rider_throttle(r, 1);
    set_rider_dab(r, 1.0f - a);
    set_rider_clutch(r, a);
    set_rider_front_brake(r, 0);
    set_rider_rear_brake(r, 0);
    set_rider_steer(r, 0);
}

void update_autopilot(rider *r)
{
    if (r->personality == 0)
        return;
    set_rider_stop_wheelies(r, 3);
    set_rider_front_antilock(r, 1);
    set_rider_rear_antilock(r, 1);
    set_rider_auto_shift(r, 1);

    advance_aim(r);
    pick_next_line(r);

    // The path ran out (or never began): wait braked, foot down.
    if (r->path_index < 0 || r->path_index >= r->path.count) {
        hold_braked(r);
        return;
    }
    float now = (float)(race_tick * tick_length);
    float start = (float)(start_tick * tick_length);
    float ready = (float)(start_ready_tick * tick_length);
    if (now < start + 5.0f && run_start_procedure(r, now, start, ready))
        return;
    if (r->retries == 0)
        drive_autopilot(r);
    else
        recover(r);
}
