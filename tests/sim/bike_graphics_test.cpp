// Bike graphics that need a GL context: number plates and their colours,
// and the texture memory the plate gives back.
#include "console_check.h"
#include "sim_fixture.h"

#include "support/test_support.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

class bike_graphics : public sim_test::ode_scene {
protected:
    void SetUp() override
    {
        w = open_gl_window("Kestrun test", 128, 96, 32, 8, 24, 0, 0);
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        sim_test::ode_scene::SetUp();
        // Textures of this test live in a generation of their own, purged at
        // the end, so that a later window's GL names find no stale entries.
        texture_generation++;
        setenv("KR_HOME", data.path().c_str(), 1);
        reset_file_index_for_tests();
        // Digits 20 x 16, opaque black: where a digit is painted the plate shows
        // its background colour, elsewhere the ink colour (transparent).
        free(numbers_font.pixels);
        memset(&numbers_font, 0, sizeof numbers_font);
        uint8_t *pixels = (uint8_t *)xmalloc(mip_chain_bytes(200, 16, 4));
        for (int i = 0; i < 200 * 16; i++)
            pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 0, pixels[4 * i + 3] = 255;
        for (int d = 0; d < 10; d++) {
            uint8_t *m = pixels + (size_t)d * 20 * 4;
            m[0] = 255, m[1] = 0, m[2] = 255, m[3] = 255;
        }
        parse_font_image(&numbers_font, pixels, 200, 16, "0123456789");
    }
    void TearDown() override
    {
        if (!w)
            return;
        free(numbers_font.pixels);
        memset(&numbers_font, 0, sizeof numbers_font);
        texture_generation++;
        purge_textures();
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
        sim_test::ode_scene::TearDown();
        close_gl_window(w);
    }
    /// A small PNG made by ImageMagick with the given options text beside it.
    void bike_texture(const std::string &name, const std::string &options)
    {
        data.write(name + ".info", options);
        ASSERT_EQ(kr_test::run_command("convert -size 8x8 xc:navy png24:" + data.file(name) +
                                       " 2>/dev/null"),
                  0);
        reset_file_index_for_tests();
    }
    /// Pixel (x, y) of level 0 of a texture.
    static std::vector<uint8_t> pixel(uint32_t texture, int x, int y)
    {
        std::vector<uint8_t> all(128 * 128 * 4);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        size_t at = ((size_t)y * 128 + x) * 4;
        return {all[at], all[at + 1], all[at + 2], all[at + 3]};
    }
    window *w = nullptr;
    kr_test::temp_dir data;
};

TEST_F(bike_graphics, PlateColoursFromTheBikeTexture)
{
    // The models are not in the data, so each bike falls back to its row's texture.
    bike_texture("kx125.png", "[compress][numberbackground:1,0,0]");
    bike_texture("rm125.png", "[numberbackground:1.5,0.5,-1][numberforeground:0,0,1]");
    bike_texture("yz125.png", "[numberbackground:1,x,0]");
    using rgba = std::vector<uint8_t>;
    struct {
        const char *bike;
        rgba plate, digits;
    } cases[] = {
        {"kx125", {255, 0, 0, 255}, {0, 0, 0, 0}},
        {"rm125", {255, 127, 0, 255}, {0, 0, 255, 0}},
        {"yz125", {255, 255, 255, 255}, {0, 0, 0, 0}},
        {"cr125", {255, 255, 255, 255}, {0, 0, 0, 0}}, // no texture at all
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bike);
        rider *r = create_bike(c.bike, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(r->plate_texture, 0u);
        EXPECT_EQ(pixel(r->plate_texture, 64, 64), c.plate);   // under the digit
        EXPECT_EQ(pixel(r->plate_texture, 20, 20), c.digits);  // beside it
        EXPECT_EQ(pixel(r->plate_texture, 0, 64)[3], 0);       // transparent edge
        destroy_bike(r);
    }
}

TEST_F(bike_graphics, DestroyGivesBackWhatThePlateTook)
{
    bike_texture("kx125.png", "");
    rider *first = create_bike("kx125", 0, "12", nullptr, nullptr, nullptr, nullptr);
    uint32_t with_both = texture_memory;
    rider *second = create_bike("kx125", 1, "34", nullptr, nullptr, nullptr, nullptr);
    // 128 x 128 RGBA and its mip levels.
    EXPECT_EQ(texture_memory - with_both, 87380u);
    destroy_bike(second);
    EXPECT_EQ(texture_memory, with_both);
    GLuint plate = first->plate_texture;
    destroy_bike(first);
    EXPECT_EQ(with_both - texture_memory, 87380u);
    EXPECT_EQ(glIsTexture(plate), GL_FALSE);

    // A race restart zeroes the count; the plate must not wrap it round.
    rider *third = create_bike("kx125", 2, "56", nullptr, nullptr, nullptr, nullptr);
    texture_memory = 1000;
    destroy_bike(third);
    EXPECT_EQ(texture_memory, 0u);
}

TEST_F(bike_graphics, ChosenGraphicsFromTheData)
{
    bike_texture("kx125.png", "");
    bike_texture("gfx/kx125-blue-1.png", "[numberbackground:0,0,1]");
    rider *r = create_bike("kx125", 0, "7", nullptr, nullptr, "@gfx/kx125-blue-1.png", nullptr);
    // The variant models are looked up beside the bike and in the texture's folder.
    EXPECT_TRUE(console_has("Warning: Can't load @kx125_frame-blue.qm or @gfx/kx125_frame-blue.qm"));
    // Without its frame model the bike goes back to the row's texture.
    EXPECT_STREQ(rider_bike_texture_name(r), "@kx125.png");
    destroy_bike(r);
}

TEST_F(bike_graphics, VariantModelsInTheTexturesFolder)
{
    const char *triangle = "3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n";
    bike_texture("kx125.png", "");
    bike_texture("gfx/kx125-blue-1.png", "");
    bike_texture("rider_body.png", "");
    data.write("gfx/kx125_frame-blue.qm", triangle);
    data.write("kx125_side_plates-blue.qm", triangle);
    data.write("rider_body.qm", triangle);
    reset_file_index_for_tests();
    ASSERT_NE(load_model("@rider_body.qm"), nullptr);
    rider *r = create_bike("kx125", 0, "7", nullptr, nullptr, "@gfx/kx125-blue-1.png", nullptr);
    EXPECT_STREQ(rider_bike_texture_name(r), "@gfx/kx125-blue-1.png");
    ASSERT_NE(r->frame_model, nullptr);
    EXPECT_STREQ(get_model_name(r->frame_model), "@gfx/kx125_frame-blue.qm");
    ASSERT_NE(r->side_plates_model, nullptr);
    EXPECT_STREQ(get_model_name(r->side_plates_model), "@kx125_side_plates-blue.qm");
    EXPECT_EQ(r->fork_upper_model, nullptr);
    EXPECT_TRUE(console_has(
        "Warning: Can't load @kx125_fork_upper-blue.qm or @gfx/kx125_fork_upper-blue.qm"));
    // The riding gear: the default texture and its plain model.
    ASSERT_NE(r->body_model, nullptr);
    EXPECT_STREQ(get_model_name(r->body_model), "@rider_body.qm");
    EXPECT_STREQ(rider_texture_name(r), "@rider_body.png");
    destroy_bike(r);
}

} // namespace
