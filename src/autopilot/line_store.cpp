// The line store: segment numbers, expected times, eviction and pruning.
#include "autopilot/autopilot_local.h"

#include <cstdlib>

// Decides which remembered lines keep their place in the store. Each slot gets an expected time in
// ticks, from its tested runs or, while untested, from the recorded time, and that figure picks
// the line to give up. Pruning thins crowded segments by emptying lines that cross many others and
// lines with the worst expected time. remember_lines saves the store under lines_file_index and
// then empties it, so it has to run before load_lines moves that index to another skill.
int32_t line_learning;
const char *const lines_files[3] = {"lines_novice", "lines_amateur", "lines_expert"};
// Stays -1 until load_lines sets a skill, and remember_lines saves nothing while it is -1.
int32_t lines_file_index = -1;

namespace {

// 5 s in ticks: the penalty a failed run adds to a line's expected time.
constexpr int64_t failure_penalty = 640;

// An untested line is not good, since 0 > 0 is false; with 3 tested runs it stays good up to 2
// failures.
bool is_good_line(const line_slot &slot) { return slot.tested > slot.failures; }

// The used slots of one segment.
int32_t used_slots(const line_slot *slots)
{
    int32_t used = 0;
    for (int32_t i = 0; i < lines_per_segment; i++)
        if (slots[i].count > 0)
            used++;
    return used;
}

// Whether some step of a crosses some step of b in the ground plane.
bool lines_cross(const line_slot &a, const line_slot &b)
{
    for (int32_t p = 0; p + 1 < a.count; p++)
        for (int32_t q = 0; q + 1 < b.count; q++) {
            const line_sample &a0 = a.samples[p], &a1 = a.samples[p + 1];
            const line_sample &b0 = b.samples[q], &b1 = b.samples[q + 1];
            // Each test only asks whether one step's ends lie on opposite sides of the endless
            // line through the other, so both directions are needed. A step (0,0)-(1,0) and a step
            // (5,-1)-(5,1) pass the first test and fail the second.
            if (segments_cross_xz(a0, a1, b0, b1) && segments_cross_xz(b0, b1, a0, a1))
                return true;
        }
    return false;
}

// Of two lines that cross as many others, whether `later` is the better one.
bool is_better_line(const line_slot &later, const line_slot &current)
{
    if (later.tested > 0 && current.tested <= 0)
        return true;
    if (later.tested > 0 && current.tested > 0)
        return later.sum2 / later.tested < current.sum2 / current.tested;
    if (later.tested <= 0 && current.tested <= 0)
        return later.time2 < current.time2;
    return false;
}

// The used line crossing the most others (at least one), or -1.
int32_t most_crossing_line(const line_slot *slots)
{
    int32_t best = -1, best_crossings = 0;
    for (int32_t i = 0; i < lines_per_segment; i++) {
        if (slots[i].count < 2)
            continue;
        int32_t crossings = 0;
        for (int32_t j = 0; j < lines_per_segment; j++)
            if (j != i && slots[j].count >= 2 && lines_cross(slots[j], slots[i]))
                crossings++;
        if (crossings < 1)
            continue;
        // The first candidate has at least one crossing, which beats 0, so slots[best] is not read
        // while best is -1.
        if (crossings > best_crossings ||
            (crossings == best_crossings && is_better_line(slots[i], slots[best]))) {
            best = i;
            best_crossings = crossings;
        }
    }
    return best;
}

} // namespace

int32_t wrap_segment(int32_t s)
{
    // First-lap segments, and negative numbers too, come back unchanged; later ones repeat the
    // normal lap. With 4 first-lap and 10 normal segments, 14 maps to 4 and 27 to 7.
    if (s < first_lap_segments)
        return s;
    return first_lap_segments + (s - first_lap_segments) % normal_lap_segments;
}

int64_t line_expected_ticks(const line_slot *slot)
{
    int64_t tested = slot->tested, failures = slot->failures;
    // Average time plus the penalty weighted by the share of failed runs: sum2 3000, tested 3,
    // failures 1 gives 1000 + 640 / 4 = 1160.
    if (tested > 0)
        return (int64_t)slot->sum2 / tested + failure_penalty * failures / (tested + failures);
    // Untested lines count a quarter slower than recorded, and failures add the penalty once:
    // time2 1000 gives 1250, or 1890 after one failure or several.
    int64_t untested = (int64_t)slot->time2 * 5 / 4;
    return failures > 0 ? untested + failure_penalty : untested;
}

int32_t choose_line_to_evict(const line_slot *slots)
{
    int64_t expected[lines_per_segment];
    int32_t good = 0;
    for (int32_t i = 0; i < lines_per_segment; i++) {
        expected[i] = line_expected_ticks(&slots[i]);
        if (is_good_line(slots[i]))
            good++;
    }
    // A line that starts where no other does is worth keeping.
    for (int32_t i = 0; i < lines_per_segment; i++) {
        if (slots[i].count == 0)
            continue;
        bool isolated = true;
        const line_sample &a = slots[i].samples[0];
        for (int32_t j = 0; j < lines_per_segment && isolated; j++) {
            if (j == i || slots[j].count == 0)
                continue;
            const line_sample &b = slots[j].samples[0];
            float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            // Squared distance, so starts less than 2 ft apart count as the same place.
            if (dx * dx + dy * dy + dz * dz < 4.0f)
                isolated = false;
        }
        // The discount makes eviction less likely: 1200 ticks compete as 900.
        if (isolated)
            expected[i] = expected[i] * 3 / 4;
    }
    int32_t choice = -1;
    for (int32_t i = 0; i < lines_per_segment; i++) {
        // Good lines are protected while the segment has 22 or fewer of them. The result is -1
        // when no unprotected used slot remains, so callers must check it.
        if (slots[i].count == 0 || (good <= 22 && is_good_line(slots[i])))
            continue;
        if (choice < 0 || expected[i] > expected[choice])
            choice = i;
    }
    return choice;
}

bool segments_cross_xz(const line_sample &a, const line_sample &b, const line_sample &c,
                       const line_sample &d)
{
    float ux = b.x - a.x, uz = b.z - a.z;
    bool c_below = ux * (c.z - a.z) - uz * (c.x - a.x) < 0;
    // Measuring d from b instead of a gives the same sign, because b - a is parallel to the step.
    bool d_below = ux * (d.z - b.z) - uz * (d.x - b.x) < 0;
    return c_below != d_below;
}

void empty_line_slot(line_slot *slot)
{
    // The slot owns its samples, so they go before the pointer is cleared. The huge times let
    // nearly any offered line replace an empty slot, and id 0 matches no picked line.
    free(slot->samples);
    slot->samples = NULL;
    slot->count = 0;
    slot->time1 = slot->time2 = 1000000;
    slot->tested = 0;
    slot->min1 = slot->min2 = 1000000;
    slot->sum1 = slot->sum2 = 0;
    slot->failures = 0;
    slot->id = 0;
}

void empty_line_store()
{
    if (!segment_lines)
        return;
    int32_t slots = (first_lap_segments + normal_lap_segments) * lines_per_segment;
    for (int32_t k = 0; k < slots; k++)
        empty_line_slot(&segment_lines[k]);
}

void prune_lines()
{
    if (!segment_lines)
        return;
    for (int32_t k = 0; k < first_lap_segments; k++) {
        line_slot *slots = stored_segment_slots(k);
        int32_t used = used_slots(slots);
        // One pass can free two lines, so 44 used lines may end as 42. The eviction choice runs
        // after the crossing line is emptied and so cannot pick it again.
        while (used > 43) {
            int32_t freed = 0;
            int32_t crossing = most_crossing_line(slots);
            if (crossing >= 0) {
                empty_line_slot(&slots[crossing]);
                freed++;
            }
            int32_t evicted = choose_line_to_evict(slots);
            if (evicted >= 0) {
                empty_line_slot(&slots[evicted]);
                freed++;
            }
            // Without progress the loop would not end.
            if (freed == 0)
                break;
            used -= freed;
        }
    }
}

void remember_lines()
{
    if (!track_dir || !segment_lines)
        return;
    // Saving must come before emptying. With line_learning off nothing is written, but the store
    // is emptied all the same.
    if (lines_file_index != -1)
        save_lines_file(lines_files[lines_file_index]);
    empty_line_store();
}
