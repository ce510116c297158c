// Stand-ins until the race tick, race restart, menus, HUD, configuration and replays land.
#include "game/game.h"


int32_t lineup[rider_slot_count];
int32_t viewed_slot;
int32_t time_trial_mode;
void restart_race(const int32_t *, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void reset_time_trial_bike() {}
void end_race_session() {}
void step_race() {}

stream *replay_in;
const char *replay_track;
int open_replay_reader() { return 0; }
void seek_replay(double) {}
void clear_replay_bike_names() {}

int32_t series_count;
int read_points_series(const char *) { return 0; }

int32_t menu_page = -1;
int32_t menu_focus;
int32_t quit_requested;
control_binding *binding_capture;
axis_handle **watched_axes;
int32_t watched_axis_count;
const char *const *watched_axis_names;
void draw_menu() {}
void hover_menu_item() {}
void handle_menu_key(int32_t) {}
void list_graphics_variants(growable_array *, growable_array *, const char *) {}
const char *bike_graphics_prefix(const char *) { return "bike-"; }

uint32_t tach_texture;
uint32_t shifter_texture;
uint32_t pitboard_texture;
void draw_race_hud(int32_t) {}
void draw_overlay(int32_t) {}

void read_config() {}
void write_config() {}
