// Whole-bike pose helpers: all seven bodies moved, turned, switched or
// snapshotted together, so the joints stay consistent.
#include "sim/rider_local.h"

#include "track/track.h"

using namespace body_math;
using namespace rider_local;

// Applies one operation to the whole set of bodies at a time: shifting, turning, switching,
// projecting ahead, or saving and restoring motion. Extrapolation and velocity restoring read
// arrays on the rider that must have been filled beforehand. A pose snapshot is written and read
// in the bodies' array order, seven floats per body, followed by throttle and rpm.
void translate_bike(rider *r, float dx, float dy, float dz)
{
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

void disable_bike_bodies(rider *r)
{
    for (dBodyID b : r->bodies) dBodyDisable(b);
}

void enable_bike_bodies(rider *r)
{
    for (dBodyID b : r->bodies) dBodyEnable(b);
}

// Positions turn about the world origin while orientations are replaced, not combined, so this is
// a rigid turn only for a bike whose bodies are still unrotated.
void orient_bike(rider *r, float ax, float ay, float az, float angle)
{
    dMatrix3 R;
    dRFromAxisAndAngle(R, ax, ay, az, angle);
    for (dBodyID b : r->bodies) {
        dvec p = position(b);
        dBodySetRotation(b, R);
        dBodySetPosition(b, R[0] * p.x + R[1] * p.y + R[2] * p.z, R[4] * p.x + R[5] * p.y + R[6] * p.z,
                         R[8] * p.x + R[9] * p.y + R[10] * p.z);
    }
}

void extrapolate_bike(rider *r, int32_t frames)
{
    dBodyID frame = r->bodies[body_frame];
    dvec d = velocity(frame) * (tick_length * frames);
    // The bottom of the rear wheel after the move. If it would be below the terrain, the whole
    // bike is raised by that depth.
    dvec q = from(r->saved_positions[body_rear_wheel]) + d +
             to_world(frame, {0.0, -(double)r->rear_contact.major_radius, 0.0});
    double lift = 0.0;
    if (track_terrain && track_terrain->heights) {
        double h = terrain_height(track_terrain, (float)q.x, (float)q.z);
        if (h > q.y) lift = h - q.y;
    }
    // Starting from the saved positions keeps repeated calls from adding up; orientations stay as
    // they are.
    for (int i = 0; i < rider_body_count; ++i) {
        dvec p = from(r->saved_positions[i]) + dvec{d.x, d.y + lift, d.z};
        dBodySetPosition(r->bodies[i], p.x, p.y, p.z);
    }
}

void save_bike_velocities(rider *r)
{
    for (int i = 0; i < rider_body_count; ++i) {
        store(r->saved_velocities[i], velocity(r->bodies[i]));
        store(r->saved_angular_velocities[i], angular_velocity(r->bodies[i]));
    }
}

void restore_bike_velocities(rider *r)
{
    for (int i = 0; i < rider_body_count; ++i) {
        const float *v = r->saved_velocities[i], *w = r->saved_angular_velocities[i];
        dBodySetLinearVel(r->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(r->bodies[i], w[0], w[1], w[2]);
    }
}

void write_pose_snapshot(const rider *r, float out[pose_snapshot_size])
{
    float *o = out;
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b), *q = dBodyGetQuaternion(b);
        for (int k = 0; k < 3; ++k) *o++ = (float)p[k];
        for (int k = 0; k < 4; ++k) *o++ = (float)q[k];
    }
    *o++ = r->throttle;
    *o = (float)(r->engine_speed * 30.0 / pi);
}

void apply_pose_snapshot(rider *r, const float snapshot[pose_snapshot_size])
{
    const float *s = snapshot;
    for (dBodyID b : r->bodies) {
        dvec p = from(s);
        dQuaternion q = {s[3], s[4], s[5], s[6]};
        s += 7;
        // Velocities are worked out before the body is moved, since they compare the snapshot with
        // its current pose over one tick.
        if (race_tick > 0) {
            dvec v = (p - position(b)) * (1.0 / tick_length);
            dBodySetLinearVel(b, v.x, v.y, v.z);
            double w[3];
            angular_velocity_between(w, dBodyGetQuaternion(b), q);
            dBodySetAngularVel(b, w[0], w[1], w[2]);
        }
        dBodySetPosition(b, p.x, p.y, p.z);
        dBodySetQuaternion(b, q);
    }
    r->throttle = r->crash_countdown > 0 ? 0.0f : (float)clamp(s[0], 0.0, 1.0);
    r->engine_speed = (float)(s[1] * pi / 30.0);
}
