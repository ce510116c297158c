// Stand-ins until the race tick, race restart, menus, HUD, configuration and replays land.
#include "game/game.h"

double tick_length = 1.0 / 128.0;
int32_t race_tick;
int32_t start_tick;
