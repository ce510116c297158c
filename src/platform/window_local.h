// The window record and the platform's private helpers around SDL.
#pragma once

#include "platform/platform.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

struct gl_context {
    SDL_GLContext context;
};

struct framebuffer;

// One per open window, zeroed at opening, freed at closing.
struct window {
    SDL_Window *sdl_window;
    uint32_t sdl_window_id;
    fb_palette *palette;
    frame_info frame;
    // Asked at opening, then kept up to date by size events (OpenGL only).
    int32_t client_width;
    int32_t client_height;
    int32_t colour_bits;
    // The display size chosen by the last full-screen switch.
    int32_t full_screen_width;
    int32_t full_screen_height;
    char *title;
    std::thread::id opener_thread;
    std::thread::id window_thread;
    // Held from begin_frame to end_frame and by size, mode and suspension changes.
    mutex_handle *window_mutex;
    input_device *devices;
    growable_array axis_name_list; // of const char *, ended by NULL when done
    const char **axis_names;
    mutex_handle *queue_mutex;
    event_queue events;
    int32_t options;
    std::atomic<int32_t> close_flag;
    std::atomic<int32_t> suspended;
    bool resizable;
    bool threaded;
    std::atomic<bool> full_screen;
    framebuffer *fb;
    gl_context *gl;
    bool joysticks_open; // the SDL joystick subsystem is ours to quit
    // With option `threaded`: the thread that owns the SDL window and handles
    // its events, and what it last reported to the opener.
    SDL_Thread *thread; // an SDL thread, so that SDL frees its per-thread state
    uint32_t thread_sdl_flags;
    std::mutex thread_lock;
    std::condition_variable thread_signal;
    int32_t thread_report; // 0 none yet, message_window_ready or message_thread_ended
};

/// Bring SDL video up (once per process; it stays up); 1 or 0.
int init_sdl_video();

/// Create the SDL window of a record on the calling thread; 1 or 0.
int create_window(window *w, uint32_t sdl_flags);

/// Body of the window thread: the window, its devices and its events.
void run_window_thread(window *w, uint32_t sdl_flags);

/// Release everything the record holds (not the record).
void destroy_window_resources(window *w);

/// The common opening with extra SDL window flags (SDL_WINDOW_OPENGL).
window *open_window_with(const char *title, int32_t width, int32_t height, int32_t flags,
                         uint32_t sdl_flags);

/// The start of a frame: false (no lock) when the window is minimised,
/// hidden or suspended, else true with the window mutex held.
bool lock_for_frame(window *w);

/// Handle one SDL event for the window it belongs to.
void window_procedure(window *w, const SDL_Event *event);

/// The SDL event type of the private window messages.
uint32_t private_message_type();
constexpr int32_t message_window_ready = 0x8000;
constexpr int32_t message_close = 0x8001;
constexpr int32_t message_thread_ended = 0x8002;
constexpr int32_t message_full_screen = 0x8006;
constexpr int32_t message_windowed = 0x8007;

/// Display switches made by the window procedure.
int enter_full_screen(window *w, int32_t width, int32_t height);
void leave_full_screen(window *w, int32_t width, int32_t height);
int switch_display_mode(window *w, int32_t width, int32_t height);

/// An SDL event stamp (milliseconds of SDL's ticks) on the platform clock.
void sdl_stamp_to_clock(uint32_t sdl_ticks, int32_t *seconds, int32_t *microseconds);

/// Game-controller events (buttons) from the SDL queue; 1 when handled.
int handle_joystick_event(window *w, const SDL_Event *event);

/// The framebuffer's part of closing.
void destroy_framebuffer(window *w);
