// Fixtures for the renderer's tests: a GL context with an offscreen target
// of any size, the sample track with an ODE world, bikes on its grid.
#pragma once

#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace render_test {

/// A small window for the context; pictures go to a framebuffer object of
/// the size a test asks for, so that they need not fit the screen.
class render_gl : public ::testing::Test {
protected:
    static inline window *w = nullptr;

    static void SetUpTestSuite()
    {
        w = open_gl_window("Kestrun render test", 64, 48, 32, 8, 24, 0, 0);
        if (w)
            load_gl_extensions();
    }
    static void TearDownTestSuite()
    {
        // The rasteriser's threads finish their work before the context goes.
        if (w) {
            glFinish();
            close_gl_window(w);
        }
        w = nullptr;
    }
    void SetUp() override
    {
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        if (!has_framebuffer_object)
            GTEST_SKIP() << "no framebuffer objects";
        glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
        glEnable(GL_CULL_FACE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        use_shader = 0;
        fugly = 0;
        target(320, 240);
    }
    void TearDown() override
    {
        release_target();
        use_shader_program(0);
    }

    /// Draw into a new offscreen picture of this size (window_width/height too).
    void target(int32_t width, int32_t height)
    {
        release_target();
        glext.glGenFramebuffersEXT(1, &fbo);
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glext.glGenRenderbuffersEXT(1, &colour);
        glext.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
        glext.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        glext.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
        glext.glGenRenderbuffersEXT(1, &depth);
        glext.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
        glext.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT24, width, height);
        glext.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
        ASSERT_EQ(glext.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
        window_width = width;
        window_height = height;
        glViewport(0, 0, width, height);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void release_target()
    {
        if (!fbo)
            return;
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glext.glDeleteFramebuffersEXT(1, &fbo);
        glext.glDeleteRenderbuffersEXT(1, &colour);
        glext.glDeleteRenderbuffersEXT(1, &depth);
        fbo = colour = depth = 0;
    }

    /// The picture as RGB rows from the bottom up.
    std::vector<uint8_t> picture() const
    {
        std::vector<uint8_t> rgb((size_t)window_width * window_height * 3);
        glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
    /// With KR_RENDER_DUMP set to a folder, the picture as a PPM file there
    /// (for looking at what a test saw).
    static void dump(const std::vector<uint8_t> &rgb, const char *name)
    {
        const char *folder = getenv("KR_RENDER_DUMP");
        if (!folder)
            return;
        FILE *f = fopen((std::string(folder) + "/" + name + ".ppm").c_str(), "wb");
        if (!f)
            return;
        fprintf(f, "P6\n%d %d\n255\n", window_width, window_height);
        for (int32_t y = window_height - 1; y >= 0; --y)
            fwrite(rgb.data() + (size_t)y * window_width * 3, 1, (size_t)window_width * 3, f);
        fclose(f);
    }
    /// One pixel (x from the left, y from the bottom) of a picture.
    static const uint8_t *at(const std::vector<uint8_t> &rgb, int32_t x, int32_t y)
    {
        return rgb.data() + 3 * ((size_t)y * window_width + x);
    }

    /// A texture of one colour.
    static uint32_t solid_texture(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
    {
        std::vector<uint8_t> texels(16 * 16 * 4 * 2);
        for (size_t k = 0; k < 16 * 16; ++k) {
            texels[4 * k] = r;
            texels[4 * k + 1] = g;
            texels[4 * k + 2] = b;
            texels[4 * k + 3] = a;
        }
        return create_texture_single(texels.data(), 16, 16, 4);
    }

    GLuint fbo = 0, colour = 0, depth = 0;
};

/// The sample track loaded once per test program, with the start-up's
/// ODE world and contact group.
struct sample_track {
    static bool load()
    {
        static int loaded = -1;
        if (loaded < 0) {
            track_terrain = &terrain_storage;
            track_dir = "rabbithill";
            loaded = load_track();
            ode_world = dWorldCreate();
            dWorldSetGravity(ode_world, 0, -32, 0);
            contact_group = dJointGroupCreate(0);
        }
        return loaded == 1;
    }
};

/// Puts a bike at rest on the ground at (x, z), turned by yaw about the
/// vertical (yaw 0 faces -z).
inline void place_bike(rider *r, float x, float z, float yaw)
{
    const bike_spec &s = r->spec;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, yaw);
    float ground = terrain_height(track_terrain, x, z);
    double lift = ground + 0.05 - (s.rear_wheel.position[1] - s.rear_wheel.torus_radius - s.rear_wheel.tube_radius);
    for (int i = 0; i < rider_body_count; ++i) {
        dBodyID b = r->bodies[i];
        const dReal *p = dBodyGetPosition(b);
        double rel[3] = {p[0] - s.frame_position[0], p[1] - s.frame_position[1], p[2] - s.frame_position[2]};
        dBodySetPosition(b, x + R[0] * rel[0] + R[1] * rel[1] + R[2] * rel[2], lift + s.frame_position[1] + rel[1],
                         z + R[8] * rel[0] + R[9] * rel[1] + R[10] * rel[2]);
        dBodySetRotation(b, R);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
}

/// A body's pose as floats.
inline body_pose pose_copy(dBodyID b)
{
    body_pose p;
    const dReal *x = dBodyGetPosition(b), *R = dBodyGetRotation(b);
    for (int k = 0; k < 3; ++k)
        p.position[k] = (float)x[k];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.rotation[3 * r + c] = (float)R[4 * r + c];
    return p;
}

/// The race table emptied.
inline void clear_riders()
{
    for (int32_t i = 0; i < rider_slot_count; ++i) {
        riders[i] = nullptr;
        rider_kinds[i] = 0;
    }
}

} // namespace render_test
