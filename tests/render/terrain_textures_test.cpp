// Terrain texture generation: which area is made when, the three methods
// against each other, the framebuffer error and the X1270 decal pieces.
#include "terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using terrain_test::loaded_terrain;
using terrain_test::set_view;
using terrain_test::texture_pixels;
using terrain_test::track_description;
using terrain_test::track_folder;

namespace {

// Tests of steady upkeep go through frame(). The others call the texture functions directly and
// have to call rebind_target() themselves before they use the fixture's target again.
class terrain_textures : public terrain_test::terrain_gl {
protected:
    // One frame's texture upkeep with the camera at (x, z).
    void frame(terrain *t, float x, float z)
    {
        // The camera stands 20 up and looks 10 along x and 10 along z, so calls with different x
        // and z change its position but not its direction.
        const float eye[3] = {x, 20.0f, z}, target[3] = {x + 10.0f, 0.0f, z + 10.0f};
        set_view(t, eye, target, window_width, window_height);
        update_terrain_textures(t);
        rebind_target();
        // Edit stamps grow with this counter, which OlderEditsAreRemadeFirst relies on, so it has
        // to advance once per simulated frame.
        t->frame_counter++;
    }
    static int32_t ready_slots(const terrain *t, int32_t level)
    {
        // A flag is 0 or 1, so the sum is the number of finished slots, 16 for a ring whose 4 x 4
        // window is complete.
        int32_t count = 0;
        for (int32_t k = 0; k < ring_slots; k++)
            count += t->ring_ready[level][k];
        return count;
    }
};

track_description gradient_track()
{
    track_description d;
    // The height stays between 0.1 and 0.5: 0.3 plus or minus at most 0.2.
    d.height = [](int32_t i, int32_t j) { return 0.3f + 0.2f * std::sin(0.05f * i) * std::cos(0.04f * j); };
    d.tiles = {terrain_test::ppm(32, 32,
                                 [](int32_t x, int32_t y, uint8_t *rgb) {
                                     // The largest x and y are 31, giving 60 + 124 = 184 and 80 +
                                     // 93 = 173, so the casts to a byte never wrap.
                                     rgb[0] = (uint8_t)(60 + 4 * x);
                                     rgb[1] = (uint8_t)(80 + 3 * y);
                                     rgb[2] = 90;
                                 }),
               terrain_test::ppm(32, 32, [](int32_t x, int32_t y, uint8_t *rgb) {
                   rgb[0] = 150;
                   rgb[1] = (uint8_t)(120 + 2 * x);
                   rgb[2] = (uint8_t)(70 + 2 * y);
               })};
    // A checkerboard of 4 x 4 squares: (3, 0) gives 0 and tile 0, (4, 0) gives 1 and tile 1, (4,
    // 4) gives 2 & 1 = 0 and tile 0 again.
    d.tile = [](int32_t i, int32_t j) { return (uint8_t)((i / 4 + j / 4) & 1); };
    // The remainder runs from 0 to 63, so the shade stays within 96..159 and differs between
    // neighbouring samples and colour channels.
    d.shading = [](int32_t x, int32_t y, int32_t c) { return (uint8_t)(96 + (x * 3 + y * 2 + c * 10) % 64); };
    return d;
}

TEST_F(terrain_textures, RingsFillOneSlotAFrameCoarseFirst)
{
    track_folder folder("rings");
    write_track(folder, gradient_track());
    loaded_terrain t;
    // The detail is the finest ring that gets textures, here 3, so rings 3, 4 and 5 are filled and
    // ring 2 must stay empty.
    ground_texture_detail = 3;
    ASSERT_TRUE(t.load(folder.at_name(), 1));
    const int32_t F = 2;
    frame(t.get(), 49.5f, 70.5f);
    // A state of 0 means that the far tile has no work waiting. The four far tiles get there
    // within the first frame, which still makes one ring slot as well.
    for (int32_t k = 0; k < F * F; k++)
        EXPECT_EQ(t->far_tile_states[k], 0);
    EXPECT_EQ(ready_slots(t.get(), 5), 1);
    // n = 7: ring 5 has 4 x 4 blocks, ring 4 8 x 8, ring 3 16 x 16: 48 slots.
    for (int32_t f = 1; f < 48; f++)
        frame(t.get(), 49.5f, 70.5f);
    EXPECT_EQ(ready_slots(t.get(), 5), 16);
    EXPECT_EQ(ready_slots(t.get(), 4), 16);
    EXPECT_EQ(ready_slots(t.get(), 3), 16);
    EXPECT_EQ(ready_slots(t.get(), 2), 0) << "finer than the texture detail";

    // One ring-3 block along x (16 samples): only ring 3's window moves.
    int32_t before[16];
    // The texture names are copied because the move shuffles them in place. Slot (i, j) is entry j
    // * 4 + i.
    memcpy(before, t->ring_textures[3], sizeof before);
    std::vector<uint8_t> kept = texture_pixels(t->ring_textures[3][1]);
    frame(t.get(), 65.5f, 70.5f);
    EXPECT_EQ(ready_slots(t.get(), 5), 16);
    EXPECT_EQ(ready_slots(t.get(), 4), 16);
    // One column of four slots leaves the window, so 16 - 4 = 12 stay ready, and the slot made in
    // this same frame brings the count to 13.
    EXPECT_EQ(ready_slots(t.get(), 3), 13) << "three waiting slots after the first is made";
    for (int32_t j = 0; j < 4; j++)
        for (int32_t i = 0; i < 3; i++) {
            // The nine slots still inside the window keep their textures and flags but move one
            // column down in x. Remaking them would waste frames.
            EXPECT_EQ(t->ring_textures[3][j * 4 + i], before[j * 4 + i + 1]);
            EXPECT_EQ(t->ring_ready[3][j * 4 + i], 1);
        }
    EXPECT_EQ(t->ring_textures[3][3], before[0]) << "the column that left is reused";
    // Comparing pixels as well as names shows that the texture moved with its image and was not
    // drawn again for another area: slot 0 now holds what slot 1 held.
    EXPECT_EQ(texture_pixels(t->ring_textures[3][0]), kept);
    for (int32_t f = 0; f < 3; f++)
        frame(t.get(), 65.5f, 70.5f);
    EXPECT_EQ(ready_slots(t.get(), 3), 16);

    // And back: slot i takes the textures of old slot (i - 1) mod 4.
    memcpy(before, t->ring_textures[3], sizeof before);
    frame(t.get(), 49.5f, 70.5f);
    EXPECT_EQ(ready_slots(t.get(), 3), 13);
    for (int32_t j = 0; j < 4; j++) {
        // In the other direction the column that drops out at the high end is reused at the low
        // end, so slot 0 takes the texture of old slot 3.
        EXPECT_EQ(t->ring_textures[3][j * 4], before[j * 4 + 3]);
        for (int32_t i = 1; i < 4; i++)
            EXPECT_EQ(t->ring_textures[3][j * 4 + i], before[j * 4 + i - 1]);
    }
    for (int32_t f = 0; f < 3; f++)
        frame(t.get(), 49.5f, 70.5f);
    EXPECT_EQ(ready_slots(t.get(), 3), 16);

    // A full refresh remakes every slot from the next frame on.
    refresh_terrain_lod_full(t.get());
    frame(t.get(), 65.5f, 70.5f);
    // The refresh clears the 48 ready slots of the three rings, and the one frame after it makes a
    // single slot, hence 1 and not 48.
    EXPECT_EQ(ready_slots(t.get(), 5) + ready_slots(t.get(), 4) + ready_slots(t.get(), 3), 1);
}

TEST_F(terrain_textures, DetailSixMakesFarTilesOnly)
{
    track_folder folder("far-only");
    write_track(folder, gradient_track());
    loaded_terrain t;
    ground_texture_detail = 6;
    ASSERT_TRUE(t.load(folder.at_name(), 1));
    // Read after the load and before any upkeep, so a later difference can only come from the
    // texture update.
    std::vector<uint8_t> placeholder = texture_pixels(t->far_textures[0]);
    for (int32_t f = 0; f < 5; f++)
        frame(t.get(), 30.0f, 30.0f);
    for (int32_t level = 0; level < ring_levels; level++)
        EXPECT_EQ(ready_slots(t.get(), level), 0);
    EXPECT_NE(texture_pixels(t->far_textures[0]), placeholder);
    const float eye[3] = {30.0f, 30.0f, 30.0f}, target[3] = {90.0f, 0.0f, 90.0f};
    set_view(t.get(), eye, target, window_width, window_height);
    select_terrain_split_set(t.get());
    // These are the 128 x 128 nodes of level 7. Level 6 stands for the far tile, the one texture
    // that exists when no ring is made.
    for (int32_t z = 0; z < 128; z++)
        for (int32_t x = 0; x < 128; x++)
            ASSERT_EQ(terrain_node_texture_level(t.get(), 7, x, z), 6);
}

TEST_F(terrain_textures, SlotsBeyondASmallTerrainAreNeverMade)
{
    // n = 6: ring 5 has 2 x 2 blocks, ring 4 4 x 4; the window stays at 0.
    track_folder folder("small");
    track_description d = gradient_track();
    d.n = 6;
    write_track(folder, d);
    loaded_terrain t;
    ground_texture_detail = 4;
    ASSERT_TRUE(t.load(folder.at_name(), 1));
    // Ring 4 needs 16 frames and ring 5 needs 4, so 40 frames leave a margin in which a slot
    // outside the terrain would be made by mistake.
    for (int32_t f = 0; f < 40; f++)
        frame(t.get(), 120.0f, 120.0f);
    EXPECT_EQ(ready_slots(t.get(), 4), 16);
    // Only columns 0 and 1 of rows 0 and 1 lie on the terrain, which are slots 0, 1, 4 and 5.
    for (int32_t k = 0; k < 16; k++)
        EXPECT_EQ(t->ring_ready[5][k], k % 4 < 2 && k / 4 < 2 ? 1 : 0) << k;
    const float eye[3] = {120.0f, 20.0f, 120.0f}, target[3] = {60.0f, 0.0f, 60.0f};
    set_view(t.get(), eye, target, window_width, window_height);
    // Drawing has to cope with a window in which 12 of the 16 slots of ring 5 are never ready.
    draw_terrain(t.get());
    EXPECT_GT(t->lod.polygon_count, 0);
}

TEST_F(terrain_textures, OlderEditsAreRemadeFirst)
{
    track_folder folder("edits");
    write_track(folder, gradient_track());
    loaded_terrain t;
    ground_texture_detail = 4;
    ASSERT_TRUE(t.load(folder.at_name(), 1));
    // Rings 4 and 5 have 32 slots, so after 40 frames nothing is waiting and the stamps below come
    // from the edits alone.
    for (int32_t f = 0; f < 40; f++)
        frame(t.get(), 40.0f, 40.0f);
    ASSERT_EQ(ready_slots(t.get(), 4), 16);
    ASSERT_EQ(ready_slots(t.get(), 5), 16);
    // Ring 4 covers samples 0..128, ring 5 the whole terrain, far tile 3
    // samples 128..256 both ways.
    shade_terrain_rect(t.get(), 200, 200, 202, 202);
    // Sample 200 falls in far tile (1, 1), as 200 / 128 = 1, which is entry 3. In ring 5 the
    // blocks are 64 samples wide, 200 / 64 = 3, so the slot is (3, 3), entry 15.
    const int32_t older = t->far_tile_states[3];
    EXPECT_GT(older, 0);
    EXPECT_EQ(t->ring_stamps[5][15], older);
    // Without this step both edits would fall in the same frame and the second could not get the
    // larger stamp.
    t->frame_counter++;
    shade_terrain_rect(t.get(), 10, 10, 12, 12);
    const int32_t newer = t->far_tile_states[0];
    EXPECT_GT(newer, older);
    EXPECT_EQ(t->ring_stamps[4][0], newer);
    EXPECT_EQ(t->ring_stamps[5][0], newer);
    // The older edit first, rings before far tiles, finer rings first.
    const int32_t *order[] = {&t->ring_stamps[5][15], &t->far_tile_states[3], &t->ring_stamps[4][0],
                              &t->ring_stamps[5][0], &t->far_tile_states[0]};
    // Each area must still be stamped just before its frame and be clear just after it, which
    // fixes the exact order and the rate of one area per frame.
    for (const int32_t *next : order) {
        EXPECT_GT(*next, 0);
        frame(t.get(), 40.0f, 40.0f);
        EXPECT_EQ(*next, 0);
    }
    for (const int32_t *area : order)
        EXPECT_EQ(*area, 0);
}

// The far tile 0 and the ring slots of one terrain made by a method.
std::vector<uint8_t> made_area(int32_t method, const track_folder &folder)
{
    loaded_terrain t;
    // A load that ends up in another texture mode counts as a failure too. Otherwise the
    // comparison could set a method against itself. The empty vector is caught by the caller's
    // assertion.
    if (!t.load(folder.at_name(), method) || t->texture_mode != method)
        return {};
    update_terrain_textures(t.get());
    return texture_pixels(t->far_textures[0]);
}

TEST_F(terrain_textures, TheThreeMethodsAgree)
{
    track_folder folder("methods");
    track_description d = gradient_track();
    d.n = 6;
    // This becomes tile 2. The tile function yields 0 or 1, so the yellow image reaches the ground
    // through the decal alone.
    d.tiles.push_back(terrain_test::ppm(16, 16, [](int32_t, int32_t, uint8_t *rgb) {
        rgb[0] = 240;
        rgb[1] = 240;
        rgb[2] = 30;
    }));
    // The terrain is 128 samples wide, so a decal at (64, 64) lies in the middle of far tile 0,
    // where the last check looks.
    d.decals = "[ 64 64 ] 0.5 30 0.5 @" + folder.name() + "/tile2.ppm\n";
    d.shading = [](int32_t x, int32_t y, int32_t c) {
        return (uint8_t)(120 + 30 * std::sin(0.05 * x + c) * std::cos(0.04 * y));
    };
    write_track(folder, d);
    ground_texture_detail = 6;
    std::vector<uint8_t> areas[3];
    for (int32_t method = 1; method <= 3; method++) {
        areas[method - 1] = made_area(method, folder);
        rebind_target();
        ASSERT_FALSE(areas[method - 1].empty()) << "method " << method;
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << "method " << method;
    }
    for (int32_t m = 1; m < 3; m++) {
        double total[3] = {};
        // The methods may round or filter differently, so the mean difference per channel is
        // limited rather than each pixel. Over 4096 pixels a limit of 3 allows a sum just under
        // 12288.
        for (size_t k = 0; k < areas[0].size(); k++)
            total[k % 3] += std::abs((int)areas[0][k] - (int)areas[m][k]);
        for (int c = 0; c < 3; c++)
            EXPECT_LT(total[c] / (areas[0].size() / 3), 3.0) << "method " << m + 1 << " channel " << c;
    }
    // The decal is there: the middle of the area is yellow in each.
    for (const auto &area : areas) {
        // The area is 64 pixels wide with three bytes each, so row 32, column 32 starts at byte 3
        // * 2080 = 6240.
        const uint8_t *centre = area.data() + 3 * (32 * 64 + 32);
        // The ground tiles have red of at most 184 and blue of at least 70 before shading, the
        // decal 240 and 30, so the two limits tell them apart.
        EXPECT_GT(centre[0], 200);
        EXPECT_LT(centre[2], 60);
    }
}

TEST_F(terrain_textures, IncompleteFramebufferIsReported)
{
    if (!has_framebuffer_object)
        GTEST_SKIP();
    track_folder folder("fbo-error");
    write_track(folder, gradient_track());
    loaded_terrain t;
    ASSERT_TRUE(t.load(folder.at_name(), 3));
    ASSERT_EQ(t->texture_mode, 3);
    // A texture object without an image is an incomplete colour attachment.
    GLuint empty = 0;
    glGenTextures(1, &empty);
    // The first bind turns the generated name into a texture object. No glTexImage2D follows, so
    // it has no storage to draw into.
    glBindTexture(GL_TEXTURE_2D, empty);
    clear_console_lines();
    make_terrain_area(t.get(), 0, 0, 64, (int32_t)empty, 0, 0);
    rebind_target();
    // 8cd6 is the hexadecimal value of GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT.
    EXPECT_TRUE(track_test::printed("Framebuffer error 8cd6"));
    glDeleteTextures(1, &empty);
    // A complete attachment is drawn into.
    std::vector<uint8_t> before = texture_pixels(t->far_textures[0]);
    // The line from the failed call has to go first, or the check for no error would find it.
    clear_console_lines();
    make_terrain_area(t.get(), 0, 0, 64, t->far_textures[0], 0, 0);
    rebind_target();
    EXPECT_FALSE(track_test::printed("Framebuffer error"));
    EXPECT_NE(texture_pixels(t->far_textures[0]), before);
}

// The decals of far tile 0 drawn as outlines: how many edges the row a
// quarter of the way up the big decal crosses.
int32_t decal_edges_crossed(terrain *t, int32_t size)
{
    glViewport(0, 0, size, size);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Half extents of 0.5 at a near distance of 0.5 make the view span -1 to 1 in x and y at z =
    // -1.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    // Line mode leaves the inside of each quad empty, so the seams between pieces show up as
    // separate edges.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    draw_decals_gpu(t, 0, 0, 64, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    std::vector<uint8_t> row((size_t)size * 3);
    // At size 256 this is row 144. The big decal covers 68 to 188 with horizontal seams at 98, 128
    // and 158, so the row runs between two seams. It also misses the smaller decal.
    glReadPixels(0, size / 2 + size / 16, size, 1, GL_RGB, GL_UNSIGNED_BYTE, row.data());
    int32_t edges = 0;
    // Only a step from dark to bright counts, so a line more than one pixel wide is still one
    // edge.
    for (int32_t x = 1; x < size; x++)
        edges += row[3 * x] > 30 && row[3 * (x - 1)] <= 30;
    return edges;
}

TEST_F(terrain_textures, TheX1270DrawsLargeDecalsInPieces)
{
    track_folder folder("x1270");
    track_description d = gradient_track();
    d.cell = 10.0f; // far tile 0 spans 1280 ft: both decals lie inside it
    d.decals = "[ 640 640 ] 0 600 1 @" + folder.name() + "/tile0.ppm\n" + "[ 300 300 ] 0.3 256 1 @" +
               folder.name() + "/tile1.ppm\n";
    write_track(folder, d);
    loaded_terrain t;
    ASSERT_TRUE(t.load(folder.at_name(), 2));
    ASSERT_EQ(t->decals.count, 2);
    const char *saved = gl_renderer;
    gl_renderer = "ATI Radeon X1270";
    // -1 means not decided yet, so the update has to look at the renderer name again and settle on
    // 1.
    x1270_workaround = -1;
    clear_console_lines();
    update_terrain_textures(t.get());
    rebind_target();
    EXPECT_EQ(x1270_workaround, 1);
    // 600 / 4 = 150 <= 256 < 300: 4 x 4 pieces; 256 is drawn whole.
    EXPECT_EQ(decal_pieces(600.0f), 4);
    EXPECT_EQ(decal_pieces(256.0f), 1);
    target(256, 256);
    // Four pieces side by side have five vertical edges, as neighbours share a seam.
    EXPECT_EQ(decal_edges_crossed(t.get(), 256), 5) << "four pieces across";
    gl_renderer = saved;
    // 0 turns the splitting off without another look at the name. The -1 at the end lets the next
    // user decide afresh.
    x1270_workaround = 0;
    EXPECT_EQ(decal_edges_crossed(t.get(), 256), 2) << "one quad across";
    x1270_workaround = -1;
}

} // namespace
