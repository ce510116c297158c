// A race on the sample track with erosion on: the bikes throw the dirt and
// grass of their tiles through the particle billboards and wear ruts into
// the ground, the same way every time.
#include "race_fixture.h"

#include <cmath>
#include <cstring>

namespace {

using race_test::race_fixture;

struct ride_outcome {
    std::vector<float> before, after;
    int32_t particles = 0;
    int32_t tile_coloured = 0;
};

ride_outcome ride(race_fixture *f)
{
    ride_outcome o;
    force_reload = 1; // the ruts of an earlier ride go with a fresh load
    race_tick = 4321;
    // A scripted player at the end of the row, clear of the computer riders.
    std::vector<int32_t> codes = race_test::lineup_of({2, 2, 0, 0, 0, 0, 0, 0, 0, 1});
    restart_race(codes.data(), 0, 0, 0, 3, 0);
    const terrain *t = track_terrain;
    size_t samples = (size_t)t->samples * t->samples;
    o.before.assign(t->heights, t->heights + samples);
    race_tick = start_tick - 20;
    for (int32_t k = 0; k < 128 * 12; k++) {
        controls c = race_test::drive_to_next_gate(riders[9], race_tick > start_tick + 16 ? 0.8f : 0.0f);
        apply_bike_controls(riders[9], &c);
        step_race();
    }
    o.after.assign(t->heights, t->heights + samples);
    for (particle *p = particles_active; p; p = p->next) {
        ++o.particles;
        EXPECT_LT(p->slot, particle_billboards);
        EXPECT_TRUE(std::isfinite(p->position[0]) && std::isfinite(p->position[1]) && std::isfinite(p->position[2]));
        // The billboard carries the colour of a particle type of the track's tiles.
        const billboard &b = ((const billboard *)billboards.data)[p->slot];
        for (int32_t tile = 0; tile < t->tile_count; tile++)
            for (const particle_type &type : t->particle_types[tile])
                if (&type == p->type && type.kind != 0 && b.r == type.r && b.g == type.g && b.b == type.b)
                    ++o.tile_coloured;
    }
    (void)f;
    return o;
}

TEST_F(race_fixture, riders_throw_roost_and_wear_ruts_the_same_way_twice)
{
    float saved = erosion_amount;
    erosion_amount = 100;
    ride_outcome first = ride(this);
    ride_outcome second = ride(this);
    erosion_amount = saved;

    EXPECT_GT(first.particles, 100);
    EXPECT_EQ(first.tile_coloured, first.particles);
    size_t changed = 0;
    double net = 0, taken = 0;
    for (size_t k = 0; k < first.after.size(); k++) {
        ASSERT_TRUE(std::isfinite(first.after[k])) << k;
        double d = (double)first.after[k] - first.before[k];
        changed += d != 0;
        net += d;
        taken += d < 0 ? -d : 0;
    }
    EXPECT_GT(changed, 1000u) << "the riders dug the track";
    EXPECT_LT(std::fabs(net), 0.1 * taken) << "dirt is moved, not lost";
    EXPECT_EQ(first.before, second.before) << "the reload brought the clean ground back";
    ASSERT_EQ(first.after.size(), second.after.size());
    EXPECT_EQ(memcmp(first.after.data(), second.after.data(), first.after.size() * sizeof(float)), 0);
    EXPECT_EQ(first.particles, second.particles);
}

} // namespace
