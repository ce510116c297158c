// The console line: a small line editor with a history of 100 lines and a
// scroll-back, and the lines it runs. A line that starts with '/' or '\' is
// a command for the program; any other line is chat for the race server.
// Every reply goes through the message sink.
#include "game/console.h"

#include "game/config.h"
#include "game/dozer_control.h"
#include "game/frame_timing.h"
#include "game/game.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

char console_history[console_history_size][console_history_length];
int32_t console_history_count = 1;
int32_t console_history_pos;
int32_t console_scroll;
double last_chat_time;

namespace {

constexpr int32_t max_console_scroll = 950;
// Chat lines go out as one reliable message of this subtype and size.
constexpr int32_t chat_subtype = 19;
constexpr size_t max_chat_bytes = 466;
constexpr double chat_interval = 2.0;
// "@setups/" names and demo names are cut to fit a 1024-byte file name.
constexpr size_t max_setup_name = 1015;
// Leaves room for ".krdemo" and the terminating zero: 1016 + 7 + 1 = 1024.
constexpr size_t max_demo_name = 1024 - 8;

void print_toggle(const char *label, int32_t on)
{
    console_printf(on ? "%.60s ON" : "%.60s OFF", label);
}

const char *skip_blanks(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// NULL when the viewed slot is out of range or holds no rider. Once this has returned a rider,
// viewed_slot is also a valid index for the other tables by slot.
rider *watched_rider_or_null()
{
    return viewed_slot >= 0 && viewed_slot < rider_slot_count ? riders[viewed_slot] : nullptr;
}

// Up to `count` floats as consecutive "%f" conversions; a number that is not
// finite counts as not given. Returns how many were read before the first
// that did not convert.
int32_t scan_floats(const char **text, float *values, bool *given, int32_t count)
{
    int32_t n = 0;
    for (; n < count; n++) {
        float v;
        int used = 0;
        // %n gives the characters used, so *text moves on and the caller can read what follows the
        // floats. For "1.5 nan 2" the result is 3, given is true, false, true, and values[1] keeps
        // what the caller put there.
        if (sscanf(*text, "%f%n", &v, &used) != 1)
            break;
        *text += used;
        given[n] = std::isfinite(v);
        if (given[n])
            values[n] = v;
    }
    return n;
}

// The setup file name after readsetup or writesetup: the rest of the line
// without its leading and trailing white space; NULL when it is not a plain
// file name (it would leave the setups folder).
const char *setup_path(const char *args, char *path, size_t size)
{
    char name[max_setup_name + 1];
    // Leading blanks are skipped before the copy, so they use up none of the name's length.
    snprintf(name, sizeof name, "%s", skip_blanks(args));
    size_t length = strlen(name);
    while (length > 0 && isspace((unsigned char)name[length - 1]))
        name[--length] = 0;
    // Checked after trimming, on exactly the text that goes into the path.
    if (!is_plain_file_name(name))
        return nullptr;
    snprintf(path, size, "@setups/%s", name);
    return path;
}

// ---------------------------------------------------------------------------
// The commands. Each gets the text after its name and the whole line, and
// returns what run_console_line returns.

int save_track_info(const char *, const char *)
{
    // Without a track there is nothing to save; 1 still counts the line as handled.
    if (!track_dir)
        return 1;
    char name[1100];
    snprintf(name, sizeof name, "@%.1000s.trackinfo", track_dir);
    stream *s = open_replacing_file(name, "wb");
    if (!s)
        return 1;
    int32_t listed = find_track_index(track_dir);
    // A track that is not in the list is saved under its directory name as title.
    const char *title = listed >= 0 ? track_titles[listed] : track_dir;
    stream_printf(s, "dir=%s\n", track_dir);
    stream_printf(s, "longname=%s\n", title);
    stream_printf(s, "firstlap=%d\n", (int)first_lap_length);
    stream_printf(s, "normallap=%d\n", (int)normal_lap_length);
    stream_printf(s, "gatecount=%d\n", (int)start_gate_count);
    stream_puts(s, "hash=");
    for (uint8_t byte : track_hash)
        stream_printf(s, "%02x", byte);
    stream_puts(s, "\n");
    // Success is reported only after the commit, which is where a failed write shows up.
    if (commit_file(s))
        console_printf("Track info saved to %.900s.trackinfo", track_dir);
    return 1;
}

int render_stats(const char *, const char *)
{
    draw_render_stats = 1;
    // Clears the maxima as well, so running the command again starts a new measurement.
    memset(render_stats_max, 0, sizeof render_stats_max);
    return 1;
}

int toggle_spy(const char *, const char *)
{
    spy_mode = !spy_mode;
    print_toggle("Spy mode", spy_mode);
    return 1;
}

int billboard_window(const char *args, const char *)
{
    // Without a valid number the value stays, so a bare "bbopt" just shows the current one.
    parse_int32(args, &billboard_optimize_lookahead);
    console_printf("Billboard optimization window is now %d", (int)billboard_optimize_lookahead);
    return 1;
}

int pipe(const char *args, const char *)
{
    rider *r = watched_rider_or_null();
    if (!r)
        return 0;
    const char *bike_class = rider_bike_class(r);
    // An unknown class, given as NULL, falls to the second set of defaults.
    bool four_stroke = bike_class && (strcmp(bike_class, "250f") == 0 || strcmp(bike_class, "450f") == 0);
    float numbers[3] = {four_stroke ? 5.0f : 1.75f, four_stroke ? 0.9182072f : 0.3f,
                        four_stroke ? -0.85f : -0.75f};
    bool given[3];
    int32_t taps[2] = {0, 15};
    // The two integers are looked at only when three floats were read. "pipe 2 0.5 -0.8 3" sets
    // the taps to 3 and 15, and "pipe" alone uses the defaults throughout.
    if (scan_floats(&args, numbers, given, 3) == 3)
        for (int32_t &tap : taps) {
            int used = parse_int32(args, &tap);
            if (!used)
                break;
            args += used;
        }
    set_pipe_taps(&engine_voices[viewed_slot].params, numbers[0], numbers[1], numbers[2], taps[0], taps[1]);
    console_printf("Pipe updated");
    return 1;
}

int name_demo(const char *args, const char *)
{
    if (time_trial_mode || !replay_out) {
        console_printf("Not currently recording a demo");
        return 1;
    }
    const char *start = skip_blanks(args);
    size_t length = 0;
    // The name ends at the first blank: "lap one" names the demo "lap".
    while (start[length] && !isspace((unsigned char)start[length]))
        length++;
    if (length > max_demo_name) {
        console_printf("Name too long");
        return 1;
    }
    char name[max_demo_name + 1];
    snprintf(name, sizeof name, "%.*s", (int)length, start);
    // The name becomes a file in demos/: it must stay there.
    if (!is_plain_file_name(name)) {
        console_printf("Bad demo name");
        return 1;
    }
    // The ending is added only when missing, so "lap" and "lap.krdemo" give the same file.
    snprintf(demo_name, sizeof demo_name, "%s%s", name, name_ends_with(name, ".krdemo") ? "" : ".krdemo");
    console_printf("Demo name updated");
    return 1;
}

int aim_camera(const char *args, const char *)
{
    if (!watched_rider_or_null())
        return 0;
    float angles[2];
    bool given[2];
    // The count is tested first because scan_floats leaves `given` unset for numbers it did not
    // reach.
    if (scan_floats(&args, angles, given, 2) < 2 || !given[0] || !given[1]) {
        console_printf("Usage: camangle <yaw> <pitch>");
        return 1;
    }
    // The turn rates are zeroed together with the new angles, so no earlier turn carries on from
    // them.
    free_camera_yaw_rate = free_camera_pitch_rate = 0;
    // Yaw is typed first but stored at index 1, pitch at index 0. Degrees become radians: 90 gives
    // about 1.57.
    free_camera_angles[1] = angles[0] * (float)M_PI / 180;
    free_camera_angles[0] = angles[1] * (float)M_PI / 180;
    console_printf("Camera aimed");
    return 1;
}

int field_of_view(const char *args, const char *)
{
    if (set_slider_from_text(&settings[setting_fov], args))
        console_printf("fov set");
    else
        console_printf("Usage: fov <degrees>");
    return 1;
}

int frame_histogram(const char *, const char *)
{
    char text[256];
    size_t used = 0;
    for (int32_t b = 0; b < 8; b++) {
        // The labels run 128, 64, 32 and so on down to 1. Eight entries of at most 16 characters
        // take 128 bytes, so `used` stays below the buffer size. Each count is cleared once
        // printed, and the next call covers just the time since this one.
        used += (size_t)snprintf(text + used, sizeof text - used, "%d=%d ", 128 >> b, (int)frame_time_histogram[b]);
        frame_time_histogram[b] = 0;
    }
    console_print(text);
    return 1;
}

int reload_track(const char *, const char *)
{
    // Only sets a flag; nothing is reloaded during the current race.
    force_reload = 1;
    console_printf("Track will be reloaded on next restart");
    return 1;
}

int read_setup(const char *args, const char *)
{
    char path[1100];
    if (!setup_path(args, path, sizeof path)) {
        console_printf("Bad setup name");
        return 1;
    }
    if (stream *s = open_file(path, "rb")) {
        read_settings_lines(s, 1);
        close_file(s);
        console_printf("Setup updated");
    } else {
        console_printf("Error reading setup");
    }
    rider_info_changed = 1;
    rider *r = watched_rider_or_null();
    if (r && rider_kinds[viewed_slot] == 0) {
        // The new settings must be copied before the setup is applied, or the bike would get the
        // values from before the file was read.
        copy_settings_to_bike_setup();
        apply_bike_setup(r);
    }
    return 1;
}

int write_setup(const char *args, const char *)
{
    char path[1100];
    if (!setup_path(args, path, sizeof path)) {
        console_printf("Bad setup name");
        return 1;
    }
    // The old setup stays whole until the new one is complete.
    stream *s = open_replacing_file(path, "wb");
    if (s)
        write_bike_setup(s);
    // The && keeps a NULL stream away from commit_file; a failed open and a failed commit give the
    // same message.
    console_printf(s && commit_file(s) ? "Setup written" : "Error writing setup");
    return 1;
}

int add_key(const char *, const char *)
{
    add_camera_keyframe();
    console_printf("Keyframe added");
    return 1;
}

int delete_key(const char *, const char *)
{
    delete_camera_keyframe();
    console_printf("Keyframe deleted");
    return 1;
}

int clear_keys(const char *, const char *)
{
    // The array keeps its storage and just counts as empty.
    camera_keys.count = 0;
    console_printf("Keyframes cleared");
    return 1;
}

int list_keys(const char *, const char *)
{
    const camera_key *keys = (const camera_key *)camera_keys.data;
    for (int32_t i = 0; i < camera_keys.count; i++) {
        const camera_key &k = keys[i];
        // Ticks are multiplied by tick_length, so the time printed is not the tick number that the
        // key stores.
        console_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", k.position[0],
              k.position[1], k.position[2], k.quaternion[0], k.quaternion[1], k.quaternion[2], k.quaternion[3],
              k.tick * tick_length);
    }
    return 1;
}

int toggle_keycam(const char *, const char *)
{
    keyframe_camera_on = !keyframe_camera_on;
    print_toggle("Keycam mode", keyframe_camera_on);
    return 1;
}

int toggle_fps(const char *, const char *)
{
    draw_fps = !draw_fps;
    print_toggle("FPS display", draw_fps);
    return 1;
}

int toggle_time(const char *, const char *)
{
    draw_time = !draw_time;
    print_toggle("Time display", draw_time);
    return 1;
}

int toggle_ping(const char *, const char *)
{
    draw_ping = !draw_ping;
    print_toggle("Ping display", draw_ping);
    return 1;
}

int send_file(const char *, const char *line)
{
    // Passes the whole line, with its slash and command name, not just the text after the name.
    start_file_upload(line);
    return 1;
}

int shown_message_lines(const char *args, const char *)
{
    parse_int32(args, &message_lines);
    console_printf("Maximum showing messages is now %d", (int)message_lines);
    return 1;
}

// whole: the command text is the name; start: it begins with the name;
// word: after white space it begins with the name and then white space or
// its end.
enum command_match { match_whole, match_start, match_word };

// `args` points just behind the name inside `line`, so leading blanks are still there and a
// handler must skip them. The result is 1 when the line is done with, 0 to leave it in the input
// field.
struct console_command {
    const char *name;
    command_match match;
    int (*run)(const char *args, const char *line);
};

// Searched from the top and the first match wins. A match_start entry also takes longer words:
// "fov90" runs fov with "90", and a new command called "pipeline" would have to stand above
// "pipe".
const console_command commands[] = {
    {"savetrackinfo", match_whole, save_track_info},
    {"renderstats", match_whole, render_stats},
    {"togglespy", match_whole, toggle_spy},
    {"bbopt", match_start, billboard_window},
    {"pipe", match_start, pipe},
    {"namedemo", match_start, name_demo},
    {"camangle", match_start, aim_camera},
    {"fov", match_start, field_of_view},
    {"fpshist", match_start, frame_histogram},
    {"forcereload", match_whole, reload_track},
    {"readsetup", match_start, read_setup},
    {"writesetup", match_start, write_setup},
    {"addkey", match_whole, add_key},
    {"deletekey", match_whole, delete_key},
    {"rmkey", match_whole, delete_key},
    {"clearkeys", match_whole, clear_keys},
    {"listkeys", match_whole, list_keys},
    {"togglekeycam", match_whole, toggle_keycam},
    {"togglefps", match_whole, toggle_fps},
    {"toggletime", match_whole, toggle_time},
    {"toggleping", match_whole, toggle_ping},
    {"sendfile", match_word, send_file},
    {"messagelines", match_word, shown_message_lines},
    {"toggledozer", match_whole, toggle_dozer},
};

int chat(const char *line)
{
    // With the last line at 10.0, one at 12.0 is still refused and one at 12.1 goes out. The
    // result 0 keeps the refused text in the field.
    if (game_clock <= last_chat_time + chat_interval) {
        console_printf("No one likes a spammer");
        return 0;
    }
    // Set before the connection test, so a line typed while not connected also starts the waiting
    // time.
    last_chat_time = game_clock;
    if (net_socket == -1) {
        console_printf("Not connected to server");
        return 1;
    }
    // Longer lines are cut to 466 bytes, and the length passed does not count a terminating zero.
    queue_reliable_message(chat_subtype, line, (int32_t)std::min(strlen(line), max_chat_bytes));
    return 1;
}

// Show history line `pos` in the input field, the cursor at its end.
void show_history_line(int32_t pos)
{
    console_history_pos = pos;
    set_text_field(&console_input, console_history[pos]);
    // Measured on the field's own text, not on the history line, so the cursor fits whatever the
    // field holds.
    console_input.cursor = (int32_t)strlen(console_input.text);
}

void store_input_in_history()
{
    // Edits go back into the line being shown, so they are still there after moving up and down.
    snprintf(console_history[console_history_pos], console_history_length, "%s", console_input.text);
}

} // namespace

int run_console_line(const char *line)
{
    if (line[0] != '/' && line[0] != '\\')
        return chat(line);
    const char *text = line + 1;
    for (const console_command &c : commands) {
        size_t length = strlen(c.name);
        switch (c.match) {
        case match_whole:
            if (strcmp(text, c.name) == 0)
                return c.run(text + length, line);
            break;
        case match_start:
            if (strncmp(text, c.name, length) == 0)
                return c.run(text + length, line);
            break;
        case match_word: {
            const char *word = skip_blanks(text);
            // The character after the name must be white space or the end: "sendfile a" matches,
            // "sendfiles" does not.
            if (strncmp(word, c.name, length) == 0 && (!word[length] || isspace((unsigned char)word[length])))
                return c.run(word + length, line);
            break;
        }
        }
    }
    // No command matched. Nothing is printed, and the text stays in the field.
    return 0;
}

void handle_console_key(int32_t key, int32_t)
{
    if (key == menu_keys.key_enter || key == menu_keys.key_keypad_enter) {
        char line[console_history_length];
        // Copied first, so the history gets the line as typed whatever the command does to the
        // input field.
        snprintf(line, sizeof line, "%s", console_input.text);
        if (!run_console_line(line))
            return;
        snprintf(console_history[0], console_history_length, "%s", line);
        console_history_count = std::min(console_history_count + 1, console_history_size);
        // Runs from the oldest line down so that each is copied before it is overwritten. The
        // first line run raises the count from 1 to 2 and moves from 0 to 1; once the history is
        // full, the oldest line drops out.
        for (int32_t i = console_history_count - 1; i >= 1; i--)
            memcpy(console_history[i], console_history[i - 1], console_history_length);
        console_history[0][0] = 0;
        show_history_line(0);
    } else if (key == menu_keys.key_up) {
        // Must come before the move, which overwrites the field with another history line.
        store_input_in_history();
        show_history_line(std::min(console_history_pos + 1, console_history_count - 1));
    } else if (key == menu_keys.key_down) {
        store_input_in_history();
        show_history_line(std::max(console_history_pos - 1, 0));
    } else if (key == menu_keys.key_page_up) {
        console_scroll = std::min(console_scroll + 1, max_console_scroll);
    } else if (key == menu_keys.key_page_down) {
        console_scroll = std::max(console_scroll - 1, 0);
    } else {
        edit_text_field(&console_input, key);
    }
}

void add_camera_keyframe()
{
    // The key takes the current race tick and the field of view setting, so moving the slider
    // later does not change keys already made.
    camera_key key = free_camera_key(race_tick, (float)settings[setting_fov].value);
    insert_camera_key(&key);
}

void delete_camera_keyframe()
{
    growable_array &list = camera_keys;
    // A single key goes wherever it lies in time, and an empty list stays empty.
    if (list.count < 2) {
        list.count = 0;
        return;
    }
    const camera_key *keys = (const camera_key *)list.data;
    int32_t i = 0;
    // Relies on the keys being sorted by tick. Afterwards i is the first key later than the
    // current tick, and i - 1 the last one at or before it.
    while (i < list.count && keys[i].tick <= race_tick)
        i++;
    if (i == list.count) {
        growable_remove(&list, list.count - 1);
    } else if (i == 0) {
        growable_remove(&list, 0);
    } else {
        // The nearer neighbour goes, and a tie removes the earlier one. With keys at 100 and 200,
        // tick 160 removes 200 (40 against 60) and tick 150 removes 100. The 64-bit type keeps the
        // differences from overflowing.
        int64_t before = (int64_t)race_tick - keys[i - 1].tick, after = (int64_t)keys[i].tick - race_tick;
        growable_remove(&list, after < before ? i : i - 1);
    }
}
