// Roost particles: their flight, how many each wheel throws, where the
// tread throws them, the pool, and hostile tile settings.
#include "roost_fixture.h"

#include <algorithm>
#include <cmath>
#include <map>

using sim_test::roost;

namespace {

const float at_rest[3] = {0, 0, 0};

const wheel_contact &nearer_wheel(const rider *r, const float p[3])
{
    const dReal *f = dBodyGetPosition(r->bodies[body_front_wheel]);
    const dReal *b = dBodyGetPosition(r->bodies[body_rear_wheel]);
    double df = 0, db = 0;
    for (int k = 0; k < 3; ++k) {
        df += (p[k] - f[k]) * (p[k] - f[k]);
        db += (p[k] - b[k]) * (p[k] - b[k]);
    }
    return df < db ? r->front_contact : r->rear_contact;
}

struct wheel_split {
    std::map<const particle_type *, int> front, rear;
};

// Which wheel threw each active particle: the nearer wheel centre.
wheel_split count_by_wheel(const rider *r, const std::vector<particle *> &list)
{
    wheel_split s;
    for (const particle *p : list)
        (&nearer_wheel(r, p->position) == &r->front_contact ? s.front : s.rear)[p->type] += 1;
    return s;
}

// How far the point p lies turned from the wheel's contact about the axle,
// positive in the sense in which a wheel rolling towards -z turns.
double throw_angle(const wheel_contact &w, const float p[3])
{
    const dReal *c = dBodyGetPosition(w.body);
    double ay = w.point[1] - c[1], az = w.point[2] - c[2];
    double qy = p[1] - c[1], qz = p[2] - c[2];
    return std::atan2(-(ay * qz - az * qy), ay * qy + az * qz);
}

} // namespace

TEST_F(roost, AParticleFliesUnderGravityAndFadesAsItsBillboardGrows)
{
    // Flat ground at 0 ft: thrown straight up at 40 ft/s from 10 ft, without drag.
    particle_type &type = tile_types()[0];
    type.drag = 0;
    type.texture = 5;
    type.a = 20;
    type.fade_a = -1;
    const float start[3] = {100, 10, 100}, up[3] = {0, 40, 0};
    ASSERT_EQ(spawn_particle(start, up, &type), 1);
    particle *p = particles_active;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(slot(p->slot).texture, 5);
    EXPECT_EQ(slot(p->slot).height, type.size);

    float peak = 0;
    int back = -1;
    for (int tick = 1; tick <= 400 && particles_active; ++tick) {
        step_particles();
        ASSERT_TRUE(finite_particles());
        if (!particles_active) break;
        peak = std::max(peak, p->position[1] - start[1]);
        if (back < 0 && p->velocity[1] < 0 && p->position[1] <= start[1]) back = tick;
        const billboard &b = slot(p->slot);
        EXPECT_EQ(b.y, p->position[1]);
        EXPECT_EQ(b.a, std::max(0, 20 - tick)); // faded per tick, held at 0
        EXPECT_NEAR(b.height, type.size + tick * type.grow / 128.0f, 1e-4f);
    }
    EXPECT_NEAR(peak, 25.0f, 0.25f); // v^2 / 2g
    EXPECT_NEAR(back, 320, 1);       // 2 v / g = 2.5 s
}

TEST_F(roost, DragShortensTheThrowAndOnlyAFallingParticleLands)
{
    // Thrown sideways from high up so that each flies for long: with drag it
    // ends short of the throw without drag, never beyond v0 / drag.
    particle_type still = tile_types()[0], dragged = tile_types()[0];
    still.drag = 0;
    dragged.drag = 0.5f;
    const float high[3] = {10, 3000, 200}, sideways[3] = {30, 0, 0};
    ASSERT_EQ(spawn_particle(high, sideways, &still), 1);
    particle *free_flight = particles_active;
    ASSERT_EQ(spawn_particle(high, sideways, &dragged), 1);
    particle *slowed = particles_active;
    for (int tick = 0; tick < 128 * 12; ++tick) {
        step_particles();
        ASSERT_TRUE(finite_particles());
        ASSERT_EQ(active().size(), 2u) << tick; // still above the ground
        float travelled = slowed->position[0] - high[0];
        ASSERT_LE(travelled, 30.0f / 0.5f);
        ASSERT_LE(travelled, free_flight->position[0] - high[0]);
    }
    EXPECT_GT(slowed->position[0] - high[0], 0.99f * 60.0f); // it comes close

    // Ground at 5 ft. One starts below it rising and flies out; one starts
    // above it falling and is freed once below, its billboard hidden.
    reset_roost_particles();
    use_ground(7, 4.0f, [](float, float) { return 5.0f; });
    const float below[3] = {100, 4, 100}, rising[3] = {0, 20, 0};
    const float above[3] = {200, 5.1f, 100}, falling[3] = {0, -20, 0};
    ASSERT_EQ(spawn_particle(below, rising, &tile_types()[0]), 1);
    particle *riser = particles_active;
    ASSERT_EQ(spawn_particle(above, falling, &tile_types()[0]), 1);
    particle *faller = particles_active;
    step_particles();
    std::vector<particle *> list = active();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], riser);
    EXPECT_EQ(particles_free, faller);
    EXPECT_EQ(slot(faller->slot).texture, 0);
    int ticks = 1;
    while (particles_active && ticks < 400) {
        step_particles();
        ++ticks;
        if (particles_active) {
            EXPECT_TRUE(riser->position[1] >= 5.0f || riser->velocity[1] >= 0) << ticks;
        }
    }
    EXPECT_EQ(particles_active, nullptr);
    EXPECT_GT(ticks, 100); // up and back down takes about a second at 20 ft/s
    EXPECT_EQ(free_count(), particle_pool_size);
}

TEST_F(roost, ThePoolIsFixedAndTheResetRelinksItInOrder)
{
    billboard track_board = {};
    track_board.texture = 77;
    growable_append(&billboards, &track_board); // the first of the track's own
    const float p[3] = {1, 50, 1}, v[3] = {0, 0, 0};
    const void *storage = billboards.data;
    int32_t slots = billboards.count;
    for (int k = 0; k < particle_pool_size; ++k) ASSERT_EQ(spawn_particle(p, v, &tile_types()[0]), 1);
    EXPECT_EQ(particles_free, nullptr);
    EXPECT_EQ(spawn_particle(p, v, &tile_types()[0]), 0); // silently full
    std::vector<particle *> list = active();
    ASSERT_EQ(list.size(), (size_t)particle_pool_size);
    // The newest first, every node one of the pool's, each with its own billboard.
    for (size_t k = 0; k < list.size(); ++k) {
        EXPECT_EQ(list[k], &particle_pool[particle_pool_size - 1 - k]);
        EXPECT_EQ(list[k]->slot, (int32_t)(particle_pool_size - 1 - k));
    }
    EXPECT_EQ(billboards.data, storage);
    EXPECT_EQ(billboards.count, slots);

    // An exhausted pool throws nothing from a spinning wheel either.
    rider *r = add_bike(100, 100, -0.05f);
    set_motion(r, at_rest, -30, -30);
    emit_roost(r, 0);
    EXPECT_EQ(active().size(), (size_t)particle_pool_size);

    reset_roost_particles();
    EXPECT_EQ(particles_active, nullptr);
    particle *node = particles_free;
    for (int k = 0; k < particle_pool_size; ++k) {
        ASSERT_EQ(node, &particle_pool[k]);
        EXPECT_EQ(slot(k).texture, 0);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(slot(particle_pool_size).texture, 77); // a track billboard is left alone
}

TEST_F(roost, DensityAndCountSetHowManyEachWheelThrows)
{
    // Both wheels spinning on the spot: each throws every tick (a locked
    // spread, as the bike itself stands still).
    particle_type *types = tile_types();
    types[1] = types[0];
    types[1].count = 2.5f;
    rider *r = add_bike(100, 100, -0.05f);
    set_motion(r, at_rest, -30, -30);

    struct row {
        int32_t density;
        int low10, high10; // the count-10 type: these two values only
        double high10_share;
        int low25, high25; // the count-2.5 type
        double high25_share;
    };
    const row rows[] = {
        {0, 0, 0, 0.0, 0, 0, 0.0},
        {150, 1, 2, 0.5, 1, 2, 0.5},
        {250, 2, 3, 0.5, 2, 3, 0.25},
        {1000, 10, 10, 0.0, 2, 3, 0.5},
    };
    const int ticks = 10000;
    for (const row &c : rows) {
        SCOPED_TRACE(c.density);
        roost_density = c.density;
        int high[2][2] = {}; // [wheel][type]
        for (int tick = 0; tick < ticks && !HasFailure(); ++tick) {
            reset_roost_particles();
            emit_roost(r, 0);
            wheel_split s = count_by_wheel(r, active());
            int w = 0;
            for (auto *side : {&s.front, &s.rear}) {
                int n10 = (*side)[&types[0]], n25 = (*side)[&types[1]];
                ASSERT_TRUE(n10 == c.low10 || n10 == c.high10) << n10;
                ASSERT_TRUE(n25 == c.low25 || n25 == c.high25) << n25;
                high[w][0] += n10 == c.high10 && c.high10 != c.low10;
                high[w][1] += n25 == c.high25 && c.high25 != c.low25;
                ++w;
            }
            ASSERT_TRUE(finite_particles());
        }
        // Binomial bounds, five standard deviations.
        for (int w = 0; w < 2; ++w)
            for (int k = 0; k < 2; ++k) {
                double share = k == 0 ? c.high10_share : c.high25_share;
                double sd = std::sqrt(ticks * share * (1 - share));
                EXPECT_NEAR(high[w][k], ticks * share, 5 * sd + 0.5) << "wheel " << w << " type " << k;
            }
    }
}

TEST_F(roost, ALockedSlidingTyreThrowsFromRightBehindTheContact)
{
    // Sliding at 20 ft/s with both wheels locked: the tread is dragged the
    // way the wheel moves, and roost leaves within pi/64 of the contact.
    roost_density = 100;
    tile_types()[0].count = 1;
    rider *r = add_bike(100, 100, -0.05f);
    const float sliding[3] = {0, 0, -20};
    set_motion(r, sliding, 0, 0);
    double largest = 0;
    for (int k = 0; k < 2000; ++k) {
        reset_roost_particles();
        emit_roost(r, 0);
        std::vector<particle *> list = active();
        ASSERT_EQ(list.size(), 2u);
        for (particle *p : list) {
            double a = throw_angle(nearer_wheel(r, p->position), p->position);
            ASSERT_GE(a, -1e-5);
            ASSERT_LE(a, M_PI / 64 + 1e-5);
            largest = std::max(largest, a);
        }
    }
    EXPECT_GT(largest, 0.99 * M_PI / 64);
}

TEST_F(roost, ATyreSpinningInPlaceThrowsBehindAndAboveOverItsSpeedsRange)
{
    // The bike creeps forward at 1 ft/s while the rear wheel spins: the tread
    // slides backwards over the ground. The throw's range goes from
    // slow_angle to fast_angle as the wheel's speed goes from slow_speed to
    // fast_speed; the front wheel's is capped at pi/8.
    roost_density = 100;
    struct row {
        float slow_angle, fast_angle, slow_speed, fast_speed;
        float spin; // rad/s
        bool front;
        double range;
    };
    const double p16 = M_PI / 16, p2 = M_PI / 2;
    const row rows[] = {
        {(float)p16, (float)p2, 20, 80, 10, false, p16},
        {(float)p16, (float)p2, 20, 80, 50, false, p16 + (2500.0 - 400) / (6400 - 400) * (p2 - p16)},
        {(float)p16, (float)p2, 20, 80, 80, false, p2},
        {(float)p16, (float)p2, 20, 80, 200, false, p2},
        // The tileinfo defaults narrow as the wheel speeds up.
        {(float)p2, (float)p16, 0, 64, 32, false, p2 + 0.25 * (p16 - p2)},
        {(float)p2, (float)p16, 0, 64, 100, false, p16},
        {(float)p16, (float)p2, 20, 80, 80, true, M_PI / 8},
        {(float)p16, (float)p2, 20, 80, 10, true, p16},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(testing::Message() << "spin " << c.spin << (c.front ? " front" : " rear"));
        particle_type &t = tile_types()[0];
        t.slow_angle = c.slow_angle;
        t.fast_angle = c.fast_angle;
        t.slow_speed = c.slow_speed;
        t.fast_speed = c.fast_speed;
        t.count = 1;
        t.randomize = 0;
        rider *r = add_bike(100, 100, -0.05f);
        const float creep[3] = {0, 0, -1};
        set_motion(r, creep, c.front ? -c.spin : -1.0f, c.front ? -1.0f : -c.spin);
        const wheel_contact &w = c.front ? r->front_contact : r->rear_contact;
        double largest = 0;
        for (int k = 0; k < 2000 && !HasFailure(); ++k) {
            reset_roost_particles();
            emit_roost(r, 0);
            std::vector<particle *> list = active();
            ASSERT_EQ(list.size(), 1u); // the other wheel rolls without sliding
            const particle *p = list[0];
            double a = throw_angle(w, p->position);
            ASSERT_GE(a, -1e-5);
            ASSERT_LE(a, c.range + 1e-5);
            largest = std::max(largest, a);
            // Behind and above the contact, flying backwards and upwards.
            ASSERT_GE(p->position[2], w.point[2] - 1e-4f);
            ASSERT_GE(p->position[1], w.point[1] - 1e-4f);
            // Along the tread there: the wheel's spin on top of the creep.
            ASSERT_NEAR(std::atan2(p->velocity[1], p->velocity[2] + 1.0f), a, 1e-3);
        }
        EXPECT_GT(largest, 0.99 * c.range);
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(roost, ASplashSpraysToBothSidesOfTheWayTheWheelRolls)
{
    particle_type &t = tile_types()[0];
    t.kind = 2;
    t.count = 2;
    t.randomize = 0;
    rider *r = add_bike(100, 100, -0.05f);
    const float speed = 20;
    const float rolling[3] = {0, 0, -speed};
    float spin = -speed / (r->spec.rear_wheel.torus_radius + r->spec.rear_wheel.tube_radius);
    set_motion(r, rolling, spin, spin);
    int left = 0, right = 0;
    for (int k = 0; k < 1000; ++k) {
        race_tick = k;
        reset_roost_particles();
        emit_roost(r, 0);
        std::vector<particle *> list = active();
        ASSERT_EQ(list.size(), 4u);
        for (const particle *p : list) {
            // Diagonally up and out, at up to the wheel's speed along the ground.
            float up = p->velocity[1], side = p->velocity[0];
            ASSERT_GE(up, 0.0f);
            ASSERT_NEAR(std::fabs(side), up, 1e-3f * speed);
            ASSERT_NEAR(p->velocity[2], 0.0f, 1e-3f * speed);
            ASSERT_LE(std::hypot(side, up), speed * 1.001f);
            (side < 0 ? left : right) += 1;
        }
    }
    EXPECT_EQ(left, right); // each tick's pair goes one to each side
    EXPECT_EQ(left + right, 4000);
}

TEST_F(roost, HostileTileSettingsThrowNothingOrOnlyFiniteParticles)
{
    // Each hostile value beside the ordinary one: what is thrown (and what
    // the ground does) stays finite.
    enum scene { spinning, splash_at_rest, flying, eroding };
    struct row {
        const char *name;
        scene kind;
        std::function<void(particle_type &, erosion_settings &)> ordinary, hostile;
        bool hostile_throws; // whether the hostile case still throws (or digs)
    };
    const float nan = std::nanf("");
    const row rows[] = {
        // The wheels spin at exactly 30 rad/s.
        {"equal slow and fast wheel speeds", spinning,
         [](particle_type &, erosion_settings &) {},
         [](particle_type &t, erosion_settings &) { t.slow_speed = t.fast_speed = 30; }, true},
        {"count nan", spinning, [](particle_type &, erosion_settings &) {},
         [nan](particle_type &t, erosion_settings &) { t.count = nan; }, false},
        {"count infinite", spinning, [](particle_type &, erosion_settings &) {},
         [](particle_type &t, erosion_settings &) { t.count = INFINITY; }, false},
        {"vscale 1e38", spinning, [](particle_type &, erosion_settings &) {},
         [](particle_type &t, erosion_settings &) { t.vscale = 1e38f; }, false},
        {"a splash at rest", splash_at_rest, [](particle_type &, erosion_settings &) {},
         [](particle_type &, erosion_settings &) {}, false},
        {"drag 1000", flying, [](particle_type &, erosion_settings &) {},
         [](particle_type &t, erosion_settings &) { t.drag = 1000; }, false},
        {"equal erosion on and off speeds", eroding, [](particle_type &, erosion_settings &) {},
         [](particle_type &, erosion_settings &e) { e.off_speed = e.on_speed = 20; }, true},
        {"equal lower and upper forces", eroding, [](particle_type &, erosion_settings &) {},
         [](particle_type &, erosion_settings &e) { e.lower = e.upper = 50; }, true},
    };
    for (const row &c : rows) {
        for (bool hostile : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (hostile ? " (hostile)" : " (ordinary)"));
            use_ground(7, 1.0f, sim_test::flat_ground);
            particle_type &t = tile_types()[0];
            erosion_settings &e = tile_erosion();
            if (c.kind == splash_at_rest) t.kind = 2;
            (hostile ? c.hostile : c.ordinary)(t, e);
            rider *r = add_bike(60, 60, -0.05f);
            bool expect = !hostile || c.hostile_throws;
            if (c.kind == eroding) {
                // The ground pushing a driving wheel on with 100 lbf at 20 ft/s, the bike gone on.
                erosion_amount = 100;
                const float moving[3] = {0, 0, -20};
                set_motion(r, moving, 0, 0);
                wheel_contact &w = r->rear_contact;
                w.depth = 0.05f;
                w.point[0] = 60;
                w.point[1] = 0;
                w.point[2] = 90;
                w.feedback.f1[0] = 0;
                w.feedback.f1[2] = -100;
                r->front_contact.depth = 0;
                std::vector<float> before = ground->heights;
                apply_erosion(r);
                EXPECT_TRUE(finite_heights());
                EXPECT_EQ(ground->heights != before, expect);
            } else if (c.kind == flying) {
                const float p[3] = {60, 20, 60}, v[3] = {10, 30, 5};
                ASSERT_EQ(spawn_particle(p, v, &t), 1);
                for (int k = 0; k < 100; ++k) {
                    step_particles();
                    ASSERT_TRUE(finite_particles()) << k;
                }
                EXPECT_EQ(particles_active != nullptr, expect);
                EXPECT_EQ(free_count() + (int)active().size(), particle_pool_size);
            } else {
                const float creep[3] = {0, 0, -1};
                set_motion(r, c.kind == splash_at_rest && hostile ? at_rest : creep, -30, -30);
                for (int k = 0; k < 64; ++k) {
                    emit_roost(r, 0);
                    ASSERT_TRUE(finite_particles()) << k;
                    step_particles();
                    ASSERT_TRUE(finite_particles()) << k;
                }
                EXPECT_EQ(particles_active != nullptr, expect);
            }
            destroy_bike(r);
            bikes.clear();
            erosion_amount = 0;
            reset_roost_particles();
        }
    }
}
