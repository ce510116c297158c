// Posing the rider: two-bone limbs against the law of cosines, the bones of
// a bike standing, dabbing and crashed on the sample track, and drawing that
// leaves the physics exactly as it was.
#include "render_fixture.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks the limb solver and the posed rider by geometry worked out separately here. The solver
// test needs no bike. The posing tests put a bike on the sample track, change its bodies or state,
// call pose() to fill the bone arrays, then carry rest-pose points through those arrays to see
// where hands and feet end up. The last test runs the same ride with and without drawing and
// compares the final body states bit for bit.
struct v3 {
    float x, y, z;
};
v3 sub(const float *a, const float *b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float len(v3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Reach stops at 95 % of the summed lengths: for two bones of 1 that is 1.9, so a target at 1.2 is
// reachable and one at 1.91 is not. The lower limit is the difference of the lengths: with 1 and
// 0.3, a target at 0.2 is nearer than 0.7.
TEST(TwoBoneLimb, LawOfCosinesAndDegenerateTargets)
{
    struct limb {
        const char *name;
        float root[3], target[3], len1, len2, hint[3];
        bool reachable;  // within 95 % and beyond |len1 - len2|
    } cases[] = {
        {"bent", {0, 0, 0}, {1.2f, 0, 0}, 1, 1, {0, 1, 0}, true},
        {"unequal", {1, 2, 3}, {1, 0.5f, 3.5f}, 0.9f, 1.2f, {1, 2, 1}, true},
        {"arm", {-0.5f, 4, 1}, {-1.1f, 4.3f, -0.3f}, 0.9f, 1.0f, {-1, 3, 3}, true},
        {"out of reach", {0, 0, 0}, {5, 0, 0}, 1, 1, {0, 0, 1}, false},
        {"just past 95 %", {0, 0, 0}, {0, -1.91f, 0}, 1, 1, {0, 0, -1}, false},
        {"target at the root", {1, 1, 1}, {1, 1, 1}, 1, 1, {1, 2, 1}, false},
        {"target at the root, hint too", {1, 1, 1}, {1, 1, 1}, 1, 1, {1, 1, 1}, false},
        {"nearer than the difference", {0, 0, 0}, {0.2f, 0, 0}, 1, 0.3f, {0, 1, 0}, false},
        {"hint on the limb's line", {0, 0, 0}, {1, 0, 0}, 1, 1, {3, 0, 0}, true},
        {"hint at the root", {0, 0, 0}, {0, 0, 1.5f}, 1, 1, {0, 0, 0}, true},
        {"equal lengths at the root", {0, 0, 0}, {0, 0, 0}, 0.5f, 0.5f, {0, 1, 0}, false},
    };
    for (const limb &c : cases) {
        SCOPED_TRACE(c.name);
        float joint[3];
        solve_two_bone_ik(joint, c.root, c.target, c.len1, c.len2, c.hint);
        // The root and target may coincide, which would turn a plain division by their distance
        // into NaN, so this is checked before any length.
        ASSERT_TRUE(std::isfinite(joint[0]) && std::isfinite(joint[1]) && std::isfinite(joint[2]));
        v3 upper = sub(joint, c.root), d = sub(c.target, c.root);
        // The first bone keeps its length in every case, even when the target can't be met.
        EXPECT_NEAR(len(upper), c.len1, 1e-4f);
        float D = len(d);
        if (c.reachable) {
            EXPECT_NEAR(len(sub(c.target, joint)), c.len2, 1e-4f);
            // The angle at the root by the law of cosines.
            float cosine = (c.len1 * c.len1 + D * D - c.len2 * c.len2) / (2 * c.len1 * D);
            // For "bent" the cosine is (1 + 1.44 - 1) / 2.4 = 0.6, which puts the joint at (0.6,
            // 0.8, 0).
            EXPECT_NEAR(dot(upper, d) / (c.len1 * D), cosine, 1e-4f);
            // The joint bends towards the hint (off the limb's line when the hint is on it).
            v3 h = sub(c.hint, c.root);
            // Taking away the part along the limb leaves the sideways part of the hint, and below
            // of the joint. A hint at (3, 0, 0) for a target at (1, 0, 0) gives along = 3 and
            // nothing sideways.
            float along = dot(h, d) / (D * D);
            v3 off = {h.x - d.x * along, h.y - d.y * along, h.z - d.z * along};
            float u = dot(upper, d) / (D * D);
            v3 bend = {upper.x - d.x * u, upper.y - d.y * u, upper.z - d.z * u};
            if (len(off) > 1e-3f) {
                EXPECT_GT(dot(bend, off), 0.0f);
            } else {
                // With no sideways hint any direction will do, but the limb must still bend: with
                // bones of 1 and a target at 1, the joint lies 0.87 off the line.
                EXPECT_GT(len(bend), 0.1f);
            }
        } else if (D > 1.0f) {
            // 95 % reach: the end of the limb stops short on the line to the target.
            float reach = 0.95f * (c.len1 + c.len2);
            // For the target at (5, 0, 0) the limb ends at (1.9, 0, 0), and the second bone must
            // span from the joint to there. The degenerate cases with D of 1 or less have no such
            // check.
            float end[3] = {c.root[0] + d.x / D * reach, c.root[1] + d.y / D * reach, c.root[2] + d.z / D * reach};
            EXPECT_NEAR(len(sub(end, joint)), c.len2, 1e-4f);
        }
    }
}

// A bike on the sample track's grid, its rider posed as the drawing poses it.
class posing : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!render_test::sample_track::load())
            GTEST_SKIP() << "the sample track did not load";
        r = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        render_test::place_bike(r, 300, 165, 0.4f);
    }
    void TearDown() override
    {
        // r is still null when SetUp() skipped.
        if (r)
            destroy_bike(r);
    }
    void pose()
    {
        // The torso comes first because the arms, legs and pelvis are all posed from it. They
        // share the two output arrays, each bone having its own entry.
        torso = drawn_torso_pose(r);
        pose_rider_arms(r, &torso, translations, rotations);
        pose_rider_legs(r, &torso, translations, rotations);
        pose_rider_pelvis(r, &torso, translations, rotations);
    }
    // Where the bone takes a point of the rest pose: its skinning transform.
    v3 skinned(int bone, v3 rest) const
    {
        // c is the bone's own point in the rest pose, and the bone's translation is where that
        // point lands. The rows of R are the turned rest axes, so the sum runs down its columns;
        // body_pose rotations are laid out the other way, as the torso test's sums along rows
        // show.
        const float *c = r->spec.pose_points[bone], *R = rotations[bone], *t = translations[bone];
        float d[3] = {rest.x - c[0], rest.y - c[1], rest.z - c[2]};
        float out[3];
        for (int i = 0; i < 3; ++i)
            out[i] = t[i] + d[0] * R[i] + d[1] * R[3 + i] + d[2] * R[6 + i];
        return {out[0], out[1], out[2]};
    }
    // The hand at the end of a forearm and the foot at the end of a shin.
    v3 hand(int side) const
    {
        // Bones 0 and 1 are the left and right forearms. In the rest pose they point straight out
        // sideways, so the hand is one forearm length along -x or +x from the bone's point.
        const float *e = r->spec.pose_points[side];
        float sign = side ? 1.0f : -1.0f;
        return skinned(side, {e[0] + sign * r->spec.forearm_length, e[1], e[2]});
    }
    v3 foot(int side) const
    {
        // Bones 4 and 5 are the shins, which hang straight down in the rest pose.
        const float *k = r->spec.pose_points[4 + side];
        return skinned(4 + side, {k[0], k[1] - r->spec.shin_length, k[2]});
    }
    static v3 world(dBodyID b, const float *p)
    {
        dVector3 out;
        dBodyGetRelPointPos(b, p[0], p[1], p[2], out);
        return {(float)out[0], (float)out[1], (float)out[2]};
    }
    static float distance(v3 a, v3 b) { return len({a.x - b.x, a.y - b.y, a.z - b.z}); }
    void expect_orthonormal_bones() const
    {
        // Dot products of the rows: 1 with themselves, 0 with each other. A stretched bone would
        // move hands and feet off the lengths used by hand() and foot().
        for (int b = 0; b < rider_bone_count; ++b)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const float *R = rotations[b];
                    float d = R[3 * i] * R[3 * j] + R[3 * i + 1] * R[3 * j + 1] + R[3 * i + 2] * R[3 * j + 2];
                    EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-4f) << "bone " << b;
                }
    }
    rider *r = nullptr;
    body_pose torso;
    // Unset until pose() fills them, so skinned(), hand() and foot() may be called only after it.
    float translations[rider_bone_count][3];
    float rotations[rider_bone_count][9];
};

TEST_F(posing, HandsOnTheGripsFeetOnThePegs)
{
    pose();
    expect_orthonormal_bones();
    const bike_spec &s = r->spec;
    // The grips are points on the upper fork and so turn with the steering, while the pegs are
    // fixed to the frame.
    dBodyID fork = r->bodies[body_fork_upper], frame = r->bodies[body_frame];
    EXPECT_LT(distance(hand(0), world(fork, s.left_grip)), 1e-3f);
    EXPECT_LT(distance(hand(1), world(fork, s.right_grip)), 1e-3f);
    EXPECT_LT(distance(foot(0), world(frame, s.left_peg)), 1e-3f);
    EXPECT_LT(distance(foot(1), world(frame, s.right_peg)), 1e-3f);
    // The arms and legs join the body where the torso has its shoulders and hips.
    EXPECT_LT(distance(skinned(2, {s.pose_points[2][0], s.pose_points[2][1], s.pose_points[2][2]}),
                       world(r->bodies[body_torso], s.left_shoulder)),
              0.2f);
    // Every limb stays on its own side of the bike.
    const float side_axis[3] = {1, 0, 0}, origin[3] = {0, 0, 0};
    // Subtracting the frame's origin from a point one unit along its x axis leaves that axis in
    // world directions, whatever the bike's yaw. The sign of a dot product with it then tells left
    // (negative) from right.
    v3 x = world(frame, side_axis), o = world(frame, origin);
    v3 across = {x.x - o.x, x.y - o.y, x.z - o.z};
    const float centre[3] = {o.x, o.y, o.z};
    for (int bone : {0, 2, 4, 6})
        EXPECT_LT(dot(sub(translations[bone], centre), across), 0.0f) << "bone " << bone;
    for (int bone : {1, 3, 5, 7})
        EXPECT_GT(dot(sub(translations[bone], centre), across), 0.0f) << "bone " << bone;
}

TEST_F(posing, TheTorsoTiltIsACopy)
{
    // Taken by value, as ODE hands out pointers into the body, which would show the same numbers
    // before and after.
    body_pose before = render_test::pose_copy(r->bodies[body_torso]);
    torso = drawn_torso_pose(r);
    body_pose after = render_test::pose_copy(r->bodies[body_torso]);
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
    // Seated with the hands on the bars, the shoulders are near enough for the tilt.
    EXPECT_NE(memcmp(torso.rotation, before.rotation, sizeof torso.rotation), 0);
    // Its left hip stays where the body's is.
    const float *hip = r->spec.left_hip;
    // The hip's offset is turned by the rows of the drawn torso's rotation and added to its
    // position. The tilt must therefore pivot on this hip, or the leg would come away from the
    // body.
    v3 drawn = {torso.position[0] + torso.rotation[0] * hip[0] + torso.rotation[1] * hip[1] + torso.rotation[2] * hip[2],
                torso.position[1] + torso.rotation[3] * hip[0] + torso.rotation[4] * hip[1] + torso.rotation[5] * hip[2],
                torso.position[2] + torso.rotation[6] * hip[0] + torso.rotation[7] * hip[1] + torso.rotation[8] * hip[2]};
    EXPECT_LT(distance(drawn, world(r->bodies[body_torso], hip)), 1e-4f);
}

TEST_F(posing, DabbingFootGoesDownOnTheLowSide)
{
    // Lean the whole bike 0.3 rad to the left about its wheels' line.
    dBodyID frame = r->bodies[body_frame];
    const dReal *p0 = dBodyGetPosition(r->bodies[body_rear_wheel]);
    // Copied out, because p0 points into the rear wheel's body, which the loop below moves too.
    double pivot[3] = {p0[0], p0[1] - 1.0, p0[2]};
    dVector3 forward;
    dBodyVectorToWorld(frame, 0, 0, -1, forward);
    dMatrix3 lean;
    // Forward is -z when the yaw is 0, so a negative angle about it tips the top of the bike
    // towards -x, the left.
    dRFromAxisAndAngle(lean, forward[0], forward[1], forward[2], -0.3);
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b), *R = dBodyGetRotation(b);
        double rel[3] = {p[0] - pivot[0], p[1] - pivot[1], p[2] - pivot[2]};
        // A dMatrix3 has four numbers to a row, so its rows start at 0, 4 and 8.
        dBodySetPosition(b, pivot[0] + lean[0] * rel[0] + lean[1] * rel[1] + lean[2] * rel[2],
                         pivot[1] + lean[4] * rel[0] + lean[5] * rel[1] + lean[6] * rel[2],
                         pivot[2] + lean[8] * rel[0] + lean[9] * rel[1] + lean[10] * rel[2]);
        dMatrix3 turned;
        // The lean goes on the left because it is a turn in world axes, applied after the body's
        // own rotation. The result needs its own matrix, as R points into the body.
        dMultiply0_333(turned, lean, R);
        dBodySetRotation(b, turned);
    }
    // Guards the sign and size of the lean, on which the expected foot position below depends.
    ASSERT_NEAR(body_lean_angle(frame), 0.3f, 1e-3f);
    r->dab_blend = 1;
    pose();
    expect_orthonormal_bones();
    const bike_spec &s = r->spec;
    // The lean as a share of 45 degrees: 0.3 rad gives about 0.38.
    float q = 0.3f * 4 / (float)M_PI;
    v3 hl = world(r->bodies[body_torso], s.left_hip), hr = world(r->bodies[body_torso], s.right_hip);
    v3 d = {hr.x - hl.x, hr.y - hl.y, hr.z - hl.z};
    // The spot is found from the left hip. Sideways, the factor 0.5 * 0.38 - 0.5 = -0.31 puts it
    // 0.31 of the hip distance outside the hip, and it lies 0.625 * 0.38 = 0.24 behind. An upright
    // bike would give half the hip distance and no shift back.
    v3 G = {hl.x + d.x * (0.5f * q - 0.5f) - 0.625f * q * (float)forward[0], 0,
            hl.z + d.z * (0.5f * q - 0.5f) - 0.625f * q * (float)forward[2]};
    // The height comes last, since the ground has to be looked up at the finished x and z.
    G.y = terrain_height(track_terrain, G.x, G.z) + 0.125f;
    v3 left = foot(0);
    float reach = 0.95f * (s.thigh_length + s.shin_length);
    if (distance(hl, G) <= reach) {
        EXPECT_LT(distance(left, G), 1e-3f);
    } else {  // out of reach: the leg points at the spot
        // A leg stretched straight at the spot falls short by exactly the distance beyond its
        // reach.
        EXPECT_LT(distance(left, G), distance(hl, G) - reach + 1e-3f);
    }
    // The foot on the high side stays on its peg, even with the dab fully blended in.
    EXPECT_LT(distance(foot(1), world(frame, s.right_peg)), 1e-3f);
}

TEST_F(posing, CrashedFeetGoToTheCrashLimbs)
{
    // Must be set, like the limb positions, before pose() reads the rider.
    r->crash_countdown = 128;
    const bike_spec &s = r->spec;
    for (int side = 0; side < 2; ++side) {
        v3 hip = world(r->bodies[body_torso], side ? s.right_hip : s.left_hip);
        // Points into the rider itself, so these writes are the targets that the legs follow. Each
        // lies sqrt(0.36 + 3.24 + 0.25) = 1.96 from its hip, and has to be within the leg's 95 %
        // reach for the foot to land on it.
        float *p = r->crash_limbs[side].position;
        p[0] = hip.x + (side ? 0.6f : -0.6f);
        p[1] = hip.y - 1.8f;
        p[2] = hip.z + 0.5f;
    }
    pose();
    expect_orthonormal_bones();
    for (int side = 0; side < 2; ++side) {
        const float *p = r->crash_limbs[side].position;
        EXPECT_LT(distance(foot(side), {p[0], p[1], p[2]}), 1e-3f) << "side " << side;
    }
}

// Drawing the scene after every tick leaves the bike exactly where the
// same ride without drawing leaves it.
class drawing_and_physics : public render_test::render_gl {};

TEST_F(drawing_and_physics, ARideEndsBitIdenticalWithAndWithoutFrames)
{
    if (!render_test::sample_track::load())
        GTEST_SKIP() << "the sample track did not load";
    // Replaces the 320 x 240 target that SetUp() made.
    target(96, 72);
    const float centre[3] = {0, 2.52f, 0.52f};
    // One whole ride from a new bike to its final state. Both rides must start alike, so the race
    // table, the tick counters and the bike's place are set again each time.
    auto ride = [&](bool draw) {
        render_test::clear_riders();
        race_tick = 0;
        start_tick = 0;
        rider *r = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        riders[0] = r;
        render_test::place_bike(r, 300, 165, -1.6f);
        std::vector<double> state;
        for (int tick = 0; tick < 2000; ++tick) {
            collide_rider_with_statues(r);
            dWorldStep(ode_world, tick_length);
            // Contact joints hold for one step only; left in the group, they would still act in
            // the next tick.
            dJointGroupEmpty(contact_group);
            controls c = {};
            // The inputs depend on the tick alone, so both rides get the same ones: strong
            // throttle for 600 ticks, a steer from 901 to 1199 and a dab from 1501 on.
            c.throttle = tick < 600 ? 0.6f : 0.1f;
            c.steer = tick > 900 && tick < 1200 ? 0.3f : 0.0f;
            c.dab = tick > 1500 ? 1.0f : 0.0f;
            apply_bike_controls(r, &c);
            update_rider_physics(r, 1);
            ++race_tick;
            if (draw)
                draw_chase_camera(r, centre);
            // Runs at ticks 0, 500, 1000 and 1500, so the second view is covered as well.
            if (draw && tick % 500 == 0)
                draw_first_person_view(rider_torso_body(r), 0);
        }
        for (dBodyID b : r->bodies) {
            // Sixteen numbers for each body, in fours: position, quaternion, linear and angular
            // velocity. They are copied before the bike is destroyed, as the pointers lead into
            // its bodies.
            for (const dReal *v : {dBodyGetPosition(b), dBodyGetQuaternion(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)})
                state.insert(state.end(), v, v + 4);
        }
        // Cleared first, so that the table doesn't keep a pointer to a destroyed bike.
        riders[0] = nullptr;
        destroy_bike(r);
        return state;
    };
    std::vector<double> quiet = ride(false), drawn = ride(true);
    ASSERT_EQ(quiet.size(), drawn.size());
    // Only three components of positions and velocities are meaningful.
    for (size_t i = 0; i < quiet.size(); ++i) {
        // Group 1 of each body is the quaternion, the one with four real components. So index 3 is
        // skipped, 7 is compared, and 11 and 15 are skipped.
        if (i % 4 == 3 && (i / 4) % 4 != 1)
            continue;
        // Compares the bits, so even a 0 against a -0 counts as a difference.
        EXPECT_EQ(memcmp(&quiet[i], &drawn[i], sizeof(double)), 0) << "value " << i;
    }
}

} // namespace
