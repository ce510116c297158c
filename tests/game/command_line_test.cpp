/*
 * Each case runs a list of words through the real command line parser and compares the return
 * code, the exact stderr text and the values it left behind. The parser writes partly into a
 * run_options and partly into program globals, so parse() resets the globals first and gathers the
 * rest in one result. A table holds the words with their expected outcome, and its loop runs the
 * checks while the words still exist, because string globals point into them. Two further tests
 * look at the defaults of run_options and at match_option called directly.
 */
#include "autopilot/autopilot.h"
#include "game/command_line.h"
#include "game/game.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A case inherits nothing from the one before. The pointers are cleared as well, since they may
// still refer to words that are gone.
void reset_globals()
{
    fugly = no_vertex_arrays = line_learning = verbose = practice_mode = 0;
    has_mmx = 1;
    texture_detail = ground_texture_detail = 1;
    roost_density = 1000;
    erosion_amount = 0;
    ground_detail_scale = 0.5f;
    lod_scale = 1;
    lod_bias = 0;
    fake_lag = 0;
    fake_loss = 0;
    lineup_rotation = 0;
    editor_mode = 0;
    xres = 640;
    yres = 480;
    draw_fps = draw_time = draw_render_stats = 0;
    draw_ping = 1;
    accurate_skip = 0;
    track_dir = nullptr;
    server_address = nullptr;
    server_password = nullptr;
    print_orientation = 0;
    playback_file = nullptr;
}

struct parsed {
    int code;
    std::string errors;
    run_options options;
    // Tells a parser that stopped early from one that read to the end.
    int left;  // words not consumed
};

// The words must outlive the checks: the globals point into them.
parsed parse(std::vector<std::string> &words)
{
    reset_globals();
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    // The words hold no program name, so the cursor starts at the first option.
    argument_cursor cursor{(int32_t)argv.size(), argv.data(), 0};
    parsed result;
    // The capture must be closed by GetCapturedStderr before the next one starts, so it encloses
    // just the parser call.
    testing::internal::CaptureStderr();
    result.code = parse_command_line(&cursor, &result.options);
    result.errors = testing::internal::GetCapturedStderr();
    result.left = cursor.remaining;
    return result;
}

std::string text(const char *s)
{
    // Building a std::string from a null pointer is undefined; this way an unset global shows up
    // as a plain mismatch.
    return s ? s : "(none)";
}

struct line_case {
    std::vector<std::string> words;
    int code;             // -1 = the program goes on
    const char *errors;   // exact stderr
    // Left null in the cases that end with an error, where code and message say it all.
    std::function<void(const parsed &)> check;
};

TEST(command_line, table_of_cases)
{
    const line_case cases[] = {
        // Both value forms; a glued value is an unknown option.
        {{"--lock-fps=30"}, -1, "", [](const parsed &p) { EXPECT_EQ(p.options.lock_fps, 30.0f); }},
        {{"--lock-fps", "30"}, -1, "", [](const parsed &p) { EXPECT_EQ(p.options.lock_fps, 30.0f); }},
        {{"--lock-fps30"}, 1, "bad option '--lock-fps30'\n", nullptr},
        {{"--fugly=1"}, 1, "bad option '--fugly=1'\n", nullptr},
        {{"--fugly"}, -1, "", [](const parsed &) { EXPECT_EQ(fugly, 1); }},
        // Positional words: one replay; "--" lets it begin with '-'.
        {{"-x.krdemo"}, 1, "bad option '-x.krdemo'\n", nullptr},
        {{"--", "-x.krdemo"}, -1, "", [](const parsed &) { EXPECT_EQ(text(playback_file), "-x.krdemo"); }},
        {{"--", "--fugly"}, -1, "",
         [](const parsed &) {
             // After "--" even the name of a known flag is a file name, and the flag keeps its 0.
             EXPECT_EQ(text(playback_file), "--fugly");
             EXPECT_EQ(fugly, 0);
         }},
        {{"a.krdemo", "b.krdemo"}, 1, "Too many files!\n", nullptr},
        {{"--nosound", "--"}, -1, "",
         [](const parsed &p) {
             EXPECT_EQ(p.options.no_sound, 1);
             EXPECT_EQ(playback_file, nullptr);
             // A closing "--" is consumed although no word follows it.
             EXPECT_EQ(p.left, 0);
         }},
        // Clamps.
        {{"--texture-detail", "9"}, -1, "",
         [](const parsed &) {
             // This option sets both details and limits them to 0 to 4, so 9 becomes 4 and -3
             // becomes 0.
             EXPECT_EQ(texture_detail, 4);
             EXPECT_EQ(ground_texture_detail, 4);
         }},
        {{"--texture-detail=-3"}, -1, "",
         [](const parsed &) {
             EXPECT_EQ(texture_detail, 0);
             EXPECT_EQ(ground_texture_detail, 0);
         }},
        {{"--ground-texture-detail=7"}, -1, "",
         [](const parsed &) {
             // The narrower option changes the ground alone: texture_detail keeps the 1 from
             // reset_globals.
             EXPECT_EQ(ground_texture_detail, 4);
             EXPECT_EQ(texture_detail, 1);
         }},
        {{"--fake-lag", "2500"}, -1, "", [](const parsed &) { EXPECT_EQ(fake_lag, 1.0); }},
        {{"--fake-lag", "250"}, -1, "", [](const parsed &) { EXPECT_NEAR(fake_lag, 0.25, 1e-9); }},
        {{"--fake-loss=150", "--roostfrequency=-5", "--erode=250", "--lod-scale=0"}, -1, "",
         [](const parsed &) {
             EXPECT_EQ(fake_loss, 100);
             EXPECT_EQ(roost_density, 0);
             EXPECT_EQ(erosion_amount, 100.0f);
             // A scale of 0 is raised to a tiny positive value, so lod_scale does not become zero.
             EXPECT_EQ(lod_scale, 0.000001f);
         }},
        // Strict numbers fail with their own message, also when the value is missing.
        {{"--lock-fps", "fast"}, 1, "Bad arg for --lock-fps\n", nullptr},
        {{"--texture-detail"}, 1, "Bad arg for --texture-detail\n", nullptr},
        {{"--max-detail-distance=x"}, 1, "Bad arg for --max-detail-distance\n", nullptr},
        {{"--chase-center=1,2"}, 1, "Bad arg for --chase-center\n", nullptr},
        {{"--chase-center", "1,2.5,-3"}, -1, "",
         [](const parsed &p) {
             // Three numbers separated by commas are required; the case above with two is refused.
             EXPECT_EQ(p.options.chase_center[0], 1.0f);
             EXPECT_EQ(p.options.chase_center[1], 2.5f);
             EXPECT_EQ(p.options.chase_center[2], -3.0f);
         }},
        // Lenient numbers keep the old value; atoi gives 0.
        {{"--width=abc", "--height", "600x", "--rotate-lineup=3"}, -1, "",
         [](const parsed &) {
             // "abc" has no leading number and the width stays 640, while "600x" yields the 600
             // before the letter.
             EXPECT_EQ(xres, 640);
             EXPECT_EQ(yres, 600);
             EXPECT_EQ(lineup_rotation, 3);
         }},
        {{"--draw-ping=off", "--draw-fps", "1", "--depth=24"}, -1, "",
         [](const parsed &p) {
             // The start value is 1, so the 0 shows that "off" was converted and not ignored.
             EXPECT_EQ(draw_ping, 0);
             EXPECT_EQ(draw_fps, 1);
             EXPECT_EQ(p.options.colour_depth, 24);
         }},
        {{"--width"}, -1, "", [](const parsed &) { EXPECT_EQ(xres, 640); }},
        // Connect strips its prefix and drops the track, wherever --track stands.
        {{"--track", "hill", "--connect", "kestrun:race.example.org:19800"}, -1, "",
         [](const parsed &) {
             // The leading "kestrun:" is cut off and the port stays. Here --track comes first and
             // its value is still dropped.
             EXPECT_EQ(text(server_address), "race.example.org:19800");
             EXPECT_EQ(track_dir, nullptr);
         }},
        {{"--track=hill"}, -1, "", [](const parsed &) { EXPECT_EQ(text(track_dir), "hill"); }},
        {{"--connect"}, -1, "", [](const parsed &) { EXPECT_EQ(server_address, nullptr); }},
        {{"--password", "s3cret", "--record-audio"}, -1, "",
         [](const parsed &p) {
             EXPECT_EQ(text(server_password), "s3cret");
             // A missing value as the last word is no error for this option: the pointer stays
             // null and the program goes on.
             EXPECT_EQ(p.options.record_audio, nullptr);
         }},
        // Flags.
        {{"--nommx", "--debug", "--practice", "--warp", "--editor", "--hidden-pause", "--hidden-hud",
          "--accurate-skip", "--glfinish", "--print-orientation", "--record-video", "--novertexarrays"},
         -1, "",
         [](const parsed &p) {
             // Expected values differ from the starting ones, so a flag without effect would fail.
             // has_mmx, show_pause_text and show_hud start at 1 and are switched off.
             EXPECT_EQ(has_mmx, 0);
             EXPECT_EQ(verbose, 1);
             EXPECT_EQ(practice_mode, 1);
             EXPECT_EQ(p.options.warp, 1);
             EXPECT_EQ(editor_mode, 1);
             EXPECT_EQ(p.options.show_pause_text, 0);
             EXPECT_EQ(p.options.show_hud, 0);
             EXPECT_EQ(accurate_skip, 1);
             EXPECT_EQ(p.options.gl_finish, 1);
             EXPECT_EQ(print_orientation, 1);
             EXPECT_EQ(p.options.record_video, 1);
             EXPECT_EQ(no_vertex_arrays, 1);
         }},
        {{"--learn", "--super-debug"}, -1, "",
         [](const parsed &) {
             EXPECT_EQ(line_learning, 1);
             // --super-debug sets level 2, where --debug sets 1.
             EXPECT_EQ(verbose, 2);
         }},
        {{"--learn", "--nolearn"}, -1, "", [](const parsed &) { EXPECT_EQ(line_learning, 0); }},
        {{"--detail=0.25", "--lod-bias", "-7.5"}, -1, "",
         [](const parsed &) {
             EXPECT_EQ(ground_detail_scale, 0.25f);
             // A value in its own word may begin with '-': "-7.5" is taken as the number, not as
             // an option.
             EXPECT_EQ(lod_bias, -7.5f);
         }},
        {{"--bikes", "3", "--fugly"}, -1, "--bikes doesn't do anything anymore\n",
         [](const parsed &) { EXPECT_EQ(fugly, 1); }},
        // --open-home ends at once; what follows is not read.
        {{"--open-home", "--bogus"}, 0, "",
         [](const parsed &p) {
             EXPECT_EQ(p.options.open_home, 1);
             // "--bogus" is the one word left, and the code is 0 instead of the 1 it would cause.
             EXPECT_EQ(p.left, 1);
         }},
        {{"--bogus"}, 1, "bad option '--bogus'\n", nullptr},
    };
    for (const line_case &c : cases) {
        std::string line;
        for (const std::string &w : c.words)
            line += w + " ";
        SCOPED_TRACE(line);
        // The table is const and the parser takes writable strings. This copy lives until the end
        // of the loop body, so the pointers in the globals are still valid when the check runs.
        std::vector<std::string> words = c.words;
        parsed p = parse(words);
        EXPECT_EQ(p.code, c.code);
        EXPECT_EQ(p.errors, c.errors);
        if (c.check)
            c.check(p);
    }
    // The last copies have been destroyed, so later tests must not find pointers into them.
    reset_globals();
}

TEST(command_line, defaults_of_the_run)
{
    run_options options;
    EXPECT_EQ(options.show_hud, 1);
    EXPECT_EQ(options.show_pause_text, 1);
    EXPECT_EQ(options.colour_depth, 16);
    EXPECT_EQ(options.chase_center[1], 2.52f);
    EXPECT_EQ(options.chase_center[2], 0.52f);
}

TEST(command_line, match_option_after_the_end_marker)
{
    std::string words[] = {"--", "--track", "x"};
    // No null pointer closes this array; the count in the cursor marks the end.
    char *argv[] = {words[0].data(), words[1].data(), words[2].data()};
    argument_cursor cursor{3, argv, 0};
    const char *value = nullptr;
    EXPECT_EQ(match_option(&cursor, "--fugly", nullptr), 0);  // a flag does not see "--"
    EXPECT_EQ(cursor.remaining, 3);
    // An option that takes a value does see the "--": it consumes the word, sets options_ended and
    // reports no match, leaving two words.
    EXPECT_EQ(match_option(&cursor, "--track", &value), 0);
    EXPECT_EQ(cursor.options_ended, 1);
    EXPECT_EQ(cursor.remaining, 2);
    // The next word is exactly "--track", but with options_ended set it no longer matches and is
    // not consumed.
    EXPECT_EQ(match_option(&cursor, "--track", &value), 0);
    EXPECT_EQ(cursor.remaining, 2);
    // With no words left the answer is 0, whatever the array holds.
    argument_cursor empty{0, argv, 0};
    EXPECT_EQ(match_option(&empty, "--track", &value), 0);
}

} // namespace
