// Stand-ins until the replays, menus, HUD and configuration land.
#include "game/game.h"


stream *replay_in;
const char *replay_track;
int open_replay_reader() { return 0; }
void seek_replay(double) {}
void clear_replay_bike_names() {}
stream *replay_out;
int32_t replay_rider_count;
int32_t replay_version;
replay_rider replay_riders[rider_slot_count];
void open_replay_writer() {}
void close_replay_writer() {}
void close_replay_reader() {}
void write_replay_tick() {}
void read_replay_tick() {}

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
