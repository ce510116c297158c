// The menu driven as the main loop drives it: key presses pushed into a real
// window's event queue and taken by run_tick, one pass at a time.
#pragma once

#include "game/game.h"
#include "game/main_state.h"
#include "game/menu.h"
#include "net/net.h"
#include "race_capture.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// A test presses keys and then looks at the menu's globals. key, type and press_row come down to
// keys, which puts the presses into the window's queue and lets one run_tick take them, with
// moment moved on by 0.01 s each pass. SetUp gives the shared globals a known start, so that one
// test does not depend on another.
struct menu_fixture : ::testing::Test {
    main_state s;
    double moment = 100.0;

    void SetUp() override
    {
        main_window = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!main_window)
            GTEST_SKIP() << "no display for a GL window";
        reset_settings();
        copy_control_map(s.control_map);
        for (control_binding &b : control_bindings)
            lookup_key(main_window, &b.key_code, b.key_name);
        look_up_menu_keys();
        track_dir = nullptr;
        s.view_mode = view_loading;
        set_menu_page(page_main);
        menu_page_changed = 0;
        quit_requested = 0;
        lineup_rotation = 0;
        entered_series = entered_event = -1;
        server_address = nullptr;
        memset(server_history, 0, sizeof server_history);
        server_history_index = -1;
        capture_races = true;
        captured_race_count = 0;
        int32_t code;
        int pressed;
        // Opening the window may have queued events of its own; they are taken out so that the
        // first pass sees the test's presses.
        while (get_input_event(main_window, &code, &pressed)) {
        }
    }
    void TearDown() override
    {
        capture_races = false;
        menu_page = -1;
        server_address = nullptr;
        // series_fixture points this at a vector of its own, which goes when that object does.
        series_list = nullptr;
        series_count = 0;
        reset_settings();
        if (main_window)
            close_gl_window(main_window);
        main_window = nullptr;
    }

    static void look_up_menu_keys()
    {
        struct {
            int32_t *code;
            const char *name;
        } const keys[] = {
            {&menu_keys.key_up, "up"},          {&menu_keys.key_down, "down"},
            {&menu_keys.key_left, "left"},      {&menu_keys.key_right, "right"},
            {&menu_keys.key_enter, "enter"},    {&menu_keys.key_keypad_enter, "keypad enter"},
            {&menu_keys.key_esc, "esc"},        {&menu_keys.key_pause, "pause"},
            {&menu_keys.key_select, "cursor-left"}, {&menu_keys.key_context, "cursor-right"},
            {&menu_keys.key_page_up, "page up"}, {&menu_keys.key_page_down, "page down"},
        };
        // The lookup needs the open window. A failed ASSERT returns from this function alone and
        // SetUp goes on, but googletest then skips the test body.
        for (const auto &k : keys)
            ASSERT_TRUE(lookup_key(main_window, k.code, k.name)) << k.name;
    }

    // One pass of the main loop with one tick taking these presses.
    void keys(std::initializer_list<int32_t> codes)
    {
        int32_t seconds = (int32_t)moment;
        // The presses carry the tick's own time, split into seconds and rounded microseconds:
        // 100.25 becomes 100 and 250000.
        int32_t microseconds = (int32_t)((moment - seconds) * 1e6 + 0.5);
        for (int32_t code : codes)
            window_push_event(main_window, code, 1, seconds, microseconds);
        // Cleared before the pass, so that afterwards the flag tells about this pass alone.
        menu_page_changed = 0;
        run_tick(&s, moment, 1000.0);
        moment += 0.01;
    }
    void key(int32_t code, int times = 1)
    {
        for (int i = 0; i < times; i++)
            keys({code});
    }
    void type(const char *text)
    {
        for (const char *p = text; *p; p++)
            key((unsigned char)*p);
    }
    // Focus a row from row 0 of the page and press Enter on it.
    void press_row(int32_t row)
    {
        // Fifty steps up reach row 0 from any row up to 50, provided the focus stops there and
        // does not wrap. The check on menu_focus keeps Enter off a wrong row, but it returns from
        // press_row alone, so the calling test goes on.
        key(menu_keys.key_up, 50);
        key(menu_keys.key_down, row);
        ASSERT_EQ(menu_focus, row);
        key(menu_keys.key_enter);
    }
};

// Points series made in memory: n computer riders numbered from 20.
struct series_fixture {
    std::vector<points_series> list;
    std::vector<std::vector<series_event>> events;

    // Adds a series and hands the whole list to the program. The returned reference is good until
    // the next add, which may move the list. name is kept as a pointer, so its text must outlive
    // the series.
    points_series &add(const char *name, int32_t riders, int32_t event_count)
    {
        points_series s{};
        s.name = const_cast<char *>(name);
        s.rider_count = riders;
        for (int32_t k = 0; k < riders; k++)
            s.numbers[k] = 20 + k;
        events.emplace_back((size_t)event_count);
        for (int32_t j = 0; j < event_count; j++) {
            series_event &e = events.back()[(size_t)j];
            e = series_event{};
            e.name = const_cast<char *>("event");
            e.minutes = 0;
            e.laps = 3;
            for (int32_t k = 0; k < rider_slot_count; k++)
                e.finish[k] = riders;
        }
        s.event_count = event_count;
        list.push_back(s);
        // Vectors move as they grow: point every series at its events again.
        for (size_t i = 0; i < list.size(); i++)
            list[i].events = events[i].data();
        series_list = list.data();
        series_count = (int32_t)list.size();
        return list.back();
    }
};
