/*
 * Checks two pure steps, turning listed modes into a zero-ended table and picking a full screen
 * size from such a table, and then the table made for the real display. The build helper runs the
 * first step into a buffer it sizes itself and checks the ending entry. The choice tests use
 * hand-written tables, so they need no display.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <vector>

// Stays outside the unnamed namespace: the vector comparison in EXPECT_EQ finds it by
// argument-dependent lookup, which looks in the namespace of video_mode.
static bool operator==(const video_mode &a, const video_mode &b)
{
    return a.width == b.width && a.height == b.height && a.bits_per_pixel == b.bits_per_pixel;
}

namespace {

std::vector<video_mode> build(const listed_mode *desktop, std::vector<listed_mode> listed)
{
    // Two spare entries, one for the desktop mode and one for the ending zeros; eight listed modes
    // get a buffer of ten.
    std::vector<video_mode> out(listed.size() + 2);
    int32_t n = build_video_mode_list(desktop, listed.data(), (int32_t)listed.size(), out.data());
    EXPECT_EQ(out[(size_t)n].width, 0);
    EXPECT_EQ(out[(size_t)n].height, 0);
    EXPECT_EQ(out[(size_t)n].bits_per_pixel, 0);
    out.resize((size_t)n);
    return out;
}

} // namespace

TEST(display_modes, list_keeps_each_size_and_depth_once)
{
    listed_mode desktop{1024, 768, 32, 60};
    auto modes = build(&desktop, {{1024, 768, 32, 60},
                                  {1024, 768, 32, 75},
                                  {800, 600, 32, 60},
                                  {800, 600, 16, 60},
                                  {800, 600, 4, 60},
                                  {640, 480, 24, 85},
                                  {640, 480, 15, 60},
                                  {320, 200, 8, 70}});
    // The desktop leads, its 75 Hz repeat adds nothing, and the 4-bit mode is left out.
    std::vector<video_mode> expected{{1024, 768, 32}, {800, 600, 32}, {800, 600, 16},
                                     {640, 480, 24}, {640, 480, 15}, {320, 200, 8}};
    EXPECT_EQ(modes, expected);
}

TEST(display_modes, desktop_of_an_odd_depth_is_not_the_first_entry)
{
    listed_mode desktop{1280, 1024, 12, 60};
    auto modes = build(&desktop, {{640, 480, 16, 60}});
    EXPECT_EQ(modes, (std::vector<video_mode>{{640, 480, 16}}));
    EXPECT_TRUE(build(nullptr, {}).empty());
}

TEST(display_modes, full_screen_size_is_the_least_excess_mode)
{
    const video_mode modes[] = {{1024, 768, 32}, {1280, 720, 32}, {800, 600, 32},
                                {1100, 660, 32}, {1280, 1024, 32}, {0, 0, 0}};
    // Excess is extra width plus extra height, counted for modes that cover the request both ways.
    // For 1000x700, 1100x660 is too low and drops out, leaving 1024x768 at 24 + 68 = 92.
    struct row {
        int32_t width, height, chosen_width, chosen_height;
    } rows[] = {
        {1000, 700, 1024, 768},   // excess 92 against 300 for 1280x720
        {800, 600, 800, 600},     // exact
        {1000, 650, 1100, 660},   // excess 110 against 142 for 1024x768
        {1280, 720, 1280, 720},
        {1281, 600, 1920, 1080},  // nothing that wide: the desktop
        {0, 600, 1920, 1080},     // a zero size means the desktop
        {640, 0, 1920, 1080},
    };
    for (const row &r : rows) {
        int32_t width, height;
        choose_full_screen_size(modes, r.width, r.height, 1920, 1080, &width, &height);
        EXPECT_EQ(width, r.chosen_width) << r.width << "x" << r.height;
        EXPECT_EQ(height, r.chosen_height) << r.width << "x" << r.height;
    }
    int32_t width, height;
    choose_full_screen_size(nullptr, 800, 600, 1920, 1080, &width, &height);
    EXPECT_EQ(width, 1920);
    // On a tie the earlier mode wins.
    const video_mode tied[] = {{900, 700, 32}, {800, 800, 32}, {0, 0, 0}};
    // Both exceed by 200: 100 + 100 and 0 + 200.
    choose_full_screen_size(tied, 800, 600, 1920, 1080, &width, &height);
    EXPECT_EQ(width, 900);
    EXPECT_EQ(height, 700);
}

TEST(display_modes, mode_list_is_built_once_and_ended)
{
    const video_mode *modes = get_video_modes();
    ASSERT_NE(modes, nullptr);
    // The same pointer comes back, so the table is shared and a caller must not free it.
    EXPECT_EQ(get_video_modes(), modes);
    int count = 0;
    while (modes[count].width)
        count++;
    EXPECT_LT(count, 10000);
}
