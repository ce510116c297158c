// GL strings, extension flags and the extension entry points.
#include "gl/gl.h"

#include <cstdio>
#include <cstring>

// One call to load_gl_extensions fills these globals from the current context: first the strings,
// then the version and flags parsed from them, then the glext table. Until then the strings read
// "NULL", the flags and entry points are zero, and one texture unit is assumed. The wrappers at
// the end check glext before calling, so they do nothing when an entry point is missing.
const char *gl_vendor = "NULL";
const char *gl_renderer = "NULL";
const char *gl_version = "NULL";
const char *gl_extensions = "NULL";
int32_t gl_major_version;
int32_t gl_minor_version;

int32_t has_multitexture;
int32_t has_vertex_shader;
int32_t has_fragment_shader;
int32_t has_generate_mipmap;
int32_t has_framebuffer_object;
int32_t texture_units = 1;

gl_extension_functions glext;

namespace {

const char *gl_string(GLenum name)
{
    // glGetString returns null on failure; the literal keeps the strstr and sscanf calls on these
    // strings valid.
    const char *text = (const char *)glGetString(name);
    return text ? text : "NULL";
}

} // namespace

int has_gl_extension(const char *extensions, const char *name)
{
    size_t length = strlen(name);
    if (length == 0)
        return 0;
    // A name inside a longer word does not count: look on past it.
    for (const char *at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        // The start test comes first so that at[-1] is never read before the string. Searching
        // "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" rejects the first hit, which is
        // followed by '3', and accepts the second.
        bool starts = at == extensions || at[-1] == ' ';
        bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

void load_gl_extensions()
{
    gl_vendor = gl_string(GL_VENDOR);
    gl_renderer = gl_string(GL_RENDERER);
    gl_version = gl_string(GL_VERSION);
    gl_extensions = gl_string(GL_EXTENSIONS);
    int major = 0, minor = 0;
    // "2.1.2 Mesa" gives 2 and 1; text without two numbers leaves the previous version in place.
    if (sscanf(gl_version, "%d.%d", &major, &minor) == 2) {
        gl_major_version = major;
        gl_minor_version = minor;
    }

    has_generate_mipmap = has_gl_extension(gl_extensions, "GL_SGIS_generate_mipmap");
    has_framebuffer_object = has_gl_extension(gl_extensions, "GL_EXT_framebuffer_object");
    has_multitexture = has_gl_extension(gl_extensions, "GL_ARB_multitexture");
    has_fragment_shader = has_gl_extension(gl_extensions, "GL_ARB_fragment_shader");
    has_vertex_shader = has_gl_extension(gl_extensions, "GL_ARB_vertex_shader");

    texture_units = 1;
    if (has_multitexture) {
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        texture_units = units;
        log_printf("%d texture units\n", texture_units);
    }

// #name turns the member's own name into the lookup string, so the two cannot differ.
#define KR_GL_LOAD(type, name) glext.name = (type)get_gl_proc_address(#name);
    KR_GL_EXTENSION_FUNCTIONS(KR_GL_LOAD)
#undef KR_GL_LOAD
}

void gl_generate_mipmap(uint32_t target)
{
    if (glext.glGenerateMipmapEXT)
        glext.glGenerateMipmapEXT(target);
}

uint32_t gl_gen_framebuffer()
{
    GLuint name = 0;
    if (has_framebuffer_object && glext.glGenFramebuffersEXT)
        glext.glGenFramebuffersEXT(1, &name);
    // Stays 0 when nothing was generated, which gl_delete_framebuffer skips.
    return name;
}

void gl_delete_framebuffer(uint32_t name)
{
    if (name && glext.glDeleteFramebuffersEXT)
        glext.glDeleteFramebuffersEXT(1, &name);
}
