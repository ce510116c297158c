// Lines files: the writer's text, reading back, scaling, damaged files and failed saves.
#include "autopilot_fixture.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using autopilot_test::line_stats;
using autopilot_test::set_line;
using autopilot_test::straight_line;

// Each test must call make_store before load or any slot access. The (1, 1) store used by most
// tests has two segments, which is why their hand-made files begin with "ct03 2".
class LinesFile : public autopilot_test::line_store {
protected:
    /// Read a hand-made file as the restart does: an emptied store, skill 0's file.
    void load(const std::string &text)
    {
        folder->write("lines_novice", text);
        // Emptying comes before loading, so that a table test cannot take slots left by its
        // previous case for freshly read ones.
        empty_line_store();
        load_lines(0);
    }
};

TEST_F(LinesFile, WriterTextAsSpecifiedAndEmptySegmentIsZero)
{
    make_store(1, 1);
    line_learning = 1;
    // Slot 3 is used to show that the file keeps no slot numbers. All the sample values are exact
    // in binary, so the six printed decimals hold no rounding.
    set_line(&slots(0)[3], {{1.0f, 2.5f, -3.25f, -12.0f, 0.125f}, {4.0f, 5.0f, 6.0f, 7.0f, -0.5f}},
             {100, 250, 6, 90, 240, 600, 1500, 2});
    ASSERT_EQ(save_lines_file("lines_expert"), 1);
    // After the header, each segment starts with its number of used slots: 1 for segment 0, then 0
    // for segment 1. A record is the sample count and the eight statistics in the order given to
    // set_line, followed by one row per sample.
    EXPECT_EQ(folder->read("lines_expert"), "ct03 2\n"
                                           "1\n"
                                           "2 100 250 6 90 240 600 1500 2\n"
                                           "[1.000000 2.500000 -3.250000] -12.000000 0.125000\n"
                                           "[4.000000 5.000000 6.000000] 7.000000 -0.500000\n"
                                           "0\n");
}

TEST_F(LinesFile, RewritingAFileJustReadGivesTheSameBytes)
{
    make_store(2, 3);
    line_learning = 1;
    // Odd values, negative (airborne) speeds, gaps between used slots, a full segment.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // The unsigned product wraps by definition and the seed is fixed, so every run gets the
        // same data. The upper 24 bits divided by 2^24 fit a float exactly and stay below 1.
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    auto random_line = [&](int32_t count) {
        std::vector<line_sample> samples;
        for (int32_t k = 0; k < count; k++)
            samples.push_back({next() * 2000.0f - 500.0f, next() * 40.0f, next() * 2000.0f,
                               (next() - 0.3f) * 90.0f, (next() - 0.5f) * 1.5f});
        return samples;
    };
    for (int32_t j : {0, 1})
        set_line(&slots(0)[j], random_line(3 + j), {100 + j, 300, 7, 90, 280, 700, 2100, 1});
    // Segment 2 fills all its slots, with 1 to 5 samples each, while segment 1 stays empty. Both
    // limits of the per-segment count are thus written and read back.
    for (int32_t j = 0; j < lines_per_segment; j++)
        set_line(&slots(2)[j], random_line(1 + j % 5), {j, 2 * j, j % 3, 5, 6, 7, 8, 9});
    set_line(&slots(3)[44], random_line(40));
    for (int32_t j : {5, 9, 40})
        set_line(&slots(4)[j], random_line(2), {j, 3 * j, 0, 1000000, 1000000, 0, 0, 0});

    ASSERT_EQ(save_lines_file("lines_novice"), 1);
    std::string first = folder->read("lines_novice");
    empty_line_store();
    // Ids are handed out from this counter, so it must restart at 0 for the first line read to get
    // id 1.
    line_id_counter = 0;
    load_lines(0);
    EXPECT_EQ(lines_file_index, 0);
    // Used slots come back from slot 0 without gaps, with fresh ids in file order.
    EXPECT_EQ(used(0), (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(used(1).empty());
    EXPECT_EQ(used(2).size(), 45u);
    EXPECT_EQ(used(3), (std::vector<int32_t>{0}));
    EXPECT_EQ(used(4), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(slots(4)[2].time1, 40);
    EXPECT_EQ(slots(0)[0].id, 1);
    // This is the last line in the file: 2 lines in segment 0, 45 in segment 2, 1 in segment 3 and
    // the third of segment 4 give id 51.
    EXPECT_EQ(slots(4)[2].id, 2 + 45 + 1 + 3);
    EXPECT_EQ(line_id_counter, 51);

    ASSERT_EQ(save_lines_file("lines_amateur"), 1);
    // Text is compared, not floats, because small values lose digits beyond the sixth decimal in
    // the first save. The second save must add no further change.
    EXPECT_EQ(folder->read("lines_amateur"), first);
}

struct scaling_case {
    const char *name;
    int32_t tested, sum1, sum2, failures;
    int32_t want_tested, want_sum1, want_sum2, want_failures;
};

// Scaling has to keep the averages. In "twice", tested 10 halves to 5 and then, truncated, to 2;
// sum2 follows that ratio from 300000000 to 60000000, so the average stays 30000000. A single test
// cannot be halved without reaching 0, so there the sums are clamped to 100000000.
TEST_F(LinesFile, LargeStatisticsAreScaledDown)
{
    const scaling_case cases[] = {
        {"once", 100000, 20000000, 50000000, 3, 50000, 10000000, 25000000, 1},
        {"twice", 10, 1000, 300000000, 0, 2, 200, 60000000, 0},
        {"not at all, then clamped", 1, 500000000, 2000000000, 200000, 1, 100000000, 100000000, 1},
        {"failures alone", 0, 0, 0, 70000, 0, 0, 0, 35000},
        {"small ones stay", 65535, 100, 100000000, 65535, 65535, 100, 100000000, 65535},
    };
    make_store(1, 1);
    for (const scaling_case &c : cases) {
        SCOPED_TRACE(c.name);
        char record[200];
        snprintf(record, sizeof record, "1 50 120 %d 40 100 %d %d %d\n[0 0 0] 1 0\n", c.tested, c.sum1, c.sum2,
                 c.failures);
        load(std::string("ct03 2\n1\n") + record + "0\n");
        const line_slot &s = slots(0)[0];
        ASSERT_EQ(s.count, 1);
        EXPECT_EQ(s.tested, c.want_tested);
        EXPECT_EQ(s.sum1, c.want_sum1);
        EXPECT_EQ(s.sum2, c.want_sum2);
        EXPECT_EQ(s.failures, c.want_failures);
        // Times and minima are not totals, so scaling must leave them as read.
        EXPECT_EQ(s.time1, 50);
        EXPECT_EQ(s.min2, 100);
    }
}

// A record of one sample whose time1 tells it apart.
std::string record(int32_t time1) { return std::to_string(1) + " " + std::to_string(time1) + " 500 0 1 1 0 0 0\n[1 2 3] 4 5\n"; }

TEST_F(LinesFile, ExtraRecordsOfASegmentAreDropped)
{
    make_store(1, 1);
    std::string text = "ct03 2\n47\n";
    // Two records more than a segment holds. They must still be read past, or the header of
    // segment 1 would be looked for in the middle of them.
    for (int32_t k = 0; k < 47; k++)
        text += record(k);
    load(text + "1\n" + record(99));
    ASSERT_EQ(used(0).size(), 45u);
    EXPECT_EQ(slots(0)[44].time1, 44);
    EXPECT_EQ(used(1), (std::vector<int32_t>{0}));
    EXPECT_EQ(slots(1)[0].time1, 99);
}

TEST_F(LinesFile, AFileForAnotherTrackLayoutIsIgnored)
{
    make_store(1, 1);
    // The headers differ in segment count or tag, or are absent. The records behind them are well
    // formed, so only the header can cause the refusal.
    for (const char *header : {"ct03 3\n", "ct03 1\n", "ct02 2\n", ""}) {
        SCOPED_TRACE(header);
        load(std::string(header) + "1\n" + record(7) + "1\n" + record(8));
        EXPECT_TRUE(used(0).empty());
        EXPECT_TRUE(used(1).empty());
    }
}

TEST_F(LinesFile, WithoutLearningFilesAreReadButNeverWritten)
{
    make_store(1, 1);
    line_learning = 0;
    load("ct03 2\n1\n" + record(7) + "0\n");
    ASSERT_EQ(used(0), (std::vector<int32_t>{0}));
    // The hand-made text has no decimals, unlike the writer's, so even a rewrite of the same line
    // would change these bytes.
    std::string before = folder->read("lines_novice");
    EXPECT_EQ(save_lines_file("lines_amateur"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder->file("lines_amateur")));
    remember_lines();
    EXPECT_EQ(folder->read("lines_novice"), before);
    EXPECT_TRUE(used(0).empty());
}

TEST_F(LinesFile, RememberSavesUnderTheSkillInUseAndEmptiesTheStore)
{
    make_store(1, 1);
    line_learning = 1;
    // No expert file exists yet, but the call still selects the index under which remember_lines
    // saves below.
    load_lines(7); // clamped to the expert file
    EXPECT_EQ(lines_file_index, 2);
    set_line(&slots(1)[0], straight_line(0, 0, 1, 0, 3));
    remember_lines();
    EXPECT_TRUE(used(1).empty());
    load_lines(2);
    EXPECT_EQ(used(1), (std::vector<int32_t>{0}));
    load_lines(-3);
    EXPECT_EQ(lines_file_index, 0);
}

TEST(LinesFileWithoutStore, NothingLoadsOrSaves)
{
    track_test::track_folder folder("nostore");
    folder.write("timing_gates", autopilot_test::gates_text(0, 2));
    ASSERT_EQ(read_timing_gates(folder.file("timing_gates").c_str()), 1);
    // Gates are read but no store is made, so each call below must cope with a null segment_lines.
    ASSERT_EQ(segment_lines, nullptr);
    folder.write("lines_novice", "ct03 2\n1\n" + record(1) + "1\n" + record(2));
    int32_t saved = line_learning;
    line_learning = 1;
    load_lines(0);
    EXPECT_EQ(save_lines_file("lines_amateur"), 0);
    remember_lines();
    prune_lines();
    analyze_lines();
    EXPECT_FALSE(std::filesystem::exists(folder.file("lines_amateur")));
    // No fixture cleans up here, so the globals changed above are put back by hand for the tests
    // that follow.
    line_learning = saved;
    lines_file_index = -1;
    free_timing_gates();
}

struct damage_case {
    const char *name;
    std::string damaged;      // the second record of segment 0
    std::string segment_1;    // what follows segment 0
    std::vector<int32_t> survive_0, survive_1;
};

TEST_F(LinesFile, DamagedRecordsLeaveTheirSlotsEmpty)
{
    // Two intact records in segment 1 show whether the reader is back in step after the damage.
    const std::string good_1 = "2\n" + record(10) + record(11);
    // A bad record normally costs only its own slot: slot 1 stays empty and the next record goes
    // to slot 2. "nan" differs from 1e40 in ending the reading altogether, so the later record and
    // segment 1 are lost too.
    const damage_case cases[] = {
        {"count -5", "-5 1 1 0 1 1 0 0 0\n", good_1, {0, 2}, {0, 1}},
        {"count 0", "0 1 1 0 1 1 0 0 0\n", good_1, {0, 2}, {0, 1}},
        {"count 2000000000", "2000000000 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", good_1, {0, 2}, {0, 1}},
        {"count 65537", "65537 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n", good_1, {0, 2}, {0, 1}},
        {"negative statistic", "1 1 1 0 1 1 0 -4 0\n[1 2 3] 4 5\n", good_1, {0, 2}, {0, 1}},
        {"negative failures", "1 1 1 0 1 1 0 0 -1\n[1 2 3] 4 5\n", good_1, {0, 2}, {0, 1}},
        {"sample of 1e40", "2 1 1 0 1 1 0 0 0\n[1e40 2 3] 4 5\n[1 2 3] 4 5\n", good_1, {0, 2}, {0, 1}},
        {"sample of 1e6", "2 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n[1 2 3] 1000000 5\n", good_1, {0, 2}, {0, 1}},
        {"nan", "1 1 1 0 1 1 0 0 0\n[nan 2 3] 4 5\n", good_1, {0}, {}},
        {"a segment header below 0", record(1), "-2\n" + record(10), {0, 1, 2}, {}},
    };
    make_store(1, 1);
    for (const damage_case &c : cases) {
        SCOPED_TRACE(c.name);
        load("ct03 2\n3\n" + record(0) + c.damaged + record(2) + c.segment_1);
        EXPECT_EQ(used(0), c.survive_0);
        EXPECT_EQ(used(1), c.survive_1);
        // Records 0 and 2 carry their position as time1, so a survivor that moved into the gap
        // would show.
        for (int32_t j : used(0))
            EXPECT_EQ(slots(0)[j].time1, j);
    }
}

TEST_F(LinesFile, TruncatedAndEndlessFilesEndTheReading)
{
    make_store(1, 1);
    // A header promising 2^31 - 1 records, then one: the reading ends at the file's end.
    load("ct03 2\n2147483647\n" + record(0));
    EXPECT_EQ(used(0), (std::vector<int32_t>{0}));
    EXPECT_TRUE(used(1).empty());
    // Cut inside a sample.
    load("ct03 2\n2\n" + record(0) + "3 1 1 0 1 1 0 0 0\n[1 2 3] 4 5\n[1.5 2");
    // The second record has one whole sample of its three, yet none of it is kept.
    EXPECT_EQ(used(0), (std::vector<int32_t>{0}));
    EXPECT_TRUE(used(1).empty());
}

TEST_F(LinesFile, ASaveThatFailsPartWayKeepsTheOldFile)
{
    make_store(1, 1);
    line_learning = 1;
    set_line(&slots(0)[0], straight_line(0, 0, 1, 0, 3));
    ASSERT_EQ(save_lines_file("lines_novice"), 1);
    std::string old = folder->read("lines_novice");
    // 45 lines of 200 samples make a file far larger than the limit set below, so the save fails
    // after part of it is written.
    for (int32_t j = 0; j < lines_per_segment; j++)
        set_line(&slots(1)[j], straight_line(0, (float)j, 1, 0, 200));

    // The file system refuses to let the new file grow past 4 KiB.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // save can report.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = save_lines_file("lines_novice");
    // The limit is lifted before the checks, because it applies to every file the process writes,
    // including any test output.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(folder->read("lines_novice"), old);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder->file("")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2); // timing_gates and lines_novice
    EXPECT_EQ(save_lines_file("lines_novice"), 1);
    // Five numbers of at least 8 characters take 40 bytes per sample, so a complete file must
    // exceed 360000 bytes.
    EXPECT_GT(folder->read("lines_novice").size(), 45u * 200u * 40u);
}

} // namespace
