// The results file of a closed race against one written by hand.
#include "race_fixture.h"

#include <regex>

namespace {

using race_test::race_fixture;

TEST_F(race_fixture, results_file_lists_finishers_and_their_gates)
{
    restart({1042, 1020}, 2);
    rider *a = riders[0], *b = riders[1];
    ASSERT_STREQ(rider_number(a), "42");
    ASSERT_STREQ(rider_number(b), "20");
    for (int32_t g = 0; g < 24; g++) {
        store_gate_tick(a, g, start_tick + 640 * g);  // gate 0 at the drop itself
        store_gate_tick(b, g, g == 5 ? -1 : start_tick + 700 * g);
    }
    a->gates_passed = b->gates_passed = 24;
    a->finished = b->finished = 1;
    race_tick = start_tick + 20000;
    update_standings();
    ASSERT_EQ(results_written, 1);

    std::string written = kr_test::read_file(user_file("results.txt"));
    std::smatch date;
    ASSERT_TRUE(std::regex_search(written, date, std::regex("\\|Date=([0-9]+)\r\n")));
    EXPECT_NEAR(std::stod(date[1]), (double)time(nullptr), 60);
    written = std::regex_replace(written, std::regex("\\|Date=[0-9]+\r\n"), "|Date=*\r\n");
    EXPECT_EQ(written, kr_test::read_file(std::string(KR_SOURCE_DIR) + "/tests/game/data/results.txt"));
}

TEST_F(race_fixture, a_race_whose_winner_has_not_finished_writes_no_results)
{
    // Online a rider that has left counts as done: the race closes, but the
    // leader has not finished.
    restart({2, 2});
    net_socket = 12345;
    client_slot = 0;
    riders[0]->finished = 1;
    riders[1]->gates_passed = 3;
    for (int32_t g = 0; g < 3; g++)
        store_gate_tick(riders[1], g, start_tick + g);
    slot_last_tick[1] = race_tick - 200;
    update_standings();
    EXPECT_EQ(results_written, 1);
    EXPECT_EQ(kr_test::read_file(user_file("results.txt")), "");
}

} // namespace

namespace {

TEST_F(race_fixture, a_played_replay_ends_where_its_race_ended)
{
    restart({1}, 1, 0, 1);  // one lap, recorded
    run(start_tick + 10);
    for (int32_t g = 0; g < 12; g++) {
        run(3);
        put_through(riders[0], g);
    }
    ASSERT_TRUE(riders[0]->finished);
    ASSERT_EQ(results_written, 1);
    std::vector<int32_t> recorded;
    for (int32_t g = 0; g < 12; g++)
        recorded.push_back(rider_gate_tick(riders[0], g));
    ASSERT_EQ(unlink(user_file("results.txt").c_str()), 0);

    // Played back from the default replay with 1000 laps asked for.
    std::vector<int32_t> none(rider_slot_count, 0);
    playback_file = nullptr;
    restart_race(none.data(), 1, 0, 0, 1000, 0);
    ASSERT_TRUE(replay_in);
    EXPECT_EQ(race_laps, 1);
    EXPECT_EQ(final_lap, 1);
    ASSERT_TRUE(riders[0]);
    EXPECT_EQ(rider_kinds[0], 1);
    while (!results_written && race_tick < recorded.back() + 100)
        run(1);
    EXPECT_TRUE(riders[0]->finished);
    // A posed rider is judged on the pose its frame gave: one tick after the rider it recorded.
    for (int32_t g = 0; g < 12; g++)
        EXPECT_EQ(rider_gate_tick(riders[0], g), recorded[(size_t)g] + 1) << g;
    EXPECT_NE(kr_test::read_file(user_file("results.txt")).find("|    1 |   0:"), std::string::npos);
}

} // namespace
