// CPU composition of the sample track's terrain textures (rabbithill): every
// far tile and every ring block of rings 3 to 5 at 256 x 256 pixels, once
// with the SSE2 spans and once with the plain ones, areas per second each.
#include "bench_support.h"
#include "render/terrain_local.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Side in pixels of each composed texture, and also the length of the single row that the shading
// benchmark runs.
constexpr int32_t texture_size = 256;

// The terrain loaded for method 1 (its placeholders need a GL context).
terrain *sample_terrain()
{
    static terrain *t = nullptr;
    // Set before the first step that can fail, so a failed set-up is remembered: later benchmarks
    // get nullptr at once instead of opening another window.
    static bool tried = false;
    if (tried)
        return t;
    tried = true;
    if (!bench::find_game_data("rabbithill/terrain.hf"))
        return nullptr;
    std::string home = bench::use_temporary_user_folder();
    if (home.empty())
        return nullptr;
    if (!open_gl_window("Kestrun composition benchmark", 64, 64, 0, 8, 24, 0, 0))
        return nullptr;
    load_gl_extensions();
    track_terrain = &terrain_storage;
    if (!load_terrain(&terrain_storage, "@rabbithill", 1))
        return nullptr;
    t = &terrain_storage;
    return t;
}

// A square of terrain tiles: its low corner and its side, all counted in tiles.
struct area {
    int32_t x0, z0, size;
};

std::vector<area> sample_areas(const terrain *t)
{
    std::vector<area> areas;
    const int32_t tiles = 1 << t->size_exponent;
    // Each size covers the whole tile grid once, largest first. With a size_exponent of 6 there
    // are 64 tiles a side, giving 1 + 4 + 16 + 64 = 85 areas.
    for (int32_t size : {64, 32, 16, 8})
        for (int32_t z = 0; z < tiles; z += size)
            for (int32_t x = 0; x < tiles; x += size)
                areas.push_back({x, z, size});
    return areas;
}

void compose_areas(benchmark::State &state, int32_t sse2)
{
    terrain *t = sample_terrain();
    if (!t) {
        state.SkipWithError("no GL window or no sample track");
        return;
    }
#if !defined(KR_HAVE_SSE2_SPANS)
    // Without the SSE2 spans compiled in, this run is skipped, so that it cannot report a figure
    // under the SSE2 name.
    if (sse2) {
        state.SkipWithError("no SSE2 spans on this processor");
        return;
    }
#endif
    std::vector<area> areas = sample_areas(t);
    std::vector<uint8_t> buffer((size_t)texture_size * texture_size * 3);
    // has_mmx is a global that outlives this benchmark, so its value is kept here and put back
    // after the loop.
    const int32_t saved = has_mmx;
    has_mmx = sse2;
    size_t next = 0;
    int64_t made = 0;
    for (auto _ : state) {
        const area &a = areas[next];
        compose_tile_pixels(t, buffer.data(), texture_size, a.x0, a.z0, a.size);
        benchmark::DoNotOptimize(buffer.data());
        // Wraps to the first area after the last, since the library picks the iteration count
        // without regard to the list's length.
        next = (next + 1) % areas.size();
        made++;
    }
    has_mmx = saved;
    state.counters["areas_per_second"] = benchmark::Counter((double)made, benchmark::Counter::kIsRate);
    state.counters["areas"] = (double)areas.size();
}

// The shading pass alone: one 256-pixel row over 32 samples.
void shade_rows(benchmark::State &state, shade_span_function span)
{
    const int32_t samples = 513;
    std::vector<uint8_t> shading((size_t)samples * samples * 3);
    // The remainder is taken before the addition, so values run from 90 to 169 and fit a byte; k =
    // 12 gives 90 + 84 % 80 = 94.
    for (size_t k = 0; k < shading.size(); k++)
        shading[k] = (uint8_t)(90 + k * 7 % 80);
    std::vector<uint8_t> row((size_t)texture_size * 3, 180);
    // Positions are 16.16 fixed point: the step (32 << 16) / 256 is 8192, an eighth of a sample
    // per pixel.
    int32_t z = 40 << 16;
    for (auto _ : state) {
        span(row.data(), texture_size, shading.data(), samples, 100 << 16, z, (32 << 16) / texture_size);
        benchmark::DoNotOptimize(row.data());
        // Moves down a sixteenth of a sample per pass. The mask keeps z below 512 samples, so the
        // row after it, at most 512, still lies within the 513.
        z = (z + 4096) & 0x1ffffff;
    }
    state.counters["pixels_per_second"] =
        benchmark::Counter((double)state.iterations() * texture_size, benchmark::Counter::kIsRate);
}
#if defined(KR_HAVE_SSE2_SPANS)
void shade_rows_sse2(benchmark::State &state) { shade_rows(state, shade_span_bilinear); }
BENCHMARK(shade_rows_sse2);
#endif
void shade_rows_plain(benchmark::State &state) { shade_rows(state, shade_span_bilinear_plain); }
BENCHMARK(shade_rows_plain);

void compose_areas_sse2(benchmark::State &state) { compose_areas(state, 1); }
void compose_areas_plain(benchmark::State &state) { compose_areas(state, 0); }
BENCHMARK(compose_areas_sse2)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(compose_areas_plain)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
