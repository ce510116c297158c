// The editor on an in-memory terrain without a window: n = 6, 1 ft cells
// (129 x 129 samples, 128 ft wide), a 640 x 512 pointer area, so that at the
// default Zoom 1 a pixel is 1/8 ft and the default brush is 8 ft across.
#pragma once

#include "editor/editor_local.h"
#include "track/track.h"
#include "track/track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace editor_test {

/// The panel's widgets as the program starts with them.
struct widget_defaults {
    setting values[13];
    widget_defaults()
    {
        int k = 0;
        for (setting *s : all())
            values[k++] = *s;
    }
    static std::vector<setting *> all()
    {
        return {&editor_submode,    &editor_zoom,      &editor_strength,     &editor_brush_focus,
                &editor_radius,     &billboard_spacing, &billboard_height,   &segment_type_choice,
                &granularity_slider, &tile_slider,      &decal_spacing,      &decal_orientation,
                &hide_different};
    }
    void restore() const
    {
        int k = 0;
        for (setting *s : all())
            *s = values[k++];
    }
};
inline const widget_defaults &startup_widgets()
{
    static widget_defaults defaults;
    return defaults;
}

class editor : public ::testing::Test {
protected:
    static constexpr int32_t n = 6;
    static constexpr int32_t S = 129;

    explicit editor(std::function<float(int32_t, int32_t)> height = [](int32_t, int32_t) { return 0.0f; })
        : ground_(n, 1.0f, height)
    {
        startup_widgets().restore();
        for (widget_rect *r : editor_widget_rects)
            if (r)
                *r = widget_rect{-1, -1, -1, -1};
        saved_terrain_ = track_terrain;
        track_terrain = ground_.get();
        track_lighting = default_lighting;
        menu_keys = menu_key_codes{};
        menu_keys.key_up = 0x1048;
        menu_keys.key_down = 0x1050;
        menu_keys.key_left = 0x104b;
        menu_keys.key_right = 0x104d;
        menu_keys.key_enter = 0x101c;
        menu_keys.key_select = 0x2000;
        menu_keys.key_context = 0x2002;
        window_width = 640;
        window_height = 512;
        mouse_x = 320;
        mouse_y = 256;
        // The shading the loader would have made, so that re-shading is visible.
        shade_terrain_rect(t(), 0, 0, S - 1, S - 1);
        read_edinfo(t());
    }
    ~editor() override
    {
        free_editor_data();
        track_terrain = saved_terrain_;
        startup_widgets().restore();
    }

    terrain *t() { return ground_.get(); }
    float &height(int32_t j, int32_t i) { return ground_.height(j, i); }
    std::vector<float> heights() { return std::vector<float>(t()->heights, t()->heights + S * S); }

    /// The pointer over world (x, z): the view centred there, the pointer
    /// at the window's centre.
    void point_at(float x, float z)
    {
        editor_view_centre[0] = x;
        editor_view_centre[1] = z;
        mouse_x = window_width / 2;
        mouse_y = window_height / 2;
    }
    int key(int32_t code, int pressed = 1) { return handle_editor_key(code, pressed); }
    void ticks(int32_t count)
    {
        for (int32_t k = 0; k < count; k++)
            update_editor();
    }
    /// A primary-button stroke held for `count` ticks.
    void stroke(int32_t count = 1)
    {
        key(menu_keys.key_select, 1);
        ticks(count);
        key(menu_keys.key_select, 0);
    }
    void set_tool(int32_t mode) { editor_tool = mode; }
    /// Brush settings: pixel size 1/8 ft, so R = radius_ft exactly for whole
    /// multiples of 1/8.
    void brush(float radius_ft, float focus, float strength)
    {
        editor_radius.value = radius_ft * 8.0f;
        editor_brush_focus.value = focus;
        editor_strength.value = strength;
    }
    std::string status() const { return editor_status; }

private:
    track_test::memory_terrain ground_;
    terrain *saved_terrain_;
};

} // namespace editor_test
