/*
 * Runs has_gl_extension over a table of extension strings and checks that a name is found only
 * when spaces or the string's ends bound it on both sides, even if a longer word containing it
 * comes first.
 */
#include "gl/gl.h"

#include <gtest/gtest.h>

TEST(gl_extensions, names_count_only_as_whole_words)
{
    struct {
        const char *extensions;
        const char *name;
        int found;
    } rows[] = {
        {"GL_ARB_multitexture_extra GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_EXT_a GL_ARB_multitexture GL_EXT_b", "GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture_extra", "GL_ARB_multitexture", 0},
        {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
        {"GL_ARB_vertex_shader_x GL_ARB_vertex_shaderGL_ARB_vertex_shader", "GL_ARB_vertex_shader", 0},
        {"", "GL_ARB_multitexture", 0},
        {"NULL", "GL_ARB_multitexture", 0},
    };
    for (const auto &row : rows)
        EXPECT_EQ(has_gl_extension(row.extensions, row.name), row.found) << row.extensions;
}
