// Re-shading from the sun and the deformation falloff on terrains made in
// memory; the shading-block upload of the GPU methods is in track_gl_test.
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using track_test::memory_terrain;

namespace {

float flat(int32_t, int32_t) { return 0.0f; }

// Shading reads the global track_lighting, so the fixture saves it, starts each test from the
// defaults and restores it afterwards. TearDown also runs when an ASSERT ends a test early.
class terrain_shading : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = track_lighting;
        track_lighting = default_lighting;
    }
    void TearDown() override { track_lighting = saved_; }
    // The vector points from the ground towards the sun, so (0, 1, 0) is the zenith. It is scaled
    // to unit length here, hence the three components must not all be 0.
    static void set_light(float sx, float sy, float sz, const float sun[3], const float ambient[3])
    {
        float length = std::sqrt(sx * sx + sy * sy + sz * sz);
        track_lighting.sun_vector[0] = sx / length;
        track_lighting.sun_vector[1] = sy / length;
        track_lighting.sun_vector[2] = sz / length;
        for (int k = 0; k < 3; k++) {
            track_lighting.sun_color[k] = sun[k];
            track_lighting.ambient[k] = ambient[k];
        }
    }
    lighting saved_;
};

TEST_F(terrain_shading, FlatGroundUnderAZenithSunAndSamplesFacingAway)
{
    const float sun[3] = {0.8f, 0.6f, 0.4f}, ambient[3] = {0.2f, 0.3f, 0.1f};
    set_light(0, 1, 0, sun, ambient);
    memory_terrain t(6, 1.0f, flat);
    // Shadows are stored row by row, so this is column 12 of row 10, the sample read below as
    // shading(12, 10).
    t->shadows[10 * t->samples + 12] = 255; // full shadow: ambient only
    // 51 / 255 = 0.2 of the sun is blocked.
    t->shadows[10 * t->samples + 13] = 51;  // light 0.8
    shade_terrain_rect(t.get(), 0, 0, 128, 128);
    // (sun + ambient) / 2 * 255: 127.5, 114.75, 63.75
    const uint8_t *lit = t.shading(5, 5);
    // 127.5 is a tie, and std::rint in the default rounding mode takes it to the even neighbour,
    // 128. The 25.5 below likewise becomes 26.
    EXPECT_EQ(lit[0], 128);
    EXPECT_EQ(lit[1], 115);
    EXPECT_EQ(lit[2], 64);
    const uint8_t *dark = t.shading(12, 10);
    EXPECT_EQ(dark[0], 26); // 0.1 * 255 = 25.5
    EXPECT_EQ(dark[1], 38); // 38.25
    EXPECT_EQ(dark[2], 13); // 12.75
    const uint8_t *part = t.shading(13, 10);
    // The shadow dims the sun's share and leaves the ambient whole: 0.8 * 0.8 + 0.2 = 0.84, which
    // halves and scales to 107.1.
    EXPECT_EQ(part[0], (uint8_t)std::rint((0.8f * 0.8f + 0.2f) * 0.5f * 255)); // 107.1
    EXPECT_EQ(part[1], (uint8_t)std::rint((0.6f * 0.8f + 0.3f) * 0.5f * 255));

    // A slope rising along +x faces -x; a sun low in the east (+x) misses it.
    memory_terrain slope(6, 1.0f, [](int32_t i, int32_t) { return 2.0f * (float)i; });
    // The slope's normal runs along (-2, 1, 0), and its product with (1, 0.2, 0) is -1.8. A
    // negative product must count as no sunlight, so the result equals that of full shadow and
    // does not drop below the ambient.
    set_light(1, 0.2f, 0, sun, ambient);
    shade_terrain_rect(slope.get(), 0, 0, 128, 128);
    const uint8_t *away = slope.shading(60, 60);
    EXPECT_EQ(away[0], 26);
    EXPECT_EQ(away[1], 38);
    EXPECT_EQ(away[2], 13);
}

TEST_F(terrain_shading, RectanglesAreClampedAndNormalMapsFollow)
{
    const float sun[3] = {1, 1, 1}, ambient[3] = {1, 1, 1};
    // Sun and ambient are both 1, so an unshadowed flat sample reaches exactly 255.
    set_light(0, 1, 0, sun, ambient);
    memory_terrain t(6, 1.0f, flat);
    const int32_t S = t->samples;
    t->normal_maps = 1;
    t->normal_shadow = (uint8_t *)xmalloc(3 * (size_t)S * S);
    // The fill values 7 and 1 mark samples that the shading did not write.
    memset(t->normal_shadow, 7, 3 * (size_t)S * S);
    memset(t->shading, 1, 3 * (size_t)S * S);
    t->shadows[0] = 100;
    // The low corner is clamped to (0, 0) and the high corner is inclusive: (2, 1) is written, (3,
    // 1) and (2, 2) are not.
    shade_terrain_rect(t.get(), -40, -3, 2, 1);
    // This comes to (2 * 255 - 100) / 2 = 205.
    EXPECT_EQ(t.shading(0, 0)[0], (uint8_t)std::rint((1.0f - 100.0f / 255.0f + 1.0f) * 0.5f * 255));
    EXPECT_EQ(t.shading(2, 1)[2], 255);
    EXPECT_EQ(t.shading(3, 1)[0], 1) << "outside the rectangle";
    EXPECT_EQ(t.shading(2, 2)[0], 1);
    const uint8_t *ns = t->normal_shadow;
    // The outer bytes hold the normal's x and z, with 128 as the middle for flat ground. The byte
    // between them holds 255 minus the shadow, not the normal's y.
    EXPECT_EQ(ns[0], 128);
    EXPECT_EQ(ns[1], 155); // 255 - 100
    EXPECT_EQ(ns[2], 128);
    // Offset 3 * 3 is sample (3, 0), the first one right of the rectangle.
    EXPECT_EQ(t->normal_shadow[3 * 3], 7);

    shade_terrain_rect(t.get(), S - 2, S - 2, S + 50, S + 50);
    EXPECT_EQ(t.shading(S - 1, S - 1)[1], 255);
}

TEST_F(terrain_shading, ReshadingMarksTexturesByMethod)
{
    memory_terrain one(7, 1.0f, flat, 1);
    // A frame counter other than 0 lets a fresh stamp be told from a tile that was left alone.
    one->frame_counter = 9;
    shade_terrain_rect(one.get(), 130, 3, 140, 4);
    EXPECT_EQ(one->far_tile_states[0], 0);
    // Columns 130 to 140 lie in the second tile, which method 1 stamps with the current frame at
    // once, leaving the block bits unused.
    EXPECT_EQ(one->far_tile_states[1], 9);
    EXPECT_EQ(one->shading_block_dirty[0], 0);

    // n = 9: 1024 cells, B = (8 + 2) / 3 = 3 shading blocks a side.
    memory_terrain two(9, 1.0f, flat, 2);
    ASSERT_EQ(two->shading_blocks, 3);
    // 1024 cells in 8 tiles make 128 cells a tile and 384 a block. Columns 380 to 390 therefore
    // straddle blocks 0 and 1, and rows 770 and 771 are just past 768, in block row 2. The bit
    // number is row * 3 + column.
    shade_terrain_rect(two.get(), 380, 770, 390, 771);
    EXPECT_EQ(two->far_tile_states[2], 0) << "methods 2 and 3 stamp after the upload";
    // Blocks (0, 2) and (1, 2): bits 6 and 7.
    EXPECT_EQ(two->shading_block_dirty[0], 0xc0);
    EXPECT_EQ(two->shading_block_dirty[1], 0);
}

TEST_F(terrain_shading, DeformationFalloff)
{
    memory_terrain t(6, 1.0f, flat);
    // A starting value of 3 shows that the counter goes up by one for each real change and is not
    // set to a fixed number.
    t->lod.change_counter = 3;

    deform_terrain(t.get(), 20.0f, 20.0f, 4.0f, 0.0f);
    EXPECT_EQ(t->lod.change_counter, 3) << "amount 0 is no change";
    EXPECT_EQ(t->modified, 0);

    // Radius 4: the weights at u = 0, 1/2 and 1 are 1, 1/2 and 0.
    deform_terrain(t.get(), 20.0f, 20.0f, 4.0f, 2.0f);
    EXPECT_FLOAT_EQ(t.height(20, 20), 2.0f);
    EXPECT_FLOAT_EQ(t.height(22, 20), 1.0f);
    EXPECT_FLOAT_EQ(t.height(20, 18), 1.0f);
    EXPECT_FLOAT_EQ(t.height(24, 20), 0.0f);
    EXPECT_FLOAT_EQ(t->max_height, 2.0f);
    EXPECT_EQ(t->modified, 1);
    EXPECT_EQ(t->lod.change_counter, 4);

    // Radius 2 on 1 ft cells: at most the 4 x 4 samples around the point.
    memory_terrain small(6, 1.0f, flat);
    // The centre lies between samples. Columns within 2 ft run from 28.25 to 32.25, that is 29 to
    // 32, and rows from 38.5 to 42.5, that is 39 to 42.
    deform_terrain(small.get(), 30.25f, 40.5f, 2.0f, -1.5f);
    int changed = 0;
    for (int32_t j = 0; j < small->samples; j++)
        for (int32_t i = 0; i < small->samples; i++)
            if (small.height(i, j) != 0.0f) {
                changed++;
                EXPECT_TRUE(i >= 29 && i <= 32 && j >= 39 && j <= 42) << i << " " << j;
                float d = std::hypot(30.25f - i, 40.5f - j);
                EXPECT_LT(d, 2.0f);
            }
    EXPECT_GT(changed, 0);
    EXPECT_LE(changed, 16);
    // The search can start at 0 because the ground was flat at 0 and the amount is negative.
    // min_height has to match the deepest sample really reached, not the amount asked for.
    float lowest = 0.0f;
    for (int32_t k = 0; k < small->samples * small->samples; k++)
        lowest = std::fmin(lowest, small->heights[k]);
    EXPECT_FLOAT_EQ(small->min_height, lowest);
}

TEST_F(terrain_shading, LockedTerrainKeepsItsHeightsButIsReshaded)
{
    const float sun[3] = {1, 1, 1}, ambient[3] = {0, 0, 0};
    set_light(0, 1, 0, sun, ambient);
    memory_terrain t(6, 1.0f, flat);
    t->locked = 1;
    memset(t->shading, 3, 3 * (size_t)t->samples * t->samples);
    deform_terrain(t.get(), 10.0f, 10.0f, 3.0f, 5.0f);
    for (int32_t k = 0; k < t->samples * t->samples; k++)
        ASSERT_EQ(t->heights[k], 0.0f);
    EXPECT_EQ(t->modified, 0);
    // A new terrain starts at 1, so the counter moves although no height did.
    EXPECT_EQ(t->lod.change_counter, 2);
    EXPECT_EQ(t.shading(10, 10)[0], 128) << "re-shaded";
    // Sample (7, 7) is 4.24 ft from the centre, outside the radius of 3, yet it is shaded again:
    // the whole square around the circle is redone.
    EXPECT_EQ(t.shading(7, 7)[0], 128);
    EXPECT_EQ(t.shading(20, 20)[0], 3);
}

TEST_F(terrain_shading, DeformationIgnoresValuesThatAreNotFinite)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Each row spoils a single argument, so a missing check on one of them cannot hide behind
    // another.
    const float cases[][4] = {{nan, 5, 2, 1}, {5, inf, 2, 1}, {5, 5, nan, 1}, {5, 5, 2, nan}, {5, 5, 2, inf}};
    for (const auto &c : cases) {
        // Every case gets a new terrain, which keeps a stray change from carrying over to the
        // next.
        memory_terrain t(6, 1.0f, flat);
        deform_terrain(t.get(), c[0], c[1], c[2], c[3]);
        for (int32_t k = 0; k < t->samples * t->samples; k++)
            ASSERT_EQ(t->heights[k], 0.0f);
        EXPECT_EQ(t->lod.change_counter, 1);
    }
    // A huge radius covers the whole terrain without running off it.
    memory_terrain t(6, 1.0f, flat);
    // Distances are tiny beside 1e30, so u is practically 0 and the corners get the full amount.
    // The bounds must be clamped before they become indices, as 1e30 does not fit an int32_t.
    deform_terrain(t.get(), 64.0f, 64.0f, 1e30f, 1.0f);
    EXPECT_FLOAT_EQ(t.height(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(t.height(128, 128), 1.0f);
}

} // namespace
