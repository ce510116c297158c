// The settings of the front end and their built-in defaults.
#include "game/game.h"

int32_t xres = 640;
int32_t yres = 480;
int32_t draw_fps;
int32_t draw_time;
int32_t draw_ping = 1;
int32_t draw_render_stats;
int32_t spy_mode;
const char *config_track = "rabbithill";
char server_history[server_history_count][128];

int32_t lineup_rotation;
int32_t accurate_skip;
int32_t shader_capable;
int32_t fbo_available;
