// The perspective projection with its aspect rule, and the rotation helpers
// of the camera convention.
#include "render/render_local.h"

#include "track/track.h"

#include <GL/gl.h>

#include <cmath>

// Turns a window size and a field of view into the viewport, the frustum and the half extents at
// distance 1 that other drawing uses for placement, and builds camera rotations. set_projection
// and depth_to_distance both take their planes from view_planes, so a depth value converts
// correctly only while the track lighting has the planes the frustum was set with.
float fov = 110.0f;

namespace {

// The lighting file allows far = near; the frustum needs far beyond near.
void view_planes(float *near_plane, float *far_plane)
{
    *near_plane = track_lighting.near_plane;
    *far_plane = track_lighting.far_plane;
    if (!(*near_plane > 0))
        *near_plane = default_lighting.near_plane;
    // Equal planes would make depth_to_distance divide by zero.
    if (!(*far_plane > *near_plane))
        *far_plane = *near_plane + 1.0f;
}

} // namespace

void set_projection(float width, float height, float field_of_view)
{
    if (!(width >= 1))
        width = 1;
    if (!(height >= 1))
        height = 1;
    glViewport(0, 0, (GLsizei)width, (GLsizei)height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float t = std::tan(field_of_view * (float)M_PI / 360.0f);
    float half_w, half_h;
    // At 110 degrees t is about 1.43: a 4:3 window gets half extents 1.43 and 1.07, while a 16:9
    // one keeps 1.07 and widens to 1.90.
    if (width / height > 4.0f / 3.0f) {
        half_h = 0.75f * t;
        half_w = half_h * width / height;
    } else {
        half_w = t;
        half_h = t * height / width;
    }
    screen_half_width = half_w;
    screen_half_height = half_h;
    float n, f;
    view_planes(&n, &f);
    glFrustum(-n * half_w, n * half_w, -n * half_h, n * half_h, n, f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

float depth_to_distance(float depth)
{
    float n, f;
    view_planes(&n, &f);
    depth = render_math::clampf(depth, 0.0f, 1.0f);
    // With n = 1, f = 5 and depth 0.5 the distance is 5 / 3, so the result is 0.67 / 4, about
    // 0.17.
    return (n * f / (f - depth * (f - n)) - n) / (f - n);
}

void rotation_from_angles(float out[9], float pitch, float yaw)
{
    float ca = std::cos(pitch), sa = std::sin(pitch), cb = std::cos(yaw), sb = std::sin(yaw);
    using render_math::set_column;
    // The view runs along minus column 2: at zero angles it faces world +z, a positive pitch
    // raises it, and a yaw of a quarter turn faces +x.
    set_column(out, 0, {-cb, 0, sb});
    set_column(out, 1, {-sa * sb, ca, -sa * cb});
    set_column(out, 2, {-ca * sb, -sa, -ca * cb});
}

void rotation_from_quaternion(float out[9], float w, float x, float y, float z)
{
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}

void load_camera_rotation(const float R[9])
{
    // Column-major transpose: the rotation's rows become the matrix's columns.
    const float m[16] = {R[0], R[1], R[2], 0, R[3], R[4], R[5], 0, R[6], R[7], R[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
}
