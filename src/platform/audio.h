// Audio drivers and the software mixer.
#pragma once

#include "platform/platform.h"

/// The game's audio output (NULL when no audio device is open).
extern audio_output *audio_out;

/// Close the output through the current driver; nothing when none is open.
void close_audio(audio_output *output);
