// Dab help and recovery: a stopped bike turned toward its line on the spot,
// the thrown rider's hands held at the grips, the foot that reaches for its peg.
#include "riding_fixture.h"

#include <cmath>

using sim_test::riding;

namespace {

float aim_target[3];
void aim_at_target(rider *, float out[3], int32_t)
{
    for (int k = 0; k < 3; ++k) out[k] = aim_target[k];
}

double lean(const rider *r) { return body_lean_angle(r->bodies[body_frame]); }

// The heading of the bike's nose (its -z axis) in the ground plane: 0 along
// -z, positive turning toward +x (the rider's right at the start).
double heading(const rider *r)
{
    dVector3 f;
    dBodyVectorToWorld(r->bodies[body_frame], 0, 0, -1, f);
    return std::atan2(f[0], -f[2]);
}

double distance(const dReal *a, const dReal *b)
{
    double d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (a[k] - b[k]) * (a[k] - b[k]);
    return std::sqrt(d2);
}

// Turns the whole bike about its frame's centre to the rotation R.
void turn_bike(rider *r, const dMatrix3 R)
{
    const dReal *c = dBodyGetPosition(r->bodies[body_frame]);
    const double cx = c[0], cy = c[1], cz = c[2];
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b);
        dVector3 d = {p[0] - cx, p[1] - cy, p[2] - cz}, q;
        dMultiply0_331(q, R, d);
        dBodySetPosition(b, cx + q[0], cy + q[1], cz + q[2]);
        dBodySetRotation(b, R);
    }
}

void clear_forces(rider *r)
{
    for (dBodyID b : r->bodies) {
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
}

double length3(const dReal *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// A track with checkpoints whose aim point the test chooses.
class dab_help : public riding {
protected:
    void (*saved_hook)(rider *, float[3], int32_t) = nullptr;
    int32_t saved_count = 0;
    void SetUp() override
    {
        riding::SetUp();
        saved_hook = aim_point_hook;
        saved_count = checkpoint_count;
        aim_point_hook = aim_at_target;
        checkpoint_count = 1;
    }
    void TearDown() override
    {
        aim_point_hook = saved_hook;
        checkpoint_count = saved_count;
        riding::TearDown();
    }
    /// A bike with auto dab past its first gate, standing on its wheels.
    rider *standing_bike(float x)
    {
        rider *r = add_bike(x, 200, 0.0f, "crf450(2013)", true);
        set_rider_auto_dab(r, 1);
        r->gates_passed = 1;
        return r;
    }
    /// The aim point at (dx, dz) from the frame's centre.
    static void aim_from(const rider *r, float dx, float dz)
    {
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        aim_target[0] = (float)p[0] + dx;
        aim_target[1] = (float)p[1];
        aim_target[2] = (float)p[2] + dz;
    }
};

} // namespace

TEST_F(dab_help, TurningOnTheSpotEndsTheDabHelpForTheTick)
{
    // Standing, leaning 0.5 rad, feet down. With the line behind (+z) the
    // bike turns on the spot: a yaw motor, the wheels held up, and no
    // uprighting force on the frame. With the line a little off the nose it
    // only steers the yaw and the uprighting acts.
    rider *r = standing_bike(200);
    dBodyID frame = r->bodies[body_frame];
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, 0.5);
    dBodySetRotation(frame, R);
    struct {
        float dx, dz;
        bool on_the_spot;
        double yaw_rate, strength;
    } cases[] = {
        {10, 30, true, -M_PI / 2, 1.0},   // behind, to the right
        {-10, 30, true, M_PI / 2, 1.0},   // behind, to the left
        {0, 30, true, -M_PI / 2, 1.0},    // straight behind
        {1, -20, false, -M_PI / 2, 0.2},  // ahead, 1 ft to the right
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dz);
        clear_forces(r);
        dJointGroupEmpty(contact_group);
        r->front_contact.depth = r->rear_contact.depth = 0.1f;
        r->dab = 1.0f;
        aim_from(r, c.dx, c.dz);
        int joints = dBodyGetNumJoints(frame);
        apply_dab_help(r);
        ASSERT_EQ(dBodyGetNumJoints(frame), joints + 1); // the yaw motor
        dJointID motor = dBodyGetJoint(frame, 0);
        for (int k = 0; k < dBodyGetNumJoints(frame); ++k)
            if (dJointGetType(dBodyGetJoint(frame, k)) == dJointTypeAMotor) motor = dBodyGetJoint(frame, k);
        ASSERT_EQ(dJointGetType(motor), dJointTypeAMotor);
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamVel), c.yaw_rate, 1e-9);
        EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), r->total_mass * 320.0 * c.strength, 1e-3);
        double lift = c.on_the_spot ? r->total_mass * 32.0 : 0.0;
        EXPECT_NEAR(dBodyGetForce(r->bodies[body_front_wheel])[1], lift, 1e-9);
        EXPECT_NEAR(dBodyGetForce(r->bodies[body_rear_wheel])[1], lift, 1e-9);
        if (c.on_the_spot) {
            EXPECT_EQ(length3(dBodyGetForce(frame)), 0.0);
            EXPECT_EQ(length3(dBodyGetTorque(frame)), 0.0);
        } else {
            EXPECT_GT(length3(dBodyGetForce(frame)), 100.0); // the uprighting push
        }
    }
    clear_forces(r);
}

TEST_F(dab_help, AStoppedBikeTurnsTowardItsLineOnTheSpot)
{
    // Its line behind it and off to one side: in two seconds the bike turns
    // well round toward that side, staying where it stands.
    for (float side : {1.0f, -1.0f}) {
        SCOPED_TRACE(side);
        rider *r = standing_bike(200);
        run(0.5);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, 0.5);
        turn_bike(r, R);
        aim_from(r, 15 * side, 40);
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        double x0 = p[0], z0 = p[2];
        run(2.0, [](rider *b) { set_rider_dab(b, 1); });
        EXPECT_GT(heading(r) * side, M_PI / 2);
        p = dBodyGetPosition(r->bodies[body_frame]);
        EXPECT_LT(std::hypot(p[0] - x0, p[2] - z0), 3.0);
        EXPECT_GT(std::fabs(lean(r)), M_PI / 8); // not stood up meanwhile
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(dab_help, AThrownRidersHandsStayAtTheGrips)
{
    // Thrown up and sideways off a standing bike: while the torso moves at
    // 2 ft/s or more each shoulder stays within an arm's reach of its grip
    // (the tether's limit, 7/8 of the arm, stretched a little by the pull).
    rider *r = standing_bike(200);
    run(0.5);
    start_crash(r);
    dBodySetLinearVel(r->bodies[body_torso], 12, 15, 0);
    const bike_spec &s = r->spec;
    const double limit = 0.875 * (s.upper_arm_length + s.forearm_length);
    double farthest = 0;
    int fast_ticks = 0;
    for (int k = 0; k < 128 && !HasFatalFailure(); ++k) {
        tick();
        if (length3(dBodyGetLinearVel(r->bodies[body_torso])) < 2.0) continue;
        ++fast_ticks;
        dVector3 shoulder, grip;
        for (int side = 0; side < 2; ++side) {
            const float *sh = side ? s.right_shoulder : s.left_shoulder, *g = side ? s.right_grip : s.left_grip;
            dBodyGetRelPointPos(r->bodies[body_torso], sh[0], sh[1], sh[2], shoulder);
            dBodyGetRelPointPos(r->bodies[body_fork_upper], g[0], g[1], g[2], grip);
            farthest = std::fmax(farthest, distance(shoulder, grip));
        }
    }
    EXPECT_GT(fast_ticks, 40);
    EXPECT_LT(farthest, limit + 0.15);
    EXPECT_GT(r->crash_countdown, 0);
}

TEST_F(dab_help, TheHighSideFootReachesForItsPeg)
{
    // Late in the recovery the foot on the bike's high side goes at 4 ft/s
    // to a point 3 ft above and 1 ft behind its peg, and stays there. The
    // torso is held where that point is in reach.
    for (double phi : {0.3, -0.3}) {
        SCOPED_TRACE(phi);
        rider *r = standing_bike(200);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, phi);
        turn_bike(r, R);
        start_crash(r);
        const bike_spec &s = r->spec;
        bool left = phi < 0; // leaning right: the left side is high
        const float *peg = left ? s.left_peg : s.right_peg;
        limb_particle &foot = r->crash_limbs[left ? 0 : 1];
        dVector3 target;
        dBodyGetRelPointPos(r->bodies[body_frame], peg[0], peg[1] + 3, peg[2] + 1, target);
        // The torso upright with its hips 2.5 ft above that point.
        dBodyID torso = r->bodies[body_torso];
        dMatrix3 I;
        dRSetIdentity(I);
        dBodySetRotation(torso, I);
        const float *hip = left ? s.left_hip : s.right_hip;
        dBodySetPosition(torso, target[0] - hip[0], target[1] + 2.5 - hip[1], target[2] - hip[2]);
        dBodySetLinearVel(torso, 0, 0, 0);
        dBodySetAngularVel(torso, 0, 0, 0);
        for (int i = 0; i < 2; ++i) {
            r->crash_limbs[i].position[1] = 0.25f; // both feet on the ground
            for (float &v : r->crash_limbs[i].velocity) v = 0.0f;
        }
        dReal start[3] = {foot.position[0], foot.position[1], foot.position[2]};
        double away = distance(start, target);
        ASSERT_GT(away, 1.5);
        r->crash_countdown = 319;
        // Recovery and limbs alone, tick by tick, without stepping the world.
        int ticks = (int)std::ceil(away / 4.0 * 128) + 16;
        for (int k = 0; k < ticks; ++k) {
            recover_from_crash(r);
            if (k == 0) {
                // 4 ft/s straight at the point.
                double v[3] = {foot.velocity[0], foot.velocity[1], foot.velocity[2]};
                EXPECT_NEAR(length3(v), 4.0, 1e-4);
                double along = 0;
                for (int i = 0; i < 3; ++i) along += v[i] * (target[i] - start[i]) / away;
                EXPECT_NEAR(along, 4.0, 1e-4);
            }
            update_crash_limbs(r);
            dJointGroupEmpty(contact_group);
        }
        dReal end[3] = {foot.position[0], foot.position[1], foot.position[2]};
        EXPECT_LT(distance(end, target), 0.05);
        destroy_bike(r);
        bikes.clear();
    }
}
