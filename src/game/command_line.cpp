// Command-line options. The line may hold a password, so no word of it is
// ever logged or echoed, except the word of an unknown option.
#include "game/command_line.h"

#include "autopilot/autopilot.h"
#include "game/game.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Works through the command line one word at a time and turns it into settings for this run.
// parse_command_line offers the next word to match_option under one option name after another, and
// the first match consumes it from the shared cursor. Numbers then go through small read helpers,
// which either end the run with a message or leave the old value. Results land in run_options or
// in globals of other modules, so the configuration has to be read before this runs. Several
// results are plain pointers into the words themselves, which must therefore stay in place.
const char *playback_file;

// On a match the cursor moves past the option and its value; otherwise it stays put, so the caller
// can try the next name on the same word. The one exception is a bare "--", which is consumed
// although the result is 0.
int match_option(argument_cursor *cursor, const char *name, const char **value)
{
    if (cursor->options_ended || cursor->remaining <= 0)
        return 0;
    const char *word = cursor->next[0];
    // A flag must equal the whole word, so "--learn=1" does not match "--learn" and ends up as a
    // bad option.
    if (!value) {
        if (strcmp(word, name) != 0)
            return 0;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    // Consuming "--" can empty the line while still returning 0, so a caller has to check
    // `remaining` again before it reads a word.
    if (strcmp(word, "--") == 0) {
        cursor->next++;
        cursor->remaining--;
        cursor->options_ended = 1;
        return 0;
    }
    size_t length = strlen(name);
    // Only the prefix is compared here; the character after it decides. For "--width", the word
    // "--width=800" gives the value "800", "--width" takes the next word, and "--widths" is
    // refused.
    if (strncmp(word, name, length) != 0)
        return 0;
    // "--width=" gives an empty string, not NULL, and number readers then find nothing in it.
    if (word[length] == '=') {
        *value = word + length + 1;
        cursor->next++;
        cursor->remaining--;
        return 1;
    }
    if (word[length] != '\0')
        return 0;
    cursor->next++;
    cursor->remaining--;
    // The next word is the value even when it starts with '-', which lets "--lod-bias -1" through.
    if (cursor->remaining > 0) {
        *value = cursor->next[0];
        cursor->next++;
        cursor->remaining--;
    } else {
        *value = nullptr;
    }
    return 1;
}

namespace {

// The option's "Bad arg" line on stderr; the caller ends with code 1.
int bad_arg(const char *name)
{
    // Skips the two dashes, which the format puts back; `name` must start with "--".
    fprintf(stderr, "Bad arg for --%s\n", name + 2);
    return 1;
}

bool read_int(const char *value, int *out)
{
    // The NULL test has to come first, since a value missing at the end of the line arrives here
    // as NULL. Text after the number is ignored, so "800x" reads as 800.
    return value && sscanf(value, "%d", out) == 1;
}

bool read_float(const char *value, float *out)
{
    return value && sscanf(value, "%f", out) == 1;
}

// Lenient numbers keep the previous value when nothing can be read.
void read_int_lenient(const char *value, int32_t *out)
{
    int number;
    if (read_int(value, &number))
        *out = number;
}

// A missing value leaves *out alone, but a word without a number stores 0, because atoi returns 0
// for it: "--draw-fps off" sets draw_fps to 0.
void read_atoi(const char *value, int32_t *out)
{
    if (value)
        *out = atoi(value);
}

// sizeof counts the terminating zero, so the code that strips the prefix subtracts 1.
constexpr char connect_prefix[] = "kestrun:";

} // namespace

// Words take effect in order and a later one wins: "--debug --super-debug" leaves verbose at 2.
// Settings made before a bad word stay made even though the result is 1.
int parse_command_line(argument_cursor *cursor, run_options *options)
{
    int have_playback = 0;
    // Each pass consumes at least one word, by a match, by "--" or by the last branch, so the loop
    // ends.
    while (cursor->remaining > 0) {
        const char *v = nullptr;
        int i;
        float f;
        if (match_option(cursor, "--fugly", nullptr)) {
            fugly = 1;
        } else if (match_option(cursor, "--nosound", nullptr)) {
            options->no_sound = 1;
        } else if (match_option(cursor, "--novertexarrays", nullptr)) {
            no_vertex_arrays = 1;
        } else if (match_option(cursor, "--learn", nullptr)) {
            line_learning = 1;
        } else if (match_option(cursor, "--nolearn", nullptr)) {
            line_learning = 0;
        } else if (match_option(cursor, "--nommx", nullptr)) {
            if (has_mmx)
                log_printf("Ignoring MMX\n");
            has_mmx = 0;
        } else if (match_option(cursor, "--debug", nullptr)) {
            verbose = 1;
        } else if (match_option(cursor, "--super-debug", nullptr)) {
            verbose = 2;
        } else if (match_option(cursor, "--practice", nullptr)) {
            practice_mode = 1;
        } else if (match_option(cursor, "--warp", nullptr)) {
            options->warp = 1;
        } else if (match_option(cursor, "--texture-detail", &v)) {
            if (!read_int(v, &i))
                return bad_arg("--texture-detail");
            texture_detail = std::clamp(i, 0, 4);
            // The ground follows the general detail, so order matters: "--texture-detail 4
            // --ground-texture-detail 1" gives 4 and 1, the reverse order gives 4 and 4.
            ground_texture_detail = texture_detail;
        } else if (match_option(cursor, "--ground-texture-detail", &v)) {
            if (!read_int(v, &i))
                return bad_arg("--ground-texture-detail");
            ground_texture_detail = std::clamp(i, 0, 4);
        } else if (match_option(cursor, "--roostfrequency", &v)) {
            if (!read_int(v, &i))
                return bad_arg("--roostfrequency");
            roost_density = std::clamp(i, 0, 1000);
        } else if (match_option(cursor, "--erode", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--erode");
            erosion_amount = std::clamp(f, 0.0f, 100.0f);
        } else if (match_option(cursor, "--detail", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--detail");
            ground_detail_scale = f;
        } else if (match_option(cursor, "--max-detail-distance", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--max-detail-distance");
        } else if (match_option(cursor, "--lod-scale", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--lod-scale");
            // The lower bound keeps the scale above zero: 0 or -3 becomes 0.000001.
            lod_scale = std::clamp(f, 0.000001f, 1000000.0f);
        } else if (match_option(cursor, "--lod-bias", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--lod-bias");
            lod_bias = f;
        } else if (match_option(cursor, "--lock-fps", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--lock-fps");
            options->lock_fps = f;
        } else if (match_option(cursor, "--fake-lag", &v)) {
            if (!read_float(v, &f))
                return bad_arg("--fake-lag");
            // 250 becomes 0.25, and anything above 1000 ends at 1.0.
            fake_lag = std::clamp((double)f * 0.001, 0.0, 1.0);
        } else if (match_option(cursor, "--fake-loss", &v)) {
            if (!read_int(v, &i))
                return bad_arg("--fake-loss");
            fake_loss = std::clamp(i, 0, 100);
        } else if (match_option(cursor, "--record-audio", &v)) {
            options->record_audio = v;
        } else if (match_option(cursor, "--record-video", nullptr)) {
            options->record_video = 1;
        } else if (match_option(cursor, "--rotate-lineup", &v)) {
            read_int_lenient(v, &lineup_rotation);
        } else if (match_option(cursor, "--editor", nullptr)) {
            editor_mode = 1;
        } else if (match_option(cursor, "--hidden-pause", nullptr)) {
            options->show_pause_text = 0;
        } else if (match_option(cursor, "--hidden-hud", nullptr)) {
            options->show_hud = 0;
        } else if (match_option(cursor, "--bikes", &v)) {
            // Still matched with a value slot, so that its number is consumed and not taken for a
            // playback file.
            fprintf(stderr, "--bikes doesn't do anything anymore\n");
        } else if (match_option(cursor, "--width", &v)) {
            read_int_lenient(v, &xres);
        } else if (match_option(cursor, "--height", &v)) {
            read_int_lenient(v, &yres);
        } else if (match_option(cursor, "--depth", &v)) {
            read_atoi(v, &options->colour_depth);
        } else if (match_option(cursor, "--draw-fps", &v)) {
            read_atoi(v, &draw_fps);
        } else if (match_option(cursor, "--draw-time", &v)) {
            read_atoi(v, &draw_time);
        } else if (match_option(cursor, "--draw-ping", &v)) {
            read_atoi(v, &draw_ping);
        } else if (match_option(cursor, "--draw-render-stats", &v)) {
            read_atoi(v, &draw_render_stats);
        } else if (match_option(cursor, "--accurate-skip", nullptr)) {
            accurate_skip = 1;
        } else if (match_option(cursor, "--track", &v)) {
            // A "--track" without a value clears the track that the configuration chose.
            track_dir = v ? intern_string(v) : nullptr;
        } else if (match_option(cursor, "--connect", &v)) {
            // An address that is missing is ignored.
            if (v) {
                if (strncmp(v, connect_prefix, sizeof connect_prefix - 1) == 0)
                    v += sizeof connect_prefix - 1;
                server_address = intern_string(v);
            }
        } else if (match_option(cursor, "--password", &v)) {
            server_password = v;
        } else if (match_option(cursor, "--chase-center", &v)) {
            float c[3];
            // Read into a local array first, so "1,2" is refused without changing part of the
            // default centre.
            if (!v || sscanf(v, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3)
                return bad_arg("--chase-center");
            std::copy(c, c + 3, options->chase_center);
        } else if (match_option(cursor, "--open-home", nullptr)) {
            options->open_home = 1;
            // Ends at once: later words are not read, not even to report a bad one.
            return 0;
        } else if (match_option(cursor, "--glfinish", nullptr)) {
            options->gl_finish = 1;
        } else if (match_option(cursor, "--print-orientation", nullptr)) {
            // The count is tested again because a value option above may just have consumed a
            // final "--"; without the test next[0] would be read past the end.
            print_orientation = 1;
        } else if (cursor->remaining > 0) {
            const char *word = cursor->next[0];
            cursor->next++;
            cursor->remaining--;
            // After "--" a leading dash no longer marks an option, so "-- -lap1" plays the file
            // "-lap1".
            if (word[0] == '-' && !cursor->options_ended) {
                fprintf(stderr, "bad option '%s'\n", word);
                return 1;
            }
            if (have_playback) {
                fprintf(stderr, "Too many files!\n");
                return 1;
            }
            playback_file = word;
            have_playback = 1;
        }
    }
    // Done after the loop so that a server wins over a track wherever the two options stand on the
    // line.
    if (server_address)
        track_dir = nullptr;
    return -1;
}
