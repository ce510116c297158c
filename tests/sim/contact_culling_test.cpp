// The terrain searches skip cells that cannot hold a contact: over hills,
// banks and flats, for wheels and spheres in every attitude from buried to
// airborne, the culled search gives the plain search's answer to the bit.
#include "sim_fixture.h"
#include "riding_fixture.h"

#include <cmath>
#include <cstring>
#include <random>

using sim_test::memory_terrain;

namespace {

struct hit {
    int found;
    float point[3], normal[3], depth;
    bool operator==(const hit &o) const { return memcmp(this, &o, sizeof o) == 0; }
};

// Rolling hills, a bank steeper than 60 degrees along z = 70, and a flat.
float hilly(float x, float z)
{
    if (x > 96.0f) return 3.0f;
    float h = 2.0f + 1.5f * std::sin(x * 0.37f) * std::cos(z * 0.23f) + 0.4f * std::sin(x * 1.7f + z * 2.3f);
    if (z > 70.0f) h += 2.0f * (z - 70.0f);
    return h;
}

class ContactCulling : public sim_test::ode_scene {
protected:
    memory_terrain ground{6, 1.0f, hilly};
    std::mt19937 random{27};

    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }

    void TearDown() override
    {
        contact_culling = 1;
        ode_scene::TearDown();
    }

    template <class Search> void both_ways(Search search, hit *culled, hit *plain)
    {
        *culled = {};
        *plain = {};
        contact_culling = 1;
        culled->found = search(culled);
        contact_culling = 0;
        plain->found = search(plain);
        contact_culling = 1;
    }
};

TEST_F(ContactCulling, WheelsFindTheSameDeepestTriangle)
{
    wheel_contact w = {};
    w.body = dBodyCreate(ode_world);
    w.axle[0] = 1.0f;
    int found = 0, cases = 0;
    auto check = [&](float x, float y, float z, const dReal *q) {
        dBodySetPosition(w.body, x, y, z);
        dBodySetQuaternion(w.body, q);
        hit culled, plain;
        both_ways([&](hit *h) { return wheel_terrain_deepest_hit(ground.get(), &w, h->point, h->normal, &h->depth); },
                  &culled, &plain);
        ASSERT_TRUE(culled == plain) << "at " << x << " " << y << " " << z << " depth " << culled.depth << " / "
                                     << plain.depth;
        found += plain.found;
        ++cases;
    };
    for (int k = 0; k < 20000; ++k) {
        float R = uniform(0.6f, 1.2f), r = uniform(0.15f, 0.4f);
        w.major_radius = R;
        w.minor_radius = r;
        float x = uniform(-4.0f, 132.0f), z = uniform(-4.0f, 132.0f);
        // From buried to clear of the ground.
        float y = hilly(x, z) + uniform(-R - r, 2.0f * (R + r));
        dReal q[4];
        int attitude = k % 4;
        if (attitude == 0) {
            // Upright, heading anywhere: a turn about the vertical.
            float yaw = uniform(-3.2f, 3.2f);
            q[0] = std::cos(yaw / 2), q[1] = 0, q[2] = std::sin(yaw / 2), q[3] = 0;
        } else if (attitude == 1) {
            // Lying flat, or nearly, on its side.
            float tilt = (float)M_PI / 2 + (k % 8 == 1 ? 0.0f : uniform(-0.05f, 0.05f));
            q[0] = std::cos(tilt / 2), q[1] = 0, q[2] = 0, q[3] = std::sin(tilt / 2);
        } else {
            for (dReal &c : q) c = uniform(-1.0f, 1.0f);
        }
        dNormalize4(q);
        check(x, y, z, q);
    }
    // Axles along the grid lines, centres on cell edges and corners.
    for (int k = 0; k < 2000; ++k) {
        w.major_radius = 0.9f;
        w.minor_radius = 0.3f;
        float x = (float)(int)uniform(2.0f, 90.0f), z = (float)(int)uniform(2.0f, 60.0f) + (k % 2 ? 0.5f : 0.0f);
        float y = hilly(x, z) + uniform(-0.5f, 1.5f);
        dReal q[4] = {1, 0, 0, 0};
        if (k % 3 == 1) q[0] = q[2] = std::sqrt(0.5);
        if (k % 3 == 2) q[0] = q[3] = std::sqrt(0.5);
        check(x, y, z, q);
    }
    EXPECT_GT(found, cases / 4) << "the poses touch the ground often";
    EXPECT_LT(found, cases) << "and miss it too";
}

TEST_F(ContactCulling, SpheresFindTheSameDeepestTriangle)
{
    int found = 0;
    for (int k = 0; k < 20000; ++k) {
        float rho = uniform(0.1f, 2.0f);
        float s[3] = {uniform(-4.0f, 132.0f), 0.0f, uniform(-4.0f, 132.0f)};
        s[1] = hilly(s[0], s[2]) + uniform(-2.0f * rho, 3.0f * rho);
        hit culled, plain;
        both_ways([&](hit *h) { return sphere_terrain_hit(ground.get(), s, rho, h->point, h->normal, &h->depth); },
                  &culled, &plain);
        ASSERT_TRUE(culled == plain) << "at " << s[0] << " " << s[1] << " " << s[2];
        found += plain.found;
    }
    EXPECT_GT(found, 2000);
    EXPECT_LT(found, 18000);
}

} // namespace
