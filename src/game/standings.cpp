// Gates, laps and standings: a rider's run of gate ticks is all that lap
// counts, lap times, the order of the race, course-cut penalties and the
// end of the race are computed from.
#include "game/race_control.h"

#include "net/net.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cstring>

// Turns the gate ticks stored for each rider into a live order and, once per race, a final one.
// Ticks come in through store_gate_tick and rewind_gates, while gates_passed says how many gates
// count; a tick of -1 marks a gate whose time is unknown. update_standings re-sorts standings,
// settles halfway_lap and final_lap from the race clock and tests for the end. It then builds
// final_standings with the course-cut penalties worked in, and results_written keeps its later
// calls from changing either table.
standings_entry final_standings[rider_slot_count];
int32_t final_standings_count;

namespace {

// Marks halfway_lap and final_lap as not yet settled; update_standings replaces it once the clock
// passes half the limit and the limit.
constexpr int32_t undecided_lap = 1000000;

bool connected()
{
    return net_socket != -1;
}

rider *entry_rider(const standings_entry &e)
{
    return e.slot >= 0 && e.slot < rider_slot_count ? riders[e.slot] : nullptr;
}

// The output needs room for rider_slot_count entries. Riders without a gate get tick 0, so among
// themselves they rank by slot.
int32_t build_entries(standings_entry *out)
{
    int32_t n = 0;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        rider *r = riders[slot];
        if (!r)
            continue;
        int32_t last = r->gates_passed > 0 ? rider_gate_tick(r, r->gates_passed - 1) : 0;
        out[n++] = standings_entry{slot, r->gates_passed, r->gates_passed > 0 ? last : 0};
    }
    heap_sort(out, n, sizeof(standings_entry), compare_standings);
    return n;
}

int32_t leader_laps_completed()
{
    rider *leader = standings_count > 0 ? entry_rider(standings[0]) : nullptr;
    return leader ? get_lap_and_gate(leader, nullptr) : 0;
}

// Someone's last state is a second old or more: it has left.
bool has_left(int32_t slot)
{
    return race_tick - slot_last_tick[slot] >= 128;
}

bool race_is_over()
{
    // An empty table falls through to true, so a race without riders is over at once.
    for (int32_t k = 0; k < standings_count; k++) {
        int32_t slot = standings[k].slot;
        rider *r = entry_rider(standings[k]);
        bool done = r && check_rider_finished(r);
        // Online, a rider gone silent must not hold up the end; our own slot is exempt from that
        // test.
        if (!done && connected() && slot != client_slot && has_left(slot))
            done = true;
        // Without a start position we are not racing, so our own slot does not delay the end
        // either.
        if (!done && connected() && net_start_position == no_slot && slot == client_slot)
            done = true;
        if (!done)
            return false;
    }
    return true;
}

// Ticks of gates a..b all known (a below 0 counting as tick 0 at the start).
bool span_known(const rider *r, int32_t a, int32_t b)
{
    for (int32_t g = a < 0 ? 0 : a; g <= b; g++)
        if (rider_gate_tick(r, g) == -1)
            return false;
    return true;
}

} // namespace

int32_t laps_of_gates(int32_t gates)
{
    if (checkpoint_count <= 0 || normal_lap_length <= 0 || gates < first_lap_length)
        return 0;
    // With a first lap of 5 gates and normal laps of 8, 4 gates give 0 laps, 5 to 12 give 1 and 13
    // give 2.
    return (gates - first_lap_length) / normal_lap_length + 1;
}

int32_t get_gates_passed(const rider *r)
{
    return r->gates_passed;
}

// Leaves gates_passed alone. Skipped gates are filled with -1: with 2 ticks stored, n = 4 appends
// three unknowns and then overwrites the last, so gates 2 and 3 stay unknown. When memory runs out
// the tick is dropped.
void store_gate_tick(rider *r, int32_t n, int32_t tick)
{
    if (n < 0)
        return;
    growable_array *ticks = &r->gate_ticks;
    if (!ticks->data && !growable_init(ticks, sizeof(int32_t)))
        return;
    int32_t unknown = -1;
    while (ticks->count <= n)
        if (!growable_append(ticks, &unknown))
            return;
    ((int32_t *)ticks->data)[n] = tick;
}

void rewind_gates(rider *r, int32_t n)
{
    if (n < 0)
        n = 0;
    // Compared before gates_passed is overwritten below: only a real step back takes the finish
    // away.
    if (n < r->gates_passed)
        r->finished = 0;
    if (r->gate_ticks.count > n)
        r->gate_ticks.count = n;
    r->gates_passed = n;
    r->stopped = 0;
}

int32_t get_lap_and_gate(const rider *r, int32_t *gate)
{
    int32_t gates = r->gates_passed;
    int32_t laps = laps_of_gates(gates);
    if (gate)
        *gate = laps == 0 || normal_lap_length <= 0 ? first_lap_length
                                                     : (gates - first_lap_length) % normal_lap_length;
    return laps;
}

float get_lap_time(const rider *r, int32_t n)
{
    int32_t laps = get_lap_and_gate(r, nullptr);
    // -1 asks for the last completed lap. With no lap completed it becomes 0, which the range test
    // below turns into a time of 0, meaning no time.
    if (n == -1)
        n = laps;
    if (checkpoint_count <= 0 || normal_lap_length <= 0 || n <= 0 || n > laps)
        return 0;
    int32_t start = n == 1 ? start_tick : rider_gate_tick(r, lap_end_gate(n - 1));
    int32_t end = rider_gate_tick(r, lap_end_gate(n));
    if (start == -1 || end == -1)
        return 0;
    return (float)((end - start) * tick_length);
}

// More gates rank first, then the earlier last gate, then the lower slot. Distinct slots therefore
// never tie, and the order does not depend on the sort being stable.
int compare_standings(const void *a, const void *b)
{
    const standings_entry *x = (const standings_entry *)a, *y = (const standings_entry *)b;
    if (x->gates_passed != y->gates_passed)
        return x->gates_passed > y->gates_passed ? -1 : 1;
    if (x->last_gate_tick != y->last_gate_tick)
        return x->last_gate_tick < y->last_gate_tick ? -1 : 1;
    return x->slot < y->slot ? -1 : x->slot > y->slot ? 1 : 0;
}

// Mean ticks riders took from gate a to gate b, used as the fair time for a stretch someone
// skipped. A pass with an unknown gate in the stretch is left out, so the skipping rider's own cut
// does not lower the mean.
int32_t estimate_gate_ticks(int32_t a, int32_t b)
{
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t k = 0; k < standings_count; k++) {
        int32_t slot = standings[k].slot;
        const rider *r = entry_rider(standings[k]);
        if (!r || (connected() && net_start_position == no_slot && slot == client_slot))
            continue;
        if (a < first_lap_length) {
            int32_t from = a < 0 ? 0 : rider_gate_tick(r, a);
            int32_t to = rider_gate_tick(r, b);
            if (!span_known(r, a, b) || to - from < 0)
                continue;
            sum += to - from;
            count++;
            continue;
        }
        if (normal_lap_length <= 0)
            continue;
        // The same stretch of the lap in every lap the rider has ridden past it.
        int32_t shift = (a - first_lap_length) / normal_lap_length * normal_lap_length;
        int64_t rider_sum = 0;
        int32_t laps = 0;
        // With a first lap of 5, normal laps of 8 and a stretch from 22 to 24, shift is 16, so the
        // pairs tried are 6 to 8, 14 to 16, 22 to 24 and so on.
        for (int32_t from = a - shift, to = b - shift; to < r->gates_passed;
             from += normal_lap_length, to += normal_lap_length) {
            if (!span_known(r, from, to))
                continue;
            int32_t difference = rider_gate_tick(r, to) - rider_gate_tick(r, from);
            if (difference < 0)
                continue;
            rider_sum += difference;
            laps++;
        }
        if (laps > 0) {
            // Averaged per rider first, so someone with many laps weighs no more than someone with
            // one.
            sum += rider_sum / laps;
            count++;
        }
    }
    // Nobody to compare with: a minute is assumed.
    return count > 0 ? (int32_t)(sum / count) : (int32_t)(60 / tick_length);
}

int32_t course_cut_penalty(const rider *r)
{
    int64_t penalty = 0;
    int32_t last = 0, unknown = 0;
    int32_t second = (int32_t)(1 / tick_length);
    for (int32_t g = 0; g < r->gates_passed; g++) {
        int32_t t = rider_gate_tick(r, g);
        if (t == -1) {
            unknown++;
            continue;
        }
        if (unknown > 0) {
            // The stretch runs from the last known gate to this one, plus a second. If gate 3 came
            // at tick 1000, gates 4 and 5 are unknown and gate 6 came at 1300, an estimate of 500
            // gives 628 expected against 300 taken: 328 ticks of penalty. Unknown gates at the end
            // of the run cost nothing.
            int64_t expected = (int64_t)estimate_gate_ticks(g - unknown - 1, g) + second;
            if (t - last < expected)
                penalty += expected - (t - last);
        }
        unknown = 0;
        last = t;
    }
    return penalty > INT32_MAX ? INT32_MAX : (int32_t)penalty;
}

int32_t best_lap(const rider *r)
{
    int32_t laps = get_lap_and_gate(r, nullptr);
    int32_t best = 0;
    float best_time = 0;
    // The first lap starts behind the gate: it never counts.
    for (int32_t n = 2; n <= laps; n++) {
        float t = get_lap_time(r, n);
        // A time of 0 means an unknown lap, not a fast one. On equal times the earlier lap stays
        // best.
        if (t != 0 && (best == 0 || t < best_time)) {
            best = n;
            best_time = t;
        }
    }
    return best;
}

void update_standings()
{
    if (results_written)
        return;
    // Has to come first: leader_laps_completed below reads the top entry.
    standings_count = build_entries(standings);

    if (halfway_lap == undecided_lap && race_tick >= time_limit / 2)
        halfway_lap = leader_laps_completed() + 1;
    if (race_tick >= time_limit) {
        if (final_lap == undecided_lap) {
            // A leader with 5 laps done and race_laps of 2 gives a final lap of 8.
            final_lap = leader_laps_completed() + race_laps + 1;
        } else {
            // Someone completed the lap in progress before the limit: one lap more.
            int32_t k = final_lap - race_laps;
            int32_t g = k == 0 ? 0 : lap_end_gate(k);
            for (int32_t e = 0; e < standings_count; e++) {
                const rider *r = entry_rider(standings[e]);
                int32_t t = r ? rider_gate_tick(r, g) : -1;
                // Ticks can reach us after the limit though they were ridden before it. In the
                // example above, someone ending lap 6 before the limit moves the final lap to 9;
                // at most one lap is added per call.
                if (t > 0 && t < time_limit) {
                    final_lap++;
                    break;
                }
            }
        }
    }

    if (!race_is_over())
        return;

    final_standings_count = build_entries(final_standings);
    for (int32_t e = 0; e < final_standings_count; e++) {
        standings_entry &entry = final_standings[e];
        const rider *r = entry_rider(entry);
        int64_t penalty = course_cut_penalty(r);
        int32_t b = best_lap(r);
        if (b > 0 && normal_lap_length > 0) {
            int64_t lap = (int64_t)rider_gate_tick(r, lap_end_gate(b)) - rider_gate_tick(r, lap_end_gate(b - 1));
            // A cut worth more than a whole lap costs laps instead.
            while (lap < penalty && entry.gates_passed > first_lap_length) {
                penalty -= lap;
                entry.gates_passed -= normal_lap_length;
            }
        }
        int64_t tick = entry.last_gate_tick + penalty;
        entry.last_gate_tick = tick > INT32_MAX ? INT32_MAX : (int32_t)tick;
    }
    // Penalties have changed the keys, so the order from build_entries no longer holds.
    heap_sort(final_standings, final_standings_count, sizeof(standings_entry), compare_standings);
    if (final_standings_count > 0) {
        rider *winner = entry_rider(final_standings[0]);
        // When the top entry did not finish, as when everyone left, no results are written, yet
        // the race is still closed below.
        if (winner && check_rider_finished(winner))
            write_results();
    }
    results_written = 1;
    update_points_series();
}
