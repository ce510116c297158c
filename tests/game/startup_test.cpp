/*
 * Checks what the game prepares before a race: track and replay lists, settings and their presets,
 * and the video mode choice, and also runs the built program as a child process. The folder tests
 * write files, rebuild the index, call a discover function and then read the global lists it
 * filled. The settings tests share one global table, so each begins with reset_settings. The
 * program tests judge a run by its exit code, its error output and the log it leaves in a
 * temporary folder.
 */
#include "core/core.h"
#include "game/game.h"
#include "game/settings.h"
#include "render/render.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <sys/wait.h>

namespace {

// Game data in a folder of its own; the index is rebuilt for it.
struct game_data_fixture : ::testing::Test {
    // Both folders are fresh for each test. Nothing is written to home, which serves to point
    // XDG_DATA_HOME away from the user's own data.
    kr_test::temp_dir data;
    kr_test::temp_dir home;
    void SetUp() override
    {
        setenv("KR_HOME", data.path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    }
    // Call this after the test has written its files and before discover_tracks or
    // discover_replays, which work from the index.
    void index()
    {
        reset_file_index_for_tests();
        build_file_index();
    }
    void TearDown() override
    {
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
    }
};

TEST_F(game_data_fixture, tracks_sort_by_title_ignoring_case)
{
    data.write("b/terrain.hf", "x");
    // Only the first line becomes the title, without its carriage return.
    data.write("b/desc", "Beta\r\nsecond line\n");
    data.write("a/terrain.hf.gz", "x");
    data.write("a/desc", "alpha");
    data.write("zed/terrain.hf", "x");  // no desc: the folder's name
    data.write("long/terrain.hf", "x");
    data.write("long/desc", std::string(2000, 'm') + "\n");
    data.write("nul/terrain.hf", "x");
    // The explicit length of 12 keeps the zero byte and the text after it. Without it the string
    // would end at "Gamma" and the cut at the zero would go untested.
    data.write("nul/desc", std::string("Gamma\0hidden", 12));
    data.write("other/terrain.txt", "x");
    index();
    // Six folders are written but "other" has no terrain.hf, plain or gzipped, so five count.
    ASSERT_EQ(discover_tracks(), 5);
    // The order follows the titles, not the folders: "nul" comes before "long" because Gamma sorts
    // before the row of m's. With case respected, Beta and Gamma would come before alpha.
    const char *expected_dirs[] = {"a", "b", "nul", "long", "zed"};
    for (int i = 0; i < 5; i++)
        EXPECT_STREQ(track_dirs[i], expected_dirs[i]) << i;
    EXPECT_STREQ(track_titles[0], "alpha");
    EXPECT_STREQ(track_titles[1], "Beta");
    EXPECT_STREQ(track_titles[2], "Gamma");
    // The title of 2000 characters is cut to 1023.
    EXPECT_EQ(std::string(track_titles[3]), std::string(1023, 'm'));
    EXPECT_STREQ(track_titles[4], "zed");
    EXPECT_EQ(settings[setting_track].option_count, 5);
}

TEST_F(game_data_fixture, replays_are_named_after_their_file)
{
    data.write("demos/race one.krdemo", "");
    data.write("demos/a.b.krdemo", "");
    data.write("demos/.krdemo", "");
    data.write("demos/sub/deep.krdemo", "");
    data.write("demos/notes.txt", "");
    data.write("other/x.krdemo", "");
    index();
    discover_replays();
    // Only .krdemo files below demos count, at any depth, which leaves out notes.txt and
    // other/x.krdemo.
    ASSERT_EQ(demo_count, 4);
    // The index lists names in byte order.
    EXPECT_STREQ(demo_files[0], "demos/.krdemo");
    EXPECT_STREQ(demo_names[0], "");
    // Only the last suffix is removed, so the inner dot stays. A file named just ".krdemo" is
    // kept, with an empty name.
    EXPECT_STREQ(demo_names[1], "a.b");
    EXPECT_STREQ(demo_names[2], "race one");
    // The folder is dropped from the name but still decides the order: "demos/sub/" sorts after
    // "demos/race one", so deep is last.
    EXPECT_STREQ(demo_names[3], "deep");
}

TEST(settings, stability_presets_interpolate_between_levels)
{
    reset_settings();
    apply_stability_presets(50);
    EXPECT_DOUBLE_EQ(settings[setting_roll_damping].value, 65);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_angle].value, 42.5);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_factor].value, 21);
    EXPECT_DOUBLE_EQ(settings[setting_restricted_lock].value, 7.5);
    EXPECT_DOUBLE_EQ(settings[setting_slow_damping_factor].value, 1.75);
    apply_stability_presets(0);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_angle].value, 90);
    EXPECT_DOUBLE_EQ(settings[setting_direct_steering].value, 1);
    // 100 gives the level-5 column, which is also every slider's default.
    apply_stability_presets(100);
    // Copied because reset_settings overwrites the table. The span from setting_leveling through
    // setting_restricted_lock must be exactly 15 entries; a setting added between them needs a
    // larger array and loop.
    setting presets[15];
    std::copy(settings + setting_leveling, settings + setting_restricted_lock + 1, presets);
    reset_settings();
    for (int i = 0; i < 15; i++)
        EXPECT_DOUBLE_EQ(presets[i].value, settings[setting_leveling + i].value) << settings[setting_leveling + i].key;
}

TEST(settings, graphics_presets_and_defaults)
{
    reset_settings();
    apply_graphics_preset(3);
    EXPECT_STREQ(choice_text(setting_ground_texture_dim), "256x256");
    EXPECT_STREQ(choice_text(setting_render_texture), "Shaders/Direct");
    EXPECT_DOUBLE_EQ(settings[setting_ground_detail].value, 90);
    // There is no reset between presets, so each one has to set these values itself over what the
    // last one left.
    apply_graphics_preset(1);
    EXPECT_STREQ(choice_text(setting_texture_compress), "Yes");
    EXPECT_DOUBLE_EQ(settings[setting_roost_density].value, 0);
    apply_graphics_preset(0);
    EXPECT_STREQ(choice_text(setting_ground_texture_dim), "64x64");
    EXPECT_STREQ(choice_text(setting_render_texture), "Software");

    reset_settings();
    EXPECT_STREQ(choice_text(setting_gate_first + 19), "Human");
    // Gates are counted from 1 but settings from 0, so gate 20, the human, is at offset 19. The
    // saved keys count from 0 too: the fortieth gate is "slot39".
    for (int gate : {18, 19, 21, 22, 23})
        EXPECT_STREQ(choice_text(setting_gate_first + gate - 1), "Robot") << gate;
    EXPECT_STREQ(choice_text(setting_gate_first), "Empty");
    EXPECT_STREQ(settings[setting_gate_first + 39].key, "slot39");
    EXPECT_STREQ(settings[setting_name].text, "Joe Motocross");
    EXPECT_STREQ(choice_text(setting_bike), "450sxf(2013)");
    EXPECT_EQ(settings[setting_bike].option_count, 45);
    EXPECT_STREQ(control_bindings[binding_dab].key_name, "right ctrl");
    EXPECT_STREQ(control_bindings[binding_rewind].key_name, "\\");
    // Every setting that is saved has a key of its own.
    for (int i = 0; i < setting_count; i++)
        for (int j = i + 1; j < setting_count; j++)
            if (settings[i].key && settings[j].key) {
                EXPECT_STRNE(settings[i].key, settings[j].key);
            }
}

TEST(settings, runtime_render_settings_follow_the_graphics_settings)
{
    reset_settings();
    derive_render_settings();
    EXPECT_FLOAT_EQ(ground_detail_scale, 0.125f / 70);
    EXPECT_EQ(ground_texture_detail, 1);
    EXPECT_EQ(ground_texture_size, 64);
    EXPECT_FLOAT_EQ(lod_scale, 1.0f);
    EXPECT_FLOAT_EQ(lod_bias, 0.0f);
    EXPECT_EQ(texture_detail, 1);
    EXPECT_EQ(roost_density, 1000);
    EXPECT_EQ(texture_compress, 0);
    EXPECT_EQ(reflections, 1);

    settings[setting_model_detail].value = 20;  // scale 1.6, cubed
    settings[setting_ground_texture_dim].value = 5;
    settings[setting_ground_texture_detail].value = 0;
    settings[setting_model_texture_detail].value = 10;
    // The render globals are derived values, so the table edits above are tested only after this
    // second call.
    derive_render_settings();
    EXPECT_FLOAT_EQ(lod_scale, 1.6f * 1.6f * 1.6f);
    EXPECT_FLOAT_EQ(lod_bias, 25.0f);
    EXPECT_EQ(ground_texture_size, 1024);
    EXPECT_EQ(ground_texture_detail, 10);
    EXPECT_EQ(texture_detail, 0);
    // Resetting the table is not enough: deriving again brings the render globals back to the
    // defaults for later tests in this process.
    reset_settings();
    derive_render_settings();
}

// The program itself, run as a user would.
struct program_run {
    // The exit code, or -1 if the program did not exit normally, as when a signal ended it.
    int status;
    std::string errors;
};

// Both strings enter a shell command unquoted, so they must hold no spaces within a value. The
// dummy SDL drivers let the program run without a display or sound device.
program_run run_kestrun(const std::string &environment, const std::string &arguments, const kr_test::temp_dir &dir)
{
    std::string errors = dir.file("stderr.txt");
    std::string command = "env " + environment + " KR_NO_MESSAGE_BOX=1 SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy " +
                          std::string(KR_BINARY_DIR) + "/kestrun " + arguments + " >/dev/null 2>" + errors;
    int status = kr_test::run_command(command);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, kr_test::read_file(errors)};
}

TEST(program, without_game_data_it_says_so_and_fails)
{
    kr_test::temp_dir dir;
    // The folder "nothing" is never created, so KR_HOME names a place without data.
    std::string env = "KR_HOME=" + dir.file("nothing") + " XDG_DATA_HOME=" + dir.path();
    program_run run = run_kestrun(env, "", dir);
    EXPECT_NE(run.status, 0);
    // A crash would also give a nonzero status, so the message is what shows an orderly failure.
    EXPECT_NE(run.errors.find("Can't find game data\n"), std::string::npos) << run.errors;
    std::string log = kr_test::read_file(dir.file("Kestrun/lastlog.txt"));
    // Matches a line such as "[0:00:01.25] Can't find game data", with other text allowed between
    // stamp and message on the same line.
    std::regex stamped("\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] [^\n]*Can't find game data\n");
    EXPECT_TRUE(std::regex_search(log, stamped)) << log;
}

TEST(program, with_game_data_a_bad_option_ends_with_code_1)
{
    kr_test::temp_dir dir;
    std::string env = "KR_HOME=" + std::string(KR_BINARY_DIR) + "/data XDG_DATA_HOME=" + dir.path();
    program_run run = run_kestrun(env, "--bogus --password=s3cret", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("bad option '--bogus'\n"), std::string::npos) << run.errors;
    // The command line is never logged.
    std::string log = kr_test::read_file(dir.file("Kestrun/lastlog.txt"));
    // Finding this line proves that a log was written and read. On an empty log the two absence
    // checks below would pass for nothing.
    EXPECT_NE(log.find("VELK 0.31"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("bogus"), std::string::npos);
}

} // namespace

namespace {

TEST(video_modes, choice_lists_the_fixed_items_then_the_display_modes)
{
    const video_mode *modes = get_video_modes();
    if (!modes)
        GTEST_SKIP() << "no display modes";
    build_video_mode_list();
    ASSERT_GE(video_mode_count, 2);
    EXPECT_STREQ(video_mode_items[0], "Default Fullscreen");
    EXPECT_STREQ(video_mode_items[1], "Windowed");
    EXPECT_EQ(video_mode_sizes[0].width, 0);
    EXPECT_EQ(video_mode_sizes[1].height, 0);
    // Entries 0 and 1 are the fixed items, which carry no size of their own, so the display modes
    // start at 2.
    int32_t n = 2;
    for (int32_t i = 0; modes[i].width; i++) {
        // Only modes with the colour depth of the first are listed. For 1920x1080 at 32 bits,
        // 1280x720 at 16 and 1280x720 at 32, the list has four items and the last is "1280x720".
        if (modes[i].bits_per_pixel != modes[0].bits_per_pixel)
            continue;
        // Stops before the arrays are read past their end if the list came out too short; the
        // count check after the loop catches one that is too long.
        ASSERT_LT(n, video_mode_count);
        EXPECT_EQ(video_mode_items[n], std::to_string(modes[i].width) + "x" + std::to_string(modes[i].height));
        EXPECT_EQ(video_mode_sizes[n].width, modes[i].width);
        n++;
    }
    EXPECT_EQ(n, video_mode_count);
    EXPECT_EQ(settings[setting_video_mode].option_count, video_mode_count);
}

} // namespace
