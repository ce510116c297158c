// Audio drivers and the software mixer.
//
// Three drivers sit behind one table of operations: dsound (the SDL audio
// device, callback-driven, one buffer per sound), waveout (the software mixer
// fed by an audio thread of its own into SDL's queued audio) and readback
// (the software mixer run on demand into memory, for recording). At most one
// output is open at a time. Samples are 8-bit unsigned mono, 128 = silence.
// Every call made while no driver is open does nothing and returns 0.
#pragma once

#include "platform/platform.h"

struct sound;

/// The game's audio output (NULL when no audio device is open).
extern audio_output *audio_out;

/// Open the dsound driver (option "dsnd"), else the waveout driver (option
/// "waveout"). NULL when a driver is already open or neither opens. The
/// window is only passed on; audio does not depend on it.
audio_output *open_audio(window *w);

/// Open the readback driver: a stereo 8-bit mix at `rate` Hz, `frames` frames
/// per block, read with read_audio_block. NULL when a driver is already open,
/// on a rate or frame count below 1, or when memory runs out.
audio_output *open_audio_readback(window *w, int32_t rate, int32_t frames);

/// Close the output through the current driver and forget the driver;
/// nothing when none is open. Sounds still playing fall silent.
void close_audio(audio_output *output);

/// Called once per main-loop pass. 1 with a driver open.
int update_audio(audio_output *output);

/// The readback driver mixes and returns the next block: frames x 2 bytes of
/// 8-bit unsigned stereo, left then right. NULL for the device drivers.
/// The block stays valid until the next call or close_audio.
const uint8_t *read_audio_block(audio_output *output);

/// Copy `length` 8-bit samples into a new, stopped sound at full volume and
/// centre pan. `rate` 0: the samples are at the output rate (mixer drivers) or
/// at 22050 Hz (dsound, and only then can its rate change). NULL on a length
/// below 1 or one that resamples to nothing.
sound *create_sound(audio_output *output, int32_t length, const uint8_t *data, int32_t rate);

/// A new stopped sound sharing the sample data and settings of `s`.
sound *duplicate_sound(sound *s);

/// Stop and destroy; the sample data go with their last user.
void free_sound(sound *s);

/// Start from the beginning (restart when playing); loops when the loop flag
/// is set.
int play_sound(sound *s);
int stop_sound(sound *s);

/// Playback rate in samples per second.
int set_sound_rate(sound *s, int32_t rate);

/// Volume 0 .. 0x7fff.
int set_sound_volume(sound *s, int32_t volume);

/// Pan -0x8000 (left) .. 0x7fff (right), 0 = centre.
int set_sound_pan(sound *s, int32_t pan);

/// Loop flag: 0 or 1.
int set_sound_loop(sound *s, int flag);

/// Byte offset of the play position in the sound's data.
int32_t get_sound_position(sound *s);

/// Copy `length` bytes into the sound's data as a ring starting at `offset`
/// modulo its length; of more bytes than the length only the last length
/// bytes are written. Streams into a looping sound while it plays. 1 or 0.
int write_sound(sound *s, int32_t length, const uint8_t *data, int32_t offset);
