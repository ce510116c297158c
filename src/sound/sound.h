// Engine sound: .braap descriptions, sound tables and the per-rider engine voices.
#pragma once

#include "core/core.h"

struct rider;
struct sound;

// ---------------------------------------------------------------------------
// Sound tables: recorded engine cycles by rpm (rows) and load (columns).

/// One recording of a table.
struct sound_table_cell {
    /// The recording scaled to -1..1, shared through the sample cache.
    const float *samples;
    int32_t sample_count;
    /// How many engine cycles the recording holds (at least 1).
    int32_t cycles;
    /// Cycle to play at each firing, already reduced modulo cycles; NULL when none.
    uint32_t *remap;
    int32_t remap_count;
    /// The row's rpm and the column's load.
    float rpm_key;
    float load_key;
};

struct sound_table {
    /// The next loaded table of `sound_tables`.
    sound_table *next;
    /// The file the table was read from (stored in the same block, after the cells).
    const char *name;
    /// rows x cols cells, row-major.
    sound_table_cell *cells;
    int32_t rows, cols;
};

/// The tables read so far, newest first; emptied by free_engine_sound_tables.
extern sound_table *sound_tables;

// ---------------------------------------------------------------------------
// Engine voices, one per rider slot.

constexpr int32_t engine_ring_size = 32768;
constexpr int32_t engine_tap_count = 16;
constexpr int32_t engine_jitter_size = 100;

/// What a template and a .braap file set.
struct engine_voice_params {
    const sound_table *table;
    /// 0.5 four-stroke, 1.0 two-stroke.
    float firings_per_rev;
    /// Engine torques (lbf ft) taken as load 0 and load 1.
    float low_torque, high_torque;
    /// The lowest rpm synthesised.
    float min_rpm;
    /// Each echo delay d stored as 32768 - d (samples).
    int32_t tap_delay[engine_tap_count];
    float tap_gain[engine_tap_count];
    /// Per-firing rpm jitter: rpm = (rpm + bias[k]) x scale[k], k cycling.
    float bias[engine_jitter_size], scale[engine_jitter_size];
    int32_t bias_count, scale_count;
};

/// One recorded cycle being played.
struct engine_grain {
    const float *samples;
    int32_t sample_count;
    float weight;
    /// Position and step in samples x 1024.
    uint32_t pos;
    int32_t step;
};

struct engine_voice {
    /// The looping 8-bit sound, NULL when the voice is unused.
    struct sound *sound;
    engine_voice_params params;
    /// The synthesised signal, kept up to +-16 for the pipe's feedback.
    float ring[engine_ring_size];
    /// Firing frequency, Hz.
    float frequency;
    /// 1, or 0 to silence a replay rider whose frames have run out.
    float volume_factor;
    /// Engine rpm at the end of the last synthesised block.
    float last_rpm;
    /// Next ring index to synthesise.
    int32_t write_pos;
    /// Firing phase in 2^-24 firings.
    int32_t phase;
    int32_t firing_count;
    engine_grain grains[4];
};

/// One voice per rider slot; marked unused at start-up.
extern engine_voice engine_voices[160];

/// Make the slot's voice for a new rider (rider may be NULL): the looping
/// sound when an audio output is open, the template for the bike's class,
/// then the bike's .braap file, found from `graphics` (may be NULL: the
/// rider's bike texture name).
void init_engine_voice(engine_voice *voice, rider *r, const char *graphics);
/// Free the voice's sound; the voice is unused afterwards.
void release_engine_voice(engine_voice *voice);
/// 1, or 0 to silence the voice (replay playback and seeking).
void set_engine_volume_factor(engine_voice *voice, float factor);
/// The voice of a slot, or NULL when the slot's voice is unused.
engine_voice *get_engine_voice(int32_t slot);
/// Once per frame for every rider with a voice: synthesise up to 0.1 s
/// ahead of the play position, then Doppler, distance and pan from the
/// camera; `volume` 0..1 (0 while silent).
void update_engine_voice(rider *r, engine_voice *voice, int32_t slot, float volume);
/// Mark all 160 voices unused (start-up).
void reset_engine_voices();
/// The exhaust's echoes: taps first..last (clamped to 0..15) of a pipe
/// `length` ft long, later taps shorter by up to `taper` ft, sharing `gain`.
void set_pipe_taps(engine_voice_params *params, float length, float taper, float gain, int32_t first,
                   int32_t last);

/// Free every loaded sound table and empty the list (shutdown). The
/// sample cache stays.
void free_engine_sound_tables();
