// Stand-ins until the engine sound lands.
#include "sound/sound.h"

engine_voice *get_engine_voice(int32_t) { return nullptr; }
void update_engine_voice(rider *, engine_voice *, int32_t, float) {}
void reset_engine_voices() {}
void free_engine_sound_tables() {}
