// Tyre contacts: the torus search over terrain triangles, the tile's friction
// and rolling resistance, and the contact joint's effect on a wheel.
#include "riding_fixture.h"
#include "sim/terrain_walk.h"

#include <cmath>

using sim_test::memory_terrain;
using sim_test::riding;

namespace {

constexpr float R = 10.0f / 12.0f, r = 4.0f / 12.0f;

class TyreContact : public sim_test::ode_scene {
protected:
    memory_terrain ground{6, 1.0f, [](float, float) { return 2.0f; }};
    wheel_contact wheel = {};

    void SetUp() override
    {
        ode_scene::SetUp();
        wheel.body = dBodyCreate(ode_world);
        dMass m;
        dMassSetSphereTotal(&m, 0.6, R);
        dBodySetMass(wheel.body, &m);
        wheel.axle[0] = 1.0f;
        wheel.major_radius = R;
        wheel.minor_radius = r;
    }
    void place(float x, float y, float z) { dBodySetPosition(wheel.body, x, y, z); }
};

} // namespace

TEST_F(TyreContact, UprightWheelOnFlatGround)
{
    // Lowest circle point d below (negative: above) the ground at y = 2.
    for (float d : {0.2f, 0.0f, -0.1f, -0.25f}) {
        place(40.3f, 2.0f + R - d, 50.6f);
        float p[3], n[3], depth;
        ASSERT_EQ(wheel_terrain_deepest_hit(ground.get(), &wheel, p, n, &depth), 1) << d;
        EXPECT_NEAR(depth, r + d, 1e-4f);
        EXPECT_NEAR(p[0], 40.3f, 1e-4f);
        EXPECT_NEAR(p[1], 2.0f - d - r, 1e-4f);
        EXPECT_NEAR(p[2], 50.6f, 1e-4f);
        EXPECT_FLOAT_EQ(n[1], 1.0f);
    }
    place(40.3f, 2.0f + R + r + 0.01f, 50.6f);
    wheel.depth = 0.5f;
    EXPECT_EQ(make_tyre_contact(ground.get(), &wheel, 1.0f), 0);
    EXPECT_EQ(wheel.depth, 0.0f);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);

    place(40.3f, 2.0f + R - 0.1f, 50.6f);
    EXPECT_EQ(make_tyre_contact(ground.get(), &wheel, 1.0f), 1);
    EXPECT_NEAR(wheel.depth, r + 0.1f, 1e-4f);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 1); // one joint however many triangles touch
}

TEST_F(TyreContact, FirstHitFindsAFaceOfTheNearestCells)
{
    place(40.3f, 2.0f + R - 0.1f, 50.6f);
    float p[3], n[3], depth;
    ASSERT_EQ(wheel_terrain_first_hit(ground.get(), &wheel, p, n, &depth), 1);
    EXPECT_NEAR(depth, r + 0.1f, 1e-4f);
    EXPECT_NEAR(p[0], 40.3f, 1e-4f);
    EXPECT_FLOAT_EQ(n[1], 1.0f);
    place(40.3f, 2.0f + R + r + 0.1f, 50.6f);
    EXPECT_EQ(wheel_terrain_first_hit(ground.get(), &wheel, p, n, &depth), 0);
}

TEST_F(TyreContact, BeyondTheEdgeTheBorderHeightsContinue)
{
    memory_terrain ramp{6, 1.0f, [](float x, float) { return 0.1f * x; }};
    place(-20.0f, R - 0.1f, 30.0f); // the border column has height 0
    float p[3], n[3], depth;
    ASSERT_EQ(wheel_terrain_deepest_hit(ramp.get(), &wheel, p, n, &depth), 1);
    EXPECT_NEAR(depth, r + 0.1f, 1e-4f);
    // Far away or not finite: nothing, and no joint.
    for (float x : {1e7f, -1e30f, NAN, INFINITY}) {
        place(x, 1.0f, 30.0f);
        wheel.depth = 1.0f;
        EXPECT_EQ(make_tyre_contact(ramp.get(), &wheel, 1.0f), 0) << x;
        EXPECT_EQ(wheel.depth, 0.0f);
    }
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);
}

TEST_F(TyreContact, RollingResistanceFadesBelowOneFootPerSecond)
{
    ground.get()->roll_resist[0].values[0][0] = 4.0f;
    ground.get()->roll_resist[0].values[0][1] = 12.0f;
    auto force_at = [&](float speed, float lowest) {
        dBodySetForce(wheel.body, 0, 0, 0);
        place(40.3f, 2.0f + R - lowest, 50.6f);
        dBodySetLinearVel(wheel.body, 0, 0, -speed);
        EXPECT_EQ(make_tyre_contact(ground.get(), &wheel, 1.0f), 1);
        return (float)dBodyGetForce(wheel.body)[2];
    };
    // Barely touching: the surface value; sunk by the tube radius: the full value.
    EXPECT_NEAR(force_at(3.0f, -r + 0.001f), 4.0f, 0.03f);
    EXPECT_NEAR(force_at(3.0f, 0.0f), 12.0f, 1e-3f);
    EXPECT_NEAR(force_at(1.0f, 0.0f), 12.0f, 1e-3f);
    EXPECT_NEAR(force_at(0.5f, 0.0f), 6.0f, 1e-3f);
    EXPECT_NEAR(force_at(0.0f, 0.0f), 0.0f, 1e-6f);
}

TEST(TileCurves, FrictionInterpolatesInSquaredSpeed)
{
    memory_terrain ground{6, 1.0f, [](float, float) { return 0.0f; }};
    terrain *t = ground.get();
    t->friction[3] = {{1.2f, 0.8f, 0.5f}, {10.0f, 30.0f, 50.0f}};
    struct {
        float speed, mu;
    } cases[] = {
        {0.0f, 1.2f},  {5.0f, 1.2f},  {10.0f, 1.2f}, {30.0f, 0.8f}, {50.0f, 0.5f}, {80.0f, 0.5f},
        {std::sqrt(500.0f), 1.0f}, // halfway between 10^2 and 30^2
    };
    for (auto c : cases) EXPECT_NEAR(tile_friction(t, 3, c.speed), c.mu, 1e-5f) << c.speed;
    t->friction[4] = {}; // empty curve
    t->friction[4].values[0] = 0.7f;
    EXPECT_FLOAT_EQ(tile_friction(t, 4, 12.0f), 0.7f);

    t->roll_resist[3] = {{{2, 4}, {6, 10}}, {1.0f, 3.0f}};
    float a, b;
    tile_roll_resistance(t, 3, 2.0f, &a, &b);
    EXPECT_FLOAT_EQ(a, 4.0f);
    EXPECT_FLOAT_EQ(b, 7.0f);
    tile_roll_resistance(t, 3, 9.0f, &a, &b);
    EXPECT_FLOAT_EQ(a, 6.0f);
    tile_roll_resistance(t, 3, 0.5f, &a, &b);
    EXPECT_FLOAT_EQ(a, 2.0f);
}

TEST(TileCurves, TileUnderAPointClampsToTheBorder)
{
    memory_terrain ground{2, 1.0f, [](float, float) { return 0.0f; }}; // 4 x 4 tiles of 2 ft
    for (int k = 0; k < 16; ++k) ground.tiles[k] = (uint8_t)k;
    terrain *t = ground.get();
    EXPECT_EQ(tile_under(t, 3.0f, 5.0f), 2 * 4 + 1);
    EXPECT_EQ(tile_under(t, -10.0f, 100.0f), 3 * 4 + 0);
    EXPECT_EQ(tile_under(t, NAN, 5.0f), 2 * 4 + 0);
    EXPECT_EQ(tile_under(t, 1e30f, -INFINITY), 3);
}

TEST(ContactNormal, FixedToPointUp)
{
    struct {
        float in[3], out[3];
    } cases[] = {
        {{0, 2, 0}, {0, 1, 0}},
        {{3, -4, 0}, {1, 0, 0}},                  // laid flat
        {{0.01f, -1, 0.01f}, {0, 1, 0}},          // nearly vertical downward
        {{0, 0, 0}, {0, 1, 0}},                   // no direction at all
    };
    for (auto c : cases) {
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        fix_normal_up(n);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.out[k], 1e-6f);
    }
}

TEST_F(TyreContact, AWheelDroppedOnTheGroundComesToRestOnItsTyre)
{
    // Free wheel (no rotation about its axle is driven): dropped from 1 ft,
    // it settles where the contact spring carries its weight, and the
    // contact joint's feedback equals that weight.
    dBodySetPosition(wheel.body, 40.3, 2.0 + R + r + 1.0, 50.6);
    dBodySetAngularVel(wheel.body, 0, 0, 0);
    dMass m;
    dBodyGetMass(wheel.body, &m);
    for (int tick = 0; tick < 512; ++tick) {
        make_tyre_contact(ground.get(), &wheel, 1.0f);
        step();
        ASSERT_TRUE(sim_test::finite3(dBodyGetPosition(wheel.body)));
    }
    make_tyre_contact(ground.get(), &wheel, 1.0f);
    step();
    EXPECT_NEAR(wheel.feedback.f1[1], m.mass * 32.0, 0.02 * m.mass * 32.0);
    EXPECT_NEAR(dBodyGetLinearVel(wheel.body)[1], 0.0, 1e-3);
    // The spring is stiff: the tyre sinks a little, not through the tube.
    EXPECT_GT(wheel.depth, 0.0f);
    EXPECT_LT(wheel.depth, 0.1f);
}

TEST_F(riding, ALoadedTyreSinksAsItsStiffnessCurveGivesForTheLoad)
{
    // At rest each tyre carries its share of the weight (and of a load
    // pressed on the frame); the soft contact's spring, 1000 + 24000 (d/r)^3
    // lb/ft at depth d, holds it at the depth where spring times depth
    // equals that load.
    for (double extra : {0.0, 400.0}) {
        SCOPED_TRACE(extra);
        rider *r = add_bike(200, 200);
        run(3.0, [extra](rider *b) { dBodyAddForce(b->bodies[body_frame], 0, -extra, 0); });
        double total = 0;
        for (const wheel_contact *w : {&r->front_contact, &r->rear_contact}) {
            double load = w->feedback.f1[1], d = w->depth, m = d / w->minor_radius;
            ASSERT_GT(d, 0.0);
            ASSERT_LT(m, 1.0);
            EXPECT_NEAR((1000 + 24000 * m * m * m) * d, load, 0.005 * load);
            total += load;
        }
        EXPECT_NEAR(total, r->total_mass * 32.0 + extra, 0.01 * (r->total_mass * 32.0 + extra));
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(riding, ABikePushedSidewaysSlidesWithTheTilesFriction)
{
    // Pushed sideways at 8 ft/s, both tyres slide: while they do, each
    // tyre's friction force against the slide is the tile's friction times
    // its load.
    for (float mu : {1.0f, 0.5f, 0.25f}) {
        SCOPED_TRACE(mu);
        for (int k = 0; k < tile_table_size; ++k) ground->record->friction[k].values[0] = mu;
        rider *r = add_bike(200, 200);
        run(1.0);
        for (dBodyID b : r->bodies) dBodySetLinearVel(b, 8, 0, 0);
        int sliding = 0;
        for (int k = 0; k < 12 && !HasFatalFailure(); ++k) {
            tick();
            for (const wheel_contact *w : {&r->front_contact, &r->rear_contact}) {
                const float *n = w->normal, *v = w->velocity;
                double vn = v[0] * n[0] + v[1] * n[1] + v[2] * n[2];
                double slide_dir[3] = {v[0] - vn * n[0], v[1] - vn * n[1], v[2] - vn * n[2]};
                double slide = std::sqrt(slide_dir[0] * slide_dir[0] + slide_dir[1] * slide_dir[1] +
                                         slide_dir[2] * slide_dir[2]);
                if (slide < 2.0) continue;
                const dReal *f = w->feedback.f1;
                double load = f[0] * n[0] + f[1] * n[1] + f[2] * n[2];
                double against = 0; // the friction force against the sliding direction
                for (int i = 0; i < 3; ++i) against -= (f[i] - load * n[i]) * slide_dir[i] / slide;
                EXPECT_NEAR(against, mu * load, 0.03 * mu * load) << k;
                ++sliding;
            }
        }
        EXPECT_GE(sliding, 6);
        destroy_bike(r);
        bikes.clear();
    }
}
