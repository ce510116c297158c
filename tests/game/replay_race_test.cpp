// Replays of whole races on the sample track: a recorded race played back
// takes its riders through the gates on the recorded ticks, its race closes
// as the recorded one did, and skipping back through it opens it again.
#include "race_fixture.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using race_test::race_fixture;

using race_test::gate_table;
using race_test::gate_ticks;

std::vector<std::array<double, 3>> chassis_positions()
{
    std::vector<std::array<double, 3>> all;
    for (rider *r : riders)
        if (r) {
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            all.push_back({p[0], p[1], p[2]});
        }
    return all;
}

/// The player in `slot` rides for the next gate once the gates are down.
void drive(int32_t slot)
{
    controls c = race_test::drive_to_next_gate(riders[slot], race_tick > start_tick + 16 ? 0.6f : 0.0f);
    apply_bike_controls(riders[slot], &c);
}

void expect_gates_within_a_tick(const gate_table &played, const gate_table &recorded)
{
    ASSERT_EQ(played.size(), recorded.size());
    for (size_t k = 0; k < recorded.size(); k++) {
        ASSERT_EQ(played[k].size(), recorded[k].size()) << "rider " << k;
        for (size_t g = 0; g < recorded[k].size(); g++)
            EXPECT_LE(std::abs(played[k][g] - recorded[k][g]), 1) << "rider " << k << " gate " << g;
    }
}

} // namespace

struct replay_race : race_fixture {
    /// Plays demos/<name> back with every slot taking a recorded rider.
    void play(const char *name)
    {
        std::string file = std::string("@demos/") + name;
        playback_file = file.c_str();
        std::vector<int32_t> codes = race_test::lineup_of({});
        restart_race(codes.data(), 1, 0, 0, 1000, 0);
        playback_file = nullptr;
    }
    void keep_replay(const char *name)
    {
        write_user_file(std::string("demos/") + name, kr_test::read_file(user_file("demos/default.krdemo")));
    }
};

TEST_F(replay_race, ARecordedRacePlaysBackThroughTheSameGates)
{
    // Two computer riders and the player at the end of the row.
    restart({2, 2, 0, 0, 0, 0, 0, 0, 0, 1}, 3, 0, 1);
    ASSERT_NE(replay_out, nullptr);
    int32_t ticks = start_tick + 3000;
    for (int32_t k = 0; k < ticks; k++) {
        drive(9);
        step_race();
    }
    gate_table recorded = gate_ticks();
    auto recorded_places = chassis_positions();
    ASSERT_EQ(recorded.size(), 3u);
    for (const auto &rider_gates : recorded)
        ASSERT_GE(rider_gates.size(), 1u) << "every rider passed gates";
    int32_t recorded_start = start_tick;
    std::vector<std::string> numbers;
    for (rider *r : riders)
        if (r)
            numbers.push_back(rider_number(r));
    keep_replay("race.krdemo");

    play("race.krdemo");
    ASSERT_NE(replay_in, nullptr);
    EXPECT_STREQ(track_dir, "rabbithill");
    EXPECT_EQ(start_tick, recorded_start);
    for (int32_t slot : {0, 1, 2}) {
        ASSERT_NE(riders[slot], nullptr);
        EXPECT_EQ(rider_kinds[slot], 1);
    }
    EXPECT_EQ(riders[3], nullptr);
    for (size_t k = 0; k < numbers.size(); k++)
        EXPECT_EQ(numbers[k], rider_number(riders[k]));
    run(ticks + 2);
    expect_gates_within_a_tick(gate_ticks(), recorded);
    // Where the recording ended, the riders stand.
    auto places = chassis_positions();
    ASSERT_EQ(places.size(), recorded_places.size());
    for (size_t k = 0; k < places.size(); k++)
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(places[k][i], recorded_places[k][i], 0.01) << "rider " << k;
}

TEST_F(replay_race, APlayedRaceClosesAndSkippingBackOpensItAgain)
{
    // A computer rider alone rides one lap.
    restart({2}, 1, 0, 1);
    for (int32_t k = 0; k < 40000 && !results_written; k++)
        step_race();
    ASSERT_TRUE(results_written) << "the lap was not finished";
    gate_table recorded = gate_ticks();
    int32_t finish_tick = race_tick;
    keep_replay("lap.krdemo");
    size_t replay_size = kr_test::read_file(user_file("demos/lap.krdemo")).size();
    remove(user_file("results.txt").c_str());

    play("lap.krdemo");
    ASSERT_NE(replay_in, nullptr);
    // One frame for the restart and one for every tick after it.
    EXPECT_EQ(replay_size, (size_t)replay_data_start + (size_t)(finish_tick + 1) * 39);
    EXPECT_FALSE(results_written);
    while (!results_written && race_tick < finish_tick + 8)
        step_race();
    EXPECT_TRUE(results_written);
    EXPECT_LE(std::abs(race_tick - finish_tick), 1);
    expect_gates_within_a_tick(gate_ticks(), recorded);
    std::string results = kr_test::read_file(user_file("results.txt"));
    EXPECT_NE(results.find("Track=rabbithill"), std::string::npos) << results;
    remove(user_file("results.txt").c_str());

    // Back by a second: the last gate is taken away and the race is open.
    int32_t gates = riders[0]->gates_passed, closed_tick = race_tick;
    seek_replay(-1.0);
    EXPECT_FALSE(results_written);
    EXPECT_EQ(riders[0]->gates_passed, gates - 1);
    EXPECT_FALSE(riders[0]->finished);
    EXPECT_EQ(race_tick, closed_tick - 128);
    // Riding on, it closes again and writes its results a second time.
    while (!results_written && race_tick < finish_tick + 8)
        step_race();
    EXPECT_TRUE(results_written);
    EXPECT_NE(kr_test::read_file(user_file("results.txt")).find("Track=rabbithill"), std::string::npos);
}

namespace {

/// The seconds of every gate time and total time in a results file, in order.
std::vector<double> results_times(const std::string &text)
{
    std::vector<double> times;
    size_t rows = text.find("\r\n", text.find("Best Time"));
    for (size_t at = rows; at < text.size();) {
        size_t end = text.find("\r\n", at + 2);
        std::string line = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
        int minutes = 0, seconds = 0, millis = 0;
        size_t bar = line.find(" | ");
        if (bar != std::string::npos && line.find(':') != std::string::npos) {
            // A row: the total time after the third bar.
            size_t third = line.find(" | ", line.find(" | ", bar + 3) + 3);
            if (sscanf(line.c_str() + third + 3, "%d:%d.%d", &minutes, &seconds, &millis) == 3)
                times.push_back(minutes * 60 + seconds + millis / 1000.0);
        } else if (line.find('.') != std::string::npos) {
            std::istringstream gates(line);
            for (double t; gates >> t;)
                times.push_back(t);
        }
        at = end == std::string::npos ? text.size() : end;
    }
    return times;
}

} // namespace

TEST_F(replay_race, TheProgramPlaysAReplayNamedOnItsCommandLineToItsResults)
{
    if (kr_test::run_command("command -v xvfb-run > /dev/null") != 0)
        GTEST_SKIP() << "no xvfb-run";
    restart({2}, 1, 0, 1);
    for (int32_t k = 0; k < 40000 && !results_written; k++)
        step_race();
    ASSERT_TRUE(results_written) << "the lap was not finished";
    std::string recorded = kr_test::read_file(user_file("results.txt"));
    // The program's own user folder, with the replay beside it.
    kr_test::temp_dir program;
    program.write("lap.krdemo", kr_test::read_file(user_file("demos/default.krdemo")));
    std::string results = program.file("Kestrun/results.txt");
    kr_test::run_command(
        "cd '" + program.path() + "' && (XDG_DATA_HOME='" + program.path() + "' KR_HOME='" + race_test::sample_data_dir() +
        "' ASAN_OPTIONS=detect_leaks=0 MESA_SHADER_CACHE_DISABLE=true xvfb-run -a -s '-screen 0 640x480x24' "
        "bash -c '\"$0\" --nosound --warp lap.krdemo & echo $! > pid; wait $!' '" KR_BINARY_DIR "/kestrun'"
        " > out.txt 2>&1; echo $? > status) > /dev/null 2>&1 &");
    // Warp mode goes on to a race of its own once the replay's has closed:
    // its file is taken as soon as it is whole.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(200);
    while (kr_test::read_file(results).size() < recorded.size() && std::chrono::steady_clock::now() < end &&
           kr_test::read_file(program.file("status")).empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string played = kr_test::read_file(results);
    kr_test::run_command("kill $(cat '" + program.file("pid") + "') 2> /dev/null");
    for (int k = 0; k < 100 && kr_test::read_file(program.file("status")).empty(); k++)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(played.size(), recorded.size()) << played << kr_test::read_file(program.file("out.txt"));
    // The same race: same track, rider, bike, laps and gates, each within a tick.
    auto masked = [](std::string text) {
        size_t date = text.find("Date=");
        return text.substr(0, date) + text.substr(text.find("\r\n", date));
    };
    std::string head = masked(recorded);
    EXPECT_EQ(masked(played).substr(0, head.find(':', head.find("Best Time"))),
              head.substr(0, head.find(':', head.find("Best Time"))));
    std::vector<double> want = results_times(recorded), got = results_times(played);
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(want.size(), 2u);
    for (size_t k = 0; k < want.size(); k++)
        EXPECT_NEAR(got[k], want[k], tick_length + 0.001) << k;
}
