// The sample engine sounds: one sound table per bike class, rows from idle
// to the rev limit, each cell a recording of whole firings at 44100 Hz.
#pragma once

#include <vector>

constexpr float engine_sample_rate = 44100.0f;
constexpr int engine_table_rows = 6;
constexpr int engine_table_cycles = 8;
constexpr int engine_class_count = 5;

struct engine_class {
    const char *name; ///< the bike class
    bool two_stroke;
    float idle_rpm, rev_limit;
    float firings_per_rev;
    float resonance; ///< Hz of the exhaust's ring at idle
    float pipe_length, pipe_taper, pipe_gain;
    float low_torque, high_torque;
};

extern const engine_class engine_classes[engine_class_count];

/// Samples of one firing at that rpm.
int engine_cycle_samples(const engine_class &e, float rpm);

/// The table's row keys.
std::vector<float> engine_row_rpms(const engine_class &e);
