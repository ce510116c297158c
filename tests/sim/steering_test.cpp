// Steering and balance: a steer input at riding speed, the steady turn, the
// lock that narrows with speed, the upset after a bump, arcade steering.
#include "riding_fixture.h"

#include <cmath>

using sim_test::riding;

namespace {

double lean(const rider *r) { return body_lean_angle(r->bodies[body_frame]); }

// The heading of the bike's nose (its -z axis) in the ground plane: 0 along
// -z, positive turning toward +x (the rider's right at the start).
double heading(const rider *r)
{
    dVector3 f;
    dBodyVectorToWorld(r->bodies[body_frame], 0, 0, -1, f);
    return std::atan2(f[0], -f[2]);
}

// The lean of bike and rider together: the angle from upright of the line
// from the middle of the two tyre contacts to the centre of mass, seen along
// the heading; positive to the left.
double mass_lean(const rider *r)
{
    double c[3] = {0, 0, 0}, m = 0;
    for (dBodyID b : r->bodies) {
        dMass mass;
        dBodyGetMass(b, &mass);
        const dReal *p = dBodyGetPosition(b);
        for (int k = 0; k < 3; ++k) c[k] += mass.mass * p[k];
        m += mass.mass;
    }
    double d[3];
    for (int k = 0; k < 3; ++k) d[k] = c[k] / m - 0.5 * (r->front_contact.point[k] + r->rear_contact.point[k]);
    dVector3 f;
    dBodyVectorToWorld(r->bodies[body_frame], 0, 0, -1, f);
    double h = std::hypot(f[0], f[2]);
    double across = d[0] * (-f[2] / h) + d[2] * (f[0] / h); // toward the right of the heading
    return std::atan2(-across, d[1]);
}

// Throttle on below the wanted speed, off above it, in first gear.
void hold_speed(rider *b, float steer, double wanted)
{
    set_rider_steer(b, steer);
    set_rider_clutch(b, 1);
    const dReal *v = dBodyGetLinearVel(b->bodies[body_frame]);
    set_rider_throttle(b, v[0] * v[0] + v[1] * v[1] + v[2] * v[2] < wanted * wanted ? 0.4f : 0.0f);
}

// The steering torque that the last physics step put on the front wheel,
// about the steering axis.
double steering_torque(const rider *r)
{
    const bike_spec &s = r->spec;
    double a[3], length = 0;
    for (int k = 0; k < 3; ++k) {
        a[k] = s.fork_upper_position[k] - s.fork_lower_position[k];
        length += a[k] * a[k];
    }
    dVector3 axis;
    dBodyVectorToWorld(r->bodies[body_frame], a[0] / std::sqrt(length), a[1] / std::sqrt(length),
                       a[2] / std::sqrt(length), axis);
    const dReal *t = dBodyGetTorque(r->bodies[body_front_wheel]);
    return t[0] * axis[0] + t[1] * axis[1] + t[2] * axis[2];
}

// A bike ridden with the setup the menus start with (steering by lean),
// arcade off unless asked.
class steering : public riding {
protected:
    rider *menu_bike(float x, float z, bool arcade = false)
    {
        rider *r = add_bike(x, z);
        bike_setup = default_bike_setup;
        apply_bike_setup(r);
        set_rider_arcade(r, arcade ? 1 : 0);
        return r;
    }
    /// Every body moving ahead at `wheel_speed`, the front wheel rolling so
    /// and sliding sideways so that its travel is the angle `travel` off the
    /// plane of the fork (seen across the steering axis).
    void rolling_pose(rider *r, double wheel_speed, double travel)
    {
        const bike_spec &s = r->spec;
        double a[3], length = 0;
        for (int k = 0; k < 3; ++k) {
            a[k] = s.fork_upper_position[k] - s.fork_lower_position[k];
            length += a[k] * a[k];
        }
        double across_axis = a[1] / std::sqrt(length); // the forward speed's part square to the axis
        for (dBodyID b : r->bodies) {
            dBodySetLinearVel(b, 0, 0, -wheel_speed);
            dBodySetAngularVel(b, 0, 0, 0);
            dBodySetForce(b, 0, 0, 0);
            dBodySetTorque(b, 0, 0, 0);
        }
        dBodySetLinearVel(r->bodies[body_front_wheel], -std::tan(travel) * wheel_speed * across_axis, 0,
                          -wheel_speed);
        double radius = s.front_wheel.torus_radius + s.front_wheel.tube_radius;
        dBodySetAngularVel(r->bodies[body_front_wheel], -wheel_speed / radius, 0, 0);
        dJointGroupEmpty(contact_group);
    }
};

} // namespace

TEST_F(steering, ASteerInputLeansAndTurnsTheBikeTowardItsSideUntilTheTurnIsSteady)
{
    // Steering by lean at 20 ft/s: a right steer leans right and turns right,
    // a left one mirrors it. The turn settles, and bike and rider together
    // then lean as the speed and the radius need: tan lean = v w / g.
    double first_lean[2], first_turn[2], settled[2];
    const float steers[2] = {0.1f, -0.1f};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(steers[k]);
        float steer = steers[k];
        rider *r = menu_bike(500, 900);
        run(0.5);
        launch(r, -20);
        double h0 = heading(r);
        run(1.5, [steer](rider *b) { hold_speed(b, steer, 20); });
        first_lean[k] = lean(r);
        first_turn[k] = heading(r) - h0;
        double side = steer > 0 ? 1 : -1; // right is a negative lean, a positive turn
        EXPECT_LT(first_lean[k] * side, -0.1);
        EXPECT_GT(first_turn[k] * side, 0.1);
        run(5.0, [steer](rider *b) { hold_speed(b, steer, 20); });
        double before = lean(r);
        run(1.0, [steer](rider *b) { hold_speed(b, steer, 20); });
        settled[k] = lean(r);
        EXPECT_NEAR(settled[k], before, 0.01); // steady
        double yaw = dBodyGetAngularVel(r->bodies[body_frame])[1];
        double needed = std::atan(speed(r) * yaw / 32.0);
        EXPECT_NEAR(mass_lean(r), needed, 0.1 * std::fabs(needed)) << settled[k];
        EXPECT_GT(std::fabs(needed), 0.1);
        destroy_bike(r);
        bikes.clear();
    }
    EXPECT_NEAR(first_lean[0], -first_lean[1], 1e-3);
    EXPECT_NEAR(first_turn[0], -first_turn[1], 1e-3);
    EXPECT_NEAR(settled[0], -settled[1], 1e-3);
}

TEST_F(steering, TheLockNarrowsWithSpeed)
{
    // Full lock pi/4 up to 10 ft/s, 5 degrees from 50 ft/s, in 1/speed
    // between (0.349 rad at 20 ft/s). When the front wheel's travel points
    // past about 1.125 times the lock, the steering torque is forced toward
    // it (+0.25 of the largest force) whatever the rider asks (here -112.5).
    rider *r = add_bike(200, 200);
    run(0.5);
    set_rider_direct_steering(r, 1);
    set_rider_full_lock_speed(r, 10);
    set_rider_restricted_lock_speed(r, 50);
    set_rider_restricted_lock(r, 5 * (float)M_PI / 180);
    struct {
        double wheel_speed, travel;
        bool forced;
    } cases[] = {
        {10, 0.5, false}, {10, 1.0, true},  // lock 0.785: forced from 0.899
        {20, 0.3, false}, {20, 0.46, true}, // lock 0.349: forced from 0.408
        {50, 0.05, false}, {50, 0.16, true}, // lock 0.087: forced from 0.113
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wheel_speed << " ft/s, travel " << c.travel);
        rolling_pose(r, c.wheel_speed, c.travel);
        ASSERT_NEAR(travel_steer_angle(r), c.travel, 0.02);
        ASSERT_GT(r->front_contact.depth, 0.0f);
        set_rider_steer(r, -1);
        update_rider_physics(r, 1);
        double expected = c.forced ? 0.25 * r->max_steering_force : -1.5 * r->steering_strength;
        EXPECT_NEAR(steering_torque(r), expected, 1e-3);
    }
}

TEST_F(steering, ABumpFromAnotherRiderUpsetsTheBalanceAndThenLimitsIt)
{
    // The roll damping's torque l of a bike rolling at 2.5 rad/s: a bump timer
    // above 192 turns it round (fully from 256), from 192 down to 0 it is
    // limited to 200 (192 - b) / 192. The timer counts down once first.
    rider *r = add_bike(200, 200);
    run(0.5);
    set_rider_direct_steering(r, 1);
    set_rider_steer(r, 0);
    auto torque_with_bump = [&](float bump) {
        rolling_pose(r, 20, 0);
        dBodySetAngularVel(r->bodies[body_frame], 0, 0, 2.5);
        r->land_damping = 1;
        r->bump_timer = bump < 0 ? bump - 1 : bump + 1;
        update_rider_physics(r, 1);
        EXPECT_EQ(r->bump_timer, bump);
        return steering_torque(r);
    };
    double free = torque_with_bump(0);
    ASSERT_GT(std::fabs(free), 1.5 * 100 * 1.2); // beyond the limit at 96, within the largest force
    ASSERT_LT(std::fabs(free), r->max_steering_force);
    EXPECT_NEAR(torque_with_bump(256), -free, 1e-6);
    EXPECT_NEAR(torque_with_bump(224), -free / 2, 1e-6);
    EXPECT_NEAR(torque_with_bump(192), 0.0, 1e-6);
    EXPECT_NEAR(torque_with_bump(96), std::copysign(1.5 * 100, free), 1e-6);
    EXPECT_NEAR(torque_with_bump(-300), free, 1e-6); // a protected rider is not upset
}

TEST_F(steering, ArcadeSteeringHoldsTheLeanTheInputAsksFor)
{
    // A lean of -pi/4 x steer, held by a roll motor, at 25 ft/s.
    for (float steer : {0.2f, -0.4f, 0.0f}) {
        SCOPED_TRACE(steer);
        rider *r = menu_bike(500, 900, true);
        run(0.5);
        launch(r, -25);
        run(2.0, [steer](rider *b) { hold_speed(b, steer, 25); });
        EXPECT_NEAR(lean(r), -M_PI / 4 * steer, 0.01);
        EXPECT_GT(speed(r), 20.0);
        destroy_bike(r);
        bikes.clear();
    }
}
