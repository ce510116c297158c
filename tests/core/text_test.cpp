#include "core/core.h"
#include "gl_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An RGBA image (with room for its chain) of opaque white, with marker
// pixels (magenta) at the given places.
uint8_t *font_image(int w, int h, const std::vector<std::pair<int, int>> &markers)
{
    uint8_t *p = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 4));
    memset(p, 255, (size_t)w * h * 4);
    for (auto [x, y] : markers) {
        uint8_t *m = p + ((size_t)y * w + x) * 4;
        m[0] = 255, m[1] = 0, m[2] = 255, m[3] = 255;
    }
    return p;
}

std::string printable_characters()
{
    std::string s;
    for (int c = '!'; c <= '~'; c++)
        s += (char)c;
    return s;
}

// 64 x 16, cells 0-8, 8-24, 24-40, 40-64: advances 0.5, 1, 1, 1.5 repeating
// through '!'..'~' (so '-' and the space are 0.5 wide, 'a' 0.5, 'b' 1, 'c' 1).
void make_test_main_font()
{
    free(main_font.pixels);
    memset(&main_font, 0, sizeof main_font);
    uint8_t *pixels = font_image(64, 16, {{0, 0}, {8, 0}, {24, 0}, {40, 0}});
    parse_font_image(&main_font, pixels, 64, 16, printable_characters().c_str());
}

TEST(font, cells_follow_the_markers)
{
    font f;
    memset(&f, 0, sizeof f);
    uint8_t *pixels = font_image(40, 40, {{0, 0}, {10, 0}, {25, 0}, {0, 20}});
    parse_font_image(&f, pixels, 40, 40, "abcd");
    const float expected[4][4] = {{0, 0, 0.25f, 0.5f}, {0.25f, 0, 0.625f, 0.5f}, {0.625f, 0, 1, 0.5f}, {0, 0.5f, 1, 1}};
    const float advances[4] = {0.5f, 0.75f, 0.75f, 2.0f};
    for (int i = 0; i < 4; i++) {
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(f.glyphs['a' + i][k], expected[i][k]) << (char)('a' + i) << k;
        EXPECT_FLOAT_EQ(f.advances['a' + i], advances[i]);
    }
    // The space takes the advance of '-' (absent here: 2/3).
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)' '], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.glyphs['z'][2], 0.0f);
    // Markers and the first column became transparent white; other pixels stay.
    const uint8_t *marker = pixels + 10 * 4;
    EXPECT_EQ(marker[3], 0);
    EXPECT_EQ(marker[1], 255);
    EXPECT_EQ(pixels[(5 * 40 + 0) * 4 + 3], 0);
    EXPECT_EQ(pixels[(5 * 40 + 5) * 4 + 3], 255);
    EXPECT_EQ(f.pixels, pixels);
    free(f.pixels);
}

TEST(font, missing_image_leaves_an_empty_font)
{
    font f;
    memset(&f, 1, sizeof f);
    load_font(&f, "/nonexistent/font.png", "0123456789");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.texture, 0u);
    EXPECT_FLOAT_EQ(f.advances['5'], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.glyphs['5'][2], 0.0f);
}

TEST(text_width, tabs_line_breaks_escapes_and_high_bytes)
{
    make_test_main_font();
    EXPECT_FLOAT_EQ(main_font.advances[(unsigned char)' '], 0.5f);
    struct {
        const char *text;
        float width;
    } cases[] = {
        {"", 0.0f},
        {"abc", 2.5f},
        {"ab\tc", 4.0f + 1.0f},          // c at 8 space advances
        {"abcbb\tc", 8.0f + 1.0f},       // exactly 4 wide: the tab goes strictly beyond
        {"\tb", 4.0f + 1.0f},
        {"abc\nb", 1.0f},                // the last line only
        {"abc\rc", 1.0f},
        {"a\x1b[1;31mb\x1b[0m", 1.5f},   // escapes take no space
        {"a\x1bZb", 1.5f},               // ESC without '[' ends at the first letter
        {"a\x1b[12;3", 0.5f},            // the text may end inside a sequence
        {"\xe9\xff", 4.0f / 3.0f},       // bytes the font lacks: 2/3 each
    };
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(get_text_width(c.text), c.width) << c.text;
}

TEST(text_width, escape_length_is_bounded_by_the_text)
{
    EXPECT_EQ(escape_length("\x1b[0m"), 4u);
    EXPECT_EQ(escape_length("\x1b[1;31mX"), 7u);
    EXPECT_EQ(escape_length("\x1b" "A"), 2u);
    EXPECT_EQ(escape_length("\x1b"), 1u);
    EXPECT_EQ(escape_length("\x1b[;;;"), 5u);
    std::string many = "\x1b[";
    for (int i = 0; i < 200; i++)
        many += "1;";
    many += "m";
    EXPECT_EQ(escape_length(many.c_str()), many.size());
}

TEST(number_plates, digits_are_painted_centred_and_condensed_when_wide)
{
    // Wide digits 20 px, condensed 10 px, both 16 px high.
    free(numbers_font.pixels);
    free(numbers_condensed_font.pixels);
    memset(&numbers_font, 0, sizeof numbers_font);
    memset(&numbers_condensed_font, 0, sizeof numbers_condensed_font);
    std::vector<std::pair<int, int>> wide, narrow;
    for (int i = 0; i < 10; i++) {
        wide.push_back({i * 20, 0});
        narrow.push_back({i * 10, 0});
    }
    parse_font_image(&numbers_font, font_image(200, 16, wide), 200, 16, "0123456789");
    parse_font_image(&numbers_condensed_font, font_image(100, 16, narrow), 100, 16, "0123456789");

    auto painted_columns = [](const char *text, int width, int *first, int *last) {
        std::vector<uint8_t> plate((size_t)width * 32 * 4, 0);
        render_text_to_image(plate.data(), width, 32, 1.0f, 0.5f, 0.0f, 1.0f, text);
        *first = -1, *last = -1;
        for (int x = 0; x < width; x++)
            if (plate[((size_t)16 * width + x) * 4 + 3] > 0) {
                if (*first < 0)
                    *first = x;
                *last = x;
            }
        // Opaque white glyph pixels blend to the colour: (1, 0.5, 0) with alpha 1.
        const uint8_t *p = &plate[((size_t)16 * width + *last) * 4];
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 128);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
    };
    int first, last;
    // "12" is 40 px; a 64 px plate holds it from x = 12.
    painted_columns("12", 64, &first, &last);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(last, 51);
    // On a 32 px plate 40 > 36: condensed digits, 20 px from x = 6.
    painted_columns("12", 32, &first, &last);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(last, 25);
}

// ---------------------------------------------------------------------------
// Drawing: 16 pixels per line height.

class text_gl : public core_gl_test {
protected:
    void SetUp() override
    {
        core_gl_test::SetUp();
        if (!w)
            return;
        make_test_main_font();
        main_font.texture = create_texture_default(main_font.pixels, main_font.width, main_font.height, 4);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 8, 0, 6, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<uint8_t> read_row(int y)
    {
        std::vector<uint8_t> row(128 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, y, 128, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        return row;
    }
    int lit_extent(int y)
    {
        std::vector<uint8_t> row = read_row(y);
        int last = -1;
        for (int x = 0; x < 128; x++)
            if (row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] > 200)
                last = x;
        return last;
    }
};

TEST_F(text_gl, text_lands_where_its_width_says)
{
    const char *text = "#$#";
    float width = get_text_width(text);
    EXPECT_FLOAT_EQ(width, 3.5f);
    draw_text_white(text);
    int last = lit_extent(8);
    EXPECT_NEAR(last, width * 16 - 1, 1.5);
    // One line high: nothing above y = 16 px.
    EXPECT_EQ(lit_extent(17), -1);
    EXPECT_GT(lit_extent(14), 40);

    // Centred between 4 and 8: from 4 + (4 - 3.5) / 2 = 4.25 to 7.75 units.
    glClear(GL_COLOR_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(0, 2, 0);
    draw_text_centered(1, 1, 1, 1, 4, 8, text);
    glPopMatrix();
    EXPECT_NEAR(lit_extent(40), 7.75 * 16 - 1, 1.5);
    GLfloat matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    EXPECT_FLOAT_EQ(matrix[12], 0.0f);
}

TEST_F(text_gl, escapes_pick_palette_colours_unless_disabled)
{
    auto colour_at = [&](int x, int y) {
        std::vector<uint8_t> row = read_row(y);
        return std::vector<int>{row[x * 4], row[x * 4 + 1], row[x * 4 + 2]};
    };
    // '#' is one unit wide: 16 px cells at x 0, 16, 32.
    draw_text_styled(0, 1, 0, 1, "\x1b[1;31m#\x1b[0m#\x1b[34m#", text_caller_colour);
    EXPECT_EQ(colour_at(8, 8), (std::vector<int>{255, 0, 0}));    // bold red: palette 9
    EXPECT_EQ(colour_at(24, 8), (std::vector<int>{0, 255, 0}));   // back to the caller's green
    EXPECT_EQ(colour_at(40, 8), (std::vector<int>{0, 0, 191}));   // blue at 0.75

    glClear(GL_COLOR_BUFFER_BIT);
    draw_text_styled(0, 1, 0, 1, "\x1b[31m#\x1b[1m#", text_caller_colour | text_no_escapes);
    EXPECT_EQ(colour_at(8, 8), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(colour_at(24, 8), (std::vector<int>{0, 255, 0}));
    // The escape characters themselves take no room.
    EXPECT_EQ(lit_extent(8), 31);

    // Bold on the caller's colour brightens it by 0.25.
    glClear(GL_COLOR_BUFFER_BIT);
    draw_text_styled(0.5f, 0.5f, 0.5f, 1, "\x1b[1m#", text_caller_colour);
    EXPECT_EQ(colour_at(8, 8), (std::vector<int>{191, 191, 191}));
}

TEST_F(text_gl, blank_text_draws_nothing)
{
    draw_text_white("   \t \n ");
    draw_text_white("");
    EXPECT_EQ(lit_extent(8), -1);
    EXPECT_EQ(lit_extent(-0 + 2), -1);
}

} // namespace
