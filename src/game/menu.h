// The menu pages' shared state and helpers: page numbers, layout constants,
// the list pages' entries, page changes and the focus step.
#pragma once

#include "game/game.h"
#include "game/race_control.h"
#include "game/settings.h"

#include <cstddef>

struct bike_spec;

enum menu_page_number : int32_t {
    page_main = 0,
    page_new_race = 1,
    page_chooser = 2,
    page_playback = 3,
    page_series = 4,
    page_standings = 5,
    page_time_trial = 6,
    page_bike_setup = 7,
    page_suspension = 8,
    page_stability = 9,
    page_controls = 10,
    page_graphics = 11,
    page_advanced_graphics = 12,
    page_multiplayer = 13,
    page_console = 16,
    page_exit = 18,
};

/// Page layout, in page units.
constexpr float row_pitch = 3 * widget_border + 1;   // rows of a page
constexpr float list_pitch = 2 * widget_border + 1;  // rows of a list
constexpr float full_width = 41.99667f;
constexpr float half_width = 20.333334f;
constexpr float gate_width = 18.666666f;
/// Rows of a list page's block.
constexpr int32_t list_rows = 20;

// ---------------------------------------------------------------------------
// List chooser (page 2): a choice's options in blocks of 20.

extern setting *chooser_target;
extern const char *chooser_title;
extern void (*chooser_callback)(int32_t index);
extern int32_t chooser_return_page;
/// The block shown.
extern int32_t chooser_page;
/// The block's options; NULL labels for empty rows.
extern button chooser_entries[list_rows];

/// Open the chooser on a choice; the callback gets the chosen option's index.
void open_chooser(setting *c, const char *title, void (*callback)(int32_t index));

// ---------------------------------------------------------------------------
// Playback (page 3) and points series (pages 4 and 5).

extern int32_t demo_page;
extern button demo_entries[list_rows];
extern int32_t series_page;
extern button series_entries[list_rows];
/// The series shown on the standings page.
extern int32_t viewed_series;

/// The server history entry shown in the Server field (-1 = not browsing).
extern int32_t server_history_index;

// ---------------------------------------------------------------------------
// Page changes and focus.

/// Show a page with the focus on row 0; the list pages fill their entries.
void set_menu_page(int32_t page);
/// The focus step of Up and Down, clamped to 0 .. last_row; returns the
/// direction moved by the key (-1, 0 or 1).
int32_t step_menu_focus(int32_t key, int32_t last_row);
/// The rects of a page's rows in row order, NULL-terminated; NULL for a page
/// without them.
widget_rect *const *menu_rect_list(int32_t page);
/// Leave the race server before a race starts: the disconnect message, then
/// the client back to its unconnected state.
void leave_server();

/// The backdrop, the frame of a 32-unit page and its title; the cursor ends
/// on row 0.
void begin_standard_page(const char *title, page_cursor *cursor, pixel_scale *scale);

// ---------------------------------------------------------------------------
// The setup pages 7 to 12.

/// Draw one of the setup pages.
void draw_setup_page(int32_t page);
/// One key press on a setup page.
void handle_setup_page_key(int32_t page, int32_t key);
/// The rects of a setup page's rows in row order, NULL-terminated.
widget_rect *const *setup_page_rects(int32_t page);

/// The settings of the rows that are settings, by page (rows not listed are
/// buttons): Bike Setup rows 3 to 23, Suspension and Gearing rows 1 to 16,
/// Advanced Stability rows 1 to 15, Graphics/Sound rows 8 to 15 (Video Mode
/// is row 6), Advanced Graphics rows 1 to 12.
constexpr int32_t bike_setup_first_row = 3;
extern const setting_id bike_setup_rows[21];
extern const setting_id suspension_rows[16];
extern const setting_id stability_rows[15];
constexpr int32_t view_first_row = 8;
extern const setting_id view_rows[8];
extern const setting_id advanced_graphics_rows[12];

struct setup_page_buttons {
    button bike_back, bike_suspension, bike_stability;
    button suspension_back, stability_back, controls_back;
    button graphics_back, graphics_advanced, graphics_presets[4], graphics_switch_mode;
    button advanced_back;
};
extern setup_page_buttons setup_buttons;

/// The physical value a suspension or gearing slider gives a bike ("%.3f
/// kg/mm", "%.2f mm", "%.2f teeth"); false for the sliders that show none.
bool suspension_value_text(const bike_spec *bike, setting_id id, char *out, size_t size);
/// "Current Settings: " and the graphics preset all twelve settings match,
/// or "Custom".
const char *graphics_preset_label();

/// Start assigning a binding: it shows "<<PRESS A KEY>>", hover stops, and
/// the window's centred axes are opened to be watched; the main loop ends it.
void watch_axes(control_binding *binding);
/// The Bike chooser's callback: a new bike gets its own graphics list.
void choose_bike(int32_t index);

// ---------------------------------------------------------------------------
// Series standings, one block of up to eight Rd columns.

constexpr int32_t standings_columns = 8;
constexpr int32_t standings_cell_size = 64;

struct standings_row {
    int32_t entrant;  // 0 .. rider count - 1 a computer rider, rider count the player
    int32_t total;
    int32_t last_rank;
    char cells[standings_columns][standings_cell_size];
};

struct standings_block {
    /// Rd numbers (1-based) of the block's columns.
    int32_t rounds[standings_columns];
    int32_t column_count;
    /// The walk reached the series' last event: no block follows.
    bool reached_end;
    /// Rows sorted by total, higher first.
    int32_t row_count;
    standings_row rows[rider_slot_count];
};

/// Running totals up to the block's last Rd column, its rows in order and
/// their cell texts.
void build_standings_block(const points_series *s, int32_t block, standings_block *out);

// ---------------------------------------------------------------------------
// The buttons of the race and list pages.

struct page_buttons {
    button main[9];
    button new_race_back, new_race_start;
    button chooser_cancel, chooser_prev, chooser_next;
    button playback_back, playback_prev, playback_next;
    button series_back, series_prev, series_next;
    button standings[4];
    button time_trial_back, time_trial_start;
    button multiplayer_back, multiplayer_connect, multiplayer_restart;
};
extern page_buttons menu_buttons;
