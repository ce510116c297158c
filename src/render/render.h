// Rendering: GL extensions, shader programs, cameras, the scene, terrain level of detail.
#pragma once

#include "core/core.h"

// Settings read here, set by the start-up and the command line.
/// Low-quality drawing: flat shading, no sky box (--fugly).
extern int32_t fugly;
/// The processor has MMX (set at start-up, cleared by --nommx).
extern int32_t has_mmx;
/// Finest terrain texture level used (0..10).
extern int32_t ground_texture_detail;
/// The first-person view prints the camera each frame.
extern int32_t print_orientation;
