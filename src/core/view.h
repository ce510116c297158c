// The view of the last frame drawn: written by the renderer's cameras and
// counters, read below it (models) and beside it (engine sound, widgets, HUD).
#pragma once

#include <cstdint>

/// Eye of the last scene drawn, feet.
extern float camera_position[3];
/// Vertices and triangles drawn this frame (reset per frame by the scene).
extern int32_t drawn_vertex_count;
extern int32_t drawn_triangle_count;
