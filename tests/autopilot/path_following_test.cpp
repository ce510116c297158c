// Path following: the rider's position along its path, the speed control,
// the turn toward the aim, the lean a turn needs, traffic, take-offs.
#include "computer_rider_fixture.h"

#include "autopilot/autopilot.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A rider record with only a frame body and a path, enough for the path queries.
class PathPosition : public ::testing::Test {
protected:
    dWorldID world = nullptr;
    std::unique_ptr<rider> r = std::make_unique<rider>();

    void SetUp() override
    {
        world = dWorldCreate();
        r->bodies[body_frame] = dBodyCreate(world);
        growable_init(&r->path, sizeof(line_sample));
        // Ten points along -z, 4 ft apart, from z = 10.
        for (int32_t k = 0; k < 10; k++) {
            line_sample p = {0.5f, 1.0f, 10.0f - 4.0f * (float)k, 20.0f, 0.0f};
            growable_append(&r->path, &p);
        }
    }
    void TearDown() override
    {
        growable_free(&r->path);
        dWorldDestroy(world);
    }
    void place(double z, bool facing_back = false)
    {
        dBodySetPosition(r->bodies[body_frame], 0, 2, z);
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 1, 0, facing_back ? M_PI : 0.0);
        dBodySetRotation(r->bodies[body_frame], R);
    }
};

TEST_F(PathPosition, FirstPointAheadWithTheFractionBeyondIt)
{
    struct entry {
        const char *name;
        double z;
        bool facing_back;
        int32_t path_index;
        float want;
    };
    const entry table[] = {
        {"halfway between points 2 and 3", 0, false, 8, 3.5f},
        {"a quarter before point 3", -1, false, 8, 3.75f},
        {"the point before the aim is behind", 0, false, 3, 3.0f},
        {"aim at the first point", 0, false, 0, 0.0f},
        {"the whole path ahead", 20, false, 8, 0.0f},
        {"facing away from the points", 0, true, 8, 8.0f},
        {"aim past the end", 0, false, 25, 3.5f},
    };
    for (const entry &e : table) {
        place(e.z, e.facing_back);
        r->path_index = e.path_index;
        EXPECT_FLOAT_EQ(nearest_path_index(r.get()), e.want) << e.name;
    }
    r->path.count = 0;
    r->path_index = 0;
    EXPECT_EQ(nearest_path_index(r.get()), 0.0f);
}


// ---------------------------------------------------------------------------
// Driving a bike posed on flat ground, without physics.

using autopilot_test::computer_rider;

class path_driving : public computer_rider {
protected:
    rider *b = nullptr;
    void SetUp() override
    {
        computer_rider::SetUp();
        start_tick = -5000; // long after the start
        race_tick = 10000;
        b = add_computer_rider(512, 512);
        b->gates_passed = 1;
        b->last_advance_tick = race_tick;
    }
    /// The frame body's angular velocity set in its own frame.
    static void set_body_rates(rider *r, double wx, double wy, double wz)
    {
        dVector3 w;
        dBodyVectorToWorld(r->bodies[body_frame], wx, wy, wz, w);
        dBodySetAngularVel(r->bodies[body_frame], w[0], w[1], w[2]);
    }
    /// A path along a circle of radius `radius` (negative: to the left)
    /// starting at the frame's position along its heading -z, points 0.25 s
    /// apart at `speed`; the aim at point 1.
    void circle_path(float radius, float speed, int32_t count = 40)
    {
        const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
        float cx = (float)p[0] + radius, cz = (float)p[2];
        float step = speed * 0.25f / std::fabs(radius);
        for (int32_t k = 0; k < count; k++) {
            float a = (float)k * step;
            float x = cx - radius * std::cos(a), z = cz - std::fabs(radius) * std::sin(a);
            add_point(b, x, z, speed);
        }
        ((line_sample *)b->path.data)[0].y = (float)p[1];
        b->path_index = 1;
    }
};

TEST_F(path_driving, control_speed_table)
{
    struct entry {
        const char *name;
        bool rear_touches;
        float front_height; // above the rear wheel
        float pitch_rate;   // frame, about its x axis (positive: nose up)
        int32_t gear;
        float rpm;
        float v, target;
        float throttle, front_brake, rear_brake, clutch;
    };
    const float down = b->spec.shift_down_rpm;
    const entry table[] = {
        {"in the air, level: no throttle", false, 0.0f, 0.0f, 2, 8000, 30, 30, 0, 0, 0, 0.125f},
        {"in the air, nose high: the braked rear wheel drops it", false, 1.5f, 0.0f, 2, 8000, 30, 30, 0, 0, 1, 0},
        {"nose high and dropping fast: let it", false, 1.5f, -0.5f, 2, 8000, 30, 30, 0, 0, 0, 0.125f},
        {"nose low and falling: throttle lifts it", false, -1.0f, -0.5f, 2, 8000, 30, 30, 1, 0, 0, 0.125f},
        {"nose falling very fast", false, 0.5f, -1.0f, 2, 8000, 30, 30, 1, 0, 0, 0.125f},
        {"well below the target", true, 0, 0, 2, 8000, 20, 30, 1, 0, 0, 1},
        {"within 1 ft/s below", true, 0, 0, 2, 8000, 29.5f, 30, 0.5f, 0, 0, 1},
        {"at the target", true, 0, 0, 2, 8000, 30, 30, 0, 0, 0, 1},
        {"half a foot per second over: brakes half on", true, 0, 0, 2, 8000, 30.5f, 30, 0, 0.5f, 0.5f, 1},
        {"far over: full brakes", true, 0, 0, 2, 8000, 40, 30, 0, 1, 1, 1},
        {"gear 0 below the shift-down rpm less 1000: clutch out", true, 0, 0, 0, down - 1000, 10, 30, 1, 0, 0, 0},
        {"gear 0 half way", true, 0, 0, 0, down - 500, 10, 30, 1, 0, 0, 0.5f},
        {"gear 0 at the shift-down rpm", true, 0, 0, 0, down, 10, 30, 1, 0, 0, 1},
    };
    for (const entry &e : table) {
        SCOPED_TRACE(e.name);
        b->rear_contact.depth = e.rear_touches ? 0.1f : 0.0f;
        const dReal *rear = dBodyGetPosition(b->bodies[body_rear_wheel]);
        const dReal *front = dBodyGetPosition(b->bodies[body_front_wheel]);
        dBodySetPosition(b->bodies[body_front_wheel], front[0], rear[1] + e.front_height, front[2]);
        set_body_rates(b, e.pitch_rate, 0, 0);
        b->gear = e.gear;
        b->engine_speed = e.rpm / 9.549296585513721f;
        control_speed(b, e.v, e.target);
        EXPECT_NEAR(b->throttle, e.throttle, 1e-4);
        EXPECT_NEAR(b->front_brake, e.front_brake, 1e-4);
        EXPECT_NEAR(b->rear_brake, e.rear_brake, 1e-4);
        EXPECT_NEAR(b->clutch, e.clutch, 1e-3);
    }
    // A crashed rider gets no throttle.
    b->rear_contact.depth = 0.1f;
    b->crash_countdown = 100;
    control_speed(b, 10, 30);
    EXPECT_EQ(b->throttle, 0.0f);
}

TEST_F(path_driving, the_turn_toward_the_aim)
{
    velocity_frame frame;
    pose_frame(b, 0, 0, 20);
    rider_velocity_frame(b, &frame);
    const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
    auto aim_at = [&](float right, float ahead, float radius) {
        float aim[3] = {(float)p[0] + right, (float)p[1], (float)p[2] - ahead};
        return aim_turn_radius(b, aim, radius, frame);
    };
    // Behind or beside: the tightest turn, 10 ft, to the aim's side.
    EXPECT_EQ(aim_at(5, -10, 100), 10.0f);
    EXPECT_EQ(aim_at(0, -10, -100), 10.0f);
    EXPECT_EQ(aim_at(-5, 0, 100), -10.0f);
    // An aim on the circle the bike already turns on: that circle.
    for (float radius : {25.0f, -25.0f, 80.0f, -300.0f}) {
        float a = 0.5f * 20 / std::fabs(radius);
        float right = radius * (1 - std::cos(a)), ahead = std::fabs(radius) * std::sin(a);
        EXPECT_NEAR(aim_at(right, ahead, radius), radius, std::fabs(radius) * 1e-3) << radius;
    }
    // Off that circle the correction is three times the error: straight
    // ahead of a bike turning right on 100 ft, an aim 30 ft ahead.
    float r = aim_at(0, 30, 100);
    EXPECT_LT(r, 0.0f);
    // A straight bike (no lean: the radius is not finite) aiming dead ahead.
    EXPECT_GE(std::fabs(aim_at(0, 30, INFINITY)), 1e5f);
    EXPECT_TRUE(std::isfinite(aim_at(0, 30, NAN)));
    EXPECT_NEAR(aim_at(2, 30, INFINITY), (36.0f + 900) / 12.0f, 0.1f);
}

TEST_F(path_driving, a_steady_turn_leans_as_its_speed_and_radius_need)
{
    struct entry {
        float radius, speed;
    };
    const entry table[] = {{60, 25}, {-60, 25}, {150, 40}, {-40, 15}};
    for (const entry &e : table) {
        SCOPED_TRACE(std::to_string(e.radius) + " ft at " + std::to_string(e.speed));
        b->path.count = 0;
        float lean = -std::atan(e.speed * e.speed / (32 * e.radius));
        place_frame(b, 512, 512);
        pose_frame(b, 0, lean, e.speed);
        circle_path(e.radius, e.speed);
        drive_plan plan;
        plan_autopilot_drive(b, &plan);
        EXPECT_NEAR(plan.turn_radius, e.radius, std::fabs(e.radius) * 1e-3);
        EXPECT_NEAR(plan.aim_radius, e.radius, std::fabs(e.radius) * 0.01f);
        // tan(lean) = v^2 / (g r), leaning into the turn (right is negative).
        EXPECT_NEAR(std::tan(plan.lean_target), -e.speed * e.speed / (32 * plan.aim_radius), 1e-3);
        EXPECT_NEAR(plan.lean_target, lean, 0.01f);
        EXPECT_NEAR(plan.target_speed, e.speed, 1e-3);
    }
}

TEST_F(path_driving, a_bike_at_rest_stays_upright_and_opens_the_throttle_gently_after_a_grip_limit)
{
    b->path.count = 0;
    add_point(b, 512, 500, 30);
    add_point(b, 512, 490, 30);
    add_point(b, 512, 480, 30);
    b->path_index = 1;
    velocity_frame frame;
    rider_velocity_frame(b, &frame);
    EXPECT_EQ(frame.row0[0], 1.0f);
    EXPECT_EQ(frame.row2[2], 1.0f);
    b->rear_contact.depth = b->front_contact.depth = 0.1f;
    b->gear = 2;
    drive_plan plan;
    plan_autopilot_drive(b, &plan);
    EXPECT_EQ(plan.lean_target, 0.0f);
    EXPECT_TRUE(std::isfinite(plan.turn_radius));
    // Just grip-limited: the throttle rises by 1/32 a tick.
    b->grip_limit_tick = race_tick;
    b->throttle_smooth = 0;
    float last = 0;
    for (int32_t k = 1; k <= 4; k++) {
        drive_autopilot(b);
        EXPECT_NEAR(b->throttle, last + 0.03125f, 1e-6);
        last = b->throttle;
        b->grip_limit_tick = race_tick;
    }
    // Long after: full throttle at once.
    b->grip_limit_tick = race_tick - 100;
    drive_autopilot(b);
    EXPECT_EQ(b->throttle, 1.0f);
}

TEST_F(path_driving, before_a_take_off_the_lean_closes_and_braking_stops)
{
    // Along -z at 30 ft/s, leaning, on a path asking for 20 ft/s.
    const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
    float x = (float)p[0], z = (float)p[2];
    b->rear_contact.depth = b->front_contact.depth = 0.1f;
    b->gear = 2;
    auto path_with_jump_at = [&](int32_t first_airborne) {
        b->path.count = 0;
        for (int32_t k = 0; k < 30; k++) {
            bool air = first_airborne >= 0 && k >= first_airborne && k < first_airborne + 3;
            add_point(b, x, z - 1 - 5.0f * (float)k, air ? -20.0f : 20.0f);
        }
        b->path_index = 1;
        pose_frame(b, 0, 0.5f, 30);
    };
    drive_plan plan;

    // Without a jump ahead it brakes.
    path_with_jump_at(-1);
    drive_autopilot(b);
    EXPECT_GT(b->front_brake, 0.0f);
    EXPECT_GT(b->rear_brake, 0.0f);

    // Two airborne points just ahead: no braking, full throttle scale, the
    // lean held within pi/16 of upright.
    path_with_jump_at(1);
    plan_autopilot_drive(b, &plan);
    ASSERT_LT(plan.jump_time, 1.0f);
    EXPECT_GE(plan.target_speed, 30.0f);
    EXPECT_EQ(plan.throttle_scale, 1.0f);
    EXPECT_LE(std::fabs(plan.lean_target), (float)M_PI / 16 + 1e-6f);
    drive_autopilot(b);
    EXPECT_EQ(b->front_brake, 0.0f);
    EXPECT_EQ(b->rear_brake, 0.0f);

    // Further off the limits close in step.
    path_with_jump_at(8);
    plan_autopilot_drive(b, &plan);
    ASSERT_GT(plan.jump_time, 1.0f);
    ASSERT_LT(plan.jump_time, 3.0f);
    float f = (3 - plan.jump_time) / 2;
    EXPECT_LE(std::fabs(plan.lean_target), (float)M_PI / 2 - 1.3744469f * f + 1e-6f);
    EXPECT_NEAR(plan.target_speed, 20 + (30 - 20) * f, 0.5f);
}

TEST_F(path_driving, traffic_ahead_caps_the_speed_to_the_others_along_the_turn)
{
    rider *other = add_computer_rider(512, 400);
    riders[0] = b;
    riders[1] = other;
    velocity_frame frame;
    struct entry {
        float seconds_after_drop, gap, my_speed, other_speed;
        float want; // < 0: not capped, the target unchanged
    };
    const entry table[] = {
        {10, 10, 30, 20, 0.75f * 20},  // within 20 ft: 3/4 of its speed
        {1, 10, 30, 20, 20},           // in the first 3 s: its speed, from 12 ft
        {110, 10, 30, 20, 0.95f * 20}, // late in a long race the cap eases to 0.95 of it
        {10, 28, 30, 20, 0.0f},        // 28 ft back at 10 ft/s more: easing toward its speed
        {10, 100, 30, 20, -1},         // far enough to brake later
        {10, 10, 30, 40, 30},          // faster than the target
    };
    for (const entry &e : table) {
        SCOPED_TRACE("gap " + std::to_string(e.gap) + " at " + std::to_string(e.seconds_after_drop) + " s");
        race_tick = start_tick + (int32_t)(e.seconds_after_drop / tick_length);
        place_frame(b, 512, 512);
        pose_frame(b, 0, 0, e.my_speed);
        place_frame(other, 512, 512 - e.gap);
        pose_frame(other, 0, 0, e.other_speed);
        rider_velocity_frame(b, &frame);
        b->picked_line_ids[0] = b->picked_line_ids[3] = 7;
        float target = traffic_speed_limit(b, 1e6f, frame, e.my_speed, e.my_speed, other);
        if (e.want < 0) {
            EXPECT_EQ(target, e.my_speed);
            EXPECT_EQ(b->picked_line_ids[0], 7);
        } else if (e.want == 0) {
            EXPECT_LT(target, e.my_speed);
            EXPECT_GE(target, e.other_speed);
            // Eased by traffic: the lines of this run are not credited.
            EXPECT_EQ(b->picked_line_ids[0], 0);
            EXPECT_EQ(b->picked_line_ids[3], 0);
        } else {
            EXPECT_NEAR(target, e.want, 1e-3);
        }
    }
    // One coming the other way is no traffic to follow: its speed along the turn counts 0.
    place_frame(other, 512, 502);
    pose_frame(other, (float)M_PI, 0, 20);
    rider_velocity_frame(b, &frame);
    race_tick = start_tick + 1280;
    EXPECT_EQ(traffic_speed_limit(b, 1e6f, frame, 30, 30, other), 0.0f);
}

TEST_F(path_driving, only_riders_ahead_whose_rectangles_meet_count_as_traffic)
{
    // Three riders converging at an angle: one ahead, one behind, one far ahead.
    rider *ahead = add_computer_rider(512, 400), *behind = add_computer_rider(512, 400);
    rider *far = add_computer_rider(512, 400), *beside = add_computer_rider(512, 400);
    riders[0] = b;
    riders[3] = ahead;
    riders[5] = behind;
    riders[7] = far;
    riders[9] = beside;
    place_frame(b, 512, 512);
    pose_frame(b, 0, 0, 20);
    place_frame(ahead, 512, 500);
    pose_frame(ahead, 0.3f, 0, 15);
    place_frame(behind, 512, 520);
    pose_frame(behind, 0.3f, 0, 25);
    place_frame(far, 512, 470);
    pose_frame(far, 0.3f, 0, 15);
    place_frame(beside, 530, 505);
    pose_frame(beside, 0.3f, 0, 20);
    b->path.count = 0;
    for (int32_t k = 0; k < 20; k++)
        add_point(b, 512, 510 - 5.0f * (float)k, 20);
    b->path_index = 1;
    race_tick = start_tick + 1280;
    drive_plan plan;
    plan_autopilot_drive(b, &plan);
    EXPECT_EQ(plan.traffic_slot, 3);
    EXPECT_NEAR(plan.target_speed, 0.75f * 15 * std::cos(0.3f), 0.01f);
    riders[3] = nullptr;
    plan_autopilot_drive(b, &plan);
    EXPECT_EQ(plan.traffic_slot, -1);
    EXPECT_NEAR(plan.target_speed, 20, 0.01f);
    // A bike moved into the way within the same tick counts at once.
    place_frame(far, 512, 500);
    plan_autopilot_drive(b, &plan);
    EXPECT_EQ(plan.traffic_slot, 7);
    EXPECT_NEAR(plan.target_speed, 0.75f * 15 * std::cos(0.3f), 0.01f);
}

TEST_F(path_driving, look_ahead_rectangles_meet_only_where_matching_edges_cross)
{
    auto frame_along = [](float yaw) {
        velocity_frame f;
        float vx = -std::sin(yaw), vz = -std::cos(yaw);
        float row0[3] = {-vz, 0, vx}, row1[3] = {0, 1, 0}, row2[3] = {-vx, 0, -vz};
        memcpy(f.row0, row0, sizeof row0);
        memcpy(f.row1, row1, sizeof row1);
        memcpy(f.row2, row2, sizeof row2);
        return f;
    };
    velocity_frame north = frame_along(0), west = frame_along((float)M_PI / 2), slanted = frame_along(0.2f);
    float mine[4][3], theirs[4][3];
    float origin[3] = {0, 0, 0};
    build_lookahead_quad(mine, origin, north, -2, -24, 2, 4);
    // Corner k: the lateral offset a for corners 0 and 1, c for 2 and 3;
    // the backward offset b for 0 and 3, d for 1 and 2 (row2 points back).
    EXPECT_FLOAT_EQ(mine[0][0], -2);
    EXPECT_FLOAT_EQ(mine[0][2], -24);
    EXPECT_FLOAT_EQ(mine[1][2], 4);
    EXPECT_FLOAT_EQ(mine[2][0], 2);
    EXPECT_FLOAT_EQ(mine[3][2], -24);
    struct entry {
        const char *name;
        float x, z;
        const velocity_frame *frame;
        bool meet;
    };
    const entry table[] = {
        {"crossing at right angles", 0, -10, &west, true},
        {"side by side, apart", 4.5f, 0, &north, false},
        {"overlapping in line: parallel edges never cross", 1, -6, &north, false},
        {"slanted across the left side", 0, -10, &slanted, true},
        {"slanted, far ahead", 0, -60, &slanted, false},
    };
    for (const entry &e : table) {
        float c[3] = {e.x, 0, e.z};
        build_lookahead_quad(theirs, c, *e.frame, -2, -24, 2, 4);
        EXPECT_EQ(lookahead_quads_meet(mine, theirs), e.meet) << e.name;
        EXPECT_EQ(lookahead_quads_meet(theirs, mine), e.meet) << e.name;
    }
}

} // namespace

namespace {
class ode_environment : public testing::Environment {
public:
    void SetUp() override { dInitODE2(0); }
    void TearDown() override { dCloseODE(); }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ode_environment);
} // namespace

namespace {

// A take-off at the very end of the path: with the bike between points 2
// and 3 of five, the last two airborne, k + 3, k + 4 and J + 3 lie beyond
// the path and read its last point; nothing past the end reaches the controls.
TEST_F(path_driving, a_jump_at_the_end_of_the_path_aims_along_its_last_step)
{
    const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
    float x = (float)p[0], z = (float)p[2];
    b->rear_contact.depth = b->front_contact.depth = 0.1f;
    b->gear = 2;
    for (int32_t k = 0; k < 5; k++)
        add_point(b, x + 0.5f * (float)k, z + 11 - 5.0f * (float)k, k >= 3 ? -20.0f : 20.0f);
    b->path_index = 4;
    pose_frame(b, 0, 0.2f, 30);

    drive_plan plan;
    plan_autopilot_drive(b, &plan);
    ASSERT_EQ((int32_t)plan.position, 3);
    ASSERT_LT(plan.jump_time, 1.5f); // J = 3: close enough to aim along the jump
    // aim = A + f ((B - C + p) - A) with A = B = the last point, C = point 3.
    float f = std::fmin(std::fmax(2 * (2 - plan.jump_time), 0.0f), 1.0f);
    const line_sample &last = point(b, 4), &C = point(b, 3);
    float want[3] = {last.x + f * ((float)p[0] - C.x), last.y + f * ((float)p[1] - C.y),
                     last.z + f * ((float)p[2] - C.z)};
    for (int32_t i = 0; i < 3; i++)
        EXPECT_NEAR(plan.aim[i], want[i], 1e-3) << i;
    EXPECT_TRUE(std::isfinite(plan.target_speed));
    EXPECT_TRUE(std::isfinite(plan.lean_target));

    drive_autopilot(b);
    for (float v : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->dab})
        EXPECT_TRUE(std::isfinite(v));
}

} // namespace
