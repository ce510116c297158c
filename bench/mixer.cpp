// The software mixer: 16 looping voices at different rates, volumes and pans,
// one minute of sound per iteration. "x_realtime" is minutes of sound mixed
// per minute of wall time.
#include "platform/audio_local.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void mix_one_minute(benchmark::State &state)
{
    int32_t rate = (int32_t)state.range(0);
    int32_t frames = (int32_t)state.range(1);
    // Every node of the 16 stereo voices heard: the most work per block.
    setenv("VELK_OPTIONS", "[sound-channels:32]", 1);
    reset_options_for_tests();
    audio_output *output = open_audio_readback(nullptr, rate, frames);
    if (!output) {
        state.SkipWithError("readback driver did not open");
        return;
    }
    std::vector<uint8_t> data(32768);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (uint8_t)std::lround(128 + 100 * std::sin(i * 0.05) + 20 * std::sin(i * 0.31));
    std::vector<sound *> voices;
    for (int v = 0; v < 16; v++) {
        sound *s = create_sound(output, (int32_t)data.size(), data.data(), 0);
        set_sound_loop(s, 1);
        set_sound_rate(s, rate / 2 + v * 997); // fractional steps, like Doppler-shifted engines
        set_sound_volume(s, 0x2000 + v * 0x600);
        set_sound_pan(s, -0x7000 + v * 0xe00);
        play_sound(s);
        voices.push_back(s);
    }
    int64_t blocks = (int64_t)rate * 60 / frames;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int64_t b = 0; b < blocks; b++)
            benchmark::DoNotOptimize(read_audio_block(output));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] = 60.0 * (double)state.iterations() / seconds;
    for (sound *s : voices)
        free_sound(s);
    close_audio(output);
    unsetenv("VELK_OPTIONS");
    reset_options_for_tests();
}

} // namespace

// The recording format (one block per tick) and the waveout default.
BENCHMARK(mix_one_minute)->Args({88320, 690})->Args({22050, 344})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
