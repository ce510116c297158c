// What needs GL textures: saved billboard and statue names, checker
// placeholders and shading blocks. Skipped when no GL window can be opened.
#include "track_fixture.h"
#include "gl/gl.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

using track_test::track_folder;

namespace {

// Exercises the track code that needs real GL textures; each test opens its own small window and
// is skipped when that fails. The tests build a track folder from tiny PPM images, call the
// loaders, savers or shading functions, and then compare the saved files or the pixels read back
// from GL. Several share the global terrain_storage, so TearDown frees it before the window
// closes, and the tests that fill the record by hand zero it again at their end.
class track_gl : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = open_gl_window("Kestrun track test", 64, 48, 32, 0, 16, 0, 0);
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
    }
    void TearDown() override
    {
        // The terrain's GL names can only be deleted while the context exists, so this comes
        // before closing the window. gtest calls TearDown after a skip in SetUp as well, and then
        // w is null.
        free_terrain(&terrain_storage);
        close_gl_window(w);
    }
    window *w = nullptr;
};

std::string ppm(int32_t width, int32_t height, uint8_t value)
{
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    // Every byte has the same value, so the image is an even grey and a test can predict any pixel
    // of it.
    text.append((size_t)width * height * 3, (char)value);
    return text;
}

void write_terrain(const track_folder &folder)
{
    // Size exponent 6 means 64 tiles per side. That fixes the other files: 64 * 64 bytes of
    // tilemap and 2 * 64 + 1 = 129 shading samples per side.
    folder.write("terrain.hf", "6 1 0 1\n");
    folder.write("shading.ppm", ppm(129, 129, 200));
    folder.write("texturelist", "dirt.png\n");
    folder.write("tilemap", std::string(64 * 64, '\0'));
}

TEST_F(track_gl, BillboardsKeepTheirTintWhenSaved)
{
    track_folder folder("billboards-gl");
    std::string at = folder.at_name();
    folder.write("cone.ppm", ppm(4, 4, 100));
    track_test::flat_ground ground;
    track_test::object_arrays objects;
    // Saving starts at this index, so billboard 0 plays the part of one that did not come from the
    // file.
    first_file_billboard = 1;
    add_billboard(0, 0, 0, 1, 1, NULL);
    add_billboard(1, 0.5f, 2, 3, 0.25f, ("#ff8000#" + at + "/cone.ppm").c_str());
    add_billboard(4, 0, 5, 6, 1, (at + "/cone.ppm").c_str());
    add_billboard(7, 0, 8, 9, 1, (at + "/missing.ppm").c_str());
    ASSERT_NE(((const billboard *)billboards.data)[1].texture, 0);
    ASSERT_EQ(save_billboards(), 1);
    // Only billboards 1 and 2 are written: 0 lies before the first file index and has no texture
    // name, and the image of 3 does not exist. The tint stays in front of the name, so reading the
    // line again gives the same colour.
    EXPECT_EQ(folder.read("billboards"), "[1.000000 0.500000 2.000000] 3.000000 0.250000 #ff8000#" + at +
                                             "/cone.ppm\n[4.000000 0.000000 5.000000] 6.000000 1.000000 " + at +
                                             "/cone.ppm\n");
    first_file_billboard = 0;
}

TEST_F(track_gl, StatueNamesAreSavedAndRefusedWithBlanks)
{
    track_folder folder("statues-gl");
    std::string at = folder.at_name();
    folder.write("post.ppm", ppm(4, 4, 100));
    folder.write("a.shp", "1\n0 0 0 1 1 100 10\n");
    track_test::flat_ground ground;
    track_test::object_arrays objects;
    first_file_statue = 0;
    // Without a model the texture is not loaded: a statue shows nothing without one.
    add_statue(1, 0, 2, 0.5f, NULL, (at + "/post.ppm").c_str(), (at + "/a.shp").c_str());
    ASSERT_EQ(save_statues(), 1);
    EXPECT_EQ(folder.read("statues"), "[1.000000 0.000000 2.000000] 0.500000 null null " + at + "/a.shp\n");

    folder.write("my shape.shp", "1\n0 0 0 1 1 100 10\n");
    // Blanks separate the fields of a statues line, so a name containing one could not be read
    // back. The save is refused as a whole.
    add_statue(3, 0, 4, 0, NULL, NULL, (at + "/my shape.shp").c_str());
    EXPECT_EQ(save_statues(), 0);
    // The refused save leaves the file of the earlier one intact, without even the first statue
    // being rewritten differently.
    EXPECT_EQ(folder.read("statues"), "[1.000000 0.000000 2.000000] 0.500000 null null " + at + "/a.shp\n");
}

TEST_F(track_gl, CheckerPlaceholders)
{
    terrain *t = &terrain_storage;
    memset(t, 0, sizeof *t);
    t->texture_size = 16;
    t->texture_mode = 1;
    int32_t texture = make_checker_texture(t, 4, 170);
    ASSERT_NE(texture, 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    std::vector<uint8_t> pixels(16 * 16 * 3);
    // Rows are packed without padding, which the index arithmetic on pixels below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // (x / 4) xor (y / 4) odd is white, scaled by 170/255.
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[3 * 4], 170);
    EXPECT_EQ(pixels[3 * (16 * 4)], 170);
    // At (4, 4) both cell numbers are 1, and 1 xor 1 is 0, hence black.
    EXPECT_EQ(pixels[3 * (16 * 4 + 4)], 0);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, ground_mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    GLuint name = (GLuint)texture;
    glDeleteTextures(1, &name);
    memset(t, 0, sizeof *t);
}

TEST_F(track_gl, ShadingBlocksAndRingsOfMethodTwo)
{
    track_folder folder("blocks-gl");
    write_terrain(folder);
    terrain *t = &terrain_storage;
    ASSERT_EQ(load_terrain(t, folder.at_name().c_str(), 2), 1);
    EXPECT_EQ(t->texture_mode, 2);
    ASSERT_EQ(t->shading_blocks, 1);
    ASSERT_NE(t->shading_block_textures[0], 0);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[0]);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 256);
    std::vector<uint8_t> pixels(256 * 256 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // The block has a margin of 64 texels, so texel (100, 100) shows sample (36, 36).
    EXPECT_EQ(pixels[3 * (256 * 100 + 100)], 100); // shading.ppm's 200, halved
    for (int level = 0; level < 6; level++)
        EXPECT_NE(t->ring_textures[level][15], 0);
    EXPECT_NE(t->far_textures[0], 0);
    EXPECT_EQ(t->ring_normal_textures[0][0], 0);
}

TEST_F(track_gl, ReshadedBlocksAreUploadedOneAFrame)
{
    track_folder folder("upload-gl");
    write_terrain(folder);
    terrain *t = &terrain_storage;
    ASSERT_EQ(load_terrain(t, folder.at_name().c_str(), 2), 1);
    t->far_tile_states[0] = 0; // as once it has been made
    // The upload stamps the far tile with the frame counter; 3 can be told from the 0 set above.
    t->frame_counter = 3;
    // Shading reads the global lighting, so it is saved here. A black sun leaves only the ambient
    // part, which makes the result independent of slope and sun direction.
    lighting saved = track_lighting;
    track_lighting = default_lighting;
    for (int k = 0; k < 3; k++) {
        track_lighting.sun_color[k] = 0.0f;
        track_lighting.ambient[k] = 0.4f; // (0 + 0.4) / 2 * 255 = 51
    }
    shade_terrain_rect(t, 10, 20, 12, 21);
    // Put back before the checks, so that a failing one cannot leave the changed lighting to later
    // tests.
    track_lighting = saved;
    EXPECT_EQ(t->shading_block_dirty[0], 1);
    EXPECT_EQ(t->far_tile_states[0], 0) << "stamped once the block is uploaded";

    upload_shading_blocks(t, 1);
    EXPECT_EQ(t->shading_block_dirty[0], 0);
    EXPECT_EQ(t->far_tile_states[0], 3);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[0]);
    std::vector<uint8_t> pixels(256 * 256 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    // Texel (u, v) holds sample (u - 64, v - 64).
    EXPECT_EQ(pixels[3 * (256 * (64 + 20) + 64 + 11)], 51);
    // Sample 13 is just past the rectangle's last column, 12, and keeps the loaded 200 / 2 = 100.
    EXPECT_EQ(pixels[3 * (256 * (64 + 20) + 64 + 13)], 100);
    EXPECT_EQ(pixels[3 * (256 * 10 + 10)], 100) << "the margin repeats the border samples";
}

TEST_F(track_gl, MethodThreeKeepsTheFullTextureSize)
{
    // Has to come before the test of has_framebuffer_object, which tells what the context offers.
    load_gl_extensions();
    if (!has_framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    track_folder folder("fbo-gl");
    write_terrain(folder);
    int32_t saved = ground_texture_size;
    ground_texture_size = 512; // above the 256 of the other methods, and quick to make
    terrain *t = &terrain_storage;
    clear_console_lines();
    ASSERT_EQ(load_terrain(t, folder.at_name().c_str(), 3), 1);
    EXPECT_EQ(t->texture_mode, 3);
    EXPECT_NE(t->framebuffer, 0u);
    EXPECT_EQ(t->texture_size, 512);
    EXPECT_TRUE(track_test::printed("Terrain texture rendering with framebuffer objects"));
    // Freed here and not left to TearDown, so that the reset of the framebuffer name can be
    // checked.
    free_terrain(t);
    EXPECT_EQ(t->framebuffer, 0u);
    ground_texture_size = saved;
}

TEST_F(track_gl, TexturelistNamesAreGameDataNames)
{
    // A texturelist line names a file of the search folders: "@" is put before it.
    track_folder folder("names-gl");
    std::string tile = folder.name() + "/grass.ppm";
    folder.write("grass.ppm", ppm(4, 4, 50));
    kr_test::temp_dir dir;
    stream *s = track_test::open_text(dir, "texturelist", tile + "\n");
    ASSERT_NE(s, nullptr);
    terrain *t = &terrain_storage;
    memset(t, 0, sizeof *t);
    t->texture_mode = 2;
    reset_tile_table(t);
    parse_texturelist(t, s);
    close_file(s);
    ASSERT_EQ(t->tile_count, 1);
    // Stops the test on a failed load; otherwise two zeros would compare equal below.
    ASSERT_NE(t->tile_textures[0], 0);
    // The cache hands back the same texture for the "@" name.
    EXPECT_EQ((int32_t)load_texture(("@" + tile).c_str()), t->tile_textures[0]);
    memset(t, 0, sizeof *t);

    // A variant replaces the ending only when the name has it.
    folder.write("fence_norm.ppm", ppm(4, 4, 50));
    std::string at = folder.at_name();
    // Replacing .ppm by _norm.ppm gives fence_norm.ppm, which exists although fence.ppm itself
    // does not. The second name ends in .png, so nothing is replaced and 0 comes back.
    EXPECT_NE(load_texture_variant((at + "/fence.ppm").c_str(), ".ppm", "_norm.ppm"), 0);
    EXPECT_EQ(load_texture_variant((at + "/fence.png").c_str(), ".ppm", "_norm.ppm"), 0);
}

} // namespace
