// The culled terrain searches, the broad phase of the rider pairs and the
// terrain searches spread over worker threads leave a race exactly as the
// plain searches, the full pair loop and one thread ride it: 40 and 160
// computer riders from the grid, every body compared at every tick.
#include "race_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using race_test::race_fixture;

struct variant {
    int32_t culling, broad_phase, threads;
};

// Ticks of each ride: short enough for the sanitizer build by default, a
// few thousand with KR_LONG_RIDES set.
int32_t ride_ticks(int32_t riders_in_race)
{
    const char *env = getenv("KR_LONG_RIDES");
    bool long_run = env && *env;
    if (riders_in_race > 80) return long_run ? 2000 : 200;
    return long_run ? 4000 : 800;
}

void add_bits(uint64_t *h, const void *data, size_t size)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t k = 0; k < size; k++) *h = (*h ^ p[k]) * 1099511628211ull;
}

// One 64-bit fingerprint of every body's position, rotation and velocities per tick.
std::vector<uint64_t> ride(int32_t count, variant v, double *moved = nullptr)
{
    contact_culling = v.culling;
    rider_broad_phase = v.broad_phase;
    start_contact_workers(v.threads);
    std::vector<int32_t> codes(rider_slot_count, 0);
    for (int32_t k = 0; k < count && k < 80; k++) codes[(size_t)k] = 2;
    race_tick = 2727;
    restart_race(codes.data(), 0, 0, 0, 3, 0);
    // Past the roster's 80 robots the extra riders join the grid here.
    for (int32_t slot = 80; slot < count; slot++) {
        rider *r = create_bike(bike_specs[slot % bike_spec_count]->name, slot, "1", nullptr, nullptr, nullptr, nullptr);
        grid_place place = starting_grid_place(slot);
        place_bike_on_ground(r, place.x, place.z, place.heading);
        set_rider_personality(r, "steady");
        riders[slot] = r;
        rider_kinds[slot] = 2;
    }
    race_tick = start_tick - 16;
    std::vector<double> grid;
    for (rider *r : riders)
        if (r) grid.insert(grid.end(), dBodyGetPosition(r->bodies[body_frame]), dBodyGetPosition(r->bodies[body_frame]) + 3);
    std::vector<uint64_t> ticks;
    int32_t ticks_to_ride = ride_ticks(count);
    for (int32_t k = 0; k < ticks_to_ride; k++) {
        step_race();
        uint64_t h = 14695981039346656037ull;
        for (rider *r : riders) {
            if (!r) continue;
            for (dBodyID b : r->bodies) {
                add_bits(&h, dBodyGetPosition(b), 3 * sizeof(dReal));
                add_bits(&h, dBodyGetQuaternion(b), 4 * sizeof(dReal));
                add_bits(&h, dBodyGetLinearVel(b), 3 * sizeof(dReal));
                add_bits(&h, dBodyGetAngularVel(b), 3 * sizeof(dReal));
            }
        }
        ticks.push_back(h);
    }
    if (moved) {
        // The median distance from the grid.
        std::vector<double> distances;
        size_t k = 0;
        for (rider *r : riders) {
            if (!r) continue;
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            distances.push_back(std::hypot(p[0] - grid[k], p[2] - grid[k + 2]));
            k += 3;
        }
        std::sort(distances.begin(), distances.end());
        *moved = distances[distances.size() / 2];
    }
    contact_culling = 1;
    rider_broad_phase = 1;
    start_contact_workers(1);
    return ticks;
}

// The first tick at which two rides differ, or -1.
int32_t first_difference(const std::vector<uint64_t> &a, const std::vector<uint64_t> &b)
{
    for (size_t k = 0; k < a.size() && k < b.size(); k++)
        if (a[k] != b[k]) return (int32_t)k;
    return a.size() == b.size() ? -1 : (int32_t)std::min(a.size(), b.size());
}

class fast_contacts : public race_fixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(fast_contacts, ride_the_plain_race_to_the_bit)
{
    int32_t count = GetParam();
    double moved = 0;
    std::vector<uint64_t> plain = ride(count, {0, 0, 1}, &moved);
    ASSERT_EQ(plain.size(), (size_t)ride_ticks(count));
    EXPECT_GT(moved, count > 80 ? 3.0 : 20.0) << "the field rode off the grid";
    std::vector<variant> variants = {{1, 1, 1}, {1, 1, 2}, {1, 1, 8}};
    if (count <= 80) variants.insert(variants.begin(), {{1, 0, 1}, {0, 1, 1}, {0, 0, 8}});
    for (variant v : variants)
        EXPECT_EQ(first_difference(ride(count, v), plain), -1)
            << "culling " << v.culling << ", broad phase " << v.broad_phase << ", threads " << v.threads;
}

INSTANTIATE_TEST_SUITE_P(riders, fast_contacts, ::testing::Values(40, 160));

} // namespace
