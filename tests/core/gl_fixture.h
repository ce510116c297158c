// A GL window for the asset tests; the test is skipped without a display.
#pragma once

#include "core/core.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

// Opens a window before each test and closes it afterwards, so the static helpers have a current
// GL context to query. They leave texture 0 bound, not whatever was bound before, so a test must
// bind its texture again after calling them.
class core_gl_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = open_gl_window("Kestrun test", 128, 96, 32, 8, 24, 0, 0);
        // The skip returns from SetUp at once, but TearDown still runs, hence its null check.
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        glViewport(0, 0, 128, 96);
    }
    void TearDown() override
    {
        if (w)
            close_gl_window(w);
    }

    // Width of a texture's level.
    static int level_width(uint32_t name, int level)
    {
        GLint width = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
        glBindTexture(GL_TEXTURE_2D, 0);
        return width;
    }
    static int level_height(uint32_t name, int level)
    {
        GLint height = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
        glBindTexture(GL_TEXTURE_2D, 0);
        return height;
    }
    // The first RGBA pixel of a texture's level 0.
    static void first_pixel(uint32_t name, uint8_t rgba[4])
    {
        int w = level_width(name, 0), h = level_height(name, 0);
        // glGetTexImage copies the whole level, so the buffer needs 4 bytes for each pixel
        // although one pixel is kept.
        std::vector<uint8_t> all((size_t)w * h * 4);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, all.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        memcpy(rgba, all.data(), 4);
    }

    window *w = nullptr;
};
