// The race tick on the sample track (rabbithill): 40 computer riders with the
// race recorded, against the same per-rider calls (statues, pairs, world
// step, auto pilot, physics, gates) made directly, from the same restart;
// and 160 riders as a multiple of real time.
#include "race_support.h"
#include "autopilot/autopilot.h"
#include "game/game.h"
#include "game/main_state.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "sim/sim.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int32_t ticks_per_run = 1280;
constexpr int32_t seed_tick = 4242;

double race_seconds_per_tick, quiet_seconds_per_tick, direct_seconds_per_tick, full_seconds_per_tick;


// `count` computer riders, the race recorded; past the roster's 80 robots the
// extra riders are made here, on the grid like the others.
void start_race(int32_t count)
{
    bench::start_grid_race(count, seed_tick, 1);
    // Both runs start with the gates down, through the race's own ticks.
    race_tick = start_tick;
    for (int32_t k = 0; k < 20; k++)
        step_race();
}

// The calls of one tick that every rider needs, made directly.
void direct_tick()
{
    rider *list[rider_slot_count];
    int32_t n = 0;
    for (rider *r : riders)
        if (r) {
            collide_rider_with_statues(r);
            list[n++] = r;
        }
    heap_sort(list, n, sizeof(rider *), compare_rider_speed);
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++)
            collide_riders(list[i], list[j], 0);
    dWorldStep(ode_world, tick_length);
    dJointGroupEmpty(contact_group);
    for (rider *r : riders) {
        if (!r)
            continue;
        update_autopilot(r);
        update_rider_physics(r, 1);
        if (update_gates_and_lines(r))
            update_standings();
    }
    race_tick++;
}

double timed_run(int32_t riders_in_race, bool direct)
{
    start_race(riders_in_race);
    auto begin = std::chrono::steady_clock::now();
    for (int32_t k = 0; k < ticks_per_run; k++) {
        if (direct)
            direct_tick();
        else
            step_race();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / ticks_per_run;
}

void race_tick_40_recorded(benchmark::State &state)
{
    if (!bench::set_up_sample_race()) {
        state.SkipWithError("no sample track (build the sample data or set KR_HOME)");
        return;
    }
    // Alternate the two, so that both see the machine alike.
    double race = 0, quiet = 0, direct = 0;
    int32_t runs = 0;
    for (auto _ : state) {
        race += timed_run(40, false);
        // The same without roost, which the direct calls do not throw.
        int32_t density = roost_density;
        roost_density = 0;
        quiet += timed_run(40, false);
        roost_density = density;
        direct += timed_run(40, true);
        runs++;
    }
    race_seconds_per_tick = race / runs;
    quiet_seconds_per_tick = quiet / runs;
    direct_seconds_per_tick = direct / runs;
    state.counters["ratio_without_roost"] = quiet_seconds_per_tick / direct_seconds_per_tick;
    state.counters["race_ticks_per_s"] = 1.0 / race_seconds_per_tick;
    state.counters["direct_ticks_per_s"] = 1.0 / direct_seconds_per_tick;
    state.counters["ratio"] = race_seconds_per_tick / direct_seconds_per_tick;
}
BENCHMARK(race_tick_40_recorded)->Unit(benchmark::kSecond)->Iterations(3);

void race_tick_160(benchmark::State &state)
{
    if (!bench::set_up_sample_race()) {
        state.SkipWithError("no sample track (build the sample data or set KR_HOME)");
        return;
    }
    double total = 0;
    int32_t runs = 0;
    for (auto _ : state) {
        total += timed_run(160, false);
        runs++;
    }
    full_seconds_per_tick = total / runs;
    state.counters["x_realtime"] = tick_length / full_seconds_per_tick;
}
BENCHMARK(race_tick_160)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (race_seconds_per_tick > 0 && direct_seconds_per_tick > 0)
        printf("40 riders recorded: %.0f ticks/s through step_race, %.0f ticks/s calling the same steps "
               "directly: %.3f times\n",
               1.0 / race_seconds_per_tick, 1.0 / direct_seconds_per_tick,
               race_seconds_per_tick / direct_seconds_per_tick);
    if (quiet_seconds_per_tick > 0 && direct_seconds_per_tick > 0)
        printf("the same without roost: %.0f ticks/s, %.3f times\n", 1.0 / quiet_seconds_per_tick,
               quiet_seconds_per_tick / direct_seconds_per_tick);
    if (full_seconds_per_tick > 0)
        printf("160 riders: %.2f times real time\n", tick_length / full_seconds_per_tick);
    if (bench::sample_race_ready) {
        end_race_session();
        close_world();
    }
    bench::remove_temporary_user_folder();
    return 0;
}
