// The results file of a closed race: the finishers in their final order
// with laps, total and best times, then every finisher's gate times.
#include "game/race_control.h"

#include "sim/sim.h"
#include "track/track.h"

#include <cinttypes>
#include <ctime>

namespace {

// "%3d:%02d.%03d" of a time in seconds, milliseconds truncated.
void print_time(stream *s, double seconds)
{
    // The value is cut to whole milliseconds once and the parts are taken from that integer, so
    // they can't disagree: 83.4567 s becomes 83456 ms and prints as "  1:23.456", ten characters
    // like the time columns in the heading.
    int64_t ms = (int64_t)(seconds * 1000);
    stream_printf(s, "%3d:%02d.%03d", (int)(ms / 60000), (int)(ms / 1000 % 60), (int)(ms % 1000));
}

// Gives null for a slot out of range, an empty slot or a rider who hasn't finished. Both passes of
// write_results filter through it, so the gate blocks follow the order of the table rows.
rider *finisher(const standings_entry &e)
{
    rider *r = e.slot >= 0 && e.slot < rider_slot_count ? riders[e.slot] : nullptr;
    return r && check_rider_finished(r) ? r : nullptr;
}

} // namespace

void write_results()
{
    stream *s = open_file("@results.txt", "wb");
    if (!s)
        return;
    stream_printf(s, "Time=%.2f|Laps=%d|Track=%s|Date=%" PRId64 "\r\n", time_limit * tick_length, race_laps,
                  track_dir ? track_dir : "", (int64_t)time(nullptr));
    stream_printf(s, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
                  "Best Time");
    for (int32_t e = 0; e < final_standings_count; e++) {
        const standings_entry &entry = final_standings[e];
        rider *r = finisher(entry);
        if (!r)
            continue;
        stream_printf(s, "%4s | %12s | %4d | ", rider_number(r), rider_bike_name(r), laps_of_gates(entry.gates_passed));
        // Ticks count from the gate drop: a last gate at tick 9000 with start_tick 1000 gives 8000
        // ticks, times tick_length.
        print_time(s, (entry.last_gate_tick - start_tick) * tick_length);
        int32_t best = best_lap(r);
        stream_printf(s, " | %4d | ", best);
        // Without a best lap the time is printed as zero and get_lap_time isn't asked for lap 0.
        print_time(s, best > 0 ? get_lap_time(r, best) : 0.0);
        stream_printf(s, "\r\n");
    }
    for (int32_t e = 0; e < final_standings_count; e++) {
        rider *r = finisher(final_standings[e]);
        if (!r)
            continue;
        stream_printf(s, "\r\n%d\r\n", r->gates_passed);
        for (int32_t g = 0; g < r->gates_passed; g++) {
            // An unknown tick is written as a bare -1; subtracting start_tick from it would make
            // it look like a real time.
            int32_t t = rider_gate_tick(r, g);
            if (t == -1)
                stream_printf(s, "%8d", -1);
            else
                stream_printf(s, "%8.3f", (t - start_tick) * tick_length);
            // Each lap's gates on a line of their own.
            bool line_end = g + 1 == r->gates_passed || gate_lap(g + 1) != gate_lap(g);
            stream_printf(s, "%s", line_end ? "\r\n" : " ");
        }
    }
    close_file(s);
}
