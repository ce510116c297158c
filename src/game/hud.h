// The race HUD and the overlay: what is drawn over the 3-D view, and the
// texts and figures it is drawn from. The builders read the race state and
// write only their output, so that tests can check them on strings.
#pragma once

#include "game/game.h"

#include <cstddef>
#include <cstdint>

struct rider;

// ---------------------------------------------------------------------------
// Figures.

/// Degrees the tachometer needle is turned clockwise from straight up:
/// -135 at 0 rpm, 0 at 8000, 135 at 16000.
float tach_needle_degrees(float rpm);
/// The gear symbol's cell in the 3 x 3 atlas (column, row from the top).
void shifter_cell(int32_t gear, int32_t *column, int32_t *row);

/// Place of a slot in `list` (0-based); `count` when absent.
int32_t standings_place(const standings_entry *list, int32_t count, int32_t slot);
/// Ticks between the entry at `place` and its reference rider (the one
/// ahead, or the second for the leader): positive for the leader's lead,
/// negative behind; 0 when it cannot be told.
int32_t standings_gap_ticks(const standings_entry *list, int32_t count, int32_t place);
/// 1 when the rider has finished, judged as the race does, without marking it.
int32_t hud_rider_finished(const rider *r);

/// "%d:%02d.%d" (tenths) and "%d:%02d.%03d" (thousandths) of a time in seconds.
void format_tenths(char *out, size_t size, double seconds);
void format_thousandths(char *out, size_t size, double seconds);

// ---------------------------------------------------------------------------
// Texts.

/// The pit board's texts for a slot; empty texts are not drawn.
struct pit_board_text {
    char number[16];
    char place[32];
    char gap[32];
    char last[48];
    char best[48];
};
void build_pit_board(int32_t slot, pit_board_text *out);

/// Riders a lap or more ahead who pass the watched slot's place within 3 s:
/// " %.5s (%.1f) " each, at most `size` - 1 characters.
void build_lappers(int32_t slot, char *out, size_t size);

/// The name shown over another rider watched online; NULL offline, for the
/// local rider, or when the server told none.
const char *hud_online_name(int32_t slot);

/// The start banner's lines (0 once 3 s have passed, else 1 or 2), and its
/// alpha at the current race tick.
int32_t build_start_banner(char lines[2][128]);
float start_banner_alpha();

/// The results table as drawn: title, rows, total time and penalties.
struct results_row {
    int32_t slot;
    char place[16], number[16], laps[16], gap[32], best_time[32], best_lap[16];
};
struct results_table {
    const char *title;  // NULL when no table is shown
    int32_t final;
    int32_t row_count;
    results_row rows[rider_slot_count];
    char total[64];     // empty until final
    int32_t penalty_count;
    char penalties[rider_slot_count][160];
};
void build_results_table(results_table *out);

/// The status lines of the overlay (fps, time, ping, render statistics);
/// returns their count. Resets the frame-step extremes and raises the
/// render statistics' maxima.
constexpr int32_t max_status_lines = 9;
int32_t build_status_lines(char lines[max_status_lines][96]);
/// The console ring's index of the message j lines back (1 = the newest).
int32_t hud_message_index(int32_t j);

// ---------------------------------------------------------------------------
// Drawing, in the frames of the plane z = -1 (window half extents
// `screen_half_width` x `screen_half_height`).

/// The HUD's own GL state over whatever the scene left on (depth test,
/// lighting, fog), and back to the scene's.
void begin_hud_state();
void end_hud_state();
/// The dial in the bottom-right corner, the needle and the gear symbol.
void draw_tachometer(float rpm, int32_t gear);
/// The board in the bottom-left corner and its texts.
void draw_pit_board(const pit_board_text *text);
/// The blue band of lappers along the bottom line.
void draw_lappers(const char *text);
/// The map in the top-right corner with every rider's dot; the arrow of the
/// watched slot when it has a rider.
void draw_track_map(int32_t slot);
/// The track and race length banner of the first seconds.
void draw_start_banner();
/// A quad strip over an arc, angles measured from +y towards +x.
void draw_arc_band(float a0, float a1, float inner_radius, float outer_radius, const float inner_rgba[4],
                   const float outer_rgba[4]);
/// Lean of the terrain under the bike in the bike's frame, radians.
float rider_ground_lean(const rider *r);
void draw_lean_indicator(const rider *r);
