// The height tools, Snap and the simplified surface, stroke by stroke and
// tick by tick.
#include "editor_fixture.h"

#include <cstdint>

namespace {

using editor_test::editor;

// Uneven ground that is the same on every run.
float noise(int32_t j, int32_t i)
{
    // The arithmetic is unsigned so that overflow wraps, which is defined, and gives the same bits
    // everywhere. The 16 bits kept, divided by 4096, give heights from 0 to just under 16 in steps
    // that a float holds exactly.
    uint32_t h = (uint32_t)j * 73856093u ^ (uint32_t)i * 19349663u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (float)((h >> 8) & 0xffff) / 4096.0f;
}

class uneven : public editor {
protected:
    uneven() : editor(noise) {}
};

class spike : public editor {
protected:
    spike() : editor([](int32_t j, int32_t i) { return j == 64 && i == 64 ? 10.0f : 0.0f; }) {}
};

class plateau : public editor {
protected:
    // A cliff for the smudge test: 8 up to and including j = 20, 0 from j = 21 on.
    plateau() : editor([](int32_t j, int32_t) { return j <= 20 ? 8.0f : 0.0f; }) {}
};

TEST_F(editor, tools_apply_at_the_first_tick_then_every_32nd_and_snap_every_16th)
{
    // Applications are 1 + (held - 1) / 32 in whole numbers, with 16 in place of 32 for Snap: 32
    // ticks give 1, 33 give 2, 65 give 3, and Snap held for 33 gives 3.
    struct row {
        int32_t tool, held, applications;
    } rows[] = {{tool_raise, 1, 1},  {tool_raise, 31, 1},  {tool_raise, 32, 1}, {tool_raise, 33, 2},
                {tool_lower, 65, 3}, {tool_smooth, 33, 2}, {tool_snap, 16, 1},  {tool_snap, 17, 2},
                {tool_snap, 33, 3}};
    point_at(64, 64);
    for (const row &r : rows) {
        set_tool(r.tool);
        // The rows share one terrain and nothing is undone between them, so only the counter's
        // growth over a stroke counts.
        const int32_t before = t()->lod.change_counter;
        stroke(r.held);
        EXPECT_EQ(t()->lod.change_counter - before, r.applications) << r.tool << " held " << r.held;
    }
}

TEST_F(editor, a_raise_stroke_rises_by_at_most_the_amount_and_a_second_stroke_again)
{
    // Strength is an exponent: 3 means an amount of 2^3 = 8. A hold of 100 ticks covers four
    // applications (ticks 1, 33, 65 and 97), yet together they may add only those 8.
    brush(8, 0.5f, 3);
    point_at(64, 64);
    stroke(100);
    float highest = 0;
    for (float h : heights())
        highest = std::max(highest, h);
    EXPECT_EQ(highest, 8.0f);
    EXPECT_EQ(height(64, 64), 8.0f);
    EXPECT_EQ(t()->max_height, 8.0f);
    EXPECT_EQ(t()->modified, 1);
    EXPECT_EQ(status(), "OK");
    // A new press measures from the heights it finds, so it goes from 8 to 16. The sample at (60,
    // 64) is 4 away, just on the inner radius 0.5 * 8, and still gets the full amount.
    stroke(1);
    EXPECT_EQ(height(64, 64), 16.0f);
    EXPECT_EQ(height(60, 64), 16.0f);
}

TEST_F(editor, the_falloff_runs_from_the_inner_radius_to_the_radius)
{
    // Between the inner radius and the radius the weight is 3t^2 - 2t^3, with t falling from 1 to
    // 0. At focus 0.5 and offset 7, t = (8 - 7) / (8 - 4) = 0.25, which gives 0.15625. At focus 1
    // the edge is a plain step.
    struct row {
        float focus;
        int32_t offset;
        float rise;
    } rows[] = {
        {0.5f, 0, 8}, {0.5f, 4, 8}, {0.5f, 6, 4}, {0.5f, 7, 8 * 0.15625f}, {0.5f, 8, 0},
        {1.0f, 7, 8}, {1.0f, 8, 0}, {0.0f, 0, 8}, {0.0f, 4, 4},            {0.0f, 2, 8 * 0.84375f},
    };
    for (const row &r : rows) {
        brush(8, r.focus, 3);
        point_at(64, 64);
        stroke(1);
        EXPECT_FLOAT_EQ(height(64 + r.offset, 64), r.rise) << "focus " << r.focus << " at " << r.offset;
        EXPECT_FLOAT_EQ(height(64, 64 - r.offset), r.rise) << "focus " << r.focus << " at " << r.offset;
        // Backspace takes the stroke back, so the next row starts from flat ground again.
        key(typed_backspace);
    }
}

TEST_F(spike, submodes_only_raise_or_only_lower)
{
    set_tool(tool_smooth);
    // Strength 1 gives a kernel radius of 2, whose disc has 3 + 5 + 3 = 11 samples. Both the spike
    // and its neighbour therefore average to 10/11: the one falls, the other rises, and each
    // submode lets through its own direction.
    brush(4, 1, 1);
    point_at(64, 64);
    struct row {
        int32_t submode;
        bool spike_lowered, neighbour_raised;
    } rows[] = {{submode_assign, true, true}, {submode_raise_only, false, true}, {submode_lower_only, true, false}};
    for (const row &r : rows) {
        editor_submode.value = r.submode;
        stroke(1);
        EXPECT_EQ(height(64, 64) < 10.0f, r.spike_lowered) << r.submode;
        EXPECT_EQ(height(65, 64) > 0.0f, r.neighbour_raised) << r.submode;
        // A mean can't leave the range of the samples it is taken from.
        for (float h : heights())
            EXPECT_TRUE(h >= 0.0f && h <= 10.0f);
        key(typed_backspace);
        ASSERT_EQ(height(64, 64), 10.0f);
    }
}

// The mean of the base heights over the disc of kernel radius I around
// (j, i), every index clamped to the grid, summed sample by sample.
float disc_mean(const std::vector<float> &base, int32_t S, int32_t I, int32_t j, int32_t i)
{
    double sum = 0;
    int32_t count = 0;
    for (int32_t k = -(I - 1); k <= I - 1; k++) {
        const int32_t w = (int32_t)std::sqrt((double)(I * I - k * k));
        for (int32_t m = j - w; m <= j + w; m++) {
            // A clamped index is counted each time it comes up, so border samples weigh more near
            // the edge.
            sum += base[(size_t)std::clamp(i + k, 0, S - 1) * S + std::clamp(m, 0, S - 1)];
            count++;
        }
    }
    return (float)(sum / count);
}

TEST_F(uneven, smooth_is_the_disc_mean_with_clamped_indices)
{
    set_tool(tool_smooth);
    // The kernel is 2^strength cut to a whole number, but at least 1: 2.5 gives 5.66 and so 5,
    // 0.75 gives 1.68 and so 1. Four of the points lie near a border or in the corner, where the
    // clamping matters.
    struct row {
        float strength;
        int32_t kernel;
        float x, z;
    } rows[] = {{2, 4, 3, 2}, {3, 8, 125, 64}, {2.5f, 5, 64, 127}, {-5, 1, 40, 40}, {0.75f, 1, 0, 0}};
    for (const row &r : rows) {
        // The expected means come from the heights before the stroke, so a tool that read samples
        // it had already smoothed would fail.
        const std::vector<float> base = heights();
        brush(6, 1, r.strength);
        point_at(r.x, r.z);
        stroke(1);
        int32_t checked = 0;
        for (int32_t i = 0; i < S; i++)
            for (int32_t j = 0; j < S; j++) {
                const float d = std::hypot((float)j - r.x, (float)i - r.z);
                const float expected = d < 6.0f ? disc_mean(base, S, r.kernel, j, i) : base[(size_t)i * S + j];
                ASSERT_NEAR(height(j, i), expected, 1e-4) << "strength " << r.strength << " at " << j << "," << i;
                checked += d < 6.0f;
            }
        // Guards against a brush that touches hardly anything. Even at the corner, a quarter of
        // the disc holds 33 samples.
        EXPECT_GT(checked, 20);
        key(typed_backspace);
    }
    // At Strength -5 the kernel is the row's three samples.
    brush(6, 1, -5);
    point_at(40, 40);
    const std::vector<float> base = heights();
    stroke(1);
    EXPECT_NEAR(height(41, 42), (base[42 * S + 40] + base[42 * S + 41] + base[42 * S + 42]) / 3, 1e-5);
}

TEST_F(plateau, smudge_drags_the_ground_along)
{
    set_tool(tool_smudge);
    brush(8, 0.5f, 3);
    point_at(20, 64);
    // The key is pressed and released by hand because the pointer has to move while it is held.
    key(menu_keys.key_select, 1);
    ticks(1);
    // Pressed where it stands: nothing is dragged yet.
    EXPECT_EQ(height(24, 64), 0.0f);
    point_at(22, 64);
    ticks(32);
    key(menu_keys.key_select, 0);
    // The trailing point is 1 ft behind: the plateau's edge is pulled out
    // toward the pointer; behind it the ground stays, beyond R nothing moves.
    EXPECT_GT(height(22, 64), 3.0f);
    EXPECT_GT(height(24, 64), 1.0f);
    EXPECT_EQ(height(20, 64), 8.0f);
    // This sample and the next are exactly 8 ft from the pointer at (22, 64), where the brush no
    // longer acts.
    EXPECT_EQ(height(30, 64), 0.0f);
    EXPECT_EQ(height(22, 72), 0.0f);
    // The point has covered half of the 2 ft from 20 to 22.
    EXPECT_FLOAT_EQ(smudge_point[0], 21.0f);
    EXPECT_FLOAT_EQ(smudge_point[1], 64.0f);
}

// Height on the plane through three points (x, z, h) at (x, z).
float on_plane(const float a[3], const float b[3], const float c[3], float x, float z)
{
    // Solves (x, z) - a = s * (b - a) + u * (c - a) by Cramer's rule and applies s and u to the
    // heights. The three points must not lie on one line in x and z, or det is 0.
    const double ux = b[0] - a[0], uz = b[1] - a[1], uh = b[2] - a[2];
    const double vx = c[0] - a[0], vz = c[1] - a[1], vh = c[2] - a[2];
    const double det = ux * vz - uz * vx;
    const double s = ((x - a[0]) * vz - (z - a[1]) * vx) / det, u = (ux * (z - a[1]) - uz * (x - a[0])) / det;
    return (float)(a[2] + s * uh + u * vh);
}

TEST_F(uneven, snap_keeps_the_base_at_full_detail_and_otherwise_lays_the_block_on_the_simplified_surface)
{
    set_tool(tool_snap);
    point_at(41.5f, 22.7f);
    editor_strength.value = -5;
    std::vector<float> base = heights();
    stroke(1);
    EXPECT_EQ(heights(), base);

    // The block starts at the pointer rounded down to a multiple of d, held at 0 for the pointer
    // at -3: 41.5 with d = 4 gives 40. Strengths 1.5 and 0.5 go up to the powers of two 4 and 2.
    struct row {
        float x, z, strength;
        int32_t j0, i0, d;
    } rows[] = {{41.5f, 22.7f, 2, 40, 20, 4}, {45.2f, 45.9f, 2, 44, 44, 4}, {100, 3, 3, 96, 0, 8},
                {127.5f, 127.5f, 1.5f, 124, 124, 4}, {-3, 7, 0.5f, 0, 6, 2}};
    for (const row &r : rows) {
        base = heights();
        editor_strength.value = r.strength;
        point_at(r.x, r.z);
        stroke(1);
        const int32_t d = r.d, j0 = r.j0, i0 = r.i0;
        auto at = [&](int32_t j, int32_t i) {
            return base[(size_t)std::clamp(i, 0, S - 1) * S + std::clamp(j, 0, S - 1)];
        };
        // The diagonal alternates like a chessboard. Block (40, 20) with d = 4 has indices 10 and
        // 5, of unlike parity, so it is split from c10 to c01; block (44, 44) has 11 and 11 and is
        // split from c00 to c11.
        const bool main_diagonal = ((j0 / d) & 1) == ((i0 / d) & 1);
        for (int32_t i = 0; i < S; i++)
            for (int32_t j = 0; j < S; j++) {
                // Both borders belong to the block, so d = 4 changes 5 by 5 samples.
                if (j < j0 || j > j0 + d || i < i0 || i > i0 + d) {
                    ASSERT_EQ(height(j, i), at(j, i)) << j << "," << i;
                    continue;
                }
                const float fx = (float)(j - j0) / d, fz = (float)(i - i0) / d;
                const float c00[3] = {0, 0, at(j0, i0)}, c10[3] = {1, 0, at(j0 + d, i0)};
                const float c01[3] = {0, 1, at(j0, i0 + d)}, c11[3] = {1, 1, at(j0 + d, i0 + d)};
                float expected;
                // On the diagonal itself both planes give the same height, so it doesn't matter
                // which triangle takes the equal case.
                if (main_diagonal)
                    expected = fx >= fz ? on_plane(c00, c10, c11, fx, fz) : on_plane(c00, c01, c11, fx, fz);
                else
                    expected = fx + fz <= 1 ? on_plane(c00, c10, c01, fx, fz) : on_plane(c10, c01, c11, fx, fz);
                ASSERT_NEAR(height(j, i), expected, 1e-4) << r.x << "," << r.z << " at " << j << "," << i;
            }
        key(typed_backspace);
    }
}

TEST_F(editor, a_locked_terrain_keeps_its_heights_but_needs_an_update)
{
    t()->locked = 1;
    const std::vector<float> before = heights();
    for (int32_t tool : {tool_raise, tool_lower, tool_smooth, tool_snap}) {
        set_tool(tool);
        point_at(64, 64);
        key(menu_keys.key_select, 1);
        ticks(1);
        // Read while the key is still down; one tick is enough, since the tools apply at the
        // first.
        EXPECT_EQ(status(), "Update needed!");
        key(menu_keys.key_select, 0);
    }
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(t()->modified, 0);
    EXPECT_EQ(t()->max_height, 0.0f);
}

TEST_F(editor, strokes_reshade_what_they_change)
{
    point_at(64, 64);
    stroke(1);
    std::vector<uint8_t> shaded(t()->shading, t()->shading + 3 * S * S);
    // Shading the whole terrain afresh must change nothing, or the stroke left stale shading
    // behind.
    shade_terrain_rect(t(), 0, 0, S - 1, S - 1);
    EXPECT_EQ(shaded, std::vector<uint8_t>(t()->shading, t()->shading + 3 * S * S));
    // Without a visible difference between the slope and the flat ground, the comparison above
    // would prove little.
    EXPECT_NE(shaded[3 * (64 * S + 60)], shaded[3 * (64 * S + 30)]);
}

TEST_F(editor, the_result_depends_on_ticks_not_on_frames)
{
    set_tool(tool_lower);
    brush(4, 0.5f, 1);
    // The pointer moves at 1/4 ft per tick; a frame of F ticks reads it once.
    std::vector<float> first;
    // Every frame length divides 32, so the pointer has just been read at each application (ticks
    // 0, 32, 64 and 96), at x = 30, 38, 46 and 54 for all of them.
    for (int32_t frame : {1, 2, 4, 8, 16, 32}) {
        key(menu_keys.key_select, 1);
        for (int32_t tick = 0; tick < 128; tick++) {
            if (tick % frame == 0)
                point_at(30.0f + 0.25f * (float)tick, 50.0f);
            ticks(1);
        }
        key(menu_keys.key_select, 0);
        if (first.empty())
            first = heights();
        else
            EXPECT_EQ(heights(), first) << "frames of " << frame << " ticks";
        key(typed_backspace);
    }
    // The first and last applications are centred here. Neighbouring centres are 8 apart, twice
    // the radius, so no sample is lowered by two of them.
    EXPECT_FLOAT_EQ(first[50 * S + 30], -2.0f);
    EXPECT_FLOAT_EQ(first[50 * S + 54], -2.0f);
}

} // namespace
