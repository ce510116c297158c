// The cameras: first person, chase and orbit, keyframes and the free camera
// with its per-tick controls. Each ends in draw_scene.
#include "render/render_local.h"

#include "sim/sim.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace render_math;

// Turns the state of a body, the camera keys or the free camera into an eye position and a
// rotation, and hands them to draw_scene. Chase and orbit differ just in the direction they pass
// to follow_camera_eye, and both draw through draw_scene_look_at. The keyframe view falls back to
// the free camera when it is off or has no keys. The control functions advance the shared orbit
// and free-camera state by one tick per call, and the views read that state when they draw.
float first_person_height;
float first_person_angle;
float third_person_height = 5.0f;
float third_person_distance = 10.0f;
int32_t rigid_camera;
int32_t print_orientation;

// insert_camera_key keeps these in ascending tick order, which the search in keyframe_camera_view
// relies on.
growable_array camera_keys;
int32_t keyframe_camera_on;

float free_camera_position[3];
// Radians: [0] is the pitch, held within a quarter turn either way, and [1] is the yaw, wrapped to
// -pi..pi.
float free_camera_angles[2];
float free_camera_yaw_rate;
float free_camera_pitch_rate;
float free_camera_speed;
float orbit_angle;
float orbit_distance = 10.0f;
float orbit_height = 5.0f;

namespace {

constexpr float pi = (float)M_PI;
const vec3 eye_low = {0, 0.5f, -0.4f};
const vec3 eye_high = {0, 1.0583830f, -1.1933695f};

// Removes at most one turn, so the input must lie within 3 pi of zero, as the difference of two
// wrapped angles does: 3.5 becomes about -2.78.
float wrap_angle(float a)
{
    if (a > pi)
        a -= 2 * pi;
    else if (a < -pi)
        a += 2 * pi;
    return a;
}

// Eye behind and above the target along the direction d (not normalised),
// never below 5 ft over the mean ground around it.
void follow_camera_eye(dBodyID body, const float centre[3], vec3 d, float distance, float height, float eye_out[3],
                       float target_out[3])
{
    body_pose frame = pose_of(body);
    vec3 target = world_point(frame, centre);
    vec3 eye = target - normalise(d) * distance;
    float ground = track_terrain && track_terrain->heights ? terrain_mean_height(track_terrain, eye.x, eye.z, 10)
                                                           : 0.0f;
    // With the target at 2, a height of 5 and the ground at 4, the eye goes to max(7, 9) = 9.
    // Without terrain the ground counts as 0.
    eye.y = std::fmax(target.y + height, ground + 5);
    store(eye_out, eye);
    store(target_out, target);
}

void draw_follow_camera(dBodyID body, const float eye[3], const float target[3])
{
    draw_scene_look_at(eye, target);
    // draw_scene_look_at clears camera_velocity, so the body's velocity has to be stored after it.
    store(camera_velocity, load(dBodyGetLinearVel(body)));
}

// Moves a rate towards its target by at most pi rad/s^2.
float approach_rate(float rate, float target, float dt)
{
    float e = rate - target;
    // The gap shrinks to zero and stops there, so the rate cannot overshoot: from 0 towards 1 with
    // a dt of 0.01 it reaches about 0.031.
    e = e >= 0 ? std::fmax(e - pi * dt, 0.0f) : std::fmin(e + pi * dt, 0.0f);
    return target + e;
}

// Rotation of a key's quaternion (x, y, z, w) turned into the camera
// convention: the first and third rows negated.
void key_rotation(float out[9], const float q[4])
{
    // w is stored last but passed first. Negating two rows amounts to a half turn about the
    // vertical, so the result is still a rotation, and an identity key looks along +z like the
    // free camera at yaw 0.
    rotation_from_quaternion(out, q[3], q[0], q[1], q[2]);
    for (int c = 0; c < 3; ++c) {
        out[c] = -out[c];
        out[6 + c] = -out[6 + c];
    }
}

} // namespace

void draw_scene_look_at(const float eye[3], const float target[3])
{
    vec3 back = load(eye) - load(target);
    // Taking right from the horizontal part of the view keeps the picture level. The eye must not
    // be straight above or below the target, where that part is zero.
    vec3 right = normalise(vec3{back.z, 0, -back.x});
    vec3 up = normalise(cross(back, right));
    back = normalise(back);
    float rotation[9];
    set_column(rotation, 0, right);
    set_column(rotation, 1, up);
    set_column(rotation, 2, back);
    camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0;
    draw_scene(eye, rotation, fov, -1);
}

void draw_first_person_view(dxBody *body, int32_t slot)
{
    body_pose torso = pose_of(body);
    vec3 local = eye_low + (eye_high - eye_low) * first_person_height;
    float eye[3];
    store(eye, world_point(torso, local));
    float *rotation = torso.rotation;
    vec3 right = column(rotation, 0), up = column(rotation, 1), back = column(rotation, 2);
    if (print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", race_tick * tick_length, eye[0],
               eye[1], eye[2], right.x, right.y, right.z, back.x, back.y, back.z);
    // A positive angle, in degrees, tilts the view down: at 90 the new back is the old up. Both
    // columns are computed from the copies taken above, since writing column 1 first would
    // otherwise spoil column 2.
    float a = first_person_angle * pi / 180.0f;
    set_column(rotation, 1, up * std::cos(a) - back * std::sin(a));
    set_column(rotation, 2, up * std::sin(a) + back * std::cos(a));
    store(camera_velocity, load(dBodyGetLinearVel(body)));
    draw_scene(eye, rotation, fov, slot);
}

// The camera trails the body's heading up to a horizontal speed of 10 and its velocity from 30 on
// (900 is 30 squared). At 20 the weight is (20 - 10) * 0.05 = 0.5, but the velocity keeps its
// length and so outweighs the heading. rigid_camera uses the heading at every speed.
void body_chase_camera_eye(dBodyID body, const float centre[3], float eye[3], float target[3])
{
    const dReal *R = dBodyGetRotation(body);
    vec3 h = {-(float)R[2], 0, -(float)R[10]};
    const dReal *lv = dBodyGetLinearVel(body);
    vec3 v = {(float)lv[0], 0, (float)lv[2]};
    float s2 = v.x * v.x + v.z * v.z;
    vec3 d;
    if (rigid_camera)
        d = h;
    else if (s2 >= 900)
        d = v;
    else  // neither is normalised before the blend
        d = h + (v - h) * clampf((std::sqrt(s2) - 10) * 0.05f, 0, 1);
    follow_camera_eye(body, centre, d, third_person_distance, third_person_height, eye, target);
}

void draw_body_chase_camera(dBodyID body, const float centre[3])
{
    float eye[3], target[3];
    body_chase_camera_eye(body, centre, eye, target);
    draw_follow_camera(body, eye, target);
}

void chase_camera_eye(rider *r, const float centre[3], float eye[3], float target[3])
{
    body_chase_camera_eye(rider_frame_body(r), centre, eye, target);
}

void draw_chase_camera(rider *r, const float centre[3])
{
    draw_body_chase_camera(rider_frame_body(r), centre);
}

void draw_orbit_camera(rider *r, const float centre[3])
{
    // follow_camera_eye steps back along d, so angle 0 puts the eye on the +z side of the target,
    // whichever way the rider faces.
    vec3 d = {-std::sin(orbit_angle), 0, -std::cos(orbit_angle)};
    float eye[3], target[3];
    follow_camera_eye(rider_frame_body(r), centre, d, orbit_distance, orbit_height, eye, target);
    draw_follow_camera(rider_frame_body(r), eye, target);
}

int32_t keyframe_camera_view(float eye[3], float rotation[9], float *field_of_view)
{
    const camera_key *keys = (const camera_key *)camera_keys.data;
    int32_t count = keys ? camera_keys.count : 0;
    if (!keyframe_camera_on || count == 0) {
        rotation_from_angles(rotation, free_camera_angles[0], free_camera_angles[1]);
        memcpy(eye, free_camera_position, 3 * sizeof(float));
        *field_of_view = fov;
        return 0;
    }
    int32_t i = 0;
    while (i < count && keys[i].tick <= race_tick)
        ++i;
    if (i == 0 || i == count) {
        // Before the first key and after the last the end key is held.
        const camera_key &k = keys[i == 0 ? 0 : count - 1];
        key_rotation(rotation, k.quaternion);
        memcpy(eye, k.position, 3 * sizeof(float));
        *field_of_view = k.fov;
        return 1;
    }
    // The search leaves a.tick <= race_tick < b.tick: keys at 100 and 200 give t = 0.5 at tick
    // 150. Two keys on one tick make a cut, because the view blends up to the first and continues
    // from the second.
    const camera_key &a = keys[i - 1], &b = keys[i];
    float t = b.tick == a.tick ? 0.0f : (float)(race_tick - a.tick) / (float)(b.tick - a.tick);
    t = clampf(t, 0, 1);
    for (int k = 0; k < 3; ++k)
        eye[k] = a.position[k] + t * (b.position[k] - a.position[k]);
    *field_of_view = a.fov + t * (b.fov - a.fov);
    float d = 0;
    for (int k = 0; k < 4; ++k)
        d += a.quaternion[k] * b.quaternion[k];
    float sign = d < 0 ? -1.0f : 1.0f;  // the short way round
    float q[4], n = 0;
    for (int k = 0; k < 4; ++k) {
        float from = sign * a.quaternion[k];
        q[k] = from + t * (b.quaternion[k] - from);
        n += q[k] * q[k];
    }
    // A straight blend of two unit quaternions comes out shorter than one, so it is scaled back
    // before it becomes a rotation.
    n = n > 0 ? 1.0f / std::sqrt(n) : 0.0f;
    for (float &c : q)
        c *= n;
    key_rotation(rotation, q);
    return 1;
}

void draw_keyframe_camera()
{
    float eye[3], rotation[9], field;
    if (!keyframe_camera_view(eye, rotation, &field))
        camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0;
    draw_scene(eye, rotation, field, -1);
}

void control_orbit_camera(const controls *c)
{
    // A steer of 1 goes round once in 1024 ticks. This step and the distance steps are per tick,
    // while the height change is scaled by the tick length.
    orbit_angle = wrap_angle(orbit_angle + c->steer * 2 * pi / 1024);
    if (c->throttle > 0.5f)
        orbit_distance = std::fmax(orbit_distance - 1.0f / 64, 0.25f);
    if (c->front_brake > 0.5f)
        orbit_distance += 1.0f / 64;
    orbit_height += c->shift * (float)tick_length;
}

void control_free_camera(const controls *c, rider *watched, int32_t paused)
{
    float dt = (float)tick_length;
    float yaw_target = c->steer * 3 * pi / 8, pitch_target = c->shift * pi / 4;
    float &pitch = free_camera_angles[0], &yaw = free_camera_angles[1];
    vec3 eye = load(free_camera_position);
    if (c->dab > 0.125f && watched) {
        dBodyID frame = rider_frame_body(watched);
        vec3 p = load(dBodyGetPosition(frame)), v = load(dBodyGetLinearVel(frame));
        vec3 rel = p - eye, ahead = p + v * dt - eye;
        auto bearing = [](vec3 r) { return std::atan2(r.x, r.z); };
        auto elevation = [](vec3 r) { return std::atan2(r.y, std::sqrt(r.x * r.x + r.z * r.z)); };
        float yaw_ff = 0, pitch_ff = 0;
        if (!paused) {
            // The rate at which the rider's bearing changes over the next tick, seen from a still
            // eye. Adding it lets the camera keep up with a moving rider instead of trailing;
            // while paused it stays 0.
            yaw_ff = clampf(wrap_angle(bearing(ahead) - bearing(rel)) / dt, -2 * pi, 2 * pi);
            pitch_ff = clampf((elevation(ahead) - elevation(rel)) / dt, -2 * pi, 2 * pi);
        }
        float yaw_error = wrap_angle(bearing(rel) - yaw), pitch_error = elevation(rel) - pitch;
        // A feed-forward against the error would only hold the camera back.
        if ((yaw_ff < 0) != (yaw_error < 0))
            yaw_ff = 0;
        if ((pitch_ff < 0) != (pitch_error < 0))
            pitch_ff = 0;
        // The error in radians is used directly as a rate per second: an error of 0.5 with a
        // feed-forward of 0.2 asks for 0.7 rad/s.
        yaw_target = yaw_ff + clampf(yaw_error, -pi / 2, pi / 2);
        pitch_target = pitch_ff + pitch_error * pi / 4;
    }
    free_camera_yaw_rate = approach_rate(free_camera_yaw_rate, yaw_target, dt);
    free_camera_pitch_rate = approach_rate(free_camera_pitch_rate, pitch_target, dt);
    yaw = wrap_angle(yaw + free_camera_yaw_rate * dt);
    pitch = clampf(pitch + free_camera_pitch_rate * dt, -(float)M_PI_2, (float)M_PI_2);

    float &speed = free_camera_speed;
    if (c->throttle > 0.5f)
        speed = std::fmin(speed + 80 * dt, 100.0f);
    if (c->front_brake > 0.5f)
        speed = std::fmax(speed - 80 * dt, -100.0f);
    // Drag of 60 acts on every tick, so throttle gains a net 20 per second and needs about five
    // seconds from rest to near 100. Stopping at 0 keeps drag from reversing the motion.
    speed = speed > 0 ? std::fmax(speed - 60 * dt, 0.0f) : std::fmin(speed + 60 * dt, 0.0f);
    if (std::fabs(speed) > 0.0001f) {
        vec3 direction = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
        eye = eye + direction * (speed * dt);
        if (track_terrain)
            eye.y = std::fmax(eye.y, terrain_mean_height(track_terrain, eye.x, eye.z, 10) + 2);
        store(free_camera_position, eye);
    }
}

// Appends to make room, then shifts later keys up. The strict comparison puts a new key after
// those of the same tick: 20 added to 10, 20, 30 lands third. `key` must not point into
// camera_keys, whose entries are overwritten by the shift. If memory runs out, the key is dropped.
void insert_camera_key(const camera_key *key)
{
    if (camera_keys.element_size != camera_key_size && !growable_init(&camera_keys, camera_key_size))
        return;
    if (!growable_append(&camera_keys, key))
        return;
    camera_key *keys = (camera_key *)camera_keys.data;
    int32_t i = camera_keys.count - 1;
    while (i > 0 && keys[i - 1].tick > key->tick) {
        keys[i] = keys[i - 1];
        --i;
    }
    keys[i] = *key;
}

// The quaternion is the product of yaw about y and pitch about x, with pitch applied first. After
// key_rotation it looks along the same direction that control_free_camera flies, so a key saved
// here reproduces the free view.
camera_key free_camera_key(int32_t tick, float field_of_view)
{
    camera_key k;
    float y = free_camera_angles[1], p = free_camera_angles[0];
    memcpy(k.position, free_camera_position, sizeof k.position);
    k.quaternion[0] = std::cos(y / 2) * std::sin(p / 2);
    k.quaternion[1] = std::sin(y / 2) * std::cos(p / 2);
    k.quaternion[2] = -std::sin(y / 2) * std::sin(p / 2);
    k.quaternion[3] = std::cos(y / 2) * std::cos(p / 2);
    k.fov = field_of_view;
    k.tick = tick;
    return k;
}
