// VELK, the platform layer: the only code that talks to the operating system
// and SDL. Everything above it calls these functions.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct window;
struct audio_output;

// ---------------------------------------------------------------------------
// Growable array: the program's one container.

/// {data, capacity, count, element size}. New arrays hold 16 elements and
/// double when full. Callers index `data` directly.
struct growable_array {
    void *data;
    int32_t capacity;
    int32_t count;
    int32_t element_size;
};

/// Make an empty array for elements of `element_size` bytes (capacity 16).
/// Returns 0 when the first block cannot be allocated.
int growable_init(growable_array *array, int32_t element_size);

/// Append one element (copied), or a zero-filled one when `element` is NULL.
/// Doubles the capacity when full; 0 when the block cannot grow.
int growable_append(growable_array *array, const void *element);

/// Remove the element at `index`, moving the later ones down.
void growable_remove(growable_array *array, int32_t index);

/// Free the block and zero the record.
void growable_free(growable_array *array);

// ---------------------------------------------------------------------------
// Log file and platform options.

/// Append one stamped, formatted piece of text to the log and flush it.
/// The first call sets the log up; a call whose text begins with
/// "VELK_LOGFILE=" names the file. A NULL format closes the log.
void log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char *format, va_list args);

/// Write `text` as it stands (no formatting), stamped, as one piece.
void log_text(const char *text);

/// Close the log; later log calls write nothing.
void close_log();

/// Log "Error: %s\n" and keep the text as the last error.
void set_error(const char *text);

/// The last error text ("Unknown" until set_error is called).
const char *get_last_error();

/// Flag option "[name:yes]" / "[name:on]" / "[name:no]" / "[name:off]" from
/// VELK_OPTIONS; the default when absent or unreadable.
int get_option_flag(const char *name, int default_value);

/// Number option "[name:123]" from VELK_OPTIONS.
int get_option_number(const char *name, int default_value);

/// Forget the cached log and option state, so that tests can set the
/// environment again. Not used by the program.
void reset_log_for_tests();
void reset_options_for_tests();

// ---------------------------------------------------------------------------
// Clock.

/// Time since the system started, from one 64-bit monotonic clock, as
/// seconds and microseconds. Always returns 1.
int get_clock_time(int32_t *seconds, int32_t *microseconds);

/// The same clock in microseconds.
int64_t get_clock_microseconds();

/// Sleep precisely for the duration; returns at once when it is <= 0.
void sleep_for(int32_t seconds, int32_t microseconds);

// ---------------------------------------------------------------------------
// The window, input and audio modules.

#include "platform/window.h"
#include "platform/input.h"
#include "platform/audio.h"

// ---------------------------------------------------------------------------
// System folders and memory (for the file layer).

/// The user's local data folder ($XDG_DATA_HOME, else $HOME/.local/share),
/// without a trailing '/'. 0 when neither is set or it does not fit.
int get_user_data_folder(char *buffer, size_t size);

/// The running program's own file path. 0 on failure or when it does not fit.
int get_program_file(char *buffer, size_t size);

/// Show a folder in the desktop's file browser (xdg-open, no shell). 1 when
/// the browser was started.
int open_in_file_browser(const char *path);

/// Total physical memory in bytes (0 when unknown).
uint64_t get_physical_memory_bytes();
