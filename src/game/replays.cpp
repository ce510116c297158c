// Replays (.krdemo): a text header naming the race, its track and its
// recorded riders, then one bike frame per recorded rider and tick. The
// race tick and the restart write and read the frames through the two tick
// functions here, and the Rewind and Skip keys seek within a replay.
#include "game/game.h"
#include "game/race_control.h"

#include "net/net.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

stream *replay_out;
stream *replay_in;
int32_t replay_version;
int32_t replay_rider_count;
int64_t replay_data_start;
const char *replay_track;
replay_rider replay_riders[rider_slot_count];
char demo_name[demo_name_size];

namespace {

const char default_replay[] = "@demos/default.krdemo";
// A header line holds at most this many characters before its line feed.
constexpr int32_t header_line_size = 1023;
// Without a fifth header number the gates drop 14 s after the restart.
constexpr double default_start_seconds = 14.0;

char *copy_text(const char *text, size_t length)
{
    char *copy = (char *)xmalloc(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

void free_replay_rider(replay_rider &entry)
{
    const char **texts[] = {&entry.bike, &entry.body_graphics, &entry.bike_graphics, &entry.wheel_graphics,
                            &entry.head_graphics};
    for (const char **text : texts) {
        free((void *)*text);
        *text = nullptr;
    }
    entry.number[0] = 0;
}

/// Recorded riders: offline the local player and the computer riders; online
/// every rider while racing, else those driven from outside and the computers.
bool is_recorded(int32_t slot)
{
    if (!riders[slot])
        return false;
    int32_t kind = rider_kinds[slot];
    if (net_socket == -1)
        return kind == 0 || kind == 2;
    if (net_start_position < no_slot)
        return true;
    return kind == 1 || kind == 2;
}

const char *or_empty(const char *text) { return text ? text : ""; }

/// The next header line, which must end with a line feed within
/// header_line_size characters; the feed is removed. Counts the bytes taken.
bool read_header_line(stream *s, char *line, int64_t *offset)
{
    int32_t n = 0;
    for (;;) {
        int c = stream_getc(s);
        if (c < 0)
            return false;
        ++*offset;
        if (c == '\n')
            break;
        if (n >= header_line_size - 1)
            return false;
        line[n++] = (char)c;
    }
    line[n] = 0;
    return true;
}

/// Splits "bike|body|bike graphics|wheel graphics|head graphics" into the
/// entry; empty graphics are not set, fields past the fifth are dropped.
void parse_rider_line(replay_rider &entry, const char *line)
{
    const char **fields[] = {&entry.bike, &entry.body_graphics, &entry.bike_graphics, &entry.wheel_graphics,
                             &entry.head_graphics};
    const char *start = line;
    for (int k = 0; k < 5; ++k) {
        const char *end = strchr(start, '|');
        size_t length = end ? (size_t)(end - start) : strlen(start);
        if (k == 0 || length > 0)
            *fields[k] = copy_text(start, length);
        if (!end)
            break;
        start = end + 1;
    }
}

void set_volume_factor(int32_t slot, float factor)
{
    if (engine_voice *voice = get_engine_voice(slot))
        set_engine_volume_factor(voice, factor);
}

} // namespace

int32_t replay_record_size(int32_t version)
{
    if (version == 4)
        return old_bike_frame_size;
    if (version == 5)
        return bike_frame_size;
    return 0;
}

void clear_replay_bike_names()
{
    for (replay_rider &entry : replay_riders)
        free_replay_rider(entry);
}

void open_replay_writer()
{
    char *name = time_trial_mode ? track_file_name("lastlap.krdemo") : nullptr;
    replay_out = open_file(name ? name : default_replay, "wb");
    free(name);
    if (!replay_out)
        return;
    int32_t count = 0;
    for (int32_t slot = 0; slot < rider_slot_count; ++slot)
        if (is_recorded(slot))
            ++count;
    stream_printf(replay_out, "KR05 %d %d %d %d\n", count, time_limit, race_laps, start_tick);
    stream_printf(replay_out, "%s\n", or_empty(track_dir));
    for (int32_t slot = 0; slot < rider_slot_count; ++slot) {
        if (!is_recorded(slot))
            continue;
        rider *r = riders[slot];
        const char *body = rider_texture_name(r), *bike = rider_bike_texture_name(r),
                   *wheels = rider_wheel_texture_name(r), *head = rider_head_texture_name(r);
        if (net_socket != -1 && slot != client_slot) {
            const slot_rider_info &info = slot_riders[slot];
            body = info.body_graphics;
            bike = info.bike_graphics;
            wheels = info.wheel_graphics;
            head = info.head_graphics;
        }
        stream_printf(replay_out, "%s|%s|%s|%s|%s\n%s\n", or_empty(rider_bike_name(r)), or_empty(body),
                      or_empty(bike), or_empty(wheels), or_empty(head), or_empty(rider_number(r)));
    }
}

void close_replay_writer()
{
    if (replay_out) {
        // The frames are written unchecked; a full disk shows here.
        if (!close_file(replay_out))
            console_printf("Can't write the replay");
        replay_out = nullptr;
    }
    if (!demo_name[0])
        return;
    // Only a plain name stays in demos/, and an existing replay of that name
    // is kept: the recording stays under its default name and the player is told.
    char target[demo_name_size + 8];
    snprintf(target, sizeof target, "@demos/%s", demo_name);
    if (!is_plain_file_name(demo_name) || !rename_file(default_replay, target)) {
        console_printf("Can't rename the demo to '%.900s'\n", demo_name);
    }
    demo_name[0] = 0;
}

void close_replay_reader()
{
    if (replay_in)
        close_file(replay_in);
    replay_in = nullptr;
    replay_rider_count = 0;
}

int open_replay_reader()
{
    close_replay_reader();
    replay_track = nullptr;
    clear_replay_bike_names();

    char *name = nullptr;
    if (!playback_file && time_trial_mode)
        name = track_file_name("fastlap.krdemo");
    stream *s = open_file(playback_file ? playback_file : name ? name : default_replay, "rb");
    free(name);
    if (!s)
        return 0;

    char line[header_line_size];
    int64_t offset = 0;
    int32_t version = 0, count = 0, limit = 0, laps = 0, gate_drop = 0;
    int numbers = 0;
    const char *track = nullptr;
    bool good = read_header_line(s, line, &offset);
    if (good) {
        numbers = sscanf(line, "KR%d %d %d %d %d", &version, &count, &limit, &laps, &gate_drop);
        good = numbers >= 3 && (version == 4 || version == 5) && count >= 0 && count <= rider_slot_count;
    }
    if (good && (good = read_header_line(s, line, &offset))) {
        // A replay may name only a track that is installed.
        int32_t listed = find_track_index(line);
        good = listed >= 0;
        track = good ? track_dirs[listed] : nullptr;
    }
    for (int32_t k = 0; good && k < count; ++k) {
        if ((good = read_header_line(s, line, &offset)))
            parse_rider_line(replay_riders[k], line);
        if (good && (good = read_header_line(s, line, &offset))) {
            // The number is at most three characters; the rest of the line is dropped.
            size_t length = strnlen(line, sizeof replay_riders[k].number - 1);
            memset(replay_riders[k].number, 0, sizeof replay_riders[k].number);
            memcpy(replay_riders[k].number, line, length);
            replay_riders[k].number[length] = 0;
        }
    }
    if (!good) {
        clear_replay_bike_names();
        close_file(s);
        return 0;
    }
    replay_in = s;
    replay_track = track;
    replay_data_start = offset;
    replay_rider_count = count;
    replay_version = version;
    time_limit = limit;
    // A header of three numbers leaves the laps the restart was given.
    if (numbers >= 4)
        race_laps = laps;
    start_tick = numbers >= 5 ? gate_drop : (int32_t)std::trunc(default_start_seconds / tick_length);
    return 1;
}

void write_replay_frame_online()
{
    if (!replay_out || race_tick < 127)
        return;
    for (int32_t slot = 0; slot < rider_slot_count; ++slot) {
        if (!is_recorded(slot))
            continue;
        uint8_t frame[bike_frame_size];
        bike_frame_at_tick(slot, frame, race_tick - 127);
        // A rider not heard of for a second has left: no position, no engine.
        if (slot != client_slot && (int64_t)race_tick - (int64_t)slot_last_tick[slot] >= 128) {
            memset(frame, 0, 9);
            frame[37] = frame[38] = 0;
        }
        stream_write(replay_out, frame, sizeof frame);
    }
    stream_flush(replay_out);
}

void write_replay_tick()
{
    if (!replay_out)
        return;
    if (net_socket != -1) {
        write_replay_frame_online();
        return;
    }
    for (int32_t slot = 0; slot < rider_slot_count; ++slot) {
        if (!is_recorded(slot))
            continue;
        uint8_t frame[bike_frame_size];
        encode_bike_frame(riders[slot], frame);
        stream_write(replay_out, frame, sizeof frame);
    }
    // Each tick reaches the file as it is recorded: a crash loses at most
    // the tick being written.
    stream_flush(replay_out);
}

void read_replay_tick()
{
    if (!replay_in)
        return;
    size_t size = (size_t)replay_record_size(replay_version);
    if (size == 0)
        return;
    uint8_t record[bike_frame_size];
    int32_t left = replay_rider_count;
    for (int32_t slot = 0; slot < rider_slot_count && left > 0; ++slot) {
        if (!riders[slot] || rider_kinds[slot] != 1)
            continue;
        --left;
        if (stream_read(replay_in, record, size) == size) {
            decode_bike_frame(riders[slot], record, replay_version, 1);
            set_volume_factor(slot, 1.0f);
        } else {
            set_volume_factor(slot, 0.0f);
        }
    }
    for (; left > 0; --left)
        stream_read(replay_in, record, size);
}

void seek_replay(double seconds)
{
    if (!replay_in || replay_out)
        return;
    for (int32_t slot = 0; slot < rider_slot_count; ++slot)
        if (riders[slot] && rider_kinds[slot] != 1)
            return;

    if (accurate_skip && seconds > 0) {
        int32_t target = race_tick + (int32_t)std::trunc(seconds / tick_length);
        int32_t density = roost_density;
        roost_density = 0;
        while (race_tick < target)
            step_race();
        roost_density = density;
        return;
    }

    double ticks = std::trunc(race_tick + seconds / tick_length - 2);
    int64_t t = ticks > 0 ? (int64_t)ticks : 0;
    int64_t offset = replay_data_start + t * replay_rider_count * replay_record_size(replay_version);
    if (!stream_seek(replay_in, offset))
        return;
    t += 2;
    if (t < race_tick) {
        // Gates whose tick is unknown or later than t are taken away again.
        for (rider *r : riders) {
            if (!r)
                continue;
            for (int32_t n = r->gates_passed; n > 0; --n) {
                int32_t last = rider_gate_tick(r, n - 1);
                if (last != -1 && last <= t)
                    break;
                rewind_gates(r, n - 1);
            }
        }
        results_written = 0;
        update_standings();
    }
    race_tick = (int32_t)t;
    read_replay_tick();
    read_replay_tick();
}
