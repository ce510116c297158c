// The setup pages drawn on a real GL context and read back: each focused row
// in the focused colours inside its stored rect, rows that never overlap,
// the availability indicators, and the physical values of the suspension
// page.
#include "menu_fixture.h"
#include "render/page_fixture.h"

#include "core/files.h"
#include "core/text.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The focus test and the overlap test both walk this list at each size below, so a page added here
// gets both checks. Each entry must have a rect list in menu_rect_list.
const int32_t setup_pages[] = {page_bike_setup, page_suspension, page_stability,
                               page_controls,   page_graphics,   page_advanced_graphics};
// One 4:3 and one 16:9 size, so the layout is tried in both shapes.
const std::pair<int, int> sizes[] = {{640, 480}, {1280, 720}};

// Brings the menu up from the game data in the build folder, then lets a test draw a page and read
// its pixels. The settings, menu and driver flags are globals shared by the whole process, so
// TearDown has to put back what a test changes.
struct setup_pages_drawn : page_fixture {
    void SetUp() override
    {
        page_fixture::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would run on with no usable context.
        if (IsSkipped())
            return;
        setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
        // KR_HOME must be set before the index is rebuilt, as the index may still describe the
        // data of an earlier test.
        reset_file_index_for_tests();
        build_file_index();
        load_fonts();
        reset_settings();
        apply_stability_presets(100);
        menu_keys = menu_key_codes{};
        // The tests press keys by passing these same fields to handle_menu_key, so presses and
        // bindings agree whatever the codes are.
        menu_keys.key_up = 0x1048;
        menu_keys.key_down = 0x1050;
        menu_keys.key_left = 0x104b;
        menu_keys.key_right = 0x104d;
        menu_keys.key_enter = 0x101c;
        menu_keys.key_select = 0x2000;
        menu_page_changed = 0;
        // The indicator test overwrites both driver flags to play several drivers, so the real
        // values are kept for TearDown.
        saved_fbo = fbo_available;
        saved_shader = shader_capable;
    }
    void TearDown() override
    {
        // The click test ends with a capture still running. Left set, it would carry over into the
        // next test's key presses.
        binding_capture = nullptr;
        menu_page = -1;
        menu_keys = menu_key_codes{};
        fbo_available = saved_fbo;
        shader_capable = saved_shader;
        reset_settings();
        // The glyph pixels are heap memory released with free. Clearing the pointer keeps a second
        // teardown from freeing the same block twice.
        for (font *f : {&numbers_font, &numbers_condensed_font}) {
            free(f->pixels);
            f->pixels = nullptr;
        }
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
        page_fixture::TearDown();
    }
    void draw()
    {
        // The boxes are blended over what is already there, so a second draw without a clear would
        // give other colours than the tests compute.
        glClear(GL_COLOR_BUFFER_BIT);
        draw_menu();
    }
    // The setting whose rect this is, or NULL for a button or a binding.
    static const setting *setting_of(const widget_rect *r)
    {
        // Matches by address and not by content: the pointer must come straight from
        // menu_rect_list, since a copied rect would never be found.
        for (const setting &s : settings)
            if (&s.rect == r)
                return &s;
        return nullptr;
    }
    // A row of pixels across a rect, at `down` pixels below its top.
    std::vector<rgb> pixels_across(const widget_rect &r, int32_t x0, int32_t down)
    {
        std::vector<rgb> out;
        // Stops short of the last column. Two rects with the same x1, read from the same x0, give
        // vectors of equal length, which same() needs.
        for (int32_t x = x0; x < r.x1 - 1; x++)
            out.push_back(pixel(x, r.y0 + down));
        return out;
    }
    static bool same(const std::vector<rgb> &a, const std::vector<rgb> &b)
    {
        if (a.size() != b.size())
            return false;
        // Compares exactly, without the tolerance of near(), which works because both strips are
        // read from one frame.
        for (size_t i = 0; i < a.size(); i++)
            if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b)
                return false;
        return true;
    }
    int32_t saved_fbo = 0, saved_shader = 0;
};

TEST_F(setup_pages_drawn, the_focused_row_is_drawn_focused_inside_its_rect)
{
    const float background = 0.1f;  // the backdrop over black
    for (auto size : sizes) {
        use_size(size.first, size.second);
        for (int32_t page : setup_pages) {
            set_menu_page(page);
            widget_rect *const *rows = menu_rect_list(page);
            ASSERT_NE(rows, nullptr);
            int32_t count = 0;
            // The list ends with a null pointer, and its order is the order in which the down key
            // visits the rows.
            while (rows[count])
                count++;
            for (int32_t row = 0; row < count; row++) {
                // A fresh page starts with row 0 focused, so only the later rows need a key press.
                // The assertion below stops the test if focus and row drift apart.
                if (row > 0)
                    handle_menu_key(menu_keys.key_down);
                ASSERT_EQ(menu_focus, row);
                draw();
                // Copied after the draw, so the checks use the rect this frame was laid out with.
                const widget_rect r = *rows[row];
                std::string where = "page " + std::to_string(page) + " row " + std::to_string(row) + " at " +
                                    std::to_string(size.first) + " " + ::testing::PrintToString(r);
                ASSERT_LT(r.x0 + 4, r.x1) << where;
                ASSERT_GE(r.x0, 0) << where;
                ASSERT_LE(r.x1, size.first) << where;
                ASSERT_GE(r.y0, 0) << where;
                ASSERT_LE(r.y1, size.second) << where;
                // The default sample is near the top right corner, away from the label: a rect
                // ending at x 300 is read at 298, one pixel below its top.
                int32_t x = r.x1 - 2;
                rgb expected = over(focused_box, background);
                // A slider's bar is filled up to its value in the focused text colour.
                const setting *s = setting_of(rows[row]);
                if (s && s->kind == setting_slider) {
                    // t is the filled share of the bar. With a bar from 100 to 200 and a value of
                    // 50 in 0 to 100, the fill reaches 150, past 106, so the sample moves to 103
                    // and must be black. A value of 3 fills only to 103, too little to sample, and
                    // the right end is used instead.
                    double t = (s->value - s->min) / (s->max - s->min);
                    if (s->bar_x0 + (s->bar_x1 - s->bar_x0) * t >= s->bar_x0 + 6) {
                        x = s->bar_x0 + 3;
                        expected = rgb{0, 0, 0};
                    }
                }
                rgb seen = pixel(x, r.y0 + 1);
                EXPECT_TRUE(near(seen, expected)) << where << ": " << seen.r << "," << seen.g << "," << seen.b
                                                  << " not " << expected.r << "," << expected.g << "," << expected.b;
                // Drawn unfocused, the same place looks otherwise.
                menu_focus = -1;
                draw();
                // Focus goes back to the row at once, because the next down press counts from it.
                // The pixels read below still belong to the unfocused frame.
                menu_focus = row;
                EXPECT_GT(std::abs(pixel(x, r.y0 + 1).r - expected.r), 40) << where;
            }
        }
    }
}

TEST_F(setup_pages_drawn, no_two_rows_of_a_page_overlap)
{
    for (auto size : sizes) {
        use_size(size.first, size.second);
        for (int32_t page : setup_pages) {
            set_menu_page(page);
            draw();
            widget_rect *const *rows = menu_rect_list(page);
            for (int32_t i = 0; rows[i]; i++)
                for (int32_t j = i + 1; rows[j]; j++) {
                    const widget_rect &a = *rows[i], &b = *rows[j];
                    // The strict comparison lets rows touch: heights 10 to 30 and 30 to 50 give 30
                    // < 30, which is no overlap. Both axes must overlap, so rows side by side pass
                    // too.
                    bool overlap = std::max(a.x0, b.x0) < std::min(a.x1, b.x1) &&
                                   std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
                    EXPECT_FALSE(overlap) << "page " << page << " rows " << i << " and " << j << " at "
                                          << size.first << ": " << a << " " << b;
                }
        }
    }
}

TEST_F(setup_pages_drawn, the_indicators_tell_what_the_driver_can_do)
{
    use_size(640, 480);
    set_menu_page(page_advanced_graphics);
    // References, not copies, so that indicator() follows the rects as each draw leaves them.
    const widget_rect &method = settings[setting_render_texture].rect;
    const widget_rect &shaders = settings[setting_use_shader].rect;
    // Near the right end of the box beside the row, clear of its centred text.
    auto indicator = [&](const widget_rect &r) {
        // The row counts as 31.67 units wide, which makes the offset to the box scale with the
        // page. The rect must already be laid out for the current size.
        float unit = (float)(r.x1 - r.x0) / 31.67f;
        return pixel(r.x1 + (int32_t)(unit * (3 * widget_border + 9.6f)), r.y0 + 1);
    };
    const rgb green = over(available_box, 0.1f), red = over(not_available_box, 0.1f);
    // Method 2 is unavailable with both flags off and available with both on. The other methods
    // stay available without fbo, and 1 and 4 without shaders as well.
    const struct {
        int32_t method, fbo, shader;
        bool method_available;
    } cases[] = {
        {2, 0, 0, false}, {2, 1, 1, true}, {0, 0, 1, true}, {1, 0, 0, true}, {3, 0, 1, true}, {4, 0, 0, true},
    };
    for (const auto &c : cases) {
        settings[setting_render_texture].value = c.method;
        fbo_available = c.fbo;
        shader_capable = c.shader;
        draw();
        rgb seen = indicator(method);
        EXPECT_TRUE(near(seen, c.method_available ? green : red))
            << "method " << c.method << " fbo " << c.fbo << ": " << seen.r << "," << seen.g << "," << seen.b;
        // This row follows the shader flag alone: with method 1 and both flags off, the method
        // shows green while this shows red.
        seen = indicator(shaders);
        EXPECT_TRUE(near(seen, c.shader ? green : red))
            << "shaders " << c.shader << ": " << seen.r << "," << seen.g << "," << seen.b;
    }
}

TEST_F(setup_pages_drawn, suspension_values_show_only_for_a_catalogued_bike)
{
    char text[64];
    const bike_spec *crf = find_bike_spec("crf450(2013)");
    ASSERT_NE(crf, nullptr);
    // Pins the stock sprocket, so that 13 - 2 can be written out as 11 below.
    ASSERT_EQ(bike_front_sprocket(crf), 13);
    settings[setting_front_sprocket_adjustment].value = -2;
    ASSERT_TRUE(suspension_value_text(crf, setting_front_sprocket_adjustment, text, sizeof text));
    EXPECT_STREQ(text, "11.00 teeth");
    settings[setting_rear_sprocket_adjustment].value = 1;
    ASSERT_TRUE(suspension_value_text(crf, setting_rear_sprocket_adjustment, text, sizeof text));
    EXPECT_EQ(std::string(text), std::to_string((int)bike_rear_sprocket(crf) + 1) + ".00 teeth");
    ASSERT_TRUE(suspension_value_text(crf, setting_fork_spring_rate_adjustment, text, sizeof text));
    char expected[64];
    // The slider still has its default of 50, hence the fraction 0.5.
    snprintf(expected, sizeof expected, "%.3f kg/mm", fork_spring_rate_display(crf, 0.5f));
    EXPECT_STREQ(text, expected);
    EXPECT_FALSE(suspension_value_text(crf, setting_fork_compression_adjustment, text, sizeof text));
    EXPECT_FALSE(suspension_value_text(crf, setting_rider_mass_distribution, text, sizeof text));

    // Drawn: Fork Spring Rate (row 3) carries its value over the bar, Fork
    // Compression Damping (row 1) with the same setting does not.
    use_size(1280, 720);
    set_menu_page(page_suspension);
    // Focus stays on row 0, because a highlight on either compared row would make them differ by
    // itself.
    menu_focus = 0;
    const widget_rect &plain = settings[setting_fork_compression_adjustment].rect;
    const widget_rect &valued = settings[setting_fork_spring_rate_adjustment].rect;
    draw();
    ASSERT_EQ(plain.x0, valued.x0);
    // Starts inside the bar to leave out the labels, which differ anyway. One start serves both
    // rows because their left edges were just found equal.
    int32_t bar = settings[setting_fork_compression_adjustment].bar_x0 + 2;
    bool differs = false;
    // Skips two lines at the top and bottom edges: a row 20 high is compared from 2 to 17. One
    // differing line is enough.
    for (int32_t down = 2; down < plain.y1 - plain.y0 - 2; down++)
        differs = differs || !same(pixels_across(plain, bar, down), pixels_across(valued, bar, down));
    EXPECT_TRUE(differs);

    // A name outside the catalogue has no spec to take physical values from, so the two rows must
    // now match on every line.
    const char *unknown[] = {"nonesuch"};
    settings[setting_bike].options = unknown;
    settings[setting_bike].option_count = 1;
    settings[setting_bike].value = 0;
    draw();
    for (int32_t down = 2; down < plain.y1 - plain.y0 - 2; down++)
        EXPECT_TRUE(same(pixels_across(plain, bar, down), pixels_across(valued, bar, down))) << down;
    // The sliders stay.
    for (int32_t row = 1; row <= 16; row++) {
        const widget_rect &r = *menu_rect_list(page_suspension)[row];
        EXPECT_LT(r.x0 + 100, r.x1) << row;
    }
}

TEST_F(setup_pages_drawn, a_click_on_a_binding_row_watches_it)
{
    use_size(1280, 720);
    set_menu_page(page_controls);
    draw();
    const widget_rect r = control_bindings[binding_right].rect;
    mouse_x = (r.x0 + r.x1) / 2;
    mouse_y = (r.y0 + r.y1) / 2;
    hover_menu_item();
    // Hovering moves the focus and the select key then acts on the focused row, so the hover has
    // to come first.
    EXPECT_EQ(menu_focus, 5);
    handle_menu_key(menu_keys.key_select);
    EXPECT_EQ(binding_capture, &control_bindings[binding_right]);
    // The pointer moved over Back changes no focus meanwhile.
    const widget_rect back = setup_buttons.controls_back.rect;
    mouse_x = (back.x0 + back.x1) / 2;
    mouse_y = (back.y0 + back.y1) / 2;
    hover_menu_item();
    EXPECT_EQ(menu_focus, 5);
}

} // namespace
