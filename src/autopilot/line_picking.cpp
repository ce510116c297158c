// Line picking: a computer rider's path grows by one remembered line per
// race segment, the line chosen by the chains ahead and by how well it
// continues the path.
#include "autopilot/autopilot_local.h"

#include <cstring>

using namespace autopilot_math;

namespace {

bool has_used_slot(const line_slot *slots)
{
    for (int32_t j = 0; j < lines_per_segment; j++)
        if (slots[j].count > 0)
            return true;
    return false;
}

// How well each slot continues the path: a short path only asks that the
// line start near the bike; a longer one that it start on the ring of the
// path's last curve, leave it gently and not be much slower (the chain
// transition's rule, made soft).
void rate_matches(const rider *r, const line_slot *slots, float match[lines_per_segment])
{
    const line_sample *path = path_points(r);
    int32_t n = r->path.count;
    if (n < 3) {
        vec p = body_position(r->bodies[body_frame]);
        for (int32_t j = 0; j < lines_per_segment; j++) {
            match[j] = 0.0f;
            if (slots[j].count < 1)
                continue;
            float m = clampf((100.0f - length(from(slots[j].samples[0]) - p)) / 96.0f, 0.0f, 1.0f);
            match[j] = 10.0f * m * m * m;
        }
        return;
    }
    float centre[3];
    turn_centre(centre, path[n - 3], path[n - 2], path[n - 1]);
    vec c = from(centre);
    const line_sample &last = path[n - 1];
    float radius = std::sqrt(distance2_xz(from(last), c));
    float speed = std::fabs(last.speed);
    for (int32_t j = 0; j < lines_per_segment; j++) {
        match[j] = 0.0f;
        if (slots[j].count < 2)
            continue;
        const line_sample *s = slots[j].samples;
        float d0 = std::sqrt(distance2_xz(from(s[0]), c)), d1 = std::sqrt(distance2_xz(from(s[1]), c));
        float a = clampf((std::fabs(s[0].speed) + 15.0f - speed) / 5.0f, 0.0f, 1.0f);
        float b = clampf((5.0f - std::fabs(radius - d0)) * (2.0f / 7.0f), 0.0f, 1.0f);
        float e = clampf((3.0f - std::fabs(d1 - d0)) / 2.0f, 0.0f, 1.0f);
        float bc = b * e;
        match[j] = a * bc * bc * bc;
    }
}

bool append_point(rider *r, const line_sample &p) { return growable_append(&r->path, &p) != 0; }

// Bends the points between b and N, the pick's first point, into a cubic
// that leaves the bike (or point b) along its heading and meets the pick's
// start along its direction; speeds no faster than the straight blend.
void blend_into_pick(rider *r, int32_t N)
{
    line_sample *path = path_points(r);
    int32_t b = N - 5 > r->path_index ? N - 5 : r->path_index;
    if (b < 0 || b >= N || N >= r->path.count)
        return;
    const line_sample A = path[b], B = path[N];
    if (!(A.speed >= 0.0f && B.speed >= 0.0f))
        return;
    float m = (float)(N - b);
    dBodyID frame = r->bodies[body_frame];
    vec P0, T0;
    if (b == 0) {
        P0 = body_position(frame);
        T0 = body_forward(frame) * (7.5f * (float)N);
    } else {
        P0 = from(A);
        T0 = (from(A) - from(path[b - 1])) * m;
    }
    vec P1 = from(B);
    // The pick's own direction at its start, when it has a second point.
    vec T1 = N + 1 < r->path.count ? (from(path[N + 1]) - P1) * m : vec{0, 0, 0};
    vec c2 = (P1 - P0) * 3.0f - T0 * 2.0f - T1;
    vec c3 = (P0 - P1) * 2.0f + T0 + T1;
    for (int32_t j = b + 1; j < N; j++) {
        float t = (float)(j - b) / m;
        vec point = P0 + T0 * t + c2 * (t * t) + c3 * (t * t * t);
        float speed = A.speed + (B.speed - A.speed) * t;
        path[j].x = point.x;
        path[j].y = point.y;
        path[j].z = point.z;
        path[j].speed = path[j].speed < speed ? path[j].speed : speed;
        path[j].lean = A.lean + (B.lean - A.lean) * t;
    }
}

} // namespace

int32_t autopilot_pick_variant(const rider *r)
{
    const personality &who = personality_of(r);
    int32_t gap = 0;
    if (standings_count >= 2 && standings[0].slot == r->slot && standings[1].slot >= 0 &&
        standings[1].slot < rider_slot_count && riders[standings[1].slot]) {
        int32_t n = standings[1].gates_passed - 1;
        int32_t t1 = rider_gate_tick(r, n), t2 = rider_gate_tick(riders[standings[1].slot], n);
        if (t1 >= 1 && t2 >= 1 && t2 > t1)
            gap = t2 - t1;
    }
    return (float)(gap * tick_length) <= who.lead_gap ? who.pick_mode : who.lead_pick_mode;
}

void rate_lines(const rider *r, int32_t variant, float score[lines_per_segment], float match[lines_per_segment])
{
    int32_t S = wrap_segment(r->pick_segment);
    const line_slot *slots = stored_segment_slots(S);

    uint8_t back[(pick_chain_segments - 1) * chain_table_bytes];
    int32_t cost[lines_per_segment][lines_per_segment];
    compute_chain_costs(back, cost, r->pick_segment, pick_chain_segments, variant);
    int32_t row_min[lines_per_segment];
    int32_t best = chain_impossible;
    for (int32_t s = 0; s < lines_per_segment; s++) {
        row_min[s] = cost[s][0];
        for (int32_t j = 1; j < lines_per_segment; j++)
            row_min[s] = cost[s][j] < row_min[s] ? cost[s][j] : row_min[s];
        best = row_min[s] < best ? row_min[s] : best;
    }
    for (int32_t s = 0; s < lines_per_segment; s++)
        score[s] = row_min[s] <= 0 ? 1.0f : (float)best / (float)row_min[s];

    if (variant >= 0 && variant <= 2 && best_line_chains) {
        // The restart's best chain pulls from 40 s into the race, fully from 60 s.
        float w = clampf(((float)(race_tick * tick_length) - 40.0f) * 0.05f, 0.0f, 1.0f);
        int32_t id = best_line_chains[variant * (first_lap_segments + normal_lap_segments) + S];
        for (int32_t s = 0; s < lines_per_segment; s++)
            if (id != 0 && slots[s].id == id)
                score[s] = score[s] + (1.0f - score[s]) * w;
    }
    // The start's segment: the match decides more.
    if (S == 0)
        for (int32_t s = 0; s < lines_per_segment; s++)
            score[s] = score[s] * 0.19999999f + 0.8f;

    rate_matches(r, slots, match);
}

int32_t pick_next_line(rider *r)
{
    if (!segment_lines || r->finished || r->path_index < r->path.count - 10)
        return -1;
    int32_t S = wrap_segment(r->pick_segment);
    line_slot *slots = stored_segment_slots(S);
    if (!has_used_slot(slots))
        return -1;

    float score[lines_per_segment], match[lines_per_segment];
    rate_lines(r, autopilot_pick_variant(r), score, match);

    // Only used slots are candidates: an empty one would win a tie and
    // leave the path without points.
    int32_t pick = -1;
    float best = 0.0f;
    for (int32_t s = 0; s < lines_per_segment; s++) {
        if (slots[s].count <= 0)
            continue;
        float staleness = clampf(seconds_since(slots[s].last_picked) / 3.0f, 0.0f, 1.0f);
        float total = score[s] * staleness + match[s];
        if (pick < 0 || total > best) {
            pick = s;
            best = total;
        }
    }
    line_slot &line = slots[pick];
    if (verbose)
        log_printf("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, score[pick],
                   match[pick], (double)seconds_since(line.last_picked));

    // Lines ending where this one ends count as picked too.
    const line_sample &end = line.samples[line.count - 1];
    line.last_picked = race_tick;
    for (int32_t s = 0; s < lines_per_segment; s++) {
        if (s == pick || slots[s].count <= 0)
            continue;
        vec d = from(slots[s].samples[slots[s].count - 1]) - from(end);
        if (dot(d, d) < 9.0f)
            slots[s].last_picked = race_tick;
    }

    int32_t picked_segment = r->pick_segment;
    r->picked_line_ids[picked_segment & 3] = line.id;
    r->pick_segment++;

    // Keep 30 points behind the aim.
    if (r->path_index > 30) {
        int32_t drop = r->path_index - 30;
        if (drop >= r->path.count) {
            r->path.count = 0;
        } else {
            line_sample *path = path_points(r);
            memmove(path, path + drop, (size_t)(r->path.count - drop) * sizeof(line_sample));
            r->path.count -= drop;
        }
        r->path_index = 30;
    }
    if (r->path.count == 0)
        for (int32_t k = 0; k < 5; k++)
            append_point(r, line.samples[0]);
    int32_t N = r->path.count;
    for (int32_t k = 0; k < line.count; k++)
        if (!append_point(r, line.samples[k]))
            break;
    blend_into_pick(r, N);

    if (picked_segment == 0) {
        // The first line starts at the grid: aim at its first point 10 ft
        // away, and give the start 30 s before the stuck timers may fire.
        const line_sample *path = path_points(r);
        int32_t k = 1;
        while (k < r->path.count) {
            vec d = from(path[k]) - from(path[0]);
            if (dot(d, d) > 100.0f)
                break;
            k++;
        }
        r->path_index = k;
        r->last_advance_tick = (int32_t)(30.0 / tick_length);
    }
    return pick;
}
