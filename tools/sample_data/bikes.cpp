// Bike, wheel and rider models and their textures, for every art base of the
// bike catalogue. Models sit in their bodies' frames (each body at its rest
// position), so every position below is taken relative to the table's.
#include "sample_data/mesh.h"
#include "sample_data/sample_data.h"

#include "sim/sim.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

using colour = band_colour;

// Builds bike, wheel, helmet and rider meshes from simple solids and writes them, with banded
// textures, into one folder. write_bike_art() walks the null-terminated catalogue; geometry_of()
// gathers a row's body positions, the model functions subtract their own body's position from
// them, and qm_text() turns each mesh into text. A mesh has a current column, the texture band of
// the shapes added next, and for the rider a current bone too, so those assignments must stay
// ahead of their shapes. A file name shared by several rows is written once.
vec3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }
vec3 minus(vec3 a, vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 plus(vec3 a, vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
vec3 times(vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// "@name.qm" -> "name.qm"
std::string file_of(const char *name) { return name[0] == '@' ? name + 1 : name; }

// Bands of the bike texture.
enum bike_band { plastic, plastic_light, rubber, metal, engine_grey, frame_paint, decal_stripe, gold };
// Bands of the wheel, rider and helmet textures.
enum wheel_band { tyre, rim, hub, spoke };
// The values are positions in the colour lists given to band_texture(), so each list must keep the
// enum's order: entry 0 of a gear list colours the jersey, entry 4 the gloves.
enum body_band { jersey, jersey_trim, pants, boots, gloves, dark };
enum helmet_band { shell, shell_stripe, goggles, peak };

colour maker_colour(const std::string &base)
{
    // rfind() with position 0 can only match at the very start, which makes this a prefix test.
    auto starts = [&base](const char *prefix) { return base.rfind(prefix, 0) == 0; };
    if (starts("cr"))
        return {205, 20, 25};
    if (starts("kx"))
        return {110, 200, 20};
    if (starts("rm"))
        return {245, 205, 0};
    if (starts("yz"))
        return {25, 60, 200};
    return {245, 110, 0}; // the sx bikes
}

// Eight colours in the order of bike_band. The main colour is used twice, for plastic and
// decal_stripe; swapping the arguments gives the alternative look.
std::vector<colour> bike_bands(colour main, colour light)
{
    return {main, light, {25, 25, 25}, {190, 190, 195}, {70, 70, 75}, {150, 150, 155}, main, {215, 170, 40}};
}

// Body positions of one catalogue row, all in the table's common frame. They become model
// coordinates only by subtracting the position of the body being drawn.
struct bike_geometry {
    vec3 frame, fork_upper, fork_lower, swingarm, pivot, front_axle, rear_axle;
    float front_tyre, rear_tyre; // outer radii
    float fork_spacing;
};

bike_geometry geometry_of(const bike_spec *s)
{
    bike_geometry g;
    g.frame = v3(s->frame_position);
    g.fork_upper = v3(s->fork_upper_position);
    g.fork_lower = v3(s->fork_lower_position);
    g.swingarm = v3(s->swingarm_position);
    g.pivot = v3(s->swingarm_pivot);
    g.front_axle = v3(s->front_wheel.position);
    g.rear_axle = v3(s->rear_wheel.position);
    // torus_radius reaches to the middle of the tube, so the tube's own radius is added to get the
    // outside of the tyre.
    g.front_tyre = s->front_wheel.torus_radius + s->front_wheel.tube_radius;
    g.rear_tyre = s->rear_wheel.torus_radius + s->rear_wheel.tube_radius;
    g.fork_spacing = s->fork_leg_spacing;
    return g;
}

std::string frame_model(const bike_geometry &g, bool two_stroke)
{
    mesh m;
    // The steering head and the swingarm pivot follow the row's table, so the tubes meet the other
    // bodies on every bike; the remaining shapes have fixed places in the frame. Negative z is
    // forward.
    vec3 head = minus(g.fork_upper, g.frame), pivot = minus(g.pivot, g.frame);
    m.column = engine_grey;
    m.box({0, -0.45f, -0.3f}, {0.26f, 0.36f, 0.42f});
    m.column = metal;
    m.box({0, 0.02f, -0.55f}, {0.2f, 0.22f, 0.2f});
    m.column = frame_paint;
    // Both sides use the same numbers with x multiplied by -1 or 1, which keeps the frame
    // symmetric.
    for (float side : {-1.0f, 1.0f}) {
        vec3 top{side * 0.12f, head[1] - 0.08f, head[2] + 0.08f};
        vec3 bend{side * 0.3f, 0.35f, 0.2f};
        vec3 low{side * 0.28f, pivot[1], pivot[2]};
        m.cylinder(top, bend, 0.06f, 0.06f, 6);
        m.cylinder(bend, low, 0.06f, 0.06f, 6);
        m.cylinder(bend, {side * 0.22f, 0.55f, 1.9f}, 0.04f, 0.04f, 6); // subframe
    }
    m.cylinder({0, head[1] - 0.12f, head[2] + 0.04f}, {0, -0.75f, -0.78f}, 0.07f, 0.07f, 6); // down tube
    m.cylinder({0, head[1] + 0.05f, head[2]}, {0, head[1] - 0.35f, head[2] + 0.18f}, 0.11f, 0.11f, 8);
    m.column = plastic;
    m.ellipsoid({0, 0.5f, -0.72f}, {0.34f, 0.22f, 0.55f});
    for (float side : {-1.0f, 1.0f})
        m.box({side * 0.37f, 0.36f, -0.9f}, {0.05f, 0.36f, 0.42f}); // shrouds
    m.column = decal_stripe;
    for (float side : {-1.0f, 1.0f})
        m.box({side * 0.405f, 0.42f, -0.98f}, {0.006f, 0.12f, 0.26f});
    m.column = engine_grey;
    for (float side : {-1.0f, 1.0f})
        m.box({side * 0.3f, 0.12f, -0.92f}, {0.05f, 0.28f, 0.2f}); // radiators
    m.column = rubber;
    m.box({0, 0.62f, 0.38f}, {0.21f, 0.07f, 0.95f}); // seat
    m.column = plastic_light;
    m.box({0, 0.6f, 1.6f}, {0.2f, 0.05f, 0.55f}); // rear fender
    m.box({0, 0.56f, 2.2f}, {0.19f, 0.04f, 0.12f});
    for (float side : {-1.0f, 1.0f})
        m.box({side * 0.3f, 0.32f, 0.85f}, {0.05f, 0.3f, 0.45f}); // side panels under the seat
    m.column = metal;
    // The exhaust tells the engines apart. The two-stroke pipe swells from radius 0.08 to 0.16 and
    // narrows to 0.1 before the silencer; the other pipe stays at 0.06 up to a thicker silencer.
    // Consecutive pieces of the pipe share an end point and end radius, so a change to one has to
    // be made to the next.
    if (two_stroke) {
        m.cylinder({0.05f, -0.05f, -0.78f}, {0.12f, -0.6f, -0.95f}, 0.08f, 0.16f, 8);
        m.cylinder({0.12f, -0.6f, -0.95f}, {0.28f, -0.35f, 0.1f}, 0.16f, 0.1f, 8);
        m.cylinder({0.3f, -0.3f, 0.2f}, {0.38f, 0.38f, 1.5f}, 0.07f, 0.12f, 8);
    } else {
        m.cylinder({0.05f, 0.0f, -0.78f}, {0.18f, -0.55f, -0.7f}, 0.06f, 0.06f, 6);
        m.cylinder({0.18f, -0.55f, -0.7f}, {0.34f, 0.3f, 0.5f}, 0.06f, 0.06f, 6);
        m.cylinder({0.36f, 0.32f, 0.6f}, {0.4f, 0.55f, 1.8f}, 0.13f, 0.12f, 10);
    }
    m.column = metal;
    m.box({-0.55f, -0.557f, 0.584f}, {0.12f, 0.03f, 0.05f}); // pegs
    m.box({0.55f, -0.557f, 0.584f}, {0.12f, 0.03f, 0.05f});
    m.column = gold;
    m.cylinder({0, 0.4f, 0.6f}, {0, -0.2f, 1.0f}, 0.07f, 0.07f, 8); // shock
    return qm_text(m, 24);
}

std::string fork_upper_model(const bike_geometry &g, const bike_spec *s)
{
    mesh m;
    vec3 axis = minus(g.fork_lower, g.fork_upper);
    float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Unit vector along the fork, so that the distances below are lengths whatever the row's fork
    // measures. The two fork positions must differ, or this divides by zero.
    vec3 down = times(axis, 1.0f / length);
    float half = g.fork_spacing * 0.5f;
    m.column = metal;
    m.box({0, 0.06f, 0}, {half + 0.12f, 0.05f, 0.12f});
    vec3 lower_clamp = times(down, 0.45f);
    m.box(lower_clamp, {half + 0.12f, 0.05f, 0.12f});
    m.column = gold;
    for (float side : {-1.0f, 1.0f})
        m.cylinder({side * half, 0.12f, 0}, plus({side * half, 0, 0}, times(down, 0.95f)), 0.1f, 0.1f, 10);
    // The grips are used as they stand in the table, without subtracting fork_upper: they are
    // already relative to this body.
    vec3 left = v3(s->left_grip), right = v3(s->right_grip);
    m.column = metal;
    // The metal bar ends at 72 percent of the grip's x and the rubber runs from there to 106
    // percent, so the grip point itself lies inside the rubber.
    vec3 bar_left{left[0] * 0.72f, left[1], left[2]}, bar_right{right[0] * 0.72f, right[1], right[2]};
    m.cylinder(bar_left, bar_right, 0.045f, 0.045f, 6);
    m.cylinder({-0.18f, 0.1f, 0.02f}, {-0.3f, left[1] - 0.02f, left[2] - 0.02f}, 0.05f, 0.045f, 6);
    m.cylinder({0.18f, 0.1f, 0.02f}, {0.3f, right[1] - 0.02f, right[2] - 0.02f}, 0.05f, 0.045f, 6);
    m.column = rubber;
    m.cylinder(bar_left, {left[0] * 1.06f, left[1], left[2]}, 0.07f, 0.07f, 8);
    m.cylinder(bar_right, {right[0] * 1.06f, right[1], right[2]}, 0.07f, 0.07f, 8);
    return qm_text(m, 24);
}

std::string fork_lower_model(const bike_geometry &g)
{
    mesh m;
    vec3 axle = minus(g.front_axle, g.fork_lower);
    // The lower legs begin 30 percent of the way towards the upper body, where they enclose the
    // gold tubes: radius 0.12 against 0.1.
    vec3 up = times(minus(g.fork_upper, g.fork_lower), 0.3f);
    float half = g.fork_spacing * 0.5f;
    m.column = engine_grey;
    for (float side : {-1.0f, 1.0f})
        m.cylinder(plus({side * half, 0, 0}, up), {side * half, axle[1], axle[2]}, 0.12f, 0.11f, 10);
    m.column = plastic_light;
    // The fender follows the tyre from behind the fork legs to over the front.
    m.arc_band(axle, g.front_tyre + 0.08f, -0.7f, 1.0f, 0.2f, 0.05f, 12);
    m.column = metal;
    m.cylinder({-half, axle[1], axle[2]}, {half, axle[1], axle[2]}, 0.04f, 0.04f, 6); // axle
    return qm_text(m, 24);
}

std::string swingarm_model(const bike_geometry &g)
{
    mesh m;
    vec3 pivot = minus(g.pivot, g.swingarm), axle = minus(g.rear_axle, g.swingarm);
    m.column = metal;
    // Four sides make a square beam. The arms spread from x 0.3 at the pivot to 0.38 at the axle
    // and thin from 0.1 to 0.07.
    for (float side : {-1.0f, 1.0f})
        m.cylinder({side * 0.3f, pivot[1], pivot[2]}, {side * 0.38f, axle[1], axle[2]}, 0.1f, 0.07f, 4);
    m.cylinder({-0.3f, pivot[1], pivot[2]}, {0.3f, pivot[1], pivot[2]}, 0.08f, 0.08f, 8);
    m.column = rubber;
    // Centred halfway between pivot and axle and raised by 0.12, so it follows the row's swingarm.
    m.box({0.0f, (pivot[1] + axle[1]) * 0.5f + 0.12f, (pivot[2] + axle[2]) * 0.5f}, {0.05f, 0.03f, 0.7f}); // chain guide
    return qm_text(m, 24);
}

// Side plates on the frame and the front plate on the upper fork: faces that
// show the whole number-plate texture.
std::string side_plates_model()
{
    mesh m;
    for (float side : {-1.0f, 1.0f}) {
        float x = side * 0.35f;
        vec3 a{x, 0.1f, 1.25f}, b{x, 0.1f, 0.55f}, c{x, 0.6f, 0.5f}, d{x, 0.6f, 1.2f};
        // Seen from outside, the corners run bottom left, bottom right, top right, top left.
        // Mirroring x reverses that order, so the left plate starts with b; with a, b, c, d its
        // winding would be the wrong way round.
        if (side < 0)
            m.quad(b, a, d, c);
        else
            m.quad(a, b, c, d);
    }
    return qm_text(m, 16);
}

std::string front_plate_model()
{
    mesh m;
    // Seen from the front, positive x is on the left, so starting there gives the same corner
    // order as the side plates. The top edge is narrower and lies further back.
    m.quad({0.38f, 0.15f, -0.3f}, {-0.38f, 0.15f, -0.3f}, {-0.34f, 0.8f, -0.12f}, {0.34f, 0.8f, -0.12f});
    return qm_text(m, 16);
}

std::string wheel_model(const wheel_spec &w, bool front)
{
    mesh m;
    // The tyre's inner edge is one tube radius inside torus_radius. Using 0.85 of it puts the
    // rim's centre line within the tyre, so no gap shows between them.
    float rim_radius = w.torus_radius - w.tube_radius * 0.85f;
    m.column = tyre;
    m.torus({0, 0, 0}, w.torus_radius, w.tube_radius, 32, 10, 0.8f); // a little narrower than round
    m.column = rim;
    m.torus({0, 0, 0}, rim_radius, 0.06f, 32, 6);
    m.column = hub;
    m.cylinder({-0.22f, 0, 0}, {0.22f, 0, 0}, 0.14f, 0.14f, 12);
    if (front) {
        m.column = rim;
        m.cylinder({-0.26f, 0, 0}, {-0.24f, 0, 0}, 0.4f, 0.4f, 16); // brake disc
    }
    m.column = spoke;
    for (int i = 0; i < 16; i++) {
        // 0.3926991 is pi / 8, so 16 steps go once round the hub.
        float a = static_cast<float>(i) * 0.3926991f;
        float x = (i % 2 ? 0.18f : -0.18f);
        // Spokes start alternately on the left and right of the hub, at radius 0.13, just under
        // its surface at 0.14. They end near the middle of the rim, 0.3 radians further round,
        // which gives them their slant.
        m.cylinder({x, 0.13f * std::cos(a), 0.13f * std::sin(a)},
                   {x * 0.3f, rim_radius * std::cos(a + 0.3f), rim_radius * std::sin(a + 0.3f)}, 0.012f, 0.012f, 3,
                   false);
    }
    return qm_text(m, 12);
}

std::string helmet_model()
{
    mesh m;
    m.column = shell;
    m.ellipsoid({0, 0.05f, 0.02f}, {0.4f, 0.43f, 0.48f}, 10, 16);
    m.box({0, -0.28f, -0.36f}, {0.26f, 0.1f, 0.12f}); // chin bar
    m.column = shell_stripe;
    // Reaches up to y 0.5 where the shell ends at 0.48, so a narrow ridge of it stands out as the
    // stripe.
    m.ellipsoid({0, 0.3f, 0.0f}, {0.1f, 0.2f, 0.5f}, 6, 8);
    m.column = peak;
    m.box({0, 0.33f, -0.52f}, {0.33f, 0.03f, 0.2f});
    m.column = goggles;
    m.box({0, 0.04f, -0.45f}, {0.3f, 0.09f, 0.06f});
    return qm_text(m, 40);
}

// The rider's body in its rest pose (arms along x, legs down), skinned to the
// nine bones whose centres the catalogue shares.
std::string body_model(const bike_spec *s)
{
    // Elbows are at 0 and 1, shoulders at 2 and 3, knees at 4 and 5, hips at 6 and 7 and the torso
    // at 8. The same numbers are the bones: forearm, upper arm, shin, thigh and torso. Within a
    // pair the even one is the side with negative x.
    const float(*p)[3] = s->pose_points;
    mesh m;
    m.bones = 9;
    float shoulder_y = p[2][1], hip_y = p[6][1], z = p[8][2];
    m.bone = 8;
    m.column = jersey;
    // Box sizes are half extents, so this one runs from hip_y + 0.55 to shoulder_y + 0.05. The
    // pants box below ends at hip_y + 0.57, and the overlap of 0.02 closes the waist.
    m.box({0, (shoulder_y + hip_y) * 0.5f + 0.3f, z}, {0.48f, (shoulder_y - hip_y) * 0.5f - 0.25f, 0.27f});
    m.column = jersey_trim;
    m.cylinder({0, shoulder_y - 0.05f, z}, {0, shoulder_y + 0.2f, z}, 0.16f, 0.14f, 8);
    m.column = pants;
    m.box({0, hip_y + 0.25f, z}, {0.38f, 0.32f, 0.26f});
    for (int side = 0; side < 2; side++) {
        float sign = side ? 1.0f : -1.0f;
        vec3 shoulder = v3(p[2 + side]), elbow = v3(p[side]);
        // The table has no hand point; it is found by going the forearm's length outwards from the
        // elbow, since the arms lie along x.
        vec3 hand{elbow[0] + sign * s->forearm_length, elbow[1], elbow[2]};
        m.bone = 2 + side;
        m.column = jersey;
        m.ellipsoid(shoulder, {0.2f, 0.2f, 0.2f}, 6, 8);
        m.cylinder(shoulder, elbow, 0.17f, 0.15f, 8);
        m.bone = side;
        m.column = jersey_trim;
        m.cylinder(elbow, {hand[0] - sign * 0.15f, hand[1], hand[2]}, 0.15f, 0.12f, 8);
        m.column = gloves;
        m.ellipsoid(hand, {0.13f, 0.1f, 0.12f}, 6, 8);
        vec3 hip = v3(p[6 + side]), knee = v3(p[4 + side]);
        // The ankle is kept 0.12 above the full shin length to leave room for the sole, whose box
        // reaches 0.13 below the ankle.
        vec3 ankle{knee[0], knee[1] - s->shin_length + 0.12f, knee[2]};
        m.bone = 6 + side;
        m.column = pants;
        m.cylinder(hip, knee, 0.23f, 0.18f, 8);
        m.bone = 4 + side;
        m.column = pants;
        m.cylinder(knee, {knee[0], knee[1] - 0.5f, knee[2]}, 0.18f, 0.18f, 8);
        m.column = boots;
        // Starts 0.05 above the end of the trouser leg and is wider, 0.2 against 0.18, so the boot
        // covers the seam.
        m.cylinder({knee[0], knee[1] - 0.45f, knee[2]}, ankle, 0.2f, 0.18f, 8);
        // The foot is shifted by 0.18 towards negative z, the way the bike faces.
        m.box({ankle[0], ankle[1] - 0.05f, ankle[2] - 0.18f}, {0.13f, 0.08f, 0.3f});
    }
    return qm_text(m, 8);
}

std::string rider_plate_model(const bike_spec *s)
{
    mesh m;
    m.bones = 9;
    // Bound to the torso's bone, so the plate moves with the back it lies on.
    m.bone = 8;
    // The torso box is 0.27 deep on each side of z; 0.29 holds the plate 0.02 behind the back,
    // clear of the jersey.
    float y = (s->pose_points[2][1] + s->pose_points[6][1]) * 0.5f + 0.35f, z = s->pose_points[8][2] + 0.29f;
    m.quad({-0.32f, y - 0.3f, z}, {0.32f, y - 0.3f, z}, {0.32f, y + 0.3f, z}, {-0.32f, y + 0.3f, z});
    return qm_text(m, 16);
}

int write_png_bands(const std::string &path, const std::vector<colour> &bands, uint32_t seed)
{
    std::vector<uint8_t> pixels = band_texture(bands, 256, seed, decal_stripe);
    return write_png_rgb_top(path, pixels.data(), 256, 256);
}

// The art base of a row: its bike texture's file name without ".png".
std::string texture_base(const bike_spec *s)
{
    std::string t = file_of(s->bike_texture);
    // Relies on a name ending in a four-character extension: "x.png" gives "x".
    return t.substr(0, t.size() - 4);
}

} // namespace

// Returns 1 only when every write succeeded; after the first failure ok stays 0 and the && chains
// skip the remaining writes. File names are appended straight to folder, so it must end with a
// separator.
int write_bike_art(const std::string &folder)
{
    int ok = 1;
    std::set<std::string> written;
    // Writes a file at its first mention only, so rows sharing a model name get the geometry of
    // the first such row. The text is an argument and is therefore built even when the file is
    // skipped.
    auto put = [&](const char *name, const std::string &text) {
        std::string file = file_of(name);
        if (written.insert(file).second)
            ok = ok && write_file_text(folder + file, text);
    };
    // Used again after the loop, so the catalogue needs at least one row before its null.
    const bike_spec *first = bike_specs[0];
    for (int i = 0; bike_specs[i]; i++) {
        const bike_spec *s = bike_specs[i];
        bike_geometry g = geometry_of(s);
        // The class text must match exactly; any other class gets the four-stroke style of
        // exhaust.
        bool two_stroke = std::strcmp(s->bike_class, "250") == 0 || std::strcmp(s->bike_class, "125") == 0 ||
                          std::strcmp(s->bike_class, "50") == 0;
        put(s->frame_model, frame_model(g, two_stroke));
        put(s->fork_upper_model, fork_upper_model(g, s));
        put(s->fork_lower_model, fork_lower_model(g));
        put(s->swingarm_model, swingarm_model(g));
        put(s->side_plates_model, side_plates_model());
        put(s->front_plate_model, front_plate_model());
        std::string base = texture_base(s);
        if (written.insert(base + ".png").second) {
            colour main = maker_colour(base);
            colour light{240, 240, 240};
            // Bases with "_se" swap red and blue and take a dark second colour: {205, 20, 25}
            // becomes {25, 20, 205}.
            if (base.find("_se") != std::string::npos)
                std::swap(main.r, main.b), light = {20, 20, 20};
            // The number of names seen so far, models included. Reordering the catalogue or adding
            // models therefore changes the seeds of later textures.
            uint32_t seed = static_cast<uint32_t>(written.size());
            ok = ok && write_png_bands(folder + base + ".png", bike_bands(main, light), seed);
            // One alternative look per base: white plastic with the maker's colour as trim.
            ok = ok && write_png_bands(folder + base + "-alt1.png", bike_bands(light, main), seed + 1);
        }
    }
    // Wheels, helmet and rider come from the first row alone; the loop does not write these files
    // for other rows, so they are expected to share its names.
    put(first->front_wheel_model, wheel_model(first->front_wheel, true));
    put(first->rear_wheel_model, wheel_model(first->rear_wheel, false));
    put(first->head_model, helmet_model());
    put(first->body_model, body_model(first));
    put(first->body_first_person_model, body_model(first));
    put(first->rider_plate_model, rider_plate_model(first));

    // Each list is in the order tyre, rim, hub, spoke.
    const std::vector<std::vector<colour>> wheels = {
        {{30, 30, 30}, {200, 200, 205}, {150, 150, 155}, {215, 215, 220}},
        {{30, 30, 30}, {25, 25, 25}, {120, 120, 125}, {160, 160, 165}},
        {{30, 30, 30}, {215, 170, 40}, {200, 200, 205}, {215, 215, 220}},
    };
    ok = ok && write_png_bands(folder + file_of(first->wheel_texture), wheels[0], 101);
    ok = ok && write_png_bands(folder + "wheels-alt1.png", wheels[1], 102);
    ok = ok && write_png_bands(folder + "wheels-alt2.png", wheels[2], 103);

    const std::vector<std::vector<colour>> gear = {
        {{30, 70, 190}, {240, 240, 240}, {40, 40, 50}, {230, 230, 230}, {200, 30, 30}, {20, 20, 20}},
        {{200, 30, 30}, {30, 30, 30}, {235, 235, 235}, {30, 30, 30}, {235, 235, 235}, {20, 20, 20}},
        {{250, 200, 0}, {30, 30, 30}, {30, 30, 30}, {250, 200, 0}, {30, 30, 30}, {20, 20, 20}},
        {{40, 160, 60}, {250, 250, 250}, {60, 60, 60}, {40, 40, 40}, {40, 160, 60}, {20, 20, 20}},
    };
    ok = ok && write_png_bands(folder + file_of(first->body_texture), gear[0], 201);
    // Look i takes gear[i] and seed 201 + i; look 0 was written above under the catalogue's own
    // texture name.
    for (int i = 1; i <= 3; i++)
        ok = ok && write_png_bands(folder + format_text("rider_body-alt%d.png", i), gear[static_cast<size_t>(i)],
                                   201 + static_cast<uint32_t>(i));
    const std::vector<std::vector<colour>> helmets = {
        {{240, 240, 240}, {30, 70, 190}, {15, 15, 15}, {30, 70, 190}},
        {{200, 30, 30}, {240, 240, 240}, {15, 15, 15}, {240, 240, 240}},
        {{20, 20, 20}, {250, 200, 0}, {60, 60, 60}, {250, 200, 0}},
    };
    ok = ok && write_png_bands(folder + file_of(first->head_texture), helmets[0], 301);
    ok = ok && write_png_bands(folder + "rider_head-alt1.png", helmets[1], 302);
    ok = ok && write_png_bands(folder + "rider_head-alt3.png", helmets[2], 303);
    return ok;
}
