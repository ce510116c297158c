// The waveout driver: the software mixer fed by an audio thread of its own,
// one fragment of 1/64 s at a time, into SDL's queued audio.
#include "platform/audio_local.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Runs the software mixer on a thread of its own and queues the result to an SDL device that has
// no callback. Opening fills the one process-wide state, then starts the thread, which mixes a
// fragment under audio_mutex, queues it and waits while enough sound is ahead of the device. Sound
// calls reach the same mixer through the shared mixing functions and the same mutex. Closing must
// stop and join the thread before the voices are unlinked and the buffers freed.
constexpr int32_t fragment_count = 64;
constexpr int32_t lowest_rate = 8000;
constexpr int32_t highest_rate = 192000;

// One per process; reset at every open.
struct waveout_state {
    mixer mix; // first: the sound operations find it at the output pointer
    bool open;
    SDL_AudioDeviceID device;
    int32_t fragments_written; // only the audio thread touches it
    int32_t mixahead;          // fragments queued ahead of the device
    int32_t fragment_bytes;
    uint8_t *fragments; // fragment_count buffers of fragment_bytes
    std::atomic<bool> error;
    // Set by waveout_close and polled by both loops of the thread, which clears it on its way out.
    std::atomic<bool> stop;
    std::thread thread;
    bool thread_running;
};

waveout_state waveout;

// Wait until at most mixahead - 1 fragments are queued, so that with the next
// one at most mixahead (mixahead / 64 s) are ahead of the device. A device
// that stops taking sound is reset after about a second.
void wait_for_device()
{
    // For example, 688-byte fragments and a mixahead of 8 give a limit of 7 * 688 = 4816 bytes.
    uint32_t limit = (uint32_t)(waveout.mixahead - 1) * (uint32_t)waveout.fragment_bytes;
    int64_t waiting_since = get_clock_microseconds();
    // Testing stop here lets a close go ahead without waiting for the queue to drain.
    while (!waveout.stop.load() && SDL_GetQueuedAudioSize(waveout.device) > limit) {
        sleep_for(0, 15000);
        if (get_clock_microseconds() - waiting_since >= 1000000) {
            SDL_ClearQueuedAudio(waveout.device);
            log_printf("Audio thread: Timeout on fragment %d\n", waveout.fragments_written);
            waiting_since = get_clock_microseconds();
        }
    }
}

void run_waveout_thread()
{
    log_printf("Audio thread begin\n");
    int32_t b = 0;
    while (!waveout.stop.load()) {
        waveout.fragments_written++;
        uint8_t *fragment = waveout.fragments + (size_t)b * (size_t)waveout.fragment_bytes;
        {
            // The lock covers the mix alone; queueing and waiting happen outside it, so sound
            // calls from the game are not held up by the device.
            std::lock_guard lock(audio_mutex);
            waveout.mix.output = fragment;
            mix_block(&waveout.mix);
        }
        if (SDL_QueueAudio(waveout.device, fragment, (uint32_t)waveout.fragment_bytes) != 0) {
            log_printf("Audio thread: Write error\n");
            waveout.error = true;
        }
        b = (b + 1) % fragment_count;
        // The first mixahead - 1 fragments are queued without waiting, to build up the lead.
        if (waveout.fragments_written >= waveout.mixahead)
            wait_for_device();
    }
    log_printf("Audio thread end\n");
    waveout.stop = false;
}

// Also cleans up a partly finished open: a zero device is skipped and free accepts null. The SDL
// audio count is dropped together with the device, so a path where the device did not open must
// call stop_sdl_audio itself. The thread must not be running.
void release_waveout()
{
    if (waveout.device) {
        SDL_ClearQueuedAudio(waveout.device);
        SDL_CloseAudioDevice(waveout.device);
        waveout.device = 0;
        stop_sdl_audio();
    }
    free(waveout.fragments);
    waveout.fragments = nullptr;
    free(waveout.mix.left_accumulator);
    waveout.mix.left_accumulator = nullptr;
    // Points into the allocation of the left accumulator, so it is cleared and not freed.
    waveout.mix.right_accumulator = nullptr;
}

audio_output *waveout_open(window *)
{
    log_printf("Opening waveOut audio...\n");
    if (waveout.open) {
        log_printf("Audio already open\n");
        return nullptr;
    }
    waveout.mix = mixer{};
    waveout.device = 0;
    waveout.fragments_written = 0;
    waveout.fragments = nullptr;
    waveout.error = false;
    waveout.stop = false;
    waveout.thread_running = false;

    if (!start_sdl_audio()) {
        log_printf("No audio device\n");
        return nullptr;
    }
    const char *name = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!name)
        name = SDL_GetCurrentAudioDriver();
    log_printf("Found a %s\n", name ? name : "sound device");

    int32_t budget = get_option_number("sound-channels", 16);
    int32_t rate = get_option_number("sound-rate", 22050);
    if (rate < lowest_rate || rate > highest_rate) {
        int32_t clamped = rate < lowest_rate ? lowest_rate : highest_rate;
        log_printf("Waveout rate %d out of range, using %d\n", rate, clamped);
        rate = clamped;
    }
    // 22050 Hz gives 344 frames, the remainder being dropped, or 688 bytes in stereo.
    int32_t frames = rate / 64;
    // Converts milliseconds to fragments: 125 * 64 / 1000 = 8. Values below 16 come out as 0 and
    // are raised to 1; the cap of 32 is half a second. The 64-bit product cannot overflow on a
    // large option value.
    int64_t mixahead = (int64_t)get_option_number("sound-mixahead", 125) * 64 / 1000;
    waveout.mixahead = (int32_t)(mixahead < 1 ? 1 : mixahead > 32 ? 32 : mixahead);
    SDL_AudioSpec device_spec;
    // Mono is chosen only when SDL reports a single channel; a failed query means stereo, and
    // device_spec is then not read.
    bool stereo = !(SDL_GetAudioDeviceSpec(0, 0, &device_spec) == 0 && device_spec.channels == 1);
    int32_t channels = stereo ? 2 : 1;

    log_printf("Waveout rate: %d\n", rate);
    log_printf("Waveout channels: %d\n", budget);
    log_printf("Waveout mixahead: %d\n", waveout.mixahead * 1000 / 64);

    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (uint8_t)channels;
    want.samples = 512;
    // With want.callback left null, SDL takes sound from SDL_QueueAudio. The null result spec
    // makes it convert to the hardware format, so the mixer's 8-bit layout holds.
    waveout.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!waveout.device) {
        log_printf("Can't open waveOut\n");
        stop_sdl_audio();
        return nullptr;
    }

    waveout.fragment_bytes = frames * channels;
    waveout.fragments = (uint8_t *)malloc((size_t)fragment_count * (size_t)waveout.fragment_bytes);
    if (!waveout.fragments) {
        log_printf("GlobalAlloc() failed\n");
        release_waveout();
        return nullptr;
    }
    int32_t *accumulators = (int32_t *)malloc((size_t)frames * (size_t)channels * sizeof(int32_t));
    if (!accumulators) {
        log_printf("malloc() failed\n");
        release_waveout();
        return nullptr;
    }
    waveout.mix.left_accumulator = accumulators;
    waveout.mix.right_accumulator = stereo ? accumulators + frames : nullptr;
    waveout.mix.voice_budget = budget;
    waveout.mix.stereo = stereo;
    waveout.mix.rate = rate;
    waveout.mix.frames = frames;
    waveout.mix.output = waveout.fragments;

    try {
        // The thread uses the mixer at once, so its buffers and settings are complete before this
        // point.
        waveout.thread = std::thread(run_waveout_thread);
    } catch (const std::system_error &) {
        log_printf("Can't create thread\n");
        release_waveout();
        return nullptr;
    }
    waveout.thread_running = true;
    waveout.open = true;
    // The device was opened paused, so the thread may already have fragments queued when playback
    // starts.
    SDL_PauseAudioDevice(waveout.device, 0);
    log_printf("Audio opened!\n");
    return (audio_output *)&waveout.mix;
}

void waveout_close(audio_output *)
{
    if (!waveout.open) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    log_printf("Closing audio\n");
    if (waveout.thread_running) {
        waveout.stop = true;
        // After the join nothing mixes into the fragments any more, which is what allows
        // release_waveout to free them.
        waveout.thread.join();
        waveout.thread_running = false;
    }
    {
        std::lock_guard lock(audio_mutex);
        mixer_unlink_all();
    }
    release_waveout();
    waveout.open = false;
}

} // namespace

constinit const audio_driver waveout_driver =
    mixing_driver(waveout_open, audio_no_readback, waveout_close, audio_update_done, audio_no_block);
