// Engine synthesis: once per firing four grains of recorded cycles, mixed by
// rpm and load, through the exhaust pipe's 16 echoes; then the voice's rate,
// volume and pan from where the bike is heard.
#include "sound/sound_local.h"

#include "sim/sim.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t ring_mask = engine_ring_size - 1;
constexpr int32_t lead_samples = 4410; // 0.1 s ahead of the play position
constexpr int32_t max_block = 8820;
constexpr int32_t one_firing = 1 << 24;

// The one conversion buffer: voices are updated one after another.
uint8_t block_bytes[max_block];

int32_t wrap_ring(int32_t index)
{
    return ((index % engine_ring_size) + engine_ring_size) % engine_ring_size;
}

// trunc(v) held to lo..hi; NaN gives lo.
int32_t truncate_within(float v, int32_t lo, int32_t hi)
{
    if (!(v >= (float)lo))
        return lo;
    if (v >= (float)hi)
        return hi;
    return (int32_t)v;
}

// Phase steps per sample at `frequency` firings a second; at most one
// firing a sample, so the phase cannot run away.
int32_t phase_step(float frequency)
{
    return truncate_within(std::round(frequency / (float)engine_sample_rate * (float)one_firing), 0, one_firing);
}

int32_t first_key_above(const sound_table *table, float value, bool rows)
{
    int32_t count = rows ? table->rows : table->cols;
    int32_t i = 0;
    while (i < count && !((rows ? table->cells[i * table->cols].rpm_key : table->cells[i].load_key) > value))
        i++;
    return i;
}

float blend(float value, float key0, float key1, bool same)
{
    if (same)
        return 1.0f;
    return std::clamp((value - key0) / (key1 - key0), 0.0f, 1.0f);
}

// A firing at output sample d of n: the rpm of that moment picks the cells
// and restarts the grains on their next cycle, stretched to the firing interval.
void fire(engine_voice *voice, int32_t d, int32_t n, float rpm_now, float load)
{
    const engine_voice_params &p = voice->params;
    int32_t k = voice->firing_count;
    float rpm = (voice->last_rpm + (rpm_now - voice->last_rpm) * (float)d / (float)n + p.bias[k % p.bias_count]) *
                p.scale[k % p.scale_count];
    rpm = std::fmax(rpm, p.min_rpm);

    const sound_table *table = p.table;
    int32_t i = first_key_above(table, rpm, true);
    int32_t r0 = std::clamp(i - 1, 0, table->rows - 1), r1 = std::clamp(i, 0, table->rows - 1);
    int32_t j = first_key_above(table, load, false);
    int32_t c0 = std::clamp(j - 1, 0, table->cols - 1), c1 = std::clamp(j, 0, table->cols - 1);

    voice->phase -= one_firing;
    voice->firing_count = k + 1;
    voice->frequency = std::fmax(5.0f, rpm * p.firings_per_rev / 60.0f);

    const sound_table_cell *cells = table->cells;
    float fr = blend(rpm, cells[r0 * table->cols].rpm_key, cells[r1 * table->cols].rpm_key, r0 == r1);
    float fc = blend(load, cells[c0].load_key, cells[c1].load_key, c0 == c1);
    const sound_table_cell *picked[4] = {&cells[r0 * table->cols + c0], &cells[r1 * table->cols + c0],
                                         &cells[r0 * table->cols + c1], &cells[r1 * table->cols + c1]};
    float weights[4] = {(1 - fr) * (1 - fc), fr * (1 - fc), (1 - fr) * fc, fr * fc};
    for (int32_t g = 0; g < 4; g++) {
        const sound_table_cell &cell = *picked[g];
        engine_grain &grain = voice->grains[g];
        uint32_t cycle = (uint32_t)voice->firing_count;
        if (cell.remap)
            cycle = cell.remap[cycle % (uint32_t)cell.remap_count];
        float per_cycle = (float)cell.sample_count / (float)cell.cycles;
        grain.samples = cell.samples;
        grain.sample_count = cell.sample_count;
        grain.weight = weights[g];
        grain.pos = (uint32_t)(int64_t)std::trunc((float)(cycle % (uint32_t)cell.cycles) * per_cycle) * 1024u;
        grain.step = truncate_within(std::trunc(voice->frequency / (float)engine_sample_rate * per_cycle * 1024.0f),
                                     INT32_MIN, INT32_MAX);
    }
}

void synthesise(rider *r, engine_voice *voice)
{
    const engine_voice_params &p = voice->params;
    float rpm_now = engine_rpm(r);
    float torque = engine_torque(r);
    // Equal torques would make 0/0 here, and a NaN in the ring would feed
    // back through the taps for good.
    float load = p.high_torque == p.low_torque
                     ? (torque >= p.high_torque ? 1.0f : 0.0f)
                     : std::clamp((torque - p.low_torque) / (p.high_torque - p.low_torque), 0.0f, 1.0f);

    int32_t n = wrap_ring(get_sound_position(voice->sound) + lead_samples - voice->write_pos);
    n = std::min(n, max_block);
    if (n == 0)
        return;

    int32_t step = phase_step(voice->frequency);
    float *ring = voice->ring;
    for (int32_t d = 0; d < n; d++) {
        int32_t w = voice->write_pos;
        float s = 0.0f;
        for (int32_t k = 0; k < engine_tap_count; k++)
            s += p.tap_gain[k] * ring[(w + p.tap_delay[k]) & ring_mask];
        for (engine_grain &g : voice->grains) {
            uint32_t index = g.pos / 1024u;
            if (g.samples && index < (uint32_t)g.sample_count)
                s += g.weight * g.samples[index];
            g.pos += (uint32_t)g.step;
        }
        ring[w] = std::clamp(s, -16.0f, 16.0f);
        voice->phase += step;
        if (voice->phase >= one_firing) {
            fire(voice, d, n, rpm_now, load);
            step = phase_step(voice->frequency);
        }
        voice->write_pos = (w + 1) & ring_mask;
    }
    voice->last_rpm = rpm_now;

    int32_t start = wrap_ring(voice->write_pos - n);
    for (int32_t d = 0; d < n; d++) {
        float v = std::round(ring[(start + d) & ring_mask] * 127.0f + 127.0f);
        block_bytes[d] = (uint8_t)truncate_within(v, 0, 255);
    }
    write_sound(voice->sound, n, block_bytes, start);
}

// Doppler between bike and camera, volume by distance, pan by direction.
void place(rider *r, engine_voice *voice, float volume)
{
    dBodyID body = rider_frame_body(r);
    const dReal *position = dBodyGetPosition(body);
    const dReal *velocity = dBodyGetLinearVel(body);
    float d[3], v[3];
    for (int i = 0; i < 3; i++) {
        d[i] = camera_position[i] - (float)position[i];
        v[i] = (float)velocity[i];
    }
    float distance_squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    float distance = std::sqrt(distance_squared);
    float shift = 1.0f, pan = 0.0f;
    if (distance_squared >= 1.0f / 1024.0f) {
        float u[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
        float num = 1.0f - (camera_velocity[0] * u[0] + camera_velocity[1] * u[1] + camera_velocity[2] * u[2]) /
                               speed_of_sound;
        float den = 1.0f - (v[0] * u[0] + v[1] * u[1] + v[2] * u[2]) / speed_of_sound;
        shift = num <= 8.0f * den ? num / den : 0.125f;
        // The camera's right axis is the first column of its rotation.
        pan = -(u[0] * camera_rotation[0] + u[1] * camera_rotation[3] + u[2] * camera_rotation[6]);
    }
    set_sound_rate(voice->sound, truncate_within(std::clamp(44100.0f * shift, 100.0f, 1000000.0f), 100, 1000000));
    float attenuation = std::fmax(1.0f, 1.0f + (distance - 1.0f) * 0.020833334f);
    set_sound_volume(voice->sound, truncate_within(volume * voice->volume_factor * 32767.0f / attenuation, 0, 32767));
    set_sound_pan(voice->sound, truncate_within(pan * 32767.0f, -32768, 32767));
}

} // namespace

void update_engine_voice(rider *r, engine_voice *voice, int32_t, float volume)
{
    if (!voice->sound)
        return;
    synthesise(r, voice);
    place(r, voice, volume);
}
