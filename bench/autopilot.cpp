// The auto pilot's share of the race tick: 40 computer riders racing the
// sample track (rabbithill) through step_race from the gate drop until they
// have gone a lap on average, and the same race again with the auto pilot
// off and each rider's recorded controls handed in instead.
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

// step_race's calls of the auto pilot go through here (linked with
// --wrap), so that its time is also measured where it is spent.
extern "C" {
void __real__Z16update_autopilotP5rider(rider *r);
void __wrap__Z16update_autopilotP5rider(rider *r);
}

namespace {

constexpr int32_t rider_count = 40;
constexpr int32_t seed_tick = 4242;

double with_seconds_per_tick, without_seconds_per_tick, called_seconds_per_tick, laps_per_rider;
// The auto pilot's own calls, timed inside the race tick while `timing`.
bool timing;
double autopilot_call_seconds;

// The learned lap in ticks: each normal-lap segment's fastest line.
int32_t learned_lap_ticks()
{
    int32_t total = 0;
    for (int32_t s = first_lap_segments; s < first_lap_segments + normal_lap_segments; s++) {
        int32_t best = 0;
        for (int32_t j = 0; j < lines_per_segment; j++) {
            const line_slot &line = segment_lines[s * lines_per_segment + j];
            if (line.count > 0 && (best == 0 || line.time1 < best))
                best = line.time1;
        }
        total += best;
    }
    return total;
}

void start_race()
{
    std::vector<int32_t> codes(rider_slot_count, 0);
    for (int32_t k = 0; k < rider_count; k++)
        codes[(size_t)k] = 2;
    race_tick = seed_tick;
    restart_race(codes.data(), 0, 0, 0, 1000, 0);
}

// The race with its auto pilots from the restart until the riders have gone
// a lap, timed from the drop; the controls of every tick recorded.
double race_with_autopilot(std::vector<bench::recorded_controls> &tape, int32_t *end_tick)
{
    start_race();
    int32_t lap = learned_lap_ticks();
    lap = lap > 0 ? lap : 10000;
    // At least a learned lap, and on until the riders have gone a lap on
    // average (the field jams in the first turns), but no more than 8.
    int32_t shortest = start_tick + lap, longest = start_tick + 8 * lap;
    tape.clear();
    std::vector<int32_t> gates_at_drop(rider_count, 0);
    double seconds = 0;
    auto laps_gone = [&] {
        double gates = 0;
        for (int32_t k = 0; k < rider_count; k++)
            gates += riders[k] ? riders[k]->gates_passed - gates_at_drop[(size_t)k] : 0;
        return normal_lap_length > 0 ? gates / rider_count / normal_lap_length : 0;
    };
    while (race_tick < longest && (race_tick < shortest || laps_gone() < 1.0)) {
        if (race_tick == start_tick)
            for (int32_t k = 0; k < rider_count; k++)
                gates_at_drop[(size_t)k] = riders[k] ? riders[k]->gates_passed : 0;
        timing = race_tick > start_tick;
        auto begin = std::chrono::steady_clock::now();
        step_race();
        if (timing)
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        timing = false;
        for (int32_t k = 0; k < rider_count; k++)
            tape.push_back(riders[k] ? bench::record_of(riders[k]) : bench::recorded_controls{});
    }
    *end_tick = race_tick;
    laps_per_rider = laps_gone();
    return seconds / (*end_tick - start_tick);
}

// The same race with the auto pilots off (personality 0 returns at once),
// the recorded controls handed in before each tick.
double race_from_tape(const std::vector<bench::recorded_controls> &tape, int32_t end_tick)
{
    start_race();
    for (int32_t k = 0; k < rider_count; k++)
        if (riders[k])
            riders[k]->personality = 0;
    double seconds = 0;
    size_t at = 0;
    while (race_tick < end_tick && at + rider_count <= tape.size()) {
        bool timed = race_tick >= start_tick;
        for (int32_t k = 0; k < rider_count; k++, at++)
            if (riders[k])
                bench::hand_in(riders[k], tape[at]);
        auto begin = std::chrono::steady_clock::now();
        step_race();
        if (timed)
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    return seconds / (end_tick - start_tick);
}

void autopilot_40(benchmark::State &state)
{
    if (!bench::set_up_sample_race()) {
        state.SkipWithError("no sample track with lines (build the sample data or set KR_HOME)");
        return;
    }
    std::vector<bench::recorded_controls> tape;
    double with = 0, without = 0, calls = 0;
    int32_t runs = 0;
    for (auto _ : state) {
        int32_t end_tick = 0;
        autopilot_call_seconds = 0;
        with += race_with_autopilot(tape, &end_tick);
        calls += autopilot_call_seconds / (end_tick - start_tick);
        without += race_from_tape(tape, end_tick);
        runs++;
    }
    called_seconds_per_tick = calls / runs;
    with_seconds_per_tick = with / runs;
    without_seconds_per_tick = without / runs;
    double autopilot = with_seconds_per_tick - without_seconds_per_tick;
    state.counters["tick_us_per_rider"] = with_seconds_per_tick * 1e6 / rider_count;
    state.counters["autopilot_us_per_rider_tick"] = autopilot * 1e6 / rider_count;
    state.counters["autopilot_share"] = autopilot / with_seconds_per_tick;
    // The same from the calls themselves: the replayed race drifts from the
    // recorded one where the recovery mode's pushes are not replayed.
    state.counters["autopilot_call_us_per_rider_tick"] = called_seconds_per_tick * 1e6 / rider_count;
    state.counters["autopilot_call_share"] = called_seconds_per_tick / with_seconds_per_tick;
    state.counters["laps_per_rider"] = laps_per_rider;
}
BENCHMARK(autopilot_40)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

void __wrap__Z16update_autopilotP5rider(rider *r)
{
    if (!timing) {
        __real__Z16update_autopilotP5rider(r);
        return;
    }
    auto begin = std::chrono::steady_clock::now();
    __real__Z16update_autopilotP5rider(r);
    autopilot_call_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (with_seconds_per_tick > 0)
        printf("40 computer riders, %.2f laps each: %.1f us per rider and tick, of which the auto pilot %.1f us "
               "(%.1f%%; target at most 10%%)\n",
               laps_per_rider, with_seconds_per_tick * 1e6 / rider_count,
               (with_seconds_per_tick - without_seconds_per_tick) * 1e6 / rider_count,
               100 * (with_seconds_per_tick - without_seconds_per_tick) / with_seconds_per_tick);
    if (with_seconds_per_tick > 0)
        printf("timed in its calls, the auto pilot %.1f us per rider and tick (%.1f%%)\n",
               called_seconds_per_tick * 1e6 / rider_count, 100 * called_seconds_per_tick / with_seconds_per_tick);
    if (bench::sample_race_ready) {
        end_race_session();
        close_world();
    }
    bench::remove_temporary_user_folder();
    return 0;
}
