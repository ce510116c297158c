// Sphere-set contacts: spheres against the ground, pairs of spheres and
// shapes, and shapes against a tyre.
#include "sim_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using sim_test::memory_terrain;

namespace {

const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A template and its private copy, as load_shape makes them.
struct test_shape {
    collision_shape tmpl = {};
    collision_shape copy = {};
    std::vector<shape_sphere> body_frame, world;

    explicit test_shape(std::vector<shape_sphere> spheres) : body_frame(spheres), world(spheres)
    {
        tmpl.sphere_count = copy.sphere_count = (int32_t)spheres.size();
        tmpl.spheres = body_frame.data();
        copy.spheres = world.data();
        copy.template_shape = &tmpl;
        float radius = 0;
        for (auto &s : spheres)
            radius = std::fmax(radius, std::sqrt(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] +
                                                 s.centre[2] * s.centre[2]) + s.radius);
        tmpl.bounding_radius = copy.bounding_radius = radius;
    }
    collision_shape *get() { return &copy; }
};

shape_sphere sphere_at(float x, float y, float z, float radius, float mu = 1, float k = 1000, float c = 50)
{
    return {{x, y, z}, radius, mu, k, c};
}

class SphereContacts : public sim_test::ode_scene {
protected:
    dBodyID make_body(float x, float y, float z, double mass = 1.0)
    {
        dBodyID b = dBodyCreate(ode_world);
        dMass m;
        dMassSetSphereTotal(&m, mass, 0.5);
        dBodySetMass(b, &m);
        dBodySetPosition(b, x, y, z);
        return b;
    }
};

} // namespace

TEST_F(SphereContacts, PairsThatJustTouchDoNotOverlap)
{
    shape_sphere a = sphere_at(0, 0, 0, 1), b = sphere_at(3, 0, 0, 2);
    dBodyID ba = make_body(0, 0, 0), bb = make_body(3, 0, 0);
    EXPECT_EQ(sphere_pair_contact(&a, ba, &b, bb, contact_joints, nullptr), 0);
    b.centre[0] = 2.999f;
    EXPECT_EQ(sphere_pair_contact(&a, nullptr, &b, nullptr, contact_joints, nullptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 0);
}

TEST_F(SphereContacts, OverlapReportPointsFromAToB)
{
    shape_sphere a = sphere_at(1, 2, 3, 1), b = sphere_at(1, 2, 4.5f, 1);
    dBodyID ba = make_body(1, 2, 3), bb = make_body(1, 2, 4.5f);
    dBodySetLinearVel(ba, 0, 0, 2);
    contact_report report;
    ASSERT_EQ(sphere_pair_contact(&a, ba, &b, bb, contact_joints, &report), 1);
    EXPECT_FLOAT_EQ(report.depth, 0.5f);
    EXPECT_FLOAT_EQ(report.normal[2], 1.0f);
    EXPECT_FLOAT_EQ(report.point[2], 3 + 1 - 0.25f); // radius A - depth/2 from A's centre
    EXPECT_FLOAT_EQ(report.velocity[2], 2.0f);
    EXPECT_EQ(dBodyGetNumJoints(ba), 1);
    EXPECT_EQ(dBodyGetNumJoints(bb), 1);
    // Stepping the joint pushes B along +z and A back.
    step();
    EXPECT_GT(dBodyGetLinearVel(bb)[2], 0.0);
    EXPECT_LT(dBodyGetLinearVel(ba)[2], 2.0);
    // Test only: the answer and the report, no joint.
    EXPECT_EQ(sphere_pair_contact(&a, ba, &b, bb, contact_test_only, &report), 1);
    EXPECT_EQ(dBodyGetNumJoints(ba), 0);
}

TEST_F(SphereContacts, OneCentreForBothSpheresStaysFinite)
{
    shape_sphere a = sphere_at(1, 1, 1, 1), b = sphere_at(1, 1, 1, 0.5f);
    dBodyID ba = make_body(1, 1, 1), bb = make_body(1, 1, 1);
    contact_report report;
    ASSERT_EQ(sphere_pair_contact(&a, ba, &b, bb, contact_forces, &report), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(report.normal[k]));
        EXPECT_TRUE(std::isfinite(report.point[k]));
    }
    EXPECT_TRUE(sim_test::finite3(dBodyGetForce(bb)));
}

TEST_F(SphereContacts, DirectForcesAreSpringAndDamperClamped)
{
    dBodyID ba = make_body(0, 0, 0), bb = make_body(0, 0, 1.9f);
    dBodySetLinearVel(ba, 0, 0, 10); // closing at 10 ft/s
    // Damper 50 and spring 1000 (the smaller of the two spheres' values), depth 0.1.
    shape_sphere a = sphere_at(0, 0, 0, 1, 1, 1000, 50), b = sphere_at(0, 0, 1.9f, 1, 1, 3000, 80);
    ASSERT_EQ(sphere_pair_contact(&a, ba, &b, bb, contact_forces, nullptr), 1);
    EXPECT_NEAR(dBodyGetForce(bb)[2], 600.0, 1e-3);
    EXPECT_NEAR(dBodyGetForce(ba)[2], -600.0, 1e-3);
    dBodySetForce(ba, 0, 0, 0);
    dBodySetForce(bb, 0, 0, 0);
    dBodySetLinearVel(ba, 0, 0, 38); // 38 * 50 + 100 = 2000 -> 1000
    sphere_pair_contact(&a, ba, &b, bb, contact_forces, nullptr);
    EXPECT_NEAR(dBodyGetForce(bb)[2], 1000.0, 1e-3);
    // A disabled body gets nothing; the other still does.
    dBodySetForce(ba, 0, 0, 0);
    dBodySetForce(bb, 0, 0, 0);
    dBodyDisable(bb);
    sphere_pair_contact(&a, ba, &b, bb, contact_forces, nullptr);
    EXPECT_EQ(dBodyGetForce(bb)[2], 0.0);
    EXPECT_NEAR(dBodyGetForce(ba)[2], -1000.0, 1e-3);
    EXPECT_EQ(dBodyGetNumJoints(ba), 0);
}

TEST_F(SphereContacts, ShapePairPlacesSpheresAndRejectsByBoundingRadius)
{
    test_shape a({sphere_at(0, 0, -1, 0.5f), sphere_at(0, 0, 1, 0.5f)});
    test_shape b({sphere_at(0, 0, 0, 0.5f)});
    // a turned by 90 degrees about y: its spheres lie along x.
    const float turn[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    float pa[3] = {10, 5, 10}, pb[3] = {11.9f, 5, 10};
    EXPECT_EQ(shape_pair_contacts(a.get(), nullptr, pa, turn, b.get(), nullptr, pb, identity, contact_test_only), 1);
    EXPECT_FLOAT_EQ(a.world[1].centre[0], 11.0f);
    EXPECT_FLOAT_EQ(a.world[0].centre[0], 9.0f);
    EXPECT_FLOAT_EQ(a.body_frame[0].centre[2], -1.0f); // the template keeps its centres
    // Unturned, a's spheres lie along z and miss b.
    EXPECT_EQ(shape_pair_contacts(a.get(), nullptr, pa, identity, b.get(), nullptr, pb, identity, contact_test_only), 0);
    float far[3] = {14, 5, 10};
    EXPECT_EQ(shape_pair_contacts(a.get(), nullptr, pa, turn, b.get(), nullptr, far, identity, contact_test_only), 0);
}

TEST_F(SphereContacts, GroundContactKeepsOnlyTheDeepestTriangle)
{
    // A V-shaped valley along z: a sphere resting in it touches both slopes.
    memory_terrain valley{6, 1.0f, [](float x, float) { return std::fabs(x - 64.0f) * 0.5f; }};
    float centre[3] = {64.2f, 0.9f, 64.5f}, p[3], n[3], depth;
    ASSERT_EQ(sphere_terrain_hit(valley.get(), centre, 1.0f, p, n, &depth), 1);
    EXPECT_GT(n[1], 0.0f);
    dBodyID body = make_body(64.2f, 0.9f, 64.5f);
    EXPECT_EQ(sphere_terrain_contact(valley.get(), centre, 1.0f, 0.8f, body), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
    float high[3] = {64, 5, 64};
    EXPECT_EQ(sphere_terrain_contact(valley.get(), high, 1.0f, 0.8f, body), 0);
    // Not finite, or far off the terrain: no contact and no joint.
    for (float bad : {NAN, INFINITY, -1e9f}) {
        float c[3] = {bad, 0.5f, 64}, c2[3] = {64, bad, 64};
        EXPECT_EQ(sphere_terrain_contact(valley.get(), c, 1.0f, 0.8f, body), 0);
        EXPECT_EQ(sphere_terrain_contact(valley.get(), c2, 1.0f, 0.8f, body), 0);
    }
    EXPECT_EQ(dBodyGetNumJoints(body), 1);
}

TEST_F(SphereContacts, ShapeRestsOnTheGroundWithTheGroundStiffness)
{
    // Whatever its own spring, a sphere settles where the ground spring of
    // 2500 lb/ft carries its weight.
    memory_terrain flat{6, 2.0f, [](float, float) { return 1.0f; }};
    test_shape shape({sphere_at(0, 0, 0, 0.5f, 1, 99999, 1)});
    const double mass = 2.0;
    dBodyID body = make_body(100, 3, 100, mass);
    dBodySetAngularDamping(body, 0.1);
    for (int tick = 0; tick < 768; ++tick) {
        const dReal *p = dBodyGetPosition(body);
        float pos[3] = {(float)p[0], (float)p[1], (float)p[2]};
        collide_shape_with_terrain(shape.get(), body, pos, identity, flat.get());
        step();
        ASSERT_TRUE(sim_test::finite3(dBodyGetPosition(body)));
    }
    double sink = 1.0 + 0.5 - dBodyGetPosition(body)[1];
    EXPECT_NEAR(sink, mass * 32.0 / 2500.0, 0.002);
    EXPECT_NEAR(dBodyGetLinearVel(body)[1], 0.0, 1e-3);
}

TEST_F(SphereContacts, ShapeAgainstAWheelFillsOnlyAnAirborneWheel)
{
    dBodyID wheel_body = make_body(0, 5, 0);
    wheel_contact wheel = {};
    wheel.body = wheel_body;
    wheel.axle[0] = 1;
    wheel.major_radius = 0.8f;
    wheel.minor_radius = 0.3f;
    test_shape shape({sphere_at(0, 0, 0, 0.4f), sphere_at(0, 0.3f, 0, 0.4f)});
    // Sphere 0 lies 0.6 in front of the tread (tube centre at z = -0.8), so
    // its overlap is 0.1; sphere 1 is further off.
    float pos[3] = {0, 5, -1.4f};
    ASSERT_EQ(shape_wheel_contacts(shape.get(), nullptr, pos, identity, &wheel, contact_test_only), 1);
    EXPECT_NEAR(wheel.depth, 0.1f, 1e-5f);
    EXPECT_NEAR(wheel.normal[2], -1.0f, 1e-5f); // from the tyre towards the shape
    EXPECT_NEAR(wheel.point[2], -0.8f - 0.3f + 0.05f, 1e-5f);
    // With ground contact the record stays as it is.
    wheel.depth = 0.25f;
    wheel.normal[2] = 0;
    ASSERT_EQ(shape_wheel_contacts(shape.get(), nullptr, pos, identity, &wheel, contact_test_only), 1);
    EXPECT_EQ(wheel.depth, 0.25f);
    EXPECT_EQ(wheel.normal[2], 0.0f);
    float far[3] = {0, 5, -3};
    EXPECT_EQ(shape_wheel_contacts(shape.get(), nullptr, far, identity, &wheel, contact_test_only), 0);
}
