// The dsound driver: one buffer per sound with its own rate, volume and pan
// in hundredths of a decibel, mixed by the SDL audio device's callback.
#include "platform/audio_local.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Mixes 8-bit sounds into a 16-bit stereo stream for the SDL audio device. Sounds hang in a doubly
// linked list on their output; the SDL callback walks it, adds each playing sound at its own rate
// and gains into 32-bit accumulators, then scales and clips the sums. Calls from the game take the
// device lock to change what the callback reads. Volume and pan become two linear gains when they
// are set, so the mixing loop needs no decibel arithmetic.
constexpr int32_t default_rate = 22050;
constexpr int32_t lowest_frequency = 100;
constexpr int32_t highest_frequency = 200000;
constexpr int32_t unity_gain = 65536;

struct dsound_sound;

struct dsound_output {
    SDL_AudioDeviceID device;
    dsound_sound *sounds; // every sound of the output; the callback mixes the playing ones
    int32_t *accumulators; // left and right per frame of one callback chunk
    int32_t chunk_frames;
};

// Fields read by the callback change only under SDL's device lock.
struct dsound_sound {
    dsound_output *output;
    dsound_sound *next;
    dsound_sound *previous;
    sample_block *block;
    // The callback does not read volume, pan or loop, so the setters store these without the lock.
    int32_t volume;
    int32_t pan;
    int32_t loop;
    int32_t frequency;
    bool frequency_control; // only for sounds created at the default rate
    int32_t volume_millibels;
    int32_t pan_millibels;
    int32_t left_gain; // of unity_gain
    int32_t right_gain;
    bool playing;
    // Copied from loop by dsound_play, so a changed loop flag takes effect at the next play.
    bool looping;
    uint64_t position; // bytes, 32.32 fixed point
};

dsound_sound *sound_of(sound *s)
{
    return (dsound_sound *)s;
}

// Holds the device lock for a scope, during which SDL does not run the callback. Copying is
// deleted because a copy would unlock a second time.
struct device_lock {
    SDL_AudioDeviceID device;
    explicit device_lock(SDL_AudioDeviceID d) : device(d) { SDL_LockAudioDevice(device); }
    ~device_lock() { SDL_UnlockAudioDevice(device); }
    device_lock(const device_lock &) = delete;
    device_lock &operator=(const device_lock &) = delete;
};

void mix_sound(dsound_sound *s, int32_t *accumulators, int32_t frames)
{
    const uint8_t *data = s->block->data;
    uint64_t end = (uint64_t)s->block->length << 32;
    // At 22050 Hz the step is half a sample (0x80000000), so each sample serves two output frames;
    // there is no interpolation.
    uint64_t step = ((uint64_t)s->frequency << 32) / (uint64_t)dsound_device_rate;
    int32_t left = s->left_gain, right = s->right_gain;
    for (int32_t f = 0; f < frames; f++) {
        int32_t sample = (int32_t)data[s->position >> 32] - 128;
        // A sample of -128 at unity_gain adds -8388608, so the 32-bit sum has room for 256 sounds
        // at full scale.
        accumulators[2 * f] += sample * left;
        accumulators[2 * f + 1] += sample * right;
        s->position += step;
        if (s->position >= end) {
            if (!s->looping) {
                s->playing = false;
                s->position = 0;
                return;
            }
            // A modulo, not one subtraction: at 200000 Hz a step is over 4 samples, which can pass
            // the end of a very short loop more than once. It keeps the fraction and the next
            // index inside the data.
            s->position %= end;
        }
    }
}

void SDLCALL dsound_callback(void *userdata, Uint8 *stream, int bytes)
{
    dsound_output *output = (dsound_output *)userdata;
    int16_t *out = (int16_t *)stream;
    int32_t frames = bytes / 4;
    // SDL may ask for more frames than the accumulators hold, so the request is served in chunks.
    while (frames > 0) {
        int32_t chunk = frames < output->chunk_frames ? frames : output->chunk_frames;
        memset(output->accumulators, 0, (size_t)chunk * 2 * sizeof(int32_t));
        for (dsound_sound *s = output->sounds; s; s = s->next)
            if (s->playing)
                mix_sound(s, output->accumulators, chunk);
        for (int32_t i = 0; i < chunk * 2; i++) {
            // Gains are scaled by 65536, so dropping 8 bits turns a lone sample of -128 at unity
            // into -32768 and 127 into 32512. Several sounds together can go beyond 16 bits and
            // are clipped.
            int32_t value = output->accumulators[i] >> 8;
            *out++ = (int16_t)(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
        }
        frames -= chunk;
    }
}

int32_t gain_of(int32_t millibels)
{
    // The floor gives true silence; at -10000 the formula would round to 1. For comparison, -602
    // gives 32770, about half of unity_gain.
    if (millibels <= -10000)
        return 0;
    return (int32_t)std::lround(unity_gain * std::pow(10.0, millibels / 2000.0));
}

// Volume and pan to attenuations: a centred sound plays at half amplitude on
// both sides, a fully panned one at full amplitude on one side.
int apply_volume_and_pan(dsound_sound *s)
{
    int32_t p = s->pan;
    int32_t pan_millibels;
    if (p < 0) {
        pan_millibels = amplitude_to_millibels(0x7fff + p); // the right side is attenuated
        p = -p;
    } else {
        pan_millibels = -amplitude_to_millibels(0x7fff - p); // the left side is attenuated
    }
    // Centred at volume 0x7fff, the amplitude is 0x4000 * 0x7fff / 0x8000 = 16383, or -603 on both
    // sides. Fully right it is 32766, or 0, and the left side loses a further 10000. The product
    // is 64-bit because volume is not clamped.
    int32_t volume_millibels = amplitude_to_millibels((int32_t)((int64_t)(p / 2 + 0x4000) * s->volume / 0x8000));
    int32_t left = volume_millibels - (pan_millibels > 0 ? pan_millibels : 0);
    int32_t right = volume_millibels + (pan_millibels < 0 ? pan_millibels : 0);
    // Both gains change under one lock, so the callback cannot mix with one old and one new.
    device_lock lock(s->output->device);
    s->volume_millibels = volume_millibels;
    s->pan_millibels = pan_millibels;
    s->left_gain = gain_of(left);
    s->right_gain = gain_of(right);
    return 1;
}

// The callback can reach the sound as soon as the lock is released, so its other fields must be
// complete before this call.
void link_sound(dsound_sound *s)
{
    dsound_output *output = s->output;
    device_lock lock(output->device);
    s->previous = nullptr;
    s->next = output->sounds;
    if (output->sounds)
        output->sounds->previous = s;
    output->sounds = s;
}

audio_output *dsound_open(window *)
{
    // The SDL device needs no window, unlike a cooperative level.
    if (!start_sdl_audio())
        return nullptr;
    dsound_output *output = (dsound_output *)calloc(1, sizeof(dsound_output));
    if (!output) {
        stop_sdl_audio();
        return nullptr;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = dsound_device_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = dsound_callback;
    want.userdata = output;
    output->chunk_frames = 1024;
    output->accumulators = (int32_t *)malloc((size_t)output->chunk_frames * 2 * sizeof(int32_t));
    // No format changes are allowed, so SDL converts for the hardware and the callback can count
    // on 16-bit stereo at dsound_device_rate.
    if (output->accumulators)
        output->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // The device is still 0 from calloc when the accumulators could not be allocated, so one test
    // covers both failures.
    if (!output->device) {
        free(output->accumulators);
        free(output);
        stop_sdl_audio();
        return nullptr;
    }
    // SDL opens devices paused; the callback starts running from here.
    SDL_PauseAudioDevice(output->device, 0);
    return (audio_output *)output;
}

void dsound_close(audio_output *o)
{
    dsound_output *output = (dsound_output *)o;
    // Closing comes first: no callback runs once it returns, so the list and accumulators can be
    // handled without the lock.
    SDL_CloseAudioDevice(output->device);
    // Sounds the game still holds stay valid but silent.
    for (dsound_sound *s = output->sounds; s; s = s->next)
        s->playing = false;
    free(output->accumulators);
    free(output);
    stop_sdl_audio();
}

sound *dsound_create_sound(audio_output *o, int32_t length, const uint8_t *data, int32_t rate)
{
    int32_t frequency = rate ? rate : default_rate;
    if (length < 1 || frequency < lowest_frequency || frequency > highest_frequency)
        return nullptr;
    dsound_sound *s = (dsound_sound *)calloc(1, sizeof(dsound_sound));
    sample_block *block = new_sample_block(length);
    if (!s || !block) {
        free(s);
        free(block);
        return nullptr;
    }
    memcpy(block->data, data, (size_t)length);
    s->output = (dsound_output *)o;
    s->block = block;
    s->volume = 0x7fff;
    s->frequency = frequency;
    // A sound given an explicit rate keeps it; dsound_set_rate then returns 0.
    s->frequency_control = rate == 0;
    // A new buffer plays unattenuated until volume or pan are set.
    s->left_gain = unity_gain;
    s->right_gain = unity_gain;
    link_sound(s);
    return (sound *)s;
}

sound *dsound_duplicate_sound(sound *original)
{
    dsound_sound *s = (dsound_sound *)malloc(sizeof(dsound_sound));
    if (!s)
        return nullptr;
    {
        device_lock lock(sound_of(original)->output->device);
        *s = *sound_of(original);
        s->block->references++;
    }
    // The copy also took over the playing state, position and links of the original. These are put
    // right before the list, and so the callback, can reach the new sound.
    s->playing = false;
    s->position = 0;
    link_sound(s);
    return (sound *)s;
}

void dsound_free_sound(sound *handle)
{
    dsound_sound *s = sound_of(handle);
    {
        // The lock keeps the callback out while the links and the reference count change.
        // Afterwards the list no longer leads to the sound, so its record can be freed unlocked.
        device_lock lock(s->output->device);
        if (s->previous)
            s->previous->next = s->next;
        else
            s->output->sounds = s->next;
        if (s->next)
            s->next->previous = s->previous;
        release_sample_block(s->block);
    }
    free(s);
}

int dsound_play(sound *handle)
{
    dsound_sound *s = sound_of(handle);
    device_lock lock(s->output->device);
    s->position = 0;
    s->looping = s->loop != 0;
    s->playing = true;
    return 1;
}

int dsound_stop(sound *handle)
{
    dsound_sound *s = sound_of(handle);
    device_lock lock(s->output->device);
    // The position stays where it was and can still be read, whereas a sound that runs to its end
    // goes back to 0.
    s->playing = false;
    return 1;
}

int dsound_set_rate(sound *handle, int32_t rate)
{
    dsound_sound *s = sound_of(handle);
    if (!s->frequency_control)
        return 0;
    if (rate == 0)
        rate = default_rate;
    if (rate < lowest_frequency || rate > highest_frequency)
        return 0;
    device_lock lock(s->output->device);
    s->frequency = rate;
    return 1;
}

int dsound_set_volume(sound *handle, int32_t volume)
{
    dsound_sound *s = sound_of(handle);
    s->volume = volume;
    return apply_volume_and_pan(s);
}

int dsound_set_pan(sound *handle, int32_t pan)
{
    dsound_sound *s = sound_of(handle);
    // Stopping at -0x7fff makes both ends symmetric, since the negated pan then also peaks at
    // 0x7fff.
    s->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return apply_volume_and_pan(s);
}

int dsound_set_loop(sound *handle, int flag)
{
    sound_of(handle)->loop = flag;
    return 1;
}

int32_t dsound_get_position(sound *handle)
{
    dsound_sound *s = sound_of(handle);
    device_lock lock(s->output->device);
    return (int32_t)(s->position >> 32);
}

int dsound_write(sound *handle, int32_t length, const uint8_t *data, int32_t offset)
{
    dsound_sound *s = sound_of(handle);
    device_lock lock(s->output->device);
    write_sample_ring(s->block, length, data, offset);
    return 1;
}

} // namespace

int32_t amplitude_to_millibels(int32_t amplitude)
{
    static const auto table = [] {
        struct { int16_t entries[1025]; } t;
        t.entries[0] = -10000;
        for (int i = 1; i < 1024; i++)
            t.entries[i] = (int16_t)(2000.0 * std::log10(i / 1024.0 * 100000.0) - 10000.0);
        t.entries[1024] = 0;
        return t;
    }();
    if (amplitude < 0)
        return -10000;
    if (amplitude > 0x7fff)
        return 0;
    // Interpolates between entries 32 amplitudes apart. Amplitude 16 lies halfway from -10000 to
    // -6020 and gives -10000 + (3980 * 16 >> 5) = -8010. Entry 1024 exists so that i + 1 is valid
    // at 0x7fff.
    int32_t i = amplitude >> 5, f = amplitude & 31;
    return table.entries[i] + ((table.entries[i + 1] - table.entries[i]) * f >> 5);
}

void get_dsound_attenuation(sound *s, int32_t *volume_millibels, int32_t *pan_millibels)
{
    *volume_millibels = sound_of(s)->volume_millibels;
    *pan_millibels = sound_of(s)->pan_millibels;
}

const audio_driver dsound_driver = {
    dsound_open,
    audio_no_readback,
    dsound_close,
    audio_update_done,
    audio_no_block,
    dsound_create_sound,
    dsound_duplicate_sound,
    dsound_free_sound,
    dsound_play,
    dsound_stop,
    dsound_set_rate,
    dsound_set_volume,
    dsound_set_pan,
    dsound_set_loop,
    dsound_get_position,
    dsound_write,
};
