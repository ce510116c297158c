// Stand-ins until the race tick, race restart, menus, HUD, configuration and replays land.
#include "game/game.h"

double tick_length = 1.0 / 128.0;
int32_t race_tick;
int32_t start_tick;

rider *riders[rider_slot_count];
standings_entry standings[rider_slot_count];
int32_t standings_count;
int32_t final_lap;
int32_t arcade_disabled;
char **track_dirs;
char **track_titles;
int32_t track_count;
