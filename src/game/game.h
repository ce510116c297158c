// Race control and front end: main, start-up and shutdown, the main loop,
// races, replays, menus, the HUD, configuration and the console.
#pragma once

#include "core/core.h"
#include "render/widgets.h"
#include "sim/race.h"
#include "track/track.h"

struct rider;
struct stream;
struct axis_handle;

/// The program's entry point (called from main); returns the exit code.
int kestrun_main(int argc, char **argv);
/// Fill the hooks through which the lower subsystems reach the ones above.
void install_hooks();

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
// Race table and race control.

/// Entrant code per slot given to restart_race.
extern int32_t lineup[rider_slot_count];
/// The slot the cameras and the HUD follow.
extern int32_t viewed_slot;
/// The race is a time trial.
extern int32_t time_trial_mode;

/// Rebuild the race. `entrants` NULL means a time trial; skill 0..2.
void restart_race(const int32_t *entrants, int32_t playback, int32_t record, int32_t time_limit,
                  int32_t laps, int32_t skill);
/// Back to the checkpoint before the current lap (time trial).
void reset_time_trial_bike();
/// Teardown at program exit.
void end_race_session();
/// One tick of the whole race.
void step_race();

// ---------------------------------------------------------------------------
// Replays.

/// The replay named on the command line or the Playback page, or NULL.
extern const char *playback_file;
/// The replay being read, or NULL.
extern stream *replay_in;
/// Track folder recorded in the replay being read, or NULL.
extern const char *replay_track;
/// Open and parse `playback_file` (or the default replay); 1 or 0.
int open_replay_reader();
/// Skip the replay forwards or backwards by `seconds`.
void seek_replay(double seconds);
/// Forget the 160 recorded riders' bike names.
void clear_replay_bike_names();
/// The replay being written, or NULL.
extern stream *replay_out;
/// Riders recorded per tick in the replay being read, and its format version.
extern int32_t replay_rider_count;
extern int32_t replay_version;
/// What the replay being read tells of each recorded rider; NULL texts when not set.
struct replay_rider {
    const char *bike, *body_graphics, *bike_graphics, *wheel_graphics, *head_graphics;
    char number[4];
};
extern replay_rider replay_riders[rider_slot_count];
/// Open the replay for writing with its header; no stream, no recording.
void open_replay_writer();
/// Close the replay being written (renamed when a demo name was set).
void close_replay_writer();
/// Close the replay being read.
void close_replay_reader();
/// One tick of frames into the replay being written.
void write_replay_tick();
/// One tick of records from the replay being read, applied to the replay riders.
void read_replay_tick();
/// Byte offset of the first frame in the replay being read.
extern int64_t replay_data_start;
/// Bytes of one record: 26 for version 4, 39 for version 5, 0 otherwise.
int32_t replay_record_size(int32_t version);
/// One tick of frames taken from the frame history, 127 ticks late (online).
void write_replay_frame_online();
constexpr int32_t demo_name_size = 1024;
/// The name the next closed default replay takes in demos/ ("namedemo"); empty = none.
extern char demo_name[demo_name_size];

// ---------------------------------------------------------------------------
// Points series.

/// Read one points-series file into the series list; 1 when it parsed.
int read_points_series(const char *file_name);
/// Points series found at start-up.
extern int32_t series_count;
/// Start the viewed series' next event; 1 when a race was started.
int start_series_event();

// ---------------------------------------------------------------------------
// Menus, HUD and configuration.

/// Page shown (-1 = no menu) and its focused row.
extern int32_t menu_page;
extern int32_t menu_focus;
/// Set when the menu page changed while a tick's events were handled.
extern int32_t menu_page_changed;
/// Set by the Exit page; the main loop ends at the top of the next pass.
extern int32_t quit_requested;
/// Next screenshot number; 0 until the first screenshot.
extern int32_t next_screenshot;

/// The axes watched while a binding is assigned (`binding_capture`;
/// `watched_axis_count` entries, NULL when none).
extern axis_handle **watched_axes;
extern int32_t watched_axis_count;
/// Names of the watched axes, parallel to `watched_axes`.
extern const char *const *watched_axis_names;

/// Draw the current menu page.
void draw_menu();
/// Move the focus to the row under the pointer.
void hover_menu_item();
/// Hand one key press to the current page.
void handle_menu_key(int32_t key);
/// The list chooser's default callback: the chosen option becomes current.
void set_chosen_index(int32_t index);
/// The series standings page.
void draw_series_standings();

/// The console's input line "> " (page 16).
extern setting console_input;
/// Lines the console page is scrolled back (0..950).
extern int32_t console_scroll;
/// A key event of the console page; `extra` is passed through untouched.
void handle_console_key(int32_t key, int32_t extra);
/// Rebuild a graphics variant list (paths and names) for a file prefix.
void list_graphics_variants(growable_array *paths, growable_array *names, const char *prefix);
/// The file prefix of a bike's Bike Graphics variants.
const char *bike_graphics_prefix(const char *bike_name);
/// Fill the Bike Graphics choice with the chosen bike's variants, "default"
/// first, and select "default".
void rebuild_bike_graphics();
/// The lists for a prefix over a NULL-terminated listing of data files; a
/// NULL prefix leaves only "default".
void list_graphics_variants_in(growable_array *paths, growable_array *names, const char *prefix,
                               char *const *listing);

/// HUD textures, loaded at start-up.
extern uint32_t tach_texture;
extern uint32_t shifter_texture;
extern uint32_t pitboard_texture;
/// Largest render statistics seen since start (ground polygons, model
/// polygons, billboards, decals, texture changes, shader changes); kept for
/// the run, reset by the console's "renderstats".
extern int32_t render_stats_max[6];
/// The race HUD and the overlay for the watched slot.
void draw_race_hud(int32_t slot);
void draw_overlay(int32_t slot);

/// Restore the settings from "@config" / save them there.
void read_config();
void write_config();

// ---------------------------------------------------------------------------
// What the start-up finds and builds.

/// Replays found under "demos/" and their display names.
extern const char **demo_files;
extern const char **demo_names;
extern int32_t demo_count;

/// Window size of each "Video Mode" item (0 x 0 for the first two).
struct video_mode_size {
    int32_t width, height;
};
extern const char *const *video_mode_items;
extern video_mode_size *video_mode_sizes;
extern int32_t video_mode_count;

/// Fill the "Video Mode" choice from the display modes of the first mode's depth.
void build_video_mode_list();
/// Set `fixed_files` from the digest of the collision-shape files.
void check_fixed_files();
/// Initial GL state, fonts and HUD textures.
void init_render_state();
/// Find the tracks (the count), the replays and the points series.
int discover_tracks();
void discover_replays();
void discover_series();
/// The runtime render settings from the graphics settings.
void derive_render_settings();
