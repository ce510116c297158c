// The console line: keys through page 16 of a real window's event queue
// (history, scroll-back, commands, chat), and the commands that act on a
// race, the camera keys, track information and bike setup files in a
// temporary user folder.
#include "game/console.h"
#include "game/config.h"

#include "menu_fixture.h"
#include "race_fixture.h"
#include "reliable_capture.h"

#include "game/frame_timing.h"
#include "render/render.h"
#include "sound/sound.h"

#include <sys/stat.h>

#include <functional>
#include <sstream>

namespace {

// Test cases share these globals, so each fixture calls this before and after a test. A count of 1
// stands for slot 0, the line being edited; submitted lines start at slot 1. A last chat time of 0
// lies far enough behind the fixtures' clock of 100 for the first chat line to pass the two-second
// wait.
void reset_console()
{
    memset(console_history, 0, sizeof console_history);
    console_history_count = 1;
    console_history_pos = 0;
    console_scroll = 0;
    last_chat_time = 0;
    set_text_field(&console_input, "");
}

std::string input_text()
{
    return console_input.text;
}

// The newest console line ("" when there is none).
std::string newest_line()
{
    // console_next is the slot the next line will go into, so the newest line is one before it.
    // Adding console_line_count - 1 instead of subtracting 1 keeps the index from going negative
    // when console_next is 0.
    return console_lines[(console_next + console_line_count - 1) % console_line_count];
}

// Counts the slots that hold text. A printed line that is empty would not show up here, so a total
// of 0 means that no visible text was printed.
int console_line_total()
{
    int n = 0;
    for (const auto &line : console_lines)
        n += line[0] != 0;
    return n;
}

struct console_keys : menu_fixture {
    void SetUp() override
    {
        menu_fixture::SetUp();
        // A skip raised in the base SetUp ends just that function, so without this check the lines
        // below would run against a window that was not set up.
        if (IsSkipped())
            return;
        reset_console();
        clear_console_lines();
        set_menu_page(page_console);
        menu_page_changed = 0;
        game_clock = 100;
    }
    void TearDown() override
    {
        // googletest runs TearDown after a skip as well, so this must not depend on the rest of
        // SetUp having run. The globals are put back by hand because the next test in the same
        // process would otherwise see the changed values.
        reset_console();
        draw_fps = 0;
        billboard_optimize_lookahead = 8;
        game_clock = 0;
        menu_fixture::TearDown();
    }
    /// Type a line into the field and press Enter.
    void submit(const char *text)
    {
        // The text goes in as key input on top of what the field already holds, so the field has
        // to be empty for the submitted line to equal the argument. A refused line stays in the
        // field and would be joined to the next one.
        type(text);
        key(menu_keys.key_enter);
    }
};

TEST_F(console_keys, a_full_history_drops_the_oldest_and_up_and_down_browse_it)
{
    for (int i = 1; i <= 101; i++) {
        set_text_field(&console_input, ("/bbopt " + std::to_string(i)).c_str());
        key(menu_keys.key_enter);
        ASSERT_EQ(input_text(), "") << i;
    }
    EXPECT_EQ(console_history_count, 100);
    EXPECT_STREQ(console_history[1], "/bbopt 101");
    EXPECT_STREQ(console_history[99], "/bbopt 3");
    EXPECT_EQ(billboard_optimize_lookahead, 101);

    // Up from the edit line shows the newest line; Down goes back to the
    // text being edited, with the edit made before Up.
    type("ab");
    key(menu_keys.key_up);
    EXPECT_EQ(input_text(), "/bbopt 101");
    // Browsing puts the cursor behind the last character: "/bbopt 101" is 10 characters long.
    EXPECT_EQ(console_input.cursor, 10);
    key(menu_keys.key_down);
    EXPECT_EQ(input_text(), "ab");
    type("c");
    key(menu_keys.key_up, 3);
    EXPECT_EQ(input_text(), "/bbopt 99");
    // Presses beyond the ends are ignored and do not wrap round: 200 times Up stops at slot 99,
    // and 200 times Down stops at slot 0 with the edited text intact.
    key(menu_keys.key_up, 200);
    EXPECT_EQ(input_text(), "/bbopt 3");
    key(menu_keys.key_down, 200);
    EXPECT_EQ(input_text(), "abc");
    EXPECT_EQ(console_history_pos, 0);

    // A line browsed to and changed keeps the change while browsing.
    key(menu_keys.key_up);
    // The cursor stands at the end, so the 0 is appended to slot 1 itself. Going down and up again
    // has to show "/bbopt 1010" and not the line as it was submitted.
    type("0");
    key(menu_keys.key_down);
    key(menu_keys.key_up);
    EXPECT_EQ(input_text(), "/bbopt 1010");
}

TEST_F(console_keys, page_up_stops_at_950_and_page_down_at_0)
{
    // Each press moves the view by one line. The first 950 presses reach the limit and the other
    // 50 do nothing, so a single Page Down then gives 949, not 999.
    key(menu_keys.key_page_up, 1000);
    EXPECT_EQ(console_scroll, 950);
    key(menu_keys.key_page_down);
    EXPECT_EQ(console_scroll, 949);
    key(menu_keys.key_page_down, 1000);
    EXPECT_EQ(console_scroll, 0);
}

TEST_F(console_keys, a_command_is_cleared_and_a_line_that_is_none_stays)
{
    draw_fps = 1;
    submit("/togglefps");
    EXPECT_EQ(draw_fps, 0);
    EXPECT_EQ(newest_line(), "FPS display OFF");
    EXPECT_EQ(input_text(), "");
    EXPECT_STREQ(console_history[1], "/togglefps");

    // The lines are cleared here so that the total of 0 below proves the unknown command printed
    // nothing.
    clear_console_lines();
    submit("/togglefpsx");
    EXPECT_EQ(draw_fps, 0);
    EXPECT_EQ(input_text(), "/togglefpsx");
    // The count is still 2, the edit line and "/togglefps": a line that is no command does not
    // enter the history.
    EXPECT_EQ(console_history_count, 2);
    EXPECT_EQ(console_line_total(), 0);

    // Enter on a line browsed to from the history runs it again.
    set_text_field(&console_input, "");
    // Up brings back "/togglefps", which flips draw_fps from 0 to 1 again. Running it adds a
    // second entry with the same text, so duplicates are kept and the count becomes 3.
    key(menu_keys.key_up);
    key(menu_keys.key_enter);
    EXPECT_EQ(draw_fps, 1);
    EXPECT_EQ(newest_line(), "FPS display ON");
    EXPECT_EQ(console_history_count, 3);
}

TEST_F(console_keys, bbopt_takes_its_number_directly_or_after_a_blank)
{
    // The command is consumed and reports the value in force even when it changes nothing. A
    // missing number, a word, or a number too large for 32 bits leaves the old value and is not
    // clamped, while a negative number is accepted. A backslash works like the slash.
    struct bbopt_case {
        const char *line;
        int32_t before, after;
    } const cases[] = {
        {"/bbopt12", 8, 12},      {"/bbopt 12", 8, 12},         {"\\bbopt 3", 8, 3},
        {"/bbopt", 8, 8},         {"/bbopt x", 8, 8},           {"/bbopt -4", 8, -4},
        {"/bbopt 99999999999", 8, 8},
    };
    for (const bbopt_case &c : cases) {
        SCOPED_TRACE(c.line);
        billboard_optimize_lookahead = c.before;
        submit(c.line);
        EXPECT_EQ(billboard_optimize_lookahead, c.after);
        EXPECT_EQ(newest_line(), "Billboard optimization window is now " + std::to_string(c.after));
        EXPECT_EQ(input_text(), "");
    }
}

TEST_F(console_keys, chat_waits_two_seconds_and_needs_a_server)
{
    submit("hello");
    EXPECT_EQ(newest_line(), "Not connected to server");
    EXPECT_EQ(input_text(), "");
    EXPECT_STREQ(console_history[1], "hello");
    // The time of the chat is taken even though there is no server to send it to, so the wait also
    // runs offline.
    EXPECT_EQ(last_chat_time, 100);

    // The difference is exactly 2, and the wait has to be exceeded, not just reached. The refused
    // line stays in the field, so the Enter at 102.5 below submits "again" without retyping it.
    game_clock = 102;  // not later than 2 s after the last chat
    submit("again");
    EXPECT_EQ(newest_line(), "No one likes a spammer");
    EXPECT_EQ(input_text(), "again");
    EXPECT_EQ(last_chat_time, 100);

    game_clock = 102.5;
    key(menu_keys.key_enter);
    EXPECT_EQ(newest_line(), "Not connected to server");
    EXPECT_EQ(input_text(), "");
    EXPECT_EQ(last_chat_time, 102.5);

    // The refused try did not restart the wait; the one let through did.
    game_clock = 104;
    // 104 is 1.5 s after the chat at 102.5 and is refused. Measured from the first chat at 100 it
    // would be 4 s and pass, so this shows that the second chat moved the start of the wait.
    submit("third");
    EXPECT_EQ(newest_line(), "No one likes a spammer");
}

// Connected, a chat line goes out as reliable subtype 19 and is not printed.
TEST_F(console_keys, a_connected_chat_queues_its_text)
{
    // While this is set, reliable messages collect in captured_messages for the test to read. The
    // socket number makes the game believe it is connected; -1 is the offline value restored
    // below.
    capture_reliable = true;
    captured_messages.clear();
    net_socket = 5;
    EXPECT_EQ(run_console_line("see you at the gate"), 1);
    // Three seconds pass the chat wait, so the second line is not taken for spam. It is empty and
    // must still go out, as a message with an empty payload.
    game_clock += 3;
    EXPECT_EQ(run_console_line(""), 1);
    // The globals are restored before the assertion on the size, because a failed ASSERT returns
    // from the test at once and would leave later tests connected and capturing.
    net_socket = -1;
    capture_reliable = false;
    ASSERT_EQ(captured_messages.size(), 2u);
    EXPECT_EQ(captured_messages[0].subtype, 19);
    EXPECT_EQ(captured_messages[0].payload, "see you at the gate");
    EXPECT_EQ(captured_messages[1].payload, "");
    EXPECT_EQ(console_line_total(), 0);
}

// ---------------------------------------------------------------------------
// Commands on a race without a window.

struct console_race : race_test::race_fixture {
    void SetUp() override
    {
        // The base fixture goes first, so that the values below are the ones in force when the
        // test starts. No race is running yet; tests that need riders call restart themselves.
        race_fixture::SetUp();
        reset_console();
        camera_keys.count = 0;
        keyframe_camera_on = 0;
        viewed_slot = 0;
        game_clock = 100;
        rider_info_changed = 0;
    }
    void TearDown() override
    {
        reset_console();
        // draw_ping and message_lines are reset to values other than zero, unlike the other
        // switches, and reset_settings undoes changes such as the field of view.
        draw_fps = draw_time = spy_mode = draw_render_stats = 0;
        draw_ping = 1;
        message_lines = 5;
        force_reload = 0;
        game_clock = 0;
        memset(demo_name, 0, sizeof demo_name);
        reset_settings();
        race_fixture::TearDown();
    }

    /// Runs a line; its result, and the console lines it printed.
    int run_line(const std::string &line, std::vector<std::string> *printed_lines = nullptr)
    {
        // Printing moves console_next through a ring, so the lines from the old position up to the
        // new one are those this call printed, in order. The walk wraps at console_line_count. A
        // call printing exactly that many lines would look as if it had printed none.
        int32_t first = console_next;
        int result = run_console_line(line.c_str());
        if (printed_lines) {
            printed_lines->clear();
            for (int32_t k = first; k != console_next; k = (k + 1) % console_line_count)
                printed_lines->push_back(console_lines[k]);
        }
        return result;
    }
    /// Runs a line that must be consumed and print exactly `expected`.
    void expect_reply(const std::string &line, const std::vector<std::string> &expected)
    {
        std::vector<std::string> out;
        EXPECT_EQ(run_line(line, &out), 1) << line;
        EXPECT_EQ(out, expected) << line;
    }

    // The new key takes its tick from race_tick, which stays changed afterwards. A test that needs
    // another current tick must set race_tick after adding its keys.
    void add_key_at(int32_t tick)
    {
        race_tick = tick;
        add_camera_keyframe();
    }
    // camera_keys keeps its elements behind an untyped pointer, so they are read through a cast
    // and just the first count entries are valid.
    std::vector<int32_t> key_ticks() const
    {
        std::vector<int32_t> ticks;
        for (int32_t i = 0; i < camera_keys.count; i++)
            ticks.push_back(((const camera_key *)camera_keys.data)[i].tick);
        return ticks;
    }
};

TEST_F(console_race, toggles_report_their_new_state)
{
    struct toggle_case {
        const char *line;
        int32_t *flag;
        const char *label;
    } const cases[] = {
        {"/togglespy", &spy_mode, "Spy mode"},       {"/togglekeycam", &keyframe_camera_on, "Keycam mode"},
        {"/togglefps", &draw_fps, "FPS display"},    {"/toggletime", &draw_time, "Time display"},
        {"/toggleping", &draw_ping, "Ping display"},
    };
    for (const toggle_case &c : cases) {
        // Starting from whatever the flag holds lets one loop serve switches that begin on and
        // ones that begin off. Running each command twice checks both replies and leaves the flag
        // as it was.
        int32_t was = *c.flag;
        expect_reply(c.line, {std::string(c.label) + (was ? " OFF" : " ON")});
        EXPECT_EQ(*c.flag, !was) << c.line;
        expect_reply(c.line, {std::string(c.label) + (was ? " ON" : " OFF")});
        EXPECT_EQ(*c.flag, was) << c.line;
    }
}

TEST_F(console_race, commands_match_whole_by_start_or_by_word)
{
    // The table covers three ways of matching. "/forcereload" must match whole, so a trailing
    // blank fails. "/messagelines" must be a separate word, may have blanks before it, and fails
    // as "/messagelines7". "/fov" matches by its start, so even "/fovx" is consumed. Case counts,
    // and a line with result 0 must print nothing.
    struct match_case {
        const char *line;
        int result;
    } const cases[] = {
        {"/forcereload", 1},       {"/forcereload ", 0},     {"/ forcereload", 0},  {"/FORCERELOAD", 0},
        {"/messagelines 7", 1},    {"/ \tmessagelines 7", 1}, {"/messagelines7", 0}, {"/messagelines", 1},
        {"/sendfile a.txt", 1},    {"/sendfilex", 0},        {"/nosuchcommand", 0}, {"/", 0},
        {"//", 0},                 {"/fovx", 1},
    };
    for (const match_case &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> out;
        EXPECT_EQ(run_line(c.line, &out), c.result);
        if (!c.result) {
            EXPECT_TRUE(out.empty());
        }
    }
    // The last "/messagelines" in the table had no number and so kept the 7. The overflowing
    // number below keeps it as well, while -1 is taken as given.
    EXPECT_EQ(message_lines, 7);
    expect_reply("/messagelines 99999999999", {"Maximum showing messages is now 7"});
    expect_reply("/messagelines -1", {"Maximum showing messages is now -1"});
    // Offline no upload starts, even of a file that is there.
    write_user_file("outgoing/a.txt", "x");
    expect_reply("/sendfile a.txt", {"Not connected to server"});
    // The table above already ran this command, so the flag is cleared first to show that this
    // call sets it.
    force_reload = 0;
    expect_reply("/forcereload", {"Track will be reloaded on next restart"});
    EXPECT_EQ(force_reload, 1);
}

TEST_F(console_race, fov_and_the_frame_histogram)
{
    // A number above the range is clamped to 170 and still answered with success. Text that is no
    // number, and nan, get the usage line and leave the 75 set before.
    expect_reply("/fov 200", {"fov set"});
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 170);
    expect_reply("/fov75", {"fov set"});
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 75);
    expect_reply("/fov abc", {"Usage: fov <degrees>"});
    expect_reply("/fov nan", {"Usage: fov <degrees>"});
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 75);

    // Each bucket gets its own value, so a swapped label would show: bucket 0 is printed as 128=1,
    // bucket 1 as 64=11, down to bucket 7 as 1=71. Printing also empties the buckets, which is why
    // the second call shows zeros.
    for (int b = 0; b < 8; b++)
        frame_time_histogram[b] = b * 10 + 1;
    expect_reply("/fpshist", {"128=1 64=11 32=21 16=31 8=41 4=51 2=61 1=71 "});
    expect_reply("/fpshist", {"128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 "});

    draw_render_stats = 0;
    // Old maxima are planted to show that switching the display on clears them. The command is
    // consumed without printing a line.
    render_stats_max[0] = 5000;
    render_stats_max[5] = 7;
    expect_reply("/renderstats", {});
    EXPECT_EQ(draw_render_stats, 1);
    for (int32_t v : render_stats_max)
        EXPECT_EQ(v, 0);
}

TEST_F(console_race, delete_key_removes_the_nearer_key)
{
    // At tick 180 the key at 100 is 80 away and the one at 300 is 120 away, so 100 goes. At 200
    // both are 100 away and the earlier one goes. Outside the keys the end key goes, and with no
    // keys the reply is the same.
    struct delete_case {
        std::vector<int32_t> keys;
        int32_t tick;
        std::vector<int32_t> left;
    } const cases[] = {
        {{100, 300}, 180, {300}}, {{100, 300}, 220, {100}}, {{100, 300}, 200, {300}},
        {{100, 300}, 50, {300}},  {{100, 300}, 400, {100}}, {{100, 300}, 300, {100}},
        {{100}, 500, {}},         {{}, 0, {}},              {{100, 200, 300}, 240, {100, 300}},
    };
    for (const delete_case &c : cases) {
        SCOPED_TRACE(c.tick);
        camera_keys.count = 0;
        for (int32_t t : c.keys)
            add_key_at(t);
        // This must come after the keys are added, since add_key_at leaves race_tick at the last
        // key's tick.
        race_tick = c.tick;
        expect_reply("/deletekey", {"Keyframe deleted"});
        EXPECT_EQ(key_ticks(), c.left);
    }
    camera_keys.count = 0;
    add_key_at(100);
    add_key_at(300);
    race_tick = 250;
    expect_reply("/rmkey", {"Keyframe deleted"});
    EXPECT_EQ(key_ticks(), std::vector<int32_t>{100});
}

TEST_F(console_race, keys_are_added_in_tick_order_listed_and_cleared)
{
    settings[setting_fov].value = 90;
    // The x position marks each key: 1 for the first at tick 256, 9 for the one at 128, and 5 for
    // the second at 256. The later checks use it to tell the two keys with equal ticks apart.
    free_camera_position[0] = 1;
    free_camera_position[1] = 2;
    free_camera_position[2] = 3;
    free_camera_angles[0] = 0;                   // pitch
    free_camera_angles[1] = (float)M_PI / 2;     // yaw
    race_tick = 256;
    expect_reply("/addkey", {"Keyframe added"});
    free_camera_position[0] = 9;
    race_tick = 128;
    expect_reply("/addkey", {"Keyframe added"});
    free_camera_position[0] = 5;
    race_tick = 256;
    expect_reply("/addkey", {"Keyframe added"});
    // The key at 128 is inserted before the one already there, and a key with an equal tick goes
    // behind the existing one, so x = 1 comes before x = 5.
    ASSERT_EQ(key_ticks(), (std::vector<int32_t>{128, 256, 256}));
    const camera_key *keys = (const camera_key *)camera_keys.data;
    EXPECT_FLOAT_EQ(keys[1].position[0], 1);
    EXPECT_FLOAT_EQ(keys[2].position[0], 5);
    EXPECT_FLOAT_EQ(keys[0].fov, 90);
    // Times are ticks divided by 128, so 256 prints as 2.00. The rotation is a quaternion with its
    // scalar last: a yaw of 90 degrees gives the sine and cosine of 45 degrees, both 0.71.
    expect_reply("/listkeys", {"pos = { 9.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 1.00",
                               "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 2.00",
                               "pos = { 5.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, time = 2.00"});
    expect_reply("/clearkeys", {"Keyframes cleared"});
    EXPECT_EQ(camera_keys.count, 0);
    expect_reply("/listkeys", {});
}

TEST_F(console_race, pipe_and_camangle_need_a_watched_rider)
{
    std::vector<std::string> out;
    // Without a rider in the viewed slot these two lines are not consumed at all, which is
    // different from being consumed with an error text.
    EXPECT_EQ(run_line("/pipe", &out), 0);
    EXPECT_EQ(run_line("/camangle 10 20", &out), 0);
    EXPECT_TRUE(out.empty());

    restart({1});
    ASSERT_NE(riders[viewed_slot], nullptr);
    ASSERT_STREQ(rider_bike_class(riders[viewed_slot]), "450f");
    engine_voice_params &params = engine_voices[viewed_slot].params;
    // Missing arguments take the defaults shown in the first case. A nan is replaced by its
    // default and reading goes on, so the gain after it still counts. A word such as x ends the
    // reading, so the 1 after it is ignored. An overflowing first tap puts both tap numbers back
    // to 0 and 15.
    struct pipe_case {
        const char *line;
        float length, taper, gain;
        int32_t first, last;
    } const cases[] = {
        {"/pipe", 5.0f, 0.9182072f, -0.85f, 0, 15},
        {"/pipe 3 0.5 -0.5 2 9", 3, 0.5f, -0.5f, 2, 9},
        {"/pipe 3 nan -0.5 2 9", 3, 0.9182072f, -0.5f, 2, 9},
        {"/pipe 4 x 1", 4, 0.9182072f, -0.85f, 0, 15},
        {"/pipe 4 0.1 0.2 99999999999 3", 4, 0.1f, 0.2f, 0, 15},
        {"/pipe2.5", 2.5f, 0.9182072f, -0.85f, 0, 15},
    };
    for (const pipe_case &c : cases) {
        SCOPED_TRACE(c.line);
        // The filler keeps gains left by the previous case from passing as new ones. The copy is
        // made after filling, so a gain that set_pipe_taps leaves alone is 123 on both sides and
        // the comparison still holds.
        for (float &g : params.tap_gain)
            g = 123;
        engine_voice_params expected = params;
        set_pipe_taps(&expected, c.length, c.taper, c.gain, c.first, c.last);
        expect_reply(c.line, {"Pipe updated"});
        EXPECT_EQ(memcmp(params.tap_delay, expected.tap_delay, sizeof params.tap_delay), 0);
        EXPECT_EQ(memcmp(params.tap_gain, expected.tap_gain, sizeof params.tap_gain), 0);
    }

    // Aiming must also stop a turn in progress, so both rates start at a value other than zero.
    free_camera_yaw_rate = free_camera_pitch_rate = 1;
    expect_reply("/camangle 90 -45", {"Camera aimed"});
    // The command takes yaw before pitch, in degrees, while the array holds pitch at 0 and yaw at
    // 1, in radians.
    EXPECT_FLOAT_EQ(free_camera_angles[1], (float)M_PI / 2);
    EXPECT_FLOAT_EQ(free_camera_angles[0], -(float)M_PI / 4);
    EXPECT_EQ(free_camera_yaw_rate, 0);
    EXPECT_EQ(free_camera_pitch_rate, 0);
    for (const char *line : {"/camangle 10", "/camangle", "/camangle nan 5", "/camangle 5 inf", "/camangle a b"}) {
        expect_reply(line, {"Usage: camangle <yaw> <pitch>"});
        EXPECT_FLOAT_EQ(free_camera_angles[1], (float)M_PI / 2) << line;
    }
}

TEST_F(console_race, namedemo_names_the_replay_being_recorded)
{
    expect_reply("/namedemo run", {"Not currently recording a demo"});
    kr_test::temp_dir folder;
    // An open replay_out is what makes the command believe a recording is running; the file's
    // content does not matter here.
    replay_out = open_file(folder.file("replay").c_str(), "wb");
    ASSERT_NE(replay_out, nullptr);
    // The first word is the name, and ".krdemo" is added unless it already ends that way. The
    // suffix has 7 characters, so 1016 letters make a name of 1023 and pass, while 1017 would make
    // 1024 and are refused. After a refusal the earlier name stays, so the cases depend on their
    // order.
    struct name_case {
        std::string line, reply, name;
    } const cases[] = {
        {"/namedemo run", "Demo name updated", "run.krdemo"},
        {"/namedemo  best.krdemo  later words", "Demo name updated", "best.krdemo"},
        {"/namedemo a.krdemo.krdemo", "Demo name updated", "a.krdemo.krdemo"},
        {"/namedemo ../x", "Bad demo name", "a.krdemo.krdemo"},
        {"/namedemo .hidden", "Bad demo name", "a.krdemo.krdemo"},
        {"/namedemo", "Bad demo name", "a.krdemo.krdemo"},
        {"/namedemo " + std::string(1017, 'n'), "Name too long", "a.krdemo.krdemo"},
        {"/namedemo " + std::string(1016, 'n'), "Demo name updated", std::string(1016, 'n') + ".krdemo"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        expect_reply(c.line, {c.reply});
        EXPECT_EQ(std::string(demo_name), c.name);
    }
    // In time trial mode the command is refused even though the replay file is still open.
    time_trial_mode = 1;
    expect_reply("/namedemo other", {"Not currently recording a demo"});
    time_trial_mode = 0;
    close_file(replay_out);
    // The pointer is cleared after closing so that later code does not take the closed file for a
    // running recording.
    replay_out = nullptr;
}

TEST_F(console_race, savetrackinfo_writes_the_track_and_its_hash)
{
    // No track: nothing written, nothing said, but the line is used up.
    expect_reply("/savetrackinfo", {});

    restart({1});
    ASSERT_STREQ(track_dir, "rabbithill");
    expect_reply("/savetrackinfo", {"Track info saved to rabbithill.trackinfo"});

    // The hash over the files that decide the racing surface, in order, as
    // openssl computes it.
    std::string data = race_test::sample_data_dir() + "/";
    std::string files;
    for (const char *name : {"rabbithill/terrain.hf", "rabbithill/terrain.png", "rabbithill/texturelist",
                             "rabbithill/tilemap", "rabbithill/tileinfo", "rabbithill/timing_gates",
                             "rabbithill/statues", "startgate.shp", "statues/haybale.shp"}) {
        // Files the track does not have are left out of the list, because cat would fail on them
        // and the hash covers just those that exist.
        struct stat st{};
        if (stat((data + name).c_str(), &st) == 0)
            files += " '" + data + name + "'";
    }
    kr_test::temp_dir out;
    // The files are joined without names or separators and hashed as one stream. The -r form
    // prints the digest first, so the cut keeps its 40 hex digits; with the newline that makes the
    // 41 characters checked below.
    ASSERT_EQ(kr_test::run_command("cat" + files + " | openssl dgst -ripemd160 -r | cut -c1-40 > '" +
                                   out.file("digest") + "'"),
              0);
    std::string digest = kr_test::read_file(out.file("digest"));
    ASSERT_EQ(digest.size(), 41u);
    // The directory name serves as the title when the track is not in the track list. The expected
    // text needs no newline of its own at the end, because the digest brings one.
    const char *title = "rabbithill";
    for (int32_t i = 0; i < track_count; i++)
        if (strcmp(track_dirs[i], "rabbithill") == 0)
            title = track_titles[i];
    std::ostringstream expected;
    expected << "dir=rabbithill\nlongname=" << title << "\nfirstlap=" << first_lap_length
             << "\nnormallap=" << normal_lap_length << "\ngatecount=" << start_gate_count << "\nhash=" << digest;
    EXPECT_EQ(kr_test::read_file(user_file("rabbithill.trackinfo")), expected.str());
    // Two zeros would also have matched in the text above, so these checks make sure the track was
    // really measured.
    EXPECT_GT(normal_lap_length, 0);
    EXPECT_GT(start_gate_count, 0);
}

// ---------------------------------------------------------------------------
// Setup files.

std::vector<std::string> keys_of(const std::string &text)
{
    std::vector<std::string> keys;
    std::istringstream in(text);
    // A line without an equals sign comes back whole, since find then gives npos. A stray line in
    // the file would therefore spoil the comparison instead of vanishing.
    for (std::string line; std::getline(in, line);)
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

TEST_F(console_race, writesetup_and_readsetup_keep_the_52_keys)
{
    set_choice_by_name(&settings[setting_bike], "kx125");
    set_text_field(&settings[setting_name], "Kim");
    settings[setting_stability].value = 40;
    settings[setting_direct_steering].value = 0.5;
    settings[setting_max_steering_force].value = 600;
    set_choice_by_name(&settings[setting_stop_wheelies], "Front Only");
    settings[setting_rider_mass_distribution].value = 0.45;
    expect_reply("/writesetup good", {"Setup written"});
    std::string text = kr_test::read_file(user_file("setups/good"));
    const std::vector<std::string> expected = {
        "bike", "name", "number", "rider_texture", "head_texture", "bike_texture", "wheel_texture", "stability",
        "leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor", "steering_damping",
        "steering_strength", "max_steering_force", "direct_steering", "slow_damping_speed",
        "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "full_lock_speed",
        "restricted_lock_speed", "restricted_lock", "arcade", "front_brake", "rear_brake", "stop_wheelies",
        "auto_shift", "auto_dab", "sticky_dab", "reverse_steering", "lean_indicator", "auto_clutch_rpms",
        "brake_torque", "rear_brake_torque", "max_dab_speed", "front_sprocket_adjustment",
        "rear_sprocket_adjustment", "fork_compression_adjustment", "fork_rebound_adjustment",
        "fork_spring_rate_adjustment", "fork_preload_adjustment", "fork_oil_level_adjustment",
        "shock_compression_adjustment", "shock_rebound_adjustment", "shock_spring_rate_adjustment",
        "shock_preload_adjustment", "rider_yspring", "rider_ydamping", "rider_zspring", "rider_zdamping",
        "rider_mass_distribution"};
    // Comparing whole lists checks the order as well as the names, and catches extra keys.
    EXPECT_EQ(keys_of(text), expected);
    for (const char *line : {"bike=kx125\n", "name=Kim\n", "stability=40.000000\n", "direct_steering=0.500000\n",
                             "max_steering_force=600.000000\n", "stop_wheelies=Front Only\n",
                             "rider_mass_distribution=0.450000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // Without this reset the settings would still hold the written values, and the checks after
    // reading would pass even if readsetup did nothing. The blanks around the name in the next
    // line must be ignored.
    reset_settings();
    expect_reply("/readsetup   good  ", {"Setup updated"});
    EXPECT_EQ(rider_info_changed, 1);
    EXPECT_STREQ(choice_text(setting_bike), "kx125");
    EXPECT_STREQ(settings[setting_name].text, "Kim");
    EXPECT_DOUBLE_EQ(settings[setting_stability].value, 40);
    EXPECT_DOUBLE_EQ(settings[setting_direct_steering].value, 0.5);
    EXPECT_DOUBLE_EQ(settings[setting_max_steering_force].value, 600);
    EXPECT_STREQ(choice_text(setting_stop_wheelies), "Front Only");
    expect_reply("/writesetup again", {"Setup written"});
    // Equal files show that every key survives the round trip, including those not checked one by
    // one above.
    EXPECT_EQ(kr_test::read_file(user_file("setups/again")), text);
}

TEST_F(console_race, setup_names_stay_inside_the_setups_folder)
{
    // A name is refused when it is empty, starts with a dot, or contains a slash, a backslash or a
    // colon. Reading follows the same rule as writing, and a refused name does not mark the rider
    // information as changed.
    for (const char *line : {"/writesetup ../x", "/writesetup ../../x", "/readsetup ../config", "/writesetup",
                             "/writesetup .x", "/writesetup a/b", "/readsetup a\\b", "/writesetup c:x"}) {
        rider_info_changed = 0;
        expect_reply(line, {"Bad setup name"});
        EXPECT_EQ(rider_info_changed, 0) << line;
    }
    struct stat st{};
    // These are the places where "../x" and "../../x" would have landed. The setups folder must
    // not exist either, so a refused name leaves nothing on disk.
    EXPECT_NE(stat(user_file("x").c_str(), &st), 0);
    EXPECT_NE(stat((home.path() + "x").c_str(), &st), 0);
    EXPECT_NE(stat(user_file("setups").c_str(), &st), 0);

    expect_reply("/readsetup missing", {"Error reading setup"});
    // The flag is set although the file could not be read, unlike for a refused name, where it
    // stays 0.
    EXPECT_EQ(rider_info_changed, 1);

    // A setup that cannot be written says so and leaves what was there.
    write_user_file("setups/taken/inside", "x");
    expect_reply("/writesetup taken", {"Error writing setup"});
    EXPECT_EQ(kr_test::read_file(user_file("setups/taken/inside")), "x");
}

// A setup written by hand: refused and unknown lines are skipped without a
// word on screen, the rest applied.
TEST_F(console_race, a_hand_written_setup_applies_its_good_lines)
{
    // The numbers that are nan, overflowing or not numeric leave the setting's default. fov is a
    // real setting but does not belong to a setup, so it is skipped like an unknown key. The
    // carriage return after "No" is dropped, and the last line counts without a newline.
    write_user_file("setups/hand", "leveling=nan\n"
                                   "roll_damping=1e999\n"
                                   "fov=120\n"
                                   "steering_damping=abc\n"
                                   "wheelie=Yes\n"
                                   "no equals sign here\n"
                                   "auto_shift=No\r\n"
                                   "rider_zspring=12");
    expect_reply("/readsetup hand", {"Setup updated"});
    // Writing the settings out again shows what each line did: 20, 100 and 45 are the untouched
    // defaults, and 12 is the value that was read.
    expect_reply("/writesetup check", {"Setup written"});
    std::string text = kr_test::read_file(user_file("setups/check"));
    for (const char *line : {"leveling=20.000000\n", "roll_damping=100.000000\n", "steering_damping=45.000000\n",
                             "auto_shift=No\n", "rider_zspring=12.000000\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("fov"), std::string::npos);
    EXPECT_EQ(text.find("wheelie="), std::string::npos);
    EXPECT_DOUBLE_EQ(settings[setting_fov].value, 110);
}

// readsetup reaches a local player's bike at once, and only a local player's.
TEST_F(console_race, readsetup_applies_to_a_watched_local_player)
{
    write_user_file("setups/strong", "max_steering_force=700\n");
    restart({1});
    rider *r = riders[viewed_slot];
    ASSERT_NE(r, nullptr);
    // This checks that the rider counts as a local player, the condition under which the new force
    // has to show on the bike without another restart.
    ASSERT_EQ(rider_kinds[viewed_slot], 0);
    expect_reply("/readsetup strong", {"Setup updated"});
    EXPECT_FLOAT_EQ(rider_max_steering_force(r), 700);

    write_user_file("setups/weak", "max_steering_force=100\n");
    restart({2});
    // The rider is looked up again because the restart sets up the slot anew. It is now of kind 2,
    // so the setup is read and reported as usual, but the force on this bike must stay as it was.
    r = riders[viewed_slot];
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(rider_kinds[viewed_slot], 2);
    float before = rider_max_steering_force(r);
    expect_reply("/readsetup weak", {"Setup updated"});
    EXPECT_FLOAT_EQ(rider_max_steering_force(r), before);
}

} // namespace
