// The view of the last frame drawn: written by the renderer's cameras and
// counters, read below it (models) and beside it (engine sound, widgets, HUD).
#pragma once

#include <cstdint>

/// Eye of the last scene drawn, feet.
extern float camera_position[3];
/// Rotation of the last scene drawn, row by row; its columns are the
/// camera's right, up and back axes in world coordinates.
extern float camera_rotation[9];
/// Velocity of the camera of the last scene drawn, ft/s (Doppler).
extern float camera_velocity[3];
/// Half extents of the view on the plane z = -1 in eye space (the
/// tangents of the half fields of view); 2-D overlays draw in
/// [-w, w] x [-h, h] there. Set by every projection.
extern float screen_half_width;
extern float screen_half_height;
/// Vertices and triangles drawn this frame (reset per frame by the scene).
extern int32_t drawn_vertex_count;
extern int32_t drawn_triangle_count;
