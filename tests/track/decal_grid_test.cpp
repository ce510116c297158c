// The decal grid against brute-force overlaps, its edge cases, and the
// texture areas it marks out of date.
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

using track_test::memory_terrain;

namespace {

float flat(int32_t, int32_t) { return 0.0f; }

// The result is copied, since query_decals can return a grid cell's own storage, as
// OneCellQueryIsThatCellsOwnList shows.
std::vector<int32_t> query(terrain *t, float x0, float z0, float x1, float z1)
{
    int32_t count = 0;
    const int32_t *list = query_decals(t, x0, z0, x1, z1, &count);
    return std::vector<int32_t>(list, list + count);
}

// The grid is 8 by 8 cells stored row by row, cz being the row: cell (3, 1) is entry 11. Entries
// come back in stored order, duplicates included.
std::vector<int32_t> cell_list(terrain *t, int32_t cx, int32_t cz)
{
    const growable_array &cell = t->decal_grid[cz * 8 + cx];
    const int32_t *p = (const int32_t *)cell.data;
    return std::vector<int32_t>(p, p + cell.count);
}

// A decal's box, worked out from its corners rather than the half extents.
void decal_box(const decal &d, float box[4])
{
    // Half edges of the rotated box; aspect stretches only the decal's own x side. With angle 0,
    // size 8 and aspect 2 the box reaches 8 either way in x and 4 in z.
    float ex[2] = {d.cos_angle * d.aspect * d.size / 2, -d.sin_angle * d.aspect * d.size / 2};
    float gz[2] = {d.sin_angle * d.size / 2, d.cos_angle * d.size / 2};
    box[0] = box[1] = INFINITY;
    box[2] = box[3] = -INFINITY;
    for (int a = -1; a <= 1; a += 2)
        for (int b = -1; b <= 1; b += 2) {
            float x = d.x + a * ex[0] + b * gz[0], z = d.z + a * ex[1] + b * gz[1];
            box[0] = std::fmin(box[0], x);
            box[1] = std::fmin(box[1], z);
            box[2] = std::fmax(box[2], x);
            box[3] = std::fmax(box[3], z);
        }
}

TEST(DecalGrid, QueriesHoldEveryOverlappingDecalOnceInOrder)
{
    memory_terrain t(6, 2.0f, flat); // 256 ft wide, cells of 32 ft
    std::mt19937 random(11);
    // Centres reach 20 ft beyond either side of the 256 ft terrain, so decals clamped into the
    // border cells are covered too.
    std::uniform_real_distribution<float> position(-20.0f, 276.0f), size(0.5f, 60.0f), aspect(0.2f, 3.0f),
        angle(-3.2f, 3.2f);
    for (int k = 0; k < 300; k++) {
        int32_t i = t.add_decal(position(random), position(random), size(random), aspect(random), angle(random));
        add_decal_to_grid(t.get(), i);
    }
    // Taken after the last add, because growing the array may move it.
    const decal *decals = (const decal *)t->decals.data;
    std::uniform_real_distribution<float> corner(-10.0f, 266.0f), extent(0.0f, 120.0f);
    for (int k = 0; k < 500; k++) {
        float x0 = corner(random), z0 = corner(random);
        float x1 = x0 + extent(random), z1 = z0 + extent(random);
        std::vector<int32_t> got = query(t.get(), x0, z0, x1, z1);
        ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
        // A sorted list could still repeat a decal that lies in several of the queried cells, so
        // uniqueness is checked separately.
        ASSERT_EQ(std::set<int32_t>(got.begin(), got.end()).size(), got.size()) << "a duplicate";
        std::set<int32_t> listed(got.begin(), got.end());
        for (int32_t i = 0; i < t->decals.count; i++) {
            float box[4];
            decal_box(decals[i], box);
            bool overlaps = box[0] <= x1 && box[2] >= x0 && box[1] <= z1 && box[3] >= z0;
            // Exactly the decals whose grid cells meet the query's cells.
            bool cells_meet = decal_grid_cell(t.get(), box[0] + 1e-3f) <= decal_grid_cell(t.get(), x1) &&
                              decal_grid_cell(t.get(), box[2] - 1e-3f) >= decal_grid_cell(t.get(), x0) &&
                              decal_grid_cell(t.get(), box[1] + 1e-3f) <= decal_grid_cell(t.get(), z1) &&
                              decal_grid_cell(t.get(), box[3] - 1e-3f) >= decal_grid_cell(t.get(), z0);
            // The two directions differ: an overlapping decal must be listed, but a listed one
            // need only share a cell with the query, as the grid does not compare boxes.
            if (overlaps) {
                ASSERT_TRUE(listed.count(i)) << "decal " << i << " overlaps query " << k;
            }
            if (listed.count(i)) {
                ASSERT_TRUE(cells_meet) << "decal " << i << " listed far from query " << k;
            }
        }
    }
}

TEST(DecalGrid, StraddlingDecalsBorderDecalsAndDoubleAdds)
{
    memory_terrain t(6, 2.0f, flat);
    const float W = t->world_width;
    // x 124..132 crosses the line at 128 between columns 3 and 4, so the decal goes into both
    // cells.
    int32_t straddling = t.add_decal(W / 2, 40.0f, 8.0f); // rows 1 (z 36..44)
    // Far off the terrain towards low x and high z, this one is clamped to column 0, row 7.
    int32_t outside = t.add_decal(-50.0f, W + 70.0f, 4.0f);
    add_decal_to_grid(t.get(), straddling);
    add_decal_to_grid(t.get(), outside);
    EXPECT_EQ(cell_list(t.get(), 3, 1), std::vector<int32_t>{straddling});
    EXPECT_EQ(cell_list(t.get(), 4, 1), std::vector<int32_t>{straddling});
    EXPECT_EQ(query(t.get(), W / 2 - 20, 38, W / 2 + 20, 42), std::vector<int32_t>{straddling});
    EXPECT_EQ(cell_list(t.get(), 0, 7), std::vector<int32_t>{outside});

    // Adding does not look for an earlier entry, so a second add doubles it; rebuilding starts
    // from empty cells and enters each decal once.
    add_decal_to_grid(t.get(), straddling);
    EXPECT_EQ(cell_list(t.get(), 3, 1), (std::vector<int32_t>{straddling, straddling}));
    rebuild_decal_grid(t.get());
    EXPECT_EQ(cell_list(t.get(), 3, 1), std::vector<int32_t>{straddling});
    EXPECT_EQ(cell_list(t.get(), 0, 7), std::vector<int32_t>{outside});

    remove_decal_from_grid(t.get(), straddling);
    EXPECT_TRUE(cell_list(t.get(), 3, 1).empty());
    EXPECT_TRUE(cell_list(t.get(), 4, 1).empty());
}

TEST(DecalGrid, OneCellQueryIsThatCellsOwnList)
{
    memory_terrain t(6, 2.0f, flat);
    int32_t a = t.add_decal(5.0f, 5.0f, 2.0f);
    int32_t b = t.add_decal(28.0f, 25.0f, 2.0f); // same cell, away from the query
    t.add_decal(100.0f, 100.0f, 2.0f);
    rebuild_decal_grid(t.get());
    int32_t count = 0;
    const int32_t *list = query_decals(t.get(), 1.0f, 1.0f, 10.0f, 10.0f, &count);
    // Equal pointers: a query inside one cell gets that cell's list and not a merged copy, so `b`
    // is listed although its x 27..29 lies outside the query's 1..10.
    EXPECT_EQ(list, (const int32_t *)t->decal_grid[0].data);
    EXPECT_EQ(std::vector<int32_t>(list, list + count), (std::vector<int32_t>{a, b}));
}

TEST(DecalGrid, DecalsThatCannotBeDrawnStayOutOfTheGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct bad_case {
        const char *what;
        float x, z, size, aspect, angle;
    } cases[] = {
        {"size 0", 10, 10, 0, 1, 0},       {"aspect 0", 10, 10, 4, 0, 0},     {"size nan", 10, 10, nan, 1, 0},
        {"aspect inf", 10, 10, 4, inf, 0}, {"x nan", nan, 10, 4, 1, 0},       {"z -inf", 10, -inf, 4, 1, 0},
        {"angle inf", 10, 10, 4, 1, inf},
    };
    for (const bad_case &c : cases) {
        memory_terrain t(6, 2.0f, flat);
        int32_t i = t.add_decal(c.x, c.z, c.size, c.aspect, c.angle);
        rebuild_decal_grid(t.get());
        // The decal keeps its place in the array; only the grid and the texture stamps leave it
        // out.
        EXPECT_EQ(t->decals.count, 1) << c.what;
        for (int32_t cell = 0; cell < 64; cell++)
            EXPECT_EQ(t->decal_grid[cell].count, 0) << c.what;
        EXPECT_EQ(t->far_tile_states[0], 0) << c.what;
        EXPECT_FALSE(decal_is_drawable(&((const decal *)t->decals.data)[i])) << c.what;
    }
    // Huge but finite coordinates are clamped into the border cells.
    memory_terrain t(6, 2.0f, flat);
    // Close to the float maximum of about 3.4e38 and far beyond an int32_t, so the clamp has to
    // come before the conversion to a cell index.
    int32_t huge = t.add_decal(3e38f, -3e38f, 1.0f);
    add_decal_to_grid(t.get(), huge);
    EXPECT_EQ(cell_list(t.get(), 7, 0), std::vector<int32_t>{huge});
}

TEST(DecalGrid, AddingADecalStampsTheAreasUnderIt)
{
    memory_terrain t(7, 1.0f, flat); // 2 x 2 far tiles of 128 samples
    ground_texture_detail = 3;
    t->camera_column = t->camera_row = 60;
    // Areas marked out of date get this frame number as their stamp.
    t->frame_counter = 42;
    t->far_tile_states[1] = -1; // not made yet: stays so
    t->ring_stamps[4][3] = 7;   // already out of date: keeps its place
    int32_t i = t.add_decal(120.0f, 20.0f, 20.0f); // x 110..130, z 10..30 in samples
    add_decal_to_grid(t.get(), i);
    // x 110..130 crosses sample 128, so the decal touches tiles 0 and 1, but tile 1 is not made
    // yet and keeps its -1. Tiles 2 and 3 begin at z 128, beyond the decal.
    EXPECT_EQ(t->far_tile_states[0], 42);
    EXPECT_EQ(t->far_tile_states[1], -1);
    EXPECT_EQ(t->far_tile_states[2], 0);
    EXPECT_EQ(t->far_tile_states[3], 0);
    // Ring 3 (blocks of 16 samples): window 2..5, the decal covers blocks 6..8.
    for (int32_t k = 0; k < 16; k++)
        EXPECT_EQ(t->ring_stamps[3][k], 0) << k;
    // Ring 4 (32 samples): window 0..3, the decal covers blocks 3..4 of row 0.
    EXPECT_EQ(t->ring_stamps[4][3], 7);
    EXPECT_EQ(t->ring_stamps[4][2], 0);
    // Ring 5 (64 samples): blocks 1..2 of row 0.
    EXPECT_EQ(t->ring_stamps[5][0], 0);
    // Block 1 covers samples 64..127 and block 2 covers 128..191, so x 110..130 reaches both.
    EXPECT_EQ(t->ring_stamps[5][1], 42);
    EXPECT_EQ(t->ring_stamps[5][2], 42);
    EXPECT_EQ(t->ring_stamps[5][3], 0);
    EXPECT_EQ(t->ring_stamps[5][4], 0);
    // Rings finer than the texture detail are not in use.
    for (int32_t k = 0; k < 16; k++)
        EXPECT_EQ(t->ring_stamps[2][k], 0) << k;

    // n = 6: ring 5 has two blocks a side; the window's other slots lie
    // beyond the terrain and are never stamped.
    memory_terrain small(6, 1.0f, flat);
    small->camera_column = small->camera_row = 100;
    // 200 samples wide around 64, it covers -36..164, the whole 128-sample terrain, so the decal's
    // own size is not what limits the stamps.
    int32_t all = small.add_decal(64.0f, 64.0f, 200.0f);
    add_decal_to_grid(small.get(), all);
    // k is row * 4 + column: slots 0, 1, 4 and 5 are the two by two blocks that exist.
    for (int32_t k = 0; k < 16; k++)
        EXPECT_EQ(small->ring_stamps[5][k], (k % 4 < 2 && k / 4 < 2) ? 5 : 0) << k;
    // The detail level is global, so it is set back to 1 for tests that run later in the same
    // program.
    ground_texture_detail = 1;
}

} // namespace
