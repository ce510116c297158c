// The audio wrappers, driver choice and the readback driver.
#include "platform/audio_local.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

// Passes sound calls to whichever driver opened successfully, and supplies the pieces that drivers
// share. The opening calls set current_audio_driver on success; the other wrappers test it and
// their handle, then call through its table, until close_audio clears it. For the drivers built on
// the software mixer, the table leads to the mixing functions here, which take audio_mutex and
// call the mixer. The readback driver at the end mixes on the caller's thread whenever a block is
// asked for.
audio_output *audio_out;
const audio_driver *current_audio_driver;

namespace {

int sdl_audio_users;

} // namespace

// The count rises only after a successful start, so a caller that gets false must not call
// stop_sdl_audio.
bool start_sdl_audio()
{
    if (sdl_audio_users == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    sdl_audio_users++;
    return true;
}

// Balances one successful start_sdl_audio; the test for a positive count keeps a surplus call from
// driving it below zero.
void stop_sdl_audio()
{
    // Quitting lets the next open pick up SDL_AUDIODRIVER afresh.
    if (sdl_audio_users > 0 && --sdl_audio_users == 0)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// ---------------------------------------------------------------------------
// Wrappers: forward to the current driver; nothing without one.

audio_output *open_audio(window *w)
{
    if (current_audio_driver)
        return nullptr;
    audio_output *output = nullptr;
    // The option is tested first, so a driver switched off there is not opened at all; a null
    // result from dsound falls through to waveout.
    if (get_option_flag("dsnd", 1) && (output = dsound_driver.open(w)))
        current_audio_driver = &dsound_driver;
    else if (get_option_flag("waveout", 1) && (output = waveout_driver.open(w)))
        current_audio_driver = &waveout_driver;
    return output;
}

audio_output *open_audio_readback(window *w, int32_t rate, int32_t frames)
{
    if (current_audio_driver)
        return nullptr;
    audio_output *output = readback_driver.open_readback(w, rate, frames);
    if (output)
        current_audio_driver = &readback_driver;
    return output;
}

void close_audio(audio_output *output)
{
    if (!current_audio_driver || !output)
        return;
    // The driver must still be current here because its own table does the closing. Once it is
    // cleared, later calls with old sound handles stop at the wrappers.
    current_audio_driver->close(output);
    current_audio_driver = nullptr;
}

int update_audio(audio_output *output)
{
    return current_audio_driver && output ? current_audio_driver->update(output) : 0;
}

const uint8_t *read_audio_block(audio_output *output)
{
    return current_audio_driver && output ? current_audio_driver->read_block(output) : nullptr;
}

sound *create_sound(audio_output *output, int32_t length, const uint8_t *data, int32_t rate)
{
    if (!current_audio_driver || !output || !data)
        return nullptr;
    return current_audio_driver->create_sound(output, length, data, rate);
}

// The driver casts the handle to its own sound type, so the handle must come from the driver that
// is open now.
sound *duplicate_sound(sound *s)
{
    return current_audio_driver && s ? current_audio_driver->duplicate_sound(s) : nullptr;
}

void free_sound(sound *s)
{
    if (current_audio_driver && s)
        current_audio_driver->free_sound(s);
}

int play_sound(sound *s)
{
    return current_audio_driver && s ? current_audio_driver->play_sound(s) : 0;
}

int stop_sound(sound *s)
{
    return current_audio_driver && s ? current_audio_driver->stop_sound(s) : 0;
}

int set_sound_rate(sound *s, int32_t rate)
{
    return current_audio_driver && s ? current_audio_driver->set_sound_rate(s, rate) : 0;
}

int set_sound_volume(sound *s, int32_t volume)
{
    return current_audio_driver && s ? current_audio_driver->set_sound_volume(s, volume) : 0;
}

int set_sound_pan(sound *s, int32_t pan)
{
    return current_audio_driver && s ? current_audio_driver->set_sound_pan(s, pan) : 0;
}

int set_sound_loop(sound *s, int flag)
{
    return current_audio_driver && s ? current_audio_driver->set_sound_loop(s, flag) : 0;
}

int32_t get_sound_position(sound *s)
{
    return current_audio_driver && s ? current_audio_driver->get_sound_position(s) : 0;
}

int write_sound(sound *s, int32_t length, const uint8_t *data, int32_t offset)
{
    if (!current_audio_driver || !s || !data)
        return 0;
    return current_audio_driver->write_sound(s, length, data, offset);
}

// ---------------------------------------------------------------------------
// Sound operations of the mixing drivers, on the mixer at the start of their
// output record, each under the audio mutex (uncontended for readback).

std::mutex audio_mutex;

namespace {

mixer *mixer_of(audio_output *output)
{
    return (mixer *)output;
}

mixer_voice *voice_of(sound *s)
{
    return (mixer_voice *)s;
}

} // namespace

// std::mutex is not recursive, so nothing called under this lock may come back through the mixing
// functions. A null from the mixer passes through the cast unchanged.
sound *mixing_create_sound(audio_output *output, int32_t length, const uint8_t *data, int32_t rate)
{
    std::lock_guard lock(audio_mutex);
    return (sound *)mixer_create_sound(mixer_of(output), length, data, rate);
}

sound *mixing_duplicate_sound(sound *s)
{
    std::lock_guard lock(audio_mutex);
    return (sound *)mixer_duplicate_sound(voice_of(s));
}

void mixing_free_sound(sound *s)
{
    std::lock_guard lock(audio_mutex);
    mixer_free_sound(voice_of(s));
}

// The mixer call reports nothing back, so the result is 1 whatever state the voice was in.
int mixing_play(sound *s)
{
    std::lock_guard lock(audio_mutex);
    mixer_play(voice_of(s));
    return 1;
}

int mixing_stop(sound *s)
{
    std::lock_guard lock(audio_mutex);
    mixer_stop(voice_of(s));
    return 1;
}

int mixing_set_rate(sound *s, int32_t rate)
{
    std::lock_guard lock(audio_mutex);
    mixer_set_rate(voice_of(s), rate);
    return 1;
}

int mixing_set_volume(sound *s, int32_t volume)
{
    std::lock_guard lock(audio_mutex);
    mixer_set_volume(voice_of(s), volume);
    return 1;
}

int mixing_set_pan(sound *s, int32_t pan)
{
    std::lock_guard lock(audio_mutex);
    mixer_set_pan(voice_of(s), pan);
    return 1;
}

int mixing_set_loop(sound *s, int flag)
{
    std::lock_guard lock(audio_mutex);
    mixer_set_loop(voice_of(s), flag);
    return 1;
}

int32_t mixing_get_position(sound *s)
{
    // The waveout thread mixes under the same mutex, so the position is read between blocks and
    // not in the middle of one.
    std::lock_guard lock(audio_mutex);
    return mixer_get_position(voice_of(s));
}

int mixing_write(sound *s, int32_t length, const uint8_t *data, int32_t offset)
{
    std::lock_guard lock(audio_mutex);
    mixer_write(voice_of(s), length, data, offset);
    return 1;
}

// The wrappers call table entries without testing them for null, so a driver with no work for an
// operation still needs a function such as this one.
int audio_update_done(audio_output *)
{
    return 1;
}

const uint8_t *audio_no_block(audio_output *)
{
    return nullptr;
}

audio_output *audio_no_readback(window *, int32_t, int32_t)
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Readback driver: the mixer on the program thread, one block per call.

namespace {

audio_output *readback_open_readback(window *, int32_t rate, int32_t frames)
{
    log_printf("Opening readback audio...\n");
    if (rate < 1 || frames < 1)
        return nullptr;
    // The zeroed record leaves sixteen_bit at 0, which means 8-bit output.
    mixer *m = (mixer *)calloc(1, sizeof(mixer));
    // Both accumulators and the stereo 8-bit block in one allocation.
    uint8_t *buffers = (uint8_t *)malloc((size_t)frames * 10);
    if (!m || !buffers) {
        log_printf("Malloc failed\n");
        free(m);
        free(buffers);
        return nullptr;
    }
    // Ten bytes a frame are two 4-byte accumulators and two output bytes. With 100 frames, left
    // starts at byte 0, right at 400 and the output at 800, ending at 1000. Putting the
    // accumulators first keeps them aligned for int32_t.
    m->left_accumulator = (int32_t *)buffers;
    m->right_accumulator = m->left_accumulator + frames;
    m->output = m->right_accumulator + frames;
    m->voice_budget = get_option_number("sound-channels", 16);
    m->stereo = 1;
    m->rate = rate;
    m->frames = frames;
    log_printf("Audio opened!\n");
    return (audio_output *)m;
}

void readback_close(audio_output *output)
{
    std::lock_guard lock(audio_mutex);
    mixer_unlink_all();
    // left_accumulator is the start of the shared allocation, so this frees the right accumulator
    // and the block too. It has to run before the mixer that holds the pointer is freed.
    free(mixer_of(output)->left_accumulator);
    free(output);
}

const uint8_t *readback_read_block(audio_output *output)
{
    std::lock_guard lock(audio_mutex);
    mixer *m = mixer_of(output);
    mix_block(m);
    // The buffer does not move between calls, so each block overwrites the one before.
    return (const uint8_t *)m->output;
}

// Readback has no device to open; its output comes from open_audio_readback instead.
audio_output *no_open(window *)
{
    return nullptr;
}

} // namespace

constinit const audio_driver readback_driver =
    mixing_driver(no_open, readback_open_readback, readback_close, audio_update_done, readback_read_block);
