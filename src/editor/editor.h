// Track editor: modes, brushes, gradients, object tools, overlays and its files.
#pragma once

#include "core/core.h"

struct terrain;
// Declared ahead of the editor's files.
/// Set up the editor for a loaded terrain and read the track's edinfo.
void read_edinfo(terrain *t);
/// Release what read_edinfo set up.
void free_editor_data();
