// Private to the engine sound (and its tests).
#pragma once

#include "sound/sound.h"

/// Speed of sound, ft/s: the pipe's echoes and the Doppler shift.
constexpr float speed_of_sound = 1140.63f;
/// Sample rate the voices are synthesised at.
constexpr int32_t engine_sample_rate = 44100;

/// The built-in voices: four-stroke, two-stroke and 50 cc.
enum engine_template_kind { four_stroke_template, two_stroke_template, fifty_cc_template };

/// A built-in template, built at the first call.
const engine_voice_params *engine_template(engine_template_kind kind);

/// Find and read the bike's .braap file into `params`: from `graphics`, else
/// the rider's bike texture name, else the class's default file. Without
/// any file the params stay as they are.
void read_engine_description(engine_voice_params *params, const rider *r, const char *graphics);

/// "@default<class>.braap" for the five classes; NULL otherwise, or when
/// there is no rider or the file does not open.
stream *open_default_engine_sound(const rider *r);

/// The table read from `name`, reused when read before; NULL (with the
/// reasons on the console) when the file is missing or bad.
const sound_table *load_sound_table(const char *name);
