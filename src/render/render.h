// Rendering: projection and cameras, the scene, terrain level of detail.
#pragma once

#include "core/core.h"
#include "gl/gl.h"

// Settings read here, set by the start-up and the command line.
/// Low-quality drawing: flat shading, no sky box (--fugly).
extern int32_t fugly;
/// The processor has MMX (set at start-up, cleared by --nommx).
extern int32_t has_mmx;
/// The first-person view prints the camera each frame.
extern int32_t print_orientation;

struct terrain;
// Declared ahead of the renderer.
/// Field of view in degrees.
extern float fov;
/// Viewport, projection and the 2-D half extents; modelview left the identity.
void set_projection(float width, float height, float field_of_view);
/// One loading frame with the message (projection set by the caller).
void draw_loading_screen(const char *message);
// ---------------------------------------------------------------------------
// Cameras, the loading screen and the processor test, called by the
// start-up and the main loop.

struct rider;
struct controls;
struct dxBody;

/// First-person camera on an ODE body of the watched rider.
void draw_first_person_view(dxBody *body, int32_t slot);
/// Keyframe camera, or the free camera when keys are off or absent.
void draw_keyframe_camera();
/// Chase camera on the local rider, orbit camera on any other, looking at
/// `centre` in the bike frame's coordinates.
void draw_chase_camera(rider *r, const float centre[3]);
void draw_orbit_camera(rider *r, const float centre[3]);
/// Per tick: the controls move the orbit camera or fly the free camera.
void control_orbit_camera(const controls *c);
void control_free_camera(const controls *c);
/// Keyframes of the keyframe camera (36-byte records).
constexpr int32_t camera_key_size = 36;
extern growable_array camera_keys;

/// The loading screen's picture.
extern uint32_t splash_texture;

/// Sets has_mmx from the processor.
void detect_mmx();
