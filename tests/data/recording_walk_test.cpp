// The built program's recordings as a player makes them: the video stream
// of a race with its HUD (and without), a video reader that goes away, an
// audio file that cannot be opened; and the window's close box, which only
// the exit page heeds.
#include "walk_fixture.h"

#include <cmath>
#include <cstdint>
#include <sys/stat.h>

namespace {

struct recording_walk : walk {
    recording_walk() { screen = "640x480x24"; }

    // Out through the exit page with the keyboard, the pointer out of the way.
    void quit_from_the_main_menu()
    {
        xdotool("mousemove --window " + window_id + " 1 1");
        pause(0.5);
        keys(repeat("Down", 8) + "Return");
        pause(0.5);
        keys("x");
    }
    int64_t file_size(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (int64_t)st.st_size : -1;
    }
};

// What one frame of the video shows of the HUD: its pixels top row first.
struct frame_view {
    int width, height;
    const uint8_t *rgb;

    const uint8_t *at(int x, int y) const { return rgb + ((size_t)y * width + x) * 3; }
    // Pixels in a box of the frame (top-down) for which `test` holds.
    template <typename F> int count(int x0, int y0, int x1, int y1, F test) const
    {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, height); y++)
            for (int x = std::max(x0, 0); x < std::min(x1, width); x++)
                n += test(at(x, y)) ? 1 : 0;
        return n;
    }
};

bool needle_red(const uint8_t *p)
{
    return p[0] >= 180 && p[0] <= 200 && p[1] <= 10 && p[2] <= 10;
}

void check_hud(const frame_view &f, bool shown)
{
    // The dial: a square 0.467 h wide in the bottom-right corner.
    double dial = 0.23340251 * f.height;
    int x0 = f.width - (int)std::ceil(dial), y0 = f.height - (int)std::ceil(dial);
    int all_red = f.count(0, 0, f.width, f.height, needle_red);
    int red_in_dial = f.count(x0 - 1, y0 - 1, f.width, f.height, needle_red);
    EXPECT_EQ(red_in_dial, all_red) << "needle red outside the dial";
    // The gear symbol at the dial's centre (the sample's glyphs are white or green).
    double cx = f.width - dial / 2, cy = f.height - dial / 2, g = dial / 6;
    int glyph = f.count((int)(cx - g), (int)(cy - g), (int)(cx + g), (int)(cy + g),
                        [](const uint8_t *p) { return p[1] > 200; });

    // The pit board: its writing panel in the bottom-left corner, one unit
    // 0.6227 h, the panel from 0.16 to 0.78 of it; the lap and position
    // text at 0.37 across, 0.54 to 0.63 up.
    double k = 0.6227179 * f.height / 2;
    auto box = [&](double u0, double v0, double u1, double v1, auto test) {
        return f.count((int)(u0 * k), (int)(f.height - v1 * k), (int)(u1 * k), (int)(f.height - v0 * k), test);
    };
    auto bright = [](const uint8_t *p) { return p[0] > 200 && p[1] > 200 && p[2] > 190; };
    auto dark = [](const uint8_t *p) { return p[0] < 100 && p[1] < 100 && p[2] < 100; };
    int margin = box(0.05, 0.2, 0.3, 0.75, bright);
    int margin_all = box(0.05, 0.2, 0.3, 0.75, [](const uint8_t *) { return true; });
    int text = box(0.36, 0.54, 0.75, 0.63, dark);
    if (shown) {
        EXPECT_GT(red_in_dial, 20);
        EXPECT_GT(glyph, 10);
        EXPECT_GT(margin, margin_all * 9 / 10) << "the board's panel";
        EXPECT_GT(text, 20) << "dark lap and position text";
    } else {
        EXPECT_EQ(all_red, 0);
        EXPECT_LT(margin, margin_all / 2);
        EXPECT_EQ(box(0.36, 0.54, 0.75, 0.63, bright), 0);
    }
}

class video_walk : public recording_walk, public ::testing::WithParamInterface<bool> {};

TEST_P(video_walk, frames_are_whole_and_show_the_hud_where_it_belongs)
{
    bool hud = GetParam();
    start_game(std::string("--track rabbithill --record-video --lock-fps 4") + (hud ? "" : " --hidden-hud"),
               "> video.ppm 2> err.txt");
    if (HasFatalFailure())
        return;
    const std::string video = home.file("video.ppm");
    const int64_t frame_bytes = 15 + (int64_t)width * height * 3;  // "P6\n640 480\n255\n"
    // Frame 40 is 10 s into the race (32 ticks a frame): the banner has gone.
    ASSERT_TRUE(wait_for([&] { return file_size(video) >= 46 * frame_bytes; }, 150)) << log();
    quit_from_the_main_menu();
    ASSERT_TRUE(wait_for_exit(60)) << log();
    EXPECT_EQ(status(), 0);

    // netpbm reads the stream as whole frames of the window's size and nothing else.
    const std::string listing = home.file("frames.txt");
    ASSERT_EQ(kr_test::run_command("pamfile -allimages '" + video + "' > '" + listing + "'"), 0);
    std::string frames = kr_test::read_file(listing);
    int64_t count = 0;
    const std::string each = "PPM raw, " + std::to_string(width) + " by " + std::to_string(height) + "  maxval 255";
    for (size_t at = 0; (at = frames.find('\n', at)) != std::string::npos; at++)
        count++;
    EXPECT_EQ((int64_t)file_size(video), count * frame_bytes);
    size_t matching = 0;
    for (size_t at = 0; (at = frames.find(each, at)) != std::string::npos; at++)
        matching++;
    EXPECT_EQ((int64_t)matching, count) << frames.substr(0, 400);
    ASSERT_GE(count, 46);

    std::string all = kr_test::read_file(video);
    frame_view f{width, height, (const uint8_t *)all.data() + 40 * frame_bytes + 15};
    check_hud(f, hud);
}

INSTANTIATE_TEST_SUITE_P(hud, video_walk, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "shown" : "hidden");
                         });

TEST_F(recording_walk, a_video_reader_that_stops_leaves_the_game_running)
{
    ASSERT_EQ(kr_test::run_command("mkfifo '" + home.file("video.fifo") + "'"), 0);
    kr_test::run_command("(head -c 3000000 < '" + home.file("video.fifo") + "' > /dev/null &)");
    // A folder that cannot be made: a file of that name is in the way.
    home.write("in-the-way", "x");
    const std::string sound = home.path() + "in-the-way/sound.raw";
    start_game("--track rabbithill --record-video --lock-fps 4 --record-audio '" + sound + "'",
               "> video.fifo 2> err.txt");
    if (HasFatalFailure())
        return;
    const std::string closed = "Video output closed, recording stopped";
    ASSERT_TRUE(wait_for([&] { return log().find(closed) != std::string::npos; }, 60)) << log();
    pause(3);
    EXPECT_TRUE(running());
    std::string l = log();
    EXPECT_EQ(l.find(closed), l.rfind(closed)) << "said once";
    const std::string cannot = "Can't open \"" + sound + "\" for audio recording";
    EXPECT_NE(kr_test::read_file(home.file("err.txt")).find(cannot), std::string::npos);
    EXPECT_NE(l.find(cannot), std::string::npos);

    quit_from_the_main_menu();
    ASSERT_TRUE(wait_for_exit(60)) << log();
    EXPECT_EQ(status(), 0);
}

TEST_F(recording_walk, the_close_box_ends_the_game_only_from_the_exit_page)
{
    if (kr_test::run_command("test -x '" + std::string(KR_BINARY_DIR) + "/tests/test_close_box'") != 0)
        GTEST_SKIP() << "no close box tool";
    start_game("--track rabbithill");
    if (HasFatalFailure())
        return;
    auto press_close_box = [&] {
        ASSERT_EQ(kr_test::run_command(display + "'" + KR_BINARY_DIR + "/tests/test_close_box' " + window_id), 0);
        pause(2);
    };
    press_close_box();  // on the main menu
    EXPECT_TRUE(running());
    keys("Escape");
    press_close_box();  // during the race
    EXPECT_TRUE(running());

    keys("Escape");
    xdotool("mousemove --window " + window_id + " 1 1");
    pause(0.5);
    keys(repeat("Down", 8) + "Return");  // the exit page
    pause(0.5);
    EXPECT_TRUE(running());
    press_close_box();
    ASSERT_TRUE(wait_for_exit(60)) << log();
    EXPECT_EQ(status(), 0);
    EXPECT_NE(kr_test::read_file(home.path() + "Kestrun/config").find("\ntrack=rabbithill\n"), std::string::npos);
}

} // namespace
