// The scene: flaggers, sky box, fog, sun, terrain, riders, statues,
// billboards, debug lines and lens flares, in that order.
#include "render/render_local.h"

#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

using namespace render_math;

// Draws one frame for a given eye and rotation. draw_scene first brings the frame's inputs up to
// date (flagger billboards, animations, terrain textures), then issues GL work in a fixed order,
// because the passes rely on the depth, fog, alpha and matrix state left by earlier steps. Riders
// go in two groups, split by rider_fade_factors: opaque ones before the billboards, partly faded
// ones after. Flagger state is derived afresh from race_tick and the standings and ends up in
// billboard positions and textures, so it has to be settled before draw_billboards runs.
float ghost_fade_distance = 10.0f;
int32_t hide_rider;
// draw_statues also takes its material alpha from this, so it must be back at 1 once a faded rider
// has been drawn.
float rider_alpha = 1.0f;
int32_t texture_switches;
int32_t billboards_drawn;

void draw_billboards(const float eye[3], const float rotation[9]);

namespace {

bool valid_billboard(int32_t index)
{
    return billboards.data && index >= 0 && index < billboards.count;
}

// Does no checking of its own; the index must have passed valid_billboard first.
billboard &billboard_at(int32_t index)
{
    return ((billboard *)billboards.data)[index];
}

// A billboard takes a new texture with its animation restarted now.
void change_billboard_texture(billboard &b, int32_t texture)
{
    // Leaving early keeps a running animation going; without this, calling every frame would
    // restart it every frame.
    if (b.texture == texture)
        return;
    if (b.texture)
        stop_animation((uint32_t)b.texture);
    if (texture)
        start_animation((uint32_t)texture, race_tick);
    b.texture = texture;
}

bool online()
{
    return net_socket != -1;
}

// Online, a remote rider whose newest state is a second old or more.
bool silent_remote(int32_t slot)
{
    return online() && rider_kinds[slot] == 1 && slot != client_slot &&
           (int64_t)race_tick - (int64_t)slot_last_tick[slot] >= 128;
}

// Moves the start flagger from its start point to its walk-off point by the progress p that
// start_flagger_texture reports, and picks the matching texture.
void update_start_flagger(double t, double t0)
{
    if (!valid_billboard(start_flagger.billboard))
        return;
    billboard &b = billboard_at(start_flagger.billboard);
    float p;
    int32_t slot = start_flagger_texture(t, t0, start_flagger.walk_time, &p);
    const float *s = start_flagger.start, *w = start_flagger.walk_off;
    b.x = s[0] + p * (w[0] - s[0]);
    b.z = s[2] + p * (w[2] - s[2]);
    // Sampled at the x and z just set, so the flagger follows the ground as it walks. The y values
    // of both end points are heights above the terrain, not absolute ones.
    float ground = track_terrain && track_terrain->heights ? terrain_height(track_terrain, b.x, b.z) : 0.0f;
    b.y = ground + s[1] + p * (w[1] - s[1]);
    change_billboard_texture(b, start_flagger.textures[slot - 1]);
}

// Chooses the lap flagger's texture from the laps completed by the first rider in the standings;
// with no standings the count is 0.
void update_lap_flagger()
{
    if (!valid_billboard(lap_flagger.billboard))
        return;
    int32_t g = standings_count > 0 ? standings[0].gates_passed : 0;
    int32_t laps = 0;
    // A lap counts from one gate before its full length. With a first lap of 10 and normal laps of
    // 8, 8 gates give 0 laps, 9 give (9 - 10 + 1) / 8 + 1 = 1, and 17 give 2. Without a normal lap
    // length the count stays at 1, which also avoids dividing by zero.
    if (g + 1 >= first_lap_length)
        laps = normal_lap_length > 0 ? (g - first_lap_length + 1) / normal_lap_length + 1 : 1;
    int32_t slot = 1;
    // The order settles overlaps: in a short race the halfway lap can also be the last but one,
    // and then slot 3 wins over slot 2.
    if (laps >= final_lap)
        slot = 4;
    else if (laps + 1 == final_lap)
        slot = 3;
    else if (laps == halfway_lap)
        slot = 2;
    change_billboard_texture(billboard_at(lap_flagger.billboard), lap_flagger.textures[slot - 1]);
}

// Checkpoints where a stopped rider is due get their flagged mark.
void flag_checkpoints()
{
    if (!checkpoints)
        return;
    // Flags are rebuilt from nothing on each call, so a mark disappears once its rider moves on.
    for (int32_t i = 0; i < checkpoint_count; ++i)
        checkpoints[i].flags = 0;
    int32_t lap_entries = first_lap_length + normal_lap_length;
    for (int32_t k = 0; k < standings_count; ++k) {
        int32_t slot = standings[k].slot;
        if (slot < 0 || slot >= rider_slot_count || !riders[slot] || silent_remote(slot))
            continue;
        const rider *r = riders[slot];
        if (!rider_stopped_unfinished(r))
            continue;
        int32_t n = r->gates_passed;
        // Later laps repeat the second part of lap_sequence. With lengths 10 and 8, 20 gates
        // passed gives 10 + (20 - 10) % 8 = entry 12.
        if (n >= first_lap_length) {
            if (normal_lap_length <= 0)
                continue;
            n = first_lap_length + (n - first_lap_length) % normal_lap_length;
        }
        if (n < 0 || n >= lap_entries)
            continue;
        int32_t c = lap_sequence[n];
        // Entries at or above not_switch_point carry that offset on top of the checkpoint index;
        // it is taken off before the range check.
        if (c >= not_switch_point)
            c -= not_switch_point;
        if (c >= 0 && c < checkpoint_count)
            checkpoints[c].flags = 1;
    }
    const flagger *list = (const flagger *)flaggers.data;
    for (int32_t i = 0; list && i < flaggers.count; ++i) {
        const flagger &f = list[i];
        if (!valid_billboard(f.billboard))
            continue;
        // One flagger may watch several checkpoints; a single flagged one is enough for the
        // warning texture.
        bool warn = false;
        for (int32_t c : f.checkpoints)
            if (c >= 0 && c < checkpoint_count && checkpoints[c].flags)
                warn = true;
        billboard_at(f.billboard).texture = warn ? f.warning_texture : f.normal_texture;
    }
}

void update_flaggers()
{
    if (!lap_sequence || first_lap_length + normal_lap_length <= 0)
        return;
    double t = race_tick * tick_length;
    // The start moment is rounded down to a whole second, and the flagger's phases are timed from
    // there.
    double t0 = std::floor(tick_length * start_ready_tick);
    update_start_flagger(t, t0);
    update_lap_flagger();
    flag_checkpoints();
}

void draw_sky_box()
{
    static const float corners[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
    };
    // Half a texel in from the edges so that faces do not bleed into each other.
    static const float uv[4][2] = {
        {1.0f / 128, 1.0f / 128}, {1.0f / 128, 127.0f / 128}, {127.0f / 128, 127.0f / 128}, {127.0f / 128, 1.0f / 128}};
    // The box must leave no depth behind, or its walls could hide scenery farther away than they
    // are.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Called while the matrix holds the camera rotation but not yet the translation, so the box
    // stays centred on the eye however far it travels.
    glPushMatrix();
    glScalef(2886, 2886, 2886);
    for (int face = 0; face < 5; ++face) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)sky_textures[face]);
        glBegin(GL_QUADS);
        for (int k = 0; k < 4; ++k) {
            glTexCoord2fv(uv[k]);
            glVertex3fv(corners[face][k]);
        }
        glEnd();
    }
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDepthMask(GL_TRUE);
}


// Fade factor of every slot's rider (1 opaque, 0 invisible).
void rider_fade_factors(float factors[rider_slot_count])
{
    int32_t local = -1;
    for (int32_t i = 0; i < rider_slot_count; ++i) {
        factors[i] = 1;
        if (local < 0 && riders[i] && rider_kinds[i] == 0)
            local = i;
    }
    // Offline, kind 1 riders fade with their distance from the first kind 0 rider. With no such
    // rider there is nothing to measure from, and all factors stay 1.
    if (!online()) {
        if (local < 0)
            return;
        vec3 me = load(dBodyGetPosition(rider_frame_body(riders[local])));
        for (int32_t i = 0; i < rider_slot_count; ++i)
            if (riders[i] && rider_kinds[i] == 1)
                factors[i] = ghost_fade_factor(length(load(dBodyGetPosition(rider_frame_body(riders[i]))) - me),
                                               ghost_fade_distance);
        return;
    }
    if (client_slot < 0 || client_slot >= rider_slot_count || !riders[client_slot])
        return;
    bool me_out = is_rider_out_of_contention(riders[client_slot]) != 0;
    for (int32_t i = 0; i < rider_slot_count; ++i) {
        if (!riders[i] || rider_kinds[i] != 1)
            continue;
        // Online there is no gradual fade: a rider is opaque or gone. Riders out of contention
        // vanish for a client still racing, but show again once that client is out too.
        if (silent_remote(i) || (!me_out && is_rider_out_of_contention(riders[i])))
            factors[i] = 0;
    }
}

int32_t drawing_kind(int32_t slot, int32_t watched_slot)
{
    if (slot != watched_slot)
        return 0;
    return hide_rider ? 1 : 2;
}

// Draws the sample lines of the first lap's segments, blended and without depth writes, so they do
// not hide what is drawn later.
void draw_racing_lines(const float eye[3])
{
    if (!segment_lines)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    vec3 e = load(eye);
    for (int32_t s = 0; s < first_lap_segments; ++s)
        for (int32_t k = 0; k < lines_per_segment; ++k) {
            const line_slot &line = segment_lines[s * lines_per_segment + k];
            if (line.count <= 0 || !line.samples)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int32_t i = 0; i < line.count; ++i) {
                vec3 p = {line.samples[i].x, line.samples[i].y, line.samples[i].z};
                vec3 d = p - e;
                // Opacity falls with the squared distance: 0.9 at 10 units, then the floor of
                // 0.0625 from about 31 units on, so far lines stay faintly visible.
                glColor4f(1, 1, 1, clampf(1 - dot(d, d) * 0.001f, 0.0625f, 1));
                glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
}

} // namespace

// GL transforms the light position by the modelview matrix current at this call, so the camera
// rotation must already be loaded. The fourth component 0 makes it a direction, which the
// translation does not affect.
void set_sun_light()
{
    const lighting &l = track_lighting;
    const float position[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const float ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const float sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    const float global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

// Returns a texture slot from 1 to 5 and the walk progress. With t0 = 12 and a walk of 4 seconds:
// 12.05 gives 1, 12.2 gives 2, 12.5 gives 3, 14 gives 4 with progress 0.25, and 17 gives 5.
// Progress is written before any return, so callers can use it in every phase.
int32_t start_flagger_texture(double t, double t0, float walk_time, float *progress)
{
    double walk_start = t0 + 1;
    double p;
    if (walk_time > 0)
        p = std::clamp((t - walk_start) / walk_time, 0.0, 1.0);
    else
        p = t >= walk_start ? 1.0 : 0.0;  // no walk: there at once
    *progress = (float)p;
    if (t < t0 + 0.1)
        return 1;
    if (t < t0 + 0.4)
        return 2;
    if (t < walk_start)
        return 3;
    if (t >= walk_start + walk_time)
        return 5;
    return 4;
}

// Invisible up to half the fade distance, then rising linearly to opaque. With a distance of 10: 5
// gives 0, 7.5 gives 0.5 and 10 gives 1.
float ghost_fade_factor(float d, float fade_distance)
{
    if (!(fade_distance > 0))
        return 1;  // no fade distance fades nothing
    float half = fade_distance / 2;
    return clampf((d - half) / (fade_distance - half), 0, 1);
}

void draw_scene(const float eye[3], const float rotation[9], float field_of_view, int32_t watched_slot)
{
    drawn_vertex_count = drawn_triangle_count = 0;
    program_switches = texture_switches = billboards_drawn = 0;
    update_flaggers();
    update_animations(race_tick);

    store(camera_position, load(eye));
    for (int k = 0; k < 9; ++k)
        camera_rotation[k] = rotation[k];
    terrain *t = track_terrain && track_terrain->heights ? track_terrain : nullptr;
    if (t) {
        store(t->camera_position, load(eye));
        // The camera looks down its own negative z axis, hence the minus sign.
        store(t->view_direction, -column(rotation, 2));
        update_terrain_textures(t);
    }

    set_projection((float)window_width, (float)window_height, field_of_view);
    load_camera_rotation(rotation);
    if (use_shader)
        set_env_matrix(rotation);

    // GL writes no depth while the test is disabled, so it is enabled with a function that passes
    // everything. The terrain's depth is then there for the later passes to test against.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    if (fugly) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky_box();
    }
    bool fog = fog_density > 0;
    if (fog)
        glEnable(GL_FOG);
    // Comes after the sky box, which needs rotation alone; everything from here on is placed in
    // world coordinates.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    set_sun_light();

    if (t)
        draw_terrain(t);
    // From here on things are hidden by nearer terrain and objects. Equality has to pass, because
    // the statues' reflection pass draws over surfaces already in the depth buffer.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);

    float factors[rider_slot_count];
    rider_fade_factors(factors);
    for (int32_t i = 0; i < rider_slot_count; ++i)
        if (riders[i] && factors[i] >= 1)
            draw_rider(riders[i], drawing_kind(i, watched_slot), eye);

    draw_statues(eye);
    glDisable(GL_ALPHA_TEST);
    draw_billboards(eye, rotation);

    // Faded riders wait until the alpha test is off, since a factor such as 0.5 would fail its
    // 0.75 threshold, and until what should show through them is drawn. Factor 0 draws nothing.
    for (int32_t i = 0; i < rider_slot_count; ++i)
        if (riders[i] && factors[i] < 1 && factors[i] > 0) {
            rider_alpha = factors[i];
            draw_rider(riders[i], drawing_kind(i, watched_slot), eye);
            rider_alpha = 1;
        }
    if (use_shader)
        use_shader_program(0);
    if (verbose >= 2)
        draw_racing_lines(eye);

    if (fog)
        glDisable(GL_FOG);
    // The flares get eye and rotation as arguments and start from an identity matrix, with fog off
    // and a depth function that rejects nothing.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_lens_flares(eye, rotation);
}
