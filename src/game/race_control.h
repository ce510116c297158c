// Race control: the computer riders' roster, the starting grid, the race
// restart's state, gates and laps, standings, results and points series.
#pragma once

#include "game/game.h"

struct rider;

// ---------------------------------------------------------------------------
// The roster of computer riders and the grid.

constexpr int32_t roster_size = 80;

/// One computer rider; graphics NULL for the bike's own.
struct robot {
    const char *number;
    const char *personality;
    const char *bike;
    const char *body_graphics, *head_graphics, *bike_graphics, *wheel_graphics;
};
/// Numbers 20 to 99 in roster order.
extern const robot robot_roster[roster_size];
/// This race's order of the roster, shuffled by each restart.
extern int32_t roster_order[roster_size];

/// A bike name with the catalogue's newer names for old ones ("crf250" ->
/// "crf250(2008)"), exact matches only.
const char *alias_bike_name(const char *name);

struct grid_place {
    float x, z;
    float heading; ///< radians about the vertical
};
/// Where the rider of `slot` stands: behind the starting gates in rows 10 ft
/// apart, or 5 ft apart through the middle of a track without gates.
grid_place starting_grid_place(int32_t slot);

/// Pose a rider at (x, z) facing `heading`, on the ground and clear of it.
void place_bike_on_ground(rider *r, float x, float z, float heading);

// ---------------------------------------------------------------------------
// State of the race set by the restart.

/// 1 once the race is closed (results computed and written).
extern int32_t results_written;
/// Ticks the local rider is still held after a false start (online).
extern int32_t false_start_hold;
/// The local rider's grid position.
extern float start_point[3];
/// 1 = gate up .. 0 = down, per starting gate.
extern float start_gate_drop[max_start_gates];
/// The next restart reloads the track ("forcereload").
extern int32_t force_reload;
/// Time trial: the best lap and the last lap in ticks (0 = none).
extern int32_t best_lap_ticks;
extern int32_t last_lap_ticks;

/// One loading frame with the message, when the window can draw one.
void show_loading_message(const char *message);
/// The path of the selected item of a graphics choice (0 riding gear,
/// 1 helmet, 2 bike graphics, 3 wheel graphics); NULL for the default look.
const char *selected_graphics_path(int32_t choice);

/// Release the engine sound, destroy the rider, kind 1; for slots first..159.
void remove_riders(int32_t first);

/// Fastest first: -1 when a's frame body is faster than b's (rider pointers).
int compare_rider_speed(const void *a, const void *b);

// ---------------------------------------------------------------------------
// Gates, laps and standings.

int32_t get_gates_passed(const rider *r);
/// Makes the gate ticks at least n + 1 long (new cells -1) and stores the tick at n.
void store_gate_tick(rider *r, int32_t n, int32_t tick);
/// Back to n gates passed; below the count the rider is no longer finished.
void rewind_gates(rider *r, int32_t n);
/// Laps completed; the gate within the lap goes to *gate when given.
int32_t get_lap_and_gate(const rider *r, int32_t *gate);
/// Seconds of lap n (-1: the last lap completed); 0 when not known.
float get_lap_time(const rider *r, int32_t n);
/// Standings order: more gates, then the earlier last gate, then the lower slot.
int compare_standings(const void *a, const void *b);
/// Typical ticks from gate a to gate b among the riders of the standings.
int32_t estimate_gate_ticks(int32_t a, int32_t b);
/// Ticks added to a rider's time for gates skipped faster than the others ride them.
int32_t course_cut_penalty(const rider *r);
/// The fastest lap from lap 2 on (the first starts behind the gate); 0 when none.
int32_t best_lap(const rider *r);
/// Laps completed after `gates` gates.
int32_t laps_of_gates(int32_t gates);
/// Refresh the standings; close the race when it is over.
void update_standings();

/// The standings with penalties applied, made when the race closes.
extern standings_entry final_standings[rider_slot_count];
extern int32_t final_standings_count;

/// "@results.txt" from the final standings.
void write_results();

// ---------------------------------------------------------------------------
// Points series.

constexpr int32_t series_places = 160;
/// Points and ranking values read per event.
constexpr int32_t series_file_places = 40;

struct series_event {
    char *name;
    int32_t track;   ///< index into track_dirs
    int32_t minutes;
    int32_t laps;
    int32_t points[series_places];  ///< for finishing places 0, 1, ...
    int32_t ranking[series_places]; ///< ranking[0] non-zero: a ranking event
    int32_t finish[series_places];  ///< place per series rider, the player at index N; N = did not finish
    int32_t rank[series_places];    ///< series rank per rider after a ranking event
};

struct points_series {
    char *name;
    char *file_name;      ///< "@" + the series file's name + "_standings"
    int32_t event_count;
    series_event *events;
    int32_t events_done;
    int32_t skill;        ///< 0..2
    int32_t rider_count;  ///< N, at most 39
    int32_t numbers[series_places];
};

/// The series found at start-up (series_count of them).
extern points_series *series_list;
/// The series event being raced; -1 = none.
extern int32_t entered_series;
extern int32_t entered_event;

/// Totals and ranks from the events done.
void compute_series_ranks(points_series *p);
/// Record the event being raced from the standings (at the close, a restart
/// or the exit), and save the series' standings file.
void update_points_series();
/// Write the standings file of a series; 1 when it was replaced.
int save_series_standings(const points_series *p);
