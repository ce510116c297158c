// A GL context drawing into a framebuffer object of any size (larger than
// the test display allows a window to be) with the game's projection.
// Pixels are read back in window coordinates (y down).
#pragma once

#include "core/core.h"
#include "core/view.h"
#include "gl/gl.h"
#include "render/render.h"
#include "render/widgets.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

// Gives each test its own GL context and a framebuffer object whose size the test picks. SetUp()
// opens a small window, loads the extensions and makes the buffer names, or skips the test when
// one of these is unavailable. A test calls use_size() before drawing, since that gives the buffer
// storage and sets the window size that pixel() reads against. Colours read back are compared
// through over() and near(). TearDown() undoes it all, also after a skip.
class page_fixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before the first possible skip, because TearDown() runs after a skip too and
        // writes these values back.
        saved_half_width = screen_half_width;
        saved_half_height = screen_half_height;
        w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        load_gl_extensions();
        if (!has_framebuffer_object)
            GTEST_SKIP() << "no framebuffer objects";
        glext.glGenFramebuffersEXT(1, &framebuffer);
        glext.glGenRenderbuffersEXT(1, &colour_buffer);
    }
    void TearDown() override
    {
        // A non-zero name means SetUp() got past both skips, so the extension functions are
        // loaded. The deletes need the context, so they come before the window closes.
        if (framebuffer) {
            glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            glext.glDeleteRenderbuffersEXT(1, &colour_buffer);
            glext.glDeleteFramebuffersEXT(1, &framebuffer);
        }
        if (w)
            close_gl_window(w);
        screen_half_width = saved_half_width;
        screen_half_height = saved_half_height;
    }

    // Draw into a width x height picture cleared to black.
    void use_size(int32_t width, int32_t height)
    {
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glext.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour_buffer);
        glext.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        glext.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                     colour_buffer);
        // On failure this returns from use_size() alone, with the window size still the old one.
        ASSERT_EQ(glext.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT), (GLenum)GL_FRAMEBUFFER_COMPLETE_EXT);
        window_width = width;
        window_height = height;
        set_projection((float)width, (float)height, 110);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    struct rgb {
        int r, g, b;
    };
    rgb pixel(int32_t x, int32_t y)
    {
        uint8_t p[4] = {};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // GL counts rows from the bottom, so y is flipped: in a picture 48 high, y = 0 reads row
        // 47.
        glReadPixels(x, window_height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return rgb{p[0], p[1], p[2]};
    }
    // A box colour blended once over a background grey level (0..1).
    static rgb over(colour c, float background)
    {
        // Rounds to the nearest byte: v = 1 with alpha 0.5 over 0.2 gives 0.6 * 255 = 153.
        auto mix = [&](float v) { return (int)std::lround((v * c.a + background * (1 - c.a)) * 255); };
        return rgb{mix(c.r), mix(c.g), mix(c.b)};
    }
    static bool near(rgb a, rgb b, int tolerance = 3)
    {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }

    window *w = nullptr;
    uint32_t framebuffer = 0, colour_buffer = 0;
    float saved_half_width = 0, saved_half_height = 0;
};

// Lets gtest print a rectangle's corners when a comparison fails.
inline std::ostream &operator<<(std::ostream &out, const widget_rect &r)
{
    return out << "(" << r.x0 << ", " << r.y0 << ")-(" << r.x1 << ", " << r.y1 << ")";
}
