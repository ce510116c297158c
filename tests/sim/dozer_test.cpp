// The bulldozer as a vehicle: its bodies and motors, the blade's drift, and
// how it stands, drives and turns on a loaded flat terrain.
#include "dozer_fixture.h"

#include <ode/ode.h>

#include <cmath>
#include <cstring>

namespace {

using sim_test::dozer_scene;

// ODE's memory in use, counted through its allocation handlers.
int64_t ode_bytes;
// ODE hands the old size back to its realloc and free handlers, so one running sum is enough and
// no table of blocks is needed.
void *count_alloc(dsizeint size)
{
    ode_bytes += (int64_t)size;
    return malloc(size);
}
// Only the difference is added, so an array that grows from 64 to 96 bytes counts 32 here and its
// later free takes off the full 96.
void *count_realloc(void *p, dsizeint old_size, dsizeint new_size)
{
    ode_bytes += (int64_t)new_size - (int64_t)old_size;
    return realloc(p, new_size);
}
void count_free(void *p, dsizeint size)
{
    ode_bytes -= (int64_t)size;
    free(p);
}

// The speed the motor is set to reach, not the wheel's actual rate, so it can be checked without
// stepping the world.
double motor_speed(const dozer *d, int k) { return dJointGetHingeParam(d->wheel_joints[k], dParamVel); }

TEST_F(dozer_scene, a_new_bulldozer_rests_with_its_blade_half_raised)
{
    d = create_dozer();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->turn, 0.0f);
    EXPECT_EQ(d->blade_tilt, 0.5f);
    EXPECT_EQ(d->blade_target, 0.5f);
    EXPECT_EQ(d->blade_rate, 0.0f);
    EXPECT_EQ(d->blade_mode, 0);
    for (int k = 0; k < dozer_wheel_count; k++) {
        EXPECT_EQ(motor_speed(d, k), 0.0) << k;
        EXPECT_EQ(dJointGetHingeParam(d->wheel_joints[k], dParamFMax), 10000.0) << k;
        const dReal *p = dBodyGetPosition(d->wheels[k]);
        EXPECT_EQ(p[0], k % 2 ? 5.0 : -5.0) << k;
        EXPECT_EQ(p[1], 1.0) << k;
        // Wheels are paired by row: k / 2 is an integer division giving rows 0 to 3, spread over z
        // from -5 to 5. Wheels 4 and 5 are row 2, at (2 / 3 - 0.5) * 10 = 1.667.
        EXPECT_NEAR(p[2], (k / 2 / 3.0 - 0.5) * 10, 1e-6) << k;
        dVector3 axis;
        dJointGetHingeAxis(d->wheel_joints[k], axis);
        EXPECT_EQ(axis[0], 1.0);
        // The order of the bodies fixes the motor's sign. ODE measures a hinge's rate as the first
        // body's spin less the second's, so with the chassis first a positive speed spins the
        // wheel backwards about +x, which rolls it towards -z.
        EXPECT_EQ(dJointGetBody(d->wheel_joints[k], 0), d->chassis);
        EXPECT_EQ(dJointGetBody(d->wheel_joints[k], 1), d->wheels[k]);
    }
    EXPECT_EQ(chassis_position()[1], 2.0);
    dMass m;
    dBodyGetMass(d->chassis, &m);
    EXPECT_NEAR(m.mass, 7.8125, 1e-9);
    dBodyGetMass(d->wheels[3], &m);
    EXPECT_NEAR(m.mass, 1.25, 1e-9);
    // A solid sphere's inertia, 0.4 m r^2, here with r = 1.5: 1.125.
    EXPECT_NEAR(m.I[0], 0.4 * 1.25 * 1.5 * 1.5, 1e-9);
}

// Even wheels are on the left. A turn of 1 at a drive of 5 gives them 5 - 1 = 4 and the odd ones 5
// + 1 = 6.
TEST_F(dozer_scene, the_turn_is_taken_from_the_left_wheels_and_given_to_the_right)
{
    d = create_dozer();
    set_dozer_turn(d, 1);
    EXPECT_EQ(motor_speed(d, 0), 0.0) << "the turn waits for the next drive";
    drive_dozer(d, 5);
    for (int k = 0; k < dozer_wheel_count; k++)
        EXPECT_EQ(motor_speed(d, k), k % 2 ? 6.0 : 4.0) << k;
}

TEST_F(dozer_scene, reset_puts_it_back_and_translate_moves_every_body)
{
    d = create_dozer();
    float before[9][3];
    // Numbers the bodies for the loops below: 0 to 7 are the wheels, 8 the chassis.
    auto body = [&](int b) { return b < 8 ? d->wheels[b] : d->chassis; };
    for (int b = 0; b < 9; b++)
        for (int c = 0; c < 3; c++)
            before[b][c] = (float)dBodyGetPosition(body(b))[c];
    translate_dozer(d, 10, 3, -20);
    for (int b = 0; b < 9; b++) {
        const dReal *p = dBodyGetPosition(body(b));
        EXPECT_EQ(p[0], before[b][0] + 10.0);
        EXPECT_EQ(p[1], before[b][1] + 3.0);
        EXPECT_EQ(p[2], before[b][2] - 20.0);
    }
    // Every piece of state that is checked after the reset is first moved off its starting value
    // somewhere, or the checks would pass on a reset that does nothing.
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, 1.0);
    dBodySetRotation(d->chassis, turned);
    dBodySetLinearVel(d->wheels[5], 1, 2, 3);
    dBodySetAngularVel(d->chassis, 4, 5, 6);
    set_dozer_turn(d, 2);
    set_dozer_blade_target(d, -0.5f);
    set_dozer_blade_rate(d, 1);
    set_dozer_blade_mode(d, 3);
    d->blade_tilt = -1;
    reset_dozer(d);
    for (int b = 0; b < 9; b++) {
        const dReal *p = dBodyGetPosition(body(b));
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(p[c], before[b][c]) << b;
        const dReal *R = dBodyGetRotation(body(b));
        // Elements 0, 5 and 10 are the diagonal of ODE's 3 by 4 matrix; a rotation with ones there
        // is the identity.
        EXPECT_EQ(R[0], 1.0);
        EXPECT_EQ(R[5], 1.0);
        EXPECT_EQ(R[10], 1.0);
        EXPECT_EQ(R[2], 0.0);
        const dReal *v = dBodyGetLinearVel(body(b)), *w = dBodyGetAngularVel(body(b));
        // A sum of squares is zero only when all six components are.
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.0) << b;
    }
    EXPECT_EQ(d->turn, 0.0f);
    EXPECT_EQ(d->blade_tilt, 0.5f);
    EXPECT_EQ(d->blade_target, 0.5f);
    EXPECT_EQ(d->blade_rate, 0.0f);
    EXPECT_EQ(d->blade_mode, 0);
}

TEST_F(dozer_scene, destroying_it_gives_back_every_body_and_joint)
{
    dAllocFunction *old_alloc = dGetAllocHandler();
    dReallocFunction *old_realloc = dGetReallocHandler();
    dFreeFunction *old_free = dGetFreeHandler();
    // The counting handlers are in place only around the create and destroy calls, and both
    // readings are taken before the old ones return, so other allocations don't enter the count.
    dSetAllocHandler(count_alloc);
    dSetReallocHandler(count_realloc);
    dSetFreeHandler(count_free);
    ode_bytes = 0;
    // Kept out of the fixture's d, or TearDown would destroy it a second time.
    dozer *made = create_dozer();
    int64_t in_use = ode_bytes;
    destroy_dozer(made);
    int64_t left = ode_bytes;
    dSetAllocHandler(old_alloc);
    dSetReallocHandler(old_realloc);
    dSetFreeHandler(old_free);
    // Shows that the handlers were really called; without it a count that never moved would pass
    // as no leak.
    EXPECT_GT(in_use, 0);
    EXPECT_EQ(left, 0);
}

struct drift_case {
    float tilt, target, rate, speed;
    float expected;
};

// Each case is one update from a given state. Rising from 0.1 to a target of 0.5 at 7 ft/s, the
// step is 7 / 128 * 0.5 / 7 / 2 = 0.00195.
TEST_F(dozer_scene, the_blade_drifts_to_its_target_as_the_bulldozer_moves)
{
    const float dt = 1.0f / 128;
    const drift_case cases[] = {
        {-0.3f, 0.0f, 0.0f, 20.0f, -0.3f},       // target 0 leaves a lowered blade
        {0.4f, 0.0f, 0.0f, 20.0f, 0.0f},         // and snaps a raised one to 0
        {0.1f, 0.5f, 0.0f, 7.0f, 0.1f + 7 * dt * 0.5f / 7 / 2},  // rises by half a step
        {0.1f, 0.5f, 0.0f, 0.0f, 0.1f},          // standing still it stays
        {0.49999f, 0.5f, 0.0f, 70.0f, 0.5f},     // never past the target
        {0.8f, 0.5f, 0.0f, 1.0f, 0.5f},          // above it, at once
        {-0.1f, -0.5f, 0.0f, 7.0f, -0.1f - 7 * dt * 0.5f / 7 / 2},
        {-0.9f, -0.5f, 0.0f, 7.0f, -0.5f},
        {0.2f, 0.2f, 0.5f, 0.0f, 0.2f + 0.5f * dt},  // the rate on top
        {0.999f, 0.999f, 1.0f, 0.0f, 1.0f},      // clamped
        {-0.999f, -0.999f, -1.0f, 0.0f, -1.0f},
    };
    d = create_dozer();
    for (const drift_case &c : cases) {
        d->blade_tilt = c.tilt;
        d->blade_target = c.target;
        d->blade_rate = c.rate;
        // (0, 0.6, -0.8) has length 1, so the chassis moves at exactly c.speed. Splitting it
        // between y and z shows that the drift goes by the whole speed, climbing included.
        dBodySetLinearVel(d->chassis, 0, 0.6 * c.speed, -0.8 * c.speed);
        update_dozer_blade(d);
        EXPECT_NEAR(d->blade_tilt, c.expected, 1e-6) << c.tilt << " towards " << c.target << " at " << c.speed;
    }
}

TEST_F(dozer_scene, on_flat_ground_the_chassis_settles_two_feet_up)
{
    load_flat(6, 1, 10);
    // A failed ASSERT inside load_flat returns only from load_flat, so the test has to stop itself
    // before it uses the terrain.
    if (HasFatalFailure())
        return;
    place_on_ground(64, 64);
    ticks(384);
    EXPECT_NEAR(chassis_position()[1], 12.0, 0.05);
    EXPECT_NEAR(chassis_position()[0], 64.0, 0.01);
    EXPECT_NEAR(chassis_position()[2], 64.0, 0.01);
    const dReal *v = dBodyGetLinearVel(dozer_chassis_body(d));
    EXPECT_LT(std::fabs(v[1]), 0.01);
}

TEST_F(dozer_scene, a_positive_speed_rolls_it_blade_first)
{
    load_flat(6, 1, 10);
    if (HasFatalFailure())
        return;
    place_on_ground(64, 80);
    // Two seconds to settle, and two more after the drive starts to reach a steady speed; only the
    // last 256 ticks are measured, hence the division by 2.
    ticks(256);
    drive_dozer(d, 5);
    ticks(256);
    double z0 = chassis_position()[2], x0 = chassis_position()[0];
    ticks(256);
    double dz = chassis_position()[2] - z0, dx = chassis_position()[0] - x0;
    EXPECT_NEAR(-dz / 2, 5.0, 0.25) << "ft/s along -z";
    EXPECT_LT(std::fabs(dx), 0.1);
    EXPECT_LT(std::fabs(heading()), M_PI / 180);
}

// With a drive of 0 the left wheels get -1 and the right ones +1. At 1 ft rolling radius and 10 ft
// between the sides, that is 2 / 10 = 0.2 rad/s.
TEST_F(dozer_scene, a_positive_turn_on_the_spot_turns_it_left)
{
    load_flat(6, 1, 10);
    if (HasFatalFailure())
        return;
    place_on_ground(64, 64);
    ticks(256);
    set_dozer_turn(d, 1);
    // Needed even at speed 0, because the turn reaches the motors only through a drive call.
    drive_dozer(d, 0);
    ticks(128);
    double a0 = heading();
    ticks(256);
    // Folds the difference into -pi to pi, so a heading that crosses atan2's jump doesn't read as
    // almost a full turn.
    double turned = std::remainder(heading() - a0, 2 * M_PI);
    EXPECT_NEAR(turned / 2, 0.2, 0.02) << "rad/s, positive to the left";
    const dReal *p = chassis_position();
    EXPECT_LT(std::hypot(p[0] - 64, p[2] - 64), 0.5);
}

TEST_F(dozer_scene, a_raised_blade_leaves_the_ground_alone)
{
    load_flat(6, 1, 10);
    if (HasFatalFailure())
        return;
    std::vector<float> before = heights();
    std::vector<uint8_t> tiles(t->tile_map, t->tile_map + 64 * 64);
    place_on_ground(64, 80);
    // Taken after loading, so only changes made while driving count.
    int32_t changes = t->lod.change_counter;
    drive_dozer(d, 8);
    ticks(512);
    EXPECT_LT(chassis_position()[2], 70.0) << "it drove";
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(std::vector<uint8_t>(t->tile_map, t->tile_map + 64 * 64), tiles);
    EXPECT_EQ(t->lod.change_counter, changes);
    EXPECT_EQ(t->modified, 0);
}

// Lowered to 0.5 ft below the ground and driven for 5 s, the blade cuts a
// trench from where it started and pushes the soil ahead and aside.
TEST_F(dozer_scene, driving_with_the_blade_down_digs_a_trench)
{
    load_flat(7, 1, 10);
    if (HasFatalFailure())
        return;
    place_on_ground(128, 170);
    // The chassis must be at rest before the tilt is worked out, since the hanging point's height
    // goes into it.
    ticks(256);
    dVector3 hang;
    dBodyGetRelPointPos(dozer_chassis_body(d), 0, -2, 0, hang);
    // 7 tilt / sqrt(1 + tilt^2) below the hanging point: the blade's edge at 9.5 ft.
    double k = 9.5 - hang[1];
    // The formula above solved for the tilt: tilt = k / sqrt(49 - k^2). With the hanging point at
    // 10 ft, k = -0.5 and the tilt is about -0.072.
    float tilt = (float)(k / std::sqrt(49 - k * k));
    // Tilt and target are set alike, so the drift has no gap to close and the blade holds its
    // depth as it drives.
    d->blade_tilt = d->blade_target = tilt;
    set_dozer_blade_mode(d, blade_dig_and_push);
    const double start_z = hang[2] - 7, sum = height_sum();
    const int32_t changes = t->lod.change_counter;
    drive_dozer(d, 5);
    ticks(640);

    // The bulldozer moves towards lower z, so rows below this one lie in the trench and rows above
    // it behind the start.
    const int32_t x = 128, first = (int32_t)std::ceil(start_z);
    const double end_z = chassis_position()[2] - 7;
    ASSERT_LT(end_z, start_z - 15) << "it drove on";
    for (int32_t j = first - 15; j <= first; j += 3) {
        EXPECT_LT(height(x, j), 9.6f) << "trench at z " << j;
        // Shading holds three bytes per sample and is loaded as 0, so a value above 0 means the
        // sample was lit again after the dig.
        EXPECT_GT(t->shading[3 * ((size_t)j * t->samples + x)], 0) << "re-shaded at z " << j;
    }
    EXPECT_EQ(height(x, first + 3), 10.0f) << "behind the start";
    EXPECT_EQ(t->shading[3 * ((size_t)(first + 8) * t->samples + x)], 0);
    float highest = 10;
    for (int32_t j = 0; j < t->samples; j++)
        for (int32_t i = 0; i < t->samples; i++)
            highest = std::max(highest, height(i, j));
    EXPECT_GT(highest, 10.5f) << "the soil is piled up";
    // Cells are 1 ft square, so the sum of heights stands for the volume of soil; the tolerance
    // leaves room for float rounding over 257 * 257 samples.
    EXPECT_NEAR(height_sum(), sum, 0.01) << "no soil is lost";
    EXPECT_GT(t->lod.change_counter, changes);
    EXPECT_EQ(t->modified, 1);
}

} // namespace
