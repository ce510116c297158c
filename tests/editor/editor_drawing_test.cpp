// The editor's picture read back from a real GL context: the ground under
// the view centre at the zoom's scale, the panel's strip and rows, and the
// overlays of the tools. The ground is green with one blue square; every
// overlay is white, grey or black, so a neutral pixel is an overlay's.
#include "editor_fixture.h"

#include "render/terrain_fixture.h"

#include <array>

namespace {

using terrain_test::ppm;
using terrain_test::track_description;
using terrain_test::track_folder;

std::string solid_ppm(uint8_t r, uint8_t g, uint8_t b)
{
    return ppm(8, 8, [=](int32_t, int32_t, uint8_t *rgb) {
        rgb[0] = r;
        rgb[1] = g;
        rgb[2] = b;
    });
}

// The blue square: tiles 64..67 along both axes, world 512..544 ft.
constexpr float square_low = 512, square_high = 544;

class editor_picture : public terrain_test::terrain_gl {
protected:
    void SetUp() override
    {
        terrain_gl::SetUp();
        if (IsSkipped())
            return;
        ground_texture_size = 256;
        folder_ = std::make_unique<track_folder>("picture");
        folder_->write("decal.ppm", solid_ppm(200, 40, 40));
        track_description d;
        d.cell = 4; // 1024 ft across
        d.tiles = {solid_ppm(40, 160, 40), solid_ppm(40, 40, 200)};
        d.tile = [](int32_t i, int32_t j) { return i >= 64 && i < 68 && j >= 64 && j < 68 ? 1 : 0; };
        d.decals = "[ 300 300 ] 0.5 6 1 " + folder_->at_name() + "/decal.ppm\n" + "[ 560 300 ] 0.5 6 1 " +
                   folder_->at_name() + "/decal.ppm\n";
        terrain_test::write_track(*folder_, d);
        ASSERT_TRUE(ground_.load(folder_->at_name(), 1));
        ASSERT_EQ(ground_->decals.count, 2);
        saved_terrain_ = track_terrain;
        track_terrain = ground_.get();
        editor_test::startup_widgets().restore();
        menu_keys = menu_key_codes{};
        menu_keys.key_select = 0x2000;
        read_edinfo(ground_.get());
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            free_editor_data();
            track_terrain = saved_terrain_;
            editor_test::startup_widgets().restore();
        }
        terrain_gl::TearDown();
    }

    /// A frame of the editor in a window of that size, the view centred on
    /// (x, z) and the pointer at pixel (px, py) from the top-left.
    std::vector<uint8_t> draw(int32_t width, int32_t height, float x, float z, int32_t px, int32_t py)
    {
        target(width, height);
        set_projection((float)width, (float)height, 90);
        editor_view_centre[0] = x;
        editor_view_centre[1] = z;
        mouse_x = px;
        mouse_y = py;
        draw_editor();
        std::vector<uint8_t> rgb = picture();
        dump(rgb, ("editor-" + std::to_string(editor_tool) + "-" + std::to_string(width)).c_str());
        return rgb;
    }
    /// The pixel at (x, y) from the top-left.
    const uint8_t *pixel(const std::vector<uint8_t> &rgb, int32_t x, int32_t y) const
    {
        return at(rgb, x, window_height - 1 - y);
    }
    static bool neutral(const uint8_t *p) { return std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12; }
    static bool white(const uint8_t *p) { return p[0] > 240 && p[1] > 240 && p[2] > 240; }
    static bool green(const uint8_t *p) { return p[1] > p[0] + 60 && p[1] > p[2] + 60; }
    static bool blue(const uint8_t *p) { return p[2] > p[0] + 60 && p[2] > p[1] + 60; }
    /// World point to window pixel (from the top-left).
    std::array<float, 2> to_pixel(float x, float z)
    {
        const float view = ground_->world_width / std::exp2((float)editor_zoom.value);
        return {(x - editor_view_centre[0]) / view * (float)window_height + (float)(window_width / 2),
                (z - editor_view_centre[1]) / view * (float)window_height + (float)(window_height / 2)};
    }
    /// Neutral pixels within `reach` pixels of a world point.
    int32_t neutral_near(const std::vector<uint8_t> &rgb, float x, float z, int32_t reach)
    {
        const auto c = to_pixel(x, z);
        int32_t count = 0;
        for (int32_t y = (int32_t)c[1] - reach; y <= (int32_t)c[1] + reach; y++)
            for (int32_t x2 = (int32_t)c[0] - reach; x2 <= (int32_t)c[0] + reach; x2++)
                if (x2 >= 0 && y >= 0 && x2 < window_width && y < window_height && neutral(pixel(rgb, x2, y)))
                    count++;
        return count;
    }
    /// A row box of the panel darkens the strip at x = 10 units.
    bool row_shown(const std::vector<uint8_t> &rgb, int32_t row) const
    {
        const float unit = (float)window_height / 64.0f;
        const uint8_t *inside = pixel(rgb, (int32_t)(10 * unit), (int32_t)((1.5f * (float)row + 1.0f) * unit));
        const uint8_t *below = pixel(rgb, (int32_t)(10 * unit), (int32_t)(62 * unit));
        return inside[1] + 4 < below[1];
    }

    terrain_test::loaded_terrain ground_;
    std::unique_ptr<track_folder> folder_;
    track_test::object_arrays objects_;
    terrain *saved_terrain_ = nullptr;
};

const std::array<int32_t, 2> sizes[] = {{640, 480}, {1280, 720}};

TEST_F(editor_picture, the_ground_lies_centred_on_the_view_centre_at_the_zooms_scale)
{
    set_choice_by_name(&editor_submode, "Assign");
    editor_tool = tool_gradient_placement; // no overlay without gradients
    for (const auto &size : sizes)
        for (const float zoom : {2.0f, 3.0f, 3.5f}) {
            editor_zoom.value = zoom;
            const float cx = 528 + 4, cz = 528 - 2;
            auto rgb = draw(size[0], size[1], cx, cz, 0, 0);
            const auto low = to_pixel(square_low, square_low), high = to_pixel(square_high, square_high);
            const float margin = 3.0f + 2.0f * (float)window_height / (ground_->world_width / std::exp2(zoom));
            SCOPED_TRACE(std::to_string(size[0]) + " zoom " + std::to_string(zoom));
            const auto mid = to_pixel(528, 528);
            EXPECT_TRUE(blue(pixel(rgb, (int32_t)mid[0], (int32_t)mid[1])));
            for (const float y : {low[1] + margin, mid[1], high[1] - margin}) {
                EXPECT_TRUE(blue(pixel(rgb, (int32_t)(low[0] + margin), (int32_t)y)));
                EXPECT_TRUE(blue(pixel(rgb, (int32_t)(high[0] - margin), (int32_t)y)));
                EXPECT_TRUE(green(pixel(rgb, (int32_t)(low[0] - margin), (int32_t)y)));
                EXPECT_TRUE(green(pixel(rgb, (int32_t)(high[0] + margin), (int32_t)y)));
            }
            for (const float x : {low[0] + margin, mid[0], high[0] - margin}) {
                EXPECT_TRUE(blue(pixel(rgb, (int32_t)x, (int32_t)(low[1] + margin))));
                EXPECT_TRUE(green(pixel(rgb, (int32_t)x, (int32_t)(low[1] - margin))));
                EXPECT_TRUE(green(pixel(rgb, (int32_t)x, (int32_t)(high[1] + margin))));
            }
        }
}

TEST_F(editor_picture, the_panel_strip_and_the_rows_hit_rectangles)
{
    editor_tool = tool_billboards;
    for (const auto &size : sizes) {
        auto rgb = draw(size[0], size[1], 512, 512, size[0] - 10, size[1] - 10);
        const float unit = (float)window_height / 64.0f;
        const int32_t y = (int32_t)(62 * unit);
        const uint8_t *inside = pixel(rgb, (int32_t)(20.5f * unit), y);
        const uint8_t *outside = pixel(rgb, (int32_t)(21.25f * unit) + 2, y);
        SCOPED_TRACE(size[0]);
        EXPECT_TRUE(green(outside));
        EXPECT_NEAR(inside[1], outside[1] / 2, 3);
        // Widgets 0..21 in rows 0..21; after the two brush read-outs the
        // billboard Spacing and Height in rows 24 and 25.
        for (int32_t w = 0; w <= widget_billboard_height; w++) {
            const widget_rect &r = *editor_widget_rects[w];
            const int32_t row = w < widget_billboard_spacing ? w : w + 2, k = w;
            EXPECT_EQ(r.x0, (int32_t)(0.5f * unit)) << k;
            EXPECT_EQ(r.x1, (int32_t)(20.5f * unit)) << k;
            EXPECT_EQ(r.y0, (int32_t)((1.5f * (float)row + 0.5f) * unit)) << k;
            EXPECT_EQ(r.y1, (int32_t)((1.5f * (float)row + 1.5f) * unit)) << k;
        }
        for (int32_t w = widget_new_gradient; w < editor_widget_count; w++)
            EXPECT_EQ(editor_widget_rects[w]->x0, -1) << w;
    }
}

TEST_F(editor_picture, brush_circles_of_radius_R_and_focus_R_around_the_pointer)
{
    editor_tool = tool_raise;
    editor_radius.value = 64;
    for (const double focus : {0.5, 0.0}) {
        editor_brush_focus.value = focus;
        for (const auto &size : sizes) {
            const int32_t px = size[0] * 3 / 4, py = size[1] / 2;
            auto rgb = draw(size[0], size[1], 400, 400, px, py);
            SCOPED_TRACE(std::to_string(size[0]) + " focus " + std::to_string(focus));
            // Along the row through the pointer: white at 64 and 32 px only.
            std::vector<int32_t> whites;
            for (int32_t x = px - 100; x <= px + 100; x++)
                if (white(pixel(rgb, x, py)))
                    whites.push_back(std::abs(x - px));
            for (int32_t d : whites)
                EXPECT_TRUE(std::abs(d - 64) <= 1 || (focus > 0 && std::abs(d - 32) <= 1)) << d;
            EXPECT_GE(std::count_if(whites.begin(), whites.end(), [](int32_t d) { return std::abs(d - 64) <= 1; }), 2);
            EXPECT_EQ(std::count_if(whites.begin(), whites.end(), [](int32_t d) { return std::abs(d - 32) <= 1; }) >= 2,
                      focus > 0);
        }
    }
}

TEST_F(editor_picture, the_snap_square_outlines_the_block_snap_would_change)
{
    editor_tool = tool_snap;
    editor_strength.value = 4; // A = 16: blocks of 16 ft
    editor_zoom.value = 3;
    const int32_t px = 700, py = 300;
    auto rgb = draw(1280, 720, 400, 400, px, py);
    float P[2];
    screen_to_world(px, py, P);
    const float x0 = std::floor(P[0] / 16) * 16, z0 = std::floor(P[1] / 16) * 16;
    const auto a = to_pixel(x0, z0), b = to_pixel(x0 + 16, z0 + 16);
    const int32_t mid_y = (int32_t)((a[1] + b[1]) / 2), mid_x = (int32_t)((a[0] + b[0]) / 2);
    auto white_near = [&](float x, float y) {
        for (int32_t dy = -1; dy <= 1; dy++)
            for (int32_t dx = -1; dx <= 1; dx++)
                if (white(pixel(rgb, (int32_t)x + dx, (int32_t)y + dy)))
                    return true;
        return false;
    };
    EXPECT_TRUE(white_near(a[0], (float)mid_y));
    EXPECT_TRUE(white_near(b[0], (float)mid_y));
    EXPECT_TRUE(white_near((float)mid_x, a[1]));
    EXPECT_TRUE(white_near((float)mid_x, b[1]));
    EXPECT_FALSE(white_near((float)mid_x, (float)mid_y));
}

TEST_F(editor_picture, off_the_ground_the_snap_square_is_still_the_block_snap_would_change)
{
    editor_tool = tool_snap;
    editor_strength.value = 4; // A = 16: blocks of 16 ft
    editor_zoom.value = 3;     // 128 ft high
    struct {
        float centre_x, pointer_x; // world
        float x0, x1, beyond;      // the square's sides, and a side it must not have
    } cases[] = {
        {0, -10, 0, 16, -16},            // left of the ground: the first block
        {1024, 1030, 1024, 1024, 1040},  // past the last sample: the edge column only
    };
    for (const auto &c : cases) {
        const int32_t px = (int32_t)(640.0f + (c.pointer_x - c.centre_x) / 128.0f * 720.0f), py = 300;
        auto rgb = draw(1280, 720, c.centre_x, 400, px, py);
        float P[2];
        screen_to_world(px, py, P);
        const float mid_z = std::floor(P[1] / 16) * 16 + 8;
        auto white_near = [&](float x) {
            const auto p = to_pixel(x, mid_z);
            for (int32_t dy = -1; dy <= 1; dy++)
                for (int32_t dx = -1; dx <= 1; dx++)
                    if (white(pixel(rgb, (int32_t)p[0] + dx, (int32_t)p[1] + dy)))
                        return true;
            return false;
        };
        SCOPED_TRACE(c.pointer_x);
        EXPECT_TRUE(white_near(c.x0));
        EXPECT_TRUE(white_near(c.x1));
        EXPECT_FALSE(white_near(c.beyond));
    }
}

TEST_F(editor_picture, gradient_axes_in_placement_and_the_profile_graph_in_edit)
{
    editor_zoom.value = 3;
    editor_view_centre[0] = 400;
    editor_view_centre[1] = 400;
    window_width = 1280;
    window_height = 720;
    new_gradient(); // from the window centre 50 ft along +x
    gradient *g = selected_gradient_record();
    ASSERT_NE(g, nullptr);
    for (const int32_t mode : {tool_gradient_placement, tool_gradient_edit}) {
        editor_tool = mode;
        auto rgb = draw(1280, 720, 400, 400, 1200, 700);
        SCOPED_TRACE(mode);
        const auto m = to_pixel(425, 400);
        bool line = false;
        for (int32_t dy = -1; dy <= 1; dy++)
            line = line || neutral(pixel(rgb, (int32_t)m[0], (int32_t)m[1] + dy));
        EXPECT_TRUE(line);
        // The graph: a light quad from height 0 to 100 above the axis.
        const auto q = to_pixel(426.25f, 400 - 33.75f);
        const uint8_t *above = pixel(rgb, (int32_t)q[0], (int32_t)q[1]);
        const auto r = to_pixel(426.25f, 400 + 33.75f);
        const uint8_t *below = pixel(rgb, (int32_t)r[0], (int32_t)r[1]);
        if (mode == tool_gradient_edit) {
            EXPECT_GT(above[0], below[0] + 30);
        } else {
            EXPECT_NEAR(above[0], below[0], 4);
        }
    }
}

TEST_F(editor_picture, read_out_rows_show_only_with_what_they_read)
{
    window_width = 640;
    window_height = 480;
    // Rows: 16 modes, 6 widgets, 2 brush read-outs, then the mode's rows,
    // the pointer's read-out and the status.
    editor_tool = tool_gradient_placement;
    auto rgb = draw(640, 480, 400, 400, 600, 400);
    EXPECT_TRUE(row_shown(rgb, 27));  // New, Copy, pointer, status
    EXPECT_FALSE(row_shown(rgb, 28)); // no Length
    new_gradient();
    rgb = draw(640, 480, 400, 400, 600, 400);
    EXPECT_TRUE(row_shown(rgb, 28));

    editor_tool = tool_gradient_edit;
    selected_point = -1;
    // Segment Type, Granularity, a gap, Set From Terrain, Flatten, pointer, status.
    rgb = draw(640, 480, 400, 400, 600, 400);
    EXPECT_TRUE(row_shown(rgb, 30));
    EXPECT_FALSE(row_shown(rgb, 31));
    selected_point = 1;
    rgb = draw(640, 480, 400, 400, 600, 400);
    EXPECT_TRUE(row_shown(rgb, 32)); // Slope and Height before them
    EXPECT_FALSE(row_shown(rgb, 33));
}

TEST_F(editor_picture, decal_markers_within_100_ft_of_the_pointer_only)
{
    editor_tool = tool_decals;
    editor_zoom.value = 2; // 256 ft high
    for (const auto &size : sizes) {
        // The pointer at (400, 300): one decal 100 ft to its left, one 160 ft to its right;
        // then at (390, 300).
        const int32_t px = size[0] / 2, py = size[1] / 2;
        auto rgb = draw(size[0], size[1], 400, 300, px, py);
        SCOPED_TRACE(size[0]);
        EXPECT_EQ(neutral_near(rgb, 300, 300, 6), 0); // exactly 100 ft: not within
        EXPECT_EQ(neutral_near(rgb, 560, 300, 6), 0);
        rgb = draw(size[0], size[1], 390, 300, px, py); // 90 ft from the first
        EXPECT_GT(neutral_near(rgb, 300, 300, 6), 4);
        EXPECT_EQ(neutral_near(rgb, 560, 300, 6), 0);
    }
}

TEST_F(editor_picture, near_ring_textures_are_made_only_where_the_picture_draws_them)
{
    auto ready_slots = [&] {
        int32_t count = 0;
        for (const auto &level : ground_->ring_ready)
            for (const int32_t ready : level)
                count += ready != 0;
        return count;
    };
    editor_tool = tool_raise;
    for (int32_t frame = 0; frame < 3; frame++)
        draw(640, 480, 400, 400, 320, 240);
    EXPECT_EQ(ready_slots(), 0);
    editor_tool = tool_decals;
    draw(640, 480, 400, 400, 320, 240);
    EXPECT_GT(ready_slots(), 0);
}

} // namespace
