// Core services and assets: the message sink, allocation, sorting, string
// interning and name helpers. File, stream, image, texture, model, shape and
// text modules add their interfaces to this header as they land.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Message sink.

constexpr int console_line_count = 1000;
constexpr int console_line_length = 128;

/// Ring of the newest messages (127 characters and a terminating zero each).
/// Cleared at start-up; never reset after that.
extern char console_lines[console_line_count][console_line_length];
/// Slot the next message goes into (0..999).
extern int32_t console_next;
/// How many of the newest ring lines the HUD shows.
extern int32_t hud_message_count;
/// Most lines the HUD shows (setting "message_lines", default 5).
extern int32_t message_lines;
/// game_clock time at which the HUD next drops a line.
extern double hud_message_expiry;
/// The frame clock in seconds, advanced by the main loop.
extern double game_clock;
/// Extra logging: 1 with --debug, 2 with --super-debug.
extern int32_t verbose;

/// Report one message: to the log, the console ring and the HUD.
void console_print(const char *text);

/// console_print of a printf-style text, cut at 1023 bytes.
void console_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/// Empty the console ring (start-up).
void clear_console_lines();

/// Once per main-loop pass: drop the oldest HUD line when its time is up.
void expire_hud_messages();

// ---------------------------------------------------------------------------
// Allocation, sorting, interning.

/// Allocate or end the program ("Error" / "Out of virtual memory", exit 1).
void *xmalloc(size_t size);

/// The common out-of-memory end: close audio and window, show the box, exit(1).
[[noreturn]] void fatal_out_of_memory();

/// In-place heap sort, ascending by `compare` (> 0 when a belongs after b).
void heap_sort(void *base, int32_t count, int32_t element_size,
               int (*compare)(const void *a, const void *b));

/// The table's copy of `text`, added when new. Never freed.
const char *intern_string(const char *text);

/// True when `text` ends with `suffix` (case matters).
bool name_ends_with(const char *text, const char *suffix);

/// True for a name that stays a file inside the folder it is put in: not
/// empty, no leading '.', no '/', '\\', ':' or control character.
bool is_plain_file_name(const char *name);

/// When `name` ends with `old_suffix`, a new xmalloc'd copy with that ending
/// replaced by `new_suffix`; NULL otherwise. The caller frees it.
char *replace_name_suffix(const char *name, const char *old_suffix, const char *new_suffix);

/// The base path up to its last '.', then the variant's file part from its
/// first '-' up to its second '-', then `suffix`; xmalloc'd, or NULL when
/// either name lacks the shape.
char *build_variant_name(const char *base_path, const char *variant_name, const char *suffix);

// ---------------------------------------------------------------------------
// The asset and file modules.

#include "core/files.h"
#include "core/stream.h"
#include "core/hash.h"
#include "core/image.h"
#include "core/texture.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/text.h"
#include "core/view.h"
