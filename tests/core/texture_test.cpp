/*
 * Checks how image files become textures, from fitting pixels in memory to the caches that hand
 * out texture names and pixel chains. Small PPM, Q7, animation and link files are written by the
 * helpers and then loaded, so the expected pixels and sizes are known exactly. The first tests
 * work on memory and streams alone, while those based on core_gl_test read results back from
 * OpenGL. Caches, console lines, detail level, generation and memory count are globals that
 * outlive a test. Tests therefore compare with values taken beforehand, and put back the detail
 * level and generation they change.
 */
#include "core/core.h"
#include "gl_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The console lines form a ring, so the index wraps at console_line_count. Pass the value
// console_next had before the action under test, and only lines added since then are searched. If
// nothing was printed the two are equal and the result is false.
bool console_has(const std::string &text, int since)
{
    for (int i = since; i != console_next; i = (i + 1) % console_line_count)
        if (std::string(console_lines[i]).find(text) != std::string::npos)
            return true;
    return false;
}

// A binary PPM of one colour.
std::string ppm(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++)
        data += std::string{(char)r, (char)g, (char)b};
    return data;
}

// A Q7 image inline, all pixels (v, v, v, 255) (first residual v, rest 0, alpha 255 then 0).
std::string q7(int w, int h, uint8_t v)
{
    // The header is text and the pixels are raw bytes, zeros included, so the result has to stay a
    // std::string. Passed on as a C string it would end at the first zero.
    std::string data = "Q7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    for (int i = 0; i < w * h; i++)
        data += i == 0 ? std::string{(char)v, (char)v, (char)v, (char)255} : std::string(4, '\0');
    return data;
}

// The "@" is added here, so callers pass the name without it but load the file with it. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void write_user_file(const std::string &name, const std::string &data)
{
    stream *s = open_file(("@" + name).c_str(), "wb");
    ASSERT_NE(s, nullptr);
    stream_write(s, data.data(), data.size());
    close_file(s);
}

// ---------------------------------------------------------------------------
// CPU-side fitting.

TEST(fit_image, drops_levels_down_to_128_and_resamples_to_powers_of_two)
{
    // 512 x 256 with two levels to drop: 256 x 128, then stop (height not above 128).
    int32_t w = 512, h = 256;
    uint8_t *chain = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 4));
    memset(chain, 1, (size_t)w * h * 4);
    // Dropping a level means moving on to the next one in the chain, so the smaller levels must be
    // filled in before fit_image is called.
    build_mips_rgba(chain, w, h);
    // fit_image takes over the buffer it is given. Only the returned pointer is freed afterwards,
    // whether it is a new block or, as in the next case, the same one.
    uint8_t *fitted = fit_image(chain, &w, &h, 4, 2);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(fitted[0], 1);
    free(fitted);

    // A power-of-two image with nothing to drop is returned as it is.
    w = 64, h = 64;
    chain = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 3));
    build_mips_rgb(chain, w, h);
    EXPECT_EQ(fit_image(chain, &w, &h, 3, 3), chain);
    free(chain);

    // 3 x 2 grey resamples to 4 x 2 by nearest samples: columns 0, 0, 1, 2.
    uint8_t odd[3 * 2 + 2 + 1 + 1] = {10, 20, 30, 40, 50, 60};
    w = 3, h = 2;
    // The samples are copied to the heap because fit_image may replace and release its input,
    // which a local array would not survive.
    uint8_t *copy = (uint8_t *)xmalloc(sizeof odd);
    memcpy(copy, odd, sizeof odd);
    uint8_t *resampled = fit_image(copy, &w, &h, 1, 0);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    const uint8_t expected[8] = {10, 10, 20, 30, 40, 40, 50, 60};
    EXPECT_EQ(0, memcmp(resampled, expected, 8));
    // The smaller levels are rebuilt after resampling. Level 0 takes 8 bytes, so index 8 is the
    // first pixel of the 2 x 1 level, the mean of a 2 x 2 block: 100 / 4 = 25.
    EXPECT_EQ(resampled[8], (10 + 10 + 40 + 40) / 4);
    free(resampled);
}

TEST(texture_files, seq_and_link_parsing)
{
    kr_test::temp_dir dir;
    // The four numbers are sequence length, image count, frame time and loop flag. Then come the
    // sequence, here images 0, 1, 1, and the images themselves.
    dir.write("a.seq", "ANIM1\n3 2 0 1\n0 1 1\n" + q7(2, 2, 9) + "\n" + q7(2, 2, 90));
    stream *s = open_file(dir.file("a.seq").c_str(), "rb");
    char token[16];
    // The caller reads the leading word first, and read_texture_animation expects the stream to
    // stand just behind it. The width 15 leaves room for the terminator in token.
    ASSERT_EQ(stream_scanf(s, "%15s", token), 1);
    texture_animation *a = read_texture_animation(s);
    close_file(s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sequence_length, 3);
    EXPECT_EQ(a->image_count, 2);
    EXPECT_EQ(a->frame_time, 1) << "a frame time below one tick becomes 1";
    EXPECT_EQ(a->loop, 1);
    EXPECT_EQ(a->sequence[2], 1);
    EXPECT_EQ(a->images[1].pixels[0], 90);
    EXPECT_EQ(a->images[1].channels, 4);
    free_texture_animation(a);

    struct {
        const char *body;
        const char *message;
    } bad[] = {
        {"0 1 8 0\n", nullptr},
        {"1 0 8 0\n", nullptr},
        {"2 1 8 0\n0 1\n", nullptr},
        {"1 1 8 0\n-1\n", nullptr},
        {"1 2 8 0\n0\nQ7\n2 2\n", "Width/height mismatch reading .seq"},
        {"1 1 8 0\n0\nXX\n", "Error reading .seq frame 0"},
        {"1 1 8 0\n0\nPNG", "EOF while reading .seq"},
        {"1 1 8 0\n0\nPNG  missing.png  \n", "Can't read missing.png"},
    };
    // The first four bodies have an empty sequence, no images, an index past the last image and a
    // negative index. They must be refused, but no message is demanded of them. In the others the
    // console must also name the reason.
    for (const auto &c : bad) {
        std::string body = c.body;
        // Pixel data contains zero bytes, which the table's C strings cannot carry, so this body
        // is built here from a 2 x 2 image followed by a 4 x 2 one.
        if (std::string(c.message ? c.message : "").find("mismatch") != std::string::npos)
            body = std::string("1 2 8 0\n0\n") + q7(2, 2, 1) + "\n" + q7(4, 2, 1);
        dir.write("bad.seq", body);
        s = open_file(dir.file("bad.seq").c_str(), "rb");
        int before = console_next;
        EXPECT_EQ(read_texture_animation(s), nullptr) << c.body;
        close_file(s);
        if (c.message) {
            EXPECT_TRUE(console_has(c.message, before)) << c.body;
        }
    }

    // Blanks, tabs and line breaks on both sides of the name must be stripped, including the
    // carriage return of a DOS line end.
    dir.write("l", "LINK\n  \t @textures/target.png \r\n\n");
    s = open_file(dir.file("l").c_str(), "rb");
    ASSERT_EQ(stream_scanf(s, "%15s", token), 1);
    char target[1024];
    read_link_target(s, target, sizeof target);
    close_file(s);
    EXPECT_STREQ(target, "@textures/target.png");
}

// ---------------------------------------------------------------------------
// Uploads and the cache.

using texture_gl = core_gl_test;

TEST_F(texture_gl, same_name_uploads_once_and_case_mismatch_warns)
{
    kr_test::temp_dir dir;
    dir.write("Red.ppm", ppm(4, 4, 255, 0, 0));
    uint32_t first = load_texture(dir.file("Red.ppm").c_str());
    ASSERT_NE(first, 0u);
    int entries = textures.count;
    EXPECT_EQ(load_texture(dir.file("Red.ppm").c_str()), first);
    EXPECT_EQ(textures.count, entries);
    int before = console_next;
    // No file called red.ppm was written. The cache compares names without regard to case, so it
    // returns the texture already loaded, warns, and keeps the spelling of the first load.
    EXPECT_EQ(load_texture(dir.file("red.ppm").c_str()), first);
    EXPECT_TRUE(console_has("Warning: case mismatch on '", before));
    EXPECT_STREQ(get_texture_name(first), dir.file("Red.ppm").c_str());
    uint8_t rgba[4];
    first_pixel(first, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(load_texture(dir.file("none.png").c_str()), 0u);
}

TEST_F(texture_gl, detail_reduction_and_full_size_names)
{
    kr_test::temp_dir dir;
    int32_t saved = texture_detail;
    // Two levels may be dropped, so 1024 becomes 512 and then 256. The 256 x 128 image keeps its
    // size because its height is not above 128.
    texture_detail = 2;
    dir.write("big.ppm", ppm(1024, 1024, 1, 2, 3));
    dir.write("wide.ppm", ppm(256, 128, 1, 2, 3));
    uint32_t big = load_texture(dir.file("big.ppm").c_str());
    EXPECT_EQ(level_width(big, 0), 256);
    uint32_t wide = load_texture(dir.file("wide.ppm").c_str());
    EXPECT_EQ(level_width(wide, 0), 256);
    EXPECT_EQ(level_height(wide, 0), 128);
    // Appended rather than "!" + name: GCC 12 warns falsely on that (-Wrestrict) when optimising.
    std::string full_name = "!";
    full_name += dir.file("big.ppm");
    uint32_t full = load_texture(full_name.c_str());
    // The "!" asks for full size and is part of the cached name, so both versions of one file can
    // be loaded side by side.
    EXPECT_NE(full, big);
    EXPECT_EQ(level_width(full, 0), 1024);
    texture_detail = saved;
}

TEST_F(texture_gl, odd_sizes_are_resampled_and_warned)
{
    kr_test::temp_dir dir;
    dir.write("odd.ppm", ppm(100, 50, 0, 255, 0));
    int before = console_next;
    // The counter runs on across loads, so only the difference is compared. The chain from 128 x
    // 64 down to 1 x 1 has 10923 pixels, or 32769 bytes at three channels. The 3 subtracted below
    // is the spare pixel that mip_chain_bytes adds.
    uint32_t memory = texture_memory;
    uint32_t name = load_texture(dir.file("odd.ppm").c_str());
    ASSERT_NE(name, 0u);
    EXPECT_EQ(level_width(name, 0), 128);
    EXPECT_EQ(level_height(name, 0), 64);
    EXPECT_TRUE(console_has("Warning: Non power of 2 texture '", before));
    // Every level of the 128 x 64 RGB chain is counted.
    EXPECT_EQ(texture_memory - memory, (uint32_t)(mip_chain_bytes(128, 64, 3) - 3));
}

TEST_F(texture_gl, link_files_alias_and_self_links_are_white)
{
    // Opening for writing creates missing folders, so the colors folder exists when write_png_rgb
    // replaces this empty file with the real image.
    write_user_file("colors/white.png", "");
    std::vector<uint8_t> white(4 * 4 * 3, 255);
    ASSERT_EQ(write_png_rgb("@colors/white.png", white.data(), 4, 4), 1);
    write_user_file("linktest/target.ppm", ppm(2, 2, 0, 0, 200));
    write_user_file("linktest/alias.tex", "LINK @linktest/target.ppm\n");
    write_user_file("linktest/self.tex", "LINK\n@linktest/self.tex\n");

    uint32_t target = load_texture("@linktest/target.ppm");
    uint32_t alias = load_texture("@linktest/alias.tex");
    EXPECT_EQ(alias, target);
    EXPECT_EQ(get_texture_name(alias), std::string("@linktest/target.ppm"));
    // Later loads go straight to the target.
    EXPECT_EQ(load_texture("@linktest/alias.tex"), target);

    // Following a link to itself would never end, so the loader has to notice it and use the white
    // texture instead.
    uint32_t self = load_texture("@linktest/self.tex");
    EXPECT_NE(self, 0u);
    EXPECT_EQ(self, load_texture("@colors/white.png"));
}

TEST_F(texture_gl, animations_step_loop_and_stop)
{
    kr_test::temp_dir dir;
    std::string images = q7(2, 2, 10) + "\n" + q7(2, 2, 20) + "\n" + q7(2, 2, 30);
    dir.write("once.seq", "ANIM1\n3 3 8 0\n0 1 2\n" + images);
    dir.write("loop.seq", "ANIM1\n3 3 8 1\n0 1 2\n" + images);
    uint32_t once = load_texture(dir.file("once.seq").c_str());
    uint32_t loop = load_texture(dir.file("loop.seq").c_str());
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    start_animation(once, 0);
    start_animation(loop, 0);
    struct {
        int tick;
        uint8_t once, loop;
    } steps[] = {{0, 10, 10}, {8, 20, 20}, {16, 30, 30}, {24, 30, 10}, {1000, 30, 30}, {-5, 30, 30}};
    // Each frame lasts 8 ticks. Tick 24 is step 3, where the single run holds its last image and
    // the loop is back at 3 % 3 = 0. Tick 1000 is step 125, and 125 % 3 = 2 gives 30. A tick
    // before the start leaves the shown image alone.
    for (const auto &step : steps) {
        update_animations(step.tick);
        uint8_t rgba[4];
        first_pixel(once, rgba);
        EXPECT_EQ(rgba[0], step.once) << "tick " << step.tick;
        first_pixel(loop, rgba);
        EXPECT_EQ(rgba[0], step.loop) << "tick " << step.tick;
    }
    stop_animation(loop);
    // Step 126 would be image 0 with value 10, so the 30 found below proves that the animation no
    // longer moves.
    update_animations(1008);
    uint8_t rgba[4];
    first_pixel(loop, rgba);
    EXPECT_EQ(rgba[0], 30) << "stopped";
    // Steps are counted from the start tick, so 1008 is now step 1 and shows 20.
    start_animation(loop, 1000);
    update_animations(1008);
    first_pixel(loop, rgba);
    EXPECT_EQ(rgba[0], 20);
    update_animations(1016);
    first_pixel(loop, rgba);
    EXPECT_EQ(rgba[0], 30);
}

TEST_F(texture_gl, purge_keeps_start_up_and_reused_textures)
{
    kr_test::temp_dir dir;
    for (const char *name : {"startup.ppm", "old.ppm", "again.ppm", "new.ppm"})
        dir.write(name, ppm(2, 2, 5, 5, 5));
    dir.write("old.seq", "ANIM1\n1 1 8 0\n0\n" + q7(2, 2, 1));
    int32_t saved = texture_generation;
    // Generation 0 marks start-up textures, which a purge keeps whatever the current generation
    // is. Other entries survive only if they were loaded or asked for again in the current one.
    texture_generation = 0;
    uint32_t startup = load_texture(dir.file("startup.ppm").c_str());
    texture_generation = 7;
    uint32_t old = load_texture(dir.file("old.ppm").c_str());
    uint32_t again = load_texture(dir.file("again.ppm").c_str());
    uint32_t anim = load_texture(dir.file("old.seq").c_str());
    uint8_t *pixels;
    int32_t w, h;
    dir.write("old-image.ppm", ppm(2, 2, 1, 1, 1));
    ASSERT_EQ(load_image(dir.file("old-image.ppm").c_str(), &pixels, &w, &h), 1);

    // The next race.
    texture_generation = 8;
    texture_memory = 0;
    // Asking again must return the same texture and also move it to generation 8, or the purge
    // below would delete it. It adds its 15 bytes to the memory count as well, five RGB pixels for
    // 2 x 2 and 1 x 1.
    EXPECT_EQ(load_texture(dir.file("again.ppm").c_str()), again);
    EXPECT_EQ(texture_memory, (uint32_t)(mip_chain_bytes(2, 2, 3) - 3)) << "asked again: counted again";
    uint32_t fresh = load_texture(dir.file("new.ppm").c_str());
    int animations = texture_animations.count;
    purge_textures();
    EXPECT_NE(get_texture_name(startup), nullptr);
    EXPECT_NE(get_texture_name(again), nullptr);
    EXPECT_NE(get_texture_name(fresh), nullptr);
    EXPECT_EQ(get_texture_name(old), nullptr);
    EXPECT_EQ(get_texture_name(anim), nullptr);
    EXPECT_EQ(glIsTexture(old), GL_FALSE);
    EXPECT_EQ(texture_animations.count, animations - 1);
    // The purge releases cached images too, so pixels no longer points to valid memory. It serves
    // here only as a key for the lookup and must not be read.
    EXPECT_EQ(get_image_name(pixels), nullptr);
    texture_generation = saved;
}

TEST_F(texture_gl, images_are_cached_rgba_chains)
{
    kr_test::temp_dir dir;
    dir.write("i.ppm", ppm(3, 2, 9, 8, 7));
    uint8_t *pixels;
    int32_t w, h;
    // The width 3 is raised to 4 and the RGB file gains an opaque alpha. In the resulting chain 8
    // pixels of level 0 and 2 of level 1 come before the 1 x 1 level, which therefore starts at
    // pixel 10. The cache keeps the buffer, so the test does not free it.
    ASSERT_EQ(load_image(dir.file("i.ppm").c_str(), &pixels, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels[0], 9);
    EXPECT_EQ(pixels[3], 255);
    // The 1 x 1 level is RGBA too.
    EXPECT_EQ(pixels[(8 + 2) * 4 + 3], 255);
    uint8_t *again;
    int before = console_next;
    ASSERT_EQ(load_image(dir.file("I.ppm").c_str(), &again, &w, &h), 1);
    EXPECT_EQ(again, pixels);
    EXPECT_TRUE(console_has("case mismatch", before));
    EXPECT_STREQ(get_image_name(pixels), dir.file("i.ppm").c_str());
}

TEST_F(texture_gl, one_and_two_channel_uploads_read_only_their_bytes)
{
    // 2 x 2 grey chain: 4 + 1 bytes and the spare one.
    uint8_t *grey = (uint8_t *)xmalloc(mip_chain_bytes(2, 2, 1));
    // The buffer has only 6 bytes, and an upload that took grey for RGB or RGBA would read past
    // its end. It can be freed right after the call because OpenGL keeps its own copy.
    memset(grey, 77, mip_chain_bytes(2, 2, 1));
    uint32_t name = create_texture_default(grey, 2, 2, 1);
    free(grey);
    ASSERT_NE(name, 0u);
    uint8_t rgba[4];
    first_pixel(name, rgba);
    EXPECT_EQ(rgba[0], 77);
    // Blue must be 77 as well, which shows that the single channel is spread over the colours and
    // not stored as red alone.
    EXPECT_EQ(rgba[2], 77);
}

} // namespace
