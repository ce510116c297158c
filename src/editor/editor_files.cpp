// The editor's files: the gradients in the track's edinfo, and the export of
// the track as a POV-Ray scene, track.pov.
#include "editor/editor_local.h"
#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "track/track.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Lowest and highest height that terrain.png stands for. It is noted when the track is read and
// after a successful terrain save, not while heights are edited, so that write_ground scales the
// picture as it is on disk.
float terrain_file_range[2];

namespace {

constexpr size_t edinfo_line_length = 1000;

std::string track_file(const char *name)
{
    // The callers check track_dir first, since a null pointer cannot be joined to a string.
    return std::string("@") + track_dir + "/" + name;
}

const char *skip_space(const char *p)
{
    while (*p && isspace((unsigned char)*p))
        p++;
    return p;
}

// The keyword at the start of the line, followed by white space or the end;
// the rest of the line, or NULL.
const char *after_keyword(const char *line, const char *keyword)
{
    const size_t length = strlen(keyword);
    if (strncmp(line, keyword, length) != 0)
        return nullptr;
    // Keeps a longer word from matching: "add_points" is not "add_point".
    const char next = line[length];
    if (next != '\0' && !isspace((unsigned char)next))
        return nullptr;
    return line + length;
}

// `count` finite floats in a row; false when one is missing or not finite.
bool read_floats(const char **p, float *out, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        char *end;
        out[k] = strtof(*p, &end);
        // strtof accepts "nan" and "inf" and turns an overflow such as 1e50 into infinity, so
        // finiteness needs its own test. On failure `out` is partly written and must not be used.
        if (end == *p || !std::isfinite(out[k]))
            return false;
        *p = end;
    }
    return true;
}

// Lines build on each other through the selection: add_gradient selects the gradient it makes, and
// add_point appends to whichever is selected. Other lines are ignored.
void read_edinfo_line(const char *line)
{
    line = skip_space(line);
    if (const char *rest = after_keyword(line, "add_gradient")) {
        float ends[4];
        if (!read_floats(&rest, ends, 4))
            return;
        // The count tells whether new_gradient added one; without this check a failure would
        // overwrite the gradient selected before.
        const int32_t before = gradients.count;
        new_gradient();
        gradient *g = selected_gradient_record();
        if (!g || gradients.count == before)
            return;
        g->x0 = ends[0];
        g->z0 = ends[1];
        g->x1 = ends[2];
        g->z1 = ends[3];
        // Drops whatever points the new gradient starts with, so that it holds just those of the
        // add_point lines that follow.
        g->points.count = 0;
        g->segment_types.count = 0;
        selected_point = -1;
        return;
    }
    if (const char *rest = after_keyword(line, "add_point")) {
        gradient *g = selected_gradient_record();
        if (!g)
            return;
        char *end;
        const int64_t type = strtoll(rest, &end, 10);
        if (end == rest)
            return;
        rest = end;
        float values[2];
        if (!read_floats(&rest, values, 2))
            return;
        const gradient_point p{values[0], values[1]};
        // "add_point 1 30 5" adds a point at t = 30 with height 5 that starts a curve; a number
        // other than 1 makes a line. write_edinfo writes the stored type as a number, so this test
        // and the enumeration belong together.
        const uint8_t segment = type == 1 ? segment_curve : segment_line;
        // Points and types are parallel arrays: when the type cannot be added, the point is taken
        // back.
        if (growable_append(&g->points, &p) && !growable_append(&g->segment_types, &segment))
            g->points.count--;
    }
}

// A name written into a POV-Ray string: backslashes and quotes escaped, so
// that a name can neither end the string nor add directives.
void write_pov_string(stream *s, const char *text)
{
    for (const char *p = text; *p; p++) {
        if (*p == '\\' || *p == '"')
            stream_putc(s, '\\');
        stream_putc(s, (unsigned char)*p);
    }
}

bool is_ppm_name(const char *name)
{
    const size_t length = strlen(name);
    return length >= 5 && strcmp(name + length - 4, ".ppm") == 0;
}

void write_statue_declarations(stream *s)
{
    const statue *list = (const statue *)statues.data;
    const int32_t count = statues.data ? statues.count : 0;
    // Later statues whose model is declared already.
    std::vector<uint8_t> declared((size_t)count, 0);
    for (int32_t k = 0; k < count; k++) {
        if (!list[k].mesh || declared[(size_t)k])
            continue;
        const char *name = get_model_name(list[k].mesh);
        // Compares names rather than mesh pointers, because the identifier is made from the name.
        // Statues sharing a model name thus share one declaration.
        for (int32_t later = k + 1; later < count; later++)
            if (list[later].mesh && strcmp(get_model_name(list[later].mesh), name) == 0)
                declared[(size_t)later] = 1;
        stream_printf(s, "#declare ");
        write_pov_identifier(s, name);
        stream_printf(s, " = ");
        write_model_povray(list[k].mesh, s);
    }
}

void write_statue_union(stream *s)
{
    const statue *list = (const statue *)statues.data;
    const int32_t count = statues.data ? statues.count : 0;
    if (count == 0)
        return;
    stream_printf(s, "#declare statues = union {\n");
    for (int32_t k = 0; k < count; k++) {
        const statue &st = list[k];
        if (!st.mesh)
            continue;
        stream_printf(s, "\tobject {\n\t\t");
        write_pov_identifier(s, get_model_name(st.mesh));
        stream_printf(s, "\n");
        const char *texture = st.texture ? get_texture_name((uint32_t)st.texture) : nullptr;
        if (texture) {
            stream_printf(s, "\t\ttexture { uv_mapping pigment { image_map { %s \"", is_ppm_name(texture) ? "ppm" : "png");
            write_pov_string(s, texture[0] == '@' ? texture + 1 : texture);
            stream_printf(s, "\"} } scale <1,-1,1> }\n");
        }
        const float *R = st.rotation;
        // POV-Ray lists the images of the x, y and z axes in turn. These are the columns of R,
        // hence the same reordering as for OpenGL when the editor draws statues.
        stream_printf(s, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", R[0], R[3], R[6], R[1], R[4], R[7], R[2],
                      R[5], R[8]);
        stream_printf(s, "\t\ttranslate <%f,%f,%f>\n", st.x, st.y, st.z);
        stream_printf(s, "\t}\n");
    }
    stream_printf(s, "}\n");
}

void write_billboard_union(stream *s)
{
    stream_printf(s, "#declare billboards = union {\n");
    const billboard *list = (const billboard *)billboards.data;
    for (int32_t k = 0; list && k < billboards.count; k++) {
        const char *texture = list[k].texture ? get_texture_name((uint32_t)list[k].texture) : nullptr;
        if (!texture)
            continue;
        stream_printf(s, "object {\n\t");
        write_pov_identifier(s, texture);
        stream_printf(s, "()\n\ttranslate <%f,%f,%f>\n}\n", list[k].x, list[k].y, list[k].z);
    }
    stream_printf(s, "}\n");
}

void write_ground(stream *s, const terrain *t)
{
    stream_printf(s, "#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    // A height field fills the unit cube. The first two steps mirror it, turning z into 1 - z,
    // before it is stretched to world size. With a range of 10 to 35 the height scale is 25 and
    // the lift below is 10, so a half-bright sample ends at 22.5.
    stream_printf(s, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", t->world_width,
                  terrain_file_range[1] - terrain_file_range[0], t->world_width);
    stream_printf(s, "\ttranslate <0,%f,0>\n}\n", terrain_file_range[0]);
}

} // namespace

void note_terrain_file_range()
{
    if (!editor_terrain)
        return;
    terrain_file_range[0] = editor_terrain->min_height;
    terrain_file_range[1] = editor_terrain->max_height;
}

void read_edinfo_file()
{
    // Comes before the early returns, so the range is noted even for a track without an edinfo.
    note_terrain_file_range();
    if (!track_dir)
        return;
    stream *s = open_file(track_file("edinfo").c_str(), "rb");
    if (!s)
        return;
    char line[edinfo_line_length + 1];
    while (stream_gets(s, line, sizeof line))
        read_edinfo_line(line);
    close_file(s);
    set_editor_status("OK");
}

int write_edinfo()
{
    stream *s = track_dir ? open_user_replacing_file(track_file("edinfo").c_str(), "wb") : nullptr;
    if (!s) {
        console_print("Can't open 'edinfo'\n");
        return 0;
    }
    const gradient *list = (const gradient *)gradients.data;
    // A gradient's points have to follow its own line directly, since the reader adds points to
    // the gradient made last.
    for (int32_t k = 0; list && k < gradients.count; k++) {
        const gradient &g = list[k];
        stream_printf(s, "add_gradient %f %f %f %f\n", g.x0, g.z0, g.x1, g.z1);
        for (int32_t p = 0; p < gradient_point_count(&g); p++)
            stream_printf(s, "add_point %d %f %f\n", (int)gradient_types(&g)[p], gradient_points(&g)[p].t,
                          gradient_points(&g)[p].height);
    }
    if (!commit_file(s)) {
        console_print("Can't write 'edinfo'\n");
        return 0;
    }
    return 1;
}

void write_pov_identifier(stream *s, const char *name)
{
    if (name[0] == '@')
        name++;
    const char *start = strrchr(name, '/');
    // The slash itself is kept and comes out as an underscore: "@a/sign-1.png" gives "_sign_1",
    // while "sign-1.png" gives "sign_1". Declarations and uses both go through here, so they
    // agree.
    if (!start)
        start = name;
    // Searched from the last slash on, so a dot in a directory name does not cut the name short.
    const char *dot = strrchr(start, '.');
    const char *end = dot ? dot : start + strlen(start);
    if (start < end && isdigit((unsigned char)*start))
        stream_putc(s, '_');
    for (const char *p = start; p < end; p++)
        stream_putc(s, isalnum((unsigned char)*p) ? *p : '_');
}

int export_pov_scene()
{
    if (!editor_terrain || !track_dir)
        return 0;
    stream *s = open_user_replacing_file(track_file("track.pov").c_str(), "wb");
    if (!s)
        return 0;
    // POV-Ray needs an identifier declared before it is used, so the models come before the union
    // that places them.
    write_statue_declarations(s);
    write_statue_union(s);
    write_billboard_union(s);
    write_ground(s, editor_terrain);
    return commit_file(s);
}
