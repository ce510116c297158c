// The widget toolkit: key operations, hit tests and setters as tables of
// cases, and the page frame and bar drawing read back from a GL context.
#include "page_fixture.h"

#include "render/widgets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The value-initialised setting leaves the label, rect and bar ends at zero, so tests that click
// or draw fill in what they need.
setting slider(double value, double min, double max, double step)
{
    setting s{};
    s.kind = setting_slider;
    s.value = value;
    s.min = min;
    s.max = max;
    s.step = step;
    return s;
}

// Distinct codes for the menu keys (the start-up looks the real ones up).
struct widget_keys : ::testing::Test {
    void SetUp() override
    {
        // The codes are globals shared by the tests, so they are cleared before being set here and
        // again in TearDown.
        menu_keys = menu_key_codes{};
        menu_keys.key_up = 0x1048;
        menu_keys.key_down = 0x1050;
        menu_keys.key_left = 0x114b;
        menu_keys.key_right = 0x114d;
        menu_keys.key_enter = 0x101c;
        menu_keys.key_keypad_enter = 0x111c;
        menu_keys.key_esc = 0x1001;
        menu_keys.key_select = 0x2000;
        menu_keys.key_page_up = 0x1149;
        menu_keys.key_page_down = 0x1151;
        binding_capture = nullptr;
    }
    void TearDown() override { menu_keys = menu_key_codes{}; }

    // The buffer belongs to the caller, must outlive the setting and needs max_len + 1 bytes for
    // the terminating zero. The cursor is stored after set_text_field, which can move it, so a
    // case can also start with a cursor beyond the text.
    setting field(char *buffer, int32_t max_len, int32_t insert_mode, const char *text, int32_t cursor)
    {
        setting f{};
        f.kind = setting_text;
        f.text = buffer;
        f.max_len = max_len;
        f.insert_mode = insert_mode;
        set_text_field(&f, text);
        f.cursor = cursor;
        return f;
    }
};

TEST_F(widget_keys, slider_clicks_snap_to_steps_inside_the_rect_only)
{
    // A bar of 120 pixels from x 180 to 300; the rect ends where the bar does.
    struct {
        int32_t x;
        int32_t key;
        // The slider starts at 25, so an ignored click leaves 25. A click at x gives (x - 180) /
        // 120 * 50: x 299 gives 49.58, which snaps to 50, and x 240 gives exactly 25.
        double expected;
    } const cases[] = {
        {180, 0x2000, 0},      // at the bar's left end
        {299, 0x2000, 50},     // one pixel left of its right end
        {300, 0x2000, 25},     // on the rect's edge: outside
        {320, 0x2000, 25},     // beyond it
        {165, 0x2000, 0},      // 15 pixels left of the bar: still taken
        {164, 0x2000, 25},     // 16 pixels left: nothing
        {240, drag_key, 25},   // a drag to the middle
        {239, 0x2001, 25},     // another button does nothing
    };
    for (const auto &c : cases) {
        setting s = slider(25, 0, 50, 1);
        // The rect reaches 80 pixels further left than the bar, so x 164 is inside the rect and is
        // refused because of its distance from the bar.
        s.rect = widget_rect{100, 10, 300, 30};
        s.bar_x0 = 180;
        s.bar_x1 = 300;
        mouse_x = c.x;
        mouse_y = 20;
        adjust_slider(&s, c.key);
        EXPECT_EQ(s.value, c.expected) << "x " << c.x;
    }
}

// Turning a mouse position into a value needs a bar with a positive width. With both ends at 5 the
// width is 0 and with the left end at 6 it is -1. The mouse is inside the rect both times, so the
// value stays at 3 because of the bar and not because of a missed hit.
TEST_F(widget_keys, a_squeezed_bar_ignores_clicks)
{
    setting s = slider(3, 0, 10, 1);
    s.rect = widget_rect{0, 0, 10, 10};
    s.bar_x0 = s.bar_x1 = 5;
    mouse_x = mouse_y = 5;
    adjust_slider(&s, menu_keys.key_select);
    EXPECT_EQ(s.value, 3);
    s.bar_x0 = 6;  // the ends crossed
    adjust_slider(&s, menu_keys.key_select);
    EXPECT_EQ(s.value, 3);
}

TEST_F(widget_keys, slider_keys_step_and_store_single_precision)
{
    setting s = slider(0, 0, 1, 0.1);
    adjust_slider(&s, menu_keys.key_right);
    // The stored value is rounded to single precision and widened again, so it equals 0.1f and not
    // the double 0.1. The next line makes sure the two really differ.
    EXPECT_EQ(s.value, (double)0.1f);
    EXPECT_NE(s.value, 0.1);
    adjust_slider(&s, menu_keys.key_left);
    // The first press returns to 0 and the second would reach -0.1, which the lower limit holds at
    // 0.
    adjust_slider(&s, menu_keys.key_left);
    EXPECT_EQ(s.value, 0);
    s.value = 1;
    adjust_slider(&s, menu_keys.key_right);
    EXPECT_EQ(s.value, 1);
    adjust_slider(&s, menu_keys.key_up);  // not a slider key
    EXPECT_EQ(s.value, 1);
}

TEST_F(widget_keys, slider_text_is_parsed_clamped_and_nan_refused)
{
    // The result is 1 when the text gave a number, even if it had to be clamped, and 0 when the
    // old value 40 was kept. Infinity can be clamped to a limit, while NaN compares false with
    // both limits and would slip through. 42.5 stays as typed although the step is 1.
    struct {
        const char *text;
        int result;
        double expected;
    } const cases[] = {
        {"abc", 0, 40}, {"1e9", 1, 100}, {"nan", 0, 40}, {"-nan", 0, 40}, {"inf", 1, 100},
        {"-inf", 1, 0}, {"-3", 1, 0},    {"42.5", 1, 42.5}, {"0.1", 1, (double)0.1f}, {"", 0, 40},
    };
    for (const auto &c : cases) {
        // A new slider for each text keeps one accepted value from hiding a later refusal.
        setting s = slider(40, 0, 100, 1);
        EXPECT_EQ(set_slider_from_text(&s, c.text), c.result) << c.text;
        EXPECT_EQ(s.value, c.expected) << c.text;
    }
}

TEST_F(widget_keys, choices_wrap_both_ways_and_an_empty_choice_ignores_keys)
{
    const char *const options[] = {"A", "B", "C"};
    setting c{};
    c.kind = setting_choice;
    c.options = options;
    c.option_count = 3;
    c.rect = widget_rect{10, 10, 50, 20};
    // The choice starts at 0, so Left has to wrap to the last of the three options and Right from
    // there back to 0.
    cycle_choice(&c, menu_keys.key_left);
    EXPECT_EQ(c.value, 2);
    cycle_choice(&c, menu_keys.key_right);
    EXPECT_EQ(c.value, 0);
    // Three different keys step forward once each, 0 to 1 to 2 and back to 0, so a key that did
    // nothing would leave another value.
    for (int32_t key : {menu_keys.key_enter, menu_keys.key_keypad_enter, typed_space})
        cycle_choice(&c, key);
    EXPECT_EQ(c.value, 0);
    // The rect ends at x 50, so 60 misses it while y 15 is inside.
    mouse_x = 60;
    mouse_y = 15;
    cycle_choice(&c, menu_keys.key_select);  // outside
    EXPECT_EQ(c.value, 0);
    mouse_x = 30;
    cycle_choice(&c, menu_keys.key_select);
    EXPECT_EQ(c.value, 1);
    cycle_choice(&c, menu_keys.key_down);
    EXPECT_EQ(c.value, 1);

    EXPECT_EQ(set_choice_by_name(&c, "C"), 1);
    EXPECT_EQ(c.value, 2);
    // Names are compared with their case, and a name that is not found leaves the value alone.
    EXPECT_EQ(set_choice_by_name(&c, "c"), 0);
    EXPECT_EQ(c.value, 2);

    // With no options the count is 0, so wrapping by a remainder would divide by zero. The keys
    // have to return before that.
    setting empty{};
    empty.kind = setting_choice;
    for (int32_t key : {menu_keys.key_left, menu_keys.key_right, menu_keys.key_enter}) {
        cycle_choice(&empty, key);
        EXPECT_EQ(empty.value, 0);
    }
    // Even an empty name finds nothing here, as there are no options to compare it with.
    EXPECT_EQ(set_choice_by_name(&empty, ""), 0);
}

// A point hits when x0 < x < x1 and y0 < y < y1. The first four cases lie on one edge each and
// miss, and the next two are the outermost pixels that hit.
TEST_F(widget_keys, hit_tests_are_strict_and_hidden_rects_never_hit)
{
    widget_rect r{10, 20, 30, 40};
    struct {
        int32_t x, y;
        bool hit;
    } const cases[] = {
        {10, 30, false}, {30, 30, false}, {20, 20, false}, {20, 40, false},
        {11, 21, true},  {29, 39, true},  {20, 30, true},
    };
    for (const auto &c : cases) {
        mouse_x = c.x;
        mouse_y = c.y;
        EXPECT_EQ(mouse_in_rect(r), c.hit) << c.x << "," << c.y;
        // With the select key a button answers exactly as the plain hit test does.
        EXPECT_EQ(button_pressed(r, menu_keys.key_select), c.hit) << c.x << "," << c.y;
    }
    widget_rect hidden{0, 0, 0, 0};
    hide_widget_rect(&hidden);
    // Negative positions are tried as well, because a hidden rect placed just off the screen could
    // otherwise be hit by a mouse outside the window.
    for (int32_t p : {-2, -1, 0}) {
        mouse_x = mouse_y = p;
        EXPECT_FALSE(mouse_in_rect(hidden));
    }

    widget_rect a{0, 0, 100, 100}, b{50, 50, 150, 150};
    // The list ends at the null pointer, and the result is an index into it that counts hidden
    // entries too.
    widget_rect *list[] = {&hidden, &a, &b, nullptr};
    mouse_x = mouse_y = 75;
    // The point (75, 75) lies in both a and b, and the earlier entry wins. At (120, 120) only b is
    // left, index 2.
    EXPECT_EQ(find_widget_under_mouse(list), 1);
    mouse_x = mouse_y = 120;
    EXPECT_EQ(find_widget_under_mouse(list), 2);
    mouse_x = mouse_y = 200;
    EXPECT_EQ(find_widget_under_mouse(list), -1);
    // A list that starts with its end mark and a missing list both give -1, the same as a miss.
    widget_rect *empty[] = {nullptr};
    EXPECT_EQ(find_widget_under_mouse(empty), -1);
    EXPECT_EQ(find_widget_under_mouse(nullptr), -1);
}

TEST_F(widget_keys, text_editing_table)
{
    // max_len counts characters without the terminating zero. An insert_mode of 1 pushes the rest
    // of the text to the right, 0 replaces the character under the cursor. Taking the first row, x
    // goes in at 0, a and b move up, c no longer fits in three characters, and the cursor ends at
    // 1.
    struct {
        int32_t max_len, insert_mode;
        const char *text;
        int32_t cursor, key;
        const char *expected;
        int32_t expected_cursor;
    } const cases[] = {
        {3, 1, "abc", 0, 'x', "xab", 1},          // a full field drops its last character
        {3, 1, "abc", 3, 'x', "abc", 3},          // no room after the end
        {3, 0, "7", 1, '9', "79", 2},             // overwrite at the end
        {3, 0, "123", 1, '9', "193", 2},
        {63, 1, "ac", 1, 'b', "abc", 2},
        {63, 1, "abc", 0, typed_backspace, "abc", 0},
        {63, 1, "abc", 2, typed_backspace, "ac", 1},
        {63, 1, "abc", 3, typed_backspace, "ab", 2},
        {63, 1, "abc", 1, typed_delete, "ac", 1},
        {63, 1, "abc", 3, typed_delete, "abc", 3},
        {63, 1, "abc", 0, 0x114b, "abc", 0},      // Left at the start
        {63, 1, "abc", 3, 0x114d, "abc", 3},      // Right at the end
        {63, 1, "abc", 1, 0x114d, "abc", 2},
        {63, 1, "abc", 1, 13, "abc", 1},          // not printable
        {63, 1, "abc", 1, 0xe9, "abc", 1},
        {63, 1, "abc", 1, 0x1149, "abc", 1},      // another key
        {63, 1, "abc", 3, ' ', "abc ", 4},
        {63, 1, "abc", 9, 'd', "abcd", 4},        // a cursor beyond the text is pulled back first
    };
    for (const auto &c : cases) {
        char buffer[64];
        // The filler makes a missing terminating zero visible, as the string comparison would run
        // on into the Z characters.
        memset(buffer, 'Z', sizeof buffer);
        setting f = field(buffer, c.max_len, c.insert_mode, c.text, c.cursor);
        edit_text_field(&f, c.key);
        EXPECT_STREQ(f.text, c.expected) << c.text << " key " << c.key;
        EXPECT_EQ(f.cursor, c.expected_cursor) << c.text << " key " << c.key;
    }
}

TEST_F(widget_keys, a_field_set_shorter_keeps_what_is_typed)
{
    char buffer[64];
    // The cursor stands at 13, the end of the long name. Without being pulled back to 2 the next
    // letter would land behind the terminating zero and not show.
    setting f = field(buffer, 63, 1, "Joe Motocross", 13);
    EXPECT_EQ(set_text_field(&f, "Ki"), 1);
    EXPECT_EQ(f.cursor, 2);
    edit_text_field(&f, 'm');
    EXPECT_STREQ(f.text, "Kim");

    // Cut to max_len, zero-filled behind the text.
    char number[4];
    setting n = field(number, 3, 0, "12345", 0);
    EXPECT_STREQ(n.text, "123");
    set_text_field(&n, "7");
    // Both strings are built with a length of 4, so the comparison includes the bytes behind the
    // 7, where the old 2 and 3 must be gone.
    EXPECT_EQ(std::string(number, 4), std::string("7\0\0\0", 4));
    n.cursor = 1;
    // In overwrite mode there is no character to replace at the end of the text, so the 9 is
    // appended while there is room.
    edit_text_field(&n, '9');
    EXPECT_STREQ(n.text, "79");
}

TEST_F(widget_keys, binding_texts)
{
    control_binding b{};
    b.label = "Throttle";
    char text[1024];
    format_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "None");
    b.axis_name = "pad axis 1";
    // The first two axis cases differ in axis_max alone: the minimum stays at -0.0625 while the
    // far end moves from -0.9375 to 0.9375, and the direction in the text follows it.
    b.axis_min = -0.0625f;
    b.axis_max = -0.9375f;
    format_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "pad axis 1 (Negative)");
    b.axis_max = 0.9375f;
    format_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "pad axis 1 (Positive)");
    b.axis_name = nullptr;
    // The name is longer than the buffer on purpose: 1024 bytes leave room for 1023 characters and
    // the terminating zero.
    std::string long_name(1500, 'k');
    b.key_name = long_name.c_str();
    format_binding_text(&b, text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(1023, 'k'));
    // While this binding is being captured the prompt takes the place of the key name, which is
    // still set.
    binding_capture = &b;
    format_binding_text(&b, text, sizeof text);
    EXPECT_STREQ(text, "<<PRESS A KEY>>");
    // The global points at a local variable, so it has to be cleared before the test returns.
    binding_capture = nullptr;
}

class widget_drawing : public page_fixture {};

// The matrix's image of a page point, in window pixels.
void page_point_to_pixels(float px, float py, float *x, float *y)
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // OpenGL stores the matrix by columns, so the x row is m[0], m[4], m[8], m[12]. The page lies
    // at z = 0, which drops m[8].
    float ex = m[0] * px + m[4] * py + m[12];
    float ey = m[1] * px + m[5] * py + m[13];
    float ez = m[2] * px + m[6] * py + m[14];
    // The projection maps z = -1 to the screen extents.
    float nx = ex / -ez / screen_half_width, ny = ey / -ez / screen_half_height;
    *x = (nx + 1) * 0.5f * (float)window_width;
    *y = (1 - ny) * 0.5f * (float)window_height;
}

TEST_F(widget_drawing, pages_are_centred_with_equal_pixel_scales)
{
    struct {
        int32_t width, height;
        float left, top;  // window pixels of the page's corner
    } const cases[] = {
        {1280, 720, 160, 0},   // 16:9: the page is 42.67 units wide, pillar-boxed
        {640, 480, 0, 0},      // 4:3 fills the window
        {1280, 1024, 0, 32},   // 5:4: letter-boxed
    };
    for (const auto &c : cases) {
        use_size(c.width, c.height);
        page_cursor cursor;
        pixel_scale scale;
        begin_2d_page(32, 0, 0, &cursor, &scale);
        float page_height = 32, page_width = 32 * 4.0f / 3;
        // The vertical scale is negative because y falls going down the page while window pixels
        // rise.
        EXPECT_FLOAT_EQ(scale.sx, -scale.sy) << c.width;
        EXPECT_NEAR(cursor.x * scale.sx, c.left, 0.01f) << c.width;
        EXPECT_NEAR(cursor.y * scale.sy, c.top, 0.01f) << c.width;
        EXPECT_NEAR(page_width * scale.sx, c.width - 2 * c.left, 0.01f) << c.width;
        EXPECT_NEAR(page_height * -scale.sy, c.height - 2 * c.top, 0.01f) << c.width;

        // GL draws where the cursor says.
        float x, y;
        page_point_to_pixels(0, 0, &x, &y);
        EXPECT_NEAR(x, c.left, 0.01f) << c.width;
        EXPECT_NEAR(y, c.top, 0.01f) << c.width;
        // The opposite corner is at (42.67, -32). Checking it as well as the origin catches a
        // wrong scale that a correct offset would hide.
        page_point_to_pixels(page_width, -page_height, &x, &y);
        EXPECT_NEAR(x, c.width - c.left, 0.05f) << c.width;
        EXPECT_NEAR(y, c.height - c.top, 0.05f) << c.width;
        end_2d();
    }
}

TEST_F(widget_drawing, rects_and_bars_match_what_is_drawn)
{
    use_size(640, 480);
    page_cursor c;
    pixel_scale s;
    begin_2d_page(32, 0, -10, &c, &s);
    setting bar = slider(5, 0, 10, 1);
    bar.label = "Laps";
    // The line is 30 units wide, so the rect ends at 30 * 15 = 450, and the 0.5 puts the start of
    // the bar halfway along, at 15 units.
    draw_slider(&bar, false, c, s, 30, 0, 0.5f);
    // 15 pixels per unit: the line box from 9 to 10 units down.
    EXPECT_EQ(bar.rect.x0, 0);
    EXPECT_EQ(bar.rect.y0, 135);
    EXPECT_EQ(bar.rect.x1, 450);
    EXPECT_EQ(bar.rect.y1, 150);
    EXPECT_EQ(bar.bar_x0, 226);  // (15 + border) x 15, truncated
    EXPECT_EQ(bar.bar_x1, 450);
    // Half of the bar filled in the value text colour, the rest the box.
    rgb filled = pixel(bar.bar_x0 + 10, 142), empty = pixel(bar.bar_x1 - 10, 142);
    // The bar runs from 226 to 450 and a value of 5 out of 10 fills it to about 338. The samples
    // at 236 and 440 lie well to either side, on a row inside the box.
    EXPECT_GT(filled.r, 150) << filled.r;
    EXPECT_LT(empty.r, 100) << empty.r;

    // A slider without a range draws nothing filled.
    move_2d_cursor(&c, &s, 0, -2);
    // With min equal to max the filled part would be 0 / 0, so the bar has to come out empty.
    setting flat = slider(7, 7, 7, 1);
    draw_slider(&flat, false, c, s, 30, 0, 0.5f);
    // Four pixels in from the left is where a fill would begin, so even a short one would be seen.
    rgb start = pixel(flat.bar_x0 + 4, (flat.rect.y0 + flat.rect.y1) / 2);
    EXPECT_LT(start.r, 100) << start.r;
    end_2d();
}

} // namespace
