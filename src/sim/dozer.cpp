// The bulldozer: a chassis on eight motor-driven wheels, skid-steered by
// driving the two sides at different speeds, with a blade that reshapes the
// terrain as it goes.
#include "sim/sim.h"
#include "sim/dozer_local.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float layout_width = 10.0f;  // wheel rows, centre to centre
constexpr float layout_length = 10.0f; // first to last row
constexpr float chassis_height = 2.0f;
constexpr float wheel_height = 1.0f;
constexpr float blade_drop = 2.0f;     // the blade hangs this far below the chassis centre
constexpr float chassis_mass = 7.8125f;
constexpr float chassis_sides[3] = {10.0f, 5.0f, 10.0f};
constexpr float wheel_mass = 1.25f;
constexpr float wheel_mass_radius = 1.5f;
constexpr float motor_force = 10000.0f;
// The wheels meet the ground as spheres of 1 ft, gripping along their
// rolling direction and slipping sideways, so that the sides can skid.
constexpr float track_radius = 1.0f;
constexpr float track_grip = 1.0f;
constexpr float track_side_grip = 0.25f;
constexpr float fresh_tilt = 0.5f;

void wheel_rest_position(int32_t k, float out[3])
{
    const int32_t row = k / 2;
    out[0] = (k & 1) ? layout_width / 2 : -layout_width / 2;
    out[1] = wheel_height;
    out[2] = ((float)row / 3.0f - 0.5f) * layout_length;
}

void place_at_rest(dBodyID body, float x, float y, float z)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, x, y, z);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
}

void place_creation_pose(dozer *d)
{
    place_at_rest(d->chassis, 0, chassis_height, 0);
    for (int32_t k = 0; k < dozer_wheel_count; k++) {
        float p[3];
        wheel_rest_position(k, p);
        place_at_rest(d->wheels[k], p[0], p[1], p[2]);
    }
}

void set_fresh_controls(dozer *d)
{
    d->turn = 0;
    d->blade_tilt = fresh_tilt;
    d->blade_target = fresh_tilt;
    d->blade_rate = 0;
    d->blade_mode = blade_dig_and_push;
}

bool left_wheel(int32_t k) { return (k & 1) == 0; }

void set_motor(dJointID joint, float velocity)
{
    dJointSetHingeParam(joint, dParamVel, velocity);
    dJointSetHingeParam(joint, dParamFMax, motor_force);
}

} // namespace

dozer *create_dozer()
{
    dozer *d = (dozer *)calloc(1, sizeof(dozer));
    if (!d)
        return nullptr;
    dMass m;
    d->chassis = dBodyCreate(ode_world);
    dMassSetBoxTotal(&m, chassis_mass, chassis_sides[0], chassis_sides[1], chassis_sides[2]);
    dBodySetMass(d->chassis, &m);
    for (dBodyID &wheel : d->wheels) {
        wheel = dBodyCreate(ode_world);
        dMassSetSphereTotal(&m, wheel_mass, wheel_mass_radius);
        dBodySetMass(wheel, &m);
    }
    place_creation_pose(d);
    set_fresh_controls(d);
    for (int32_t k = 0; k < dozer_wheel_count; k++) {
        float p[3];
        wheel_rest_position(k, p);
        dJointID j = dJointCreateHinge(ode_world, nullptr);
        dJointAttach(j, d->chassis, d->wheels[k]);
        dJointSetHingeAnchor(j, p[0], p[1], p[2]);
        dJointSetHingeAxis(j, 1, 0, 0);
        set_motor(j, left_wheel(k) ? -d->turn : d->turn);
        d->wheel_joints[k] = j;
    }
    return d;
}

void destroy_dozer(dozer *d)
{
    if (!d)
        return;
    for (dJointID j : d->wheel_joints)
        dJointDestroy(j);
    for (dBodyID wheel : d->wheels)
        dBodyDestroy(wheel);
    dBodyDestroy(d->chassis);
    free(d);
}

void reset_dozer(dozer *d)
{
    place_creation_pose(d);
    set_fresh_controls(d);
}

void translate_dozer(dozer *d, float dx, float dy, float dz)
{
    auto move = [&](dBodyID body) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    };
    move(d->chassis);
    for (dBodyID wheel : d->wheels)
        move(wheel);
}

dBodyID dozer_chassis_body(const dozer *d) { return d->chassis; }

void drive_dozer(dozer *d, float speed)
{
    for (int32_t k = 0; k < dozer_wheel_count; k++)
        set_motor(d->wheel_joints[k], left_wheel(k) ? speed - d->turn : speed + d->turn);
}

void set_dozer_turn(dozer *d, float turn) { d->turn = turn; }
void set_dozer_blade_target(dozer *d, float tilt) { d->blade_target = tilt; }
void set_dozer_blade_rate(dozer *d, float rate) { d->blade_rate = rate; }
void set_dozer_blade_mode(dozer *d, int32_t mode) { d->blade_mode = mode; }

void update_dozer_blade(dozer *d)
{
    const dReal *v = dBodyGetLinearVel(d->chassis);
    const float speed = (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // As the bulldozer moves the blade works out to its target bit by bit;
    // a blade already beyond the target comes back to it at once.
    const float step = speed * (float)tick_length * d->blade_target / 7.0f;
    const float c = d->blade_tilt + step / 2.0f;
    if (step >= 0.0f)
        d->blade_tilt = c <= d->blade_target ? c : d->blade_target;
    else
        d->blade_tilt = c >= d->blade_target ? c : d->blade_target;
    if (d->blade_rate != 0.0f) {
        const float tilt = d->blade_tilt + (float)tick_length * d->blade_rate;
        d->blade_tilt = tilt < -1.0f ? -1.0f : (tilt > 1.0f ? 1.0f : tilt);
    }
}

void step_dozer(dozer *d)
{
    terrain *t = track_terrain;
    if (!t || !t->heights)
        return;
    for (dBodyID wheel : d->wheels) {
        const dReal *p = dBodyGetPosition(wheel);
        const dReal *R = dBodyGetRotation(wheel);
        const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
        // The wheel's -x axis: the contact's first friction direction is
        // then the normal crossed with it, along the rolling direction.
        const float axle[3] = {-(float)R[0], -(float)R[4], -(float)R[8]};
        sphere_terrain_contact_fdir(t, centre, track_radius, track_grip, track_side_grip, axle, wheel);
    }
    const dReal *R = dBodyGetRotation(d->chassis);
    const float forward[3] = {-(float)R[2], -(float)R[6], -(float)R[10]};
    dVector3 a;
    dBodyGetRelPointPos(d->chassis, 0, -blade_drop, 0, a);
    const float hang[3] = {(float)a[0], (float)a[1], (float)a[2]};
    dozer_blade blade;
    if (dozer_blade_geometry(t, forward, hang, d->blade_tilt, &blade))
        work_dozer_blade(t, &blade, d->blade_mode);
}
