// The command line: options for this run, parsed once by the start-up after
// the configuration has been read, so that options override it.
#pragma once

#include <cstdint>

/// The words still to read. `options_ended` is set by a bare "--".
struct argument_cursor {
    int32_t remaining;
    char **next;
    int32_t options_ended;
};

/// The run's own choices that no other module keeps: they last for this run
/// only and are never saved.
struct run_options {
    float lock_fps = 0;           // frames per second; 0 or less = off
    int32_t warp = 0;             // 100 ticks per frame, races rotate
    int32_t no_sound = 0;
    int32_t record_video = 0;     // every drawn frame to stdout as PPM
    const char *record_audio = nullptr;  // file for the mixed sound, or none
    int32_t show_pause_text = 1;
    int32_t show_hud = 1;
    int32_t gl_finish = 0;
    int32_t colour_depth = 16;
    float chase_center[3] = {0.0f, 2.52f, 0.52f};  // ft, frame body coordinates
    int32_t open_home = 0;        // open the user folder and end at once
};

/// 1 when the next word is option `name` (and is consumed with its value).
/// Without `value` the option is a flag and must match exactly; with it the
/// value is the next word or the text after "name=". A value missing at the
/// end of the line comes back as NULL. A bare "--" met with a value slot
/// ends the options: consumed, and every later call returns 0.
int match_option(argument_cursor *cursor, const char *name, const char **value);

/// Parse every word. Returns -1 to go on, or the exit code to end with at
/// once (1 after a message on stderr; 0 for --open-home).
int parse_command_line(argument_cursor *cursor, run_options *options);
