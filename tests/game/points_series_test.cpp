// Points series: the series files, their standings files, totals and ranks,
// and an event recorded from the race.
#include "race_fixture.h"

#include <sstream>

namespace {

using race_test::race_fixture;

// An event as a series file writes it: 40 points, then 40 ranking values.
std::string event_text(const std::string &name, const std::string &track, int minutes, int laps,
                       std::vector<int> points, int ranking)
{
    // Short lists are padded with zeros, so {25, 20, 16} scores nothing from the fourth place
    // down; a list longer than 40 would be cut.
    points.resize(40, 0);
    std::ostringstream out;
    out << name << " " << track << " " << minutes << " " << laps << "\n";
    for (int p : points)
        out << p << " ";
    // Only the first of the 40 ranking values is the caller's; the other 39 are always zero.
    out << "\n" << ranking;
    for (int k = 1; k < 40; k++)
        out << " 0";
    out << "\n";
    return out.str();
}

std::string series_text(const std::string &head, const std::vector<std::string> &events)
{
    // The count line always agrees with the events that follow, so a case that needs a wrong count
    // has to write its text by hand.
    std::string text = head + "\n" + std::to_string(events.size()) + "\n";
    for (const std::string &e : events)
        text += e;
    return text;
}

class series : public race_fixture {
protected:
    int32_t first = 0;
    void SetUp() override
    {
        race_fixture::SetUp();
        first = series_count;
    }
    /// Reads the text as a series file; 1 when it was kept.
    int read(const std::string &name, const std::string &text)
    {
        // The text goes into this test's temporary user folder and is then read back by its bare
        // name, through the same lookup a real series file gets.
        write_user_file(name, text);
        return read_points_series(name.c_str());
    }
    // Needs at least one kept series, since a count of 0 would give index -1. After a dropped file
    // it still refers to the series kept before it.
    points_series &last() { return series_list[series_count - 1]; }
};

TEST_F(series, files_that_parse_and_files_that_are_dropped)
{
    // One name is quoted because it holds a space; the second event's name goes without quotes, so
    // both forms are parsed.
    std::string round1 = event_text("\"Round 1\"", "rabbithill", 5, 2, {25, 20, 16}, 0);
    std::string round2 = event_text("Round2", "testtrack", 0, 3, {10, 8}, 1);
    ASSERT_EQ(read("good.series", series_text("\"Spring Cup\" 3 Amateur 20 42 99", {round1, round2})), 1);
    points_series &p = last();
    EXPECT_STREQ(p.name, "Spring Cup");
    // The standings name is the series file's name with "_standings" added, behind the "@" that
    // makes the lookup start in the user folder.
    EXPECT_STREQ(p.file_name, "@good.series_standings");
    EXPECT_EQ(p.rider_count, 3);
    EXPECT_EQ(p.skill, 1);
    EXPECT_EQ(p.numbers[0], 20);
    EXPECT_EQ(p.numbers[2], 99);
    ASSERT_EQ(p.event_count, 2);
    EXPECT_EQ(p.events_done, 0);
    EXPECT_STREQ(p.events[0].name, "Round 1");
    EXPECT_STREQ(track_dirs[p.events[0].track], "rabbithill");
    EXPECT_STREQ(track_dirs[p.events[1].track], "testtrack");
    EXPECT_EQ(p.events[0].minutes, 5);
    EXPECT_EQ(p.events[1].laps, 3);
    EXPECT_EQ(p.events[0].points[2], 16);
    EXPECT_EQ(p.events[0].points[3], 0);
    EXPECT_EQ(p.events[1].ranking[0], 1);
    // Index 3 is the player, who comes after the three series riders. Places count from 0, so 3 is
    // the last of the four.
    EXPECT_EQ(p.events[0].finish[3], 3) << "nobody has finished an event yet";

    // Each number brings its own leading space, so the result can follow the skill word directly:
    // numbers(39) gives 20 to 58.
    auto numbers = [](int n) {
        std::string text;
        for (int k = 0; k < n; k++) {
            text += ' ';
            text += std::to_string(20 + k);
        }
        return text;
    };
    // In each row, kept is both the expected return value and the expected growth of series_count;
    // skill counts only for kept rows. The cut at 200 characters leaves out the last two ranking
    // values, as the whole text has 205.
    struct {
        const char *why;
        std::string text;
        int kept;
        int32_t skill;
    } cases[] = {
        {"no riders", series_text("Solo 0 Novice", {round1}), 1, 0},
        {"39 riders fill the grid", series_text("Full 39 Expert" + numbers(39), {round1}), 1, 2},
        {"an unknown skill word", series_text("S 1 Pro 20", {round1}), 1, 2},
        {"no events", series_text("Empty 1 Novice 20", {}), 1, 0},
        {"40 riders", series_text("Big 40 Novice" + numbers(40), {round1}), 0, 0},
        {"a negative rider count", series_text("Neg -1 Novice", {round1}), 0, 0},
        {"number 1000", series_text("S 1 Novice 1000", {round1}), 0, 0},
        {"a negative number", series_text("S 1 Novice -3", {round1}), 0, 0},
        {"a negative event count", "S 1 Novice 20\n-1\n", 0, 0},
        {"a huge event count, one event", "S 1 Novice 20\n2000000000\n" + round1, 0, 0},
        {"an unknown track", series_text("S 1 Novice 20", {event_text("R", "nowhere", 1, 1, {}, 0)}), 0, 0},
        {"a track outside the data", series_text("S 1 Novice 20", {event_text("R", "../rabbithill", 1, 1, {}, 0)}),
         0, 0},
        {"the ranking table cut short", series_text("S 1 Novice 20", {round1}).substr(0, 200), 0, 0},
        {"a word for a number", series_text("S one Novice 20", {round1}), 0, 0},
        {"a name of 1024 characters", series_text(std::string("\"").append(1024, 'n').append("\" 1 Novice 20"), {round1}), 0, 0},
        {"an unterminated name", "\"S 1 Novice 20\n1\n", 0, 0},
        {"an empty file", "", 0, 0},
    };
    // A separate file name for each row keeps one case's files from being found by the next.
    int k = 0;
    for (const auto &c : cases) {
        int32_t count = series_count;
        EXPECT_EQ(read("case" + std::to_string(k++) + ".series", c.text), c.kept) << c.why;
        EXPECT_EQ(series_count, count + c.kept) << c.why;
        // For a dropped file last() would be an earlier series, so its skill would say nothing
        // about this row.
        if (c.kept) {
            EXPECT_EQ(last().skill, c.skill) << c.why;
        }
    }
    EXPECT_EQ(read_points_series("missing.series"), 0);
}

TEST_F(series, standings_files_round_trip_and_hostile_lines_are_harmless)
{
    std::string e = event_text("R", "rabbithill", 0, 1, {3, 2, 1}, 0);
    ASSERT_EQ(read("cup.series", series_text("Cup 2 Novice 20 42", {e, e, e})), 1);
    points_series &p = last();
    // Only events below this count are written to the standings file, so the third event must
    // leave no line there.
    p.events_done = 2;
    // Indexed by event, then by entrant: the two series riders in file order, then the player.
    // Places count from 0 here.
    int32_t places[2][3] = {{0, 2, 1}, {1, 0, 2}};
    for (int32_t ev = 0; ev < 2; ev++)
        for (int32_t k = 0; k < 3; k++)
            p.events[ev].finish[k] = places[ev][k];
    ASSERT_EQ(save_series_standings(&p), 1);
    // The file counts places from 1, one line per finished event, so {0, 2, 1} becomes "1 3 2 ".
    EXPECT_EQ(kr_test::read_file(user_file("cup.series_standings")), "1 3 2 \n2 1 3 \n");
    // Reading the same series again adds a new entry, and this one picks up the standings file
    // just saved.
    ASSERT_EQ(read_points_series("cup.series"), 1);
    points_series &q = last();
    EXPECT_EQ(q.events_done, 2);
    for (int32_t ev = 0; ev < 2; ev++)
        for (int32_t k = 0; k < 3; k++)
            EXPECT_EQ(q.events[ev].finish[k], places[ev][k]) << ev << " " << k;
    // With no line for the third event, entrant 0 keeps the last place of three, which is 2, and
    // not a place equal to its own index.
    EXPECT_EQ(q.events[2].finish[0], 2) << "not done";

    // Values outside 1..N+1 are clamped; a short line ends the reading.
    write_user_file("cup.series_standings", "0 -5 99999\n2147483648 1 2\n1 2\n3 3 3\n");
    ASSERT_EQ(read_points_series("cup.series"), 1);
    EXPECT_EQ(last().events_done, 2);
    EXPECT_EQ(last().events[0].finish[0], 0);
    EXPECT_EQ(last().events[0].finish[1], 0);
    EXPECT_EQ(last().events[0].finish[2], 2);
    EXPECT_EQ(last().events[1].finish[0], 2);
    // No more events done than the series has; a line longer than any buffer.
    write_user_file("cup.series_standings", "1 2 3\n1 2 3\n1 2 3\n1 2 3\n1 2 3\n");
    ASSERT_EQ(read_points_series("cup.series"), 1);
    EXPECT_EQ(last().events_done, 3);
    write_user_file("cup.series_standings", std::string(5000, '7') + "\n1 2 3\n");
    // The long run of digits is one value where three are needed, so reading stops there and the
    // good line after it does not count.
    ASSERT_EQ(read_points_series("cup.series"), 1);
    EXPECT_EQ(last().events_done, 0);
    write_user_file("cup.series_standings", "x y z\n");
    ASSERT_EQ(read_points_series("cup.series"), 1);
    EXPECT_EQ(last().events_done, 0);
}

TEST_F(series, a_ranking_event_ranks_and_resets_the_totals)
{
    // Two series riders and the player; places score 10, 6, 3.
    std::string plain = event_text("A", "rabbithill", 0, 1, {10, 6, 3}, 0);
    std::string ranking = event_text("B", "rabbithill", 0, 1, {10, 6, 3}, 1);
    std::string level = event_text("C", "rabbithill", 0, 1, {5, 5, 5}, 1);
    ASSERT_EQ(read("rank.series", series_text("Rank 2 Novice 20 42", {plain, ranking, ranking, level})), 1);
    points_series &p = last();
    // Again by event and entrant, with the player as entrant 2.
    int32_t places[4][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    for (int32_t ev = 0; ev < 4; ev++)
        for (int32_t k = 0; k < 3; k++)
            p.events[ev].finish[k] = places[ev][k];
    p.events_done = 4;
    // A gives entrants 0, 1 and 2 the scores 10, 6 and 3; B adds 3, 10 and 6, and the totals are
    // ranked before they are reset.
    compute_series_ranks(&p);
    // After B: 13, 16, 9.
    EXPECT_EQ(p.events[1].rank[1], 0);
    EXPECT_EQ(p.events[1].rank[0], 1);
    EXPECT_EQ(p.events[1].rank[2], 2);
    // After the second B everyone started level: only its own points count.
    EXPECT_EQ(p.events[2].rank[2], 0);
    // The second B alone scores 6, 3 and 10 for entrants 0, 1 and 2.
    EXPECT_EQ(p.events[2].rank[0], 1);
    EXPECT_EQ(p.events[2].rank[1], 2);
    // Equal totals: the better place in the event ranks first.
    EXPECT_EQ(p.events[3].rank[2], 0);
    EXPECT_EQ(p.events[3].rank[1], 1);
    EXPECT_EQ(p.events[3].rank[0], 2);
}

TEST_F(series, an_abandoned_event_is_recorded_from_the_live_standings)
{
    std::string e = event_text("R", "rabbithill", 0, 2, {3, 2, 1}, 0);
    ASSERT_EQ(read("live.series", series_text("Live 2 Novice 42 20", {e, e})), 1);
    // Kept as an index so that the series can be marked and looked up again across several
    // restarts.
    int32_t index = series_count - 1;
    // The player wears number 42 too: placed once, as the player.
    strcpy(settings[setting_number].text, "42");
    // Code 1042 asks for the computer rider with number 42, and code 1 for the player, so the
    // slots are 42, 20 and then the player.
    restart({1042, 1020, 1});
    ASSERT_EQ(rider_kinds[2], 0);
    ASSERT_STREQ(rider_number(riders[2]), "42");
    // The mark is set after the restart because a restart uses it up: it records the race that is
    // ending, then puts entered_series back to -1.
    entered_series = index;
    entered_event = 0;
    // 20 leads 42; the player is furthest ahead but has not finished.
    for (int32_t g = 0; g < 3; g++)
        store_gate_tick(riders[1], g, start_tick + g);
    riders[1]->gates_passed = 3;
    store_gate_tick(riders[0], 0, start_tick);
    riders[0]->gates_passed = 1;
    for (int32_t g = 0; g < 5; g++)
        store_gate_tick(riders[2], g, start_tick + g);
    riders[2]->gates_passed = 5;
    // The gates were stored by hand, so the standings must be brought up to date before the
    // restart reads them.
    update_standings();
    restart({2});  // abandoned
    points_series &p = series_list[index];
    EXPECT_EQ(p.events_done, 1);
    EXPECT_EQ(p.events[0].finish[1], 0) << "20 first";
    EXPECT_EQ(p.events[0].finish[0], 1) << "42 second";
    EXPECT_EQ(p.events[0].finish[2], 2) << "the player did not finish";
    EXPECT_EQ(entered_series, -1);
    // In entrant order, 42 was second, 20 first and the player third, although the player led on
    // gates.
    EXPECT_EQ(kr_test::read_file(user_file("live.series_standings")), "2 1 3 \n");

    // Next event: the player finishes without cutting and is placed where it stands.
    restart({1042, 1020, 1});
    entered_series = index;
    // One event is done, so event 1 is the next one and may be recorded.
    entered_event = 1;
    for (int32_t g = 0; g < 12; g++)
        store_gate_tick(riders[2], g, start_tick + 100 * g);
    riders[2]->gates_passed = 12;
    riders[2]->finished = 1;
    riders[0]->gates_passed = 0;
    update_standings();
    restart({2});
    EXPECT_EQ(p.events_done, 2);
    EXPECT_EQ(p.events[1].finish[2], 0);
    EXPECT_EQ(p.events[1].finish[0], 1) << "then the computer riders, 42 before 20 by slot";
    EXPECT_EQ(p.events[1].finish[1], 2);

    // An event that is not the next one only loses its mark.
    entered_series = index;
    // Two events are done already, so event 0 must not be recorded a second time.
    entered_event = 0;
    restart({2});
    EXPECT_EQ(p.events_done, 2);
    EXPECT_EQ(entered_series, -1);
}

} // namespace
