// Window, OpenGL context, frames, display modes and message boxes.
#pragma once

#include "platform/platform.h"

/// The game's one window (NULL when none is open).
extern window *main_window;

/// Release the context and close the window; safe on NULL.
void close_gl_window(window *w);

/// Show a modal message box (at most 1023 characters of text). The text
/// also goes to stderr and the log; without a display nothing blocks.
int show_error_box(const char *title, const char *format, ...) __attribute__((format(printf, 2, 3)));
