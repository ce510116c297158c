// The HUD and the overlay: what they keep between frames.
#include "game/game.h"

int32_t render_stats_max[6];
