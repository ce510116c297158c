// The point towards which the dab help turns a slow bike: a computer
// rider's aim, a human rider's way along the fastest remembered line.
#include "autopilot/autopilot_local.h"

#include "sim/race.h"

using namespace autopilot_math;

namespace {

// The used slot of race segment s with the smallest time1 (the first on
// ties), or NULL.
const line_slot *fastest_line(int32_t race_segment)
{
    const line_slot *slots = segment_slots(race_segment);
    const line_slot *best = nullptr;
    for (int32_t j = 0; j < lines_per_segment; j++)
        if (slots[j].count > 0 && (!best || slots[j].time1 < best->time1))
            best = &slots[j];
    return best;
}

} // namespace

void rider_aim_point(rider *r, float out[3], int32_t depth)
{
    if (r->personality != 0) {
        if (r->path_index >= 0 && r->path_index < r->path.count) {
            const line_sample &p = path_points(r)[r->path_index];
            store(out, from(p));
            return;
        }
        fallback_aim_point(r, out, depth);
        return;
    }
    if (!segment_lines || depth > 1) {
        fallback_aim_point(r, out, depth);
        return;
    }
    int32_t segment = count_segment_gates(r->gates_passed) + depth;
    const line_slot *line = fastest_line(segment);
    if (!line || line->count < 2) {
        fallback_aim_point(r, out, depth);
        return;
    }
    vec p = body_position(r->bodies[body_frame]);
    int32_t nearest = 0;
    float best = 0.0f;
    for (int32_t i = 0; i < line->count; i++) {
        vec d = from(line->samples[i]) - p;
        float d2 = dot(d, d);
        if (i == 0 || d2 < best) {
            best = d2;
            nearest = i;
        }
    }
    if (nearest == line->count - 1) {
        rider_aim_point(r, out, depth + 1);
        return;
    }
    store(out, from(line->samples[nearest]));
    int32_t j = nearest + 4;
    if (j < line->count) {
        store(out, from(line->samples[j]));
        return;
    }
    const line_slot *next = fastest_line(segment + 1);
    if (next && next->count > 0) {
        int32_t i = j - line->count < next->count - 1 ? j - line->count : next->count - 1;
        store(out, from(next->samples[i]));
    }
}
