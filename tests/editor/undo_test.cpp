// The undo ring: lazy snapshots of heights, shading and normal maps.
#include "editor_fixture.h"

#include <cstdlib>
#include <cstring>

namespace {

// Heights, shading and normal maps are compared together, so a snapshot that restored just some of
// them would still fail. Without normal maps normal_shadow stays empty and compares equal.
struct ground_state {
    std::vector<float> heights;
    std::vector<uint8_t> shading, normal_shadow;
    bool operator==(const ground_state &) const = default;
};

class undo : public editor_test::editor {
protected:
    // With normal maps: the ring keeps the second RGB image as well.
    void use_normal_maps()
    {
        t()->normal_maps = 1;
        // The flag and the buffer are set before shading, and read_edinfo comes last, when the
        // second image is already there. Zeroing gives the bytes that shading may leave alone a
        // known value for the comparison.
        t()->normal_shadow = (uint8_t *)malloc(3 * S * S);
        memset(t()->normal_shadow, 0, 3 * S * S);
        shade_terrain_rect(t(), 0, 0, S - 1, S - 1);
        read_edinfo(t());
    }
    ground_state state()
    {
        ground_state s;
        s.heights = heights();
        s.shading.assign(t()->shading, t()->shading + 3 * S * S);
        if (t()->normal_shadow)
            s.normal_shadow.assign(t()->normal_shadow, t()->normal_shadow + 3 * S * S);
        return s;
    }
    // One edit group: a Raise or Lower stroke at its own place.
    void edit(int32_t k)
    {
        // Strokes 2, 5 and 8 lower and the others raise. The centres move on with k, from (23, 43)
        // for k = 1 to (111, 67) for k = 9.
        set_tool(k % 3 == 2 ? tool_lower : tool_raise);
        point_at(12.0f + 11.0f * (float)k, 40.0f + 3.0f * (float)k);
        stroke(1);
    }
};

TEST_F(undo, right_after_loading_there_is_no_level)
{
    EXPECT_EQ(key(typed_backspace), 1);
    EXPECT_EQ(status(), "No more undo levels!");
}

TEST_F(undo, nine_edit_groups_give_back_seven_states_byte_for_byte)
{
    use_normal_maps();
    // states[k] is the ground after edit k, states[0] the ground before the first.
    std::vector<ground_state> states{state()};
    for (int32_t k = 1; k <= 9; k++) {
        edit(k);
        states.push_back(state());
        ASSERT_NE(states[k], states[k - 1]);
    }
    ASSERT_NE(states[9].normal_shadow, states[0].normal_shadow);
    const int32_t counter = t()->lod.change_counter;
    // Seven undos step from states[9] back to states[2]; states[1] and states[0] are already out
    // of reach.
    for (int32_t k = 8; k >= 2; k--) {
        EXPECT_EQ(key(typed_backspace), 1);
        EXPECT_EQ(status(), "Undo!");
        EXPECT_TRUE(state() == states[k]) << "state " << k;
        // The editor's base heights have to follow the undo as well as the terrain.
        EXPECT_EQ(std::vector<float>(editor_base_heights, editor_base_heights + S * S), states[k].heights);
    }
    EXPECT_EQ(t()->lod.change_counter, counter + 7);
    key(typed_backspace);
    EXPECT_EQ(status(), "No more undo levels!");
    EXPECT_TRUE(state() == states[2]);
}

TEST_F(undo, an_edit_after_an_undo_is_undone_to_the_state_before_it)
{
    edit(1);
    edit(2);
    // The undo of edit 2 runs inside the lambda, so this is the ground after edit 1.
    const ground_state after_first = [&] {
        key(typed_backspace);
        return state();
    }();
    edit(4);
    ASSERT_NE(state(), after_first);
    key(typed_backspace);
    EXPECT_EQ(status(), "Undo!");
    EXPECT_TRUE(state() == after_first);
}

TEST_F(undo, gradient_edits_wait_for_the_next_snapshot)
{
    // A Linear Paint stroke leaves its snapshot pending; 'u' takes it.
    new_gradient();
    gradient_points(selected_gradient_record())[1].height = 5;
    set_tool(tool_linear_paint);
    point_at(80, 64);
    stroke(1);
    EXPECT_EQ(undo_snapshot_pending, 1);
    const int32_t levels = undo_levels;
    key('u');
    EXPECT_EQ(undo_snapshot_pending, 0);
    EXPECT_EQ(undo_levels, levels + 1);
    EXPECT_EQ(status(), "OK");
    // With nothing pending, a second 'u' adds no level.
    key('u');
    EXPECT_EQ(undo_levels, levels + 1);
}

} // namespace
