// Shared fixtures of the computer-rider tests: a line store read from a
// timing_gates file in a track folder of the user folder, and lines made
// in memory.
#pragma once

#include "autopilot/autopilot.h"
#include "track/track_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace autopilot_test {

/// A timing_gates text with `first` and `normal` switch points in the two
/// laps (a lap without any gets one checkpoint that is no switch point).
inline std::string gates_text(int32_t first, int32_t normal)
{
    int32_t count = std::max(std::max(first, normal), 1);
    std::string text = "checkpoints:\n";
    for (int32_t k = 0; k < count; k++)
        text += "10 [" + std::to_string(20 * k) + " 0 0] [1 0 0]\n";
    auto lap = [](int32_t switches) {
        std::string entries;
        for (int32_t k = 0; k < switches; k++)
            entries += std::to_string(k) + " ";
        return switches > 0 ? entries : std::string("100000");
    };
    return text + "firstlap:\n" + lap(first) + "\nnormallap:\n" + lap(normal) + "\n";
}

/// A line of `count` samples from (x, z) stepping (dx, dz), at `speed`.
inline std::vector<line_sample> straight_line(float x, float z, float dx, float dz, int32_t count,
                                              float speed = 30.0f)
{
    std::vector<line_sample> samples;
    for (int32_t k = 0; k < count; k++)
        samples.push_back({x + dx * (float)k, 1.0f, z + dz * (float)k, speed, 0.0f});
    return samples;
}

/// Statistics of a slot, in file order after `count`.
struct line_stats {
    int32_t time1 = 100, time2 = 200, tested = 0, min1 = 1000000, min2 = 1000000, sum1 = 0, sum2 = 0,
            failures = 0;
};

/// Give a slot a line (its samples malloc'd, owned by the slot).
inline void set_line(line_slot *slot, const std::vector<line_sample> &samples, const line_stats &stats = {})
{
    empty_line_slot(slot);
    slot->count = (int32_t)samples.size();
    slot->samples = (line_sample *)malloc(sizeof(line_sample) * std::max<size_t>(samples.size(), 1));
    if (!samples.empty())
        memcpy(slot->samples, samples.data(), sizeof(line_sample) * samples.size());
    slot->time1 = stats.time1;
    slot->time2 = stats.time2;
    slot->tested = stats.tested;
    slot->min1 = stats.min1;
    slot->min2 = stats.min2;
    slot->sum1 = stats.sum1;
    slot->sum2 = stats.sum2;
    slot->failures = stats.failures;
    slot->id = ++line_id_counter;
}

/// A track folder whose timing gates give a store of `first` + `normal`
/// segments, allocated empty as the track load does; freed afterwards.
class line_store : public ::testing::Test {
protected:
    std::unique_ptr<track_test::track_folder> folder;

    void make_store(int32_t first, int32_t normal)
    {
        folder = std::make_unique<track_test::track_folder>("lines");
        folder->write("timing_gates", gates_text(first, normal));
        ASSERT_EQ(read_timing_gates(folder->file("timing_gates").c_str()), 1);
    }
    void SetUp() override
    {
        saved_learning_ = line_learning;
        saved_verbose_ = verbose;
        lines_file_index = -1;
    }
    void TearDown() override
    {
        free_timing_gates();
        line_learning = saved_learning_;
        verbose = saved_verbose_;
        lines_file_index = -1;
        folder.reset();
    }
    static line_slot *slots(int32_t segment) { return &segment_lines[segment * lines_per_segment]; }
    /// The indexes of the used slots of a stored segment.
    static std::vector<int32_t> used(int32_t segment)
    {
        std::vector<int32_t> list;
        for (int32_t j = 0; j < lines_per_segment; j++)
            if (slots(segment)[j].count > 0)
                list.push_back(j);
        return list;
    }

private:
    int32_t saved_learning_ = 0, saved_verbose_ = 0;
};

} // namespace autopilot_test
