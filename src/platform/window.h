// Window, OpenGL context, frames, display modes and message boxes.
#pragma once

#include "platform/platform.h"

/// What a frame draws into: pixels and pitch for a framebuffer window,
/// NULL and 0 for an OpenGL window.
struct frame_info {
    void *pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;
    int32_t reserved;
};

/// One display mode; mode lists end with {0, 0, 0}.
struct video_mode {
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
};

/// Opening flags: the low byte is the colour depth in bits.
constexpr int32_t window_fixed_size = 0x100;
constexpr int32_t window_full_screen = 0x200;

/// The game's one window (NULL when none is open).
extern window *main_window;

// ---------------------------------------------------------------------------
// Opening, closing and frames.

/// Open a window with an OpenGL compatibility context, current on the
/// calling thread. A width or height of 0 means the desktop size; 32 colour
/// bits are asked of the driver as 24. NULL on failure.
window *open_gl_window(const char *title, int32_t width, int32_t height, int32_t flags,
                       int32_t alpha_bits, int32_t depth_bits, int32_t stencil_bits,
                       int32_t accumulation_bits);

/// Release the context and close the window; safe on NULL.
void close_gl_window(window *w);

/// The part of opening shared by the OpenGL and framebuffer windows: the
/// window, its input devices and axis names. NULL on failure.
window *open_window(const char *title, int32_t width, int32_t height, int32_t flags);

/// Close a window opened by open_window; nothing for NULL.
void close_window(window *w);

/// Start a frame: NULL when there is no context, the window is minimised or
/// hidden, or it is suspended. Otherwise the window mutex is held until
/// end_frame, which must follow on the same thread.
frame_info *begin_frame(window *w);

/// Swap the buffers and release the window mutex; 0 without a context.
int end_frame(window *w);

/// The SDL window behind the record, for drivers that need one.
void *get_window_handle(window *w);

/// The address of a GL entry point of the current context, or NULL. The
/// extension string stays the truth of what exists.
void *get_gl_proc_address(const char *name);

/// Let the window handle its pending messages and events. The input
/// functions call it; the game does not need to.
void pump_window_messages(window *w);

/// Show a modal message box (at most 1023 characters of text). The text
/// also goes to stderr and the log; without a display, or with
/// KR_NO_MESSAGE_BOX set in the environment, nothing is shown and nothing
/// blocks. Returns 1 when a box was shown and closed with OK.
int show_error_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));

// ---------------------------------------------------------------------------
// Display modes.

/// The display modes, built at the first call and kept: the desktop mode
/// first, then every other size and depth once, ended by {0, 0, 0}. NULL
/// only when the list cannot be allocated.
const video_mode *get_video_modes();

/// Ask for a switch to full screen (flags hold 0x200) or to a window of the
/// given client size; the switch happens when the window next handles its
/// events. A full-screen size of 0 x 0 means the desktop size. Returns 1.
int set_display_mode(window *w, int32_t width, int32_t height, int32_t flags);

/// The desktop size: 1, or 0 with 640 x 480 when it cannot be read.
int get_desktop_size(int32_t *width, int32_t *height);

/// The window's drawable size now (0 x 0 without a window).
void get_window_size(window *w, int32_t *width, int32_t *height);

/// 1 while the window is switched to full screen.
int is_full_screen(window *w);

/// One display mode as the display lists it, with its refresh rate.
struct listed_mode {
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
    int32_t refresh_rate;
};

/// Build a mode list from the desktop mode and the listed modes: depths
/// other than 8, 15, 16, 24 and 32 are skipped, and so are sizes and depths
/// already in the list. `out` needs room for count + 2 entries; returns the
/// number of modes before the {0, 0, 0} end.
int32_t build_video_mode_list(const listed_mode *desktop, const listed_mode *listed,
                              int32_t count, video_mode *out);

/// The full-screen size for an asked size: among the modes at least that
/// large, the one with the smallest (width + height) excess, the earlier on
/// a tie; the desktop size when none is, when the list is NULL, or when the
/// asked width or height is 0.
void choose_full_screen_size(const video_mode *modes, int32_t width, int32_t height,
                             int32_t desktop_width, int32_t desktop_height,
                             int32_t *chosen_width, int32_t *chosen_height);

/// The colour bits asked of the driver for the opening flags (32 as 24).
int32_t requested_colour_bits(int32_t flags);

// ---------------------------------------------------------------------------
// Software framebuffer window.

/// A reference-counted palette of 256 {red, green, blue, flags} entries.
struct fb_palette {
    int32_t references;
    uint8_t entries[256][4];
};

/// Open a fixed-size window drawn by the CPU at 8 (palette indices), 15,
/// 16, 24 or 32 bits per pixel. NULL on failure or for another depth.
window *open_fb_window(const char *title, int32_t width, int32_t height, int32_t colour_bits);

/// Start a frame: the pixels, size and pitch, with the window mutex held;
/// NULL for an OpenGL window, a hidden one or a suspended one.
frame_info *fb_begin_frame(window *w);

/// Show the frame (when it is the window's own) and release the mutex.
/// Returns 1 when the picture was copied to the window.
int fb_end_frame(window *w, frame_info *frame);

/// Copy the pixels to the window again; 1 on success.
int fb_redraw(window *w);

/// A palette from 256 {red, green, blue, flags} entries: entries whose flag
/// byte has bit 0 clear replace the default (black) entries. One reference.
fb_palette *make_palette(window *w, const uint8_t entries[256][4]);

/// Drop one reference; the palette is freed with the last.
void release_palette(fb_palette *palette);

/// Use the palette for an 8-bit window; 0 without a framebuffer.
int set_palette(window *w, fb_palette *palette);

// ---------------------------------------------------------------------------
// Mutexes (recursive, like the platform's own).

struct mutex_handle;

/// An unowned mutex, or NULL when it cannot be made.
mutex_handle *create_mutex();
void close_mutex(mutex_handle *mutex);
/// Wait without a time limit; 1 when acquired.
int lock_mutex(mutex_handle *mutex);
void unlock_mutex(mutex_handle *mutex);
