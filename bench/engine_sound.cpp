// Engine sound: 40 voices from the sample data's sound tables, each bike
// revving on its own sweep at its own place around the camera, synthesised
// once a frame (two ticks) and mixed by the readback driver at the recording
// format. "x_realtime" is minutes of sound made per minute of wall time.
#include "bench_support.h"
#include "sim/race.h"
#include "sim/sim.h"
#include "sound/sound.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

constexpr int voice_count = 40;

void forty_voices_one_minute(benchmark::State &state)
{
    if (!bench::find_game_data("default450f.braap")) {
        state.SkipWithError("no game data (set KR_HOME)");
        return;
    }
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    audio_out = open_audio_readback(nullptr, 88320, 690);
    if (!audio_out) {
        state.SkipWithError("readback driver did not open");
        return;
    }
    const char *bikes[] = {"crf450(2013)", "crf250(2013)", "cr250(2007)", "kx125", "rs50cr"};
    std::vector<rider *> riders;
    for (int i = 0; i < voice_count; i++) {
        rider *r = create_bike(bikes[i % 5], i, "1", nullptr, nullptr, nullptr, nullptr);
        // On a circle 10 to 400 ft out, riding across the line of sight.
        double angle = i * 2.39996, distance = 10 + 10 * i;
        dBodyID body = rider_frame_body(r);
        dBodySetPosition(body, distance * std::sin(angle), 2, distance * std::cos(angle));
        dBodySetLinearVel(body, 60 * std::cos(angle), 0, -60 * std::sin(angle));
        r->throttle = (float)(i % 3) * 0.5f;
        init_engine_voice(&engine_voices[i], r, nullptr);
        riders.push_back(r);
    }

    const int frames = 64 * 60; // a minute of two-tick frames
    double seconds = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; f++, frame++) {
            for (int i = 0; i < voice_count; i++) {
                // Each engine sweeps 2000..12000 rpm and back on its own period.
                double t = (double)frame / 64 + i;
                riders[i]->engine_speed = (float)((7000 + 5000 * std::sin(t * (0.5 + 0.05 * i))) / 9.549296585513721);
                update_engine_voice(riders[i], &engine_voices[i], i, 1.0f);
            }
            benchmark::DoNotOptimize(read_audio_block(audio_out));
            benchmark::DoNotOptimize(read_audio_block(audio_out));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["x_realtime"] = 60.0 * (double)state.iterations() / seconds;
    state.counters["voices"] = voice_count;

    for (int i = 0; i < voice_count; i++) {
        release_engine_voice(&engine_voices[i]);
        destroy_bike(riders[i]);
    }
    close_audio(audio_out);
    audio_out = nullptr;
    free_engine_sound_tables();
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    contact_group = nullptr;
    ode_world = nullptr;
    dCloseODE();
}

} // namespace

BENCHMARK(forty_voices_one_minute)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
