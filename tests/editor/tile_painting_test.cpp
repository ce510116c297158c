// Painting the tile map: variants, and the neighbours' corners.
#include "editor_fixture.h"

#include "core/hash.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using editor_test::editor;

constexpr int32_t T = 64;
constexpr int32_t dirt = 0, grass = 1, dirt_alt = 2;

class tiles : public editor {
protected:
    // Tile names as a tileinfo file would give them; the codes as the
    // reader computes them.
    void use_tiles(bool transitions)
    {
        names_ = {"dirt.png", "grass.png", "dirt-alt1.png"};
        if (transitions)
            for (int32_t mask = 1; mask <= 14; mask++) {
                std::string digits;
                for (int32_t bit = 3; bit >= 0; bit--)
                    digits += (mask >> bit) & 1 ? '1' : '0';
                names_.push_back("dirt-grass-" + digits + ".png");
            }
        std::vector<const char *> list;
        for (const std::string &name : names_)
            list.push_back(name.c_str());
        t()->tile_count = (int32_t)list.size();
        for (int32_t k = 0; k < t()->tile_count; k++) {
            const int32_t code = match_tile_name(list[k], list.data(), t()->tile_count);
            t()->tile_codes[k] = code == -1 ? (k << 16 | k << 8) : code;
        }
        read_edinfo(t());
    }
    uint8_t &tile(int32_t tx, int32_t tz) { return t()->tile_map[tz * T + tx]; }
    // Corner materials in corner-bit order.
    std::vector<int32_t> corners(int32_t tx, int32_t tz)
    {
        int32_t m[tile_corners];
        tile_corner_materials(t()->tile_codes[tile(tx, tz)], m);
        return std::vector<int32_t>(m, m + tile_corners);
    }
    // One tile painted: the brush no wider than a tile, on its centre.
    void paint(int32_t tx, int32_t tz, int32_t material)
    {
        set_tool(tool_tilemap);
        tile_slider.value = material;
        editor_radius.value = 1;
        point_at(2.0f * (float)tx + 1, 2.0f * (float)tz + 1);
        stroke(1);
    }
    std::vector<std::string> names_;
};

TEST_F(tiles, corner_materials_come_from_the_code)
{
    use_tiles(true);
    EXPECT_EQ(corners(0, 0), (std::vector<int32_t>{dirt, dirt, dirt, dirt}));
    // dirt-grass-0011: the corners of bits 0 and 1, at the larger z, are grass.
    tile(0, 0) = 3 + 2;
    EXPECT_EQ(t()->tile_codes[5], 0 << 16 | 1 << 8 | 3);
    EXPECT_EQ(corners(0, 0), (std::vector<int32_t>{grass, grass, dirt, dirt}));
    int32_t wanted[tile_corners] = {grass, dirt, grass, dirt};
    EXPECT_EQ(find_tile_with_corners(t(), wanted), 3 + 4);
    int32_t none[tile_corners] = {2, 2, 2, 2};
    EXPECT_EQ(find_tile_with_corners(t(), none), -1);
    // The Tile slider reaches the plain tiles at the front of the table.
    EXPECT_EQ(tile_slider.max, 1);
}

TEST_F(tiles, the_neighbours_take_the_painted_material_at_the_corners_touching_it)
{
    use_tiles(true);
    paint(10, 20, grass);
    EXPECT_EQ(tile(10, 20), grass);
    EXPECT_EQ(t()->modified, 1);
    // Each neighbour's corners toward the painted tile are grass, the others dirt.
    struct row {
        int32_t dx, dz, mask;
    } rows[] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};
    for (const row &r : rows) {
        std::vector<int32_t> expected;
        for (int32_t bit = 0; bit < tile_corners; bit++)
            expected.push_back((r.mask >> bit) & 1 ? grass : dirt);
        EXPECT_EQ(corners(10 + r.dx, 20 + r.dz), expected) << r.dx << "," << r.dz;
        EXPECT_EQ(tile(10 + r.dx, 20 + r.dz), 2 + r.mask);
    }
    EXPECT_EQ(tile(12, 20), dirt);
    EXPECT_EQ(tile(10, 22), dirt);

    // Two tiles apart, the tile between meets grass on both sides.
    paint(12, 20, grass);
    EXPECT_EQ(corners(11, 20), (std::vector<int32_t>{grass, grass, grass, grass}));
    EXPECT_EQ(tile(11, 20), grass);
    // Dirt painted back over the first one: its neighbours lose the grass
    // that touched it.
    seed_random15(7);
    paint(10, 20, dirt);
    EXPECT_EQ(corners(9, 20), (std::vector<int32_t>{dirt, dirt, dirt, dirt}));
    EXPECT_EQ(corners(11, 20), (std::vector<int32_t>{grass, dirt, grass, dirt}));
}

TEST_F(tiles, variants_are_drawn_from_the_15_bit_generator)
{
    use_tiles(true);
    set_tool(tool_tilemap);
    tile_slider.value = dirt;
    editor_radius.value = 48;  // 6 ft: the tiles whose centres lie within it
    point_at(40, 40);
    for (int32_t k = 0; k < T * T; k++)
        t()->tile_map[k] = grass;
    seed_random15(12345);
    stroke(1);
    // The painted tiles in the order the brush visits them, rows along z.
    seed_random15(12345);
    int32_t painted = 0, alternates = 0;
    for (int32_t i = 35; i <= 46; i += 2)
        for (int32_t j = 35; j <= 46; j += 2) {
            if (std::hypot((float)j - 40, (float)i - 40) > 6.0f)
                continue;
            const int32_t expected = random15() % 2 ? dirt_alt : dirt;
            EXPECT_EQ(tile(j / 2, i / 2), expected) << j / 2 << "," << i / 2;
            painted++;
            alternates += expected == dirt_alt;
        }
    EXPECT_EQ(painted, 32);
    EXPECT_GT(alternates, 0);
    EXPECT_LT(alternates, painted);
}

TEST_F(tiles, without_a_fitting_transition_a_neighbour_stays)
{
    use_tiles(false);
    paint(10, 20, grass);
    EXPECT_EQ(tile(10, 20), grass);
    for (int32_t dz = -1; dz <= 1; dz++)
        for (int32_t dx = -1; dx <= 1; dx++)
            if (dx || dz) {
                EXPECT_EQ(tile(10 + dx, 20 + dz), dirt);
            }
}

TEST_F(tiles, a_locked_terrain_keeps_its_tiles)
{
    use_tiles(true);
    t()->locked = 1;
    paint(10, 20, grass);
    for (int32_t k = 0; k < T * T; k++)
        ASSERT_EQ(t()->tile_map[k], dirt);
    EXPECT_EQ(t()->modified, 0);
}

TEST_F(tiles, painting_at_the_edge_changes_only_tiles_inside)
{
    use_tiles(true);
    paint(0, 63, grass);
    EXPECT_EQ(tile(0, 63), grass);
    EXPECT_EQ(corners(1, 63), (std::vector<int32_t>{dirt, grass, dirt, grass}));
    EXPECT_EQ(corners(0, 62), (std::vector<int32_t>{grass, grass, dirt, dirt}));
    EXPECT_EQ(corners(1, 62), (std::vector<int32_t>{dirt, grass, dirt, dirt}));
}

TEST_F(tiles, painting_remakes_the_textures_and_leaves_the_shading)
{
    use_tiles(true);
    // Shading no sun would give: a re-shade would show.
    memset(t()->shading, 7, 3 * S * S);
    t()->far_tile_states[0] = 0;
    paint(10, 20, grass);
    EXPECT_EQ(tile(10, 20), grass);
    EXPECT_TRUE(std::all_of(t()->shading, t()->shading + 3 * S * S, [](uint8_t v) { return v == 7; }));
    EXPECT_NE(t()->far_tile_states[0], 0);
}

TEST_F(tiles, the_textures_of_the_neighbours_whose_corners_follow_are_remade_too)
{
    use_tiles(true);
    const int32_t detail = ground_texture_detail;
    ground_texture_detail = 1;
    // Ring 1: blocks of 4 samples, its window over blocks 4..7 both ways.
    t()->camera_column = t()->camera_row = 22;
    memset(t()->ring_stamps, 0, sizeof t()->ring_stamps);
    paint(10, 10, grass);
    EXPECT_EQ(tile(9, 10), 2 + 5);
    for (int32_t tz = 9; tz <= 11; tz++)
        for (int32_t tx = 9; tx <= 11; tx++)
            for (const int32_t z : {2 * tz, 2 * tz + 2})
                for (const int32_t x : {2 * tx, 2 * tx + 2})
                    EXPECT_NE(t()->ring_stamps[1][((z >> 2) - 4) * 4 + (x >> 2) - 4], 0) << tx << "," << tz;
    ground_texture_detail = detail;
}

} // namespace
