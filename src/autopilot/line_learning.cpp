// Line learning at the gates: a human rider's segments become lines of the
// store, a computer rider's arrivals judge the lines it rode.
#include "autopilot/autopilot_local.h"

#include "sim/physics.h"
#include "sim/sim.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Sampling period of a human rider's line, ticks.
constexpr int32_t sample_period = 32;

// The line a computer rider picked for race segment s gets a failed run.
void charge_failure(int32_t race_segment, int32_t id)
{
    if (id == 0 || !segment_lines || race_segment < 0)
        return;
    line_slot *slots = segment_slots(race_segment);
    for (int32_t j = 0; j < lines_per_segment; j++)
        if (slots[j].id == id) {
            slots[j].failures++;
            return;
        }
}

// Take the id picked for race segment s out of the ring and charge its line.
void charge_picked_line(rider *r, int32_t race_segment)
{
    int32_t &entry = r->picked_line_ids[race_segment & 3];
    int32_t id = entry;
    entry = 0;
    charge_failure(race_segment, id);
}

void clear_picked_lines(rider *r) { memset(r->picked_line_ids, 0, sizeof r->picked_line_ids); }

void empty_sample_buffers(rider *r)
{
    r->sample_buffers[0].count = 0;
    r->sample_buffers[1].count = 0;
}

// The last three switch points up to position g: p[2] = g, then the two
// before it, negative when the walk back runs past the start.
void last_switch_points(int32_t g, int32_t p[3])
{
    p[2] = g;
    for (int32_t k = 1; k >= 0; k--) {
        int32_t q = p[k + 1] - 1;
        while (q >= 0 && !is_switch_point(q))
            q--;
        p[k] = q;
    }
}

// The tick of a switch point; the race restart (tick 0) before the start.
int32_t switch_point_tick(const rider *r, int32_t position) { return position < 0 ? 0 : rider_gate_tick(r, position); }

// The first position from `from` to `to` (from clamped to 0) without a tick, or -1.
int32_t first_missing_tick(const rider *r, int32_t from, int32_t to)
{
    for (int32_t q = from < 0 ? 0 : from; q <= to; q++)
        if (rider_gate_tick(r, q) == -1)
            return q;
    return -1;
}

double frame_speed(dBodyID frame)
{
    const dReal *v = dBodyGetLinearVel(frame);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A computer rider arrived well: near its path and not much faster than it.
bool arrived_well(const rider *r)
{
    int32_t n = r->path.count;
    if (n <= 0)
        return false;
    const line_sample *path = (const line_sample *)r->path.data;
    int32_t k = (int32_t)nearest_path_index(r);
    int32_t ia = k - 1 < n - 1 ? k - 1 : n - 1, ib = k < n - 1 ? k : n - 1;
    const line_sample &a = path[ia < 0 ? 0 : ia], &b = path[ib < 0 ? 0 : ib];
    dBodyID frame = r->bodies[body_frame];
    const dReal *p = dBodyGetPosition(frame);
    // Squared distance from the line through a and b (from a when they meet).
    double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    double wx = p[0] - a.x, wy = p[1] - a.y, wz = p[2] - a.z;
    double uu = ux * ux + uy * uy + uz * uz, uw = ux * wx + uy * wy + uz * wz;
    double offset = wx * wx + wy * wy + wz * wz - (uu > 0 ? uw * uw / uu : 0);
    double path_speed = std::fmax(std::fabs(a.speed), std::fabs(b.speed));
    return offset <= 16.0 && 0.9375 * frame_speed(frame) <= path_speed;
}

// A computer rider at switch point g: the line of the segment that ends here
// failed, or the line of the segment before it is credited with its times.
void judge_arrival(rider *r, int32_t g)
{
    int32_t s = count_segment_gates(g);
    if (s > 0 && segment_lines) {
        if (!arrived_well(r)) {
            charge_picked_line(r, s);
            clear_picked_lines(r);
        } else {
            int32_t p[3];
            last_switch_points(g, p);
            int32_t missing = first_missing_tick(r, p[0] + 1, p[1]);
            if (missing >= 0) {
                charge_failure(count_segment_gates(missing), r->picked_line_ids[count_segment_gates(missing) & 3]);
                clear_picked_lines(r);
            } else if (first_missing_tick(r, p[0], p[2]) < 0) {
                int32_t t0 = switch_point_tick(r, p[0]);
                int32_t t1 = switch_point_tick(r, p[1]) - t0, t2 = switch_point_tick(r, p[2]) - t0;
                int32_t id = r->picked_line_ids[(s - 1) & 3];
                line_slot *slots = segment_slots(s - 1);
                for (int32_t j = 0; j < lines_per_segment && id != 0; j++) {
                    line_slot &line = slots[j];
                    if (line.id != id)
                        continue;
                    line.tested++;
                    line.min1 = t1 < line.min1 ? t1 : line.min1;
                    line.min2 = t2 < line.min2 ? t2 : line.min2;
                    line.sum1 += t1;
                    line.sum2 += t2;
                    break;
                }
            }
        }
    }
    empty_sample_buffers(r);
}

// Some slot of the segment holds the same samples (within 1/16 ft/s and 1/16 ft).
bool is_duplicate(const line_slot *slots, const line_sample *samples, int32_t count)
{
    for (int32_t j = 0; j < lines_per_segment; j++) {
        const line_slot &slot = slots[j];
        if (slot.count != count)
            continue;
        bool same = true;
        for (int32_t k = 0; k < count && same; k++) {
            const line_sample &a = slot.samples[k], &b = samples[k];
            float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            same = std::fabs(a.speed - b.speed) <= 0.0625f && dx * dx + dy * dy + dz * dz <= 0.00390625f;
        }
        if (same)
            return true;
    }
    return false;
}

// A human rider at switch point g reached without skipping: the segment
// before the one that ends here is offered to the store.
void offer_line(rider *r, int32_t g)
{
    int32_t s = count_segment_gates(g);
    if (s <= 0 || !segment_lines)
        return;
    int32_t p[3];
    last_switch_points(g, p);
    if (first_missing_tick(r, p[0], p[2]) >= 0)
        return;
    int32_t t0 = switch_point_tick(r, p[0]);
    int32_t t1 = switch_point_tick(r, p[1]) - t0, t2 = switch_point_tick(r, p[2]) - t0;
    int32_t target = wrap_segment(s - 1);
    const growable_array &buffer = r->sample_buffers[(s - 1) & 1];
    const line_sample *samples = (const line_sample *)buffer.data;
    if (buffer.count <= 0 || (r->sample_dirty_bits & (1 << ((s - 1) & 1)))) {
        if (verbose)
            log_printf("auto pilot: %d canceled\n", target);
        return;
    }
    line_slot *slots = stored_segment_slots(target);
    if (is_duplicate(slots, samples, buffer.count)) {
        if (verbose)
            log_printf("auto pilot: %d rejected (duplicate)\n", target);
        return;
    }
    int32_t j = 0;
    while (j < lines_per_segment && slots[j].count != 0)
        j++;
    if (j == lines_per_segment)
        j = choose_line_to_evict(slots);
    if (j < 0 || (int64_t)t2 * 5 / 4 > line_expected_ticks(&slots[j])) {
        if (verbose)
            log_printf("auto pilot: %d rejected (too slow)\n", target);
        return;
    }
    line_slot &slot = slots[j];
    if (verbose) {
        double average1 = slot.tested > 0 ? (double)(slot.sum1 / slot.tested) * tick_length : 0.0;
        double average2 = slot.tested > 0 ? (double)(slot.sum2 / slot.tested) * tick_length : 0.0;
        log_printf("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", target,
                   slot.time1 * tick_length, slot.time2 * tick_length, slot.tested, slot.failures, average1,
                   average2, t1 * tick_length, t2 * tick_length);
    }
    line_sample *copy = (line_sample *)xmalloc(sizeof(line_sample) * (size_t)buffer.count);
    memcpy(copy, samples, sizeof(line_sample) * (size_t)buffer.count);
    free(slot.samples);
    slot.samples = copy;
    slot.count = buffer.count;
    slot.time1 = t1;
    slot.time2 = t2;
    slot.tested = 0;
    slot.min1 = slot.min2 = 1000000;
    slot.sum1 = slot.sum2 = 0;
    slot.failures = 0;
    slot.id = ++line_id_counter;
}

} // namespace

void sample_rider_line(rider *r)
{
    if (race_tick % sample_period != 0 || r->personality != 0 || !segment_lines)
        return;
    dBodyID frame = r->bodies[body_frame];
    const dReal *p = dBodyGetPosition(frame);
    float speed = (float)frame_speed(frame);
    if (!(r->front_contact.depth > 0) && !(r->rear_contact.depth > 0))
        speed = -speed;
    line_sample sample = {(float)p[0], (float)p[1], (float)p[2], speed, body_lean_angle(frame)};
    growable_array *buffer = &r->sample_buffers[count_segment_gates(r->gates_passed) & 1];
    if (buffer->data || growable_init(buffer, sizeof(line_sample)))
        growable_append(buffer, &sample);
}

void note_rider_stopped(rider *r)
{
    if (r->stopped != 1)
        return;
    r->stopped = 2;
    if (r->personality == 0)
        return;
    int32_t gi = r->gates_passed;
    charge_picked_line(r, count_segment_gates(gi));
    // A stop within a second of the last gate spoils the segment before it too.
    if ((race_tick - rider_gate_tick(r, gi - 1)) * tick_length < 1.0)
        charge_picked_line(r, count_segment_gates(gi - 1));
    clear_picked_lines(r);
}

void learn_at_switch_point(rider *r, int32_t g, int32_t offset)
{
    if (r->personality != 0) {
        judge_arrival(r, g);
        return;
    }
    if (offset != 0) {
        empty_sample_buffers(r);
        return;
    }
    offer_line(r, g);
    // The segment now starting collects into the buffer just offered.
    int32_t starting = count_segment_gates(g + 1) & 1;
    r->sample_buffers[starting].count = 0;
    r->sample_dirty_bits &= ~(1 << starting);
}

void slow_finished_path(rider *r)
{
    int32_t n = r->path.count;
    int32_t k = (int32_t)nearest_path_index(r);
    line_sample *path = (line_sample *)r->path.data;
    for (int32_t j = k; j < n; j++)
        path[j].speed *= (float)(n - j) / (float)(n - k) * 0.75f + 0.25f;
}
