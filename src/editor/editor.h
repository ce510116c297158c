// Track editor: modes, brushes, gradients, object tools, overlays and its files.
#pragma once

#include "core/core.h"

struct terrain;
// Declared ahead of the editor's files.
/// Set up the editor for a loaded terrain and read the track's edinfo.
void read_edinfo(terrain *t);
/// Release what read_edinfo set up.
void free_editor_data();

// ---------------------------------------------------------------------------
// Called by the main loop.

/// 1 when the editor consumed the event.
int handle_editor_key(int32_t key, int pressed);
/// Once per tick while the editor view is shown.
void update_editor();
/// One frame of the editor view.
void draw_editor();
