// The menu pages drawn on a real GL context and read back: the focused row
// in the focused colours inside its stored rect, the green start buttons,
// rows that never overlap, and the pointer finding what was drawn.
#include "menu_fixture.h"
#include "render/page_fixture.h"

#include "core/files.h"
#include "core/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Fills the track chooser, the replay list and the standings with enough data to occupy their
// rows, then draws menu pages and compares pixels, stored rects and pointer behaviour with what is
// expected. Each test sets a window size, opens a page and draws it before it looks at a rect,
// because the checks are about the rects of the latest draw. Focus, page, mouse position and clock
// are globals shared with the menu code, so SetUp gives them a known start and TearDown clears
// those that point into the fixture.
struct menu_pages : page_fixture {
    series_fixture series;
    std::vector<std::string> names;
    std::vector<const char *> labels;

    void SetUp() override
    {
        page_fixture::SetUp();
        if (IsSkipped())
            return;
        // The sample data's font, so that boxes hold real text.
        setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
        reset_file_index_for_tests();
        build_file_index();
        load_fonts();
        reset_settings();
        menu_keys = menu_key_codes{};
        menu_keys.key_up = 0x1048;
        menu_keys.key_down = 0x1050;
        menu_keys.key_enter = 0x101c;
        menu_keys.key_select = 0x2000;
        menu_page_changed = 0;

        for (int i = 0; i < 25; i++)
            names.push_back("Track number " + std::to_string(i));
        // Pointers are taken only once names is complete: a growing vector moves its strings, and
        // a short string's characters move with it.
        for (const auto &n : names)
            labels.push_back(n.c_str());
        // With 20 options to a block, 25 tracks make a full block and a second one of five, which
        // leaves empty rows to test.
        settings[setting_track].options = labels.data();
        settings[setting_track].option_count = 25;
        demo_names = labels.data();
        demo_files = labels.data();
        demo_count = 23;
        points_series &s = series.add("Spring Series", 3, 4);
        // A ranking entry closes a round, so events 0-1 and 2-3 form two rounds; with two events
        // done the first round is complete and the second still open.
        s.events[1].ranking[0] = 5;
        s.events[3].ranking[0] = 5;
        s.events_done = 2;
        series.add("Summer Series", 5, 1);
        viewed_series = 0;
        // Past the tenth second the main page's notice has faded and cannot tint the pixels that
        // are sampled.
        game_clock = 20;
    }
    // Runs even when SetUp skipped the test. The replay lists point into labels, which dies with
    // the fixture, so they are cleared here.
    void TearDown() override
    {
        menu_page = -1;
        series_list = nullptr;
        series_count = 0;
        demo_names = demo_files = nullptr;
        demo_count = 0;
        menu_keys = menu_key_codes{};
        reset_settings();
        // The digit fonts keep their pixels for the program's lifetime.
        for (font *f : {&numbers_font, &numbers_condensed_font}) {
            free(f->pixels);
            f->pixels = nullptr;
        }
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
        page_fixture::TearDown();
    }

    // Show a page as the menus enter it.
    void open(int32_t page)
    {
        if (page == page_chooser) {
            // The chooser is entered from New Race, the page a choice is expected to lead back to.
            set_menu_page(page_new_race);
            open_chooser(&settings[setting_track], "Choose Track", nullptr);
        } else {
            set_menu_page(page);
        }
    }
    void draw(int32_t focus)
    {
        menu_focus = focus;
        glClear(GL_COLOR_BUFFER_BIT);
        draw_menu();
    }
    static bool hidden(const widget_rect &r) { return r.x0 == -1 && r.x1 == -1; }
};

const int32_t pages[] = {page_main, page_new_race, page_chooser, page_playback, page_series,
                         page_standings, page_time_trial, page_multiplayer, page_console};

TEST_F(menu_pages, the_focused_row_is_drawn_focused_inside_its_rect)
{
    for (auto size : {std::pair{640, 480}, std::pair{1280, 720}}) {
        use_size(size.first, size.second);
        for (int32_t page : pages) {
            open(page);
            widget_rect *const *rows = menu_rect_list(page);
            ASSERT_NE(rows, nullptr);
            // The console has no backdrop of its own: its shade is black.
            float background = page == page_console ? 0.0f : 0.1f;
            // The list ends with a null pointer. Every row gets a draw of its own, with the focus
            // on it, and its rect is copied after that draw.
            for (int32_t row = 0; rows[row]; row++) {
                draw(row);
                const widget_rect r = *rows[row];
                if (hidden(r))
                    continue;
                std::string where = "page " + std::to_string(page) + " row " + std::to_string(row) + " at " +
                                    std::to_string(size.first) + " " + ::testing::PrintToString(r);
                // The sample below is taken at x1 - 2, so a box must be wider than a few pixels
                // for it to lie inside. The right and bottom edges are exclusive and may equal the
                // window size.
                ASSERT_LT(r.x0 + 4, r.x1) << where;
                ASSERT_GE(r.x0, 0) << where;
                ASSERT_LE(r.x1, size.first) << where;
                ASSERT_GE(r.y0, 0) << where;
                ASSERT_LE(r.y1, size.second) << where;
                // Row 1 is the start button on these three pages and has its own focused colour.
                bool start = row == 1 && (page == page_new_race || page == page_time_trial || page == page_standings);
                rgb expected = over(start ? start_focused_box : focused_box, background);
                // The top right corner is sampled, just inside the box, since a glyph under the
                // sample would spoil the colour match.
                rgb seen = pixel(r.x1 - 2, r.y0 + 1);
                EXPECT_TRUE(near(seen, expected))
                    << where << ": " << seen.r << "," << seen.g << "," << seen.b << " not " << expected.r << ","
                    << expected.g << "," << expected.b;
            }
        }
    }
}

TEST_F(menu_pages, start_buttons_are_green)
{
    use_size(640, 480);
    for (int32_t page : {page_new_race, page_time_trial, page_standings}) {
        open(page);
        draw(0);
        const widget_rect r = *menu_rect_list(page)[1];
        rgb seen = pixel(r.x1 - 2, r.y0 + 1);
        EXPECT_TRUE(near(seen, over(start_box, 0.1f))) << page << ": " << seen.r << "," << seen.g << "," << seen.b;
        // The check above takes its colour from start_box; this one fails if that constant itself
        // stops being green.
        EXPECT_GT(seen.g, seen.r + 60) << page;
    }
}

TEST_F(menu_pages, no_two_rows_of_a_page_overlap)
{
    for (auto size : {std::pair{640, 480}, std::pair{1280, 720}}) {
        use_size(size.first, size.second);
        for (int32_t page : pages) {
            open(page);
            draw(0);
            widget_rect *const *rows = menu_rect_list(page);
            for (int32_t i = 0; rows[i]; i++)
                for (int32_t j = i + 1; rows[j]; j++) {
                    const widget_rect &a = *rows[i], &b = *rows[j];
                    if (hidden(a) || hidden(b))
                        continue;
                    // Rects that only touch do not overlap: if one ends at x 100 and the next
                    // starts there, 100 < 100 is false.
                    bool overlap = std::max(a.x0, b.x0) < std::min(a.x1, b.x1) &&
                                   std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
                    EXPECT_FALSE(overlap) << "page " << page << " rows " << i << " and " << j << " at "
                                          << size.first << ": " << a << " " << b;
                }
        }
    }
}

TEST_F(menu_pages, the_pointer_focuses_and_clicks_what_was_drawn)
{
    use_size(1280, 720);
    open(page_main);
    draw(0);
    const widget_rect quit = menu_buttons.main[8].rect;
    mouse_x = (quit.x0 + quit.x1) / 2;
    mouse_y = (quit.y0 + quit.y1) / 2;
    hover_menu_item();
    EXPECT_EQ(menu_focus, 8);
    handle_menu_key(menu_keys.key_select);
    EXPECT_EQ(menu_page, page_exit);
    EXPECT_EQ(menu_page_changed, 1);  // the main loop clears it at the next pass
    // No main loop runs in this test, so the flag is cleared by hand before more keys are sent.
    menu_page_changed = 0;

    // The chooser's last block: empty rows are hidden, the pointer cannot reach them.
    open(page_chooser);
    // Row 22 is Next Page: rows 0 and 1 are Cancel and Prev Page, and entry k sits in row k + 2.
    menu_focus = 22;
    handle_menu_key(menu_keys.key_enter);
    ASSERT_EQ(chooser_page, 1);
    draw(1);
    EXPECT_EQ(chooser_entries[5].label, nullptr);
    EXPECT_TRUE(hidden(chooser_entries[5].rect));
    const widget_rect shown = chooser_entries[4].rect;
    // Two row heights below the last entry. The focus was drawn on row 1 and must stay there.
    mouse_x = (shown.x0 + shown.x1) / 2;
    mouse_y = (shown.y0 + shown.y1) / 2 + 2 * (shown.y1 - shown.y0);  // where row 6 would be
    hover_menu_item();
    EXPECT_EQ(menu_focus, 1);
    mouse_y = (shown.y0 + shown.y1) / 2;
    hover_menu_item();
    EXPECT_EQ(menu_focus, 6);
    // Entry 4 of block 1 is option 20 + 4 = 24, the last track.
    handle_menu_key(menu_keys.key_select);
    EXPECT_EQ(menu_page, page_new_race);
    EXPECT_EQ(settings[setting_track].value, 24);
}

TEST_F(menu_pages, the_notice_fades_out_in_the_tenth_second)
{
    use_size(640, 480);
    open(page_main);
    auto brightest = [&] {
        // Lines 37 and 38 of 40 (rows 444 to 468), above the build text's line.
        std::vector<uint8_t> band(640 * 20 * 4);
        // GL counts rows from the bottom: starting at 480 - 464 = 16, the 20 rows read are 444 to
        // 463 from the top.
        glReadPixels(0, 480 - 464, 640, 20, GL_RGBA, GL_UNSIGNED_BYTE, band.data());
        int most = 0;
        // Red alone is compared, one byte in every four; the maximum finds thin text that an
        // average would lose.
        for (size_t i = 0; i < band.size(); i += 4)
            most = std::max(most, (int)band[i]);
        return most;
    };
    game_clock = 9;
    draw(0);
    EXPECT_GT(brightest(), 200);
    game_clock = 10;
    draw(0);
    // The page background of 0.1 reads as about 25, so the limit of 60 leaves room for it but not
    // for visible text.
    EXPECT_LT(brightest(), 60);
}

} // namespace
