// Menu input through a real window's event queue and run_tick: focus, the
// list pages, race starts, series events and the multiplayer page.
#include "menu_fixture.h"

#include "core/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool console_has(const char *text)
{
    for (const auto &line : console_lines)
        if (strcmp(line, text) == 0)
            return true;
    return false;
}

TEST_F(menu_fixture, focus_clamps_at_both_ends)
{
    key(menu_keys.key_up);
    EXPECT_EQ(menu_focus, 0);
    key(menu_keys.key_down, 20);
    EXPECT_EQ(menu_focus, 8);

    set_menu_page(page_new_race);
    key(menu_keys.key_down, 60);
    EXPECT_EQ(menu_focus, 46);
    key(menu_keys.key_up, 60);
    EXPECT_EQ(menu_focus, 0);
}

TEST_F(menu_fixture, main_menu_buttons_open_their_pages)
{
    const int32_t expected[9] = {1, 3, 4, 6, 13, 7, 11, 10, 18};
    for (int32_t row = 0; row < 9; row++) {
        set_menu_page(page_main);
        press_row(row);
        EXPECT_EQ(menu_page, expected[row]) << row;
        EXPECT_EQ(menu_focus, 0) << row;
    }
    // Any key on the exit page ends the program.
    EXPECT_EQ(quit_requested, 0);
    key('x');
    EXPECT_EQ(quit_requested, 1);
}

TEST_F(menu_fixture, a_second_key_in_the_tick_of_a_page_change_is_dropped)
{
    // Enter opens New Race; the second Enter would press its Back button.
    keys({menu_keys.key_enter, menu_keys.key_enter});
    EXPECT_EQ(menu_page, page_new_race);
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_main);

    // Quit: the rest of the tick does not reach the exit page.
    key(menu_keys.key_down, 8);
    keys({menu_keys.key_enter, 'q'});
    EXPECT_EQ(menu_page, page_exit);
    EXPECT_EQ(quit_requested, 0);
    // Escape closes the exit page instead of quitting.
    key(menu_keys.key_esc);
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(quit_requested, 0);
}

TEST_F(menu_fixture, the_chooser_walks_45_options_in_blocks_of_20)
{
    std::vector<std::string> names;
    std::vector<const char *> options;
    for (int i = 0; i < 45; i++)
        names.push_back("track " + std::to_string(i));
    for (const auto &n : names)
        options.push_back(n.c_str());
    setting &track = settings[setting_track];
    track.options = options.data();
    track.option_count = 45;

    set_menu_page(page_new_race);
    press_row(2);
    ASSERT_EQ(menu_page, page_chooser);
    EXPECT_STREQ(chooser_title, "Choose Track");
    EXPECT_EQ(chooser_page, 0);
    EXPECT_STREQ(chooser_entries[19].label, "track 19");

    key(menu_keys.key_down, 22);
    EXPECT_EQ(menu_focus, 22);
    key(menu_keys.key_enter, 3);  // the third press stays on the last block
    EXPECT_EQ(chooser_page, 2);
    EXPECT_STREQ(chooser_entries[4].label, "track 44");
    EXPECT_EQ(chooser_entries[5].label, nullptr);

    key(menu_keys.key_up);  // over the 15 empty rows
    EXPECT_EQ(menu_focus, 6);
    key(menu_keys.key_down);
    EXPECT_EQ(menu_focus, 22);
    key(menu_keys.key_up);
    EXPECT_EQ(menu_focus, 6);
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_new_race);
    EXPECT_EQ(track.value, 44);

    // Prev Page from block 0 stays there; Cancel returns without a change.
    press_row(2);
    key(menu_keys.key_down);
    key(menu_keys.key_enter);
    EXPECT_EQ(chooser_page, 0);
    key(menu_keys.key_down);
    key(menu_keys.key_enter);
    EXPECT_EQ(track.value, 0);
    press_row(2);
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_new_race);
    EXPECT_EQ(track.value, 0);
}

TEST_F(menu_fixture, new_race_start_rotates_the_lineup)
{
    for (int32_t rotation : {1, -1, 161}) {
        reset_settings();
        lineup_rotation = rotation;
        set_menu_page(page_new_race);
        settings[setting_laps].value = 3;
        settings[setting_minutes].value = 2;
        settings[setting_skill].value = 2;
        captured_race_count = 0;
        press_row(1);
        EXPECT_EQ(menu_page, -1);
        ASSERT_EQ(captured_race_count, 1);
        const captured_race &r = last_captured_race;
        ASSERT_TRUE(r.has_entrants);
        EXPECT_EQ(r.entrants[19], 1);  // Human at gate 20
        EXPECT_EQ(r.entrants[17], 2);
        EXPECT_EQ(r.entrants[40], 0);
        EXPECT_EQ(r.playback, 0);
        EXPECT_EQ(r.time_limit, 2 * 60 * 128);
        EXPECT_EQ(r.laps, 3);
        EXPECT_EQ(r.skill, 2);
        int32_t human_gate = rotation == -1 ? 19 : 21;
        for (int32_t gate = 1; gate <= 40; gate++)
            EXPECT_EQ(choice_index(setting_gate_first + gate - 1) == 1, gate == human_gate)
                << "rotation " << rotation << " gate " << gate;
    }
}

TEST_F(menu_fixture, time_trial_starts_without_entrants)
{
    set_menu_page(page_time_trial);
    press_row(1);
    EXPECT_EQ(menu_page, -1);
    ASSERT_EQ(captured_race_count, 1);
    EXPECT_FALSE(last_captured_race.has_entrants);
    EXPECT_EQ(last_captured_race.laps, 1000);
    EXPECT_EQ(last_captured_race.record, 0);
}

TEST_F(menu_fixture, race_against_the_default_replay_does_not_record)
{
    const char *files[] = {"demos/default.krdemo", "demos/other.krdemo"};
    const char *names[] = {"default", "other"};
    demo_files = files;
    demo_names = names;
    demo_count = 2;
    settings[setting_playback_mode].value = 1;  // Race Against
    settings[setting_record].value = 1;

    set_menu_page(page_playback);
    EXPECT_STREQ(demo_entries[1].label, "other");
    EXPECT_EQ(demo_entries[2].label, nullptr);
    press_row(3);
    ASSERT_EQ(captured_race_count, 1);
    const captured_race &r = last_captured_race;
    EXPECT_EQ(r.playback, 1);
    EXPECT_EQ(r.record, 0);
    EXPECT_EQ(r.entrants[19], 1);  // from the Human gate
    EXPECT_EQ(r.entrants[0], 0);
    EXPECT_EQ(r.laps, 10);
    EXPECT_EQ(r.playback_file, "@demos/default.krdemo");
    EXPECT_EQ(playback_file, nullptr);
    EXPECT_TRUE(console_has("Can't record and play from same file - recording disabled"));

    set_menu_page(page_playback);
    press_row(4);
    EXPECT_EQ(last_captured_race.record, 1);
    EXPECT_EQ(last_captured_race.playback_file, "@demos/other.krdemo");

    // Playback Only: every slot takes a replay rider, nothing is recorded.
    settings[setting_playback_mode].value = 0;
    set_menu_page(page_playback);
    press_row(4);
    EXPECT_EQ(last_captured_race.record, 0);
    for (int32_t code : last_captured_race.entrants)
        EXPECT_EQ(code, 0);
    // Below the list an empty row starts nothing.
    set_menu_page(page_playback);
    key(menu_keys.key_down, 5);
    EXPECT_EQ(menu_focus, 23);  // over the empty rows to Next Page
    demo_files = demo_names = nullptr;
    demo_count = 0;
}

TEST_F(menu_fixture, the_series_list_skips_hidden_rows)
{
    series_fixture f;
    f.add("Spring", 2, 1);
    f.add("Summer", 2, 1);
    set_menu_page(page_series);
    EXPECT_STREQ(series_entries[1].label, "Summer");
    key(menu_keys.key_down);  // Prev Page is hidden on the first block
    EXPECT_EQ(menu_focus, 2);
    key(menu_keys.key_down);
    EXPECT_EQ(menu_focus, 3);
    key(menu_keys.key_down);  // empty rows and the hidden Next Page: back up
    EXPECT_EQ(menu_focus, 3);
    key(menu_keys.key_up, 2);
    EXPECT_EQ(menu_focus, 0);
    key(menu_keys.key_down, 2);
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_standings);
    EXPECT_EQ(viewed_series, 1);
}

TEST_F(menu_fixture, enter_next_event_twice_counts_one_race)
{
    series_fixture f;
    points_series &s = f.add("Spring", 3, 2);
    s.events[0].minutes = 5;
    s.events[0].track = 0;
    s.skill = 1;
    viewed_series = 0;
    set_menu_page(page_standings);
    press_row(1);
    EXPECT_EQ(menu_page, -1);
    ASSERT_EQ(captured_race_count, 1);
    EXPECT_EQ(entered_series, 0);
    EXPECT_EQ(entered_event, 0);
    EXPECT_EQ(last_captured_race.time_limit, 5 * 60 * 128);
    EXPECT_EQ(last_captured_race.laps, 3);
    EXPECT_EQ(last_captured_race.skill, 1);
    // The first event puts rider k in slot k and the player after them.
    const int32_t first[] = {1020, 1021, 1022, 1, 0};
    for (int32_t slot = 0; slot < 5; slot++)
        EXPECT_EQ(last_captured_race.entrants[slot], first[slot]) << slot;

    // Back to the standings through the menus: the second press starts nothing.
    key(menu_keys.key_esc);
    key(menu_keys.key_down, 2);
    key(menu_keys.key_enter);
    ASSERT_EQ(menu_page, page_series);
    key(menu_keys.key_down);
    key(menu_keys.key_enter);
    ASSERT_EQ(menu_page, page_standings);
    press_row(1);
    EXPECT_EQ(captured_race_count, 1);
    EXPECT_EQ(menu_page, page_standings);

    // Practice is never counted; Reset Points starts the series over.
    press_row(2);
    EXPECT_EQ(captured_race_count, 2);
    s.events_done = 2;
    set_menu_page(page_standings);
    press_row(2);
    EXPECT_EQ(captured_race_count, 2);  // no event left
    set_menu_page(page_standings);
    press_row(3);
    EXPECT_EQ(s.events_done, 0);
}

TEST_F(menu_fixture, a_later_event_starts_the_previous_winner_last)
{
    series_fixture f;
    points_series &s = f.add("Spring", 2, 2);
    s.events_done = 1;
    s.events[0].finish[0] = 1;  // rider 0 second
    s.events[0].finish[1] = 2;  // rider 1 not placed
    s.events[0].finish[2] = 0;  // the player won
    viewed_series = 0;
    ASSERT_EQ(start_series_event(), 1);
    const captured_race &r = last_captured_race;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        int32_t expected = slot == 6 ? 1021 : slot == 8 ? 1020 : slot == 10 ? 1 : 0;
        EXPECT_EQ(r.entrants[slot], expected) << slot;
    }

    // A big field fills the middle of the gate outwards.
    points_series &big = f.add("Big", 39, 2);
    big.events_done = 1;
    for (int32_t e = 0; e <= 39; e++)
        big.events[0].finish[e] = e;  // the player last
    viewed_series = 1;
    ASSERT_EQ(start_series_event(), 1);
    EXPECT_EQ(r.entrants[10], 1);  // the worst placed starts first in the order
    EXPECT_EQ(r.entrants[9], 1058);
    EXPECT_EQ(r.entrants[39], 1020);  // the winner last
    for (int32_t slot = 40; slot < rider_slot_count; slot++)
        EXPECT_EQ(r.entrants[slot], 0) << slot;

    // More entrants than the gate order has places: the grid stays inside it.
    points_series &huge = f.add("Huge", 60, 2);
    viewed_series = 2;
    ASSERT_EQ(start_series_event(), 1);  // the first event
    for (int32_t slot = 40; slot < rider_slot_count; slot++)
        EXPECT_EQ(r.entrants[slot], 0) << slot;
    huge.events_done = 1;
    ASSERT_EQ(start_series_event(), 1);
    for (int32_t slot = 40; slot < rider_slot_count; slot++)
        EXPECT_EQ(r.entrants[slot], 0) << slot;
}

TEST_F(menu_fixture, an_empty_list_row_starts_nothing)
{
    // Rows past the lists' ends, focused without Up or Down (the pointer's
    // last place), are pressed.
    const char *names[] = {"one", "two"};
    settings[setting_track].options = names;
    settings[setting_track].option_count = 2;
    open_chooser(&settings[setting_track], "Choose Track", nullptr);
    menu_focus = 10;
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_chooser);
    EXPECT_EQ(settings[setting_track].value, 0);

    demo_files = demo_names = names;
    demo_count = 2;
    set_menu_page(page_playback);
    menu_focus = 10;
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_playback);
    EXPECT_EQ(captured_race_count, 0);
    demo_files = demo_names = nullptr;
    demo_count = 0;

    series_fixture f;
    f.add("Only", 1, 1);
    set_menu_page(page_series);
    viewed_series = -1;
    menu_focus = 10;
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_series);
    EXPECT_EQ(viewed_series, -1);
}

TEST_F(menu_fixture, connect_pushes_the_server_history)
{
    for (int i = 0; i < server_history_count; i++)
        snprintf(server_history[i], sizeof server_history[i], "h%d", i);
    setting &server = settings[setting_server_name];
    set_text_field(&server, "new.host");
    set_menu_page(page_multiplayer);
    press_row(1);
    EXPECT_EQ(menu_page, -1);
    EXPECT_STREQ(server_history[0], "new.host");
    EXPECT_STREQ(server_history[1], "h0");
    EXPECT_STREQ(server_history[15], "h14");  // h15 dropped
    // The client takes the address in the same tick; without the shipped
    // shape files it refuses it at once.
    EXPECT_STREQ(connect_address, "new.host");
    EXPECT_TRUE(console_has("Fixed file mismatch\n"));

    // A repeat of entry 0 is not pushed again.
    set_menu_page(page_multiplayer);
    press_row(1);
    EXPECT_STREQ(server_history[1], "h0");
}

TEST_F(menu_fixture, page_keys_browse_the_server_history)
{
    setting &server = settings[setting_server_name];
    set_text_field(&server, "typed");
    server.cursor = 5;
    set_menu_page(page_multiplayer);
    key(menu_keys.key_down, 3);
    key(menu_keys.key_page_up);  // an empty history keeps the text
    EXPECT_STREQ(server.text, "typed");
    EXPECT_EQ(server_history_index, -1);

    snprintf(server_history[0], sizeof server_history[0], "first.host");
    snprintf(server_history[1], sizeof server_history[1], "b");
    key(menu_keys.key_page_up);
    EXPECT_STREQ(server.text, "first.host");
    key(menu_keys.key_page_up);
    EXPECT_STREQ(server.text, "b");
    EXPECT_EQ(server.cursor, 1);  // clamped to the shorter text
    key(menu_keys.key_page_up);   // entry 2 is empty
    EXPECT_STREQ(server.text, "b");
    EXPECT_EQ(server_history_index, 1);
    key(menu_keys.key_page_down);
    EXPECT_STREQ(server.text, "first.host");
    key(menu_keys.key_page_down);
    EXPECT_STREQ(server.text, "first.host");
    EXPECT_EQ(server_history_index, -1);
    // From the start, entry 0 equal to the text is skipped.
    key(menu_keys.key_page_up);
    EXPECT_STREQ(server.text, "b");

    // Other keys edit the field.
    type("x");
    EXPECT_STREQ(server.text, "bx");
}

TEST_F(menu_fixture, without_a_server_the_connect_button_and_restart_only_close)
{
    ASSERT_EQ(net_socket, -1);
    set_menu_page(page_multiplayer);
    press_row(2);
    EXPECT_EQ(menu_page, -1);
    EXPECT_EQ(server_address, nullptr);
}

// Series and replays found in a data folder, walked to through the menus.
struct menu_data_fixture : menu_fixture {
    kr_test::temp_dir data, home;
    void SetUp() override
    {
        menu_fixture::SetUp();
        if (IsSkipped())
            return;
        setenv("KR_HOME", data.path().c_str(), 1);
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    }
    void TearDown() override
    {
        // What the start-up found stays for the program's lifetime.
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
        menu_fixture::TearDown();
    }
    void find_everything()
    {
        reset_file_index_for_tests();
        build_file_index();
        ASSERT_EQ(discover_tracks(), 2);
        discover_replays();
        discover_series();
    }
};

std::string places(int first)
{
    std::string text;
    for (int k = 0; k < 40; k++)
        text += std::to_string(k == 0 ? first : 0) + " ";
    return text + "\n";
}

TEST_F(menu_data_fixture, a_series_file_is_raced_from_the_menus)
{
    data.write("alpha/terrain.hf", "x");
    data.write("rabbit/terrain.hf", "x");
    data.write("spring.series", "\"Spring Cup\"\n2 Amateur\n7 9\n2\n"
                                "\"Round One\" rabbit 4 2\n" + places(25) + places(0) +
                                "\"Round Two\" alpha 0 3\n" + places(25) + places(10));
    find_everything();
    ASSERT_EQ(series_count, 1);

    key(menu_keys.key_down, 2);
    key(menu_keys.key_enter);
    ASSERT_EQ(menu_page, page_series);
    EXPECT_STREQ(series_entries[0].label, "Spring Cup");
    key(menu_keys.key_down);
    key(menu_keys.key_enter);
    ASSERT_EQ(menu_page, page_standings);
    press_row(1);
    ASSERT_EQ(captured_race_count, 1);
    const captured_race &r = last_captured_race;
    EXPECT_EQ(r.entrants[0], 1007);
    EXPECT_EQ(r.entrants[1], 1009);
    EXPECT_EQ(r.entrants[2], 1);
    EXPECT_EQ(r.time_limit, 4 * 60 * 128);
    EXPECT_EQ(r.laps, 2);
    EXPECT_EQ(r.skill, 1);
    EXPECT_STREQ(choice_text(setting_track), "rabbit");
    EXPECT_EQ(entered_series, 0);
    EXPECT_EQ(entered_event, 0);
}

TEST_F(menu_data_fixture, replays_in_the_data_folder_are_played_from_the_menus)
{
    data.write("alpha/terrain.hf", "x");
    data.write("rabbit/terrain.hf", "x");
    data.write("demos/default.krdemo", "");
    data.write("demos/mine.krdemo", "");
    find_everything();
    ASSERT_EQ(demo_count, 2);
    settings[setting_playback_mode].value = 1;
    settings[setting_record].value = 1;
    press_row(1);  // Playback Race
    ASSERT_EQ(menu_page, page_playback);
    EXPECT_STREQ(demo_entries[0].label, "default");
    press_row(3);
    ASSERT_EQ(captured_race_count, 1);
    EXPECT_EQ(last_captured_race.playback_file, "@demos/default.krdemo");
    EXPECT_EQ(last_captured_race.record, 0);
    EXPECT_TRUE(console_has("Can't record and play from same file - recording disabled"));
}

// A series of six entrants whose standings are checked cell by cell.
struct standings_case : ::testing::Test {
    series_fixture f;
    standings_block block;
};

TEST_F(standings_case, groups_of_two_and_three)
{
    // Events 0-1 form Rd 1, events 2-4 Rd 2, event 5 alone Rd 3.
    points_series &s = f.add("Cells", 1, 6);
    for (int j : {1, 4, 5}) {
        s.events[j].ranking[0] = 10;
        s.events[j].ranking[1] = 6;
    }
    auto finish = [&](int j, int rider, int player) {
        s.events[j].finish[0] = rider;
        s.events[j].finish[1] = player;
    };
    finish(0, 2, 0);  // rider 0 third in the first event (a place above N)
    finish(1, 0, 1);
    finish(2, 1, 0);
    finish(3, 0, 1);
    finish(4, 1, 0);
    s.events[1].rank[0] = 0;
    s.events[1].rank[1] = 1;
    s.events[4].rank[0] = 1;
    s.events[4].rank[1] = 0;

    s.events_done = 1;  // only the first event of Rd 1
    build_standings_block(&s, 0, &block);
    ASSERT_EQ(block.column_count, 3);
    EXPECT_TRUE(block.reached_end);
    const standings_row *rider = block.rows[0].entrant == 0 ? &block.rows[0] : &block.rows[1];
    EXPECT_STREQ(rider->cells[0], "- (3-)");
    EXPECT_STREQ(rider->cells[1], "-");
    EXPECT_STREQ(rider->cells[2], "-");

    s.events_done = 5;
    build_standings_block(&s, 0, &block);
    // Both have 16 points; the player ranked better in the latest done round.
    EXPECT_EQ(block.rows[0].entrant, 1);
    EXPECT_EQ(block.rows[0].total, 16);
    EXPECT_EQ(block.rows[1].total, 16);
    const standings_row &r = block.rows[1];
    EXPECT_STREQ(r.cells[0], "10 (3-1)");
    EXPECT_STREQ(r.cells[1], "6 (2-1-2)");
    EXPECT_STREQ(r.cells[2], "-");
    EXPECT_STREQ(block.rows[0].cells[0], "6 (1-2)");
    EXPECT_STREQ(block.rows[0].cells[1], "10 (1-2-1)");
}

TEST_F(standings_case, twelve_rounds_make_two_blocks)
{
    points_series &s = f.add("Long", 1, 12);
    for (int j = 0; j < 12; j++) {
        s.events[j].ranking[0] = 3;
        s.events[j].ranking[1] = 1;
        s.events[j].rank[0] = j < 8 ? 0 : 1;  // rider 0 wins the first eight
        s.events[j].rank[1] = j < 8 ? 1 : 0;
        s.events[j].finish[0] = s.events[j].rank[0];
    }
    s.events_done = 12;
    build_standings_block(&s, 0, &block);
    ASSERT_EQ(block.column_count, 8);
    EXPECT_EQ(block.rounds[0], 1);
    EXPECT_EQ(block.rounds[7], 8);
    EXPECT_FALSE(block.reached_end);
    EXPECT_EQ(block.rows[0].entrant, 0);
    EXPECT_EQ(block.rows[0].total, 24);  // totals after Rd 8
    EXPECT_EQ(block.rows[1].total, 8);
    EXPECT_STREQ(block.rows[0].cells[0], "3 (1)");

    build_standings_block(&s, 1, &block);
    ASSERT_EQ(block.column_count, 4);
    EXPECT_EQ(block.rounds[0], 9);
    EXPECT_EQ(block.rounds[3], 12);
    EXPECT_TRUE(block.reached_end);
    EXPECT_EQ(block.rows[0].total, 28);  // overall
    EXPECT_EQ(block.rows[1].total, 20);
    EXPECT_STREQ(block.rows[1].cells[0], "3 (1)");
}

} // namespace
