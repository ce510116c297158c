// The seven shader programs: building, switching, the environment matrix
// and the bone uniforms.
#include "gl/gl.h"

#include <string>

// Slot of the program bound by use_shader_program, with 0 for fixed function. Code that binds a
// program directly must leave GL and this value in agreement, since a switch to the recorded slot
// is skipped.
int32_t current_program;
// Counts switches that reached GL; requests for the slot already in use are not counted.
int32_t program_switches;

// Made by the build from shaders/*.glsl.
extern const char shader_vertex_common_glsl[];
extern const char shader_fragment_common_glsl[];
extern const char shader_lit_vertex_glsl[];
extern const char shader_lit_fragment_glsl[];
extern const char shader_env_vertex_glsl[];
extern const char shader_env_fragment_glsl[];
extern const char shader_norm_lit_vertex_glsl[];
extern const char shader_norm_lit_fragment_glsl[];
extern const char shader_norm_env_vertex_glsl[];
extern const char shader_norm_env_fragment_glsl[];
extern const char shader_norm_spec_lit_vertex_glsl[];
extern const char shader_norm_spec_lit_fragment_glsl[];
extern const char shader_terrain_normals_vertex_glsl[];
extern const char shader_terrain_normals_fragment_glsl[];
extern const char shader_terrain_vertex_glsl[];
extern const char shader_terrain_fragment_glsl[];

namespace {

// GL objects and cached uniform locations of one slot. A handle of 0 means the object does not
// exist, which lets delete_shader_programs clean up a slot that was only partly built.
struct shader_program {
    GLhandleARB program;
    GLhandleARB vertex_shader;
    GLhandleARB fragment_shader;
    // Uniform locations, -1 until looked up.
    GLint nbones;
    GLint bone_c;
    GLint bone_t;
    GLint bone_r;
};

// Slot 0 is the fixed-function pipeline (handle 0).
shader_program shader_programs[shader_slot_count];

// `envmat` of "env" (slot 2) and "norm_env" (slot 4), -1 until looked up.
GLint env_matrix_location[2] = {-1, -1};

// Recipe for one slot; name serves only to label log output.
struct program_source {
    const char *name;
    const char *vertex;
    const char *fragment;
    bool shared_parts; // the common skinning, lighting and fog code goes first
};

// Indexed by slot, so the row order must match the slot numbers used by the sampler and
// environment matrix code. Row 0 is a placeholder that the build loop skips.
const program_source program_sources[shader_slot_count] = {
    {nullptr, nullptr, nullptr, false},
    {"lit", shader_lit_vertex_glsl, shader_lit_fragment_glsl, true},
    {"env", shader_env_vertex_glsl, shader_env_fragment_glsl, true},
    {"norm_lit", shader_norm_lit_vertex_glsl, shader_norm_lit_fragment_glsl, true},
    {"norm_env", shader_norm_env_vertex_glsl, shader_norm_env_fragment_glsl, true},
    {"norm_spec_lit", shader_norm_spec_lit_vertex_glsl, shader_norm_spec_lit_fragment_glsl, true},
    {"terrain_normals", shader_terrain_normals_vertex_glsl, shader_terrain_normals_fragment_glsl, false},
    {"terrain", shader_terrain_vertex_glsl, shader_terrain_fragment_glsl, true},
};

// Forgets handles and locations without deleting anything in GL, so live objects have to be
// deleted first. Locations go too, because they hold only for the program they were queried from.
void reset_slots()
{
    for (shader_program &slot : shader_programs)
        slot = shader_program{0, 0, 0, -1, -1, -1, -1};
    env_matrix_location[0] = env_matrix_location[1] = -1;
}

// Logs a non-empty info log; returns the object's status flag.
bool check_status(GLhandleARB object, GLenum status, const char *what, const char *name)
{
    // The reported length counts the terminator, so a length of 1 is an empty log.
    GLint length = 0;
    glext.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    if (length > 1) {
        std::string text((size_t)length, '\0');
        GLsizei written = 0;
        glext.glGetInfoLogARB(object, length, &written, text.data());
        // The written count leaves out the terminator, so this trims the buffer to the text
        // itself.
        text.resize((size_t)written);
        if (!text.empty())
            log_printf("%s for %s:\n%s\n", what, name, text.c_str());
    }
    GLint done = 0;
    glext.glGetObjectParameterivARB(object, status, &done);
    return done != 0;
}

// Returns a compiled shader that the caller owns, or 0. On a failed compile the object is deleted
// here, so the caller has nothing to release.
GLhandleARB compile_shader(GLenum kind, const char *source, const char *what, const char *name)
{
    GLhandleARB shader = glext.glCreateShaderObjectARB(kind);
    if (!shader)
        return 0;
    // The null length array tells GL that the source is zero-terminated.
    glext.glShaderSourceARB(shader, 1, &source, nullptr);
    glext.glCompileShaderARB(shader);
    if (!check_status(shader, GL_OBJECT_COMPILE_STATUS_ARB, what, name)) {
        glext.glDeleteObjectARB(shader);
        return 0;
    }
    return shader;
}

// Binds the slot's program, sets one sampler and binds slot 0 again.
void set_sampler(int32_t slot, const char *sampler, GLint unit)
{
    GLhandleARB program = shader_programs[slot].program;
    // glUniform1iARB acts on the bound program, so the program must be in use before its sampler
    // is set. current_program is not updated here; build_shader_programs sets it to 0 after the
    // last sampler.
    glext.glUseProgramObjectARB(program);
    GLint location = glext.glGetUniformLocationARB(program, sampler);
    // The location is -1 when the linked program has no active uniform of that name; the sampler
    // is then skipped.
    if (location != -1)
        glext.glUniform1iARB(location, unit);
    glext.glUseProgramObjectARB(0);
}

} // namespace

// Deletes every slot, including half-built ones, and returns to fixed function. Does nothing when
// the delete or detach entry point was not loaded.
void delete_shader_programs()
{
    if (!glext.glDeleteObjectARB || !glext.glDetachObjectARB)
        return;
    for (shader_program &slot : shader_programs) {
        // Shaders are detached first because GL only marks an attached shader for deletion and
        // keeps it alive until it is detached.
        if (slot.program && slot.vertex_shader)
            glext.glDetachObjectARB(slot.program, slot.vertex_shader);
        if (slot.program && slot.fragment_shader)
            glext.glDetachObjectARB(slot.program, slot.fragment_shader);
        if (slot.vertex_shader)
            glext.glDeleteObjectARB(slot.vertex_shader);
        if (slot.fragment_shader)
            glext.glDeleteObjectARB(slot.fragment_shader);
        if (slot.program)
            glext.glDeleteObjectARB(slot.program);
    }
    reset_slots();
    // GL keeps a deleted program alive while it is in use, so unbinding it lets the deletion
    // finish.
    if (current_program != 0 && glext.glUseProgramObjectARB)
        glext.glUseProgramObjectARB(0);
    current_program = 0;
}

// Compiles and links one slot, returning 1 on success. Any failed compile or link deletes all
// slots, not just this one, so a failed build leaves no partial set behind.
int build_shader_program(int32_t slot, const char *vertex_source, const char *fragment_source,
                         const char *name)
{
    // Slot 0 is refused because it stands for fixed function and must keep handle 0.
    if (slot < 1 || slot >= shader_slot_count || !glext.glCreateShaderObjectARB)
        return 0;
    shader_program &program = shader_programs[slot];
    program.vertex_shader = compile_shader(GL_VERTEX_SHADER_ARB, vertex_source, "vertex shader status", name);
    if (!program.vertex_shader) {
        delete_shader_programs();
        return 0;
    }
    program.fragment_shader = compile_shader(GL_FRAGMENT_SHADER_ARB, fragment_source, "fragment shader status", name);
    if (!program.fragment_shader) {
        delete_shader_programs();
        return 0;
    }
    program.program = glext.glCreateProgramObjectARB();
    glext.glAttachObjectARB(program.program, program.vertex_shader);
    glext.glAttachObjectARB(program.program, program.fragment_shader);
    glext.glLinkProgramARB(program.program);
    if (!check_status(program.program, GL_OBJECT_LINK_STATUS_ARB, "link status", name)) {
        delete_shader_programs();
        return 0;
    }
    return 1;
}

// Builds all slots or none. Returns 0 without touching GL when vertex or fragment shaders are
// unsupported.
int build_shader_programs()
{
    if (!has_vertex_shader || !has_fragment_shader)
        return 0;
    reset_slots();
    for (int32_t slot = 1; slot < shader_slot_count; slot++) {
        const program_source &source = program_sources[slot];
        // The define goes in front of all other source because the preprocessor must see MAX_BONE
        // before the code that uses it.
        std::string vertex = "#define MAX_BONE 10\n";
        std::string fragment = "#define MAX_BONE 10\n";
        if (source.shared_parts) {
            vertex += shader_vertex_common_glsl;
            fragment += shader_fragment_common_glsl;
        }
        vertex += source.vertex;
        fragment += source.fragment;
        if (!build_shader_program(slot, vertex.c_str(), fragment.c_str(), source.name))
            return 0;
    }
    // Samplers start at unit 0 after linking, so only those reading units 1 and 2 need setting.
    // This has to follow the link, which is what gives uniforms their locations.
    set_sampler(3, "nmap", 1);
    set_sampler(4, "nmap", 1);
    set_sampler(5, "nmap", 1);
    set_sampler(5, "smap", 2);
    set_sampler(6, "base", 1);
    set_sampler(7, "nmap", 1);
    set_sampler(7, "smap", 2);
    current_program = 0;
    return 1;
}

// Out-of-range slots are ignored and leave the current program bound. Slot 0 passes handle 0,
// which selects fixed function.
void use_shader_program(int32_t slot)
{
    if (slot < 0 || slot >= shader_slot_count || slot == current_program)
        return;
    glext.glUseProgramObjectARB(shader_programs[slot].program);
    current_program = slot;
    program_switches++;
}

// Gives 0 for slot 0, for a slot out of range and for one that is not built.
GLhandleARB shader_program_handle(int32_t slot)
{
    if (slot < 1 || slot >= shader_slot_count)
        return 0;
    return shader_programs[slot].program;
}

void set_env_matrix(const float rotation[9])
{
    // GL reads the matrix by columns: the rows go in as columns.
    float columns[9];
    // Turns row order into column order. For example rotation[1], row 0 and column 1, lands in
    // columns[3], which GL reads as column 1, row 0.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            columns[c * 3 + r] = rotation[r * 3 + c];
    const int32_t slots[2] = {2, 4};
    for (int i = 0; i < 2; i++) {
        // Each program keeps its own copy of the uniform, so both must be bound in turn. Going
        // through use_shader_program keeps current_program right.
        use_shader_program(slots[i]);
        GLhandleARB program = shader_programs[slots[i]].program;
        // Looked up once and then cached; while the location is still -1 the lookup is repeated on
        // each call.
        if (env_matrix_location[i] == -1 && program)
            env_matrix_location[i] = glext.glGetUniformLocationARB(program, "envmat");
        if (env_matrix_location[i] != -1)
            glext.glUniformMatrix3fvARB(env_matrix_location[i], 1, GL_FALSE, columns);
    }
    use_shader_program(0);
}

// Works on the program that use_shader_program bound last, and does nothing under fixed function.
// The arrays hold count entries each: three floats per centre and translation, nine per rotation
// in column order.
void set_bone_uniforms(int32_t count, const float *centres, const float *translations,
                       const float *rotations)
{
    if (current_program < 1 || current_program >= shader_slot_count)
        return;
    shader_program &program = shader_programs[current_program];
    // nbones stands for all four locations: while it is -1, all of them are looked up again.
    if (program.nbones == -1) {
        program.nbones = glext.glGetUniformLocationARB(program.program, "nbones");
        program.bone_c = glext.glGetUniformLocationARB(program.program, "bone_c");
        program.bone_t = glext.glGetUniformLocationARB(program.program, "bone_t");
        program.bone_r = glext.glGetUniformLocationARB(program.program, "bone_r");
    }
    glext.glUniform1iARB(program.nbones, count);
    // With a count of 0 the arrays are not read and may be null; the program keeps its earlier
    // bone values.
    if (count > 0) {
        glext.glUniform3fvARB(program.bone_c, count, centres);
        glext.glUniform3fvARB(program.bone_t, count, translations);
        glext.glUniformMatrix3fvARB(program.bone_r, count, GL_FALSE, rotations);
    }
}
