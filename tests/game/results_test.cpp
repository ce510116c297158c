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
