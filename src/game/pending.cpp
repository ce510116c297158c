// Stand-ins until the setup pages, HUD, configuration and console land.
#include "game/game.h"
#include "game/menu.h"

axis_handle **watched_axes;
int32_t watched_axis_count;
const char *const *watched_axis_names;
void list_graphics_variants(growable_array *, growable_array *, const char *) {}
const char *bike_graphics_prefix(const char *) { return "bike-"; }

// The setup pages 7 to 12.
void draw_setup_page(int32_t) {}
void handle_setup_page_key(int32_t, int32_t) {}
widget_rect *const *setup_page_rects(int32_t) { return nullptr; }


uint32_t tach_texture;
uint32_t shifter_texture;
uint32_t pitboard_texture;
void draw_race_hud(int32_t) {}
void draw_overlay(int32_t) {}
