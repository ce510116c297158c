// The bulldozer's blade in one step on a loaded flat terrain: the trench a
// dig cuts against the blade's own geometry, where the soil goes, filling,
// smoothing, the tiles it paints, the terrain's edges and the lock.
#include "dozer_fixture.h"

#include <cmath>
#include <cstring>
#include <set>
#include <utility>

namespace {

using sim_test::dozer_scene;

constexpr float ground = 10.0f;

// Squared horizontal distance from sample (i, j) to the blade's edge.
float edge_distance2(const dozer_blade &b, float x, float z)
{
    float ex = b.e2[0] - b.e1[0], ez = b.e2[2] - b.e1[2];
    float u = ((x - b.e1[0]) * ex + (z - b.e1[2]) * ez) / (ex * ex + ez * ez);
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    float dx = b.e1[0] + u * ex - x, dz = b.e1[2] + u * ez - z;
    return dx * dx + dz * dz;
}

struct blade_case {
    float cell;
    float depth_share;  // of the blade's radius
};

struct dug : dozer_scene, ::testing::WithParamInterface<blade_case> {
    float r = 0, depth = 0, line_z = 0, line_x = 0;
    std::vector<float> before;

    void dig(int32_t mode)
    {
        const blade_case c = GetParam();
        // 64 tiles per side: 32 ft at cells of 0.25 ft, 128 ft at 1 ft.
        load_flat(6, c.cell, ground);
        if (HasFatalFailure())
            return;
        r = t->tile_size;
        depth = c.depth_share * r;
        line_x = t->world_width / 2;
        line_z = t->world_width / 2;
        before = heights();
        place_blade(line_x, ground - depth, line_z);
        if (HasFatalFailure())
            return;
        set_dozer_blade_mode(d, mode);
        step_dozer(d);
    }
    dozer_blade blade() const
    {
        dozer_blade b;
        b.e1[0] = line_x - 6, b.e2[0] = line_x + 6;
        b.e1[2] = b.e2[2] = line_z;
        b.e1[1] = b.e2[1] = ground - depth;
        b.radius = r;
        return b;
    }
    // The blade's own volume below the ground: a segment of the circle of
    // radius r cut at the depth, 12 ft long, and at its ends the two halves
    // of a spherical cap of that depth.
    double blade_volume() const
    {
        double h = depth, R = r;
        double segment = R * R * std::acos((R - h) / R) - (R - h) * std::sqrt(2 * R * h - h * h);
        return 12 * segment + M_PI * h * h * (3 * R - h) / 3;
    }
};

TEST_P(dug, digging_alone_cuts_the_blades_shape_and_nothing_else)
{
    dig(blade_dig);
    if (HasFatalFailure())
        return;
    const float c = t->cell_size;
    const dozer_blade b = blade();
    double removed = 0;
    float lowest = ground;
    for (int32_t j = 0; j < t->samples; j++)
        for (int32_t i = 0; i < t->samples; i++) {
            float h = height(i, j);
            ASSERT_LE(h, ground) << i << ", " << j;
            removed += (ground - h) * c * c;
            lowest = std::min(lowest, h);
            if (h != ground) {
                EXPECT_LT(edge_distance2(b, i * c, j * c), r * r) << "changed beyond r at " << i << ", " << j;
            }
        }
    EXPECT_NEAR(lowest, ground - depth, 0.07 * c) << "the floor is the blade's edge";
    EXPECT_NEAR(removed, blade_volume(), 0.15 * blade_volume());
    EXPECT_EQ(t->modified, 1);
}

TEST_P(dug, dig_and_push_cuts_the_same_floor_and_keeps_the_soil)
{
    dig(blade_dig);
    if (HasFatalFailure())
        return;
    float floor_alone = ground;
    for (float h : heights())
        floor_alone = std::min(floor_alone, h);
    std::vector<float> cut_alone = heights();
    TearDown();
    SetUp();

    dig(blade_dig_and_push);
    if (HasFatalFailure())
        return;
    double sum_before = 0, sum_after = 0;
    float lowest = ground, highest = ground;
    for (size_t k = 0; k < before.size(); k++) {
        sum_before += before[k];
        sum_after += t->heights[k];
        lowest = std::min(lowest, t->heights[k]);
        highest = std::max(highest, t->heights[k]);
    }
    EXPECT_EQ(lowest, floor_alone);
    EXPECT_GT(highest, ground) << "the soil is pushed aside";
    EXPECT_NEAR(sum_after, sum_before, 2e-3) << "float rounding only";
    int32_t raised = 0;
    for (size_t k = 0; k < before.size(); k++)
        raised += t->heights[k] > ground;
    EXPECT_GT(raised, 0);
    EXPECT_NE(heights(), cut_alone);
}

INSTANTIATE_TEST_SUITE_P(depths_and_cells, dug,
                         ::testing::Values(blade_case{0.25f, 0.3f}, blade_case{0.25f, 0.7f}, blade_case{1.0f, 0.3f},
                                           blade_case{1.0f, 0.7f}));

// Soil walks from a sample to the lower of its next neighbours along x and
// z (z on equal heights), never leaving a step steeper than half a cell.
TEST_F(dozer_scene, pushed_soil_lands_whole_or_spills_on)
{
    load_flat(6, 1, ground);
    if (HasFatalFailure())
        return;
    std::vector<float> flat = heights();
    push_soil(t, 40, 40, 1, 1, 0.25f, 1);
    EXPECT_EQ(height(40, 40), ground) << "skipped";
    EXPECT_EQ(height(40, 41), ground + 0.25f) << "whole on the next sample";
    height(40, 41) = ground;
    EXPECT_EQ(heights(), flat);

    push_soil(t, 40, 40, 1, 1, 1.25f, 0);
    EXPECT_EQ(height(40, 40), ground + 0.5f);
    EXPECT_EQ(height(40, 41), ground + 0.5f);
    EXPECT_EQ(height(40, 42), ground + 0.25f);

    // The lower of the two neighbours takes the soil: along z, then along x.
    for (int along_x = 0; along_x < 2; along_x++) {
        std::memcpy(t->heights, flat.data(), flat.size() * sizeof(float));
        height(31, 30) = ground + (along_x ? 0.1f : 0.2f);
        height(30, 31) = ground + (along_x ? 0.2f : 0.1f);
        push_soil(t, 30, 30, 1, 1, 0.3f, 1);
        EXPECT_FLOAT_EQ(height(31, 30), ground + (along_x ? 0.4f : 0.2f));
        EXPECT_FLOAT_EQ(height(30, 31), ground + (along_x ? 0.2f : 0.4f));
    }
    // A sample already standing higher keeps its height; the soil goes by it.
    std::memcpy(t->heights, flat.data(), flat.size() * sizeof(float));
    height(20, 21) = ground + 2;
    push_soil(t, 20, 21, -1, 1, 1, 0);
    EXPECT_EQ(height(20, 21), ground + 2);
    EXPECT_EQ(height(20, 22), ground + 0.5f);
    EXPECT_EQ(height(20, 23), ground + 0.5f);
    EXPECT_EQ(height(19, 21), ground);

    // Towards the edge the walk ends there; what is left goes over it.
    std::memcpy(t->heights, flat.data(), flat.size() * sizeof(float));
    double sum = height_sum();
    push_soil(t, 3, 3, -1, -1, 50, 0);
    EXPECT_NEAR(height_sum() - sum, 4 * 0.5, 1e-3);
    EXPECT_EQ(height(3, 0), ground + 0.5f);
}

TEST_F(dozer_scene, filling_raises_the_ground_near_the_edge_to_it)
{
    for (float cell : {0.25f, 1.0f})
        for (float share : {0.5f, 0.25f}) {
            SCOPED_TRACE(testing::Message() << cell << " ft cells, " << share << " of a cell above");
            load_flat(6, cell, ground);
            if (HasFatalFailure())
                return;
            const float above = share * cell, mid = t->world_width / 2;
            place_blade(mid, ground + above, mid);
            set_dozer_blade_mode(d, blade_fill);
            std::vector<float> flat = heights();
            step_dozer(d);
            dozer_blade b = {{mid - 6, 0, mid}, {mid + 6, 0, mid}, t->tile_size};
            int32_t raised = 0;
            for (int32_t j = 0; j < t->samples; j++)
                for (int32_t i = 0; i < t->samples; i++) {
                    if (edge_distance2(b, i * cell, j * cell) <= 0.25f) {
                        EXPECT_NEAR(height(i, j), ground + above, 1e-5) << i << ", " << j;
                        EXPECT_EQ(tile(i / 2, j / 2), 0);
                        raised++;
                    } else {
                        EXPECT_EQ(height(i, j), ground) << i << ", " << j;
                    }
                }
            EXPECT_GT(raised, 12 / cell);
            destroy_dozer(d);
            d = nullptr;
            free_terrain(t);
            t = nullptr;
        }
}

TEST_F(dozer_scene, smoothing_a_plane_leaves_the_plane)
{
    load_flat(6, 0.25f, ground);
    if (HasFatalFailure())
        return;
    auto plane = [](float x, float z) { return ground + 0.1f * x - 0.05f * z; };
    for (int32_t j = 0; j < t->samples; j++)
        for (int32_t i = 0; i < t->samples; i++)
            height(i, j) = plane(i * 0.25f, j * 0.25f);
    std::vector<float> before = heights();
    place_blade(16, ground - 3, 16);
    set_dozer_blade_mode(d, blade_smooth);
    int32_t changes = t->lod.change_counter;
    step_dozer(d);
    dozer_blade b = {{10, 0, 16}, {22, 0, 16}, t->tile_size};
    int32_t near = 0;
    for (int32_t j = 0; j < t->samples; j++)
        for (int32_t i = 0; i < t->samples; i++) {
            size_t k = (size_t)j * t->samples + i;
            if (edge_distance2(b, i * 0.25f, j * 0.25f) <= 0.25f) {
                near++;
                EXPECT_NEAR(height(i, j), plane(i * 0.25f, j * 0.25f), 1e-3) << i << ", " << j;
            } else {
                EXPECT_EQ(std::memcmp(&t->heights[k], &before[k], sizeof(float)), 0) << i << ", " << j;
            }
        }
    EXPECT_GT(near, 48 * 4);
    EXPECT_EQ(t->lod.change_counter, changes + 1);
}

// Dug ground becomes tile 0 (dirt); the neighbours take the transitions
// whose corners meet it, where the tile table has them.
TEST_F(dozer_scene, dug_ground_is_painted_with_the_first_tile)
{
    for (bool transitions : {true, false}) {
        SCOPED_TRACE(transitions ? "with transitions" : "without");
        load_flat(6, 1, ground, transitions ? sim_test::transition_tiles() : sim_test::plain_tiles(), 1);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(t->tile_count, transitions ? 16 : 2);
        place_blade(64, ground - 1.4f, 64);
        set_dozer_blade_mode(d, blade_dig);
        step_dozer(d);
        std::set<std::pair<int32_t, int32_t>> dug_tiles;
        for (int32_t j = 0; j < t->samples; j++)
            for (int32_t i = 0; i < t->samples; i++)
                if (height(i, j) < ground)
                    dug_tiles.insert({i / 2, j / 2});
        ASSERT_GT(dug_tiles.size(), 6u);
        const struct {
            int32_t dx, dz, mask;
        } touching[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
        int32_t neighbours = 0;
        for (auto [tx, tz] : dug_tiles) {
            EXPECT_EQ(tile(tx, tz), 0) << tx << ", " << tz;
            for (const auto &n : touching) {
                int32_t nx = tx + n.dx, nz = tz + n.dz;
                if (dug_tiles.count({nx, nz}))
                    continue;
                neighbours++;
                if (!transitions) {
                    EXPECT_EQ(tile(nx, nz), 1) << nx << ", " << nz;
                    continue;
                }
                int32_t corners[tile_corners];
                tile_corner_materials(t->tile_codes[tile(nx, nz)], corners);
                for (int32_t k = 0; k < tile_corners; k++)
                    if (n.mask & (1 << k)) {
                        EXPECT_EQ(corners[k], 0) << nx << ", " << nz << " corner " << k;
                    }
            }
        }
        EXPECT_GT(neighbours, 0);
        destroy_dozer(d);
        d = nullptr;
        free_terrain(t);
        t = nullptr;
    }
}

TEST_F(dozer_scene, a_locked_terrain_keeps_its_heights_but_gets_its_tiles)
{
    load_flat(6, 1, ground);
    if (HasFatalFailure())
        return;
    t->locked = 1;
    std::vector<float> before = heights();
    place_blade(64, ground - 1.4f, 64);
    step_dozer(d);
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(t->modified, 0);
    EXPECT_EQ(tile(32, 32), 0);
    EXPECT_EQ(tile(32, 40), 1);
}

// At the map's edge only tiles inside change: a corner is dirt exactly where
// it is a corner of a painted tile, the one just past the far corner (the
// last sample's) included.
TEST_F(dozer_scene, tiles_painted_at_the_map_edge_change_only_tiles_inside)
{
    load_flat(6, 1, ground, sim_test::transition_tiles(), 1);
    if (HasFatalFailure())
        return;
    const int32_t T = 1 << t->size_exponent;
    const std::pair<int32_t, int32_t> painted[] = {{T, T}, {0, 5}, {T - 1, 0}};
    for (auto [tx, tz] : painted)
        paint_dozer_tile(t, tx, tz, 0);
    auto dirt_point = [&](int32_t x, int32_t z) {
        for (auto [tx, tz] : painted)
            if ((x == tx || x == tx + 1) && (z == tz || z == tz + 1))
                return true;
        return false;
    };
    // Corner bits 0 to 3: (max x, max z), (min x, max z), (max x, min z), (min x, min z).
    const int32_t corner_dx[tile_corners] = {1, 0, 1, 0}, corner_dz[tile_corners] = {1, 1, 0, 0};
    for (int32_t tz = 0; tz < T; tz++)
        for (int32_t tx = 0; tx < T; tx++) {
            int32_t corners[tile_corners];
            tile_corner_materials(t->tile_codes[tile(tx, tz)], corners);
            for (int32_t k = 0; k < tile_corners; k++)
                ASSERT_EQ(corners[k], dirt_point(tx + corner_dx[k], tz + corner_dz[k]) ? 0 : 1)
                    << tx << ", " << tz << " corner " << k;
        }
    EXPECT_EQ(tile(0, 5), 0);
    EXPECT_EQ(tile(T - 1, 0), 0);
}

// Over the terrain's edge the blade writes nothing outside: not the border,
// not the row before nor the opposite edge.
TEST_F(dozer_scene, a_blade_over_the_edge_writes_only_inside)
{
    for (int corner = 0; corner < 2; corner++) {
        SCOPED_TRACE(corner ? "high corner" : "low corner");
        load_flat(6, 1, ground);
        if (HasFatalFailure())
            return;
        const int32_t S = t->samples;
        std::vector<float> before = heights();
        const float w = t->world_width;
        // Half the blade beyond x = 0 and its edge right on z = 0, or both
        // beyond the far edges.
        if (corner == 0)
            place_blade(1, ground - 1.4f, 0);
        else
            place_blade(w - 1, ground - 1.4f, w + 1);
        set_dozer_blade_mode(d, blade_dig_and_push);
        step_dozer(d);
        int32_t changed = 0;
        for (int32_t k = 0; k < S; k++) {
            int32_t far = corner == 0 ? S - 1 : 0;
            EXPECT_EQ(height(far, k), ground) << "opposite column, row " << k;
            EXPECT_EQ(height(k, far), ground) << "opposite row, column " << k;
        }
        for (size_t k = 0; k < before.size(); k++)
            changed += t->heights[k] != before[k];
        EXPECT_GT(changed, 0);
        destroy_dozer(d);
        d = nullptr;
        free_terrain(t);
        t = nullptr;
    }
}

// A chassis upright or thrown far off leaves the heights alone.
TEST_F(dozer_scene, a_blade_that_cannot_be_placed_is_skipped)
{
    load_flat(6, 1, ground);
    if (HasFatalFailure())
        return;
    std::vector<float> before = heights();
    place_blade(64, ground - 1, 64);
    // Turned a quarter about x: its -z axis points straight up.
    const dMatrix3 upright = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
    dBodySetRotation(dozer_chassis_body(d), upright);
    step_dozer(d);
    EXPECT_EQ(heights(), before);
    const float forward[3] = {0, 1, 0}, hang[3] = {64, 9, 64};
    dozer_blade b;
    EXPECT_EQ(dozer_blade_geometry(t, forward, hang, 0, &b), 0);
    const float ahead[3] = {0, 0, -1}, nan_hang[3] = {64, NAN, 64}, far_hang[3] = {1e9f, 9, 64};
    EXPECT_EQ(dozer_blade_geometry(t, ahead, nan_hang, 0, &b), 0);
    EXPECT_EQ(dozer_blade_geometry(t, ahead, far_hang, 0, &b), 0);
    EXPECT_EQ(dozer_blade_geometry(t, ahead, hang, NAN, &b), 0);
    EXPECT_EQ(dozer_blade_geometry(t, ahead, hang, 0, &b), 1);
    EXPECT_FLOAT_EQ(b.e1[0], 58);
    EXPECT_FLOAT_EQ(b.e2[0], 70);
    EXPECT_FLOAT_EQ(b.e1[2], 57);
}

} // namespace
