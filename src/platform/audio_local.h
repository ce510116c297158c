// Private to the audio drivers and the software mixer (and their tests).
#pragma once

#include "platform/audio.h"

#include <mutex>

// ---------------------------------------------------------------------------
// Software mixer: integer only, 32 loudness levels per channel.

/// Sample data shared by a sound and its duplicates.
struct sample_block {
    int32_t references;
    int32_t length; // bytes
    uint8_t *data;
};

struct mixer_voice;

/// One channel of a voice, linked into the level list of its level.
struct voice_node {
    mixer_voice *owner;
    voice_node *next;
    voice_node *previous;
    int32_t position;  // byte offset into the sample data
    uint32_t fraction; // the part of a sample past the position, of 2^32
    int32_t level;     // 0..31
    int32_t last_level; // the level used in the last block
};

enum : uint32_t {
    voice_loop = 1,
    voice_playing = 2,
    voice_stereo = 4,
    voice_restart = 8,
    voice_finished = 16,
};

/// The mixer's sound.
struct mixer_voice {
    voice_node left;
    voice_node right;
    int32_t output_rate;
    int32_t voice_rate; // samples of the block per second
    int32_t volume;     // 0..0x7fff
    int32_t pan;        // -0x8000..0x7fff
    uint32_t flags;
    sample_block *block;
};

/// One per mixing driver.
struct mixer {
    void *output; // one block: frames x channels bytes (or int16 with sixteen_bit)
    int32_t *left_accumulator;
    int32_t *right_accumulator; // stereo only
    int32_t voice_budget;       // voice nodes heard per block
    int32_t stereo;
    int32_t rate;
    int32_t frames;
    int32_t sixteen_bit;
};

constexpr int mixer_levels = 32;

/// Level tables: mixer_level_table[L][s] is sample s at level L (row 0 silent).
extern int8_t mixer_level_table[mixer_levels][256];
void build_mixer_level_tables();

mixer_voice *mixer_create_sound(mixer *m, int32_t length, const uint8_t *data, int32_t rate);
mixer_voice *mixer_duplicate_sound(mixer_voice *voice);
void mixer_free_sound(mixer_voice *voice);
void mixer_play(mixer_voice *voice);
void mixer_stop(mixer_voice *voice);
void mixer_set_rate(mixer_voice *voice, int32_t rate);
void mixer_set_volume(mixer_voice *voice, int32_t volume);
void mixer_set_pan(mixer_voice *voice, int32_t pan);
void mixer_set_loop(mixer_voice *voice, int flag);
int32_t mixer_get_position(mixer_voice *voice);
void mixer_write(mixer_voice *voice, int32_t length, const uint8_t *data, int32_t offset);

/// Fill the mixer's output buffer with the next block.
void mix_block(mixer *m);

/// Unlink every voice from the level lists (a mixing driver closes).
void mixer_unlink_all();

/// The ring write shared by every driver: copy into `block` as a ring.
void write_sample_ring(sample_block *block, int32_t length, const uint8_t *data, int32_t offset);

/// A block of `length` bytes with one reference; NULL when out of memory.
sample_block *new_sample_block(int32_t length);

/// Drop one reference; the block is freed with its last user.
void release_sample_block(sample_block *block);

// ---------------------------------------------------------------------------
// Driver table.

struct audio_driver {
    audio_output *(*open)(window *w);
    audio_output *(*open_readback)(window *w, int32_t rate, int32_t frames);
    void (*close)(audio_output *output);
    int (*update)(audio_output *output);
    const uint8_t *(*read_block)(audio_output *output);
    sound *(*create_sound)(audio_output *output, int32_t length, const uint8_t *data, int32_t rate);
    sound *(*duplicate_sound)(sound *s);
    void (*free_sound)(sound *s);
    int (*play_sound)(sound *s);
    int (*stop_sound)(sound *s);
    int (*set_sound_rate)(sound *s, int32_t rate);
    int (*set_sound_volume)(sound *s, int32_t volume);
    int (*set_sound_pan)(sound *s, int32_t pan);
    int (*set_sound_loop)(sound *s, int flag);
    int32_t (*get_sound_position)(sound *s);
    int (*write_sound)(sound *s, int32_t length, const uint8_t *data, int32_t offset);
};

extern const audio_driver dsound_driver;
extern const audio_driver waveout_driver;
extern const audio_driver readback_driver;

/// The driver table in use (NULL before opening and after closing).
extern const audio_driver *current_audio_driver;

/// The audio mutex: held by every mixer operation and every block mix.
extern std::mutex audio_mutex;

// The sound operations of the mixing drivers (waveout, readback), whose
// output record begins with its mixer.
sound *mixing_create_sound(audio_output *output, int32_t length, const uint8_t *data, int32_t rate);
sound *mixing_duplicate_sound(sound *s);
void mixing_free_sound(sound *s);
int mixing_play(sound *s);
int mixing_stop(sound *s);
int mixing_set_rate(sound *s, int32_t rate);
int mixing_set_volume(sound *s, int32_t volume);
int mixing_set_pan(sound *s, int32_t pan);
int mixing_set_loop(sound *s, int flag);
int32_t mixing_get_position(sound *s);
int mixing_write(sound *s, int32_t length, const uint8_t *data, int32_t offset);

/// A mixing driver's table: its own output operations over the mixing sound
/// operations above.
constexpr audio_driver mixing_driver(audio_output *(*open)(window *w),
                                     audio_output *(*open_readback)(window *w, int32_t rate, int32_t frames),
                                     void (*close)(audio_output *output),
                                     int (*update)(audio_output *output),
                                     const uint8_t *(*read_block)(audio_output *output))
{
    return audio_driver{
        open,
        open_readback,
        close,
        update,
        read_block,
        mixing_create_sound,
        mixing_duplicate_sound,
        mixing_free_sound,
        mixing_play,
        mixing_stop,
        mixing_set_rate,
        mixing_set_volume,
        mixing_set_pan,
        mixing_set_loop,
        mixing_get_position,
        mixing_write,
    };
}

/// update: 1. read_block of the device drivers: NULL. open_readback of the
/// device drivers: NULL.
int audio_update_done(audio_output *output);
const uint8_t *audio_no_block(audio_output *output);
audio_output *audio_no_readback(window *w, int32_t rate, int32_t frames);

/// The SDL audio subsystem, counted per open driver.
bool start_sdl_audio();
void stop_sdl_audio();

// ---------------------------------------------------------------------------
// dsound details the tests look at.

/// Hundredths of a decibel for an amplitude 0..0x7fff (-10000 .. 0).
int32_t amplitude_to_millibels(int32_t amplitude);

/// The attenuations last applied to a dsound sound, in millibels.
void get_dsound_attenuation(sound *s, int32_t *volume_millibels, int32_t *pan_millibels);

/// Output format of the dsound device.
constexpr int32_t dsound_device_rate = 44100;
