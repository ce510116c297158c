// Fixtures of the terrain renderer's tests: track folders written on the
// fly (inline heights, shading, tiles, decals), terrains loaded from them
// with each texture method, and a camera set on the record and in GL.
#pragma once

#include "render_fixture.h"
#include "render/terrain_local.h"
#include "track/track_fixture.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace terrain_test {

using track_test::track_folder;

/// A binary PPM of width x height from a pixel function.
inline std::string ppm(int32_t width, int32_t height, const std::function<void(int32_t, int32_t, uint8_t *)> &pixel)
{
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t rgb[3];
            pixel(x, y, rgb);
            text.append((const char *)rgb, 3);
        }
    return text;
}

/// What a test track folder holds.
struct track_description {
    int32_t n = 7;
    float cell = 1.0f;
    float low = 0.0f, high = 40.0f;
    std::function<float(int32_t, int32_t)> height = [](int32_t, int32_t) { return 0.0f; }; ///< 0..1
    std::function<uint8_t(int32_t, int32_t, int32_t)> shading = [](int32_t, int32_t, int32_t) { return 128; };
    std::vector<std::string> tiles;                                   ///< PPM or PNG file contents
    std::function<uint8_t(int32_t, int32_t)> tile = [](int32_t, int32_t) { return 0; };
    std::string decals;                                               ///< the decals file, "" for none
};

/// Writes the track's files into the folder: terrain.hf with inline
/// heights, shadingx2.ppm, the tiles tile0.ppm ... and their texturelist,
/// the tilemap and the decals.
inline void write_track(const track_folder &folder, const track_description &d)
{
    const int32_t S = (1 << (d.n + 1)) + 1, T = 1 << d.n;
    std::string hf = std::to_string(d.n) + " " + std::to_string(d.cell) + " " + std::to_string(d.low) + " " +
                     std::to_string(d.high) + " :";
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++) {
            float v = std::fmin(std::fmax(d.height(i, j), 0.0f), 1.0f);
            uint16_t sample = (uint16_t)std::lrint(v * 65535.0f);
            hf.push_back((char)(sample & 0xff));
            hf.push_back((char)(sample >> 8));
        }
    folder.write("terrain.hf", hf);
    folder.write("shadingx2.ppm", ppm(S, S, [&](int32_t x, int32_t y, uint8_t *rgb) {
                     for (int32_t c = 0; c < 3; c++)
                         rgb[c] = d.shading(x, y, c);
                 }));
    std::string list;
    for (size_t k = 0; k < d.tiles.size(); k++) {
        std::string name = "tile" + std::to_string(k) + (d.tiles[k].compare(0, 2, "P6") == 0 ? ".ppm" : ".png");
        folder.write(name, d.tiles[k]);
        list += folder.name() + "/" + name + "\n";
    }
    if (d.tiles.empty()) {
        folder.write("tile0.ppm", ppm(4, 4, [](int32_t, int32_t, uint8_t *rgb) { rgb[0] = rgb[1] = rgb[2] = 90; }));
        list = folder.name() + "/tile0.ppm\n";
    }
    folder.write("texturelist", list);
    std::string map((size_t)T * T, '\0');
    for (int32_t j = 0; j < T; j++)
        for (int32_t i = 0; i < T; i++)
            map[(size_t)j * T + i] = (char)d.tile(i, j);
    folder.write("tilemap", map);
    if (!d.decals.empty())
        folder.write("decals", d.decals);
}

/// A terrain record on the heap (the static one may hold the sample track),
/// freed with free_terrain.
class loaded_terrain {
public:
    loaded_terrain() : t_(new terrain()) {}
    ~loaded_terrain()
    {
        free_terrain(t_);
        delete t_;
    }
    bool load(const std::string &folder, int32_t method) { return load_terrain(t_, folder.c_str(), method) == 1; }
    terrain *get() { return t_; }
    terrain *operator->() { return t_; }

private:
    terrain *t_;
};

/// The camera at `eye` looking at `target`: the record's view state, and
/// the GL projection (60 degrees vertically) and modelview.
inline void set_view(terrain *t, const float eye[3], const float target[3], int32_t width, int32_t height)
{
    float f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float &v : f)
        v /= l;
    for (int k = 0; k < 3; k++) {
        t->camera_position[k] = eye[k];
        t->view_direction[k] = f[k];
    }
    // Right = f x up, unless looking straight up or down.
    float up[3] = {0, 1, 0};
    if (std::fabs(f[1]) > 0.999f) {
        up[1] = 0;
        up[2] = -1;
    }
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float &v : s)
        v /= sl;
    float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double near_plane = 0.5, top = near_plane * std::tan(M_PI / 6), right = top * width / height;
    glFrustum(-right, right, -top, top, near_plane, 4000.0);
    glMatrixMode(GL_MODELVIEW);
    const float m[16] = {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
}

/// A texture's level as RGB bytes.
inline std::vector<uint8_t> texture_pixels(int32_t texture, int32_t level = 0)
{
    GLint width = 0, height = 0;
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    std::vector<uint8_t> rgb((size_t)width * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

/// The settings the terrain renderer reads, restored after each test.
class terrain_gl : public render_test::render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        saved_detail_ = ground_texture_detail;
        saved_size_ = ground_texture_size;
        saved_arrays_ = no_vertex_arrays;
        saved_mmx_ = has_mmx;
        saved_mipmaps_ = ground_mipmaps;
        saved_lighting_ = track_lighting;
        ground_texture_size = 64;
        ground_mipmaps = 1;
    }
    void TearDown() override
    {
        ground_texture_detail = saved_detail_;
        ground_texture_size = saved_size_;
        no_vertex_arrays = saved_arrays_;
        has_mmx = saved_mmx_;
        ground_mipmaps = saved_mipmaps_;
        track_lighting = saved_lighting_;
        render_gl::TearDown();
    }
    /// Back to the test's own picture after a pass that bound framebuffer 0.
    void rebind_target() const
    {
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glViewport(0, 0, window_width, window_height);
    }

    int32_t saved_detail_ = 0, saved_size_ = 0, saved_arrays_ = 0, saved_mmx_ = 0, saved_mipmaps_ = 0;
    lighting saved_lighting_{};
};

} // namespace terrain_test
