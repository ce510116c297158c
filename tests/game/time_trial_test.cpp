// Time trials: each lap recorded, the fastest kept as the ghost to race.
#include "race_fixture.h"

#include <sys/stat.h>

namespace {

using race_test::race_fixture;

int64_t file_size(const std::string &path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 ? (int64_t)s.st_size : -1;
}

class time_trial : public race_fixture {
protected:
    std::string fast, last;
    void SetUp() override
    {
        race_fixture::SetUp();
        fast = user_file("rabbithill/fastlap.krdemo");
        last = user_file("rabbithill/lastlap.krdemo");
        restart_race(nullptr, 0, 0, 0, 1000, 0);
        ASSERT_EQ(riders[0]->gates_passed, 10);
        // The bike stands just behind the checkpoint before the lap line.
        put_through(riders[0], 10);
        ASSERT_EQ(riders[0]->gates_passed, 11);
    }
    /// One lap through positions 12 .. 23, `every` ticks a gate; the ticks it took.
    int32_t lap(int32_t every)
    {
        int32_t begin = rider_gate_tick(riders[0], 11);
        for (int32_t g = 12; g <= 23; g++) {
            run(every - 1);
            put_through(riders[0], g);
        }
        return race_tick - 1 - begin;
    }
    /// The frames a lap recording holds after its header.
    int64_t frames(const std::string &path)
    {
        std::string text = kr_test::read_file(path);
        size_t at = 0;
        for (int line = 0; line < 4 && at != std::string::npos; line++)  // header, track, one rider
            at = text.find('\n', at) + 1;
        return ((int64_t)text.size() - (int64_t)at) / 39;
    }
};

TEST_F(time_trial, the_fastest_lap_becomes_the_ghost)
{
    put_through(riders[0], 11);  // the first lap line: recording starts
    EXPECT_EQ(file_size(fast), -1) << "nothing recorded yet";
    EXPECT_GE(file_size(last), 0);
    EXPECT_FALSE(riders[1]);

    int32_t first = lap(10);
    ASSERT_GT(file_size(fast), 0) << "the first lap ever is the fastest";
    // One frame a tick from the tick after the lap line to the next lap line.
    EXPECT_EQ(frames(fast), first + 1);
    EXPECT_EQ(best_lap_ticks, first);
    EXPECT_EQ(last_lap_ticks, first);
    ASSERT_TRUE(riders[1]) << "its ghost rides along";
    EXPECT_EQ(rider_kinds[1], 1);

    int32_t quicker = lap(5);
    ASSERT_LT(quicker, first);
    EXPECT_EQ(frames(fast), quicker + 1) << "a faster lap replaces it";
    EXPECT_EQ(best_lap_ticks, quicker);
    std::string kept = kr_test::read_file(fast);

    int32_t slower = lap(20);
    EXPECT_EQ(last_lap_ticks, slower);
    EXPECT_EQ(best_lap_ticks, quicker);
    EXPECT_EQ(kr_test::read_file(fast), kept) << "a slower lap leaves it";

    // The last lap's file gone: the copy cannot start and the ghost stays.
    run(1);
    ASSERT_EQ(unlink(last.c_str()), 0);
    lap(3);
    EXPECT_EQ(kr_test::read_file(fast), kept) << "a failed copy leaves it";
}

} // namespace
