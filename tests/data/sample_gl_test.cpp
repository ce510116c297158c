// Every image of the sample data loads as a texture through the program's
// texture manager, and the three fonts parse into glyphs.
#include "core/gl_fixture.h"

#include "core/files.h"
#include "core/text.h"
#include "core/texture.h"

#include <cstring>
#include <string>

namespace {

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

class SampleGl : public core_gl_test {};

TEST_F(SampleGl, EveryImageLoadsAsATexture)
{
    build_file_index();
    std::string data = std::string(KR_BINARY_DIR) + "/data/";
    clear_console_lines();
    int loaded = 0;
    for (int32_t k = 0; k < file_index.count; k++) {
        const file_index_entry &e = ((const file_index_entry *)file_index.data)[k];
        std::string name = e.relative_name;
        if (strncmp(e.full_path, data.c_str(), data.size()) != 0 || !(ends_with(name, ".png") || ends_with(name, ".ppm")))
            continue;
        // The terrain's height and shading images are read by the terrain loader, not as textures.
        if (ends_with(name, "/terrain.png") || ends_with(name, "/shading.ppm") || ends_with(name, "/shadingx2.ppm"))
            continue;
        EXPECT_NE(load_texture(("!@" + name).c_str()), 0u) << name;
        loaded++;
    }
    EXPECT_GT(loaded, 80);
    for (const auto &line : console_lines)
        EXPECT_EQ(strstr(line, "Warning"), nullptr) << line;
}

TEST_F(SampleGl, FontsHoldTheirGlyphs)
{
    load_fonts();
    EXPECT_NE(main_font.texture, 0u);
    for (char c = '!'; c <= '~'; c++) {
        EXPECT_GT(main_font.glyphs[(unsigned char)c][2], main_font.glyphs[(unsigned char)c][0]) << c;
        EXPECT_GT(main_font.advances[(unsigned char)c], 0.1f) << c;
        EXPECT_LT(main_font.advances[(unsigned char)c], 1.0f) << c;
    }
    // Narrow letters are narrower than wide ones.
    EXPECT_LT(main_font.advances['i'], main_font.advances['M']);
    for (const font *f : {&numbers_font, &numbers_condensed_font}) {
        ASSERT_NE(f->pixels, nullptr);
        for (char c = '0'; c <= '9'; c++)
            EXPECT_GT(f->glyphs[(unsigned char)c][3], f->glyphs[(unsigned char)c][1]) << c;
    }
    EXPECT_LT(numbers_condensed_font.advances['0'], numbers_font.advances['0']);
}

} // namespace
