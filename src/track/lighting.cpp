// The lighting file: sun, ambient light, sky box, fog, clipping planes and
// lens flares of a track.
#include "track/track.h"
#include "track/track_local.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// Rebuilds a track's lighting state from its lighting file. read_lighting puts every global back
// to its default, lets read_lighting_lines overwrite what the file names, then clamps the clipping
// planes, normalises the sun vector, fills the sky slots that are still 0 and hands the fog to
// OpenGL. Flares are the one part built over several lines: elements collect in a pending flare
// until a position line closes it.
const lighting default_lighting = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f, 0,
};
lighting track_lighting = default_lighting;
int32_t sky_textures[5];
int32_t sky_env_texture;
float fog_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
float fog_density;
growable_array flares;

namespace {

// Gives a flare without elements: white, half size 1 and kind 1, the kind that flare_vector also
// sets.
void start_flare(flare *f)
{
    *f = flare{};
    f->kind = 1;
    for (int32_t k = 0; k < flare_elements; k++) {
        f->color[k][0] = f->color[k][1] = f->color[k][2] = 1.0f;
        f->half_size[k] = 1.0f;
    }
}

// Towards the sun, of unit length; a zero or broken vector falls back to the default.
void normalise_sun(float v[3])
{
    double length = std::sqrt((double)v[0] * v[0] + (double)v[1] * v[1] + (double)v[2] * v[2]);
    // Written as a negated comparison so that a NaN length is caught along with zero.
    if (!(length > 0.0) || !std::isfinite(length)) {
        for (int k = 0; k < 3; k++)
            v[k] = default_lighting.sun_vector[k];
        // The default vector is (1, 1, 1), of length sqrt(3), so each component ends as about
        // 0.577.
        length = std::sqrt(3.0);
    }
    for (int k = 0; k < 3; k++)
        v[k] = (float)(v[k] / length);
}

void read_vector(const char *value, float v[3])
{
    // sscanf stops at the first mismatch, so components it does not reach keep their former
    // values; v must hold usable ones beforehand.
    sscanf(value, " [ %f %f %f ]", &v[0], &v[1], &v[2]);
}

void read_lighting_lines(stream *s)
{
    // The order fixes the slot in sky_textures and has to match sky_defaults in read_lighting.
    static const char *const sky_keys[5] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
    // Elements belong to the next flare_point or flare_vector line, so they must stand before it;
    // elements left over at the end of the file are dropped.
    flare pending;
    start_flare(&pending);
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        char *value;
        char *key = split_keyword_line(line, " \t", &value);
        if (!*key)
            continue;

        lighting &l = track_lighting;
        int sky = -1;
        for (int k = 0; k < 5; k++)
            if (strcmp(key, sky_keys[k]) == 0)
                sky = k;
        if (sky >= 0) {
            sky_textures[sky] = load_track_texture(value);
        } else if (strcmp(key, "sun_vector") == 0) {
            read_vector(value, l.sun_vector);
        } else if (strcmp(key, "sun_color") == 0) {
            read_vector(value, l.sun_color);
        } else if (strcmp(key, "ambient") == 0) {
            read_vector(value, l.ambient);
        } else if (strcmp(key, "global_ambient") == 0) {
            read_vector(value, l.global_ambient);
        } else if (strcmp(key, "sky_env") == 0) {
            sky_env_texture = load_track_texture(value);
        } else if (strcmp(key, "flare_element") == 0) {
            // The element arrays have flare_elements slots; further elements of the same flare are
            // ignored.
            if (pending.count >= flare_elements)
                continue;
            float a, b, r, g, bl, half;
            char name[1024];
            // All seven fields must parse before count moves, so a malformed line leaves no
            // half-filled element.
            if (sscanf(value, " [ %f %f ] [ %f %f %f ] %f %1023s", &a, &b, &r, &g, &bl, &half, name) == 7) {
                int32_t k = pending.count++;
                pending.placement[k][0] = a;
                pending.placement[k][1] = b;
                pending.color[k][0] = r;
                pending.color[k][1] = g;
                pending.color[k][2] = bl;
                pending.half_size[k] = half;
                pending.texture[k] = load_track_texture(name);
            }
        } else if (strcmp(key, "flare_point") == 0 || strcmp(key, "flare_vector") == 0) {
            read_vector(value, pending.position);
            pending.kind = strcmp(key, "flare_point") == 0 ? 0 : 1;
            growable_append(&flares, &pending);
            // Start afresh, or the next flare would inherit these elements.
            start_flare(&pending);
        } else if (strcmp(key, "fog") == 0) {
            float r, g, b, density;
            // Parsed into locals first: a line with a missing number changes neither colour nor
            // density.
            if (sscanf(value, " [ %f %f %f ] %f", &r, &g, &b, &density) == 4) {
                fog_color[0] = r;
                fog_color[1] = g;
                fog_color[2] = b;
                fog_color[3] = 1.0f;
                fog_density = density;
            }
        } else if (strcmp(key, "dynamic_lighting") == 0) {
            int32_t flag;
            if (sscanf(value, "%d", &flag) == 1)
                l.dynamic_lighting = flag > 0;
        } else if (strcmp(key, "near_plane") == 0) {
            sscanf(value, "%f", &l.near_plane);
        } else if (strcmp(key, "far_plane") == 0) {
            sscanf(value, "%f", &l.far_plane);
        } else {
            char message[1024];
            // An unknown keyword ends the reading, but what earlier lines set stays in force. The
            // precision of 950 leaves room in the buffer for the rest of the text.
            snprintf(message, sizeof message, "Error reading lighting: Unknown identifier '%.950s'\n", key);
            console_print(message);
            return;
        }
    }
}

} // namespace

void read_lighting(const char *file_name)
{
    // Drops the flares of the track loaded before.
    growable_free(&flares);
    growable_init(&flares, sizeof(flare));
    // Must come before the reading, since absent keywords and half-read vectors keep what is
    // stored here.
    track_lighting = default_lighting;
    // 0 marks a slot as unfilled, which the default textures below rely on.
    for (int32_t &sky : sky_textures)
        sky = 0;
    sky_env_texture = 0;
    fog_density = 0.0f;

    stream *s = open_file(file_name, "rb");
    if (!s) {
        normalise_sun(track_lighting.sun_vector);
        return;
    }
    read_lighting_lines(s);
    close_file(s);

    lighting &l = track_lighting;
    // NaN fails both comparisons and would stay; take the nearer bound's default side.
    if (!(l.near_plane >= 1.0f / 1024.0f))
        l.near_plane = 1.0f / 1024.0f;
    // The near plane is settled before the far plane is compared with it: near 2 and far 0.5 both
    // end as 0.875.
    if (l.near_plane > 0.875f)
        l.near_plane = 0.875f;
    if (!(l.far_plane >= l.near_plane))
        l.far_plane = l.near_plane;
    if (l.far_plane > 1048576.0f)
        l.far_plane = 1048576.0f;
    normalise_sun(l.sun_vector);

    static const char *const sky_defaults[5] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm",
                                                "@sky-u.ppm"};
    for (int k = 0; k < 5; k++)
        if (!sky_textures[k])
            sky_textures[k] = (int32_t)load_texture(sky_defaults[k]);
    if (!sky_env_texture)
        sky_env_texture = (int32_t)load_texture("@sky-env.ppm");

    glFogi(GL_FOG_MODE, GL_EXP);
    // In GL_EXP mode the fog factor is exp(-density * distance), so the default density of 0 means
    // no fog.
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_color);
}
