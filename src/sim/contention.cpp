// Whether a rider has fallen so far behind that the others ride through it.
#include "sim/race.h"
#include "sim/sim.h"

int32_t is_rider_out_of_contention(const rider *r)
{
    int32_t a = r->gates_passed;
    int32_t last = a == 0 ? start_tick : rider_gate_tick(r, a - 1);
    double now = race_tick * tick_length;
    double since = last * tick_length;
    if (since + off_course_bias > now)
        return 0;
    // The flag alone: the scene asks too, and drawing must not change a rider.
    if (r->finished)
        return 1;
    if (standings_count < 2)
        return 0;
    for (int32_t k = 0; k < standings_count; k++) {
        int32_t slot = standings[k].slot;
        const rider *other = slot >= 0 && slot < rider_slot_count ? riders[slot] : nullptr;
        if (!other)
            continue;
        if (other->gates_passed <= a)
            return 0;
        int32_t before = rider_gate_tick(other, a - 1);
        int32_t at = rider_gate_tick(other, a);
        if (before == -1 || at == -1)
            continue;
        double allowed = since + (at - before) * tick_length * off_course_scale + off_course_bias;
        return allowed <= now ? 1 : 0;
    }
    return 0;
}
