// One Smooth application at Strength 5 (a disc of radius 32 samples) with a
// brush covering the whole sample track: the editor's running sums against a
// plain sum over the disc for every sample, which gives the same heights.
#include "bench_support.h"
#include "editor/editor_local.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

// Seconds per application of each way, measured by the benchmarks for the
// ratio printed at the end.
double running_seconds, plain_seconds;

// Uses the steady clock, which adjustments of the system time do not move.
double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The sample track in the editor, the pointer at its centre, zoomed out so
// that the largest brush reaches every sample; the stroke stays held, the
// base never changes.
terrain *sample_track()
{
    static terrain *t = nullptr;
    static bool tried = false;
    if (tried)
        return t;
    // Marks the attempt before anything can fail, so both benchmarks share one loaded track or one
    // remembered failure.
    tried = true;
    if (!bench::find_game_data("rabbithill/terrain.hf"))
        return nullptr;
    std::string home = bench::use_temporary_user_folder();
    if (home.empty())
        return nullptr;
    track_dir = "rabbithill";
    track_terrain = &terrain_storage;
    if (!load_terrain(&terrain_storage, "@rabbithill", 1))
        return nullptr;
    t = &terrain_storage;
    read_edinfo(t);
    // Gives the select key a known code; both benchmarks pass this same field to handle_editor_key
    // to begin the stroke.
    menu_keys.key_select = 0x2000;
    window_width = 640;
    window_height = 480;
    // The middle of the 640 x 480 window set above; with the view centred on half the world's
    // width, the pointer falls on the middle of the track.
    mouse_x = 320;
    mouse_y = 240;
    editor_view_centre[0] = editor_view_centre[1] = t->world_width / 2;
    editor_zoom.value = -3;
    editor_radius.value = 128;
    editor_brush_focus.value = 0.5;
    editor_strength.value = 5;
    editor_tool = tool_smooth;
    return t;
}

// The same application summing the whole disc at every sample.
void smooth_plain(terrain *t)
{
    const int32_t S = t->samples, last = S - 1;
    const float c = t->cell_size, R = editor_brush_radius(), Ri = editor_inner_radius();
    const int32_t I = std::clamp((int32_t)editor_amount(), 1, 1024);
    float P[2];
    pointer_world(P);
    // Coordinates outside the track are clamped to its border, so a disc hanging over the edge
    // repeats the border heights and still divides by its full count.
    auto base = [&](int32_t j, int32_t i) {
        return editor_base_heights[(size_t)std::clamp(i, 0, last) * S + std::clamp(j, 0, last)];
    };
    // The brush's bounding square in samples, rounded outwards and clamped to the track; the
    // distance test below cuts it to a circle.
    const int32_t j0 = std::clamp((int32_t)std::floor((P[0] - R) / c), 0, last);
    const int32_t j1 = std::clamp((int32_t)std::ceil((P[0] + R) / c), 0, last);
    const int32_t i0 = std::clamp((int32_t)std::floor((P[1] - R) / c), 0, last);
    const int32_t i1 = std::clamp((int32_t)std::ceil((P[1] + R) / c), 0, last);
    for (int32_t i = i0; i <= i1; i++)
        for (int32_t j = j0; j <= j1; j++) {
            const float dx = (float)j * c - P[0], dz = (float)i * c - P[1];
            const float d = std::sqrt(dx * dx + dz * dz);
            if (!(d < R))
                continue;
            double sum = 0;
            int32_t count = 0;
            for (int32_t k = -(I - 1); k <= I - 1; k++) {
                const int32_t w = (int32_t)std::sqrt((double)(I * I - k * k));
                for (int32_t m = j - w; m <= j + w; m++)
                    sum += base(m, i + k);
                count += 2 * w + 1;
            }
            float weight = 1.0f;
            // Full weight inside the inner radius, then a smooth fall to 0 at the rim: f = 0.25
            // gives 0.84375 and f = 0.5 gives 0.5. Since d < R holds here, Ri equal to R never
            // reaches the division.
            if (!(d < Ri)) {
                const float f = (d - Ri) / (R - Ri);
                weight = 1.0f - 3.0f * f * f + 2.0f * f * f * f;
            }
            const size_t index = (size_t)i * S + j;
            const float b = editor_base_heights[index];
            const float M = b + ((float)(sum / count) - b) * weight;
            // Keeps whichever height lies farther from the base, so repeating the application does
            // not build up. With base 10 and current height 12, a result of 11 is dropped but 7 is
            // stored.
            if (std::fabs(M - b) > std::fabs(t->heights[index] - b))
                t->heights[index] = M;
        }
    // Follows the height writes because the shading has to match the new ground; it is part of the
    // measured time.
    shade_terrain_rect(t, j0, i0, j1, i1);
    note_terrain_height_change(t);
}

// Puts the ground back to the stroke's base. Without this the farther-from-base test would compare
// against the previous application's result.
void restore_base(terrain *t)
{
    std::copy(editor_base_heights, editor_base_heights + (size_t)t->samples * t->samples, t->heights);
}

void smooth_running_sums(benchmark::State &state)
{
    terrain *t = sample_track();
    if (!t) {
        state.SkipWithError("no sample data (build it or set KR_HOME)");
        return;
    }
    // Pressed once, outside the loop: the stroke is held through every iteration, and only
    // update_editor is timed.
    handle_editor_key(menu_keys.key_select, 1);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restore_base(t);
        // Reset along with the heights, so that each update_editor call starts from the same tick
        // count.
        editor_tick_count = 0;
        state.ResumeTiming();
        // Timed by hand as well as by the library, because main needs the mean of both ways for
        // its ratio.
        const auto start = std::chrono::steady_clock::now();
        update_editor();
        total += seconds_since(start);
    }
    if (state.iterations() > 0)
        running_seconds = total / (double)state.iterations();
    restore_base(t);
    // Cleared together with the restored ground, so the pending flag is not carried into the next
    // benchmark.
    undo_snapshot_pending = 0;
    state.counters["samples"] = (double)t->samples * t->samples;
}
BENCHMARK(smooth_running_sums)->Unit(benchmark::kMillisecond);

void smooth_plain_disc(benchmark::State &state)
{
    terrain *t = sample_track();
    if (!t) {
        state.SkipWithError("no sample data (build it or set KR_HOME)");
        return;
    }
    // Both ways give the same ground.
    handle_editor_key(menu_keys.key_select, 1);
    restore_base(t);
    editor_tick_count = 0;
    update_editor();
    // Copied before restore_base overwrites the heights; smooth_plain then starts from the same
    // base, and the two results can be compared sample by sample.
    const std::vector<float> running(t->heights, t->heights + (size_t)t->samples * t->samples);
    restore_base(t);
    smooth_plain(t);
    float largest = 0;
    // The largest gap is only reported as a counter; a difference does not fail the run.
    for (size_t k = 0; k < running.size(); k++)
        largest = std::max(largest, std::fabs(running[k] - t->heights[k]));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        restore_base(t);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        smooth_plain(t);
        total += seconds_since(start);
    }
    if (state.iterations() > 0)
        plain_seconds = total / (double)state.iterations();
    restore_base(t);
    undo_snapshot_pending = 0;
    state.counters["largest_difference_ft"] = largest;
}
BENCHMARK(smooth_plain_disc)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Returns before any benchmark has run, so there is no temporary user folder to remove yet.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Either figure stays 0 when its benchmark was filtered out or skipped; the ratio is then not
    // printed, which also avoids a division by zero.
    if (running_seconds > 0 && plain_seconds > 0)
        printf("Smooth at Strength 5 over the whole track: running sums %.1f ms, plain disc sums %.1f ms, "
               "%.1f times faster (goal at least 10)\n",
               running_seconds * 1e3, plain_seconds * 1e3, plain_seconds / running_seconds);
    // Comes after the last benchmark because both share the folder; it does nothing if none was
    // made.
    bench::remove_temporary_user_folder();
    return 0;
}
