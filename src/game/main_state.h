// State of one run of the program, kept by the start-up and the main loop.
#pragma once

#include "game/command_line.h"
#include "game/frame_timing.h"
#include "game/settings.h"

#include <cstdint>

struct axis_handle;
struct stream;
struct window;

/// One row of the control map: a binding drives one of the nine controls.
struct control_map_row {
    control_binding *binding;
    int32_t control;  // 0 steer .. 8 lean
    float sign;
    float value;
};
constexpr int control_map_rows = 12;
constexpr int control_count = 9;

/// view_mode values.
enum view : int32_t {
    view_rider = 0,
    view_dozer = 1,  // only while a bulldozer exists
    view_editor = 2,
    view_chase = 3,
    view_free = 4,
    view_loading = 5,
};

struct main_state {
    run_options options;
    control_map_row control_map[control_map_rows];
    int32_t view_mode = view_rider;
    int32_t paused = 0;
    frame_timing timing;
    float controls[control_count] = {};
    axis_handle *cursor_x = nullptr;
    axis_handle *cursor_y = nullptr;
    int32_t select_held = 0;
    int32_t last_mouse_x = 0, last_mouse_y = 0;
    int32_t video_mode = 0;  // the current "Video Mode" index
    stream *audio_record = nullptr;
};

/// The run's state (one per process).
extern main_state run;

/// The built-in control map, every value 0.
void copy_control_map(control_map_row *rows);

/// The physics world (gravity (0, -32, 0)) and its contact group, the statue
/// merge lists and the camera keys, as the start-up makes them.
void create_world();
/// Their end at shutdown: only here are the world and the contact group destroyed.
void close_world();

/// The main loop: passes until quit is requested or a frame cannot be shown.
void run_main_loop(main_state *state);

/// Laps completed by the standings leader (warp mode rotates races on it).
int32_t leader_laps();

/// Read the frame drawn so far (`width` x `height`) into "@screenshot%03d.png"
/// and say whether it was saved.
void save_screenshot(int32_t number, int32_t width, int32_t height);
/// The number of the screenshot the next frame saves; 0 = none.
int32_t screenshot_waiting();
/// Close the audio recording; say so once when a write failed (`failed`) or
/// the close could not get the last bytes out.
void end_audio_recording(main_state *state, bool failed);
/// The per-frame view rules: the view that fits what is loaded and watched.
void fix_up_view(main_state *state);

/// One tick: events up to `moment`, controls, network, race.
void run_tick(main_state *state, double moment, double now);
