// Track editor: modes, brushes, gradients, object tools, overlays and its files.
#pragma once

#include "core/core.h"

struct terrain;

// ---------------------------------------------------------------------------
// Called by the track load (through track_hooks).

/// Set up the editor for a loaded terrain: the state, the undo ring with its
/// first snapshot, the Tile slider's range; then read the track's edinfo.
void read_edinfo(terrain *t);
/// Release what read_edinfo set up (the undo ring, the gradients).
void free_editor_data();

// ---------------------------------------------------------------------------
// Called by the main loop.

/// An input event in the editor view: 1 when the editor consumed it, 0 when
/// the main loop should handle it too (Tab, a press on a panel widget,
/// characters the editor does not assign).
int handle_editor_key(int32_t key, int pressed);
/// Once per tick while the editor view is shown: the pointer's focus, the
/// pan, a held widget and the current tool's stroke.
void update_editor();
/// One frame of the editor view.
void draw_editor();
