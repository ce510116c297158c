// Stand-ins until the HUD lands.
#include "game/game.h"
#include "game/menu.h"

uint32_t tach_texture;
uint32_t shifter_texture;
uint32_t pitboard_texture;
void draw_race_hud(int32_t) {}
void draw_overlay(int32_t) {}
