// Gate crossing: a rider's next timing gate, with some tolerance for gates
// missed and crossed again, its tick, and the finish at a lap line.
#include "autopilot/autopilot.h"
#include "sim/sim.h"

namespace {

// The front wheel is through the gate: inside its radius (height ignored)
// and on the far side of its plane.
bool through_gate(const rider *r, int32_t g)
{
    int32_t c = gate_checkpoint(g);
    if (c < 0)
        return false;
    const checkpoint &gate = checkpoints[c];
    const dReal *p = dBodyGetPosition(r->bodies[body_front_wheel]);
    double dx = p[0] - gate.position[0];
    double dz = p[2] - gate.position[2];
    double radius = gate.radius;
    return dx * dx + dz * dz <= radius * radius && dx * gate.direction[0] + dz * gate.direction[2] >= 0;
}

// Stores the tick at position g, the positions between filled with -1; a
// failed allocation leaves the array shorter and the tick unstored.
void store_tick(rider *r, int32_t g, int32_t tick)
{
    growable_array *ticks = &r->gate_ticks;
    if (!ticks->data && !growable_init(ticks, sizeof(int32_t)))
        return;
    int32_t unknown = -1;
    while (ticks->count <= g)
        if (!growable_append(ticks, &unknown))
            return;
    ((int32_t *)ticks->data)[g] = tick;
}

bool is_finish(int32_t gates)
{
    // The leader passed the gate that ends the final lap, or this rider has
    // completed the final lap itself.
    int64_t limit = final_lap == 0 ? 0 : (int64_t)first_lap_length - 1 + (int64_t)normal_lap_length * (final_lap - 1);
    if (standings_count > 0 && standings[0].gates_passed > limit)
        return true;
    int64_t laps = (gates - first_lap_length) / normal_lap_length + 1;
    return laps >= final_lap;
}

} // namespace

bool update_gates_and_lines(rider *r)
{
    if (checkpoint_count == 0 || !checkpoints || !lap_sequence || r->finished)
        return false;
    if (first_lap_length <= 0 || normal_lap_length <= 0)
        return false;

    sample_rider_line(r);
    note_rider_stopped(r);

    int32_t gi = r->gates_passed;
    static const int32_t offsets[] = {-3, -2, 0, 1, 2};
    bool missing = false;
    int32_t taken = -1, offset = 0;
    for (int32_t i : offsets) {
        int32_t g = gi + i;
        if (g < 0)
            continue;
        bool known = rider_gate_tick(r, g) != -1;
        if (!known)
            missing = true;
        if (through_gate(r, g)) {
            // A gate behind the rider counts only when it was skipped.
            if (i >= 0 || missing) {
                taken = g;
                offset = i;
                break;
            }
            continue;
        }
        // No gate beyond a lap line that has not been passed.
        if (is_lap_line(g) && !known)
            return false;
    }
    if (taken < 0)
        return false;

    int32_t g = taken;
    if (r->stopped != 0)
        r->sample_dirty_bits |= 1 << (count_segment_gates(gi) & 1);
    store_tick(r, g, race_tick);
    if (is_switch_point(g))
        learn_at_switch_point(r, g, offset);
    gi = g + 1;
    r->gates_passed = gi;
    if (is_lap_line(g) && !r->finished && is_finish(gi)) {
        r->finished = 1;
        if (r->personality != 0)
            slow_finished_path(r);
    }
    r->stopped = 0;
    return true;
}
