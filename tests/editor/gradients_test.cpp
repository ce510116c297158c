// Gradients: the profile, the four gradient brushes, the panel's actions and
// the pointer in Gradient Placement and Gradient Edit.
#include "editor_fixture.h"

#include <cmath>

namespace {

using editor_test::editor;

// Tests gradients, which are an axis on the map with a height profile along it. A profile is a row
// of points, each with its distance t from the start, a height and the type of the segment that
// follows. make adds a gradient, selects it and replaces its points; the profile functions,
// brushes and pointer tools then work on the selected one, a global that the tests must keep in
// mind. profile() returns a copy, so it has to be taken again after an edit.
struct point {
    float t, height;
    uint8_t type;
};

class gradients_test : public editor {
protected:
    explicit gradients_test(std::function<float(int32_t, int32_t)> h = [](int32_t, int32_t) { return 0.0f; })
        : editor(h)
    {
    }
    // A selected gradient from (x0, z0) to (x1, z1) with the given profile.
    gradient *make(float x0, float z0, float x1, float z1, std::vector<point> profile)
    {
        new_gradient();
        gradient *g = selected_gradient_record();
        g->x0 = x0;
        g->z0 = z0;
        g->x1 = x1;
        g->z1 = z1;
        // Drops the two points of a new gradient. An empty profile is allowed here for the tests
        // that fill it from the terrain.
        g->points.count = g->segment_types.count = 0;
        for (const point &p : profile) {
            gradient_point q{p.t, p.height};
            growable_append(&g->points, &q);
            growable_append(&g->segment_types, &p.type);
        }
        return g;
    }
    std::vector<point> profile()
    {
        std::vector<point> out;
        const gradient *g = selected_gradient_record();
        for (int32_t k = 0; k < gradient_point_count(g); k++)
            out.push_back({gradient_points(g)[k].t, gradient_points(g)[k].height, gradient_types(g)[k]});
        return out;
    }
    void press() { key(menu_keys.key_select, 1); }
    void release() { key(menu_keys.key_select, 0); }
};

class flat_at_three : public gradients_test {
protected:
    flat_at_three() : gradients_test([](int32_t, int32_t) { return 3.0f; }) {}
};

// The height depends on j alone, with its lowest point at 64. At 20 it is 0.02 * 44 * 44 = 38.72.
class parabola : public gradients_test {
protected:
    parabola() : gradients_test([](int32_t j, int32_t) { return 0.02f * (float)((j - 64) * (j - 64)); }) {}
};

TEST_F(gradients_test, the_hermite_profile_meets_its_points_and_slopes)
{
    // The segments rise by 0.5, -0.35, 0.2 and 0.4 per ft. A point between two Curves gets the
    // mean of both, here 0.075. Next to a Line the Line's slope counts, and between two Lines that
    // of the earlier one, so point 3 has 0.2 and not 0.4.
    make(10, 10, 50, 10, {{0, 0, 1}, {10, 5, 1}, {30, -2, 0}, {40, 0, 0}, {50, 4, 0}});
    EXPECT_FLOAT_EQ(gradient_point_slope(0), 0.5f);
    EXPECT_FLOAT_EQ(gradient_point_slope(1), (0.5f - 0.35f) / 2);
    EXPECT_FLOAT_EQ(gradient_point_slope(2), 0.2f);  // a Curve into it, a Line out of it
    EXPECT_FLOAT_EQ(gradient_point_slope(3), 0.2f);  // a Line into it
    EXPECT_FLOAT_EQ(gradient_point_slope(4), 0.4f);
    const auto p = profile();
    for (int32_t k = 0; k < 5; k++)
        EXPECT_NEAR(gradient_profile_value(p[k].t), p[k].height, 1e-5) << k;
    for (int32_t k = 0; k < 2; k++) {
        // The second argument is the fraction of the segment, 0 at its first point and 1 at its
        // last.
        EXPECT_NEAR(gradient_curve_value(k, 0), p[k].height, 1e-5);
        EXPECT_NEAR(gradient_curve_value(k, 1), p[k + 1].height, 1e-5);
    }
    // 1/64 is exact as a float, so the step itself adds no error. The loop measures to the right
    // of each point; the check after it measures to the left of t = 10, so the two Curves must
    // meet there without a kink.
    const float e = 1.0f / 64;
    for (int32_t k = 0; k < 3; k++) {
        const float right = (gradient_profile_value(p[k].t + e) - gradient_profile_value(p[k].t)) / e;
        EXPECT_NEAR(right, gradient_point_slope(k), 0.02) << k;
    }
    EXPECT_NEAR((gradient_profile_value(10) - gradient_profile_value(10 - e)) / e, gradient_point_slope(1), 0.02);
    // Outside the points the end heights hold; a Line segment is straight.
    EXPECT_EQ(gradient_profile_value(-5), 0.0f);
    EXPECT_EQ(gradient_profile_value(80), 4.0f);
    EXPECT_FLOAT_EQ(gradient_profile_value(45), 2.0f);
    // No segment starts at the last point, so its own height comes back.
    EXPECT_FLOAT_EQ(gradient_curve_value(4, 0.5f), 4.0f);
}

// The expected profile worked out apart from the editor's code: up to 6 at t = 20, then down by 9
// over 40 ft to -3, and level outside. At t = 15 it is 4.5.
float line_profile(float t)
{
    if (t <= 0)
        return 0;
    if (t < 20)
        return 6 * t / 20;
    if (t < 60)
        return 6 - 9 * (t - 20) / 40;
    return -3;
}

TEST_F(gradients_test, linear_paint_reproduces_a_line_profile_along_the_axis)
{
    make(40, 64, 100, 64, {{0, 0, 0}, {20, 6, 0}, {60, -3, 0}});
    set_tool(tool_linear_paint);
    brush(10, 1, 0);
    point_at(60, 64);
    stroke(1);
    for (int32_t j = 51; j <= 69; j++) {
        EXPECT_NEAR(height(j, 64), line_profile((float)(j - 40)), 1e-5) << j;
        // Row 60 is 4 ft beside the axis and must match it, as a linear gradient depends only on
        // the distance along the axis.
        EXPECT_NEAR(height(j, 60), height(j, 64), 1e-5) << j;
    }
    // Sample 70 is exactly 10 ft from the pointer, and the brush ends before its radius.
    EXPECT_EQ(height(70, 64), 0.0f);

    // Below Strength 0 the ground approaches the profile, against the same
    // base until a snapshot: half way at -1, there at the second stroke.
    key(typed_backspace);
    set_tool(tool_linear_add);
    editor_strength.value = -1;
    stroke(1);
    // Sample 55 is at t = 15, where the profile has 4.5, so the first stroke gives 2.25.
    EXPECT_NEAR(height(55, 64), 0.5f * line_profile(15), 1e-5);
    stroke(1);
    EXPECT_NEAR(height(55, 64), line_profile(15), 1e-5);
}

TEST_F(gradients_test, radial_gradients_run_on_as_a_ridge_behind_the_start)
{
    // Up to t = 10 the profile has the same height as the distance, so the values below show which
    // distance was used. (70, 72) lies 6 and 8 ft from the start, so 10 ft away.
    make(64, 64, 94, 64, {{0, 0, 0}, {10, 10, 0}, {30, 0, 0}});
    EXPECT_FLOAT_EQ(radial_gradient_value(54, 67), 3);   // behind: 3 ft from the axis line
    EXPECT_FLOAT_EQ(radial_gradient_value(40, 64), 0);   // behind on the axis line
    EXPECT_FLOAT_EQ(radial_gradient_value(64, 60), 4);   // beside the start
    EXPECT_FLOAT_EQ(radial_gradient_value(70, 72), 10);  // ahead: the distance to the start
    set_tool(tool_radial_paint);
    brush(8, 1, 0);
    point_at(50, 64);
    stroke(1);
    for (int32_t k = 0; k <= 5; k++) {
        // Both columns are behind the start at 64, so the heights follow the distance from the
        // axis line, the same on either side.
        EXPECT_FLOAT_EQ(height(47, 64 + k), (float)k) << k;
        EXPECT_FLOAT_EQ(height(53, 64 - k), (float)k) << k;
    }
}

TEST_F(gradients_test, new_gradients_start_at_the_window_centre_and_copies_lie_beside)
{
    point_at(30, 70);
    new_gradient_button.rect = widget_rect{0, 0, 100, 20};
    copy_gradient_button.rect = widget_rect{0, 20, 100, 40};
    // Only the pointer moves to the buttons; the view stays centred on (30, 70), and that is where
    // the new gradient must start.
    mouse_x = 50;
    mouse_y = 30;
    selected_gradient = -1;
    press();
    release();
    EXPECT_EQ(status(), "No gradient selected");
    EXPECT_EQ(gradients.count, 0);

    mouse_y = 10;
    press();
    release();
    ASSERT_EQ(gradients.count, 1);
    const gradient *g = selected_gradient_record();
    EXPECT_FLOAT_EQ(g->x0, 30);
    EXPECT_FLOAT_EQ(g->z0, 70);
    // A new gradient runs 50 ft along x, from 30 to 80, with a point at each end.
    EXPECT_FLOAT_EQ(g->x1, 80);
    EXPECT_FLOAT_EQ(g->z1, 70);
    EXPECT_EQ(profile().size(), 2u);
    EXPECT_FLOAT_EQ(profile()[1].t, 50);

    make(40, 64, 100, 64, {{0, 0, 0}, {20, 6, 1}, {60, -3, 0}});
    mouse_y = 30;
    press();
    release();
    ASSERT_EQ(gradients.count, 3);
    EXPECT_EQ(selected_gradient, 2);
    g = selected_gradient_record();
    EXPECT_FLOAT_EQ(g->x0, 40);
    // The copy lies 10 ft up the screen, z 64 - 10 = 54, with the same direction and length.
    EXPECT_FLOAT_EQ(g->z0, 54);
    EXPECT_FLOAT_EQ(g->x1, 100);
    EXPECT_FLOAT_EQ(g->z1, 54);
    ASSERT_EQ(profile().size(), 3u);
    EXPECT_EQ(profile()[1].type, 1);
    EXPECT_FLOAT_EQ(profile()[2].height, -3);
}

TEST_F(flat_at_three, set_from_terrain_on_flat_ground_keeps_the_two_ends_and_a_line)
{
    make(20.5f, 30, 90, 70, {});
    set_gradient_from_terrain();
    const auto p = profile();
    // Points that lie on the line between their neighbours are left out, so level ground needs
    // only the two ends.
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].t, 0.0f);
    // The last point lies at the true length of the axis, about 80.19 ft, and not at the last
    // whole step.
    EXPECT_FLOAT_EQ(p[1].t, std::hypot(69.5f, 40.0f));
    EXPECT_FLOAT_EQ(p[0].height, 3);
    EXPECT_FLOAT_EQ(p[1].height, 3);
    EXPECT_EQ(p[0].type, segment_line);
    // The points are new, so an index into the old ones must not stay selected.
    EXPECT_EQ(selected_point, -1);
}

TEST_F(parabola, set_from_terrain_follows_a_parabola)
{
    make(20, 64, 110, 64, {});
    set_gradient_from_terrain();
    const auto p = profile();
    // Fewer than 60 points over 90 ft shows that points are left out; more than 4 shows that the
    // curve is not cut too coarsely.
    EXPECT_LT(p.size(), 60u);
    EXPECT_GT(p.size(), 4u);
    // Steps of 1/4 ft also check the profile between its points, where the error is largest.
    for (float t = 0; t <= 90; t += 0.25f) {
        const float x = 20 + t;
        EXPECT_NEAR(gradient_profile_value(t), 0.02f * (x - 64) * (x - 64), 1.0f / 16) << t;
    }
}

TEST_F(gradients_test, placement_stretches_fresh_gradients_and_turns_shaped_ones)
{
    set_tool(tool_gradient_placement);
    point_at(64, 64);
    new_gradient();
    // The end handle of a fresh gradient goes where the pointer goes.
    point_at(114, 64);
    press();
    // editor_handle is 2 while the end is held, 1 for the start and 0 for neither.
    EXPECT_EQ(editor_handle, 2);
    point_at(64, 100);
    ticks(3);
    release();
    auto p = profile();
    ASSERT_EQ(p.size(), 2u);
    // The axis now runs from (64, 64) to (64, 100), so the last point moves from 50 to 36.
    EXPECT_FLOAT_EQ(p[1].t, 36);
    EXPECT_EQ(p[1].height, 0.0f);

    // A shaped one turns about its start and keeps its length.
    gradient *g = make(64, 64, 114, 64, {{0, 0, 0}, {20, 5, 1}, {50, 0, 0}});
    point_at(114, 64);
    press();
    // The pointer is 3 and 4 ft from the start, a direction of (0.6, 0.8). With the length kept at
    // 50 the end goes to (64 + 30, 64 + 40).
    point_at(67, 68);
    ticks(1);
    release();
    g = selected_gradient_record();
    EXPECT_FLOAT_EQ(g->x1, 64 + 30);
    EXPECT_FLOAT_EQ(g->z1, 64 + 40);
    EXPECT_EQ(profile().size(), 3u);
    // With the pointer on the start the end stays.
    point_at(94, 104);
    press();
    // On the start itself there is no direction to turn to, and dividing by that distance would
    // spoil the end.
    point_at(64, 64);
    ticks(1);
    release();
    EXPECT_FLOAT_EQ(g->x1, 94);
    EXPECT_FLOAT_EQ(g->z1, 104);
    // The start handle moves the whole gradient.
    point_at(64, 64);
    press();
    EXPECT_EQ(editor_handle, 1);
    // The start moves by (6, -4), and the end with it, from (94, 104) to (100, 100).
    point_at(70, 60);
    ticks(1);
    release();
    EXPECT_FLOAT_EQ(g->x0, 70);
    EXPECT_FLOAT_EQ(g->x1, 100);
    EXPECT_FLOAT_EQ(g->z1, 100);
    // Away from the handles a press selects a gradient by one of its ends.
    point_at(64, 100);
    press();
    EXPECT_EQ(editor_handle, 0);
    // (64, 100) is where the first gradient's end was left, so the press selects index 0 without
    // starting a drag.
    EXPECT_EQ(selected_gradient, 0);
    release();
}

TEST_F(gradients_test, edit_snaps_to_the_granularity_inserts_and_drops_points_dragged_past_a_neighbour)
{
    make(40, 64, 60, 64, {{0, 0, 0}, {5, 0, 1}, {20, 0, 0}});
    set_tool(tool_gradient_edit);
    granularity_slider.value = 0.25;
    // The profile is drawn over the map along the axis: x - 40 is t, and z below 64 is height.
    // (45, 64) is therefore the point at t = 5 with height 0.
    point_at(45, 64);
    press();
    EXPECT_EQ(selected_point, 1);
    EXPECT_EQ(editor_handle, 1);
    EXPECT_EQ(segment_type_choice.value, 1);
    // t = 3.1 and height 1.9 snap to the nearest multiples of 0.25, 3 and 2.
    point_at(40 + 3.1f, 64 - 1.9f);
    ticks(1);
    EXPECT_FLOAT_EQ(profile()[1].t, 3.0f);
    EXPECT_FLOAT_EQ(profile()[1].height, 2.0f);
    // t = 25 lies past the neighbour at 20. Points must stay in order of t, so the dragged one is
    // removed and the selection and the handle are cleared in the middle of the drag.
    point_at(40 + 25, 64);
    ticks(1);
    release();
    EXPECT_EQ(profile().size(), 2u);
    EXPECT_EQ(selected_point, -1);
    EXPECT_EQ(editor_handle, 0);

    // A press between two points inserts one with the earlier point's type.
    granularity_slider.value = 0;
    point_at(40 + 12, 64 - 3);
    press();
    release();
    auto p = profile();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_FLOAT_EQ(p[1].t, 12);
    EXPECT_FLOAT_EQ(p[1].height, 3);
    EXPECT_EQ(p[1].type, 0);
    EXPECT_EQ(selected_point, 1);
    // The end points only change height.
    point_at(60, 64);
    press();
    // The pointer is at t = 30 and height 4, but the end point keeps t = 20 and takes only the
    // height.
    point_at(70, 60);
    ticks(1);
    release();
    p = profile();
    EXPECT_FLOAT_EQ(p[2].t, 20);
    EXPECT_FLOAT_EQ(p[2].height, 4);
}

TEST_F(gradients_test, gradients_without_an_axis_leave_heights_finite)
{
    // Equal ends, a profile with a segment of no length between curves.
    make(64, 64, 64, 64, {{0, 1, 1}, {10, 6, 1}, {10, 9, 1}, {30, 0, 1}});
    // The segment from 10 to 10 counts as slope 0 instead of dividing 3 by 0, so the mean with the
    // first segment's 0.5 is 0.25.
    EXPECT_EQ(gradient_point_slope(1), (0.5f + 0.0f) / 2);
    for (int32_t tool : {tool_linear_paint, tool_linear_add, tool_radial_paint, tool_radial_add}) {
        set_tool(tool);
        brush(12, 0.5f, 0);
        point_at(60, 62);
        stroke(1);
        for (float h : heights())
            ASSERT_TRUE(std::isfinite(h)) << tool;
        if (tool == tool_linear_paint) {
            // Without a direction t is 0 everywhere, so the height is that of the first point.
            EXPECT_FLOAT_EQ(height(60, 62), 1.0f);
        }
        if (tool == tool_radial_paint) {
            // A distance to the start still exists without an axis: (64, 59) is 5 ft away, so the
            // profile is read at t = 5.
            EXPECT_NEAR(height(64, 59), gradient_profile_value(5), 1e-5);
        }
        // Undone so that the next tool starts from level ground too.
        key(typed_backspace);
    }
    // Flattening it and copying it keep finite numbers.
    key('f');
    EXPECT_EQ(profile().size(), 2u);
    copy_gradient();
    const gradient *g = selected_gradient_record();
    EXPECT_EQ(selected_gradient, 1);
    // The copy is not moved aside, because equal ends give no sideways direction.
    EXPECT_FLOAT_EQ(g->x0, 64);
    EXPECT_FLOAT_EQ(g->z1, 64);
    for (float t : {-1.0f, 0.0f, 1.0f})
        EXPECT_EQ(linear_gradient_value(64 + t, 64), 0.0f);
}

} // namespace
