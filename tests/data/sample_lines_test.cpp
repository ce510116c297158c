// The sample tracks ship racing lines that the scripted rider learned: every
// stored segment holds lines read back whole, and each line runs from its
// segment's switch point through the gates between to the next.
#include "sample_data/track_layout.h"
#include "support/test_support.h"
#include "track/track_fixture.h"

#include "autopilot/autopilot.h"
#include "core/core.h"
#include "track/track.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

std::string data_folder() { return std::string(KR_BINARY_DIR) + "/data/"; }

// The switch points and the other gates of one lap, as lap-sequence entries.
struct lap_gates {
    std::vector<int32_t> entries; // checkpoint indexes, in lap order
    std::vector<bool> switch_point;
};

lap_gates lap_of(int32_t first, int32_t length)
{
    lap_gates lap;
    for (int32_t k = first; k < first + length; k++) {
        lap.entries.push_back(lap_sequence[k] % not_switch_point);
        lap.switch_point.push_back(lap_sequence[k] < not_switch_point);
    }
    return lap;
}

float distance_xz(const line_sample &p, const float q[3]) { return std::hypot(p.x - q[0], p.z - q[2]); }

// Some step of the line crosses the gate's plane in its direction within its radius.
bool passes(const line_slot &line, const checkpoint &c)
{
    for (int32_t k = 0; k + 1 < line.count; k++) {
        const line_sample &a = line.samples[k], &b = line.samples[k + 1];
        float da = (a.x - c.position[0]) * c.direction[0] + (a.z - c.position[2]) * c.direction[2];
        float db = (b.x - c.position[0]) * c.direction[0] + (b.z - c.position[2]) * c.direction[2];
        if (!(da < 0 && db >= 0))
            continue;
        float t = da / (da - db);
        line_sample at = {a.x + (b.x - a.x) * t, 0, a.z + (b.z - a.z) * t, 0, 0};
        if (distance_xz(at, c.position) <= c.radius)
            return true;
    }
    return false;
}

class SampleLines : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        dir = data_folder() + GetParam() + "/";
        init_object_arrays();
        ASSERT_EQ(read_timing_gates((dir + "timing_gates").c_str()), 1);
        ASSERT_NE(segment_lines, nullptr);
    }
    void TearDown() override
    {
        empty_line_store();
        free_timing_gates();
        free_object_arrays();
    }
    std::string dir;
    // Ground under the starting gates' statues.
    track_test::flat_ground ground{8, 2.0f};
};

TEST_P(SampleLines, EachFileReadsWholeWithALineInEverySegment)
{
    int32_t segments = first_lap_segments + normal_lap_segments;
    kr_test::temp_dir out;
    for (const char *name : lines_files) {
        SCOPED_TRACE(name);
        empty_line_store();
        stream *s = open_file((dir + name).c_str(), "rb");
        ASSERT_NE(s, nullptr);
        read_lines_stream(s);
        close_file(s);
        for (int32_t k = 0; k < segments; k++) {
            int32_t used = 0;
            for (int32_t j = 0; j < lines_per_segment; j++)
                used += segment_lines[k * lines_per_segment + j].count > 0;
            EXPECT_GE(used, 1) << "segment " << k;
        }
        // A damaged record would be missing from the copy.
        ASSERT_EQ(write_lines_file(out.file(name).c_str()), 1);
        EXPECT_TRUE(kr_test::read_file(out.file(name)) == kr_test::read_file(dir + name));
    }
}

TEST_P(SampleLines, EachLineRunsFromItsSwitchPointThroughTheGatesToTheNext)
{
    stream *s = open_file((dir + "lines_novice").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    read_lines_stream(s);
    close_file(s);
    // Where a segment starts and ends: positions in its lap of the switch
    // points (-1 for the grid), and the gates between.
    const float reach = 12.5f; // a sample every 0.25 s at up to 50 ft/s
    int32_t segments = first_lap_segments + normal_lap_segments;
    for (int32_t k = 0; k < segments; k++) {
        bool first = k < first_lap_segments;
        lap_gates lap = first ? lap_of(0, first_lap_length) : lap_of(first_lap_length, normal_lap_length);
        int32_t index = first ? k : k - first_lap_segments;
        std::vector<int32_t> switches;
        for (size_t p = 0; p < lap.entries.size(); p++)
            if (lap.switch_point[p])
                switches.push_back((int32_t)p);
        int32_t end = switches[(size_t)index];
        // The normal lap's first segment starts at the lap line of the lap before.
        bool from_grid = first && index == 0;
        int32_t start = index > 0 ? switches[(size_t)index - 1] : (first ? -1 : switches.back() - (int32_t)lap.entries.size());
        for (int32_t j = 0; j < lines_per_segment; j++) {
            const line_slot &line = segment_lines[k * lines_per_segment + j];
            if (line.count == 0)
                continue;
            SCOPED_TRACE(testing::Message() << GetParam() << " segment " << k << " slot " << j);
            const line_sample &head = line.samples[0], &tail = line.samples[line.count - 1];
            if (from_grid) {
                // The frame body of the bike in slot 0 stands 3.6 ft from its grid place.
                float grid[3] = {start_gate_positions[0][0] + 0.625f * std::sin(start_gate_angles[0]), 0,
                                 start_gate_positions[0][2] + 0.625f * std::cos(start_gate_angles[0])};
                EXPECT_LT(distance_xz(head, grid), 4.5f);
            } else {
                const checkpoint &c = checkpoints[lap.entries[(size_t)((start + (int32_t)lap.entries.size()) %
                                                                       (int32_t)lap.entries.size())]];
                EXPECT_LT(distance_xz(head, c.position), c.radius + reach);
            }
            const checkpoint &c = checkpoints[lap.entries[(size_t)end]];
            EXPECT_LT(distance_xz(tail, c.position), c.radius + reach);
            for (int32_t p = start < 0 ? 0 : start + 1; p < end; p++) {
                EXPECT_TRUE(passes(line, checkpoints[lap.entries[(size_t)p]])) << "gate at " << p;
            }
            EXPECT_EQ(line.time1 > 0 && line.time2 > line.time1, true);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tracks, SampleLines, ::testing::Values(test_track_dir, playable_track_dir));

} // namespace
