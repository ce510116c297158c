// The sample tracks load with the program's track loader, with a stable
// hash and without missing files, and the playable track is a real
// motocross lap: checkpoints and switch points, jumps, whoops, several
// ground kinds and a clear starting grid.
#include "sample_data/sample_data.h"
#include "sample_data/track_layout.h"
#include "support/test_support.h"

#include "core/core.h"
#include "core/shape.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

std::string data_folder() { return std::string(KR_BINARY_DIR) + "/data/"; }


std::string hash_hex()
{
    std::string hex;
    for (uint8_t b : track_hash)
        hex += format_text("%02x", b);
    return hex;
}

std::string missing_file_lines()
{
    std::string found;
    for (const auto &line : console_lines)
        if (strstr(line, "Can't") || strstr(line, "Warning") || strstr(line, "missing") || strstr(line, "Error"))
            found += std::string(line) + "\n";
    return found;
}

struct loaded {
    explicit loaded(const char *dir)
    {
        clear_console_lines();
        track_dir = dir;
        ok = load_track();
    }
    ~loaded() { free_track(); }
    int ok;
};

// The hash the loader must compute: the racing-surface files in order, then
// each distinct statue shape file, read straight from the folder.
std::string expected_hash(const std::string &dir)
{
    std::string all;
    for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo", "timing_gates", "statues"})
        all += kr_test::read_file(data_folder() + dir + "/" + name);
    std::set<std::string> seen;
    for (int32_t k = 0; k < statues.count; k++) {
        const statue &s = ((const statue *)statues.data)[k];
        if (!s.shape)
            continue;
        std::string name = get_shape_name(s.shape);
        if (seen.insert(name).second)
            all += kr_test::read_file(data_folder() + name.substr(1));
    }
    return digest_hex(all.data(), all.size());
}

TEST(SampleTracks, LoadWithAStableHashAndNothingMissing)
{
    for (const char *dir : {test_track_dir, playable_track_dir}) {
        std::string first;
        {
            loaded track(dir);
            ASSERT_EQ(track.ok, 1) << dir;
            EXPECT_EQ(missing_file_lines(), "") << dir;
            first = hash_hex();
            EXPECT_EQ(first, expected_hash(dir)) << dir;
        }
        loaded again(dir);
        ASSERT_EQ(again.ok, 1);
        EXPECT_EQ(hash_hex(), first) << dir;
    }
}

TEST(SampleTracks, PlayableTrackIsARealLap)
{
    loaded track(playable_track_dir);
    ASSERT_EQ(track.ok, 1);
    const terrain *t = track_terrain;
    EXPECT_GE(t->world_width, 1024.0f);

    // A closed lap through at least 8 checkpoints, some of them switch points.
    ASSERT_GE(checkpoint_count, 8);
    ASSERT_GE(normal_lap_length, 8);
    EXPECT_GE(first_lap_segments, 2);
    EXPECT_GE(normal_lap_segments, 2);
    std::set<int32_t> visited;
    const int32_t *lap = lap_sequence + first_lap_length;
    for (int32_t k = 0; k < normal_lap_length; k++) {
        const checkpoint &a = checkpoints[lap[k] % not_switch_point];
        const checkpoint &b = checkpoints[lap[(k + 1) % normal_lap_length] % not_switch_point];
        visited.insert(lap[k] % not_switch_point);
        EXPECT_LT(std::hypot(b.position[0] - a.position[0], b.position[2] - a.position[2]), 400.0f) << k;
    }
    EXPECT_EQ((int32_t)visited.size(), checkpoint_count);

    // Along the lap: jumps (4 ft up within 20 ft), one run of whoops.
    std::vector<lap_point> line = playable_lap();
    EXPECT_GE(playable_lap_length(line), 1024.0f);
    std::vector<float> h;
    for (const lap_point &p : line)
        h.push_back(terrain_height(t, p.x, p.z));
    size_t n = h.size();
    int jumps = 0;
    for (size_t k = 0; k < n;) {
        bool rise = false;
        for (size_t d = 1; d <= 10 && !rise; d++)
            rise = h[(k + d) % n] - h[k] >= 4.0f;
        if (rise) {
            jumps++;
            k += 40; // one jump counted once
        } else {
            k++;
        }
    }
    EXPECT_GE(jumps, 2);
    int best_run = 0, run = 0;
    size_t last_peak = 0;
    for (size_t k = 2; k + 2 < n; k++) {
        bool peak = h[k] > h[k - 1] && h[k] >= h[k + 1] && h[k] - std::min(h[k - 2], h[k + 2]) > 0.3f;
        if (!peak)
            continue;
        run = k - last_peak <= 8 ? run + 1 : 1;
        last_peak = k;
        best_run = std::max(best_run, run);
    }
    EXPECT_GE(best_run, 8) << "whoops: bumps every few feet";

    // Ground kinds in use, each with its own surface settings.
    std::set<int> kinds;
    int32_t tiles = 1 << t->size_exponent;
    for (int32_t k = 0; k < tiles * tiles; k++)
        kinds.insert(t->tile_map[k]);
    EXPECT_GE(kinds.size(), 3u);
    EXPECT_GE(t->tile_count, 3);
    EXPECT_NE(t->friction[0].values[0], t->friction[1].values[0]);
    EXPECT_NE(t->roll_resist[0].values[0][0], t->roll_resist[1].values[0][0]);
    EXPECT_NE(t->particle_types[0][0].r, t->particle_types[1][0].r);

    // Every grid slot on open, nearly level ground with no statue within 3 ft.
    ASSERT_GE(start_gate_count, 8);
    for (int32_t g = 0; g < start_gate_count; g++) {
        float x = start_gate_positions[g][0], z = start_gate_positions[g][2];
        EXPECT_GT(x, 20.0f);
        EXPECT_LT(x, t->world_width - 20.0f);
        float normal[3];
        terrain_triangle_normal(t, x, z, normal);
        EXPECT_GT(normal[1] / std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 0.98f);
        for (int32_t k = 0; k < statues.count; k++) {
            const statue &s = ((const statue *)statues.data)[k];
            EXPECT_GE(std::hypot(s.x - x, s.z - z), 3.0f - 1e-3f) << "slot " << g << " statue " << k;
        }
    }
}

} // namespace
