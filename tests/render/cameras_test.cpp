// Camera maths: rotations against ODE's, keyframes, the free and orbit
// cameras' controls, the chase camera on the sample terrain, and the
// projection read back from a real GL context.
#include "render_fixture.h"

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <random>

namespace {

using render_test::render_gl;

constexpr float pi = (float)M_PI;

// Compares two 3 x 3 matrices stored row by row; the text names the case in the message.
void expect_rotation_near(const float *a, const float *b, float tolerance, const char *what)
{
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(a[k], b[k], tolerance) << what << " element " << k;
}

TEST(Rotations, QuaternionMatrixEqualsOdes)
{
    std::mt19937 random(19);
    // Four normal deviates scaled to length 1 give orientations spread evenly over the sphere. The
    // fixed seed makes every run use the same 200.
    std::normal_distribution<double> normal;
    for (int n = 0; n < 200; ++n) {
        dQuaternion q = {normal(random), normal(random), normal(random), normal(random)};
        double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (double &c : q)
            c /= length;
        dMatrix3 R;
        dRfromQ(R, q);  // ODE's quaternion is (w, x, y, z)
        float ours[9], theirs[9];
        rotation_from_quaternion(ours, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
        // ODE pads each row of a dMatrix3 to four numbers, so row r starts at 4 * r there and at 3
        // * r in ours.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                theirs[3 * r + c] = (float)R[4 * r + c];
        expect_rotation_near(ours, theirs, 1e-5f, "quaternion");
    }
}

TEST(Rotations, AnglesLookWhereThePitchAndYawSay)
{
    // The last case looks straight up, where cos(pitch) is 0 and the yaw no longer shows in the
    // view direction, though the axes must still be orthonormal.
    const float cases[][2] = {{0, 0}, {0, pi / 2}, {0.3f, -2.0f}, {-1.2f, 3.0f}, {pi / 2, 0.7f}};
    for (const auto &c : cases) {
        float R[9];
        rotation_from_angles(R, c[0], c[1]);
        // Columns right, up, back: orthonormal and right-handed.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // The dot product of columns i and j: 1 for a column with itself, 0 for two
                // different ones.
                float d = R[i] * R[j] + R[3 + i] * R[3 + j] + R[6 + i] * R[6 + j];
                EXPECT_NEAR(d, i == j ? 1.0f : 0.0f, 1e-6f);
            }
        // The third column points back, so the view direction is its negative.
        float view[3] = {-R[2], -R[5], -R[8]};
        EXPECT_NEAR(view[0], std::cos(c[0]) * std::sin(c[1]), 1e-6f);
        EXPECT_NEAR(view[1], std::sin(c[0]), 1e-6f);
        EXPECT_NEAR(view[2], std::cos(c[0]) * std::cos(c[1]), 1e-6f);
    }
    // Yaw 0 looks along +z; a positive yaw turns towards +x.
    float R[9];
    rotation_from_angles(R, 0, 0.1f);
    EXPECT_GT(-R[2], 0.0f);
}

// The keys, the switch, the tick and the free camera are globals, so TearDown clears what a test
// leaves in the keys, the switch and the camera.
class keyframes : public ::testing::Test {
protected:
    void SetUp() override
    {
        growable_init(&camera_keys, camera_key_size);
        keyframe_camera_on = 1;
        race_tick = 0;
    }
    void TearDown() override
    {
        growable_free(&camera_keys);
        keyframe_camera_on = 0;
        for (float &v : free_camera_position)
            v = 0;
        free_camera_angles[0] = free_camera_angles[1] = 0;
    }
    // Makes a key by moving the free camera and taking its view, which leaves the camera at that
    // place. The arguments are yaw then pitch, while the angles array holds pitch first.
    static camera_key key(int32_t tick, float x, float yaw, float pitch, float field = 90)
    {
        free_camera_position[0] = x;
        free_camera_position[1] = 2;
        free_camera_position[2] = -x;
        free_camera_angles[0] = pitch;
        free_camera_angles[1] = yaw;
        return free_camera_key(tick, field);
    }
    struct view {
        float eye[3], rotation[9], fov;
    };
    // Sets the global tick and returns the view for it. At least one key must exist, as the result
    // is expected to be 1.
    static view at(int32_t tick)
    {
        race_tick = tick;
        view v;
        EXPECT_EQ(keyframe_camera_view(v.eye, v.rotation, &v.fov), 1);
        return v;
    }
};

TEST_F(keyframes, AKeyFromTheFreeCameraReproducesItsView)
{
    const float angles[][2] = {{0, 0}, {0.4f, 0.3f}, {-2.5f, -1.1f}, {3.1f, 1.5f}};
    for (const auto &a : angles) {
        // Starts each round with an empty list; otherwise the keys of tick 10 would pile up and an
        // older one could be shown.
        growable_free(&camera_keys);
        growable_init(&camera_keys, camera_key_size);
        camera_key k = key(10, 3, a[0], a[1]);
        insert_camera_key(&k);
        float expected[9];
        // The pairs hold yaw first, so they are swapped for this call.
        rotation_from_angles(expected, a[1], a[0]);
        view v = at(10);
        // The rotations are compared rather than the quaternions, because q and -q describe the
        // same orientation.
        expect_rotation_near(v.rotation, expected, 1e-5f, "keyframe");
        EXPECT_FLOAT_EQ(v.eye[0], 3);
        EXPECT_FLOAT_EQ(v.fov, 90);
    }
}

TEST_F(keyframes, EndKeysAreHeldAndEqualTicksGiveTheEarlierKey)
{
    camera_key k1 = key(100, 1, 0, 0, 60), k2 = key(200, 5, 0, 0, 100), k3 = key(200, 9, 0, 0, 120);
    // Inserted out of order on purpose: the list must come out sorted by tick.
    insert_camera_key(&k2);
    insert_camera_key(&k1);
    insert_camera_key(&k3);  // after the key of an equal tick
    ASSERT_EQ(camera_keys.count, 3);
    const camera_key *keys = (const camera_key *)camera_keys.data;
    EXPECT_EQ(keys[0].tick, 100);
    EXPECT_FLOAT_EQ(keys[1].position[0], 5);
    EXPECT_FLOAT_EQ(keys[2].position[0], 9);

    EXPECT_FLOAT_EQ(at(0).eye[0], 1);
    EXPECT_FLOAT_EQ(at(100).eye[0], 1);
    // Half-way between the keys at 100 and 200: 1 + (5 - 1) / 2 = 3 for the position and 60 + (100
    // - 60) / 2 = 80 for the field of view.
    view mid = at(150);
    EXPECT_FLOAT_EQ(mid.eye[0], 3);
    EXPECT_FLOAT_EQ(mid.fov, 80);
    // After the end the last key in the list is held, which is k3 and not k2 of the same tick.
    EXPECT_FLOAT_EQ(at(5000).eye[0], 9);
    EXPECT_FLOAT_EQ(at(5000).fov, 120);

    // Keys a and b of the same tick: t = 0 gives the earlier one.
    growable_free(&camera_keys);
    growable_init(&camera_keys, camera_key_size);
    camera_key a = key(50, 2, 0, 0, 70), b = key(50, 4, 0, 0, 90), c = key(60, 6, 0, 0, 90);
    insert_camera_key(&a);
    insert_camera_key(&b);
    insert_camera_key(&c);
    race_tick = 49;
    EXPECT_FLOAT_EQ(at(49).eye[0], 2);  // before the first: held
    EXPECT_FLOAT_EQ(at(50).eye[0], 4);  // between b and c at b's tick
}

TEST_F(keyframes, TheShortWayFromQToMinusQ)
{
    camera_key a = key(0, 0, 0.5f, 0.2f), b = a;
    b.tick = 100;
    for (float &c : b.quaternion)
        c = -c;  // the same orientation
    insert_camera_key(&a);
    insert_camera_key(&b);
    float expected[9];
    rotation_from_angles(expected, 0.2f, 0.5f);
    // A plain blend of q and -q would be zero at tick 50, so the middle is the telling case; the
    // ends would pass without any care for the sign.
    for (int32_t tick : {0, 25, 50, 75, 100})
        expect_rotation_near(at(tick).rotation, expected, 1e-5f, "no spin");
}

TEST_F(keyframes, OffOrWithoutKeysTheFreeCameraIsUsed)
{
    fov = 77;
    float eye[3], R[9], field;
    keyframe_camera_on = 0;
    free_camera_position[0] = 12;
    // The result 0 says that no keyframe was used, but the outputs are still filled, here from the
    // free camera and the global fov.
    EXPECT_EQ(keyframe_camera_view(eye, R, &field), 0);
    EXPECT_FLOAT_EQ(eye[0], 12);
    EXPECT_FLOAT_EQ(field, 77);
    keyframe_camera_on = 1;
    // Now the switch is on and the list is empty, which must fall back in the same way.
    EXPECT_EQ(keyframe_camera_view(eye, R, &field), 0);
    // TearDown does not touch fov, so the 77 is replaced here before other tests run.
    fov = 110;
}

class free_camera : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The free camera's state is global and carries its rates and speed from tick to tick, so it
    // is cleared on both sides of a test.
    static void reset()
    {
        for (float &v : free_camera_position)
            v = 0;
        free_camera_angles[0] = free_camera_angles[1] = 0;
        free_camera_yaw_rate = free_camera_pitch_rate = free_camera_speed = 0;
        track_terrain = nullptr;
    }
};

TEST_F(free_camera, AHeldThrottleNets20FeetPerSecondSquared)
{
    controls c = {};
    c.throttle = 1;
    free_camera_position[1] = 100;
    // 128 ticks are one second, so a net 20 ft/s^2 must give a speed of 20.
    for (int tick = 0; tick < 128; ++tick)
        control_free_camera(&c, nullptr, 0);
    EXPECT_NEAR(free_camera_speed, 20.0f, 1e-3f);
    // Travelled 20/2 t^2 along +z (yaw 0).
    EXPECT_NEAR(free_camera_position[2], 10.0f, 0.1f);
    for (int tick = 0; tick < 128 * 10; ++tick)
        control_free_camera(&c, nullptr, 0);
    // The speed is held to 100 first and the drag of 60 ft/s^2 is taken off afterwards, so the
    // value settles at 100 - 0.46875 = 99.53 and not at 100.
    EXPECT_NEAR(free_camera_speed, 100.0f - 60.0f / 128, 1e-3f);
    c.throttle = 0;
    // From 99.53 the drag needs about 1.66 seconds, so three seconds run well past the stop. A
    // drag that did not end at 0 would push the camera backwards.
    for (int tick = 0; tick < 128 * 3; ++tick)
        control_free_camera(&c, nullptr, 0);
    EXPECT_EQ(free_camera_speed, 0.0f);  // drag stops it without crossing 0
}

TEST_F(free_camera, PitchStopsAtAQuarterTurnWhileItsRateGoesOn)
{
    controls c = {};
    c.shift = 1;
    for (int tick = 0; tick < 128 * 4; ++tick)
        control_free_camera(&c, nullptr, 0);
    EXPECT_FLOAT_EQ(free_camera_angles[0], (float)M_PI_2);
    // The angle is held at its stop, but the rate has still climbed to its own limit of pi / 4.
    EXPECT_NEAR(free_camera_pitch_rate, pi / 4, 1e-5f);
    c.shift = -1;
    // The rate has to turn round first, and then half a turn at pi / 4 takes four seconds; six
    // leave enough time to reach the other stop.
    for (int tick = 0; tick < 128 * 6; ++tick)
        control_free_camera(&c, nullptr, 0);
    EXPECT_FLOAT_EQ(free_camera_angles[0], -(float)M_PI_2);
    // Yaw: the rate climbs at pi rad/s^2 to 3 pi / 8 and the angle wraps.
    c = {};
    c.steer = 1;
    control_free_camera(&c, nullptr, 0);
    EXPECT_NEAR(free_camera_yaw_rate, pi / 128, 1e-6f);
    // Twenty seconds at up to 3 pi / 8 come to nearly four full turns, so the angle stays within
    // pi only if it is wrapped.
    for (int tick = 0; tick < 128 * 20; ++tick)
        control_free_camera(&c, nullptr, 0);
    EXPECT_NEAR(free_camera_yaw_rate, 3 * pi / 8, 1e-5f);
    EXPECT_LE(std::fabs(free_camera_angles[1]), pi);
}

TEST(OrbitCamera, DistanceStopsNearButNotFar)
{
    orbit_distance = 0.5f;
    controls c = {};
    c.throttle = 1;
    // A tick moves the camera 1/64, so 100 ticks would cover about 1.56, far more than the 0.25
    // left before the near stop.
    for (int tick = 0; tick < 100; ++tick)
        control_orbit_camera(&c);
    EXPECT_FLOAT_EQ(orbit_distance, 0.25f);
    c = {};
    c.front_brake = 1;
    for (int tick = 0; tick < 64 * 1000; ++tick)
        control_orbit_camera(&c);
    // 0.25 + 64000 / 64 = 1000.25: there is no stop on the way out.
    EXPECT_NEAR(orbit_distance, 1000.25f, 0.01f);
    c = {};
    c.steer = 1;
    // One tick turns 2 pi / 1024, about 0.0061, which carries the angle past pi and takes a full
    // turn off it.
    orbit_angle = pi - 0.001f;
    control_orbit_camera(&c);
    EXPECT_NEAR(orbit_angle, -pi - 0.001f + 2 * pi / 1024, 1e-5f) << "wrapped";
    // The orbit values are globals without a fixture, so the test sets them itself before it ends.
    orbit_distance = 10;
    orbit_angle = 0;
}

// The chase camera on a bike standing on the sample terrain.
class chase_camera : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!render_test::sample_track::load())
            GTEST_SKIP() << "the sample track did not load";
        r = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        render_test::place_bike(r, x, z, 0);
        third_person_distance = 10;
        third_person_height = 5;
        rigid_camera = 0;
    }
    void TearDown() override
    {
        // The bike is missing when SetUp skipped, as TearDown runs in that case too.
        if (r)
            destroy_bike(r);
    }
    // Horizontal direction from the eye to the target.
    void direction(float vx, float vz, float out[2])
    {
        // The velocity is set on the body without a simulation step, so the bike keeps its place
        // and heading while its direction of travel changes.
        dBodySetLinearVel(rider_frame_body(r), vx, 0, vz);
        float eye[3], target[3];
        chase_camera_eye(r, centre, eye, target);
        float dx = target[0] - eye[0], dz = target[2] - eye[2], l = std::hypot(dx, dz);
        out[0] = dx / l;
        out[1] = dz / l;
        // The length is horizontal: the eye stays third_person_distance away whichever way it
        // looks and however high it is.
        EXPECT_NEAR(l, 10, 1e-3f);
    }
    rider *r = nullptr;
    float x = 300, z = 165;
    const float centre[3] = {0, 2.52f, 0.52f};
};

TEST_F(chase_camera, FollowsTheHeadingBelow10AndTheVelocityFrom30)
{
    float d[2];
    // The bike faces -z; it slides along +x.
    direction(10, 0, d);
    EXPECT_NEAR(d[0], 0, 1e-4f);
    EXPECT_NEAR(d[1], -1, 1e-4f);
    direction(30, 0, d);
    EXPECT_NEAR(d[0], 1, 1e-4f);
    EXPECT_NEAR(d[1], 0, 1e-4f);
    // Half-way at 20 ft/s: h + (v - h) / 2 = (10, 0, -0.5).
    direction(20, 0, d);
    // The blend weight at 20 is (20 - 10) / (30 - 10) = 1/2. The heading has length 1 and the
    // velocity length 20, so the result lies only about 3 degrees off the velocity.
    EXPECT_NEAR(std::atan2(d[1], d[0]), std::atan2(-0.5f, 10.0f), 1e-4f);
    // The rigid camera ignores the velocity, so the speed that turned the view above now leaves it
    // on the heading.
    rigid_camera = 1;
    direction(30, 0, d);
    EXPECT_NEAR(d[1], -1, 1e-4f);
}

TEST_F(chase_camera, NeverBelowFiveFeetOverTheGround)
{
    // With no height of its own the eye would sit level with the target, so the five feet over the
    // ground decide.
    third_person_height = 0;
    float eye[3], target[3];
    chase_camera_eye(r, centre, eye, target);
    EXPECT_NEAR(eye[1], terrain_mean_height(track_terrain, eye[0], eye[2], 10) + 5, 1e-3f);
    // High enough that the ground limit no longer counts and the height over the target is used
    // unchanged.
    third_person_height = 20;
    chase_camera_eye(r, centre, eye, target);
    EXPECT_NEAR(eye[1], target[1] + 20, 1e-3f);
}

class projection : public render_gl {};

TEST_F(projection, ReadBackAt4By3AndWide)
{
    struct sample {
        float width, height;
    } sizes[] = {{1024, 768}, {1280, 720}};
    for (const sample &s : sizes) {
        set_projection(s.width, s.height, 90);
        float t = 1;  // tan 45 degrees
        // A screen wider than 4:3 keeps the 4:3 height and shows more at the sides: 1280 x 720
        // gives 1.333 by 0.75. Up to 4:3 the width is fixed and the height follows: 1024 x 768
        // gives 1 by 0.75.
        float half_w = s.width / s.height > 4.0f / 3 ? 0.75f * t * s.width / s.height : t;
        float half_h = s.width / s.height > 4.0f / 3 ? 0.75f * t : t * s.height / s.width;
        EXPECT_NEAR(screen_half_width, half_w, 1e-6f);
        EXPECT_NEAR(screen_half_height, half_h, 1e-6f);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], (GLint)s.width);
        EXPECT_EQ(viewport[3], (GLint)s.height);
        float P[16], M[16];
        glGetFloatv(GL_PROJECTION_MATRIX, P);
        glGetFloatv(GL_MODELVIEW_MATRIX, M);
        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        // set_projection must leave the modelview matrix selected, or later transforms would land
        // in the projection.
        EXPECT_EQ(mode, GL_MODELVIEW);
        float n = track_lighting.near_plane, f = track_lighting.far_plane;
        EXPECT_NEAR(P[0], 1 / half_w, 1e-5f);
        EXPECT_NEAR(P[5], 1 / half_h, 1e-5f);
        // GL returns matrices column by column, so elements 10 and 14 are the two depth terms and
        // 11 is the -1 that divides by distance.
        EXPECT_NEAR(P[10], -(f + n) / (f - n), 1e-5f);
        EXPECT_NEAR(P[14], -2 * f * n / (f - n), 1e-4f);
        EXPECT_FLOAT_EQ(P[11], -1);
        // Multiples of 5 are the diagonal, so this asks for the identity.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(M[k], k % 5 == 0 ? 1.0f : 0.0f);
    }
}

TEST_F(projection, DegenerateSizesAndPlanesStayFinite)
{
    // The lighting is a global, so it is copied here and put back before the last checks.
    lighting saved = track_lighting;
    track_lighting.near_plane = 0.5f;
    track_lighting.far_plane = 0.5f;  // the lighting file allows far = near
    // Width 0 and height -3 must be raised to 1, as GL reports an error for a negative viewport
    // and the aspect ratio would divide by zero.
    set_projection(0, -3, 110);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 1);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    float P[16];
    glGetFloatv(GL_PROJECTION_MATRIX, P);
    for (float v : P)
        EXPECT_TRUE(std::isfinite(v));
    // With the far plane moved to 1.5 this is -2 / 1 = -2; equal planes would divide by zero.
    EXPECT_NEAR(P[10], -(1.5f + 0.5f) / 1.0f, 1e-5f);  // far = near + 1
    for (float depth : {0.0f, 0.5f, 1.0f}) {
        float d = depth_to_distance(depth);
        EXPECT_TRUE(std::isfinite(d));
        EXPECT_GE(d, 0.0f);
        EXPECT_LE(d, 1.0001f);
    }
    track_lighting = saved;
    EXPECT_NEAR(depth_to_distance(0), 0, 1e-6f);
    EXPECT_NEAR(depth_to_distance(1), 1, 1e-5f);
}

} // namespace
