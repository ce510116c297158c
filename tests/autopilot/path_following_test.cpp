// Path following: the rider's position along its path.
#include "autopilot/autopilot.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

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

} // namespace

namespace {
class ode_environment : public testing::Environment {
public:
    void SetUp() override { dInitODE2(0); }
    void TearDown() override { dCloseODE(); }
};
const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ode_environment);
} // namespace
