// The race HUD and the overlay: its texts from races of the sample track,
// and its drawing read back from a real GL window with fixture textures.
#include "game/frame_timing.h"
#include "game/hud.h"
#include "race_fixture.h"
#include "gl/gl.h"
#include "render/render.h"

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using race_test::race_fixture;

// The text tests take a race of two riders and overwrite its state by hand: ride_laps or
// store_gate_tick writes gate ticks, entry_of copies a rider's progress out of them, set_standings
// makes that the race order, and a build function turns it into text. Because a standings entry is
// a copy, the standings must be set again after a rider's gates change and before the next text is
// built.
struct hud_texts : race_fixture {
    // Ticks of every gate: lap n (1-based) takes laps[n - 1] seconds, its
    // gates evenly spread, lap 1 from the gate drop.
    void ride_laps(rider *r, const std::vector<double> &laps, int32_t gates)
    {
        int32_t g = 0;
        double t = start_tick;
        for (size_t n = 1; n <= laps.size(); n++) {
            // Lap 1 begins at gate 0, a later lap at the gate after the previous lap's end. A
            // lap's last gate gets the fraction 1 and so lands on the full lap time: with 70 s at
            // 128 ticks a second, lap 1 ends 8960 ticks after start_tick.
            int32_t first = n == 1 ? 0 : lap_end_gate((int32_t)n - 1) + 1;
            int32_t last = lap_end_gate((int32_t)n);
            for (; g <= last && g < gates; g++)
                store_gate_tick(r, g, (int32_t)std::lround(t + laps[n - 1] / tick_length * (g - first + 1) /
                                                                    (last - first + 1)));
            t += laps[n - 1] / tick_length;
        }
        r->gates_passed = gates;
    }
    static void set_standings(std::vector<standings_entry> entries)
    {
        standings_count = (int32_t)entries.size();
        for (size_t k = 0; k < entries.size(); k++)
            standings[k] = entries[k];
    }
    static standings_entry entry_of(int32_t slot)
    {
        rider *r = riders[slot];
        // The tick is that of the last gate passed, gates_passed - 1. A rider who has passed none
        // has no such gate, so the entry takes 0 instead of asking for index -1.
        return {slot, r->gates_passed, r->gates_passed > 0 ? rider_gate_tick(r, r->gates_passed - 1) : 0};
    }
    void SetUp() override
    {
        race_fixture::SetUp();
        if (HasFatalFailure())
            return;
        time_trial_mode = 0;
        // Slot 0 gets the rider whose number the texts show as 42, slot 1 the one shown as 20. The
        // builders are called with these slots, not with places in the standings.
        restart({1042, 1020}, 5);
        ASSERT_TRUE(riders[0] && riders[1]);
        ASSERT_GT(normal_lap_length, 1);
    }
};

// The needle sweeps 270 degrees over 16000 rpm, with straight up at 8000: 12000 rpm gives 12000 *
// 270 / 16000 - 135 = 67.5. The gear symbols sit in 3 x 3 cells, column gear % 3 and row gear / 3,
// so gear 5 is column 2, row 1. Gear 9 has no cell and falls back to 0, 0.
TEST(hud_figures, needle_and_gear_cell)
{
    EXPECT_FLOAT_EQ(tach_needle_degrees(0), -135);
    EXPECT_FLOAT_EQ(tach_needle_degrees(8000), 0);
    EXPECT_FLOAT_EQ(tach_needle_degrees(12000), 67.5f);
    EXPECT_FLOAT_EQ(tach_needle_degrees(16000), 135);
    const struct {
        int32_t gear, column, row;
    } cells[] = {{0, 0, 0}, {2, 2, 0}, {4, 1, 1}, {5, 2, 1}, {8, 2, 2}, {9, 0, 0}};
    for (const auto &c : cells) {
        int32_t column, row;
        shifter_cell(c.gear, &column, &row);
        EXPECT_EQ(column, c.column) << c.gear;
        EXPECT_EQ(row, c.row) << c.gear;
    }
}

TEST(hud_figures, lap_times_and_console_lines)
{
    char text[32];
    // Tenths are cut, not rounded: 83.46 s is 1 min 23.46 s, which rounding would show as 1:23.5.
    format_tenths(text, sizeof text, 83.46);
    EXPECT_STREQ(text, "1:23.4");
    format_thousandths(text, sizeof text, 62.0625);
    EXPECT_STREQ(text, "1:02.062");
    format_thousandths(text, sizeof text, 0);
    EXPECT_STREQ(text, "0:00.000");

    clear_console_lines();
    message_lines = 5;
    for (const char *m : {"one", "two", "three", "four", "five"})
        console_print(m);
    hud_message_count = 3;
    // Drawn from j = 3 down to 1: the oldest of the three on top.
    EXPECT_STREQ(console_lines[hud_message_index(3)], "three");
    EXPECT_STREQ(console_lines[hud_message_index(2)], "four");
    EXPECT_STREQ(console_lines[hud_message_index(1)], "five");
    // Just after the ring wrapped the newest lines sit at its end.
    int32_t saved = console_next;
    // The index is console_next minus j, wrapped in a ring of 1000 lines: with console_next at 1,
    // j = 1 gives 0 and j = 2 gives -1, which becomes 999.
    console_next = 1;
    EXPECT_EQ(hud_message_index(1), 0);
    EXPECT_EQ(hud_message_index(2), 999);
    EXPECT_EQ(hud_message_index(3), 998);
    console_next = saved;
}

TEST(hud_figures, the_first_overlay_shows_fps_0_and_resets_the_extremes)
{
    int32_t saved[4] = {draw_fps, draw_time, draw_ping, draw_render_stats};
    draw_fps = 1;
    draw_time = draw_ping = draw_render_stats = 0;
    char lines[max_status_lines][96];
    // With no frame measured the longest frame time is 0, and the line must show 0 where 1 / 0 has
    // no value.
    max_frame_time = 0;
    ASSERT_EQ(build_status_lines(lines), 1);
    EXPECT_STREQ(lines[0], "FPS - 0");
    // The rate comes from the longest frame, not the shortest: 1 / 0.125 = 8, where 0.01 would
    // give 100. Building the lines then sets the maximum to 0 and the minimum to 1.0, so that
    // measuring starts afresh.
    max_frame_time = 0.125;
    min_frame_time = 0.01;
    ASSERT_EQ(build_status_lines(lines), 1);
    EXPECT_STREQ(lines[0], "FPS - 8");
    EXPECT_EQ(max_frame_time, 0);
    EXPECT_EQ(min_frame_time, 1.0);
    // Reset even when the line is not shown.
    draw_fps = 0;
    max_frame_time = 0.5;
    EXPECT_EQ(build_status_lines(lines), 0);
    EXPECT_EQ(max_frame_time, 0);
    draw_fps = saved[0];
    draw_time = saved[1];
    draw_ping = saved[2];
    draw_render_stats = saved[3];
}

// The three switches give eight lines: one for the time, one for the ping and six of render
// statistics. The time is 75 s and 40 / 128 s, shown as 1:15.3. A ping of 13 ticks is 13 * 1000 /
// 128 = 101.6 ms, cut to 101, and a server 5 ticks behind gives the offset of -39 ms.
TEST_F(hud_texts, status_lines_time_ping_and_render_statistics)
{
    int32_t saved[4] = {draw_fps, draw_time, draw_ping, draw_render_stats};
    draw_fps = 0;
    draw_time = draw_ping = draw_render_stats = 1;
    race_tick = start_tick + 128 * 75 + 40;
    net_socket = 12345;  // stands for an open server socket
    client_slot = 3;
    slot_pings[3] = 13;
    server_tick = race_tick - 5;  // the server behind us
    // The maxima live in render_stats_max between calls. They are zeroed here so that max starts
    // as the current value, and again at the end so that none of them reaches another test.
    memset(render_stats_max, 0, sizeof render_stats_max);
    billboards_drawn = 7;
    texture_switches = 2;
    program_switches = 1;
    drawn_triangle_count = 1500;
    char lines[max_status_lines][96];
    ASSERT_EQ(build_status_lines(lines), 8);
    EXPECT_STREQ(lines[0], "Time - 1:15.3 ");
    EXPECT_STREQ(lines[1], "Ping - 101ms (-39ms offset)");
    EXPECT_STREQ(lines[3], "Model polygons - 1500 max=1500");
    EXPECT_STREQ(lines[4], "Billboards - 7 max=7");
    EXPECT_STREQ(lines[6], "Texture Changes - 2 max=2");
    EXPECT_STREQ(lines[7], "Shader Changes - 1 max=1");
    // The largest values stay for the run.
    billboards_drawn = 3;
    build_status_lines(lines);
    EXPECT_STREQ(lines[4], "Billboards - 3 max=7");
    // Before the gate drop the clock stands at 0; offline there is no ping.
    race_tick = start_tick - 100;
    // Without the ping the lines after it move up by one, so index 1 is now the ground polygons.
    // This test does not set their count, so just the 15 characters of the label are compared.
    net_socket = -1;
    ASSERT_EQ(build_status_lines(lines), 7);
    EXPECT_STREQ(lines[0], "Time - 0:00.0 ");
    EXPECT_EQ(std::string(lines[1]).compare(0, 15, "Ground polygons"), 0);
    client_slot = no_slot;
    slot_pings[3] = 0;
    server_tick = 0;
    memset(render_stats_max, 0, sizeof render_stats_max);
    draw_fps = saved[0];
    draw_time = saved[1];
    draw_ping = saved[2];
    draw_render_stats = saved[3];
}

// A name is given while a socket is open, for a slot from 0 to rider_slot_count - 1 that is not
// client_slot and whose name is neither null nor empty. Slot 4 meets this once net_socket is set;
// the other cases each break a condition.
TEST(hud_figures, the_online_name_of_another_rider)
{
    slot_riders[4].name = "Kim";
    slot_riders[5].name = "";
    client_slot = 3;
    EXPECT_EQ(hud_online_name(4), nullptr) << "offline";
    net_socket = 12345;
    EXPECT_STREQ(hud_online_name(4), "Kim");
    EXPECT_EQ(hud_online_name(3), nullptr) << "the local rider";
    EXPECT_EQ(hud_online_name(5), nullptr) << "an empty name";
    EXPECT_EQ(hud_online_name(6), nullptr) << "no name";
    EXPECT_EQ(hud_online_name(-1), nullptr);
    EXPECT_EQ(hud_online_name(rider_slot_count), nullptr);
    net_socket = -1;
    client_slot = no_slot;
    slot_riders[4].name = slot_riders[5].name = nullptr;
}

// The board shows the lap under way, so one finished lap reads L2. Lap 1 counts neither as the
// last nor as the best lap, which leaves both lines empty at first.
TEST_F(hud_texts, pit_board_laps_last_and_best)
{
    rider *r = riders[0];
    ride_laps(r, {70, 61.25, 60.5}, lap_end_gate(1) + 1);  // lap index 1
    set_standings({entry_of(0)});
    pit_board_text board;
    build_pit_board(0, &board);
    EXPECT_STREQ(board.number, "42");
    EXPECT_STREQ(board.place, "L2 P1");
    EXPECT_STREQ(board.gap, "+0.0 ");  // a single rider
    EXPECT_STREQ(board.last, "");
    EXPECT_STREQ(board.best, "");

    ride_laps(r, {70, 61.25, 60.5}, lap_end_gate(3) + 1);  // lap index 3
    set_standings({entry_of(0)});
    build_pit_board(0, &board);
    EXPECT_STREQ(board.place, "L4 P1");
    EXPECT_STREQ(board.last, "Last - 1:00.5 ");
    EXPECT_STREQ(board.best, "Best - 1:00.5");
    ride_laps(r, {70, 59.75, 60.5}, lap_end_gate(3) + 1);
    set_standings({entry_of(0)});
    build_pit_board(0, &board);
    EXPECT_STREQ(board.last, "Last - 1:00.5 ");
    EXPECT_STREQ(board.best, "Best - 0:59.7");

    // A time trial shows its own last and best laps and no lap.
    time_trial_mode = 1;
    // These values differ from the 60.5 s and 59.75 s still stored in the gate ticks, so the texts
    // show that a time trial reads its own counters: 128 * 59 + 64 ticks is 59.5 s.
    last_lap_ticks = 128 * 61;
    best_lap_ticks = 128 * 59 + 64;
    build_pit_board(0, &board);
    EXPECT_STREQ(board.place, "P1");
    EXPECT_STREQ(board.last, "Last - 1:01.0 ");
    EXPECT_STREQ(board.best, "Best - 0:59.5");
    time_trial_mode = 0;
    last_lap_ticks = best_lap_ticks = 0;
}

// Rider 42 takes 640 ticks a gate and rider 20 takes 700, so at gate 23 they are 23 * 60 = 1380
// ticks apart. That is 10.78 s, and the gap is rounded to 10.8 where lap times are cut. The leader
// sees it with a plus, the second rider with a minus.
TEST_F(hud_texts, the_leader_shows_its_lead_and_the_table_its_zero_gap)
{
    rider *a = riders[0], *b = riders[1];
    for (int32_t g = 0; g < 24; g++) {
        store_gate_tick(a, g, start_tick + 640 * g);
        store_gate_tick(b, g, g == 5 ? -1 : start_tick + 700 * g);
    }
    a->gates_passed = b->gates_passed = 24;
    set_standings({entry_of(0), entry_of(1)});
    pit_board_text board;
    build_pit_board(0, &board);
    EXPECT_STREQ(board.gap, "+10.8 ");  // 60 ticks a gate over 23 gates
    build_pit_board(1, &board);
    EXPECT_STREQ(board.gap, "-10.8 ");
    EXPECT_STREQ(board.place + 2, " P2");

    static results_table table;
    build_results_table(&table);
    EXPECT_EQ(table.title, nullptr);  // nobody has finished

    // One finisher is enough for a table, but it stays unofficial while the other rider is still
    // racing: final is 0, the total time is empty and rider 20 has no row.
    a->finished = 1;
    build_results_table(&table);
    ASSERT_STREQ(table.title, "Unofficial Results");
    EXPECT_EQ(table.final, 0);
    ASSERT_EQ(table.row_count, 1);  // only the finished rider
    EXPECT_STREQ(table.rows[0].place, "1");
    EXPECT_STREQ(table.rows[0].number, " 42");
    EXPECT_STREQ(table.rows[0].gap, "  0.000");
    EXPECT_EQ(table.total[0], '\0');

    b->finished = 1;
    race_tick = start_tick + 20000;
    update_standings();
    ASSERT_EQ(results_written, 1);
    build_results_table(&table);
    ASSERT_STREQ(table.title, "Final Results");
    ASSERT_EQ(table.row_count, 2);
    EXPECT_STREQ(table.rows[0].number, " 42");
    EXPECT_STREQ(table.rows[0].gap, "  0.000");
    EXPECT_STREQ(table.rows[1].place, "2");
    EXPECT_STREQ(table.rows[1].number, " 20");
    char laps[16];
    snprintf(laps, sizeof laps, "L%d", laps_of_gates(24));
    EXPECT_STREQ(table.rows[1].laps, laps);
    char best[16];
    snprintf(best, sizeof best, "(%d)", best_lap(a));
    EXPECT_STREQ(table.rows[0].best_lap, best);
    char total[64];
    format_thousandths(total, sizeof total, 640 * 23 * tick_length);
    EXPECT_EQ(std::string(table.total), std::string("Total Race Time: ") + total);
    // Rider 20 skipped gate 5 faster than it is ridden: a penalty.
    int32_t penalty = final_standings[1].last_gate_tick - rider_gate_tick(b, 23);
    ASSERT_GT(penalty, 0);
    ASSERT_EQ(table.penalty_count, 1);
    char expected[160];
    snprintf(expected, sizeof expected, " 20 penalized %.2f seconds for cutting track", penalty * tick_length);
    EXPECT_STREQ(table.penalties[0], expected);
    char gap[32];
    snprintf(gap, sizeof gap, "%7.3f", (1380 + penalty) * tick_length);
    EXPECT_STREQ(table.rows[1].gap, gap);
}

// A lapper is a lap ahead and comes up from behind on the road. Both riders are compared at the
// same place: the watched rider's last gate gs - 1 and, a lap later, the other's gate gs + lap -
// 1. A difference of 2.5 s, or 320 ticks, is listed and 3.5 s is too far; at 0 or -1 the other
// rider is not behind.
TEST_F(hud_texts, lappers_within_3_seconds_and_15_seconds_of_the_watched_rider)
{
    rider *ahead = riders[1], *watched = riders[0];
    int32_t gs = lap_end_gate(2) + 1;  // the watched rider is on lap index 2
    int32_t lap = normal_lap_length;
    for (int32_t g = 0; g < gs; g++)
        store_gate_tick(watched, g, 1000 + 200 * g);
    watched->gates_passed = gs;
    int32_t x = rider_gate_tick(watched, gs - 1);  // the place the lapper passes a lap later
    for (int32_t g = 0; g < gs + lap; g++)
        store_gate_tick(ahead, g, 500 + 100 * g);
    ahead->gates_passed = gs + lap;

    const struct {
        double seconds;
        bool listed;
    } cases[] = {{2.5, true}, {3.5, false}, {0, false}, {-1, false}};
    for (const auto &c : cases) {
        store_gate_tick(ahead, gs + lap - 1, x + (int32_t)(c.seconds * 128));
        set_standings({entry_of(1), entry_of(0)});
        char text[1024];
        build_lappers(0, text, sizeof text);
        EXPECT_STREQ(text, c.listed ? " 20 (2.5) " : "") << c.seconds;
        build_lappers(1, text, sizeof text);  // nobody is ahead of the leader
        EXPECT_STREQ(text, "");
    }

    // The watched rider went on 16 s past that place: too long ago.
    store_gate_tick(watched, gs, x + 16 * 128);
    watched->gates_passed = gs + 1;
    store_gate_tick(ahead, gs + lap - 1, x + 320);
    set_standings({entry_of(1), entry_of(0)});
    char text[1024];
    build_lappers(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    store_gate_tick(watched, gs, x + 14 * 128);
    set_standings({entry_of(1), entry_of(0)});
    build_lappers(0, text, sizeof text);
    EXPECT_STREQ(text, " 20 (2.5) ");

    // A track without a normal lap has no lappers.
    int32_t saved = normal_lap_length;
    normal_lap_length = 0;
    build_lappers(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    normal_lap_length = saved;
}

// Each case rides laps of 70, 61.25 and 59.75 s, then may remove a lap-ending tick. Without the
// end of lap 1, lap 2 has no start but lap 3 still counts. Without the end of lap 2 both lose
// their time, and as lap 1 is left out there is no best: the table shows lap 0 with a zero time,
// the pit board nothing.
TEST_F(hud_texts, the_table_counts_laps_and_best_laps_as_the_results_do)
{
    // Lap 1 is never the best; a lap whose starting or ending gate has no
    // tick has no time and cannot be the best either.
    const struct {
        std::vector<int32_t> untimed;  // lap-ending gates of unknown tick
        const char *best_lap, *best_time, *board_best;
    } cases[] = {
        {{}, "(3)", "0:59.750", "Best - 0:59.7"},
        {{lap_end_gate(1)}, "(3)", "0:59.750", "Best - 0:59.7"},
        {{lap_end_gate(2)}, "(0)", "0:00.000", ""},  // laps 2 and 3 both untimed
    };
    rider *r = riders[0];
    static results_table table;
    for (const auto &c : cases) {
        ride_laps(r, {70, 61.25, 59.75}, lap_end_gate(3) + 1);
        for (int32_t g : c.untimed)
            store_gate_tick(r, g, -1);
        r->finished = 1;
        set_standings({entry_of(0)});
        build_results_table(&table);
        ASSERT_EQ(table.row_count, 1);
        EXPECT_STREQ(table.rows[0].laps, "L3");
        EXPECT_STREQ(table.rows[0].best_lap, c.best_lap) << c.untimed.size();
        EXPECT_STREQ(table.rows[0].best_time, c.best_time) << c.untimed.size();
        pit_board_text board;
        build_pit_board(0, &board);
        EXPECT_STREQ(board.best, c.board_best) << c.untimed.size();
    }

    // Without a normal lap there are no laps to count, as on the pit board.
    int32_t saved = normal_lap_length;
    normal_lap_length = 0;
    build_results_table(&table);
    ASSERT_EQ(table.row_count, 1);
    EXPECT_STREQ(table.rows[0].laps, "L0");
    EXPECT_STREQ(table.rows[0].best_lap, "(0)");
    normal_lap_length = saved;
}

// The banner is opaque at tick 256 and gone at 384. At 320, halfway between, the alpha is (384 -
// 320) / 128 = 0.5, and from 384 no lines are built.
TEST_F(hud_texts, start_banner_shows_track_and_race_length)
{
    ASSERT_TRUE(track_title);
    const std::string title = track_title;
    char lines[2][128];
    time_limit = (int32_t)(3 * 60 / tick_length);
    race_laps = 2;
    const struct {
        int32_t tick;
        float alpha;
    } times[] = {{0, 1}, {256, 1}, {320, 0.5f}};
    for (const auto &t : times) {
        race_tick = t.tick;
        ASSERT_EQ(build_start_banner(lines), 2);
        EXPECT_EQ(lines[0], title);
        EXPECT_STREQ(lines[1], "3 minutes + 2 laps");
        EXPECT_FLOAT_EQ(start_banner_alpha(), t.alpha) << t.tick;
    }
    race_tick = 384;
    EXPECT_EQ(build_start_banner(lines), 0);

    race_tick = 0;
    // A part that is 0 is left out together with the plus sign, so the minutes or the laps can
    // stand alone.
    race_laps = 0;
    ASSERT_EQ(build_start_banner(lines), 2);
    EXPECT_STREQ(lines[1], "3 minutes");
    time_limit = 0;
    race_laps = 5;
    ASSERT_EQ(build_start_banner(lines), 2);
    EXPECT_STREQ(lines[1], "5 laps");
}

// The drawing, read back from a window of 640 x 480.
struct hud_drawing : ::testing::Test {
    static constexpr int width = 640, height = 480;
    std::vector<uint8_t> pixels;

    // A framebuffer of 0 means that none was made, which TearDown checks after a skipped SetUp.
    // buffers[0] holds the colours, buffers[1] the depth.
    uint32_t framebuffer = 0, buffers[2] = {};

    void SetUp() override
    {
        main_window = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!main_window)
            GTEST_SKIP() << "no display for a GL window";
        load_gl_extensions();
        if (!has_framebuffer_object)
            GTEST_SKIP() << "no framebuffer objects";
        // A picture of its own size, with a depth buffer the scene's state can fail.
        glext.glGenFramebuffersEXT(1, &framebuffer);
        glext.glGenRenderbuffersEXT(2, buffers);
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glext.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers[0]);
        glext.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        glext.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                           buffers[0]);
        glext.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, buffers[1]);
        glext.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT16, width, height);
        glext.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                           buffers[1]);
        ASSERT_EQ(glext.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
        window_width = width;
        window_height = height;
        set_projection(width, height, 60);
        // The dial opaque blue; each gear cell its own colour.
        std::vector<uint8_t> dial(16 * 16 * 4);
        for (size_t i = 0; i < dial.size(); i += 4) {
            dial[i + 2] = 255;
            dial[i + 3] = 255;
        }
        tach_texture = create_texture_single(dial.data(), 16, 16, 4);
        std::vector<uint8_t> atlas(64 * 64 * 4);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                uint8_t *p = &atlas[(size_t)(y * 64 + x) * 4];
                // The integer divisions pick one of 3 x 3 cells: x = 50, y = 30 gives column 2,
                // row 1, cell 5, coloured 100, 150, 128. Red rises and green falls by 20 a cell,
                // so a pixel read back tells its cell.
                int cell = y * 3 / 64 * 3 + x * 3 / 64;
                const uint8_t c[4] = {(uint8_t)(20 * cell), (uint8_t)(250 - 20 * cell), 128, 255};
                memcpy(p, c, 4);
            }
        shifter_texture = create_texture_single(atlas.data(), 64, 64, 4);
        ASSERT_NE(tach_texture, 0u);
        ASSERT_NE(shifter_texture, 0u);
    }
    void TearDown() override
    {
        // googletest runs TearDown after a skip in SetUp too, so the steps have to cope with what
        // was not made: no window, no framebuffer, or texture names of 0, which glDeleteTextures
        // ignores.
        if (!main_window)
            return;
        glDeleteTextures(1, &tach_texture);
        glDeleteTextures(1, &shifter_texture);
        tach_texture = shifter_texture = 0;
        if (framebuffer) {
            glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glext.glDeleteRenderbuffersEXT(2, buffers);
            glext.glDeleteFramebuffersEXT(1, &framebuffer);
        }
        close_gl_window(main_window);
        main_window = nullptr;
    }
    void read_back()
    {
        pixels.assign((size_t)width * height * 3, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    }
    const uint8_t *at(int x, int y) const { return &pixels[(size_t)(y * width + x) * 3]; }
    // The dial's centre in pixels from the bottom-left corner, and its radius.
    static void dial(double *cx, double *cy, double *radius)
    {
        // At a height of 480 this is 56 pixels, which puts the centre at 584, 56: the dial touches
        // the right and the bottom edge.
        double s = 0.23340251 * height / 2;  // the dial's half-size: 0.2334 of h
        *cx = width - s;
        *cy = s;
        *radius = s;
    }
    // What the scene leaves on: the HUD must not depend on it.
    static void scene_state()
    {
        glClearColor(0, 0, 0, 1);
        // With the depth cleared to 0 and GL_LESS as the test, no fragment can pass. HUD drawing
        // that left the depth test on would vanish, and fog, lighting or culling left on could
        // change its colours or drop its faces.
        glClearDepth(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glEnable(GL_FOG);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
    }
};

// The angle is measured from the picture: the offsets of the red pixels from the dial's centre are
// summed, and the sum points along the needle. atan2 gets x before y, so the angle runs from
// straight up towards the right, as in tach_needle_degrees: a sum to the right with sy = 0 gives
// 90 degrees.
TEST_F(hud_drawing, the_needle_turns_with_the_rpm)
{
    const struct {
        float rpm, degrees;
    } cases[] = {{0, -135}, {12000, 67.5f}, {16000, 135}};
    for (const auto &c : cases) {
        scene_state();
        draw_race_hud(-1);  // no rider: nothing but the banner
        begin_hud_state();
        draw_tachometer(c.rpm, 0);
        end_hud_state();
        read_back();
        double cx, cy, radius;
        dial(&cx, &cy, &radius);
        double sx = 0, sy = 0;
        int count = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const uint8_t *p = at(x, y);
                // The rest of the dial has no red in it: its face is blue and the cell of gear 0
                // is 0, 250, 128.
                if (p[0] > 150 && p[1] < 60 && p[2] < 60) {
                    // The needle's red lies only inside the dial.
                    ASSERT_LT(std::hypot(x + 0.5 - cx, y + 0.5 - cy), radius) << x << "," << y;
                    sx += x + 0.5 - cx;
                    sy += y + 0.5 - cy;
                    count++;
                }
            }
        ASSERT_GT(count, 50) << c.rpm;
        double degrees = std::atan2(sx, sy) * 180 / M_PI;
        EXPECT_NEAR(degrees, c.degrees, 2.0) << c.rpm;
        EXPECT_EQ(at((int)cx, (int)(cy + radius * 0.9))[2], 255) << "the dial in blue";
    }
}

TEST_F(hud_drawing, without_a_rider_the_map_shows_and_no_arrow)
{
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) {
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    uint32_t map = create_texture_single(green.data(), 8, 8, 4);
    ASSERT_NE(map, 0u);
    track_map_texture = (int32_t)map;
    terrain *saved_terrain = track_terrain;
    float saved_width = terrain_storage.world_width;
    track_terrain = &terrain_storage;
    terrain_storage.world_width = 1000;
    int32_t saved_count = standings_count;
    standings_count = 0;
    race_tick = 1000;  // the banner has gone

    scene_state();
    draw_race_hud(-1);
    read_back();
    // The map: a square 0.467 h wide in the top-right corner.
    int side = (int)(0.46680503 * height / 2);
    // side is 112 pixels, so the map's centre lies at 584, 424 from the bottom left. The point
    // tested next is 3 pixels left of the map's edge and must still have the cleared black.
    const uint8_t *centre = at(width - side / 2, height - side / 2);
    EXPECT_EQ(centre[0], 0);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(at(width - side - 3, height - side / 2)[1], 0) << "nothing left of it";
    int red = 0;
    for (size_t i = 0; i < pixels.size(); i += 3)
        red += pixels[i] > 150 && pixels[i + 1] < 60;
    EXPECT_EQ(red, 0) << "no arrow";

    glDeleteTextures(1, &map);
    track_map_texture = 0;
    terrain_storage.world_width = saved_width;
    track_terrain = saved_terrain;
    standings_count = saved_count;
    race_tick = 0;
}

// Angles from straight up towards the right; colours from inside to outside.
TEST_F(hud_drawing, an_arc_band_covers_its_angles_between_its_radii)
{
    scene_state();
    begin_hud_state();
    // At distance 1 a unit scaled by screen_half_height is half the window's height, so a radius
    // of 1 below means 240 pixels.
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    float s = screen_half_height;
    glScalef(s, s, s);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const float inner[4] = {1, 0, 0, 1}, outer[4] = {0, 0, 1, 1};
    draw_arc_band(-(float)M_PI / 2, 0, 0.5f, 1, inner, outer);  // the upper left quarter
    end_hud_state();
    read_back();
    double r = height / 2.0;  // one unit: half the window height
    auto pixel = [&](double angle_degrees, double radius) {
        double a = angle_degrees * M_PI / 180;
        return at((int)(width / 2 + radius * r * std::sin(a)), (int)(height / 2 + radius * r * std::cos(a)));
    };
    const uint8_t *in = pixel(-45, 0.55), *out = pixel(-45, 0.95), *mid = pixel(-10, 0.75);
    // The colour blends across the band: radius 0.55 is a tenth of the way from 0.5 to 1, so about
    // 229 red and 25 blue, and 0.95 is the reverse. At 0.75 the two share the brightness, so their
    // sum is tested.
    EXPECT_GT(in[0], 200);
    EXPECT_LT(in[2], 60);
    EXPECT_GT(out[2], 200);
    EXPECT_LT(out[0], 60);
    EXPECT_GT(mid[0] + mid[2], 200);
    for (double angle : {45.0, 135.0, -135.0})
        EXPECT_EQ(pixel(angle, 0.75)[0] + pixel(angle, 0.75)[2], 0) << angle;
    EXPECT_EQ(pixel(-45, 0.3)[0] + pixel(-45, 0.3)[2], 0) << "inside the inner radius";
}

// Gears 1 and 6 lie off the middle row, so an atlas drawn upside down would show the colours of
// cells 7 and 0. Gear 4 is the middle cell, which a flip leaves in place.
TEST_F(hud_drawing, the_gear_symbol_comes_from_its_atlas_cell)
{
    for (int32_t gear : {4, 1, 6}) {
        scene_state();
        begin_hud_state();
        // At 8000 rpm the needle points straight up, so the spot sampled below the centre shows
        // the symbol and not the needle.
        draw_tachometer(8000, gear);
        end_hud_state();
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the scene's state is back";
        read_back();
        double cx, cy, radius;
        dial(&cx, &cy, &radius);
        int32_t column, row;
        shifter_cell(gear, &column, &row);
        int cell = row * 3 + column;
        const uint8_t *p = at((int)cx, (int)cy - (int)(radius * 0.15));
        EXPECT_NEAR(p[0], 20 * cell, 2) << gear;
        EXPECT_NEAR(p[1], 250 - 20 * cell, 2) << gear;
        EXPECT_NEAR(p[2], 128, 2) << gear;
    }
}

} // namespace
