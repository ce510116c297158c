// Engine voices: the built-in templates, the exhaust pipe's taps, and the
// life of a slot's voice from its rider's creation to the release of its sound.
#include "sound/sound_local.h"

#include "sim/sim.h"

#include <cmath>
#include <cstring>

// Builds engine voices and takes them down again. Three templates are made once, over two computed
// tables; a new voice copies the one for its bike's class, so a description read afterwards
// changes that voice alone. A voice counts as in use while its sound pointer is set: without an
// audio output it still gets its parameters, but get_engine_voice returns NULL for it.
engine_voice engine_voices[160];

namespace {

constexpr int32_t builtin_cell_samples = 1024;
constexpr double pi = 3.14159265358979323846;

bool templates_built;
engine_voice_params templates[3];

// The two built-in tables: one row, load columns 0 and 1, one cycle a cell.
float builtin_samples[2][2][builtin_cell_samples];
sound_table_cell builtin_cells[2][2];
sound_table builtin_tables[2];

// Column 1 holds the full pulse and column 0 the same pulse at a quarter of its strength, so
// blending by load changes how loud a firing is, not its shape.
void build_builtin_table(int32_t which, const char *name)
{
    for (int32_t i = 0; i < builtin_cell_samples; i++) {
        // The factor is 1/1023, so t runs from 0 to 1 with the last sample included.
        float t = (float)i * 0.0009775171065493646f;
        double v;
        if (which == 0) {
            v = (std::fabs(std::sin(3 * pi * t + 0.5246)) - 0.5) * 0.5;
            if (t < 0.25f)
                v += std::sin(16 * pi * t) * (1 - 4 * t);
        } else {
            v = t < 0.25f ? std::sin(8 * pi * t) * (1 - 4 * t) : 0.0;
        }
        builtin_samples[which][1][i] = (float)v;
        builtin_samples[which][0][i] = (float)v * 0.25f;
    }
    for (int32_t c = 0; c < 2; c++) {
        sound_table_cell &cell = builtin_cells[which][c];
        cell = {};
        cell.samples = builtin_samples[which][c];
        cell.sample_count = builtin_cell_samples;
        cell.cycles = 1;
        cell.rpm_key = 0.0f;
        cell.load_key = (float)c;
    }
    builtin_tables[which] = sound_table{nullptr, name, builtin_cells[which], 1, 2};
}

void build_template(engine_voice_params *p, const sound_table *table, float firings_per_rev, float low_torque,
                    float high_torque, float length, float taper, float gain)
{
    *p = {};
    p->table = table;
    p->firings_per_rev = firings_per_rev;
    p->low_torque = low_torque;
    p->high_torque = high_torque;
    p->min_rpm = 1000.0f;
    set_pipe_taps(p, length, taper, gain, 0, 15);
    p->bias[0] = 0.0f;
    p->scale[0] = 1.0f;
    // Both counts must be at least 1, as fire() takes the firing number modulo each; one neutral
    // entry means no jitter.
    p->bias_count = p->scale_count = 1;
}

void build_templates()
{
    if (templates_built)
        return;
    build_builtin_table(0, "default_four_stroke");
    build_builtin_table(1, "default_two_stroke");
    build_template(&templates[four_stroke_template], &builtin_tables[0], 0.5f, -2.5f, 2.5f, 5.0f, 0.9182072f, -0.85f);
    build_template(&templates[two_stroke_template], &builtin_tables[1], 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    // With high_torque at 1.5 instead of 3.5, zero torque already gives load 3.5 / 5 = 0.7,
    // against 0.5 for the other two-stroke.
    build_template(&templates[fifty_cc_template], &builtin_tables[1], 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    templates_built = true;
}

} // namespace

const engine_voice_params *engine_template(engine_template_kind kind)
{
    build_templates();
    return &templates[kind];
}

void set_pipe_taps(engine_voice_params *params, float length, float taper, float gain, int32_t first, int32_t last)
{
    first = first < 0 ? 0 : first > 15 ? 15 : first;
    last = last < first ? first : last > 15 ? 15 : last;
    int32_t n = last - first + 1;
    float m = std::fmin(length, taper);
    for (int32_t i = first; i <= last; i++) {
        float x = (float)(i - first);
        float shortened = length;
        if (n > 1) {
            float bend = x / (float)(n - 1);
            // The last tap loses the whole of m, since 15 + 1 = 16 = n for a full set. A 5 ft pipe
            // with taper 0.918 gets delays from 386 samples down to 315.
            shortened = length - m * (x + bend * bend) / (float)n;
        }
        // Twice the pipe: the pressure wave's way there and back.
        float d = std::trunc(2.0f * (float)engine_sample_rate * shortened / speed_of_sound);
        // Delays that would reach outside the ring (a pipe longer than about
        // 424 ft, or a negative one) are held to it.
        int32_t delay = d >= 0.0f ? d <= (float)(engine_ring_size - 1) ? (int32_t)d : engine_ring_size - 1 : 0;
        // Stored as the complement, so that adding it to the write index and masking steps back by
        // the delay: 386 becomes 32382.
        params->tap_delay[i] = engine_ring_size - delay;
        params->tap_gain[i] = gain / (float)n;
    }
}

void init_engine_voice(engine_voice *voice, rider *r, const char *graphics)
{
    build_templates();
    // Must come before the new sound is made, or the slot's old one would leak.
    release_engine_voice(voice);
    if (audio_out) {
        static uint8_t silence[engine_ring_size];
        memset(silence, 128, sizeof silence);
        voice->sound = create_sound(audio_out, engine_ring_size, silence, 0);
        set_sound_loop(voice->sound, 1);
        set_sound_volume(voice->sound, 0);
        play_sound(voice->sound);
    }
    memset(voice->ring, 0, sizeof voice->ring);
    // At 10 Hz the first firing comes after 4411 samples, about 0.1 s; fire() then sets the real
    // frequency.
    voice->frequency = 10.0f;
    voice->volume_factor = 1.0f;
    voice->last_rpm = 1000.0f;
    voice->write_pos = 11025;
    voice->phase = 0;
    voice->firing_count = 0;

    engine_template_kind kind = four_stroke_template;
    if (r) {
        const char *bike_class = rider_bike_class(r);
        // Tested first because "50" lacks the final f and would get the plain two-stroke: "250f"
        // gives four-stroke, "250" two-stroke.
        if (bike_class && strcmp(bike_class, "50") == 0)
            kind = fifty_cc_template;
        else if (!bike_class || !name_ends_with(bike_class, "f"))
            kind = two_stroke_template;
    }
    voice->params = templates[kind];
    read_engine_description(&voice->params, r, graphics);

    // Taken after the description is read, since that can replace the table. Weight 0 keeps the
    // grains silent until the first firing.
    const sound_table_cell &first = voice->params.table->cells[0];
    for (engine_grain &g : voice->grains)
        g = engine_grain{first.samples, first.sample_count, 0.0f, 0, 0};
}

void release_engine_voice(engine_voice *voice)
{
    if (voice->sound)
        free_sound(voice->sound);
    voice->sound = nullptr;
}

void set_engine_volume_factor(engine_voice *voice, float factor)
{
    voice->volume_factor = factor;
}

engine_voice *get_engine_voice(int32_t slot)
{
    if (slot < 0 || slot >= 160 || !engine_voices[slot].sound)
        return nullptr;
    return &engine_voices[slot];
}

void reset_engine_voices()
{
    // The pointers are dropped without freeing, so live sounds must be released first.
    for (engine_voice &voice : engine_voices)
        voice.sound = nullptr;
}
