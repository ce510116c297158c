// Erosion: the queue of tyre pushes, where the dirt goes on a real ride,
// slopes, the amount, and two identical rides.
#include "roost_fixture.h"

#include <cmath>
#include <cstring>

using sim_test::roost;

namespace {

int32_t queued(const rider *r) { return (r->erosion_tail - r->erosion_head + erosion_ring_size) % erosion_ring_size; }

// The ground's push on a wheel: its contact at (x, z) with a horizontal force.
void push(wheel_contact &w, float x, float z, float fx, float fz)
{
    w.depth = 0.05f;
    w.point[0] = x;
    w.point[1] = 0;
    w.point[2] = z;
    w.feedback.f1[0] = fx;
    w.feedback.f1[1] = 300;
    w.feedback.f1[2] = fz;
}

struct change_moments {
    double net;   // volume put down less volume taken, ft^3
    double taken; // volume below the old ground
    double z;     // first moment along z of the change
};

change_moments moments(const std::vector<float> &before, const std::vector<float> &after, int32_t samples,
                       float cell)
{
    change_moments m = {0, 0, 0};
    for (int32_t j = 0; j < samples; ++j)
        for (int32_t i = 0; i < samples; ++i) {
            double d = after[(size_t)j * samples + i] - before[(size_t)j * samples + i];
            m.net += d * cell * cell;
            if (d < 0) m.taken -= d * cell * cell;
            m.z += d * j * cell * cell * cell;
        }
    return m;
}

} // namespace

TEST_F(roost, WithoutAnErosionAmountNoHeightChanges)
{
    use_ground(8, 1.0f, sim_test::flat_ground);
    rider *r = add_bike(256, 400, 0.1f);
    std::vector<float> before = ground->heights;
    // Ridden hard with apply_erosion called each tick all the same.
    for (int k = 0; k < 128 * 3 && !HasFatalFailure(); ++k) {
        race_tick_step([](rider *b) {
            set_rider_throttle(b, 1);
            set_rider_clutch(b, 1);
        });
        apply_erosion(r);
    }
    EXPECT_GT(speed(r), 20.0);
    EXPECT_GT(queued(r), 0); // pushes were queued, but dig nothing
    EXPECT_EQ(ground->heights, before);
}

TEST_F(roost, ABikeKeepsItsSamplesWithin10FtAndDrainsThemAt4ATickOnceGone)
{
    use_ground(8, 1.0f, sim_test::flat_ground);
    erosion_amount = 100;
    rider *r = add_bike(256, 256);
    const dReal *frame = dBodyGetPosition(r->bodies[body_frame]);
    float fx0 = (float)frame[0], fz0 = (float)frame[2];
    const float moving[3] = {0, 0, -20};
    set_motion(r, moving, 0, 0);
    std::vector<float> before = ground->heights;
    // Circling within 8 ft of the frame, pushing hard: nothing is dug.
    for (int k = 0; k < 300; ++k) {
        float a = k * 0.1f;
        push(r->front_contact, fx0 + 8 * std::sin(a), fz0 + 8 * std::cos(a), 120 * std::cos(a), -120 * std::sin(a));
        push(r->rear_contact, fx0 + 5 * std::sin(a), fz0 + 5 * std::cos(a), 80 * std::cos(a), -80 * std::sin(a));
        apply_erosion(r);
        ASSERT_EQ(queued(r), 2 * (k + 1));
    }
    EXPECT_EQ(ground->heights, before);
    // A push weaker than the tile's lower force is not kept.
    push(r->front_contact, fx0, fz0, 30, 30);
    r->rear_contact.depth = 0;
    apply_erosion(r);
    EXPECT_EQ(queued(r), 600);

    // Away it goes: the ring drains at 4 samples a tick, digging each.
    translate_bike(r, 100, 0, 0);
    r->front_contact.depth = 0;
    for (int k = 0; k < 150; ++k) {
        apply_erosion(r);
        ASSERT_EQ(queued(r), 600 - 4 * (k + 1));
    }
    EXPECT_NE(ground->heights, before);
    EXPECT_TRUE(finite_heights());

    // The ring holds 1023 samples at most.
    for (int k = 0; k < 600; ++k) {
        push(r->front_contact, fx0, fz0, 100, 0);
        push(r->rear_contact, fx0, fz0, 100, 0);
        queue_erosion_samples(r, &r->front_contact);
        queue_erosion_samples(r, &r->rear_contact);
    }
    EXPECT_EQ(queued(r), erosion_ring_size - 1);
}

TEST_F(roost, DirtMovesBehindADrivingWheelAndAheadOfABrakingOne)
{
    // The bike rides towards -z: behind it is +z. Driving, the ground pushes
    // the rear tyre forwards and the dirt goes back; braking, the other way.
    // Either way as much is put down as is taken.
    struct row {
        const char *name;
        bool braking;
    };
    for (row c : {row{"driving", false}, row{"braking", true}}) {
        SCOPED_TRACE(c.name);
        use_ground(8, 1.0f, sim_test::flat_ground);
        erosion_amount = 100;
        rider *r = add_bike(256, 480, 0.1f);
        race_ticks(64);
        if (c.braking) launch(r, -45);
        std::vector<float> before = ground->heights;
        int32_t consumed = 0;
        for (int k = 0; k < 128 * 4 && !HasFatalFailure(); ++k) {
            int32_t head = r->erosion_head;
            race_tick_step([&](rider *b) {
                set_rider_throttle(b, c.braking ? 0.0f : 1.0f);
                set_rider_clutch(b, c.braking ? 0.0f : 1.0f);
                set_rider_front_brake(b, c.braking ? 1.0f : 0.0f);
                set_rider_rear_brake(b, c.braking ? 1.0f : 0.0f);
            });
            consumed += (r->erosion_head - head + erosion_ring_size) % erosion_ring_size;
        }
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(finite_heights());
        change_moments m = moments(before, ground->heights, ground->record->samples, 1.0f);
        // Each sample digs erosion_amount / 2048 ft over a smooth bump of
        // radius 4 ft (volume 0.3 pi r^2 per foot) and puts it down again.
        double per_sample = 100.0 / 2048.0 * 0.3 * M_PI * 16.0;
        ASSERT_GT(consumed, 20);
        EXPECT_NEAR(m.net, 0.0, 0.1 * consumed * per_sample);
        EXPECT_GT(m.taken, 0.0);
        if (c.braking) {
            EXPECT_LT(m.z, 0.0);
        } else {
            EXPECT_GT(m.z, 0.0);
        }
        // Each sample moves its dirt by at most erode_displacement (2 ft).
        EXPECT_LE(std::fabs(m.z), 2.0 * consumed * per_sample * 1.05);
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(roost, DirtIsNeverPushedUpASlopeSteeperThanTheTilesLimit)
{
    // Ground rising towards +z at the given slope; the push sends the dirt
    // 2 ft (the full displacement at 150 lbf) up or down it.
    struct row {
        float slope;
        float fz; // the ground's force on the wheel along z
        bool digs;
    };
    const row rows[] = {
        {0.2f, -200, true},  // uphill, gentler than 0.25
        {0.3f, -200, false}, // uphill, steeper
        {1.0f, -200, false},
        {0.3f, 200, true}, // downhill
        {1.0f, 200, true},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " force " << c.fz);
        float slope = c.slope;
        use_ground(7, 1.0f, [slope](float, float z) { return slope * z; });
        erosion_amount = 100;
        rider *r = add_bike(64, 200);
        std::vector<float> before = ground->heights;
        push(r->rear_contact, 64, 100, 0, c.fz);
        r->front_contact.depth = 0;
        const float moving[3] = {0, 0, -20};
        set_motion(r, moving, 0, 0);
        apply_erosion(r);
        EXPECT_EQ(queued(r), 0);
        EXPECT_EQ(ground->heights != before, c.digs);
        if (c.digs) {
            // Lowered under the tyre, raised 2 ft from it.
            int32_t s = ground->record->samples;
            int32_t target = c.fz < 0 ? 102 : 98;
            EXPECT_LT(ground->heights[(size_t)100 * s + 64], before[(size_t)100 * s + 64]);
            EXPECT_GT(ground->heights[(size_t)target * s + 64], before[(size_t)target * s + 64]);
        }
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(roost, TwoRidesWithRoostAndErosionEndTheSame)
{
    struct outcome {
        std::vector<float> initial, heights;
        std::vector<dReal> bodies;
        std::vector<float> particles;
    };
    auto ride = [this]() {
        outcome o;
        use_ground(8, 1.0f, [](float x, float z) { return 0.5f * std::sin(x * 0.05f) * std::cos(z * 0.04f); });
        particle_type &splash = tile_types()[1];
        splash = sim_test::default_particle_type();
        splash.kind = 2;
        splash.count = 1.5f;
        o.initial = ground->heights;
        erosion_amount = 100;
        roost_density = 1000;
        seed_random(2024);
        race_tick = 0;
        rider *r = add_bike(256, 400, 0.1f);
        race_ticks(2000, [](rider *b) {
            set_rider_throttle(b, 0.7f);
            set_rider_clutch(b, 1);
            set_rider_steer(b, 0.4f * std::sin(race_tick * 0.004f));
        });
        o.heights = ground->heights;
        for (dBodyID b : r->bodies) {
            const dReal *parts[] = {dBodyGetPosition(b), dBodyGetQuaternion(b), dBodyGetLinearVel(b),
                                    dBodyGetAngularVel(b)};
            for (const dReal *p : parts) o.bodies.insert(o.bodies.end(), p, p + (p == parts[1] ? 4 : 3));
        }
        for (particle *p : active()) {
            o.particles.insert(o.particles.end(), p->position, p->position + 3);
            o.particles.insert(o.particles.end(), p->velocity, p->velocity + 3);
        }
        EXPECT_TRUE(finite_heights());
        destroy_bike(r);
        bikes.clear();
        // A fresh world for the second ride.
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        return o;
    };
    outcome first = ride();
    ASSERT_FALSE(HasFatalFailure());
    outcome second = ride();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(first.particles.empty());
    EXPECT_NE(first.heights, first.initial); // the ride did dig
    ASSERT_EQ(first.heights.size(), second.heights.size());
    EXPECT_EQ(0, memcmp(first.heights.data(), second.heights.data(), first.heights.size() * sizeof(float)));
    ASSERT_EQ(first.bodies.size(), second.bodies.size());
    EXPECT_EQ(0, memcmp(first.bodies.data(), second.bodies.data(), first.bodies.size() * sizeof(dReal)));
    EXPECT_EQ(first.particles, second.particles);
}
