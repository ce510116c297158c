// Engine sound: .braap descriptions, sound tables and the per-rider engine voices.
#pragma once

#include "core/core.h"

// ---------------------------------------------------------------------------
// Engine voices, one per rider slot.

struct rider;
struct engine_voice;

/// The voice of a slot, or NULL when the slot's voice is unused.
engine_voice *get_engine_voice(int32_t slot);
/// Once per frame for every rider with a voice; `volume` 0 while silent.
void update_engine_voice(rider *r, engine_voice *voice, int32_t slot, float volume);
/// Mark all 160 voices unused.
void reset_engine_voices();
/// Free the loaded engine-sound tables (shutdown).
void free_engine_sound_tables();
