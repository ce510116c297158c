// The race-server client under a full grid: 40 networked riders whose states
// arrive in two state messages every 4 ticks, and the race tick's 40 frame
// lookups 127 ticks in the past. "tick_share" is the cost of one tick as a
// share of the tick's 1/128 s.
#include "bench_support.h"
#include "net/net.h"
#include "sim/race.h"
#include "sim/sim.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int32_t rider_count = 40;

void put32(uint8_t *p, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        p[k] = (uint8_t)(v >> (8 * k));
}

// A state message of 20 records, slots first .. first + 19, all at `tick`.
int32_t state_message(uint8_t *m, int32_t first, int32_t tick)
{
    m[0] = 11;
    put32(m + 1, 1);
    put32(m + 5, (uint32_t)tick);
    put32(m + 9, 0);
    put32(m + 13, 20);
    for (int32_t k = 0; k < 20; k++) {
        uint8_t *r = m + 17 + 47 * k;
        r[0] = (uint8_t)(first + k);
        r[1] = 0;
        r[2] = 20;
        r[3] = 0;
        put32(r + 4, (uint32_t)tick);
        for (int32_t b = 0; b < bike_frame_size; b++)
            r[8 + b] = (uint8_t)(tick * 3 + b * 7 + k);
    }
    return 17 + 47 * 20;
}

void forty_networked_riders(benchmark::State &state)
{
    if (!bench::find_game_data(".")) {
        state.SkipWithError("no game data (set KR_HOME)");
        return;
    }
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    std::vector<rider *> made;
    for (int32_t slot = 1; slot <= rider_count; slot++) {
        riders[slot] = create_bike("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
        rider_kinds[slot] = 1;
        made.push_back(riders[slot]);
    }
    reset_frame_history();
    client_slot = 0;
    client_state = 11;
    race_session = 1;
    net_start_position = no_slot;  // watching: states are stored, lookups pose the riders
    uint8_t m[1024];
    int32_t tick = 1000;
    double seconds = 0;
    int64_t ticks = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        for (int32_t k = 0; k < 4; k++, tick++) {
            if (tick % 4 == 0) {
                handle_server_datagram(m, state_message(m, 1, tick));
                handle_server_datagram(m, state_message(m, 21, tick));
            }
            race_tick = tick;
            uint8_t frame[bike_frame_size];
            for (int32_t slot = 1; slot <= rider_count; slot++) {
                bike_frame_at_tick(slot, frame, race_tick - 127);
                benchmark::DoNotOptimize(frame);
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        ticks += 4;
    }
    state.counters["tick_share"] = seconds / (double)ticks / (1.0 / 128);
    for (rider *r : made)
        destroy_bike(r);
    for (int32_t slot = 1; slot <= rider_count; slot++)
        riders[slot] = nullptr;
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    dCloseODE();
}
BENCHMARK(forty_networked_riders);

} // namespace

BENCHMARK_MAIN();
