// Whole-bike pose helpers: moving, turning, switching, extrapolating and
// snapshotting all seven bodies together.
#include "riding_fixture.h"

#include <cmath>

using sim_test::riding;

namespace {

// Exercises the helpers that act on all of a bike's bodies at once, reading each body's state back
// from ODE after the call. A typical test adds a bike, often runs it for a moment, stores the
// bodies with take_pose, calls the helper, and then compares through expect_same_pose or with
// values computed in the test. The bodies in the ODE world are the state shared by helpers and
// checks, while the rider's spec supplies the rest positions and its saved arrays feed
// extrapolation.
void expect_same_pose(const rider *a, const double (&positions)[rider_body_count][3],
                      const dQuaternion (&quaternions)[rider_body_count], double tolerance)
{
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *p = dBodyGetPosition(a->bodies[i]), *q = dBodyGetQuaternion(a->bodies[i]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], positions[i][k], tolerance) << "body " << i;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], quaternions[i][k], tolerance) << "body " << i;
    }
}

// Holds values rather than pointers, because ODE's getters return pointers into the live body and
// would follow it as it moves.
struct pose {
    double positions[rider_body_count][3];
    dQuaternion quaternions[rider_body_count];
};

pose take_pose(const rider *r)
{
    pose p;
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *x = dBodyGetPosition(r->bodies[i]);
        for (int k = 0; k < 3; ++k) p.positions[i][k] = x[k];
        dBodyCopyQuaternion(r->bodies[i], p.quaternions[i]);
    }
    return p;
}

// The result points into the rider's own spec. The torso has no case of its own, so an index
// outside the listed bodies also yields the torso position.
const float *rest_position(const rider *r, int body)
{
    const bike_spec &s = r->spec;
    switch (body) {
    case body_frame: return s.frame_position;
    case body_front_wheel: return s.front_wheel.position;
    case body_rear_wheel: return s.rear_wheel.position;
    case body_fork_upper: return s.fork_upper_position;
    case body_fork_lower: return s.fork_lower_position;
    case body_swingarm: return s.swingarm_position;
    default: return s.torso_position;
    }
}

} // namespace

TEST_F(riding, TranslatingMovesAllSevenBodiesTogether)
{
    rider *r = add_bike(100, 100);
    run(0.5);
    pose before = take_pose(r);
    double steer = dJointGetHingeAngle(r->joints[joint_steering]);
    double fork = dJointGetSliderPosition(r->joints[joint_fork]);
    translate_bike(r, 0, 0, 0);
    // With tolerance 0 a zero move must leave each value equal to what it was, without even a
    // rounding change.
    expect_same_pose(r, before.positions, before.quaternions, 0);
    // These offsets are exact in binary, so passing them as floats adds no error to the expected
    // sums.
    translate_bike(r, 12.5f, -3.0f, 7.25f);
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        EXPECT_NEAR(p[0], before.positions[i][0] + 12.5, 1e-5);
        EXPECT_NEAR(p[1], before.positions[i][1] - 3.0, 1e-5);
        EXPECT_NEAR(p[2], before.positions[i][2] + 7.25, 1e-5);
    }
    // The hinge reads the relative rotation of the bodies it joins and the slider their relative
    // offset, so neither may change when the whole bike shifts.
    EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_steering]), steer, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(r->joints[joint_fork]), fork, 1e-9);
}

TEST_F(riding, OrientingARestPoseBikeThenMovingItPlacesEveryBodyTurnedAndMoved)
{
    rider *r = add_bike(100, 100);
    run(0.25);
    // Angle 0 takes every rotation back to the identity and keeps the positions.
    dQuaternion identity[rider_body_count];
    for (auto &q : identity) {
        q[0] = 1;
        q[1] = q[2] = q[3] = 0;
    }
    pose before = take_pose(r);
    orient_bike(r, 0, 1, 0, 0);
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *p = dBodyGetPosition(r->bodies[i]), *q = dBodyGetQuaternion(r->bodies[i]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], before.positions[i][k], 1e-5);
        // Exact comparison works here because half of angle 0 has cosine 1 and sine 0, which
        // leaves nothing to round.
        for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k], identity[i][k]);
    }

    for (double heading : {0.0, 0.6, -2.5, 3.1}) {
        SCOPED_TRACE(heading);
        // The previous heading left the bike turned and shifted, while the expected values start
        // from the rest positions, so each pass has to begin from rest.
        reset_bike_pose(r);
        orient_bike(r, 0, 1, 0, (float)heading);
        // The move follows the turn because the expected place is the rest position turned about
        // the origin, plus (40, 2, 60). That offset must not be turned as well.
        translate_bike(r, 40, 2, 60);
        dMatrix3 R;
        // The cast matches the angle given to orient_bike. As a float, 0.6 is off by about 2.4e-8,
        // which could break the 1e-9 tolerance on the matrix entries below.
        dRFromAxisAndAngle(R, 0, 1, 0, (float)heading);
        for (int i = 0; i < rider_body_count; ++i) {
            const float *c = rest_position(r, i);
            // A dMatrix3 stores three rows of four values, so the rows start at 0, 4 and 8. At
            // heading 0 this reduces to c plus (40, 2, 60).
            double want[3] = {R[0] * c[0] + R[1] * c[1] + R[2] * c[2] + 40, R[4] * c[0] + R[5] * c[1] + R[6] * c[2] + 2,
                              R[8] * c[0] + R[9] * c[1] + R[10] * c[2] + 60};
            const dReal *p = dBodyGetPosition(r->bodies[i]), *B = dBodyGetRotation(r->bodies[i]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], want[k], 1e-5) << "body " << i;
            // Entries 3, 7 and 11 are row padding and carry no rotation, so they are left out.
            for (int k = 0; k < 12; ++k)
                if (k % 4 != 3) {
                    EXPECT_NEAR(B[k], R[k], 1e-9) << "body " << i;
                }
        }
        // The joints read the turned bike as a bike at rest.
        EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_steering]), 0, 1e-6);
        EXPECT_NEAR(dJointGetHingeAngle(r->joints[joint_swingarm]), 0, 1e-6);
        EXPECT_NEAR(dJointGetSliderPosition(r->joints[joint_fork]), 0, 1e-6);
    }
}

TEST_F(riding, DisabledBodiesStayPutThroughAWorldStep)
{
    rider *r = add_bike(100, 100, 3.0f);
    disable_bike_bodies(r);
    for (dBodyID b : r->bodies) EXPECT_FALSE(dBodyIsEnabled(b));
    pose before = take_pose(r);
    step();
    expect_same_pose(r, before.positions, before.quaternions, 1e-6);
    enable_bike_bodies(r);
    for (dBodyID b : r->bodies) EXPECT_TRUE(dBodyIsEnabled(b));
    step();
    // Only a bike with nothing under it drops visibly in a single step, which is why this one
    // starts 3 up.
    EXPECT_LT(dBodyGetPosition(r->bodies[body_frame])[1], before.positions[body_frame][1]);
}

TEST_F(riding, AnExtrapolatedBikeIsLiftedByExactlyTheHeightItWouldSink)
{
    use_ground(7, 4.0f, [](float x, float) { return 0.1f * x; }); // a slope rising along x
    rider *r = add_bike(100, 100, 2.0f);
    // Extrapolation is expected to start from saved_positions, not from where the bodies are now.
    // That lets the cases below run one after another without resetting the bike.
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        for (int k = 0; k < 3; ++k) r->saved_positions[i][k] = (float)p[k];
    }
    double rear_bottom = r->saved_positions[body_rear_wheel][1] - r->rear_contact.major_radius;
    struct extrapolation_case {
        double vx, vy;
        int frames;
    };
    for (const extrapolation_case &c : {extrapolation_case{0, 0, 0}, {12.8, 0, 10}, {64, 0, 20}, {0, -64, 10},
                                        {30, -60, 20}, {-40, 0, 64}}) {
        // Only the frame's velocity is set, yet the checks expect each body to shift by it. The
        // bike is extrapolated as one rigid piece.
        dBodySetLinearVel(r->bodies[body_frame], c.vx, c.vy, 0);
        extrapolate_bike(r, c.frames);
        double dx = c.vx * tick_length * c.frames, dy = c.vy * tick_length * c.frames;
        // The ground is sampled below the rear wheel's centre after the horizontal shift, so
        // moving up the slope raises it by a tenth of dx.
        double ground = 0.1 * (r->saved_positions[body_rear_wheel][0] + dx);
        // With ground at 10 and the wheel bottom at 9.5 the lift is 0.5. With the bottom at 12 it
        // is 0, so a bike in the air is never pulled down.
        double lift = std::fmax(0.0, ground - (rear_bottom + dy));
        for (int i = 0; i < rider_body_count; ++i) {
            const dReal *p = dBodyGetPosition(r->bodies[i]);
            EXPECT_NEAR(p[0], r->saved_positions[i][0] + dx, 1e-4) << c.vx << " " << c.frames;
            EXPECT_NEAR(p[1], r->saved_positions[i][1] + dy + lift, 1e-4) << c.vx << " " << c.vy << " " << c.frames;
            EXPECT_NEAR(p[2], r->saved_positions[i][2], 1e-4);
        }
    }
    // 2 ft up the bike is clear of the ground at frames 0; sunk 3 ft into
    // the ground it comes back up to touch it.
    for (int i = 0; i < rider_body_count; ++i) r->saved_positions[i][1] -= 3.0f;
    dBodySetLinearVel(r->bodies[body_frame], 0, 0, 0);
    extrapolate_bike(r, 0);
    const dReal *rear = dBodyGetPosition(r->bodies[body_rear_wheel]);
    // With no velocity and no frames, the lift is the only movement left, and the wheel bottom
    // must end exactly on the slope.
    EXPECT_NEAR(rear[1] - r->rear_contact.major_radius, 0.1 * rear[0], 1e-4);
}

TEST_F(riding, SavedVelocitiesComeBackUnchanged)
{
    rider *r = add_bike(100, 100, 0.5f);
    run(0.3, [](rider *b) { set_rider_throttle(b, 1.0f); });
    dVector3 v[rider_body_count], w[rider_body_count];
    for (int i = 0; i < rider_body_count; ++i) {
        for (int k = 0; k < 3; ++k) {
            // The expected values are rounded to float because the exact comparison below is
            // against velocities that return with float precision.
            v[i][k] = (float)dBodyGetLinearVel(r->bodies[i])[k];
            w[i][k] = (float)dBodyGetAngularVel(r->bodies[i])[k];
        }
    }
    save_bike_velocities(r);
    restore_bike_velocities(r);
    for (int i = 0; i < rider_body_count; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(dBodyGetLinearVel(r->bodies[i])[k], v[i][k]);
            EXPECT_EQ(dBodyGetAngularVel(r->bodies[i])[k], w[i][k]);
        }
    // Through a world step the restore undoes what the step did to them.
    save_bike_velocities(r);
    step();
    restore_bike_velocities(r);
    // The first restore left the bodies at exactly v, and the second save ran before the step, so
    // v is still the right expectation.
    for (int i = 0; i < rider_body_count; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dBodyGetLinearVel(r->bodies[i])[k], v[i][k]);
}

TEST_F(riding, APoseSnapshotWrittenAndAppliedLeavesTheBikeWhereItWas)
{
    rider *r = add_bike(100, 100, 0.5f);
    run(0.5, [](rider *b) {
        set_rider_throttle(b, 0.6f);
        set_rider_steer(b, 0.3f);
    });
    float snapshot[pose_snapshot_size];
    write_pose_snapshot(r, snapshot);
    pose before = take_pose(r);
    float throttle = r->throttle, speed = r->engine_speed;
    apply_pose_snapshot(r, snapshot);
    expect_same_pose(r, before.positions, before.quaternions, 1e-5);
    EXPECT_EQ(r->throttle, throttle);
    EXPECT_NEAR(r->engine_speed, speed, 1e-3);
    // The snapshot was taken from a bike under throttle, yet applying it must leave the bodies
    // practically at rest: pose and engine state return, motion does not.
    for (int i = 0; i < rider_body_count; ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(dBodyGetLinearVel(r->bodies[i])[k], 0.0, 0.01) << "body " << i;
            EXPECT_NEAR(dBodyGetAngularVel(r->bodies[i])[k], 0.0, 0.01) << "body " << i;
        }

    // Applied onto a bike somewhere else, it moves the bike there; a crashed
    // rider keeps a closed throttle.
    rider *other = add_bike(300, 300);
    // A nonzero countdown marks the rider as crashed. It has to be set before the snapshot is
    // applied, since that is when the throttle is decided.
    other->crash_countdown = 200;
    apply_pose_snapshot(other, snapshot);
    expect_same_pose(other, before.positions, before.quaternions, 1e-5);
    EXPECT_EQ(other->throttle, 0.0f);
    other->crash_countdown = 0;
}
