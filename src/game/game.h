// Race control and front end: main, start-up and shutdown, the main loop,
// races, replays, menus, the HUD, configuration and the console.
#pragma once

#include "core/core.h"

/// The program's entry point (called from main); returns the exit code.
int kestrun_main(int argc, char **argv);

// ---------------------------------------------------------------------------
// Settings kept in plain globals, saved with the configuration.

/// Window size used when the video mode is "Windowed" (640 x 480).
extern int32_t xres;
extern int32_t yres;
/// Overlay displays: frame rate, clock, ping, render statistics.
extern int32_t draw_fps;
extern int32_t draw_time;
extern int32_t draw_ping;
extern int32_t draw_render_stats;
/// Next/Previous Bike may change the watched rider in a live race ("spy").
extern int32_t spy_mode;
/// Track directory remembered in the configuration ("track").
extern const char *config_track;
/// Most recent race servers, most recent first.
constexpr int server_history_count = 16;
extern char server_history[server_history_count][128];

// ---------------------------------------------------------------------------
// Run-time state set by the start-up and the command line.

/// How far the line-up rotates after each race from the New Race page.
extern int32_t lineup_rotation;
/// Replay skipping runs the race forward (--accurate-skip).
extern int32_t accurate_skip;
/// The GL offers fragment shaders and at least 4 texture units.
extern int32_t shader_capable;
/// The GL offers framebuffer objects.
extern int32_t fbo_available;

// ---------------------------------------------------------------------------
// Race clock.

/// The fixed step of the simulation: 1/128 s.
extern double tick_length;
/// Ticks since the race restart.
extern int32_t race_tick;
/// The tick at which the gates drop.
extern int32_t start_tick;

// ---------------------------------------------------------------------------
// Riders and standings.

struct rider;

constexpr int32_t rider_slot_count = 160;
/// The rider of each slot, NULL for an empty one; filled by the race restart.
extern rider *riders[rider_slot_count];

/// One rider's place: more gates first, then the earlier last gate.
struct standings_entry {
    int32_t slot;
    int32_t gates_passed;
    int32_t last_gate_tick; ///< 0 when no gate
};
/// Sorted standings (entry 0 leads), standings_count valid; refreshed by update_standings.
extern standings_entry standings[rider_slot_count];
extern int32_t standings_count;
/// The lap whose end finishes the race (1000000 = not yet decided); set by the race restart.
extern int32_t final_lap;
/// Set by the race server's "no_arcade": arcade physics stays off.
extern int32_t arcade_disabled;
// Tracks found at start-up (declared ahead of the start-up).
/// Parallel arrays of the track directory names and their titles, sorted by title.
extern char **track_dirs;
extern char **track_titles;
extern int32_t track_count;
