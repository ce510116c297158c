// The configuration file over real files in a temporary user folder: the
// lines it takes, the lines it refuses or skips (logged, never shown), the
// round trip, and the save that replaces the old file in one step.
#include "game/config.h"

#include "race_fixture.h"
#include "variant_capture.h"

#include "render/render.h"

#include <dirent.h>
#include <sys/stat.h>

#include <functional>
#include <sstream>

namespace {

// The plain globals as the program starts with them.
void reset_config_globals()
{
    // These values live outside the settings table, so reset_settings alone would not give a test
    // a clean start.
    xres = 640;
    yres = 480;
    draw_fps = draw_time = 0;
    draw_ping = 1;
    spy_mode = 0;
    billboard_optimize_lookahead = 8;
    message_lines = 5;
    config_track = "rabbithill";
    // All zeros make each history entry an empty string.
    memset(server_history, 0, sizeof server_history);
}

std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list. The order of the names is whatever
    // readdir returns, so a comparison with more than one entry would need sorting.
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty last line: "a\nb\n" gives two entries.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The log gets a temporary folder of its own, so that the tests which list the user folder see
// what the save left there and nothing else.
struct config_fixture : race_test::race_fixture {
    kr_test::temp_dir logs;

    void SetUp() override
    {
        race_fixture::SetUp();
        // The variants must be in place before fresh_defaults, which ends by rebuilding the bike
        // graphics.
        fake_variants = {"default", "red", "blue"};
        fresh_defaults();
        select_track("rabbithill");
        setenv("VELK_LOGFILE", logs.file("log.txt").c_str(), 1);
        // The log is reset after the variable is set, so that logging starts over with the new
        // name in place.
        reset_log_for_tests();
    }
    void TearDown() override
    {
        // Undoes SetUp from the log outwards: the log is closed while its folder still exists, the
        // variants are emptied before the graphics are rebuilt, and the base fixture goes last.
        close_log();
        reset_log_for_tests();
        unsetenv("VELK_LOGFILE");
        fake_variants.clear();
        rebuild_bike_graphics();
        reset_settings();
        reset_config_globals();
        race_fixture::TearDown();
    }

    /// The log so far; logging goes on into the same file.
    std::string log_text()
    {
        // Closing first brings everything written so far into the file. The ">>" in front of the
        // name then makes later messages append. Tests rely on that growth: they take the length
        // of the text before an action and cut it off afterwards, which leaves just the new
        // messages.
        close_log();
        std::string text = kr_test::read_file(logs.file("log.txt"));
        setenv("VELK_LOGFILE", (">>" + logs.file("log.txt")).c_str(), 1);
        reset_log_for_tests();
        return text;
    }

    void read_config_text(const std::string &text)
    {
        // Overwrites the file but resets no setting, so a second call works on top of what the
        // first one set. Tests that need a clean start call fresh_defaults themselves.
        write_user_file("config", text);
        read_config();
    }

    std::string saved_config()
    {
        // Writes the current state over the user's config file and returns its exact bytes.
        write_config();
        return kr_test::read_file(user_file("config"));
    }

    /// Fresh built-in defaults with the lists the start-up fills: the
    /// tracks found and the graphics variants.
    void fresh_defaults()
    {
        // Static because the settings keep pointing at this array after the function returns.
        static const char *const variants[] = {"default", "red", "blue"};
        reset_settings();
        reset_config_globals();
        settings[setting_track].options = track_titles;
        settings[setting_track].option_count = track_count;
        // These three choices share one list. The bike's own graphics are not among them; they are
        // left to rebuild_bike_graphics below.
        for (setting_id id : {setting_rider_texture, setting_head_texture, setting_wheel_texture}) {
            settings[id].options = variants;
            settings[id].option_count = 3;
        }
        rebuild_bike_graphics();
    }

    /// The configuration read as the start-up reads it: the Track choice
    /// then preselected from its track.
    void read_as_startup()
    {
        read_config();
        // Reading a track line sets config_track alone, while a save writes the Track choice.
        // Without this step a saved, read and saved again file would fall back to the default
        // track.
        select_track(config_track);
    }

    static bool console_is_empty()
    {
        for (const auto &line : console_lines)
            if (line[0])
                return false;
        // An empty line that was printed leaves no text behind, but it would move console_next.
        return console_next == 0;
    }
};

// One line read into the defaults; the setting it reaches afterwards, and
// what the log says when the line was not taken.
struct line_case {
    // One or more config lines without the last newline, which the loop adds.
    const char *line;
    setting_id id;
    // Used for choices and text fields; value is used for sliders. The kind of the setting decides
    // which of the two is compared, and the other is ignored.
    const char *shown;  // a choice's option or a text field's text
    double value;       // a slider's value
    const char *logged; // NULL: taken, nothing logged
};

TEST_F(config_fixture, each_line_reaches_its_setting_or_leaves_it_and_is_logged)
{
    // Sliders are clamped, not refused: fov has the range 10 to 170, so 200 and the overflowing
    // 1e999 both end at 170, while "nan" and text leave the default 110. Choices need the exact
    // option, so a trailing space or another case fails. Text is split at the first '=', keeps its
    // spaces and is cut to the field, as 12345 becomes 123. use_fbo lands on the render texture,
    // where a later render_texture line replaces it. A line without '=' is skipped and nothing is
    // logged.
    const line_case cases[] = {
        {"fov=200", setting_fov, nullptr, 170, nullptr},
        {"fov=1e999", setting_fov, nullptr, 170, nullptr},
        {"fov=-5", setting_fov, nullptr, 10, nullptr},
        {"fov=120\r\r\n", setting_fov, nullptr, 120, nullptr},
        {"fov=abc", setting_fov, nullptr, 110, "Ignoring bad value for fov in config"},
        {"fov=nan", setting_fov, nullptr, 110, "Ignoring bad value for fov in config"},
        {"fov=", setting_fov, nullptr, 110, "Ignoring bad value for fov in config"},
        {"minutes= 7", setting_minutes, nullptr, 7, nullptr},
        {"skill=expert", setting_skill, "Novice", 0, "Ignoring bad value for skill in config"},
        {"skill=Expert", setting_skill, "Expert", 0, nullptr},
        {"skill=Expert ", setting_skill, "Novice", 0, "Ignoring bad value for skill in config"},
        {"slot39=Robot (4 stroke)", setting_gate_last, "Robot (4 stroke)", 0, nullptr},
        {"slot40=Robot", setting_gate_last, "Empty", 0, "Ignoring unknown key slot40 in config"},
        {"use_fbo=No", setting_render_texture, "Hardware/Copy", 0, nullptr},
        {"use_fbo=Yes", setting_render_texture, "Hardware/Direct", 0, nullptr},
        {"use_fbo=No\nrender_texture=Software", setting_render_texture, "Software", 0, nullptr},
        {"use_fbo=maybe", setting_render_texture, "Software", 0, "Ignoring bad value for use_fbo in config"},
        {"server_name=a=b c \r\n", setting_server_name, "a=b c ", 0, nullptr},
        {"name=", setting_name, "", 0, nullptr},
        {"number=12345", setting_number, "123", 0, nullptr},
        {"bike=yz250f", setting_bike, "yz250f(2008)", 0, nullptr},
        {"bike=YZ250F", setting_bike, "450sxf(2013)", 0, "Ignoring bad value for bike in config"},
        {"Fov=120", setting_fov, nullptr, 110, "Ignoring unknown key Fov in config"},
        {" fov=120", setting_fov, nullptr, 110, "Ignoring unknown key  fov in config"},
        {"fov 120", setting_fov, nullptr, 110, nullptr},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.line);
        // Back to the defaults for each case, because a refused line is recognised by the default
        // still being there.
        fresh_defaults();
        clear_console_lines();
        std::string before = log_text();
        // Cases that bring their own newline get an empty line after it, which must be skipped
        // without a message too.
        read_config_text(std::string(c.line) + "\n");
        const setting &s = settings[c.id];
        if (s.kind == setting_slider)
            EXPECT_DOUBLE_EQ(s.value, c.value);
        else if (s.kind == setting_choice)
            EXPECT_STREQ(choice_text(c.id), c.shown);
        else
            EXPECT_STREQ(s.text, c.shown);
        EXPECT_TRUE(console_is_empty());
        // The log grows over all cases; cutting off its earlier length leaves what this line
        // caused.
        std::string added = log_text().substr(before.size());
        if (c.logged)
            EXPECT_NE(added.find(std::string(c.logged) + "\n"), std::string::npos) << added;
        else
            EXPECT_EQ(added, "");
    }
}

// The plain globals take "%d" numbers that fit; the window size only where
// a window can open.
TEST_F(config_fixture, numbers_of_the_plain_globals)
{
    // The window sizes accept 100 to 16384 and the other numbers the full 32-bit range. 4294968096
    // is 2^32 + 800: a reader that let it wrap would store 800, so the case must end at 640.
    // Leading spaces, a plus sign and text after the digits are accepted, as " 7 lines" gives 7.
    struct number_case {
        const char *line;
        int32_t *global;
        int32_t expected;
        // Whether the value is accepted; if not, expected is the starting value and a message must
        // name the key.
        bool taken;
    } const cases[] = {
        {"xres=800", &xres, 800, true},
        {"xres=100", &xres, 100, true},
        {"yres=16384", &yres, 16384, true},
        {"xres=99", &xres, 640, false},
        {"yres=16385", &yres, 480, false},
        {"xres=-800", &xres, 640, false},
        {"xres=4294968096", &xres, 640, false},
        {"draw_fps=2147483647", &draw_fps, INT32_MAX, true},
        {"draw_fps=-2147483648", &draw_fps, INT32_MIN, true},
        {"draw_fps=2147483648", &draw_fps, 0, false},
        {"draw_fps=-2147483649", &draw_fps, 0, false},
        {"draw_ping=0", &draw_ping, 0, true},
        {"spy=+1", &spy_mode, 1, true},
        {"spy=x", &spy_mode, 0, false},
        {"message_lines= 7 lines", &message_lines, 7, true},
        {"message_lines=99999999999999999999", &message_lines, 5, false},
        {"billboard_optimize_lookahead=12", &billboard_optimize_lookahead, 12, true},
    };
    for (const number_case &c : cases) {
        SCOPED_TRACE(c.line);
        // Restoring the globals is enough, since the lines of this table reach no entry of the
        // settings table.
        reset_config_globals();
        clear_console_lines();
        std::string before = log_text();
        read_config_text(std::string(c.line) + "\n");
        EXPECT_EQ(*c.global, c.expected);
        EXPECT_TRUE(console_is_empty());
        std::string added = log_text().substr(before.size());
        // The key is the text in front of '=', "xres" for "xres=99". Each case must contain a '=',
        // or strchr would return null.
        std::string key(c.line, strchr(c.line, '=') - c.line);
        if (c.taken)
            EXPECT_EQ(added, "");
        else
            EXPECT_NE(added.find("Ignoring bad value for " + key + " in config\n"), std::string::npos) << added;
    }
    read_config_text("track=testtrack\n");
    EXPECT_STREQ(config_track, "testtrack");
}

TEST_F(config_fixture, bindings_from_their_text_forms)
{
    // A reference, so the checks below see the binding as each read leaves it.
    control_binding &b = control_bindings[binding_throttle];
    char shown[256];

    // "(k)" marks a key. The name may contain spaces and runs to the end of the line.
    read_config_text("throttle_key=(k)joy0 button 3\n");
    EXPECT_STREQ(b.key_name, "joy0 button 3");
    EXPECT_EQ(b.axis_name, nullptr);

    // Two numbers in brackets mark an axis and give its range. Key and axis exclude each other, so
    // the key name is cleared. From 0 to -1 the binding uses the negative half, and the shown text
    // says so.
    read_config_text("throttle_key=(0.000000,-1.000000)joy0 axis 1\n");
    EXPECT_EQ(b.key_name, nullptr);
    EXPECT_STREQ(b.axis_name, "joy0 axis 1");
    EXPECT_FLOAT_EQ(b.axis_min, 0.0f);
    EXPECT_FLOAT_EQ(b.axis_max, -1.0f);
    format_binding_text(&b, shown, sizeof shown);
    EXPECT_STREQ(shown, "joy0 axis 1 (Negative)");

    // What is neither "(k)" nor a complete pair of numbers is a key name as it stands: "(1,2"
    // lacks its bracket and "(x,1)y" its first number. Spaces before "(k)" are skipped. An empty
    // value gives an empty name, not a null one.
    struct key_case {
        const char *value, *key_name;
    } const keys[] = {
        {"q", "q"}, {"  (k)right ctrl", "right ctrl"}, {"(1,2", "(1,2"}, {"(k)", ""}, {"", ""},
        {"(x,1)y", "(x,1)y"},
    };
    for (const key_case &k : keys) {
        SCOPED_TRACE(k.value);
        read_config_text(std::string("throttle_key=") + k.value + "\n");
        EXPECT_STREQ(b.key_name, k.key_name);
        EXPECT_EQ(b.axis_name, nullptr);
        // The axis read above left a range of 0 to -1; a key has to bring back 0 to 1.
        EXPECT_FLOAT_EQ(b.axis_min, 0.0f);
        EXPECT_FLOAT_EQ(b.axis_max, 1.0f);
    }

    // Numbers that are not finite would turn the control into NaN: the
    // binding stays what it was, not cleared.
    read_config_text("throttle_key=(k)x\n");
    clear_console_lines();
    // -1e999 is written as an ordinary number but overflows to infinity, so it is refused like the
    // other two.
    for (const char *value : {"(nan,1)joy0 axis 0", "(0,inf)joy0 axis 0", "(-1e999,1)joy0 axis 0"}) {
        SCOPED_TRACE(value);
        std::string before = log_text();
        read_config_text(std::string("throttle_key=") + value + "\n");
        EXPECT_STREQ(b.key_name, "x");
        EXPECT_EQ(b.axis_name, nullptr);
        EXPECT_NE(log_text().substr(before.size()).find("Ignoring bad value for throttle_key in config\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(console_is_empty());
}

TEST_F(config_fixture, a_bike_line_resets_its_graphics_before_a_later_graphics_line)
{
    // A choice other than the default is set first, otherwise the reset by the bike line could not
    // be seen.
    set_choice_by_name(&settings[setting_bike_texture], "blue");
    read_config_text("bike=yz250f\n");
    EXPECT_STREQ(choice_text(setting_bike), "yz250f(2008)");
    EXPECT_STREQ(choice_text(setting_bike_texture), "default");

    set_choice_by_name(&settings[setting_bike_texture], "blue");
    // Lines act in file order: the bike line puts the graphics back to "default" and the next one
    // then picks red. The other way round, the red would be lost.
    read_config_text("bike=kx125\nbike_texture=red\n");
    EXPECT_STREQ(choice_text(setting_bike), "kx125");
    EXPECT_STREQ(choice_text(setting_bike_texture), "red");

    // A bike that is not offered changes neither choice.
    read_config_text("bike=nosuchbike\n");
    // Both values are those of the read before, so the refused line did not reset the graphics
    // either.
    EXPECT_STREQ(choice_text(setting_bike), "kx125");
    EXPECT_STREQ(choice_text(setting_bike_texture), "red");
}

TEST_F(config_fixture, stability_applies_its_presets_and_later_handling_keys_replace_them)
{
    // One line moves five settings: stability itself and four handling values derived from it.
    read_config_text("stability=50\n");
    EXPECT_DOUBLE_EQ(settings[setting_stability].value, 50);
    EXPECT_DOUBLE_EQ(settings[setting_roll_damping].value, 65);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_angle].value, 42.5);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_factor].value, 21);
    EXPECT_DOUBLE_EQ(settings[setting_restricted_lock].value, 7.5);

    // The stability line sets roll damping to 65 again and the line after it replaces that with
    // 10. The roll limit angle has no line of its own and stays at the preset 42.5.
    read_config_text("stability=50\nroll_damping=10\n");
    EXPECT_DOUBLE_EQ(settings[setting_roll_damping].value, 10);
    EXPECT_DOUBLE_EQ(settings[setting_roll_limit_angle].value, 42.5);

    // A value that is refused applies no presets either.
    read_config_text("stability=abc\n");
    EXPECT_DOUBLE_EQ(settings[setting_stability].value, 50);
    // Still the 10 from the read before; presets for 50 would have made it 65.
    EXPECT_DOUBLE_EQ(settings[setting_roll_damping].value, 10);
}

TEST_F(config_fixture, history_entries_take_values_up_to_126_characters)
{
    // Old contents in both entries tell the outcomes apart: an empty value clears entry 3, while a
    // refused one leaves entry 4 alone.
    snprintf(server_history[3], sizeof server_history[3], "old");
    snprintf(server_history[4], sizeof server_history[4], "kept");
    read_config_text("server_name_hist03=\nserver_name_hist04=" + std::string(127, 'h') + "\n" +
                     "server_name_hist05=" + std::string(126, 'k') + "\n");
    EXPECT_STREQ(server_history[3], "");
    // 127 characters are one too many. The value is refused as a whole and not cut to fit.
    EXPECT_STREQ(server_history[4], "kept");
    EXPECT_EQ(std::string(server_history[5]), std::string(126, 'k'));
    EXPECT_NE(log_text().find("Ignoring bad value for server_name_hist04 in config\n"), std::string::npos);
}

// A line longer than the reader's buffer arrives in pieces, each read as a
// line of its own.
TEST_F(config_fixture, a_long_line_arrives_in_pieces)
{
    // "name=" and 1018 letters make 1023 characters, the most that one piece holds. The text right
    // behind them therefore starts a new piece and is read as "fov=150".
    std::string name = "name=" + std::string(1018, 'n');  // the first piece ends here
    read_config_text(name + "fov=150\nlaps=9\n");
    // The piece holds 1018 letters, of which the name field keeps 63.
    EXPECT_EQ(std::string(settings[setting_name].text), std::string(63, 'n'));
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 150);
    EXPECT_DOUBLE_EQ(settings[setting_laps].value, 9);
}

TEST_F(config_fixture, a_missing_file_leaves_every_default)
{
    // This test writes no file first. A missing one is the normal state of a first start, so
    // neither the log nor the console mentions it.
    read_config();
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 110);
    EXPECT_EQ(xres, 640);
    EXPECT_TRUE(console_is_empty());
    EXPECT_EQ(log_text(), "");
}

TEST_F(config_fixture, the_defaults_file_holds_every_key_in_order)
{
    std::vector<std::string> keys;
    // Cutting at the first '=' leaves the key, even where the value contains another one.
    for (const std::string &line : split_lines(saved_config()))
        keys.push_back(line.substr(0, line.find('=')));
    std::vector<std::string> expected = {"xres", "yres", "draw_fps", "draw_time", "draw_ping", "spy", "track",
                                         "record", "skill", "minutes", "laps"};
    // The numbers have two digits, slot00 to slot39, so the longest key fills seven of the eight
    // bytes with its terminator.
    for (int i = 0; i < 40; i++) {
        char key[8];
        snprintf(key, sizeof key, "slot%02d", i);
        expected.push_back(key);
    }
    for (const char *k :
         {"ghost_fade_distance", "time_trial_abort", "bike", "name", "number", "rider_texture", "head_texture",
          "bike_texture", "wheel_texture", "stability", "leveling", "roll_damping", "roll_limit_angle",
          "roll_limit_factor", "steering_damping", "steering_strength", "max_steering_force", "direct_steering",
          "slow_damping_speed", "slow_damping_factor", "land_damping_falloff", "land_damping_factor",
          "full_lock_speed", "restricted_lock_speed", "restricted_lock", "arcade", "front_brake", "rear_brake",
          "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab", "reverse_steering", "lean_indicator",
          "auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed", "front_sprocket_adjustment",
          "rear_sprocket_adjustment", "fork_compression_adjustment", "fork_rebound_adjustment",
          "fork_spring_rate_adjustment", "fork_preload_adjustment", "fork_oil_level_adjustment",
          "shock_compression_adjustment", "shock_rebound_adjustment", "shock_spring_rate_adjustment",
          "shock_preload_adjustment", "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping",
          "rider_mass_distribution", "video_mode", "server_name"})
        expected.push_back(k);
    for (int i = 0; i < 16; i++) {
        char key[24];
        snprintf(key, sizeof key, "server_name_hist%02d", i);
        expected.push_back(key);
    }
    for (const char *k :
         {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps", "texture_compress",
          "render_texture", "use_shader", "roost_density", "lens_flare", "reflections", "hide_rider",
          "rigid_camera", "model_detail", "model_texture_detail", "fov", "first_person_height",
          "first_person_angle", "third_person_height", "third_person_distance", "volume", "playback_mode",
          "billboard_optimize_lookahead", "message_lines", "throttle_key", "front_brake_key", "rear_brake_key",
          "left_key", "right_key", "clutch_key", "upshift_key", "downshift_key", "dab_key", "back_up_key",
          "lean_forward_key", "lean_backward_key", "pause_key", "step_key", "rewind_key", "skip_key", "prev_key",
          "next_key", "console_key", "screenshot_key"})
        expected.push_back(k);
    // The order matters as well as the set, because reading goes from top to bottom: bike must
    // stand before bike_texture, and stability before the handling keys that its presets
    // overwrite.
    EXPECT_EQ(keys, expected);

    std::string text = saved_config();
    // One sample for each way of writing a value: plain integers, sliders with six decimals,
    // choices and texts by their words, an empty text, and keys behind "(k)".
    for (const char *line : {"xres=640\n", "track=rabbithill\n", "laps=5.000000\n", "slot19=Human\n",
                             "slot17=Robot\n", "bike=450sxf(2013)\n", "name=Joe Motocross\n",
                             "stability=100.000000\n", "direct_steering=0.000000\n",
                             "rider_mass_distribution=0.330000\n", "video_mode=Default Fullscreen\n",
                             "server_name_hist15=\n", "render_texture=Software\n", "fov=110.000000\n",
                             "dab_key=(k)right ctrl\n", "rewind_key=(k)\\\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // This key is accepted when reading but not written; render_texture carries the value.
    EXPECT_EQ(text.find("use_fbo"), std::string::npos);
}

TEST_F(config_fixture, the_defaults_round_trip_byte_for_byte)
{
    std::string first = saved_config();
    // Without going back to fresh defaults the second save could repeat the first even if nothing
    // had been read.
    fresh_defaults();
    read_as_startup();
    EXPECT_EQ(saved_config(), first);
    EXPECT_EQ(log_text(), "");
}

// Every setting off its default, saved, read into fresh defaults and saved
// again.
TEST_F(config_fixture, every_setting_off_its_default_round_trips_byte_for_byte)
{
    for (int32_t id = 0; id < setting_count; id++) {
        setting &s = settings[id];
        // It has no line in the file, so a changed value could not come back.
        if (id == setting_use_fbo)
            continue;
        if (s.kind == setting_choice) {
            // With a single option the step below would wrap round to the same one and test
            // nothing.
            ASSERT_GT(s.option_count, 1) << (s.label ? s.label : "");
            // Moves to the next option, and from the last one back to the first.
            s.value = ((int32_t)s.value + 1) % s.option_count;
        } else if (s.kind == setting_slider) {
            // The far end of the range: a slider goes to its maximum, or to its minimum if it is
            // already there.
            s.value = s.value == s.max ? s.min : s.max;
        }
    }
    set_choice_by_name(&settings[setting_bike_texture], "blue");
    // The '=', the double space and the trailing space must all survive writing and reading.
    set_text_field(&settings[setting_name], "Kim = the  fast ");
    set_text_field(&settings[setting_number], "42");
    set_text_field(&settings[setting_server_name], "srv=1 x");
    xres = 800;
    yres = 600;
    draw_fps = draw_time = spy_mode = 1;
    draw_ping = 0;
    billboard_optimize_lookahead = 3;
    message_lines = 9;
    for (int i = 0; i < server_history_count; i++)
        snprintf(server_history[i], sizeof server_history[i], "host%02d:%d", i, 1000 + i);
    // The text built here is a temporary, but the binding keeps a pointer, so it needs the lasting
    // copy from intern_string.
    for (int i = 0; i < binding_count; i++)
        control_bindings[i].key_name = intern_string(("f" + std::to_string(i + 1)).c_str());
    // A controller that is not plugged in keeps its axis by name.
    control_binding &throttle = control_bindings[binding_throttle];
    // The key name is cleared so that the binding is saved in its axis form.
    throttle.key_name = nullptr;
    throttle.axis_name = intern_string("joy9 axis 2");
    // 1/16 and -15/16 are exact both as floats and with six decimals, so the text gives back the
    // same values.
    throttle.axis_min = 0.0625f;
    throttle.axis_max = -0.9375f;

    std::string first = saved_config();
    EXPECT_NE(first.find("name=Kim = the  fast \n"), std::string::npos);
    EXPECT_NE(first.find("throttle_key=(0.062500,-0.937500)joy9 axis 2\n"), std::string::npos);
    EXPECT_NE(first.find("bike_texture=blue\n"), std::string::npos);
    EXPECT_NE(first.find("track=testtrack\n"), std::string::npos);

    fresh_defaults();
    // Includes the preselection of the track; the second save takes the track from that choice.
    read_as_startup();
    EXPECT_EQ(saved_config(), first);
    EXPECT_STREQ(config_track, "testtrack");
    EXPECT_EQ(log_text(), "");
}

TEST_F(config_fixture, an_unbound_binding_writes_no_line_and_keeps_its_default)
{
    control_binding &b = control_bindings[binding_clutch];
    // With neither a key nor an axis the save has no text form to write, so nothing is stored for
    // this control.
    b.key_name = nullptr;
    b.axis_name = nullptr;
    std::string text = saved_config();
    EXPECT_EQ(text.find("clutch_key"), std::string::npos);
    reset_settings();
    read_config();
    // No line means that the read leaves the built-in key alone. Being unbound is therefore not
    // remembered from one run to the next.
    EXPECT_STREQ(control_bindings[binding_clutch].key_name, "z");
}

TEST_F(config_fixture, a_save_replaces_the_file_by_rename)
{
    write_user_file("config", "fov=150\n");
    // The inode number identifies the file behind the name. Writing into the old file would keep
    // it, while a new file renamed over the old one brings another.
    struct stat before{}, after{};
    ASSERT_EQ(stat(user_file("config").c_str(), &before), 0);
    write_config();
    ASSERT_EQ(stat(user_file("config").c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    // No temporary file may remain beside the saved one.
    EXPECT_EQ(folder_entries(home.path() + "Kestrun"), std::vector<std::string>{"config"});
    // The new contents come from the settings in memory: the 150 on disk was not read in this
    // test.
    EXPECT_NE(kr_test::read_file(user_file("config")).find("fov=110.000000\n"), std::string::npos);
}

// The user folder's "config" is a folder: the save cannot complete, says so
// in the log only, and leaves what was there.
TEST_F(config_fixture, a_save_that_cannot_complete_logs_and_leaves_what_was_there)
{
    // Writing a file below "config" makes that name a folder, and a file cannot be renamed over a
    // folder.
    write_user_file("config/inside", "x");
    clear_console_lines();
    write_config();
    EXPECT_EQ(kr_test::read_file(user_file("config/inside")), "x");
    // The failed save also has to clear away what it had written so far.
    EXPECT_EQ(folder_entries(home.path() + "Kestrun"), std::vector<std::string>{"config"});
    EXPECT_NE(log_text().find("Can't save the configuration\n"), std::string::npos);
    EXPECT_TRUE(console_is_empty());
}

} // namespace
