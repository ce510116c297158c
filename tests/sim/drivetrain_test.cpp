// Drivetrain options on a riding bike: the wheelie cut, the front-brake
// release, rear antilock and automatic shifting.
#include "riding_fixture.h"

#include <cmath>
#include <vector>

using sim_test::riding;

namespace {

double height_above_ground(const rider *r, int body)
{
    const dReal *p = dBodyGetPosition(r->bodies[body]);
    return p[1] - terrain_height(track_terrain, (float)p[0], (float)p[2]);
}

} // namespace

TEST_F(riding, TheWheelieCutKeepsTheFrontWheelDownUnderFullThrottle)
{
    // Standing on the brakes, rider back and heavy on top; then full throttle
    // in first gear. Without the cut the front comes up and over; with it the
    // front only leaves the ground for a moment.
    double rise[2];
    int airborne[2];
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut);
        rider *r = add_bike(200, 900, 0.2f);
        set_rider_stop_wheelies(r, cut ? 1 : 0);
        set_rider_auto_shift(r, 0);
        set_rider_mass_distribution(r, 0.5f);
        run(1.0, [](rider *b) {
            set_rider_front_brake(b, 1);
            set_rider_rear_brake(b, 1);
            set_rider_clutch(b, 0);
        });
        double rest = height_above_ground(r, body_front_wheel);
        rise[cut] = 0;
        airborne[cut] = 0;
        for (int k = 0; k < 256 && !HasFatalFailure(); ++k) {
            tick([](rider *b) {
                set_rider_throttle(b, 1);
                set_rider_clutch(b, 1);
                set_rider_lean(b, 1);
                set_rider_front_brake(b, 0);
                set_rider_rear_brake(b, 0);
            });
            rise[cut] = std::fmax(rise[cut], height_above_ground(r, body_front_wheel) - rest);
            airborne[cut] += r->front_contact.depth == 0.0f;
        }
        EXPECT_EQ(rider_gear(r), 0);
        destroy_bike(r);
        bikes.clear();
    }
    EXPECT_GT(rise[0], 2.0);
    EXPECT_GT(airborne[0], 128);
    EXPECT_LT(rise[1], 0.3);
    EXPECT_LT(airborne[1], 40);
}

TEST_F(riding, TheFrontBrakeReleaseLetsALiftedRearWheelComeDown)
{
    // Rider forward, a strong front brake from 45 ft/s: without the release
    // the rear comes up and over the front; with it the brake lets go while
    // only the front touches, and the rear stays near the ground.
    double rise[2];
    for (int release = 0; release < 2; ++release) {
        SCOPED_TRACE(release);
        rider *r = add_bike(200, 900);
        set_rider_stop_wheelies(r, release ? 2 : 0);
        set_rider_brake_torque(r, 500);
        run(0.5);
        launch(r, -45);
        double rest = height_above_ground(r, body_rear_wheel);
        rise[release] = 0;
        for (int k = 0; k < 384 && !HasFatalFailure(); ++k) {
            tick([](rider *b) {
                set_rider_front_brake(b, 1);
                set_rider_clutch(b, 0);
                set_rider_lean(b, -1);
            });
            rise[release] = std::fmax(rise[release], height_above_ground(r, body_rear_wheel) - rest);
        }
        EXPECT_LT(speed(r), 1.0); // it stops either way
        destroy_bike(r);
        bikes.clear();
    }
    EXPECT_GT(rise[0], 2.0);
    EXPECT_LT(rise[1], 0.4);
}

TEST_F(riding, RearAntilockKeepsTheRearWheelTurningUnderAFullRearBrake)
{
    // From 40 ft/s on the rear brake alone: locked, the rear wheel slides
    // nearly all the way; with antilock it keeps rolling most of the time.
    double rolling_share[2];
    for (int antilock = 0; antilock < 2; ++antilock) {
        SCOPED_TRACE(antilock);
        rider *r = add_bike(200, 900);
        set_rider_rear_antilock(r, antilock);
        run(0.5);
        launch(r, -40);
        const double radius = r->spec.rear_wheel.torus_radius + r->spec.rear_wheel.tube_radius;
        int rolling = 0, ticks = 0;
        while (speed(r) > 3.0 && ticks < 128 * 8 && !HasFatalFailure()) {
            tick([](rider *b) {
                set_rider_rear_brake(b, 1);
                set_rider_clutch(b, 0);
            });
            rolling += dJointGetHingeAngleRate(r->joints[joint_rear_axle]) * radius > 0.5 * speed(r);
            ++ticks;
        }
        EXPECT_LT(ticks, 128 * 8);
        rolling_share[antilock] = (double)rolling / ticks;
        destroy_bike(r);
        bikes.clear();
    }
    EXPECT_LT(rolling_share[0], 0.1);
    EXPECT_GT(rolling_share[1], 0.8);
}

TEST_F(riding, AutomaticShiftingChangesGearAtMostEveryThirtyTwoTicks)
{
    // Up through the gears at full throttle, then down on the front brake:
    // every change falls on a tick that is a multiple of 32.
    rider *r = add_bike(200, 1000);
    set_rider_auto_shift(r, 1);
    run(0.5);
    std::vector<int> changes;
    int gear = rider_gear(r);
    auto watch = [&](const std::function<void(rider *)> &controls, double seconds) {
        for (int k = 0; k < (int)(seconds * 128) && !HasFatalFailure(); ++k) {
            int32_t now = race_tick; // the tick the physics step runs in
            tick(controls);
            if (rider_gear(r) != gear) {
                changes.push_back(now);
                gear = rider_gear(r);
            }
        }
    };
    watch([](rider *b) { set_rider_throttle(b, 1); set_rider_clutch(b, 1); }, 6.0);
    int top = gear;
    watch([](rider *b) { set_rider_throttle(b, 0); set_rider_front_brake(b, 0.6f); }, 6.0);
    EXPECT_GE(top, 3);
    EXPECT_LT(gear, top);
    ASSERT_GE(changes.size(), 4u);
    for (size_t k = 0; k < changes.size(); ++k) {
        EXPECT_EQ(changes[k] % 32, 0) << changes[k];
        if (k > 0) {
            EXPECT_GE(changes[k] - changes[k - 1], 32);
        }
    }
}
