// Stand-ins until the audio drivers land; that work deletes this file.
#include "platform/platform.h"

audio_output *audio_out;

void close_audio(audio_output *) {}
