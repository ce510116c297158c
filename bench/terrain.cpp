// Ground-height queries per second over random points of a 513 x 513 field.
#include "bench_support.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// Holds two benchmarks and a main of its own. The height benchmark fills a terrain by hand with
// random samples and times single lookups, while the loading benchmark writes a complete track
// into a temporary user folder and times load_track together with free_track. The generators have
// fixed seeds, so the generated data repeat from run to run. Main removes the temporary folder
// after the benchmarks have finished.
void terrain_height_random_points(benchmark::State &state)
{
    const int32_t samples = 513;
    std::vector<float> heights((size_t)samples * samples);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> height(0.0f, 40.0f);
    for (float &h : heights)
        h = height(random);
    terrain *t = new terrain();
    t->samples = samples;
    t->cell_size = 2.0f;
    // 513 samples span 512 cells, and 512 * 2.0 gives 1024.
    t->world_width = 1024.0f;
    // The terrain borrows the vector's storage, so heights must outlive the lookups below.
    t->heights = heights.data();

    std::uniform_real_distribution<float> coordinate(0.0f, 1024.0f);
    std::vector<float> points(2 * 4096);
    for (float &p : points)
        p = coordinate(random);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height(t, points[k], points[k + 1]));
        // The mask works because points holds 8192 floats, a power of two: after the pair at 8190,
        // 8192 & 8191 returns k to 0.
        k = (k + 2) & (points.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    delete t;
}
BENCHMARK(terrain_height_random_points);

// A whole 513 x 513 track (256 x 256 tiles) in a private user folder:
// heights from terrain.png, full shading, a texturelist and the tile map.
void write_file(const std::string &path, const std::string &contents)
{
    FILE *f = fopen(path.c_str(), "wb");
    fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
}

std::string make_track_folder()
{
    std::string base = bench::use_temporary_user_folder();
    if (base.empty())
        return "";
    std::string folder = std::string(base) + "/Kestrun/bench513/";
    std::filesystem::create_directories(folder);
    const int32_t samples = 513, tiles = 256;
    write_file(folder + "terrain.hf", "8 2.0 0 60\n");
    std::vector<uint16_t> heights((size_t)samples * samples);
    std::mt19937 random(3);
    for (uint16_t &h : heights)
        h = (uint16_t)(random() & 0xffff);
    write_png_gray16((folder + "terrain.png").c_str(), heights.data(), samples, samples);
    std::string shading = "P6\n513 513\n255\n";
    shading.append((size_t)samples * samples * 3, (char)160);
    write_file(folder + "shadingx2.ppm", shading);
    write_file(folder + "texturelist", "dirt.png\ngrass.png\n");
    write_file(folder + "tilemap", std::string((size_t)tiles * tiles, '\1'));
    return base;
}

void track_loading_513(benchmark::State &state)
{
    // The search folders are fixed at the first open: one folder for every run.
    static std::string base = make_track_folder();
    for (auto _ : state) {
        track_dir = "bench513";
        if (!load_track()) {
            // Takes the entry just before console_next in the ring; adding console_line_count
            // first keeps the index from going negative when console_next is 0.
            state.SkipWithError(console_lines[(console_next + console_line_count - 1) % console_line_count]);
            break;
        }
        // Freed inside the loop so that each load starts without the previous track.
        free_track();
    }
}
BENCHMARK(track_loading_513)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::remove_temporary_user_folder();
    return 0;
}
