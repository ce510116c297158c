// Best line chains: which line may follow which, line costs, and the
// cheapest chains of lines over consecutive segments.
#include "autopilot/autopilot_local.h"

#include <cmath>
#include <cstdlib>

namespace {

// 5 s in ticks, the weight of a line's failure share.
constexpr float failure_weight = 640.0f;
// Below this a line has no cost of its own in variants 0 to 2.
constexpr int32_t untested_cost = 1000000;

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The end of a line as a following line sees it: the ring of its last curve.
struct line_end {
    // False for a line of fewer than three samples, too short to define a curve; such a line can't
    // be followed by another.
    bool usable;
    float centre_x, centre_z, radius, speed;
};

line_end end_of_line(const line_slot &slot)
{
    line_end e = {};
    if (slot.count < 3)
        return e;
    const line_sample *p = slot.samples + slot.count - 3;
    float centre[3];
    turn_centre(centre, p[0], p[1], p[2]);
    float dx = p[2].x - centre[0], dz = p[2].z - centre[2];
    e.usable = true;
    e.centre_x = centre[0];
    e.centre_z = centre[2];
    e.radius = std::sqrt(dx * dx + dz * dz);
    // Stored speeds are negative while neither wheel touches the ground, so both sides of the
    // speed comparison use magnitudes.
    e.speed = std::fabs(p[2].speed);
    return e;
}

bool can_follow(const line_end &e, const line_slot &to)
{
    if (!e.usable || to.count < 2)
        return false;
    const line_sample &first = to.samples[0], &second = to.samples[1];
    // An end speed of 60 ft/s may run into a line starting at 45, but not into one starting at 44.
    if (e.speed > std::fabs(first.speed) + 15.0f)
        return false;
    float x0 = first.x - e.centre_x, z0 = first.z - e.centre_z;
    float d0_squared = x0 * x0 + z0 * z0;
    // The inner radius stops at 0 because it is squared below: a ring of radius 1 would otherwise
    // give -1.5, squared 2.25, and wrongly reject starts near the centre.
    float inner = e.radius - 2.5f > 0.0f ? e.radius - 2.5f : 0.0f, outer = e.radius + 2.5f;
    if (d0_squared < inner * inner || d0_squared > outer * outer)
        return false;
    float x1 = second.x - e.centre_x, z1 = second.z - e.centre_z;
    // The first two samples must lie at nearly the same distance from the centre, so the new line
    // sets off along the ring rather than across it.
    return std::fabs(std::sqrt(x1 * x1 + z1 * z1) - std::sqrt(d0_squared)) <= 2.0f;
}

// A chained line's id: only lines with at least 5 tests are kept in a chain.
int32_t chain_id(int32_t segment, int32_t slot)
{
    const line_slot &line = stored_segment_slots(segment)[slot];
    return line.tested >= 5 ? line.id : 0;
}

// Follow the back pointers of a run from the line `end` of the segment after
// it to the run's start line, writing the ids of the run's segments.
void walk_back(int32_t *out, const uint8_t *back, int32_t first, int32_t count, int32_t start, int32_t end)
{
    // Table i - 1 belongs to segment first + i and names the line there that leads to j, so the
    // walk runs from the last segment backwards.
    int32_t j = end;
    for (int32_t i = count - 1; i >= 1; i--) {
        // Once no line is found, the rest of the walk stays at that value; used as a column, 45
        // would read outside the row.
        int32_t h = j == chain_none ? chain_none : back[(i - 1) * chain_table_bytes + start * lines_per_segment + j];
        out[first + i] = h == chain_none ? 0 : chain_id(first + i, h);
        j = h;
    }
    // The first segment has no table; its line is the chain's start itself.
    out[first] = chain_id(first, start);
}

} // namespace

void turn_centre(float out[3], const line_sample &p0, const line_sample &p1, const line_sample &p2)
{
    // The centre is where the perpendicular bisectors of the two chords meet: from the first
    // chord's midpoint, go v times (dz, -dx). For x-z points (0,0), (1,1), (2,0), h is 1 and v is
    // 0.5, giving centre (1,0).
    float dx = p1.x - p0.x, dz = p1.z - p0.z;
    float f = (p2.x - p1.x) / 2, g = (p2.z - p1.z) / 2;
    float m1x = p0.x + dx / 2, m1z = p0.z + dz / 2;
    float m2x = p1.x + f, m2z = p1.z + g;
    float h = dz * f - dx * g;
    float v = std::fabs(h) > 1e-6f ? ((m2x - m1x) * f + (m2z - m1z) * g) / h : 1000000.0f;
    out[0] = m1x + v * dz;
    out[1] = p0.y;
    out[2] = m1z - v * dx;
}

int32_t line_chain_cost(const line_slot *slot, int32_t variant)
{
    int64_t tested = slot->tested, failures = slot->failures;
    if (variant >= 0 && variant <= 2) {
        // The untested cost is far below chain_impossible, so a chain may pass through such a line
        // when nothing better connects.
        if (tested < (variant == 2 ? 1 : 5))
            return untested_cost;
        float share = clamp01((float)failures / (float)(tested + failures));
        // With 8 tests, 2 failures and a sum1 of 4000, the average is 500 and the share 0.2:
        // variant 0 costs 628, variant 1 646 and variant 2 1012 ticks.
        float weight = variant == 0 ? 1.0f : (variant == 1 ? 1.1428572f : 4.0f);
        float average = (float)slot->sum1 / (float)tested;
        return (int32_t)(average + failure_weight * clamp01(share * weight));
    }
    // Least tried first, for a test rider.
    if (tested + failures >= 6 && failures > 4 * tested)
        return 100000;
    // The cost grows with the bit length of the trials, a failure counting as four: 3 tests and 1
    // failure make 7, three bits, cost 7000. An untried line costs 0.
    uint64_t trials = (uint64_t)(tested + 4 * failures);
    if (trials == 0)
        return 0;
    int32_t bits = 0;
    for (; trials; trials >>= 1)
        bits++;
    return 1000 * (bits + 4);
}

bool line_can_follow(const line_slot *from, const line_slot *to)
{
    return can_follow(end_of_line(*from), *to);
}

void compute_chain_costs(uint8_t *back, int32_t (*cost)[lines_per_segment], int32_t first, int32_t count,
                         int32_t variant)
{
    // After segment k, cost[s][j] sums the lines from s in the first segment up to k, without the
    // cost of j. Each further segment extends this by trying every line i of segment k between s
    // and j.
    for (int32_t k = first; k < first + count; k++) {
        const line_slot *from = segment_slots(k);
        const line_slot *to = segment_slots(k + 1);
        bool allowed[lines_per_segment][lines_per_segment];
        int32_t line_cost[lines_per_segment];
        for (int32_t i = 0; i < lines_per_segment; i++) {
            line_end e = end_of_line(from[i]);
            for (int32_t j = 0; j < lines_per_segment; j++)
                allowed[i][j] = can_follow(e, to[j]);
            line_cost[i] = line_chain_cost(&from[i], variant);
        }
        if (k == first) {
            for (int32_t s = 0; s < lines_per_segment; s++)
                for (int32_t j = 0; j < lines_per_segment; j++)
                    cost[s][j] = allowed[s][j] ? line_cost[s] : chain_impossible;
            continue;
        }
        uint8_t *table = back + (size_t)(k - first - 1) * chain_table_bytes;
        // A separate table is needed because the old cost[s][i] is still read for every later j of
        // the row.
        int32_t next[lines_per_segment][lines_per_segment];
        for (int32_t s = 0; s < lines_per_segment; s++)
            for (int32_t j = 0; j < lines_per_segment; j++) {
                // Starting at chain_impossible with a strict comparison keeps unreachable pairs
                // impossible, and gives ties to the lower slot.
                int64_t best = chain_impossible;
                uint8_t before = chain_none;
                for (int32_t i = 0; i < lines_per_segment; i++) {
                    if (!allowed[i][j])
                        continue;
                    int64_t total = (int64_t)line_cost[i] + cost[s][i];
                    if (total < best) {
                        best = total;
                        before = (uint8_t)i;
                    }
                }
                next[s][j] = (int32_t)best;
                table[s * lines_per_segment + j] = before;
            }
        for (int32_t s = 0; s < lines_per_segment; s++)
            for (int32_t j = 0; j < lines_per_segment; j++)
                cost[s][j] = next[s][j];
    }
}

void build_best_chains(int32_t *out, int32_t variant)
{
    int32_t first_lap = first_lap_segments, normal_lap = normal_lap_segments;
    int32_t longest = first_lap > normal_lap ? first_lap : normal_lap;
    // A run needs one table fewer than its segments, so the longer lap's size serves both runs.
    uint8_t *back = (uint8_t *)xmalloc((size_t)longest * chain_table_bytes);
    int32_t cost[lines_per_segment][lines_per_segment];

    // The normal lap closes on itself: its last segment chains into its first.
    compute_chain_costs(back, cost, first_lap, normal_lap, variant);
    // Only the diagonal counts here, since a repeatable lap must lead back into the line it began
    // with. If no lap closes, f stays 0 and the segments after the first get id 0.
    int32_t f = 0;
    for (int32_t s = 1; s < lines_per_segment; s++)
        if (cost[s][s] < cost[f][f])
            f = s;
    int32_t normal_cost = cost[f][f];
    // The ids must be written out before the next compute_chain_costs call, which overwrites the
    // same tables.
    walk_back(out, back, first_lap, normal_lap, f, f);

    // The first lap ends into the normal lap's chosen start.
    compute_chain_costs(back, cost, 0, first_lap, variant);
    int32_t w = 0;
    // Column f is fixed, so the first lap is the cheapest one that joins the chosen normal lap,
    // even if another ending would be faster alone.
    for (int32_t s = 1; s < lines_per_segment; s++)
        if (cost[s][f] < cost[w][f])
            w = s;
    int32_t first_cost = cost[w][f];
    walk_back(out, back, 0, first_lap, w, f);

    if (verbose) {
        log_printf("First lap: %f\n", first_cost * tick_length);
        log_printf("Normal lap: %f\n", normal_cost * tick_length);
    }
    free(back);
}

void analyze_lines()
{
    if (!segment_lines)
        return;
    int32_t segments = first_lap_segments + normal_lap_segments;
    // Each variant owns a block of one id per stored segment, first lap before normal lap.
    for (int32_t variant = 0; variant < 3; variant++)
        build_best_chains(best_line_chains + variant * segments, variant);
}
