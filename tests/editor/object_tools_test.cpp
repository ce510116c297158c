// The object tools: timing gates and switch points, billboard painting,
// statues moved, turned, copied, interpolated and deleted, decals painted in
// each orientation and deleted, and selections that stay valid throughout.
#include "object_fixture.h"

#include "core/hash.h"
#include "core/shape.h"

#include <array>

namespace {

using editor_test::objects;

constexpr float pi = 3.14159265358979f;

// ---------------------------------------------------------------------------
// Timing gates.

TEST_F(objects, a_press_picks_a_gate_at_its_position_before_its_handle_else_the_gate_in_front)
{
    set_tool(tool_timing_gate);
    struct {
        float x, z;
        int32_t gate, handle;
    } cases[] = {
        {40, 30, 0, 1},     // gate 0's position
        {50, 30, 0, 2},     // its handle, 10 ft along +x (gate 1 is 0.2 ft away, but later)
        {80, 30.1f, 2, 1},  // gate 2's handle 0.2 ft off lies within reach too: the position wins
        {45, 33, 0, 0},     // inside gate 0's radius, in front
        {35, 30, -1, 0},    // behind it
        {100, 50, -1, 0},   // nowhere near
    };
    for (const auto &c : cases) {
        press_at(c.x, c.z);
        EXPECT_EQ(selected_checkpoint, c.gate) << c.x << " " << c.z;
        EXPECT_EQ(editor_handle, c.handle) << c.x << " " << c.z;
    }
}

TEST_F(objects, a_dragged_gate_lands_at_height_0_and_its_handle_sets_direction_and_radius)
{
    set_tool(tool_timing_gate);
    drag(40, 30, {{{52, 21}}, {{60, 20}}});
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], 60);
    EXPECT_FLOAT_EQ(checkpoints[0].position[1], 0);
    EXPECT_FLOAT_EQ(checkpoints[0].position[2], 20);
    EXPECT_EQ(t()->modified, 1);

    // Handle of gate 0, now at (70, 20): turned to point along +z, 15 ft long.
    drag(70, 20, {{{60, 35}}});
    EXPECT_FLOAT_EQ(checkpoints[0].direction[0], 0);
    EXPECT_FLOAT_EQ(checkpoints[0].direction[2], 15);
    EXPECT_FLOAT_EQ(checkpoints[0].radius, 15);

    // Onto the gate itself: no direction there, the old one stays, and the
    // handle can still be picked.
    drag(60, 35, {{{60, 20}}});
    EXPECT_FLOAT_EQ(checkpoints[0].direction[2], 15);
    EXPECT_FLOAT_EQ(checkpoints[0].radius, 15);
    press_at(60, 35);
    EXPECT_EQ(selected_checkpoint, 0);
    EXPECT_EQ(editor_handle, 2);
}

TEST_F(objects, a_locked_terrain_keeps_its_gates)
{
    set_tool(tool_timing_gate);
    t()->locked = 1;
    drag(40, 30, {{{60, 20}}});
    EXPECT_FLOAT_EQ(checkpoints[0].position[0], 40);
    EXPECT_EQ(t()->modified, 0);
}

TEST_F(objects, switch_point_buttons_relabel_both_laps_and_the_panel_reports_them)
{
    set_tool(tool_timing_gate);
    struct {
        int32_t gate;
        const char *text;
    } reports[] = {{0, "Switch Point: Mixed"}, {1, "Switch Point: Mixed"}, {2, "Switch Point: Yes"},
                   {3, "Gate not referenced"}, {-1, "Gate not referenced"}};
    for (const auto &r : reports) {
        selected_checkpoint = r.gate;
        EXPECT_STREQ(switch_point_text(), r.text) << r.gate;
    }
    auto push = [](int32_t widget) {
        editor_focus = widget;
        activate_editor_widget(typed_space);
        editor_focus = -1;
    };
    selected_checkpoint = 0;
    push(widget_set_switch_point);
    EXPECT_STREQ(switch_point_text(), "Switch Point: Yes");
    EXPECT_EQ(lap_sequence[3], 0);
    push(widget_clear_switch_point);
    EXPECT_STREQ(switch_point_text(), "Switch Point: No");
    EXPECT_EQ(lap_sequence[0], not_switch_point);
    EXPECT_EQ(lap_sequence[3], not_switch_point);
    // The other gates' entries are untouched.
    EXPECT_EQ(lap_sequence[1], 1 + not_switch_point);
    EXPECT_EQ(lap_sequence[4], 1);
}

// ---------------------------------------------------------------------------
// Billboards.

TEST_F(objects, a_press_on_a_billboard_selects_it_and_takes_its_height_offset)
{
    set_tool(tool_billboards);
    const int32_t count = billboards.count;
    press_at(30.2f, 40);
    EXPECT_EQ(selected_billboard, first_file_billboard);
    EXPECT_EQ(last_placed_billboard, -1);
    EXPECT_DOUBLE_EQ(billboard_height.value, 1.0);
    EXPECT_EQ(billboards.count, count);
    EXPECT_EQ(std::string(selected_billboard_texture_name()), texture_name(bb(first_file_billboard).texture));
}

TEST_F(objects, a_press_away_copies_the_selected_billboard_and_a_drag_paints_copies_at_the_spacing)
{
    set_tool(tool_billboards);
    const int32_t oak = first_file_billboard + 1;
    struct {
        double spacing;
        int32_t copies; // along a 100 ft drag, after the first
    } cases[] = {{1, 25}, {2, 12}, {0.5, 50}};
    float z = 100;
    for (const auto &c : cases) {
        z += 10; // away from the copies of the last case
        const int32_t before = billboards.count;
        billboard_spacing.value = c.spacing;
        press_at(60, 40); // selects the tinted oak, 8 ft high and 4 ft wide
        ASSERT_EQ(selected_billboard, oak);
        std::vector<std::array<float, 2>> path;
        for (int32_t k = 1; k <= 400; k++)
            path.push_back({-50.0f + 0.25f * (float)k, z});
        drag(-50, z, path);
        const int32_t placed = billboards.count - before;
        ASSERT_EQ(placed, 1 + c.copies) << c.spacing;
        const float spacing = 4.0f * (float)c.spacing;
        for (int32_t k = before; k < billboards.count; k++) {
            const billboard &b = bb(k);
            EXPECT_EQ(b.texture, bb(oak).texture);
            EXPECT_EQ(b.r, 255);
            EXPECT_EQ(b.g, 128);
            EXPECT_EQ(b.b, 0);
            EXPECT_FLOAT_EQ(b.height, 8);
            EXPECT_FLOAT_EQ(b.width_factor, 0.5f);
            EXPECT_FLOAT_EQ(b.z, z);
            EXPECT_FLOAT_EQ(b.x, -50.0f + spacing * (float)(k - before));
        }
        EXPECT_EQ(last_placed_billboard, billboards.count - 1);
    }
}

TEST_F(objects, deleting_never_touches_the_billboards_before_the_file_ones)
{
    set_tool(tool_billboards);
    const int32_t count = billboards.count;
    for (const auto &p : std::vector<std::array<float, 2>>{{0, 0}, {20, 20}, {22, 20}})
        typed('x', p[0], p[1]);
    EXPECT_EQ(billboards.count, count);
    typed('x', 30, 40);
    EXPECT_EQ(billboards.count, count - 1);
    EXPECT_FLOAT_EQ(bb(first_file_billboard).x, 60);
    EXPECT_EQ(billboard_order.count, 2 * billboards.count);
}

TEST_F(objects, billboard_selections_follow_deletions)
{
    set_tool(tool_billboards);
    const int32_t pine = first_file_billboard, oak = pine + 1;
    press_at(60, 40);
    press_at(100, 100); // a copy of the oak, placed last
    ASSERT_EQ(last_placed_billboard, oak + 1);
    typed('x', 30, 40); // the pine, before both
    EXPECT_EQ(selected_billboard, oak - 1);
    EXPECT_EQ(last_placed_billboard, oak);
    typed(typed_delete, 60, 40); // the selection itself
    EXPECT_EQ(selected_billboard, -1);
    EXPECT_EQ(last_placed_billboard, oak - 1);
    EXPECT_EQ(selected_billboard_texture_name(), nullptr);

    // No selection: a press away and a drag place nothing, the Height
    // slider moves no billboard.
    const int32_t count = billboards.count;
    drag(10, 110, {{{20, 110}}, {{40, 110}}});
    editor_focus = widget_billboard_height;
    activate_editor_widget(menu_keys.key_right);
    editor_focus = -1;
    EXPECT_EQ(billboards.count, count);
}

// ---------------------------------------------------------------------------
// Statues.

TEST_F(objects, a_press_picks_a_statue_or_its_rotation_handle)
{
    set_tool(tool_statues);
    const float a = st(2).angle;
    struct {
        float x, z;
        int32_t statue, handle;
    } cases[] = {
        {30, 80.3f, 2, 1},
        {30 - 4 * std::sin(a), 80 - 4 * std::cos(a), 2, 2},
        {70, 10, -1, 0},
    };
    for (const auto &c : cases) {
        press_at(c.x, c.z);
        EXPECT_EQ(selected_statue, c.statue) << c.x << " " << c.z;
        EXPECT_EQ(editor_handle, c.handle) << c.x << " " << c.z;
    }
}

TEST_F(objects, a_dragged_statue_stands_on_the_slope_and_its_grid_cell_follows)
{
    set_tool(tool_statues);
    drag(30, 80, {{{100, 20}}});
    EXPECT_FLOAT_EQ(st(2).x, 100);
    EXPECT_FLOAT_EQ(st(2).z, 20);
    EXPECT_FLOAT_EQ(st(2).y, 18);
    EXPECT_EQ(t()->modified, 1);
    int32_t count = 0;
    const int32_t *near = statues_in_area(99, 19, 101, 21, &count);
    EXPECT_EQ(std::count(near, near + count, 2), 1);
    near = statues_in_area(29, 79, 31, 81, &count);
    EXPECT_EQ(std::count(near, near + count, 2), 0);
}

TEST_F(objects, the_statue_grid_follows_a_drag_at_every_tick)
{
    set_tool(tool_statues);
    auto filed_at = [](float x, float z) {
        int32_t count = 0;
        const int32_t *near = statues_in_area(x - 1, z - 1, x + 1, z + 1, &count);
        return std::count(near, near + count, 2) == 1;
    };
    point_at(30, 80);
    key(menu_keys.key_select, 1);
    // Within a cell, across cells, and back.
    const std::array<float, 2> path[] = {{31, 80}, {100, 20}, {101, 21}, {30, 80}};
    for (const auto &p : path) {
        point_at(p[0], p[1]);
        update_editor();
        const bool far_side = p[0] > 64;
        EXPECT_TRUE(filed_at(p[0], p[1])) << p[0];
        EXPECT_EQ(filed_at(30, 80), !far_side) << p[0];
        EXPECT_EQ(filed_at(100, 20), far_side) << p[0];
    }
    key(menu_keys.key_select, 0);
}

TEST_F(objects, the_handle_turns_a_statue_but_not_a_camera_facing_one_and_keeps_the_upright_marking)
{
    set_tool(tool_statues);
    struct {
        float angle;
        float expected; // after the handle is led to the statue's -x side
    } cases[] = {
        {0.25f, pi / 2},
        {4.0f, 4.0f},                 // faces the camera
        {-7.0f, pi / 2 - 4.0f * pi},  // upright: stays below -2 pi
    };
    for (const auto &c : cases) {
        statue &s = st(3);
        s.angle = c.angle;
        snap_statue_to_terrain(&s);
        const float hx = s.x - 4 * std::sin(s.angle), hz = s.z - 4 * std::cos(s.angle);
        drag(hx, hz, {{{s.x - 4, s.z}}});
        EXPECT_NEAR(st(3).angle, c.expected, 1e-5f) << c.angle;
    }
}

TEST_F(objects, copies_interpolation_and_bad_matches)
{
    set_tool(tool_statues);
    press_at(30, 80);
    ASSERT_EQ(selected_statue, 2);
    typed('d', 100, 90);
    typed('d', 110, 120);
    ASSERT_EQ(statues.count, 7);
    EXPECT_EQ(st(5).mesh, st(2).mesh);
    EXPECT_EQ(st(5).texture, st(2).texture);
    EXPECT_NE(st(5).shape, nullptr);
    EXPECT_STREQ(get_shape_name(st(5).shape), get_shape_name(st(2).shape));
    EXPECT_FLOAT_EQ(st(6).x, 110);
    EXPECT_FLOAT_EQ(st(6).angle, 0.25f);

    // Statues 3, 4 and 5 evenly between 2 at (30, 80) and 6 at (110, 120).
    key('i');
    for (int32_t k = 3; k <= 5; k++) {
        EXPECT_FLOAT_EQ(st(k).x, 30 + 20.0f * (float)(k - 2)) << k;
        EXPECT_FLOAT_EQ(st(k).z, 80 + 10.0f * (float)(k - 2)) << k;
        EXPECT_FLOAT_EQ(st(k).y, terrain_height(t(), st(k).x, st(k).z)) << k;
    }

    // From the other model's statue the rest do not match: nothing moves.
    press_at(20, 60);
    ASSERT_EQ(selected_statue, 1);
    const float x3 = st(3).x;
    key('i');
    EXPECT_EQ(status(), "Bad match for interpolate!");
    EXPECT_FLOAT_EQ(st(3).x, x3);
}

TEST_F(objects, deleting_statues_spares_the_starting_gates_and_moves_the_selection)
{
    set_tool(tool_statues);
    const int32_t count = statues.count;
    typed('x', 10, 10); // the starting gate
    EXPECT_EQ(statues.count, count);

    press_at(50, 80);
    ASSERT_EQ(selected_statue, 4);
    typed('x', 40, 80); // statue 3 goes, with its shape copy
    EXPECT_EQ(statues.count, count - 1);
    EXPECT_EQ(selected_statue, 3);
    EXPECT_FLOAT_EQ(st(3).x, 50);
    int32_t found = 0;
    const int32_t *near = statues_in_area(0, 0, 128, 128, &found);
    EXPECT_EQ(std::count(near, near + found, count - 1), 0);

    typed('x', 50, 80); // the selection itself
    EXPECT_EQ(selected_statue, -1);
    const int32_t left = statues.count;
    typed('d', 70, 70);
    key('i');
    drag(70, 70, {{{80, 80}}});
    EXPECT_EQ(statues.count, left);
}

// ---------------------------------------------------------------------------
// Decals.

TEST_F(objects, each_orientation_places_its_copy_one_step_toward_the_pointer)
{
    set_tool(tool_decals);
    decal_spacing.value = 1;
    struct {
        const char *orientation;
        float x, z; // the selected decal
        float px, pz;
    } cases[] = {{"Copy", 20, 100, 30, 110},  {"Flow", 20, 100, 25, 110},   {"Flow2", 20, 100, 30, 100},
                 {"Random", 20, 100, 30, 110}, {"Uphill", 90, 60, 90, 70}, {"Uphill", 20, 60, 20, 70}};
    for (const auto &c : cases) {
        set_choice_by_name(&decal_orientation, c.orientation);
        const int32_t original = ground_decal(c.x, c.z, decal_a);
        rebuild_decal_grid(t());
        const decal D = dc(original);
        std::vector<float> angles;
        for (int32_t k = 0; k < 8; k++) {
            const int32_t before = decal_total();
            selected_decal = original; // each copy steps from the same decal
            typed('d', c.px, c.pz);
            ASSERT_EQ(decal_total(), before + 1) << c.orientation;
            EXPECT_EQ(selected_decal, before);
            const decal &n = dc(before);
            EXPECT_FLOAT_EQ(n.sin_angle, std::sin(n.angle));
            EXPECT_FLOAT_EQ(n.cos_angle, std::cos(n.angle));
            angles.push_back(n.angle);
            const std::string o = c.orientation;
            const float dx = c.px - D.x, dz = c.pz - D.z, l = std::sqrt(dx * dx + dz * dz);
            if (o != "Flow2") {
                EXPECT_NEAR(n.x, D.x + dx / l * 4, 1e-4f) << o;
                EXPECT_NEAR(n.z, D.z + dz / l * 4, 1e-4f) << o;
            }
            if (o == "Copy") {
                EXPECT_FLOAT_EQ(n.angle, D.angle);
            }
            if (o == "Flow") {
                EXPECT_NEAR(n.angle, std::atan2(-dx, -dz), 1e-6f);
            }
            if (o == "Flow2") {
                // End to end: the copy's front meets D's tail.
                const float tail_x = D.x - 2 * D.sin_angle, tail_z = D.z - 2 * D.cos_angle;
                EXPECT_NEAR(n.x + 2 * n.sin_angle, tail_x, 1e-4f);
                EXPECT_NEAR(n.z + 2 * n.cos_angle, tail_z, 1e-4f);
                EXPECT_NEAR(n.angle, std::atan2(-(c.px - tail_x), -(c.pz - tail_z)), 1e-6f);
            }
            if (o == "Random" || (o == "Uphill" && c.x < 64)) {
                EXPECT_GE(n.angle, -pi);
                EXPECT_LT(n.angle, pi);
            }
            if (o == "Uphill" && c.x > 64) {
                EXPECT_NEAR(n.angle, -pi / 2, 1e-5f); // the slope rises along +x
            }
            EXPECT_TRUE(grid_holds_each_decal_once()) << o;
        }
        std::sort(angles.begin(), angles.end());
        const bool random = std::string(c.orientation) == "Random" || (std::string(c.orientation) == "Uphill" && c.x < 64);
        if (random) {
            EXPECT_GT(std::unique(angles.begin(), angles.end()) - angles.begin(), 4) << c.orientation;
        }
    }
}

TEST_F(objects, a_chain_of_flow2_copies_runs_end_to_end)
{
    set_tool(tool_decals);
    set_choice_by_name(&decal_orientation, "Flow2");
    selected_decal = 0;
    for (int32_t k = 0; k < 5; k++) {
        const decal D = dc(selected_decal);
        typed('d', 0, 120);
        const decal &n = dc(selected_decal);
        EXPECT_NEAR(n.x + 1.5f * n.sin_angle, D.x - 1.5f * D.sin_angle, 1e-4f); // Spacing 0.75 x size 4
        EXPECT_NEAR(n.z + 1.5f * n.cos_angle, D.z - 1.5f * D.cos_angle, 1e-4f);
    }
    EXPECT_TRUE(grid_holds_each_decal_once());
}

TEST_F(objects, a_press_picks_a_decal_or_its_handle_else_paints_and_drags_move_and_turn)
{
    set_tool(tool_decals);
    const int32_t count = decal_total();
    press_at(30, 100.2f);
    EXPECT_EQ(selected_decal, 1);
    EXPECT_EQ(editor_handle, 1);
    drag(30, 100, {{{31, 101}}, {{35, 90}}});
    EXPECT_FLOAT_EQ(dc(1).x, 35);
    EXPECT_FLOAT_EQ(dc(1).z, 90);
    EXPECT_TRUE(grid_holds_each_decal_once());
    const float hx = 35 - 4 * dc(1).sin_angle, hz = 90 - 4 * dc(1).cos_angle;
    drag(hx, hz, {{{31, 90}}});
    EXPECT_EQ(editor_handle, 2);
    EXPECT_NEAR(dc(1).angle, pi / 2, 1e-6f);
    EXPECT_FLOAT_EQ(dc(1).sin_angle, std::sin(dc(1).angle));
    EXPECT_EQ(decal_total(), count);

    // Away from every decal a press paints a copy of the selection there,
    // and a drag more copies whenever the pointer is a step away.
    set_choice_by_name(&decal_orientation, "Copy");
    std::vector<std::array<float, 2>> path;
    for (int32_t k = 1; k <= 40; k++)
        path.push_back({60.0f + 0.5f * (float)k, 20});
    drag(60, 20, path);
    EXPECT_EQ(decal_total(), count + 1 + 5); // beyond a step of 0.75 x 4 ft: every 3.5 ft of 20
    EXPECT_EQ(dc(count).texture, decal_b);
    EXPECT_TRUE(grid_holds_each_decal_once());
}

TEST_F(objects, hide_different_limits_picks_and_deletions_to_the_selected_kind)
{
    set_tool(tool_decals);
    set_choice_by_name(&hide_different, "Yes");
    selected_decal = 0;
    const int32_t count = decal_total();
    press_at(30, 100); // decal 1 is of the other kind: not picked, a copy of decal 0 goes there
    EXPECT_EQ(decal_total(), count + 1);
    EXPECT_EQ(selected_decal, count);
    EXPECT_EQ(dc(count).texture, decal_a);

    typed('X', 30, 100); // 50 ft: every decal of kind A goes, decal 1 stays
    ASSERT_EQ(decal_total(), 1);
    EXPECT_EQ(dc(0).texture, decal_b);
    EXPECT_EQ(selected_decal, 0); // none of the kind left: the last decal
    EXPECT_TRUE(grid_holds_each_decal_once());

    // No selection: nothing is picked and a press places nothing.
    selected_decal = -1;
    press_at(30, 100);
    EXPECT_EQ(decal_total(), 1);
    EXPECT_EQ(editor_handle, 0);
}

TEST_F(objects, x_and_X_delete_by_radius_and_the_selection_follows)
{
    set_tool(tool_decals);
    struct {
        int32_t key;
        float x, z;
        int32_t selection_before, removed, selection_after;
    } cases[] = {
        {'x', 20.3f, 100, 2, 1, 1},  // decal 0 before the selection: it moves down
        {'x', 40, 100, 2, 1, 0},     // the selection goes: the last one of its kind
        {'x', 30, 100, 2, 1, 1},     // kind B goes, selection 2 (kind A) becomes 1
        {'X', 20, 100, 0, 3, 0},     // all within 50 ft: nothing left
        {'x', 25, 100, 1, 0, 1},     // nothing within reach
    };
    for (const auto &c : cases) {
        // A fresh set of three decals.
        t()->decals.count = 0;
        for (int32_t k = 0; k < 3; k++)
            ground_decal(20.0f + 10.0f * (float)k, 100, k == 1 ? decal_b : decal_a);
        rebuild_decal_grid(t());
        selected_decal = c.selection_before;
        typed(c.key, c.x, c.z);
        EXPECT_EQ(decal_total(), 3 - c.removed) << (char)c.key << " " << c.x;
        EXPECT_EQ(selected_decal, c.selection_after) << (char)c.key << " " << c.x;
        EXPECT_TRUE(grid_holds_each_decal_once());
    }
}

TEST_F(objects, deleting_decals_remakes_only_the_textures_under_the_ones_removed)
{
    set_tool(tool_decals);
    const int32_t detail = ground_texture_detail;
    ground_texture_detail = 1;
    // Ring 1's window spans samples 32..47 x 92..107: decals 1 and 2 (x 30
    // and 40) reach into it, decal 0 (x 20) does not.
    t()->camera_column = 40;
    t()->camera_row = 100;
    auto clear_stamps = [&] {
        memset(t()->ring_stamps, 0, sizeof t()->ring_stamps);
        t()->far_tile_states[0] = 0;
    };
    auto ring_stamped = [&](int32_t level) {
        return std::count_if(t()->ring_stamps[level], t()->ring_stamps[level] + ring_slots,
                             [](int32_t stamp) { return stamp != 0; });
    };

    clear_stamps();
    typed('x', 70, 10); // no decal there
    EXPECT_EQ(decal_total(), 3);
    EXPECT_EQ(t()->far_tile_states[0], 0);
    for (int32_t level = 0; level < ring_levels; level++)
        EXPECT_EQ(ring_stamped(level), 0) << level;

    typed('x', 20, 100);
    EXPECT_EQ(decal_total(), 2);
    EXPECT_NE(t()->far_tile_states[0], 0);
    EXPECT_EQ(ring_stamped(1), 0);
    // The grid holds what a rebuild would, cell by cell.
    std::vector<std::vector<int32_t>> cells;
    for (const growable_array &cell : t()->decal_grid)
        cells.emplace_back((const int32_t *)cell.data, (const int32_t *)cell.data + cell.count);
    rebuild_decal_grid(t());
    for (int32_t k = 0; k < decal_grid_cells; k++) {
        const growable_array &cell = t()->decal_grid[k];
        EXPECT_EQ(cells[(size_t)k], std::vector<int32_t>((const int32_t *)cell.data,
                                                         (const int32_t *)cell.data + cell.count))
            << k;
    }
    ground_texture_detail = detail;
}

TEST_F(objects, d_with_the_pointer_on_the_selected_decal_places_nothing)
{
    set_tool(tool_decals);
    selected_decal = 0;
    const int32_t count = decal_total();
    for (const char *orientation : {"Copy", "Flow", "Flow2", "Uphill"}) {
        set_choice_by_name(&decal_orientation, orientation);
        typed('d', dc(0).x, dc(0).z);
        EXPECT_EQ(decal_total(), count) << orientation;
    }
    for (int32_t k = 0; k < decal_total(); k++)
        EXPECT_TRUE(decal_is_drawable(&dc(k)));
    EXPECT_TRUE(grid_holds_each_decal_once());
}

} // namespace
