// The bike state frame: the bytes a bike encodes to, the pose a frame
// decodes to (read back through the bike's own joints), velocities from
// consecutive frames, crashes and the older 26-byte form.
#include "riding_fixture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using sim_test::riding;

namespace {

using frame_bytes = std::array<uint8_t, bike_frame_size>;

constexpr double pi = 3.14159265358979323846;

frame_bytes encode(const rider *r)
{
    frame_bytes f;
    // Prefilling with AA makes a byte that the encoder does not write show up as AA in a
    // comparison, instead of as whatever was on the stack.
    f.fill(0xAA);
    encode_bike_frame(r, f.data());
    return f;
}

// Reads an unsigned value stored lowest byte first: FF 7F reads as 0x7FFF, 32767. The result has
// 32 bits, so `bytes` must not exceed 4.
uint32_t field(const uint8_t *f, int offset, int bytes)
{
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= (uint32_t)f[offset + k] << (8 * k);
    return v;
}

// Turns bytes into text so that a failed comparison prints them readably. Each byte becomes two
// digits and a space, the last one too, which is why literals compared with it end in a space.
std::string hex(const uint8_t *p, int n)
{
    std::string s;
    char b[4];
    for (int k = 0; k < n; ++k) {
        snprintf(b, sizeof b, "%02X ", p[k]);
        s += b;
    }
    return s;
}

/// Turns the listed bodies about the world line through `point` along `axis`.
void turn_bodies(rider *r, std::initializer_list<int> which, const dVector3 point, const dVector3 axis,
                 double angle)
{
    // ODE stores a dMatrix3 as three rows of four, so rows start at 0, 4 and 8, and the fourth
    // entry of each is padding.
    dMatrix3 R;
    dRFromAxisAndAngle(R, axis[0], axis[1], axis[2], angle);
    for (int i : which) {
        dBodyID b = r->bodies[i];
        const dReal *p = dBodyGetPosition(b);
        // The offset from the pivot is what gets rotated; adding `point` back afterwards keeps
        // points on the line where they are.
        double d[3] = {p[0] - point[0], p[1] - point[1], p[2] - point[2]};
        dBodySetPosition(b, point[0] + R[0] * d[0] + R[1] * d[1] + R[2] * d[2],
                         point[1] + R[4] * d[0] + R[5] * d[1] + R[6] * d[2],
                         point[2] + R[8] * d[0] + R[9] * d[1] + R[10] * d[2]);
        const dReal *B = dBodyGetRotation(b);
        // The product goes into a separate matrix because B points at the body's own rotation, and
        // each result entry needs a whole column of the old values. R stands on the left, so the
        // turn is about a world axis, not a body axis.
        dMatrix3 out;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col)
                out[row * 4 + col] = R[row * 4] * B[col] + R[row * 4 + 1] * B[4 + col] + R[row * 4 + 2] * B[8 + col];
            out[row * 4 + 3] = 0;
        }
        dBodySetRotation(b, out);
    }
}

/// Steers the bike at rest by `angle` about its steering axis.
void steer_bike(rider *r, double angle)
{
    // ODE returns the anchor and axis in world coordinates, as turn_bodies expects. Both fork
    // halves and the front wheel turn together, so the fork slider and the front axle keep their
    // readings and only the steering hinge changes.
    dVector3 anchor, axis;
    dJointGetHingeAnchor(r->joints[joint_steering], anchor);
    dJointGetHingeAxis(r->joints[joint_steering], axis);
    turn_bodies(r, {body_fork_upper, body_fork_lower, body_front_wheel}, anchor, axis, angle);
}

/// Turns a wheel at rest so that its axle hinge reads `angle`.
void spin_wheel(rider *r, int wheel, double angle)
{
    // Any index other than the front wheel's selects the rear axle.
    int joint = wheel == body_front_wheel ? joint_front_axle : joint_rear_axle;
    dVector3 anchor, axis;
    dJointGetHingeAnchor(r->joints[joint], anchor);
    dJointGetHingeAxis(r->joints[joint], axis);
    turn_bodies(r, {wheel}, anchor, axis, -angle);  // the hinge measures its carrier against the wheel
}

void set_position(dBodyID b, double x, double y, double z) { dBodySetPosition(b, x, y, z); }

} // namespace

// Fixture with one bike at x 300, z 400 on the ground that the riding fixture sets up. Tests that
// replace the ground or the bike do so after this set-up.
class bike_frame : public riding {
protected:
    rider *bike = nullptr;
    void SetUp() override
    {
        riding::SetUp();
        bike = add_bike(300, 400);
    }
    // The world width is the top of the x and z ranges and the span of the y range above
    // min_height. It is read at each call, so it follows a change of terrain.
    double width() const { return track_terrain->world_width; }
};

// Each case starts from the rest pose, changes one thing and compares only the bytes at its own
// offset, so the other fields cannot disturb it.
TEST_F(bike_frame, EachFieldEncodesToTheBytesOfItsRange)
{
    struct encode_case {
        const char *what;
        std::function<void(rider *, double W)> set;
        int offset;
        std::vector<uint8_t> bytes;
    };
    auto frame_body = [](rider *r) { return r->bodies[body_frame]; };
    // Values scale over their range and the fraction is dropped. A zero quaternion component is
    // half of 65535, 32767, stored FF 7F; a wheel at +pi/2 is 0.75 * 255 = 191.25, so 191.
    // Steering tops out at 254 even past the lock. Byte 36 holds a level in its high four bits,
    // the dab flag in bit 3 and the gear in the low three, where 7 marks a crash: throttle 0.99 *
    // 15 = 14.85 gives level 14, so E2 in gear 2.
    const std::vector<encode_case> cases = {
        {"x at W", [&](rider *r, double W) { set_position(frame_body(r), W, 20, 10); }, 0, {0xFF, 0xFF, 0xFF}},
        {"x at 0", [&](rider *r, double) { set_position(frame_body(r), 0, 20, 10); }, 0, {0, 0, 0}},
        {"x past W", [&](rider *r, double W) { set_position(frame_body(r), W + 50, 20, 10); }, 0, {0xFF, 0xFF, 0xFF}},
        {"y below min_height", [&](rider *r, double) { set_position(frame_body(r), 5, -3, 10); }, 3, {0, 0, 0}},
        {"y above the range", [&](rider *r, double W) { set_position(frame_body(r), 5, W + 1, 10); }, 3, {0xFF, 0xFF, 0xFF}},
        {"z at W", [&](rider *r, double W) { set_position(frame_body(r), 5, 3, W); }, 6, {0xFF, 0xFF, 0xFF}},
        {"quaternion 1, 0, 0, 0", [&](rider *, double) {}, 9, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
        {"quaternion -1, 0, 0, 0",
         [&](rider *r, double) {
             // This is the same orientation as 1, 0, 0, 0, but the encoder keeps the sign: the
             // first component becomes 00 00 rather than FF FF.
             dQuaternion q = {-1, 0, 0, 0};
             dBodySetQuaternion(frame_body(r), q);
         },
         9, {0x00, 0x00, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
        {"steering straight", [&](rider *, double) {}, 17, {127}},
        {"steering at +pi/4", [&](rider *r, double) { steer_bike(r, pi / 4); }, 17, {254}},
        {"steering at -pi/4", [&](rider *r, double) { steer_bike(r, -pi / 4); }, 17, {0}},
        {"steering past the lock", [&](rider *r, double) { steer_bike(r, 1.2); }, 17, {254}},
        {"swingarm at rest (top of its travel)", [&](rider *, double) {}, 18, {255}},
        {"fork at rest (fully extended)", [&](rider *, double) {}, 19, {255}},
        {"rider 20 ft above the chassis",
         [&](rider *r, double) {
             // The torso is stored as an offset from the chassis, from -16 to +16 ft on each axis.
             // 20 ft is beyond that, so y saturates at FF FF while x and z stay at the 7FFF of a
             // zero offset.
             const dReal *p = dBodyGetPosition(frame_body(r));
             set_position(r->bodies[body_torso], p[0], p[1] + 20, p[2]);
         },
         20, {0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"rider on the chassis point", [&](rider *r, double) {
             const dReal *p = dBodyGetPosition(frame_body(r));
             set_position(r->bodies[body_torso], p[0], p[1], p[2]);
         },
         20, {0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F}},
        {"front axle at +pi/2", [&](rider *r, double) { spin_wheel(r, body_front_wheel, pi / 2); }, 34, {191}},
        {"rear axle at -pi/2", [&](rider *r, double) { spin_wheel(r, body_rear_wheel, -pi / 2); }, 35, {63}},
        {"throttle 0.99 in gear 2", [&](rider *r, double) { r->throttle = 0.99f; r->gear = 2; }, 36, {0xE2}},
        {"throttle 1, dab down, gear 4",
         [&](rider *r, double) {
             // Level 15 gives the F, and 8 for the dab plus 4 for the gear gives the C. A blend of
             // just 0.01 already sets the dab flag.
             r->throttle = 1.0f;
             r->gear = 4;
             r->dab_blend = 0.01f;
         },
         36, {0xFC}},
        {"gear above 6 clamped", [&](rider *r, double) { r->gear = 9; }, 36, {0x06}},
        {"crash countdown 512", [&](rider *r, double) { r->crash_countdown = 512; r->throttle = 1; }, 36, {0xF7}},
        {"crash countdown 128", [&](rider *r, double) { r->crash_countdown = 128; }, 36, {0xF7}},
        {"crash countdown 127", [&](rider *r, double) { r->crash_countdown = 127; }, 36, {0xE7}},
        {"crash countdown 1", [&](rider *r, double) { r->crash_countdown = 1; r->dab_blend = 1; }, 36, {0x07}},
        {"engine at 40000 rpm", [&](rider *r, double) { r->engine_speed = (float)(40000 * pi / 30); }, 37, {0xFF, 0xFF}},
        {"engine at 16384 rpm", [&](rider *r, double) { r->engine_speed = (float)(16384 * pi / 30); }, 37, {0xFF, 0x7F}},
        {"engine turning backwards", [&](rider *r, double) { r->engine_speed = -50; }, 37, {0, 0}},
    };
    for (const encode_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one bike, so the reset has to undo the case before. The 06 expected for gear
        // 9 follows a case with full throttle and a dab, and holds only if both are cleared here.
        reset_bike_pose(bike);
        translate_bike(bike, 300, 10, 400);
        c.set(bike, width());
        frame_bytes f = encode(bike);
        EXPECT_EQ(hex(f.data() + c.offset, (int)c.bytes.size()), hex(c.bytes.data(), (int)c.bytes.size()));
    }
}

// Each case overwrites one field of an otherwise valid frame, decodes it and reads the result from
// ODE or the rider. The expected values invert the encoding: steering 127 is 127/255 * pi/2 - pi/4
// = -0.0031, not exactly straight, and fork 51 is 51/255 - 1 = -0.8.
TEST_F(bike_frame, EachFieldDecodesToItsValueAsTheBikesJointsReadIt)
{
    struct decode_case {
        const char *what;
        int offset;
        std::vector<uint8_t> bytes;
        std::function<double(const rider *)> read;
        double expected, tolerance;
    };
    // These helpers build readers for a given joint or coordinate. The index is captured by value
    // because the returned lambda outlives the helper's call.
    auto joint = [](int j) { return [j](const rider *r) { return dJointGetHingeAngle(r->joints[j]); }; };
    auto chassis = [](int k) { return [k](const rider *r) { return dBodyGetPosition(r->bodies[body_frame])[k]; }; };
    auto chassis_q = [](int k) { return [k](const rider *r) { return dBodyGetQuaternion(r->bodies[body_frame])[k]; }; };
    double W = width();
    const std::vector<decode_case> cases = {
        {"x FF FF FF", 0, {0xFF, 0xFF, 0xFF}, chassis(0), W, 0},
        {"x 00 00 00", 0, {0, 0, 0}, chassis(0), 0, 0},
        {"y half way", 3, {0x00, 0x00, 0x80}, chassis(1), W * 8388608.0 / 16777215.0, 1e-9},
        {"quaternion x FF 7F", 9, {0xFF, 0xFF, 0xFF, 0x7F}, chassis_q(1), -0.0000153, 2e-7},
        {"steering 254", 17, {254}, joint(joint_steering), 0.7792, 1e-4},
        {"steering 0", 17, {0}, joint(joint_steering), -pi / 4, 1e-6},
        {"steering 127", 17, {127}, joint(joint_steering), -0.0031, 1e-4},
        {"swingarm 0", 18, {0}, joint(joint_swingarm), -0.55, 1e-6},
        {"swingarm 255", 18, {255}, joint(joint_swingarm), 0, 1e-6},
        {"fork 0", 19, {0}, [](const rider *r) { return dJointGetSliderPosition(r->joints[joint_fork]); }, -1, 1e-6},
        {"fork 51", 19, {51}, [](const rider *r) { return dJointGetSliderPosition(r->joints[joint_fork]); }, -0.8, 1e-6},
        {"front wheel 191", 34, {191}, joint(joint_front_axle), 191 / 255.0 * 2 * pi - pi, 1e-6},
        {"rear wheel 64", 35, {64}, joint(joint_rear_axle), 64 / 255.0 * 2 * pi - pi, 1e-6},
        {"throttle level 14", 36, {0xE2}, [](const rider *r) { return r->throttle; }, 0.9333, 1e-4},
        {"throttle level 15", 36, {0xF2}, [](const rider *r) { return r->throttle; }, 1, 0},
        {"gear 3", 36, {0x03}, [](const rider *r) { return r->gear; }, 3, 0},
        {"gear 5, absent on this bike", 36, {0x05}, [](const rider *r) { return r->gear; }, 4, 0},
        {"state gear 6", 36, {0x06}, [](const rider *r) { return r->gear; }, 4, 0},
        {"crash level 15", 36, {0xF7}, [](const rider *r) { return r->crash_countdown; }, 128, 0},
        {"crash level 0", 36, {0x07}, [](const rider *r) { return r->crash_countdown; }, 1, 0},
        {"engine FF FF", 37, {0xFF, 0xFF}, [](const rider *r) { return r->engine_speed * 30 / pi; }, 32768, 0.01},
    };
    // The two gear cases that expect 4 rest on this: a ratio of zero or less in slot 5 means that
    // gear is absent, and slot 4 is the highest one present.
    ASSERT_LE(bike->spec.gear_ratios[5], 0.0f);
    ASSERT_GT(bike->spec.gear_ratios[4], 0.0f);
    for (const decode_case &c : cases) {
        SCOPED_TRACE(c.what);
        reset_bike_pose(bike);
        translate_bike(bike, 300, 10, 400);
        frame_bytes f = encode(bike);
        std::copy(c.bytes.begin(), c.bytes.end(), f.begin() + c.offset);
        // The 5 selects the current layout; the old 26-byte form is decoded with 4. The last
        // argument is the number of ticks since the previous frame, which the velocities are
        // divided by.
        decode_bike_frame(bike, f.data(), 5, 1);
        EXPECT_NEAR(c.read(bike), c.expected, c.tolerance);
    }
}

// The encoder drops fractions, so a height that lands a hair below the top through rounding would
// give FE in its lowest byte. The cell sizes and bottoms include values that float cannot hold
// exactly, to provoke such rounding.
TEST_F(bike_frame, TheTopOfTheHeightRangeEncodesAsAllOnesForEveryTerrain)
{
    for (int n : {3, 6, 8})
        for (float cell : {0.5f, 1.0f, 1.37f, 1.53125f, 3.0f, 4.1f, 7.77f})
            for (float h0 : {-1000.3f, -7.0f, 0.0f, 12.5f, 333.3f}) {
                use_ground(n, cell, sim_test::flat_ground);
                track_terrain->min_height = h0;
                // Read after use_ground, since the width depends on the grid and cell size just
                // chosen.
                double W = track_terrain->world_width;
                // The sum is made in double, so that the test itself does not round the top of the
                // range.
                set_position(bike->bodies[body_frame], W, (double)h0 + W, W);
                frame_bytes f = encode(bike);
                EXPECT_EQ(hex(f.data(), 9), "FF FF FF FF FF FF FF FF FF ")
                    << "width " << W << " bottom " << h0;
                // The opposite corner: x and z at 0 and y exactly at the bottom must give zeros,
                // also when the bottom is negative.
                set_position(bike->bodies[body_frame], 0, h0, 0);
                f = encode(bike);
                EXPECT_EQ(hex(f.data(), 9), "00 00 00 00 00 00 00 00 00 ") << "width " << W << " bottom " << h0;
            }
}

// A bike ridden over bumps, steering and crashing, sampled as it goes: a
// second bike posed from each frame encodes to the same frame within one
// step of each field (three for quaternion components, which ODE
// normalises), and its bodies stand where the first bike's do.
TEST_F(bike_frame, ADecodedFrameEncodesBackToItselfWithinOneStep)
{
    use_ground(7, 4.0f, [](float x, float z) { return 30.0f + 0.8f * std::sin(x / 9.0f) * std::cos(z / 7.0f); });
    // The ground runs from 29.2 to 30.8, so this bottom lies just under its lowest point and the
    // chassis height stays inside the encoded range.
    track_terrain->min_height = 29.0f;
    // The list is emptied before the fixture's bike is destroyed, so that no pointer to it remains
    // there. From here on the test uses only `a` and `b`.
    bikes.clear();
    destroy_bike(bike);
    rider *a = add_bike(200, 200, 0.5f, "crf450(2013)", true);
    rider *b = add_bike(600, 600);
    // The second bike only takes poses from frames; with its bodies disabled, stepping the world
    // does not move it between samples.
    disable_bike_bodies(b);
    struct span { int offset, bytes, tolerance; };
    // The spans cover all 39 bytes without a gap. Byte 36 has tolerance 0 because it packs gear,
    // dab flag and level, where a difference of one could mean another gear.
    const span spans[] = {{0, 3, 1}, {3, 3, 1}, {6, 3, 1}, {9, 2, 3}, {11, 2, 3}, {13, 2, 3}, {15, 2, 3},
                          {17, 1, 1}, {18, 1, 1}, {19, 1, 1}, {20, 2, 1}, {22, 2, 1}, {24, 2, 1}, {26, 2, 3},
                          {28, 2, 3}, {30, 2, 3}, {32, 2, 3}, {34, 1, 1}, {35, 1, 1}, {36, 1, 0}, {37, 2, 1}};
    int samples = 0, crashed_samples = 0;
    // 1024 ticks sampled every 16th give about 64 frames. A fatal failure inside a helper only
    // leaves that helper, so the loop condition checks for it as well.
    for (int k = 0; k < 128 * 8 && !HasFatalFailure(); ++k) {
        // Only the first bike is simulated.
        collide_rider_with_statues(a);
        step();
        // The throttle closes at tick 640 and the crash starts at 700, so the samples cover
        // driving, coasting and crashing.
        set_rider_throttle(a, race_tick < 640 ? 0.7f : 0.0f);
        set_rider_steer(a, 0.6f * std::sin(race_tick / 90.0f));
        a->gear = 1;
        update_rider_physics(a, 1);
        race_tick += 1;
        ASSERT_TRUE(finite_state(a));
        if (race_tick == 700) start_crash(a);
        if (race_tick % 16 != 0) continue;
        frame_bytes fa = encode(a);
        decode_bike_frame(b, fa.data(), 5, 1);
        frame_bytes fb = encode(b);
        for (const span &s : spans) {
            // The difference is taken in 64 signed bits; in uint32_t a result one step lower would
            // wrap to a huge number.
            int64_t d = (int64_t)field(fb.data(), s.offset, s.bytes) - field(fa.data(), s.offset, s.bytes);
            // Brings the difference into -128 to 127, so the two ends of the circle count as
            // neighbours: 0 against 255 is -255, then 129 after adding 384, then 1. The 384 also
            // keeps the left side of % positive.
            if (s.offset == 34 || s.offset == 35) d = (d + 384) % 256 - 128; // the wheels wrap
            EXPECT_LE(std::llabs(d), s.tolerance) << "offset " << s.offset << " tick " << race_tick;
        }
        for (int i = 0; i < rider_body_count; ++i) {
            const dReal *pa = dBodyGetPosition(a->bodies[i]), *pb = dBodyGetPosition(b->bodies[i]);
            double e = std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                                 (pa[2] - pb[2]) * (pa[2] - pb[2]));
            // Equal bytes alone could hide an error shared by encoder and decoder, so the body
            // positions are compared directly too.
            EXPECT_LT(e, 0.05) << "body " << i << " tick " << race_tick;
        }
        ++samples;
        if (a->crash_countdown > 0) ++crashed_samples;
    }
    // These counts make sure the loop really compared frames, some of them during the crash, and
    // did not pass by skipping everything.
    EXPECT_GT(samples, 50);
    EXPECT_GT(crashed_samples, 3);
}

TEST_F(bike_frame, AngularVelocityFromTwoOrientationsMatchesTheSpin)
{
    dQuaternion q0;
    dQFromAxisAndAngle(q0, 0.3, -0.8, 0.5, 0.9);
    dMatrix3 R0;
    dQtoR(q0, R0);
    std::vector<std::array<double, 3>> axes;
    // The columns of the rotation matrix are the body's axes in world coordinates, hence the
    // stride of 4.
    for (int i = 0; i < 3; ++i) axes.push_back({R0[i], R0[4 + i], R0[8 + i]});  // the body axes
    // Scales 1, -2, 3 to unit length, as 1 + 4 + 9 = 14; this axis lines up with none of the
    // body's own.
    double skew = 1.0 / std::sqrt(14.0);
    axes.push_back({skew, -2 * skew, 3 * skew});
    for (const auto &axis : axes)
        for (double w : {1.0, 2.5, 10.0, 37.0, 100.0})
            for (double sign : {1.0, -1.0}) {
                dQuaternion dq, q1;
                dQFromAxisAndAngle(dq, axis[0], axis[1], axis[2], sign * w * tick_length);
                // The step multiplies on the left, so it turns about a world axis after q0, and
                // the expected velocity is in world coordinates.
                dQMultiply0(q1, dq, q0);
                double out[3];
                angular_velocity_between(out, q0, q1);
                for (int k = 0; k < 3; ++k) {
                    ASSERT_TRUE(std::isfinite(out[k]));
                    EXPECT_NEAR(out[k], sign * w * axis[k], 0.01 * w)
                        << "axis " << axis[0] << " " << axis[1] << " " << axis[2] << " w " << sign * w;
                }
            }
    // Starting from ones shows that the function writes its result. Equal orientations have no
    // rotation axis, so this also catches a division of zero by zero.
    double out[3] = {1, 1, 1};
    angular_velocity_between(out, q0, q0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST_F(bike_frame, VelocitiesComeFromTheChangeOnceTheRaceHasStarted)
{
    frame_bytes first = encode(bike);
    for (int i = 0; i < rider_body_count; ++i) {
        // Marker velocities that no pose change here would produce; finding them afterwards shows
        // that decoding at race tick 0 left them alone.
        dBodySetLinearVel(bike->bodies[i], 1, 2, 3);
        dBodySetAngularVel(bike->bodies[i], 4, 5, 6);
    }
    race_tick = 0;
    decode_bike_frame(bike, first.data(), 5, 1);
    for (int i = 0; i < rider_body_count; ++i) {
        EXPECT_EQ(dBodyGetLinearVel(bike->bodies[i])[2], 3.0);
        EXPECT_EQ(dBodyGetAngularVel(bike->bodies[i])[0], 4.0);
    }

    // The next frame: the whole bike moved 0.5 ft along x and turned 0.02 rad about y.
    race_tick = 10;
    translate_bike(bike, 0.5f, 0, 0);
    const dReal *c = dBodyGetPosition(bike->bodies[body_frame]);
    // The centre is copied because `c` points at the chassis's live position, which turn_bodies
    // writes. Turning about the chassis itself leaves its velocity purely along x.
    dVector3 centre = {c[0], c[1], c[2]}, up = {0, 1, 0};
    turn_bodies(bike, {0, 1, 2, 3, 4, 5, 6}, centre, up, 0.02);
    frame_bytes second = encode(bike);
    // The joints did not move; their bytes are taken as they were, since a
    // decoded angle can encode one step lower.
    std::copy(first.begin() + 17, first.begin() + 20, second.begin() + 17);
    std::copy(first.begin() + 34, first.end(), second.begin() + 34);
    // Decoding the first frame again puts the bike back in its earlier pose. The second then
    // counts as two ticks later, so its velocities are the change divided by 2 * tick_length.
    decode_bike_frame(bike, first.data(), 5, 0);
    decode_bike_frame(bike, second.data(), 5, 2);
    const dReal *v = dBodyGetLinearVel(bike->bodies[body_frame]);
    EXPECT_NEAR(v[0], 0.5 / (2 * tick_length), 0.01);
    EXPECT_NEAR(v[1], 0.0, 0.01);
    EXPECT_NEAR(v[2], 0.0, 0.01);
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *w = dBodyGetAngularVel(bike->bodies[i]);
        EXPECT_NEAR(w[1], 0.02 / (2 * tick_length), 0.02) << "body " << i;
        EXPECT_NEAR(w[0], 0.0, 0.02) << "body " << i;
        EXPECT_NEAR(w[2], 0.0, 0.02) << "body " << i;
    }
    const dReal *p = dBodyGetPosition(bike->bodies[body_torso]);
    // Decoding also refreshes the saved positions, which are floats, hence the cast and the float
    // comparison.
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(bike->saved_positions[body_torso][k], (float)p[k]);
}

TEST_F(bike_frame, ACrashByteThrowsTheRiderOffAndARidingByteSeatsHimAgain)
{
    race_tick = 100;
    frame_bytes riding_frame = encode(bike);
    decode_bike_frame(bike, riding_frame.data(), 5, 0);
    float left[3], right[3];
    // The foot targets are taken while the rider is still seated, because the crash frame must
    // start the loose feet from these places.
    compute_foot_targets(bike, left, nullptr, right, nullptr);

    frame_bytes crash_frame = riding_frame;
    // F7 is gear code 7, a crash, with level 15, which decodes to a countdown of 128.
    crash_frame[36] = 0xF7;
    decode_bike_frame(bike, crash_frame.data(), 5, 1);
    // ODE returns null for both bodies of a joint that is attached to nothing, so the rider is
    // loose from the chassis.
    EXPECT_EQ(dJointGetBody(bike->joints[joint_rider], 0), nullptr);
    EXPECT_EQ(dJointGetBody(bike->joints[joint_rider], 1), nullptr);
    EXPECT_EQ(bike->crash_countdown, 128);
    EXPECT_EQ(bike->throttle, 0.0f);
    EXPECT_GT(bike->dab_blend, 0.0f);
    const float *targets[2] = {left, right};
    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(bike->crash_limbs[i].position[k], targets[i][k], 0.01) << "foot " << i;

    // A second crash frame leaves the feet to their own motion.
    bike->crash_limbs[0].position[0] += 0.2f;
    float moved = bike->crash_limbs[0].position[0];
    decode_bike_frame(bike, crash_frame.data(), 5, 1);
    EXPECT_NEAR(bike->crash_limbs[0].position[0], moved, 0.01);

    // Riding again in gear 2 at half throttle, the torso 0.4 ft off the seat.
    frame_bytes back = riding_frame;
    // Level 7 in the high bits is throttle 7/15, the nearest level below one half; the low bits
    // are gear 2 without a dab.
    back[36] = 0x72;
    // The torso's y offset is the 16-bit field at 22, with 32 ft spread over 65535 steps, so 0.4
    // ft adds 819 steps. The sum must stay below 65536, as only two bytes are written back.
    uint32_t ty = field(back.data(), 22, 2) + (uint32_t)(0.4 / 32 * 65535);
    back[22] = (uint8_t)ty;
    back[23] = (uint8_t)(ty >> 8);
    decode_bike_frame(bike, back.data(), 5, 1);
    EXPECT_EQ(bike->crash_countdown, 0);
    EXPECT_EQ(dJointGetBody(bike->joints[joint_rider], 0), bike->bodies[body_torso]);
    EXPECT_EQ(dJointGetBody(bike->joints[joint_rider], 1), bike->bodies[body_frame]);
    EXPECT_EQ(bike->gear, 2);
    EXPECT_NEAR(bike->throttle, 7 / 15.0, 1e-6);
    const dReal *frame_p = dBodyGetPosition(bike->bodies[body_frame]);
    const dReal *torso_p = dBodyGetPosition(bike->bodies[body_torso]);
    // The torso must stand where the frame puts it, not be pulled back to the seat when the joint
    // is attached again.
    double expected_y = frame_p[1] + 32.0 * ty / 65535 - 16;
    EXPECT_NEAR(torso_p[1], expected_y, 1e-9);
}

TEST_F(bike_frame, AnOldFrameSlidesTheRiderAlongTheSlideDirection)
{
    frame_bytes f = encode(bike);
    uint8_t old[old_bike_frame_size];
    // Both forms share the first 20 bytes: position, orientation, steering, swingarm and fork. The
    // old one then has a single slide byte where the current one has the torso's offset and
    // orientation.
    std::copy(f.begin(), f.begin() + 20, old);
    old[20] = 0;    // rider slide at its minimum
    old[21] = 191;  // front wheel
    old[22] = 64;   // rear wheel
    old[23] = 0x53; // gear 3, throttle level 5
    old[24] = 0xFF;
    old[25] = 0x7F; // engine half way
    dQuaternion turned;
    // The chassis is turned about the vertical so that the slide must follow it; on an unturned
    // bike a slide in world axes would pass as well. Only the quaternion bytes are taken from the
    // new encoding.
    dQFromAxisAndAngle(turned, 0, 1, 0, 0.7);
    dBodySetQuaternion(bike->bodies[body_frame], turned);
    f = encode(bike);
    std::copy(f.begin() + 9, f.begin() + 17, old + 9);
    decode_bike_frame(bike, old, 4, 1);

    const bike_spec &s = bike->spec;
    double dir[3] = {s.rider_slide_direction[0], s.rider_slide_direction[1], s.rider_slide_direction[2]};
    // The spec's direction need not be of unit length; dividing by `l` makes the slide limits
    // distances along it.
    double l = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    dVector3 expected;
    // dBodyGetRelPointPos wants a point relative to the chassis body, so the chassis's own place
    // in the spec is subtracted from the torso's.
    dBodyGetRelPointPos(bike->bodies[body_frame],
                        s.torso_position[0] + dir[0] / l * s.rider_slide_min - s.frame_position[0],
                        s.torso_position[1] + dir[1] / l * s.rider_slide_min - s.frame_position[1],
                        s.torso_position[2] + dir[2] / l * s.rider_slide_min - s.frame_position[2], expected);
    const dReal *t = dBodyGetPosition(bike->bodies[body_torso]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], expected[k], 1e-9);
    const dReal *Rt = dBodyGetRotation(bike->bodies[body_torso]), *Rf = dBodyGetRotation(bike->bodies[body_frame]);
    // The old form carries no torso orientation, so the torso takes that of the chassis.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(Rt[k], Rf[k], 1e-12);
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[joint_front_axle]), 191 / 255.0 * 2 * pi - pi, 1e-6);
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[joint_rear_axle]), 64 / 255.0 * 2 * pi - pi, 1e-6);
    EXPECT_EQ(bike->gear, 3);
    EXPECT_NEAR(bike->throttle, 5 / 15.0, 1e-6);
    // FF 7F is 32767 of 65535 on a scale of 32768 rpm, about 16383.75 rpm.
    EXPECT_NEAR(bike->engine_speed * 30 / pi, 32767.0 / 65535 * 32768, 0.01);

    old[20] = 255;
    decode_bike_frame(bike, old, 4, 1);
    dBodyGetRelPointPos(bike->bodies[body_frame],
                        s.torso_position[0] + dir[0] / l * s.rider_slide_max - s.frame_position[0],
                        s.torso_position[1] + dir[1] / l * s.rider_slide_max - s.frame_position[1],
                        s.torso_position[2] + dir[2] / l * s.rider_slide_max - s.frame_position[2], expected);
    // `t` still points at the torso's live position, so it shows the result of the second decode
    // without being fetched again.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(t[k], expected[k], 1e-6);
}
