// The timing_gates file: starting gates, checkpoints and the two lap sequences.
#include "track/track.h"
#include "track/track_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Loads the timing_gates file into the globals below and writes them back in the same layout.
// Reading first releases the previous track's gates, then places the starting gates with their
// statues, and gathers checkpoints and laps in local buffers. These become the globals only when
// both laps have entries and AI switch points; otherwise the globals stay empty. The
// remembered-line stores are sized by the switch points and live and die with the laps.
int32_t start_gate_count;
float start_gate_positions[max_start_gates][3];
float start_gate_angles[max_start_gates];
int32_t start_gate_statues[max_start_gates];
checkpoint *checkpoints;
int32_t checkpoint_count;
int32_t *lap_sequence;
int32_t first_lap_length, normal_lap_length;
int32_t first_lap_segments, normal_lap_segments;
line_slot *segment_lines;
int32_t *best_line_chains;
int32_t line_id_counter;

namespace {

// 1.5 pi gives t = 1.25, whose fraction 0.25 maps to -pi / 2. Because floor rounds down, negative
// angles work too: -1.5 pi gives pi / 2.
float wrap_angle(float a)
{
    const float pi = (float)M_PI;
    if (a >= -pi && a <= pi)
        return a;
    float t = (pi + a) / (2.0f * pi);
    return (t - std::floor(t)) * 2.0f * pi - pi;
}

// Lap entries until one does not read or the limit; counts the switch points.
int32_t read_lap(stream *s, int32_t *entries, int32_t *switch_points)
{
    int32_t length = 0;
    *switch_points = 0;
    while (length < max_lap_entries && stream_scanf(s, "%d", &entries[length]) == 1) {
        // Counted before normalise_entry runs, which agrees with it: a negative entry counts as a
        // switch point and later becomes checkpoint 0 without the marker.
        if (entries[length] < not_switch_point)
            (*switch_points)++;
        length++;
    }
    return length;
}

// Limits the checkpoint index to the ones read and keeps the marker: with 5 checkpoints, 100007
// becomes 100004. With no checkpoints the index is -1, but read_timing_gates then discards the
// laps.
int32_t normalise_entry(int32_t v, int32_t count)
{
    if (v < 0)
        v = 0;
    int32_t marker = v >= not_switch_point ? not_switch_point : 0;
    int32_t index = v % not_switch_point;
    if (index > count - 1)
        index = count - 1;
    return index + marker;
}

// The number of slots comes from the two segment counts, so this has to run before they are
// cleared or replaced.
void free_line_stores()
{
    int32_t segments = first_lap_segments + normal_lap_segments;
    if (segment_lines)
        for (int32_t k = 0; k < segments * lines_per_segment; k++)
            free(segment_lines[k].samples);
    free(segment_lines);
    free(best_line_chains);
    segment_lines = NULL;
    best_line_chains = NULL;
}

void allocate_line_stores(int32_t segments)
{
    segment_lines = (line_slot *)xmalloc(sizeof(line_slot) * (size_t)segments * lines_per_segment);
    for (int32_t k = 0; k < segments * lines_per_segment; k++) {
        line_slot &slot = segment_lines[k];
        // xmalloc does not promise zeroed memory. The reset makes `samples` NULL and `count` 0, so
        // the slot reads as empty and can be freed at any time.
        slot = line_slot{};
        slot.time1 = slot.time2 = 1000000;
        slot.min1 = slot.min2 = 1000000;
    }
    best_line_chains = (int32_t *)xmalloc(sizeof(int32_t) * 3 * (size_t)segments);
    memset(best_line_chains, 0, sizeof(int32_t) * 3 * (size_t)segments);
    line_id_counter = 0;
}

} // namespace

// Can be called again at any time, since the pointers end up NULL and the counts 0. The starting
// gates are not touched; read_timing_gates resets their count itself.
void free_timing_gates()
{
    free_line_stores();
    free(checkpoints);
    free(lap_sequence);
    checkpoints = NULL;
    lap_sequence = NULL;
    checkpoint_count = first_lap_length = normal_lap_length = 0;
    first_lap_segments = normal_lap_segments = 0;
}

// Returns 0 only when the file does not open. A file with missing or unusable sections still gives
// 1, with whatever starting gates were read.
int read_timing_gates(const char *file_name)
{
    // Done before the file is opened, so a failed open does not leave the previous track's gates
    // in place.
    free_timing_gates();
    start_gate_count = 0;
    stream *s = open_file(file_name, "rb");
    if (!s)
        return 0;

    char keyword[81] = "";
    if (stream_scanf(s, " %80s", keyword) == 1 && strcmp(keyword, "startinggate:") == 0) {
        float p[3], a;
        while (start_gate_count < max_start_gates &&
               stream_scanf(s, " [ %f %f %f ] %f ", &p[0], &p[1], &p[2], &a) == 4) {
            // Beyond tidiness, this keeps the angle below 3.25, from which on a statue turns to
            // face the camera.
            a = wrap_angle(a);
            int32_t g = start_gate_count++;
            start_gate_positions[g][0] = p[0];
            start_gate_positions[g][1] = p[1];
            start_gate_positions[g][2] = p[2];
            start_gate_angles[g] = a;
            // The statue stands 3 ft behind the gate against its heading: at angle 0 that is z - 3
            // with x unchanged.
            start_gate_statues[g] = add_statue(p[0] - 3.0f * std::sin(a), p[1], p[2] - 3.0f * std::cos(a), a,
                                               "@startgate.qm", "@startgate.ppm", "@startgate.shp");
        }
        // Emptied first, so that a failed read cannot leave the old keyword to be compared.
        keyword[0] = 0;
        stream_scanf(s, " %80s", keyword);
    }
    if (strcmp(keyword, "checkpoints:") != 0) {
        close_file(s);
        return 1;
    }

    checkpoint *read = (checkpoint *)xmalloc(sizeof(checkpoint) * max_checkpoints);
    int32_t count = 0;
    while (count < max_checkpoints) {
        checkpoint &c = read[count];
        // Sets `flags` to 0. An entry that reads only in part is not counted, so its values are
        // not used.
        c = checkpoint{};
        if (stream_scanf(s, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.position[0], &c.position[1],
                         &c.position[2], &c.direction[0], &c.direction[1], &c.direction[2]) != 7)
            break;
        count++;
    }

    // Room for two full laps. The normal lap is written straight after the first one, as
    // lap_sequence requires.
    int32_t *laps = (int32_t *)xmalloc(sizeof(int32_t) * 2 * max_lap_entries);
    int32_t first_length = 0, normal_length = 0, first_switches = 0, normal_switches = 0;
    keyword[0] = 0;
    stream_scanf(s, " %80s", keyword);
    if (strcmp(keyword, "firstlap:") == 0) {
        first_length = read_lap(s, laps, &first_switches);
        keyword[0] = 0;
        stream_scanf(s, " %80s", keyword);
        if (strcmp(keyword, "normallap:") == 0)
            normal_length = read_lap(s, laps + first_length, &normal_switches);
    }
    close_file(s);

    // Waits until here because the limit is the final number of checkpoints.
    for (int32_t k = 0; k < first_length + normal_length; k++)
        laps[k] = normalise_entry(laps[k], count);

    // Everything is needed at once: a lap without a switch point would have no segment to keep
    // lines for. The globals are still empty from the call at the top, so freeing the buffers is
    // enough.
    if (count < 1 || first_length < 1 || normal_length < 1 || first_switches < 1 || normal_switches < 1) {
        free(read);
        free(laps);
        return 1;
    }

    allocate_line_stores(first_switches + normal_switches);
    // The globals take over both buffers, and free_timing_gates releases them.
    checkpoints = read;
    checkpoint_count = count;
    lap_sequence = laps;
    first_lap_length = first_length;
    normal_lap_length = normal_length;
    first_lap_segments = first_switches;
    normal_lap_segments = normal_switches;
    if (verbose >= 1)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", checkpoint_count,
                   first_lap_length, normal_lap_length);
    return 1;
}

// Writes the sections in the order the reader expects them and leaves out empty ones.
int save_timing_gates()
{
    stream *s = open_track_save("timing_gates");
    if (!s)
        return 0;
    bool ok = true;
    // One failed write keeps `ok` false for good. Writing goes on, and finish_track_save receives
    // the result at the end.
    auto check = [&ok](int result) {
        if (result < 0)
            ok = false;
    };
    if (start_gate_count > 0) {
        check(stream_printf(s, "startinggate:\n"));
        for (int32_t g = 0; g < start_gate_count; g++) {
            check(stream_printf(s, "[%f %f %f]", start_gate_positions[g][0], start_gate_positions[g][1],
                                start_gate_positions[g][2]));
            check(stream_printf(s, " %f\n", start_gate_angles[g]));
        }
    }
    if (checkpoint_count > 0) {
        check(stream_printf(s, "checkpoints:\n"));
        for (int32_t k = 0; k < checkpoint_count; k++) {
            const checkpoint &c = checkpoints[k];
            check(stream_printf(s, "%f ", c.radius));
            check(stream_printf(s, "[%f %f %f]", c.position[0], c.position[1], c.position[2]));
            check(stream_printf(s, " "));
            check(stream_printf(s, "[%f %f %f]", c.direction[0], c.direction[1], c.direction[2]));
            check(stream_printf(s, "\n"));
        }
    }
    if (first_lap_length > 0) {
        check(stream_printf(s, "firstlap:\n"));
        // Entries are written with their marker, so switch points survive a save and reload.
        for (int32_t k = 0; k < first_lap_length; k++)
            check(stream_printf(s, "%d ", lap_sequence[k]));
        check(stream_printf(s, "\n"));
    }
    if (normal_lap_length > 0) {
        check(stream_printf(s, "normallap:\n"));
        // The normal lap starts in the shared array where the first lap ends.
        for (int32_t k = 0; k < normal_lap_length; k++)
            check(stream_printf(s, "%d ", lap_sequence[first_lap_length + k]));
        check(stream_printf(s, "\n"));
    }
    return finish_track_save(s, ok, "timing_gates");
}
