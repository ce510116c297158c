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

struct terrain;
// Declared ahead of the renderer.
/// GL_SGIS_generate_mipmap and GL_EXT_framebuffer_object are present.
extern int32_t has_generate_mipmap;
extern int32_t has_framebuffer_object;
/// Field of view in degrees.
extern float fov;
/// glGenerateMipmapEXT, glGenFramebuffersEXT (one name; 0 without the
/// extension) and glDeleteFramebuffersEXT through the loaded entry points.
void gl_generate_mipmap(uint32_t target);
uint32_t gl_gen_framebuffer();
void gl_delete_framebuffer(uint32_t name);
/// Viewport, projection and the 2-D half extents; modelview left the identity.
void set_projection(float width, float height, float field_of_view);
/// One loading frame with the message (projection set by the caller).
void draw_loading_screen(const char *message);
/// Level-of-detail errors, budgeted; 1 when the complete array is current.
int update_lod_errors(terrain *t, int32_t budget);
/// Re-upload up to n dirty shading blocks (methods 2 and 3).
void upload_shading_blocks(terrain *t, int32_t n);
/// Invalidate the textures under a decal and register it in the decal grid.
void add_decal_to_grid(terrain *t, int32_t decal_index);
