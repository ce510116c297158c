// Ground-height queries per second over random points of a 513 x 513 field.
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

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
    t->world_width = 1024.0f;
    t->heights = heights.data();

    std::uniform_real_distribution<float> coordinate(0.0f, 1024.0f);
    std::vector<float> points(2 * 4096);
    for (float &p : points)
        p = coordinate(random);
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(terrain_height(t, points[k], points[k + 1]));
        k = (k + 2) & (points.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
    delete t;
}
BENCHMARK(terrain_height_random_points);

} // namespace

BENCHMARK_MAIN();
