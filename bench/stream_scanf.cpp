// Formatted reading of a million numbers: stream_scanf against fscanf on the
// same file in the same run.
#include "core/core.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Both benchmarks read one temporary text file, written on the first call of numbers_file and
// reused afterwards, so they parse identical bytes. Each iteration opens the file, reads integer
// and decimal pairs until a read falls short, and closes it, so opening and closing are timed too.
// Each number counts as one item, giving number_count items per iteration.
constexpr int number_count = 1000000;

// Integers and decimals alternating, ten to a line, as track files look.
const std::string &numbers_file()
{
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/kestrun-bench-XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0)
            abort();
        FILE *out = fdopen(fd, "w");
        uint32_t x = 12345;
        for (int i = 0; i < number_count; i++) {
            // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same file in
            // every run. The first x is 87628868, and 87628868 % 200000 - 100000 writes -71132.
            x = x * 1664525u + 1013904223u;
            if (i % 2)
                fprintf(out, "%.3f", (double)(x % 2000000) / 1000.0 - 1000.0);
            else
                fprintf(out, "%d", (int)(x % 200000) - 100000);
            fputc(i % 10 == 9 ? '\n' : ' ', out);
        }
        fclose(out);
        path = pattern;
        // Registered after path is constructed, so at exit this runs before path is destroyed and
        // can still read the name.
        atexit([] { unlink(path.c_str()); });
    }
    return path;
}

void stream_scanf_numbers(benchmark::State &state)
{
    const std::string &path = numbers_file();
    for (auto _ : state) {
        stream *s = open_file(path.c_str(), "r");
        int32_t whole;
        float fraction;
        double sum = 0;
        while (stream_scanf(s, "%d %f", &whole, &fraction) == 2)
            sum += whole + fraction;
        close_file(s);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * number_count);
}

void fscanf_numbers(benchmark::State &state)
{
    const std::string &path = numbers_file();
    for (auto _ : state) {
        FILE *file = fopen(path.c_str(), "r");
        int whole;
        float fraction;
        double sum = 0;
        while (fscanf(file, "%d %f", &whole, &fraction) == 2)
            sum += whole + fraction;
        fclose(file);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * number_count);
}

BENCHMARK(stream_scanf_numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(fscanf_numbers)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
