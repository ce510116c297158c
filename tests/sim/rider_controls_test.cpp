// Rider controls, setup setters and conversions, option bits and finishing.
#include "sim_fixture.h"

#include "game/game.h"
#include "sim/contacts.h"
#include "track/track.h"

#include <cmath>

namespace {

// Gives each test one crf450(2013) in slot 0, built from the default setup. bike_setup and
// arcade_disabled are globals that the simulation reads too, so tests change them in place and the
// fixture puts known values back before the next bike is made.
class rider_controls : public sim_test::ode_scene {
protected:
    void SetUp() override
    {
        // The scene comes up before the bike is created, and TearDown goes the other way round, so
        // the bike lives entirely inside the scene.
        sim_test::ode_scene::SetUp();
        bike_setup = default_bike_setup;
        // One test below sets this to 1, so it is reset here before every test.
        arcade_disabled = 0;
        r = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        destroy_bike(r);
        bike_setup = default_bike_setup;
        sim_test::ode_scene::TearDown();
    }
    /// One tick of controls with nothing pressed.
    controls idle() const { return controls{0, 0, 0, 0, 0, 0, 0, 0, 0}; }
    rider *r = nullptr;
};

TEST_F(rider_controls, ControlSettersClampAndCrashesCutSome)
{
    // Each row pairs a setter with a pointer to the field it writes, so one loop covers them all.
    // A crash takes away throttle, dab, back-up and lean, while clutch, brakes and steering stay
    // in the rider's hands.
    struct {
        void (*set)(rider *, float);
        float rider::*field;
        float low, high;
        bool cut_when_crashed;
    } cases[] = {
        {set_rider_throttle, &rider::throttle, 0, 1, true},
        {set_rider_clutch, &rider::clutch, 0, 1, false},
        {set_rider_front_brake, &rider::front_brake, 0, 1, false},
        {set_rider_rear_brake, &rider::rear_brake, 0, 1, false},
        {set_rider_steer, &rider::steer, -1, 1, false},
        {set_rider_dab, &rider::dab, 0, 1, true},
        {set_rider_back_up, &rider::back_up, 0, 1, true},
        {set_rider_lean, &rider::lean, -1, 1, true},
    };
    for (const auto &c : cases) {
        // The row index names the failing case. The loop must take rows by reference, since a copy
        // would have no place in the array to subtract from.
        SCOPED_TRACE(&c - cases);
        // The previous row left the countdown at 512, which would cut this row's values.
        r->crash_countdown = 0;
        c.set(r, 5);
        EXPECT_EQ(r->*c.field, c.high);
        c.set(r, -5);
        EXPECT_EQ(r->*c.field, c.low);
        c.set(r, 0.25f);
        EXPECT_EQ(r->*c.field, 0.25f);
        r->crash_countdown = 512;
        // The field still holds 0.25 here. A cut control has to read 0 afterwards, so the setter
        // must write zero in a crash and not just ignore the new value.
        c.set(r, 0.75f);
        EXPECT_EQ(r->*c.field, c.cut_when_crashed ? 0.0f : 0.75f);
    }
}

// A shift acts on the change of the lever, not on its position: 50 ticks held at 1 give one gear,
// and the lever has to return to 0 before it counts again.
TEST_F(rider_controls, HeldShiftShiftsOnceAndAbsentGearsAreSkipped)
{
    controls c = idle();
    c.shift = 1;
    for (int tick = 0; tick < 50; tick++)
        apply_bike_controls(r, &c);
    EXPECT_EQ(rider_gear(r), 1);
    // Eight more presses from gear 1 would reach 9 if nothing stopped them. The gear index stays
    // at the last gear the bike has.
    for (int press = 0; press < 8; press++) {
        c.shift = 0;
        apply_bike_controls(r, &c);
        c.shift = 1;
        apply_bike_controls(r, &c);
    }
    EXPECT_EQ(rider_gear(r), 4); // five gears: index 5 is absent
    c.shift = 0;
    apply_bike_controls(r, &c);
    c.shift = -1;
    apply_bike_controls(r, &c);
    EXPECT_EQ(rider_gear(r), 3);

    // Setting a gear directly obeys the same limits: index 5 falls back to 4 on this bike, and a
    // negative index becomes 0.
    set_rider_gear(r, 5);
    EXPECT_EQ(rider_gear(r), 4);
    set_rider_gear(r, -3);
    EXPECT_EQ(rider_gear(r), 0);
    shift_rider_gear(r, 2); // not a shift step
    EXPECT_EQ(rider_gear(r), 0);
    // The refused step is not remembered either: last_shift still holds the -1 of the down press
    // above.
    EXPECT_EQ(r->last_shift, -1);
    // With last_shift at -1 a step of 1 is a new press, so it is the crash countdown that blocks
    // this shift, not the held-lever rule.
    r->crash_countdown = 10;
    shift_rider_gear(r, 1);
    EXPECT_EQ(rider_gear(r), 0);

    // A six-speed bike reaches index 5.
    rider *six = create_bike("kx125", 1, "2", nullptr, nullptr, nullptr, nullptr);
    set_rider_gear(six, 5);
    EXPECT_EQ(rider_gear(six), 5);
    // TearDown knows only the fixture's own bike, so this one is destroyed here.
    destroy_bike(six);
}

// The lever runs opposite to the engagement: 0 is a released lever and a fully engaged clutch, and
// 0.875 already disengages it completely. Disengaging takes effect in one tick, engaging is
// limited to 4 per second.
TEST_F(rider_controls, ClutchLeverAndEngagementRate)
{
    controls c = idle();
    // Starting fully engaged shows that the drop to 0 happens in a single tick.
    r->clutch = 1;
    c.clutch = 0.875f;
    apply_bike_controls(r, &c);
    EXPECT_EQ(rider_clutch(r), 0);
    // 0.4375 / 0.875 = 0.5, so the target engagement is 0.5. From 0 the clutch gets only one
    // tick's step towards it, 4 / 128 = 0.03125.
    c.clutch = 0.4375f; // half way to disengaging
    apply_bike_controls(r, &c);
    EXPECT_FLOAT_EQ(rider_clutch(r), 4.0f / 128); // engages at 4 per second
    r->clutch = 0;
    c.clutch = 0;
    int ticks = 0;
    // The tick limit keeps the loop from hanging if the clutch never fully engages. At 1/32 per
    // tick, going from 0 to 1 takes exactly 32 ticks.
    while (rider_clutch(r) < 1 && ticks < 100) {
        apply_bike_controls(r, &c);
        ticks++;
    }
    EXPECT_EQ(ticks, 32);
    c.clutch = 0.4375f;
    apply_bike_controls(r, &c); // letting go is at once
    EXPECT_FLOAT_EQ(rider_clutch(r), 0.5f);
}

TEST_F(rider_controls, StickyDabTogglesOnEachPress)
{
    bike_setup.sticky_dab = 1;
    controls c = idle();
    // The press at tick 0 turns the dab on; holding and then releasing it change nothing. The 0.6
    // at tick 5 is a new press and turns it off, and easing back to 0.2 is not another press. A
    // dab that is on reads 1, however hard the button is pressed.
    float pattern[] = {1, 1, 1, 0, 0, 0.6f, 0.2f, 0};
    float expected[] = {1, 1, 1, 1, 1, 0, 0, 0};
    for (size_t i = 0; i < sizeof pattern / sizeof pattern[0]; i++) {
        c.dab = pattern[i];
        apply_bike_controls(r, &c);
        EXPECT_EQ(r->dab, expected[i]) << "tick " << i;
    }
    // Without the sticky option the dab follows the input's own strength.
    bike_setup.sticky_dab = 0;
    c.dab = 0.3f;
    apply_bike_controls(r, &c);
    EXPECT_FLOAT_EQ(r->dab, 0.3f);
}

// Only steering changes sign: 0.5 comes out as -0.5, while a lean of -0.25 keeps its sign. The
// throttle of 2 shows that player input gets the same clamping as direct calls to the setters.
TEST_F(rider_controls, SteeringIsReversedByDefault)
{
    controls c = idle();
    c.steer = 0.5f;
    c.throttle = 2;
    c.lean = -0.25f;
    c.back_up = 1;
    apply_bike_controls(r, &c);
    EXPECT_EQ(r->steer, -0.5f);
    EXPECT_EQ(rider_throttle(r), 1);
    EXPECT_EQ(r->lean, -0.25f);
    EXPECT_EQ(r->back_up, 1);
    bike_setup.reverse_steering = 0;
    apply_bike_controls(r, &c);
    EXPECT_EQ(r->steer, 0.5f);
    // The same input is applied again in a crash: throttle and lean drop to 0, steering carries
    // on.
    r->crash_countdown = 100;
    apply_bike_controls(r, &c);
    EXPECT_EQ(rider_throttle(r), 0);
    EXPECT_EQ(r->lean, 0);
    EXPECT_EQ(r->steer, 0.5f);
}

TEST_F(rider_controls, SetupSettersClampIntoTheirRanges)
{
    // Most rows go just past one end of a range and expect that end. Angles are in radians.
    // Several ranges do not start at 0: the two damping factors and the lock speeds start at 1,
    // the dab speed at 7. Rows with equal input and output show values that pass unchanged.
    struct {
        void (*set)(rider *, float);
        float rider::*field;
        float in, out;
    } cases[] = {
        {set_rider_leveling, &rider::leveling, 250, 200},
        {set_rider_leveling, &rider::leveling, -1, 0},
        {set_rider_roll_damping, &rider::roll_damping, 201, 200},
        {set_rider_roll_limit_angle, &rider::roll_limit_angle, 4, (float)M_PI},
        {set_rider_roll_limit_angle, &rider::roll_limit_angle, -0.1f, 0},
        {set_rider_roll_limit_factor, &rider::roll_limit_factor, 65, 64},
        {set_rider_steering_damping, &rider::steering_damping, 101, 100},
        {set_rider_steering_strength, &rider::steering_strength, 300, 200},
        {set_rider_max_steering_force, &rider::max_steering_force, 1001, 1000},
        {set_rider_direct_steering, &rider::direct_steering, 0.5f, 0.5f},
        {set_rider_direct_steering, &rider::direct_steering, 2, 1},
        {set_rider_slow_damping_speed, &rider::slow_damping_speed, 120, 100},
        {set_rider_slow_damping_factor, &rider::slow_damping_factor, 0, 1},
        {set_rider_slow_damping_factor, &rider::slow_damping_factor, 11, 10},
        {set_rider_land_damping_falloff, &rider::land_damping_falloff, 1.5f, 1},
        {set_rider_land_damping_factor, &rider::land_damping_factor, 0.5f, 1},
        {set_rider_land_damping_factor, &rider::land_damping_factor, 4, 3},
        {set_rider_full_lock_speed, &rider::full_lock_speed, 0, 1},
        {set_rider_full_lock_speed, &rider::full_lock_speed, 500, 500},
        {set_rider_restricted_lock_speed, &rider::restricted_lock_speed, -3, 1},
        {set_rider_restricted_lock, &rider::restricted_lock, 7, 7},
        {set_rider_auto_clutch_rpms, &rider::auto_clutch_rpms, 9000, 5000},
        {set_rider_brake_torque, &rider::brake_torque, 600, 500},
        {set_rider_rear_brake_torque, &rider::rear_brake_torque, -2, 0},
        {set_rider_max_dab_speed, &rider::max_dab_speed, 5, 7},
        {set_rider_max_dab_speed, &rider::max_dab_speed, 40, 30},
        {set_rider_max_dab_speed, &rider::max_dab_speed, 12, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        c.set(r, c.in);
        EXPECT_FLOAT_EQ(r->*c.field, c.out);
    }
    // The y value comes first, then z, and each is clamped to 0..1 separately.
    set_rider_springs(r, 2, -1);
    EXPECT_EQ(r->rider_yspring, 1);
    EXPECT_EQ(r->rider_zspring, 0);
    set_rider_spring_damping(r, 0.25f, 3);
    EXPECT_EQ(r->rider_ydamping, 0.25f);
    EXPECT_EQ(r->rider_zdamping, 1);
    // The first argument is a change to the front sprocket, the second to the rear. The stock
    // sizes are 13 and 48 teeth: the rear becomes 50, and the front stops at 3 where 13 - 20 would
    // be negative.
    set_rider_sprockets(r, -20, 2);
    EXPECT_FLOAT_EQ(r->final_drive, 50.0f / 3);
    // Arguments are fractions of the bike's own ranges, in the order compression, rebound, spring,
    // preload, oil level. They are clamped to 0..1 first, so 3 gives the full 120 and -1 gives the
    // softest spring. An oil level of 0.5 lands midway between 0.416667 and 0.25.
    set_rider_fork(r, 3, 0.5f, -1, 2, 0.5f);
    EXPECT_FLOAT_EQ(r->fork_compression, 120);
    EXPECT_FLOAT_EQ(r->fork_rebound, 16);
    EXPECT_FLOAT_EQ(r->fork_spring, 376.303f);
    EXPECT_FLOAT_EQ(r->fork_preload, 0.0833333f);
    EXPECT_FLOAT_EQ(r->fork_oil_level, (0.416667f + 0.25f) / 2);
    // Same scheme without an oil level: -1 gives no compression damping, 2 gives the full 1300 of
    // rebound, 1 the stiffest spring.
    set_rider_shock(r, -1, 2, 1, 0);
    EXPECT_EQ(r->shock_compression, 0);
    EXPECT_EQ(r->shock_rebound, 1300);
    EXPECT_FLOAT_EQ(r->shock_spring, 5174.16f);
    EXPECT_EQ(r->shock_preload, 0);
}

// Infinity is not treated as a very large number: a throttle of +infinity gives 0, not 1. A NaN
// that got into the rider would spread through the physics, since arithmetic on NaN yields NaN.
TEST_F(rider_controls, ValuesThatAreNotFiniteBecomeTheNeutralValue)
{
    // Neutral is 0, or the low end of a range that leaves 0 out.
    struct {
        void (*set)(rider *, float);
        float rider::*field;
        float neutral;
    } cases[] = {
        {set_rider_throttle, &rider::throttle, 0},
        {set_rider_clutch, &rider::clutch, 0},
        {set_rider_front_brake, &rider::front_brake, 0},
        {set_rider_rear_brake, &rider::rear_brake, 0},
        {set_rider_steer, &rider::steer, 0},
        {set_rider_dab, &rider::dab, 0},
        {set_rider_back_up, &rider::back_up, 0},
        {set_rider_lean, &rider::lean, 0},
        {set_rider_leveling, &rider::leveling, 0},
        {set_rider_roll_damping, &rider::roll_damping, 0},
        {set_rider_roll_limit_angle, &rider::roll_limit_angle, 0},
        {set_rider_roll_limit_factor, &rider::roll_limit_factor, 0},
        {set_rider_steering_damping, &rider::steering_damping, 0},
        {set_rider_steering_strength, &rider::steering_strength, 0},
        {set_rider_max_steering_force, &rider::max_steering_force, 0},
        {set_rider_direct_steering, &rider::direct_steering, 0},
        {set_rider_slow_damping_speed, &rider::slow_damping_speed, 0},
        {set_rider_slow_damping_factor, &rider::slow_damping_factor, 1},
        {set_rider_land_damping_falloff, &rider::land_damping_falloff, 0},
        {set_rider_land_damping_factor, &rider::land_damping_factor, 1},
        {set_rider_full_lock_speed, &rider::full_lock_speed, 1},
        {set_rider_restricted_lock_speed, &rider::restricted_lock_speed, 1},
        {set_rider_restricted_lock, &rider::restricted_lock, 0},
        {set_rider_auto_clutch_rpms, &rider::auto_clutch_rpms, 0},
        {set_rider_brake_torque, &rider::brake_torque, 0},
        {set_rider_rear_brake_torque, &rider::rear_brake_torque, 0},
        {set_rider_max_dab_speed, &rider::max_dab_speed, 7},
    };
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (const auto &c : cases)
        for (float v : bad) {
            SCOPED_TRACE(testing::Message() << (&c - cases) << " " << v);
            // A good value goes in first, so where the range starts at 0 the neutral result proves
            // that the bad value replaced it and was not merely ignored.
            c.set(r, 0.5f);
            c.set(r, v);
            EXPECT_EQ(r->*c.field, c.neutral);
        }
    for (float v : bad) {
        SCOPED_TRACE(v);
        set_rider_springs(r, v, v);
        EXPECT_EQ(r->rider_yspring, 0.0f);
        EXPECT_EQ(r->rider_zspring, 0.0f);
        set_rider_spring_damping(r, v, v);
        EXPECT_EQ(r->rider_ydamping, 0.0f);
        EXPECT_EQ(r->rider_zdamping, 0.0f);
        set_rider_sprockets(r, v, v);
        // A sprocket change that is not finite counts as no change, which leaves the stock ratio.
        EXPECT_FLOAT_EQ(r->final_drive, r->spec.rear_sprocket / r->spec.front_sprocket);
        set_rider_fork(r, v, v, v, v, v);
        EXPECT_EQ(r->fork_compression, 0.0f);
        // Fork and shock fractions fall to 0, meaning the low end of the bike's own range, which
        // need not be 0 itself.
        EXPECT_EQ(r->fork_spring, r->spec.fork_spring_min);
        EXPECT_EQ(r->fork_oil_level, r->spec.fork_oil_level_min);
        set_rider_shock(r, v, v, v, v);
        EXPECT_EQ(r->shock_rebound, 0.0f);
        EXPECT_EQ(r->shock_preload, r->spec.shock_preload_min);
        set_rider_mass_distribution(r, v); // as its low end, 0.33
        dMass torso;
        dBodyGetMass(r->bodies[body_torso], &torso);
        EXPECT_NEAR(torso.mass, 0.33 * r->spec.rider_mass, 1e-5);
    }
    // The player's controls pass through the same setters.
    controls broken = {NAN, NAN, INFINITY, -INFINITY, NAN, NAN, NAN, NAN, NAN};
    // A released lever would leave the clutch at 1. The 0 expected below shows that a broken lever
    // value ends as a disengaged clutch.
    r->clutch = 1;
    apply_bike_controls(r, &broken);
    EXPECT_EQ(r->steer, 0.0f);
    EXPECT_EQ(r->throttle, 0.0f);
    EXPECT_EQ(r->front_brake, 0.0f);
    EXPECT_EQ(r->rear_brake, 0.0f);
    EXPECT_EQ(r->clutch, 0.0f);
    EXPECT_EQ(r->dab, 0.0f);
    EXPECT_EQ(r->lean, 0.0f);
    EXPECT_EQ(r->gear, 0);
}

TEST_F(rider_controls, OptionBitsKeepEachOther)
{
    // The new bike already has options on from the default setup, so the word is cleared for exact
    // comparison.
    r->option_flags = 0;
    set_rider_arcade(r, 1);
    set_rider_stop_wheelies(r, 3);
    set_rider_auto_dab(r, 1);
    // The wheelie mode takes two bits starting at bit 1, so mode 3 appears as 6.
    EXPECT_EQ(r->option_flags, option_arcade | 6 | option_auto_dab);
    // Going from 3 to 2 has to clear the lower of the two bits, not just set the upper one, and
    // must leave arcade alone.
    set_rider_stop_wheelies(r, 2);
    EXPECT_EQ(rider_stop_wheelies(r), 2);
    EXPECT_EQ(rider_arcade(r), 1);
    set_rider_arcade(r, 0);
    set_rider_front_antilock(r, 1);
    set_rider_rear_antilock(r, 1);
    set_rider_auto_shift(r, 1);
    set_rider_air_steering(r, 1);
    // All eight bits are on by now except arcade, switched off above, and the lower wheelie bit,
    // which mode 2 leaves clear.
    EXPECT_EQ(r->option_flags, 255 & ~option_arcade & ~2);
    // The sum reaches 5 only if each getter returns exactly 1 and not its raw bit.
    EXPECT_EQ(rider_front_antilock(r) + rider_rear_antilock(r) + rider_auto_shift(r) +
                  rider_auto_dab(r) + rider_air_steering(r),
              5);
    set_rider_auto_dab(r, 0);
    EXPECT_EQ(rider_auto_dab(r), 0);
    EXPECT_EQ(rider_auto_shift(r), 1);
}

TEST_F(rider_controls, SetupConversionsFromWorkshopUnits)
{
    struct {
        // Damping is exponential around 50: the factor is 2 to the power (adjustment - 50) / 50.
        // So 75 gives 2^0.5 = 1.414, and fork compression becomes 60 * 1.414 = 84.85.
        float adjustment, factor;
    } damping[] = {{50, 1}, {0, 0.5f}, {100, 2}, {75, 1.41421356f}};
    for (const auto &d : damping) {
        bike_setup.fork_compression_adjustment = d.adjustment;
        bike_setup.shock_rebound_adjustment = d.adjustment;
        apply_bike_setup(r);
        EXPECT_NEAR(r->fork_compression, 60 * d.factor, 1e-4) << d.adjustment;
        EXPECT_NEAR(r->shock_rebound, 650 * d.factor, 1e-3) << d.adjustment;
    }
    // Drops the damping adjustments left by the loop.
    bike_setup = default_bike_setup;
    // Angles are entered in degrees and speeds in mph, and the rider stores radians and ft/s: 15
    // mph * 22 / 15 = 22 ft/s. Spring and damping settings are percentages, so 25 becomes 0.25.
    bike_setup.roll_limit_angle = 90;
    bike_setup.restricted_lock = 45;
    bike_setup.max_dab_speed = 15;
    bike_setup.front_sprocket_adjustment = 1;
    bike_setup.rear_sprocket_adjustment = -2;
    bike_setup.fork_spring_rate_adjustment = 100;
    bike_setup.fork_oil_level_adjustment = 0;
    bike_setup.shock_preload_adjustment = 100;
    bike_setup.rider_zspring = 25;
    bike_setup.rider_ydamping = 80;
    bike_setup.slow_damping_factor = 0;
    apply_bike_setup(r);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)M_PI / 2);
    EXPECT_FLOAT_EQ(r->restricted_lock, (float)M_PI / 4);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 22);
    // Stock 13 and 48 teeth, changed by +1 and -2, give 14 and 46.
    EXPECT_FLOAT_EQ(r->final_drive, 46.0f / 14);
    EXPECT_FLOAT_EQ(r->fork_spring, 913.878f);
    EXPECT_FLOAT_EQ(r->fork_oil_level, 0.416667f);
    EXPECT_FLOAT_EQ(r->shock_preload, 0.0275f);
    EXPECT_FLOAT_EQ(r->rider_zspring, 0.25f);
    EXPECT_FLOAT_EQ(r->rider_ydamping, 0.8f);
    EXPECT_EQ(r->slow_damping_factor, 1);
    // The defaults: level-5 stability, 20 mph dab speed, arcade on, front antilock.
    bike_setup = default_bike_setup;
    apply_bike_setup(r);
    EXPECT_EQ(r->roll_damping, 80);
    EXPECT_EQ(r->direct_steering, 0);
    EXPECT_EQ(r->slow_damping_speed, 40);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 20 * 22.0f / 15);
    EXPECT_FLOAT_EQ(r->roll_limit_angle, 35 * (float)M_PI / 180);
    // The whole word is compared, so this also requires the rear antilock and both wheelie bits to
    // be off.
    EXPECT_EQ(r->option_flags,
              option_air_steering | option_front_antilock | option_auto_shift | option_auto_dab |
                  option_arcade);

    // The menu choice is not the stored mode: choice 1 selects mode 3, and only 0 and 2 map to
    // themselves.
    struct {
        int32_t choice, mode;
    } wheelies[] = {{0, 0}, {1, 3}, {2, 2}};
    for (const auto &w : wheelies) {
        bike_setup.stop_wheelies = w.choice;
        apply_bike_setup(r);
        EXPECT_EQ(rider_stop_wheelies(r), w.mode) << w.choice;
    }
    // The default setup asks for arcade, but the global switch overrides it.
    arcade_disabled = 1;
    apply_bike_setup(r);
    EXPECT_EQ(rider_arcade(r), 0);
    // In the setup these two fields choose antilock for each brake, not how hard it is applied.
    bike_setup.rear_brake = 1;
    bike_setup.front_brake = 0;
    bike_setup.auto_shift = 0;
    apply_bike_setup(r);
    EXPECT_EQ(rider_rear_antilock(r), 1);
    EXPECT_EQ(rider_front_antilock(r), 0);
    EXPECT_EQ(rider_auto_shift(r), 0);
    EXPECT_EQ(rider_air_steering(r), 1); // not a menu setting
}

// The rider's mass of 5.46875 is split between two bodies: the given fraction goes to the torso
// and the rest is added to the frame's own 4.735.
TEST_F(rider_controls, MassDistributionMovesTheRidersWeight)
{
    set_rider_mass_distribution(r, 0.5f);
    dMass frame, torso;
    dBodyGetMass(r->bodies[body_frame], &frame);
    dBodyGetMass(r->bodies[body_torso], &torso);
    EXPECT_NEAR(frame.mass, 4.735 + 5.46875 / 2, 1e-5);
    EXPECT_NEAR(torso.mass, 5.46875 / 2, 1e-5);
    // The inertia has to follow the mass, here 0.4 per unit of mass, or the lighter torso would
    // turn as if it still had its old weight.
    EXPECT_NEAR(torso.I[0], 0.4 * 5.46875 / 2, 1e-5);
    float total = r->total_mass;
    set_rider_mass_distribution(r, 0.9f); // outside 0.33..0.5
    dBodyGetMass(r->bodies[body_torso], &torso);
    EXPECT_NEAR(torso.mass, 5.46875 / 2, 1e-5);
    // Moving weight between the bodies must not change the total.
    EXPECT_EQ(r->total_mass, total);
}

TEST_F(rider_controls, PersonalitiesByName)
{
    struct {
        const char *name;
        int32_t index;
    } cases[] = {{"steady", 1}, {"charger", 2}, {"sharp", 3}, {"tester", 4},
                 {"empty", 1},  {"Sharp", 1},   {"", 1}};
    for (const auto &c : cases) {
        // No case expects 0, so a call that sets nothing cannot pass on the previous row's result.
        r->personality = 0;
        // A name that is not matched exactly gives 1, the same as "steady"; "Sharp" shows that
        // case matters.
        set_rider_personality(r, c.name);
        EXPECT_EQ(r->personality, c.index) << c.name;
    }
}

TEST_F(rider_controls, Accessors)
{
    EXPECT_EQ(rider_frame_body(r), r->bodies[body_frame]);
    EXPECT_EQ(rider_torso_body(r), r->bodies[body_torso]);
    EXPECT_EQ(rider_gate_tick(r, 0), -1);
    // The -1 in the middle is an ordinary stored entry: it does not end the list, and index 2
    // still reads 300. Indexes outside the list also read -1.
    int32_t ticks[] = {100, -1, 300};
    for (int32_t t : ticks)
        growable_append(&r->gate_ticks, &t);
    EXPECT_EQ(rider_gate_tick(r, 0), 100);
    EXPECT_EQ(rider_gate_tick(r, 2), 300);
    EXPECT_EQ(rider_gate_tick(r, 3), -1);
    EXPECT_EQ(rider_gate_tick(r, -1), -1);
    // 22 ft/s ahead (along -z) is 15 mph; turned half round it reads backwards.
    dBodySetLinearVel(r->bodies[body_frame], 3, 1, -22);
    // The 3 ft/s sideways and 1 ft/s upwards must not count.
    EXPECT_FLOAT_EQ(rider_forward_speed_mph(r), 15);
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, M_PI);
    // The velocity stays as it was in world axes; only the bike's own forward direction turns, so
    // the same motion now counts as backwards.
    dBodySetRotation(r->bodies[body_frame], turned);
    EXPECT_NEAR(rider_forward_speed_mph(r), -15, 1e-5);
    r->stopped = 1;
    EXPECT_TRUE(rider_stopped_unfinished(r));
    r->finished = 1;
    EXPECT_FALSE(rider_stopped_unfinished(r));
}

// Adds a second bike as race leader and a short course. Gates count from 0: lap 1 ends at gate 2
// and lap 2 at gate 4. Tests call pass_gates for each rider, then lead, then check_rider_finished,
// which compares the rider's tick at a lap line with the leader's finish tick.
class rider_finishing : public rider_controls {
protected:
    void SetUp() override
    {
        rider_controls::SetUp();
        leader = create_bike("kx125", 1, "2", nullptr, nullptr, nullptr, nullptr);
        riders[1] = leader;
        first_lap_length = 3;
        normal_lap_length = 2;
        final_lap = 2; // the finish is gate 3 + 2 - 1 = 4
    }
    void TearDown() override
    {
        // The table entry is cleared before the bike is destroyed, so it never points at a dead
        // rider.
        riders[1] = nullptr;
        destroy_bike(leader);
        standings_count = 0;
        first_lap_length = normal_lap_length = 0;
        final_lap = 0;
        rider_controls::TearDown();
    }
    // Adds to the gates already passed, so repeated calls carry the ride on. gates_passed is kept
    // equal to the number of stored ticks.
    static void pass_gates(rider *who, std::initializer_list<int32_t> ticks)
    {
        for (int32_t t : ticks)
            growable_append(&who->gate_ticks, &t);
        who->gates_passed = who->gate_ticks.count;
    }
    // Copies the leader's gate count as it is now, so it has to be called again after the leader
    // passes more gates. The 1 is the leader's slot in riders.
    void lead() { standings[0] = {1, leader->gates_passed, 0}, standings_count = 2; }
    rider *leader = nullptr;
};

TEST_F(rider_finishing, FinishedAtTheFirstLapLineAfterTheLeader)
{
    pass_gates(leader, {10, 20, 30, 40, 50});
    lead();
    pass_gates(r, {12, 22, 32}); // lap 1 done at 32, before the leader's finish at 50
    EXPECT_EQ(check_rider_finished(r), 0);
    pass_gates(r, {42});
    EXPECT_EQ(check_rider_finished(r), 0); // mid-lap: still judged by gate 2
    // Gate 4 at tick 52 is the first lap line this rider crosses after the leader's finish at 50.
    pass_gates(r, {52});
    EXPECT_EQ(check_rider_finished(r), 1);
    EXPECT_EQ(r->finished, 1);
    r->gate_ticks.count = 0; // once finished, stays finished
    EXPECT_EQ(check_rider_finished(r), 1);
}

TEST_F(rider_finishing, NothingToJudgeReadsNothing)
{
    pass_gates(leader, {10, 20, 30, 40});
    lead();
    pass_gates(r, {12, 22, 32, 42, 52});
    EXPECT_EQ(check_rider_finished(r), 0); // the leader is one gate short

    // This fills gate 4, but with -1. The rider's own 52 is later than -1, so a plain comparison
    // of ticks would wrongly finish him.
    pass_gates(leader, {-1});
    lead();
    EXPECT_EQ(check_rider_finished(r), 0); // the leader's finish tick is unknown

    leader->gate_ticks.count = 0; // passed gates but no ticks stored
    // The gate count alone would put the leader past the finish; the stored ticks have to be
    // checked as well.
    leader->gates_passed = 9;
    lead();
    EXPECT_EQ(check_rider_finished(r), 0);

    standings_count = 0;
    EXPECT_EQ(check_rider_finished(r), 0);
    lead();
    // A lap length of 0 gives no lap lines to judge by.
    normal_lap_length = 0;
    EXPECT_EQ(check_rider_finished(r), 0);
    normal_lap_length = 2;
    standings[0].slot = 160;
    EXPECT_EQ(check_rider_finished(r), 0);
    standings[0].slot = 5; // an empty slot
    EXPECT_EQ(check_rider_finished(r), 0);
    // None of the refused checks may leave the finished flag set.
    EXPECT_EQ(r->finished, 0);
}

TEST_F(rider_finishing, FinalLapZeroFinishesAtTheFirstLapLine)
{
    final_lap = 0; // the finish is gate 0
    pass_gates(leader, {10});
    lead();
    EXPECT_EQ(check_rider_finished(r), 0); // no gate of its own yet
    // With only one gate passed the rider has no full lap behind him, so gate 0 is compared: tick
    // 11 against the leader's 10.
    pass_gates(r, {11});
    EXPECT_EQ(check_rider_finished(r), 1); // before the first lap: gate 0
}

} // namespace
