// Lines files: the line store of one race skill, kept in the track's folder.
#include "autopilot/autopilot_local.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes the line store as text and reads it back. The text has a header with the segment count,
// then for each segment the number of used lines, and for each line its statistics followed by its
// samples. Reading checks each line by itself, so a damaged one is passed over and the next can
// still load, while a header that does not convert ends the read. load_lines also sets the index
// that remember_lines later saves under, and saving needs line_learning on.
constexpr int32_t most_samples = 65536;
constexpr int32_t statistics_limit = 100000000;
constexpr int32_t count_limit = 65535;

// One sample's five values; 0 when they did not convert.
int read_sample(stream *s, line_sample *out)
{
    return stream_scanf(s, " [ %f %f %f ] %f %f ", &out->x, &out->y, &out->z, &out->speed, &out->lean) == 5;
}

// Lines files come from other players: a value like 1e40 reads as infinite.
bool is_sane_sample(const line_sample &p)
{
    // NaN fails isfinite too. The bound is exclusive: 999999 passes, 1000000 does not.
    const float values[5] = {p.x, p.y, p.z, p.speed, p.lean};
    for (float v : values)
        if (!std::isfinite(v) || std::fabs(v) >= 1e6f)
            return false;
    return true;
}

// Read past up to n samples, stopping at one that does not convert.
void skip_samples(stream *s, int32_t n)
{
    line_sample ignored;
    // A count of zero or less reads nothing, and an overlarge one ends at the first text that is
    // not a sample, so the file's length bounds the work.
    for (int32_t k = 0; k < n && read_sample(s, &ignored); k++) {
    }
}

// Halve the counts of a line read back until its totals fit, then clamp them.
void scale_statistics(line_slot *slot)
{
    // Each pass keeps the averages nearly unchanged: sum2 300000000 with tested 10 becomes
    // 150000000 with 5, then 60000000 with 2. Seventeen passes suffice for the counts, as
    // 2147483647 halved 15 times is already 65535.
    for (int32_t pass = 0; pass < 17; pass++) {
        if (slot->sum2 <= statistics_limit && slot->tested <= count_limit && slot->failures <= count_limit)
            break;
        int32_t half = slot->tested / 2;
        // With tested at 1 the half would be 0 and wipe the average, so the sums stay and the
        // clamps below limit them. Dividing before multiplying keeps the products from
        // overflowing.
        if (half != 0) {
            slot->sum1 = slot->sum1 / slot->tested * half;
            slot->sum2 = slot->sum2 / slot->tested * half;
            slot->tested = half;
        }
        slot->failures /= 2;
    }
    if (slot->sum1 > statistics_limit)
        slot->sum1 = statistics_limit;
    if (slot->sum2 > statistics_limit)
        slot->sum2 = statistics_limit;
    if (slot->tested > count_limit)
        slot->tested = count_limit;
    if (slot->failures > count_limit)
        slot->failures = count_limit;
}

// Formatted writes with a sticky failure flag.
struct lines_writer {
    stream *s;
    // Once false it stays false, and later writes do nothing, so callers can check it once at the
    // end.
    bool ok;
};

// The attribute lets the compiler check the arguments against the format.
void write_text(lines_writer *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
void write_text(lines_writer *w, const char *format, ...)
{
    if (!w->ok)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Text cut off by the buffer counts as a failure, as does a short write.
    if (n < 0 || (size_t)n >= sizeof text || stream_write(w->s, text, (size_t)n) != (size_t)n)
        w->ok = false;
}

void write_store(lines_writer *w)
{
    int32_t segments = first_lap_segments + normal_lap_segments;
    // read_lines_stream refuses a file whose tag or segment count differs.
    write_text(w, "ct03 %d\n", segments);
    for (int32_t k = 0; k < segments && w->ok; k++) {
        const line_slot *slots = stored_segment_slots(k);
        int32_t used = 0;
        for (int32_t j = 0; j < lines_per_segment; j++)
            if (slots[j].count > 0)
                used++;
        // The reader needs this count to know how many lines follow. Empty slots are left out, so
        // used slots 0, 3 and 7 come back as 0, 1 and 2.
        write_text(w, "%d\n", used);
        for (int32_t j = 0; j < lines_per_segment; j++) {
            const line_slot &slot = slots[j];
            if (slot.count <= 0)
                continue;
            write_text(w, "%d %d %d %d %d %d %d %d %d\n", slot.count, slot.time1, slot.time2, slot.tested,
                       slot.min1, slot.min2, slot.sum1, slot.sum2, slot.failures);
            for (int32_t p = 0; p < slot.count; p++) {
                const line_sample &q = slot.samples[p];
                write_text(w, "[%f %f %f] %f %f\n", q.x, q.y, q.z, q.speed, q.lean);
            }
        }
    }
}

// "@" + track_dir + "/" + name, xmalloc'd.
char *lines_file_name(const char *name)
{
    // The 3 covers '@', '/' and the terminating zero. The caller frees the result.
    size_t length = strlen(track_dir) + strlen(name) + 3;
    char *text = (char *)xmalloc(length);
    snprintf(text, length, "@%s/%s", track_dir, name);
    return text;
}

} // namespace

int read_line_slot(stream *s, line_slot *slot)
{
    int32_t count, time1, time2, tested, min1, min2, sum1, sum2, failures;
    // Returning 0 means no line header could be read, and the caller stops. Every later return is
    // 1, even when the line is dropped.
    if (stream_scanf(s, " %d %d %d %d %d %d %d %d %d ", &count, &time1, &time2, &tested, &min1, &min2, &sum1,
                     &sum2, &failures) != 9)
        return 0;
    bool damaged = count < 1 || count > most_samples || time1 < 0 || time2 < 0 || tested < 0 || min1 < 0 ||
                   min2 < 0 || sum1 < 0 || sum2 < 0 || failures < 0;
    // The count is checked before it sizes an allocation. A null slot means the segment is already
    // full, and the samples are still read past so that the next header lines up.
    if (!slot || damaged) {
        skip_samples(s, count);
        return 1;
    }
    // Samples gather in a separate buffer, so a line that breaks off midway leaves the slot as it
    // was.
    line_sample *samples = (line_sample *)xmalloc(sizeof(line_sample) * (size_t)count);
    for (int32_t k = 0; k < count; k++) {
        if (!read_sample(s, &samples[k])) {
            free(samples);
            return 1;
        }
        if (!is_sane_sample(samples[k])) {
            free(samples);
            // Sample k is already consumed: with count 10 and k 3, 6 remain to skip.
            skip_samples(s, count - k - 1);
            return 1;
        }
    }
    // The slot takes over the new buffer, so the old one is freed first.
    free(slot->samples);
    slot->samples = samples;
    slot->count = count;
    slot->time1 = time1;
    slot->time2 = time2;
    slot->tested = tested;
    slot->min1 = min1;
    slot->min2 = min2;
    slot->sum1 = sum1;
    slot->sum2 = sum2;
    slot->failures = failures;
    // Ids are not stored in the file, so each loaded line gets a fresh one.
    slot->id = ++line_id_counter;
    scale_statistics(slot);
    return 1;
}

void read_lines_stream(stream *s)
{
    if (!segment_lines)
        return;
    int32_t segments = first_lap_segments + normal_lap_segments;
    int32_t n = 0;
    // A mismatch leaves the store untouched. Later returns keep the lines read so far.
    if (stream_scanf(s, "ct03 %d ", &n) != 1 || n != segments)
        return;
    for (int32_t k = 0; k < segments; k++) {
        if (stream_scanf(s, " %d ", &n) != 1 || n < 0)
            return;
        bool complete = true;
        // Lines beyond lines_per_segment are read with a null slot and dropped, which keeps the
        // next segment's count in step.
        for (int32_t j = 0; j < n && complete; j++)
            complete = read_line_slot(s, j < lines_per_segment ? &stored_segment_slots(k)[j] : NULL);
        if (verbose)
            log_printf("%d: %d\n", k, n);
        if (!complete)
            return;
    }
}

int write_lines_file(const char *file_name)
{
    if (!segment_lines)
        return 0;
    stream *s = open_replacing_file(file_name, "wb");
    if (!s)
        return 0;
    lines_writer w = {s, true};
    write_store(&w);
    // After a failed write the stream is closed without being committed.
    if (!w.ok) {
        close_file(s);
        return 0;
    }
    return commit_file(s);
}

int save_lines_file(const char *name)
{
    if (!line_learning || !track_dir || !segment_lines)
        return 0;
    // The folder name must pass this check before it becomes part of a path.
    if (!is_game_data_name(track_dir))
        return 0;
    char *file = lines_file_name(name);
    // Only a failed write is logged; the early returns above are silent.
    int written = write_lines_file(file);
    if (!written)
        log_printf("Can't save the lines file '%s'\n", file);
    free(file);
    return written;
}

void load_lines(int32_t skill)
{
    if (skill < 0)
        skill = 0;
    if (skill > 2)
        skill = 2;
    // Set before the file is opened, so a skill with no lines file yet still has a name to save
    // under.
    lines_file_index = skill;
    if (!track_dir || !segment_lines)
        return;
    char *file = lines_file_name(lines_files[skill]);
    stream *s = open_file(file, "rb");
    free(file);
    if (!s)
        return;
    read_lines_stream(s);
    close_file(s);
}
