// Bike assembly: the rider record, its graphics with their fallbacks, the
// seven ODE bodies and six joints, the default setup and the rest pose.
#include "sim/sim.h"

#include "sim/contacts.h"
#include "track/track.h"


#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Builds a motorcycle with its rider from a bike_spec and takes it down again. create_bike chooses
// the spec, loads shapes, models and textures with their fallbacks, then copies the spec into the
// rider, creates the ODE bodies at their rest positions, gives them mass and joins them. The mass,
// joint and pose helpers read that copy, so it has to be in place before they run, and the bodies
// have to be in place before the joints, because ODE measures joint angles and travel from the
// pose at creation. reset_bike_pose ends the construction and also returns an existing bike to its
// start without rebuilding it. destroy_bike releases the joints, bodies, buffers, plate texture
// and shapes.
constexpr int plate_size = 128;

// The format may use one or two strings; b is simply ignored by a format with one conversion.
// Callers limit their names (%.900s, or twice %.450s) so that the whole message fits the 1024
// characters.
void report(const char *format, const char *a, const char *b = nullptr)
{
    char text[1024];
    snprintf(text, sizeof text, format, a, b);
    console_print(text);
}

// Looks for the exact name first. An unknown name containing "125" gets the first spec whose name
// contains "125"; any other, including the empty string, gets the first with "250f". The spec list
// must hold at least one entry, since the message reads the name of the result.
const bike_spec *choose_spec(const char *name)
{
    const bike_spec *spec = find_bike_spec(name);
    if (spec)
        return spec;
    const char *pattern = strstr(name, "125") ? "125" : "250f";
    // Stays the answer when no spec name contains the pattern.
    spec = bike_specs[0];
    for (int i = 0; bike_specs[i]; i++) {
        if (strstr(bike_specs[i]->name, pattern)) {
            spec = bike_specs[i];
            break;
        }
    }
    char text[128];
    snprintf(text, sizeof text, "bike info for '%.20s' not found using '%.20s' instead", name,
             spec->name);
    console_print(text);
    return spec;
}

// A texture name given by the caller, or null when it is not game data.
const char *accepted_texture(const char *name)
{
    // Null means the caller named no texture, so it is passed on without a warning; create_bike
    // then uses the spec's own.
    if (!name)
        return nullptr;
    if (is_indexed_data_name(name))
        return name;
    report("Warning: Can't load %.900s", name);
    return nullptr;
}

// Bike texture and the six bike models.
void load_bike_group(rider *r, const bike_spec *spec, const char *texture, int warn)
{
    r->bike_texture.texture = load_texture(texture);
    r->frame_model = load_bike_model(spec->frame_model, texture, warn);
    r->side_plates_model = load_bike_model(spec->side_plates_model, texture, warn);
    r->fork_upper_model = load_bike_model(spec->fork_upper_model, texture, warn);
    r->front_plate_model = load_bike_model(spec->front_plate_model, texture, warn);
    r->fork_lower_model = load_bike_model(spec->fork_lower_model, texture, warn);
    r->swingarm_model = load_bike_model(spec->swingarm_model, texture, warn);
}

void load_wheel_group(rider *r, const bike_spec *spec, const char *texture, int warn)
{
    r->wheel_texture.texture = load_texture(texture);
    r->front_wheel_model = load_bike_model(spec->front_wheel_model, texture, warn);
    r->rear_wheel_model = load_bike_model(spec->rear_wheel_model, texture, warn);
}

void load_body_group(rider *r, const bike_spec *spec, const char *texture, int warn)
{
    r->body_texture.texture = load_texture(texture);
    // The plate and the first-person body are loaded with warn 0: a missing one is not reported,
    // and create_bike does not check them when it decides whether to fall back.
    r->rider_plate_model = load_bike_model(spec->rider_plate_model, texture, 0);
    r->body_model = load_bike_model(spec->body_model, texture, warn);
    r->body_first_person_model = load_bike_model(spec->body_first_person_model, texture, 0);
}

void load_head_group(rider *r, const bike_spec *spec, const char *texture, int warn)
{
    r->head_texture.texture = load_texture(texture);
    r->head_model = load_bike_model(spec->head_model, texture, warn);
}

// The normal and specular maps of a texture group: the chosen texture's,
// else those of the default's variant (or of the default itself).
void load_group_maps(rider_texture *group, const char *chosen, const char *default_name)
{
    // The extension given here does not matter to the result, because load_map finds the last dot
    // and puts its own suffix there. When no variant name can be built the default's own name
    // serves, and free accepts the null.
    char *variant = build_variant_name(default_name, chosen, ".foo");
    const char *fallback = variant ? variant : default_name;
    group->normal_map = load_normal_map(chosen, fallback);
    group->specular_map = load_specular_map(chosen, fallback);
    free(variant);
}

// "[numberbackground:r,g,b]" style colours from the texture's text.
void read_plate_colour(const char *text, const char *key, uint8_t colour[3])
{
    // Every early return leaves colour as the caller set it, so make_plate's white background and
    // black digits hold when the text, the key or one of the three numbers is missing.
    if (!text)
        return;
    const char *at = strstr(text, key);
    if (!at)
        return;
    // All three numbers are read into a temporary first, so an incomplete entry cannot change only
    // part of the colour.
    float v[3];
    if (sscanf(at + strlen(key), "%f,%f,%f", &v[0], &v[1], &v[2]) != 3)
        return;
    for (int i = 0; i < 3; i++) {
        // Clamps to 0..1 before the conversion to a byte: 1.5 becomes 1 and gives 255, 0.5 gives
        // 127 because the fraction is cut off, and -2 gives 0.
        float c = v[i] >= 0 ? (v[i] > 1 ? 1 : v[i]) : 0; // NaN reads as 0
        colour[i] = (uint8_t)(c * 255);
    }
}

void make_plate(rider *r, const char *number)
{
    uint8_t background[3] = {255, 255, 255};
    uint8_t foreground[3] = {0, 0, 0};
    const char *text = get_texture_text(r->bike_texture.texture);
    read_plate_colour(text, "[numberbackground:", background);
    read_plate_colour(text, "[numberforeground:", foreground);
    snprintf(r->number, sizeof r->number, "%s", number ? number : "");
    // The growth of texture_memory across the call is kept as the plate's size, so destroy_bike
    // can take the same amount off again. It is 0 when no texture was made.
    uint32_t before = texture_memory;
    r->plate_texture = make_number_texture(r->number, plate_size, plate_size, foreground, background);
    r->plate_texture_bytes = r->plate_texture ? texture_memory - before : 0;
}

// ODE wants the centre of mass on the body's origin; composed masses are
// off only by rounding.
void set_centred_mass(dBodyID body, dMass *m)
{
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    dBodySetMass(body, m);
}

void rotate_about_x(dMass *m, double angle)
{
    dMatrix3 rotation;
    dRFromAxisAndAngle(rotation, 1, 0, 0, angle);
    dMassRotate(m, rotation);
}

// Splits the rider between two bodies: torso_share of the mass goes to the torso and the rest is
// added to the bike in the frame. With a share of 1/3 and a rider mass of 90, the torso gets 30
// and the frame bike_mass + 60, so the sum does not depend on the share.
void set_frame_and_torso_mass(rider *r, float torso_share)
{
    const bike_spec &s = r->spec;
    dMass m;
    dMassSetBoxTotal(&m, (1 - torso_share) * s.rider_mass + s.bike_mass, s.frame_size[0],
                     s.frame_size[1], s.frame_size[2]);
    dBodySetMass(r->bodies[body_frame], &m);
    dMassSetSphereTotal(&m, torso_share * s.rider_mass, 1);
    dBodySetMass(r->bodies[body_torso], &m);
}

void set_fork_mass(rider *r)
{
    const bike_spec &s = r->spec;
    dMass leg, fork;
    dMassSetCylinderTotal(&leg, s.fork_mass / 2, 3, s.fork_leg_spacing / 8,
                          2.0 / 3.0 * s.fork_leg_length);
    // The copy has to be taken before either leg is moved. Taken after the first shift, the second
    // leg would only come back to the middle instead of going to the other side.
    fork = leg;
    dMassTranslate(&leg, s.fork_leg_spacing / 2, 0, 0);
    dMassTranslate(&fork, -s.fork_leg_spacing / 2, 0, 0);
    dMassAdd(&fork, &leg);
    double dy = s.fork_lower_position[1] - s.fork_upper_position[1];
    double dz = s.fork_lower_position[2] - s.fork_upper_position[2];
    rotate_about_x(&fork, atan(dz / dy));
    // Each of the two fork bodies gets the whole composed mass, fork_mass and not half of it.
    dMass copy = fork;
    set_centred_mass(r->bodies[body_fork_upper], &fork);
    set_centred_mass(r->bodies[body_fork_lower], &copy);
}

// Two parallel boxes, as long as the distance from pivot to rear axle and a quarter of the frame's
// width thick, stand half a frame width to each side. Each weighs swingarm_arm_mass, so the body
// weighs twice that.
void set_swingarm_mass(rider *r)
{
    const bike_spec &s = r->spec;
    double w = s.frame_size[0];
    double dx = s.rear_wheel.position[0] - s.swingarm_pivot[0];
    double dy = s.rear_wheel.position[1] - s.swingarm_pivot[1];
    double dz = s.rear_wheel.position[2] - s.swingarm_pivot[2];
    double length = sqrt(dx * dx + dy * dy + dz * dz);
    dMass arm, swingarm;
    dMassSetBoxTotal(&arm, s.swingarm_arm_mass, w / 4, w / 4, length);
    swingarm = arm;
    dMassTranslate(&arm, w / 2, 0, 0);
    dMassTranslate(&swingarm, -w / 2, 0, 0);
    dMassAdd(&swingarm, &arm);
    // Turns the boxes' long z axis onto the line from pivot to axle. With dy = -0.5 and dz = 2 the
    // angle is +0.245, which takes (0, 0, 1) to about (0, -0.243, 0.970), the direction of (-0.5,
    // 2).
    rotate_about_x(&swingarm, -atan(dy / dz));
    set_centred_mass(r->bodies[body_swingarm], &swingarm);
}

// The result points into r->spec, so the spec must have been copied and the pointer lasts as long
// as the rider. The torso is the default case.
const float *rest_position(const rider *r, int body)
{
    const bike_spec &s = r->spec;
    switch (body) {
    case body_frame: return s.frame_position;
    case body_front_wheel: return s.front_wheel.position;
    case body_rear_wheel: return s.rear_wheel.position;
    case body_fork_upper: return s.fork_upper_position;
    case body_fork_lower: return s.fork_lower_position;
    case body_swingarm: return s.swingarm_position;
    default: return s.torso_position;
    }
}

// The rider's upper body hangs on the frame from a point 50 ft ahead, so
// that turning about axis 2 moves it almost straight up and down.
void attach_rider_joint(rider *r)
{
    const bike_spec &s = r->spec;
    dBodyID frame = r->bodies[body_frame];
    dJointID joint = r->joints[joint_rider];
    // Attaching comes before the anchor and axes, because ODE stores those relative to the
    // attached bodies. It also makes the function reusable: reset_bike_pose calls it on a joint
    // that already exists.
    dJointAttach(joint, r->bodies[body_torso], frame);
    // Anchor (0, torso height, -50) and the axes in the frame's rest frame.
    dVector3 anchor, axis1, axis2;
    // Subtracting frame_position turns spec coordinates into offsets from the frame, and ODE turns
    // them back into world coordinates wherever the frame is now. At the rest pose x gives -fx +
    // fx = 0 and z gives -50 - fz + fz = -50.
    dBodyGetRelPointPos(frame, -s.frame_position[0], s.torso_position[1] - s.frame_position[1],
                        -50 - s.frame_position[2], anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(joint, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(joint, axis1, axis2);
}

// Both bodies must already stand at their rest pose: ODE takes their relative rotation at this
// moment as angle 0, and later stops count from it. The order of the bodies decides the sign of
// the angle.
dJointID make_hinge(dBodyID first, dBodyID second, const float anchor[3], const double axis[3])
{
    dJointID j = dJointCreateHinge(ode_world, nullptr);
    dJointAttach(j, first, second);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, axis[0], axis[1], axis[2]);
    return j;
}

// ODE's solver stops with an error on a joint stop that is active without
// any error at all, which is where the fork and the swingarm sit at the rest
// pose: every constraint of that step is then dropped and the bike falls
// through the ground. A hair of room keeps those stops inactive at rest.
constexpr double rest_stop_margin = 1e-6;

void create_joints(rider *r)
{
    const bike_spec &s = r->spec;
    dBodyID *b = r->bodies;
    const double across[3] = {1, 0, 0};
    // Points from the lower to the upper fork. The steering hinge and the fork slider share it, so
    // the fork slides along the line it steers about.
    double steer_axis[3];
    for (int i = 0; i < 3; i++)
        steer_axis[i] = s.fork_upper_position[i] - s.fork_lower_position[i];

    r->joints[joint_front_axle] =
        make_hinge(b[body_fork_lower], b[body_front_wheel], s.front_wheel.position, across);
    r->joints[joint_rear_axle] =
        make_hinge(b[body_swingarm], b[body_rear_wheel], s.rear_wheel.position, across);

    dJointID j = make_hinge(b[body_fork_upper], b[body_frame], s.fork_upper_position, steer_axis);
    // Steering is limited to 45 degrees either way from straight ahead.
    dJointSetHingeParam(j, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(j, dParamHiStop, M_PI / 4);
    r->joints[joint_steering] = j;

    j = dJointCreateSlider(ode_world, nullptr);
    dJointAttach(j, b[body_fork_upper], b[body_fork_lower]);
    dJointSetSliderAxis(j, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(j, dParamBounce, 0);
    // The slider is at 0 in the rest pose, where the fork is fully extended. The upper part moving
    // down towards the lower one counts as negative, so compression runs from 0 to -fork_travel.
    dJointSetSliderParam(j, dParamLoStop, -s.fork_travel);
    dJointSetSliderParam(j, dParamHiStop, rest_stop_margin);
    r->joints[joint_fork] = j;

    j = make_hinge(b[body_swingarm], b[body_frame], s.swingarm_pivot, across);
    dJointSetHingeParam(j, dParamBounce, 0);
    // This stop is an angle in radians, while the fork's travel is a length.
    dJointSetHingeParam(j, dParamLoStop, -s.swingarm_travel);
    dJointSetHingeParam(j, dParamHiStop, rest_stop_margin);
    r->joints[joint_swingarm] = j;

    r->joints[joint_rider] = dJointCreateHinge2(ode_world, nullptr);
    attach_rider_joint(r);
    // Equal stops at 0 lock the turn about axis 1, which leaves the torso only the swing about
    // axis 2.
    dJointSetHinge2Param(r->joints[joint_rider], dParamLoStop, 0);
    dJointSetHinge2Param(r->joints[joint_rider], dParamHiStop, 0);

    // ODE keeps these pointers and writes the joint forces through them at each step, so the rider
    // must not move in memory or be freed while its joints exist.
    for (int i = 0; i < rider_joint_count; i++)
        dJointSetFeedback(r->joints[i], &r->joint_feedback[i]);
}

// The axle starts along x, the same direction create_joints gives the axle hinges. major_radius
// runs from the wheel's centre to the middle of the tube, minor_radius is the tube's own.
void init_contact(wheel_contact *contact, dBodyID body, const wheel_spec &wheel)
{
    contact->body = body;
    contact->axle[0] = 1;
    contact->axle[1] = 0;
    contact->axle[2] = 0;
    contact->major_radius = wheel.torus_radius;
    contact->minor_radius = wheel.tube_radius;
}

// free ignores null, so shapes the spec does not name need no test.
void free_shape(collision_shape *shape) { free(shape); }

} // namespace

// Accepts only names that start with '@', stay relative, contain neither ".." nor ':' and are
// present in the file index. The index is searched without the '@': "@bikes/a.png" is looked up as
// "bikes/a.png", while "@../a.png" is refused before any lookup.
bool is_indexed_data_name(const char *name)
{
    if (!name || name[0] != '@' || name[1] == '/' || name[1] == '\\' || strstr(name, ".."))
        return false;
    if (strchr(name, ':'))
        return false; // a drive letter or another scheme
    int gzip = 0;
    // Requested before the lookup so that find_index_entry has an index to search.
    build_file_index();
    return find_index_entry(name + 1, &gzip) != nullptr;
}

// With a texture, the model's name is a variant built from both names, tried first as built and
// then as a file of the same name in the texture's folder. If both fail the result is null and the
// plain path is not tried; create_bike answers that by reloading the group with the spec's
// texture. The plain path is used only when there is no texture or no variant name.
model *load_bike_model(const char *path, const char *texture_name, int warn)
{
    char *variant = texture_name ? build_variant_name(path, texture_name, ".qm") : nullptr;
    if (variant) {
        model *m = load_model(variant);
        if (!m) {
            const char *slash = strrchr(texture_name, '/');
            if (slash) {
                const char *variant_slash = strrchr(variant, '/');
                // Takes the bare file name. A variant without a slash loses its leading '@',
                // because the texture's folder brings its own: "@foo.qm" beside "@mx/red.png"
                // gives "@mx/foo.qm".
                const char *file = variant_slash ? variant_slash + 1
                                                 : variant + (variant[0] == '@' ? 1 : 0);
                // The length includes the slash. For "@mx/red.png" and "foo.qm" that is 4 + 6 + 1
                // = 11 bytes with the terminator.
                size_t folder = (size_t)(slash - texture_name) + 1;
                size_t size = folder + strlen(file) + 1;
                char *second = (char *)xmalloc(size);
                memcpy(second, texture_name, folder);
                strcpy(second + folder, file);
                m = load_model(second);
                if (!m && warn)
                    report("Warning: Can't load %.450s or %.450s", variant, second);
                free(second);
            } else if (warn) {
                report("Warning: Can't load %.900s", variant);
            }
        }
        free(variant);
        return m;
    }
    model *m = load_model(path);
    if (!m && warn)
        report("Warning: Can't load %.900s", path);
    return m;
}

namespace {

// Tries all three suffixes on the chosen name before the fallback, so the chosen texture's own map
// wins in whatever format it exists. A name that is null or has no dot is skipped, and 0 means no
// map. Without shaders nothing is loaded at all.
uint32_t load_map(const char *chosen, const char *fallback, const char *const suffixes[3])
{
    if (!use_shader)
        return 0;
    const char *names[2] = {chosen, fallback};
    for (const char *name : names) {
        const char *dot = name ? strrchr(name, '.') : nullptr;
        if (!dot)
            continue;
        for (int i = 0; i < 3; i++) {
            char *map_name = replace_name_suffix(name, dot, suffixes[i]);
            if (!map_name)
                continue;
            uint32_t texture = load_texture(map_name);
            free(map_name);
            if (texture)
                return texture;
        }
    }
    return 0;
}

} // namespace

uint32_t load_normal_map(const char *texture_name, const char *fallback_name)
{
    // The order is the order of preference when several formats exist.
    static const char *const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return load_map(texture_name, fallback_name, suffixes);
}

uint32_t load_specular_map(const char *texture_name, const char *fallback_name)
{
    static const char *const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return load_map(texture_name, fallback_name, suffixes);
}

// Models the wheel as a hub sphere plus a ring of 16 small balls that stand for the tyre. Each
// ball weighs tyre_mass / 16, so a tyre of 8 gives balls of 0.5 and the body's mass comes to
// hub_mass + tyre_mass.
void set_wheel_mass(dBodyID body, const wheel_spec *wheel)
{
    dMass total, ball;
    dMassSetSphereTotal(&total, wheel->hub_mass, wheel->hub_radius);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, M_PI / 8);
    dMassSetSphereTotal(&ball, wheel->tyre_mass / 16, wheel->tube_radius);
    dMassTranslate(&ball, 0, wheel->torus_radius, 0);
    for (int i = 0; i < 16; i++) {
        dMassAdd(&total, &ball);
        // dMassRotate turns the ball's centre about the hub as well as its inertia, so each pass
        // moves it 22.5 degrees along the ring in the y-z plane; 16 passes close the circle.
        dMassRotate(&ball, step);
    }
    set_centred_mass(body, &total);
}

void init_rider_settings(rider *r)
{
    const bike_spec &s = r->spec;
    // At least 3 teeth are assumed on each sprocket, which keeps the divisor above zero: 48 over
    // 12 gives 4, and a front value of 0 counts as 3 and gives 16.
    r->final_drive = fmaxf(s.rear_sprocket, 3) / fmaxf(s.front_sprocket, 3);
    r->fork_compression = s.fork_compression_damping;
    r->fork_rebound = s.fork_rebound_damping;
    // Springs and preloads start in the middle of the spec's range, whereas the oil level starts
    // at its minimum.
    r->fork_spring = (s.fork_spring_min + s.fork_spring_max) / 2;
    r->fork_preload = (s.fork_preload_min + s.fork_preload_max) / 2;
    r->fork_oil_level = s.fork_oil_level_min;
    r->shock_compression = s.shock_compression_damping;
    r->shock_rebound = s.shock_rebound_damping;
    r->shock_spring = (s.shock_spring_min + s.shock_spring_max) / 2;
    r->shock_preload = (s.shock_preload_min + s.shock_preload_max) / 2;
    r->rider_yspring = r->rider_ydamping = r->rider_zspring = r->rider_zdamping = 0.5f;
    r->roll_damping = 60;
    r->leveling = 20;
    r->roll_limit_factor = 10;
    r->roll_limit_angle = (float)(M_PI / 4);
    r->steering_damping = 45;
    r->steering_strength = 75;
    r->max_steering_force = 400;
    r->direct_steering = 1;
    r->slow_damping_speed = 0;
    r->slow_damping_factor = 1;
    r->land_damping_falloff = 0.25f;
    r->land_damping_factor = 2;
    r->auto_clutch_rpms = 5000;
    r->brake_torque = 250;
    r->rear_brake_torque = 250;
    // Fifteen above dab_speed_low but at most 30: a low speed of 10 gives 25, one of 20 gives 30.
    r->max_dab_speed = fminf(30, dab_speed_low + 15);
    r->full_lock_speed = 10;
    r->restricted_lock_speed = 50;
    r->restricted_lock = 0.0872665f;
    // The middle term stores the value 2 in the field that starts at bit 1, between the single
    // flags.
    r->option_flags = option_air_steering | (2 << 1) | option_front_antilock;
}

// Puts the bodies back and clears the state of the ride, but keeps the bodies, the joints, the
// loaded graphics and the values from init_rider_settings. The joints must exist already, because
// the rider joint is attached again here.
void reset_bike_pose(rider *r)
{
    static const int order[rider_body_count] = {body_fork_upper, body_fork_lower, body_swingarm,
                                                body_frame,      body_front_wheel, body_rear_wheel,
                                                body_torso};
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int body : order) {
        dBodyID b = r->bodies[body];
        const float *p = rest_position(r, body);
        dBodySetPosition(b, p[0], p[1], p[2]);
        dBodySetRotation(b, identity);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
        // ODE accumulates force and torque until the next step, so anything added before the reset
        // would otherwise push the bike off its rest pose.
        dBodySetForce(b, 0, 0, 0);
        dBodySetTorque(b, 0, 0, 0);
    }

    r->gates_passed = 0;
    r->gear = 0;
    r->last_shift = 0;
    // Only the counts go back to 0; the arrays stay allocated for the next run and are freed by
    // destroy_bike.
    r->gate_ticks.count = 0;
    r->sample_buffers[0].count = 0;
    r->sample_buffers[1].count = 0;
    r->path.count = 0;
    r->retries = 0;
    r->pick_segment = 0;
    r->throttle = r->clutch = r->front_brake = r->rear_brake = r->steer = 0;
    r->dab = r->dab_blend = r->back_up = r->lean = 0;
    r->engine_angle = 0;
    r->engine_speed = 0;
    r->start_timer = 0;
    r->throttle_smooth = 0;
    r->path_index = 0;
    r->last_advance_tick = 0;
    r->personality = 0;
    r->grip_limit_tick = -1000000;
    memset(r->picked_line_ids, 0, sizeof r->picked_line_ids);
    r->bump_timer = 0;
    r->sample_dirty_bits = 0;
    r->finished = 0;
    r->stopped = 0;
    r->crash_countdown = 0;
    r->rider_contact_tick = -1;
    r->land_damping = 1;
    memset(r->torso_velocity_history, 0, sizeof r->torso_velocity_history);

    // The torso sits on the frame again, and a crash may have let it go.
    dBodyID frame = r->bodies[body_frame];
    dBodyID torso = r->bodies[body_torso];
    dVector3 seat;
    // The seat is computed from the frame's pose, which the loop above has just restored, and the
    // torso takes the frame's rotation too.
    dBodyGetRelPointPos(frame, r->spec.torso_position[0] - r->spec.frame_position[0],
                        r->spec.torso_position[1] - r->spec.frame_position[1],
                        r->spec.torso_position[2] - r->spec.frame_position[2], seat);
    dBodySetPosition(torso, seat[0], seat[1], seat[2]);
    dBodySetRotation(torso, dBodyGetRotation(frame));
    // Has to follow the torso's move, since the anchor and axes are stored relative to where both
    // bodies stand now.
    attach_rider_joint(r);

    // Read back from ODE after the torso has been placed, so the saved positions match the bodies
    // exactly.
    for (int i = 0; i < rider_body_count; i++) {
        const dReal *p = dBodyGetPosition(r->bodies[i]);
        for (int k = 0; k < 3; k++)
            r->saved_positions[i][k] = (float)p[k];
    }
    memset(r->joint_feedback, 0, sizeof r->joint_feedback);
    memset(r->erosion_ring, 0, sizeof r->erosion_ring);
    r->erosion_head = r->erosion_tail = 0;
}

// Only the spec decides the shapes and model files; the four texture arguments choose the look.
// Null is allowed for the bike name and for the textures, as well as for the number, which then
// reads as an empty string. The caller owns the result and ends it with destroy_bike.
rider *create_bike(const char *name, int32_t slot, const char *number, const char *body_texture,
                   const char *head_texture, const char *bike_texture, const char *wheel_texture)
{
    const bike_spec *spec = choose_spec(name ? name : "");

    rider *r = (rider *)xmalloc(sizeof(rider));
    memset(r, 0, sizeof *r);
    r->frame_shape = spec->frame_shape ? load_shape(spec->frame_shape) : nullptr;
    r->fork_upper_shape = spec->fork_upper_shape ? load_shape(spec->fork_upper_shape) : nullptr;
    r->fork_lower_shape = spec->fork_lower_shape ? load_shape(spec->fork_lower_shape) : nullptr;
    r->swingarm_shape = spec->swingarm_shape ? load_shape(spec->swingarm_shape) : nullptr;
    r->front_wheel_shape = spec->front_wheel_shape ? load_shape(spec->front_wheel_shape) : nullptr;
    r->rear_wheel_shape = spec->rear_wheel_shape ? load_shape(spec->rear_wheel_shape) : nullptr;
    r->rider_shape = spec->rider_shape ? load_shape(spec->rider_shape) : nullptr;

    // Graphics: names from outside count only when they are game data.
    const char *bike = accepted_texture(bike_texture);
    const char *wheels = accepted_texture(wheel_texture);
    const char *gear = accepted_texture(body_texture);
    const char *helmet = accepted_texture(head_texture);
    if (!bike)
        bike = spec->bike_texture;
    if (!wheels)
        wheels = spec->wheel_texture;
    if (!gear)
        gear = spec->body_texture;
    if (!helmet)
        helmet = spec->head_texture;
    load_bike_group(r, spec, bike, 1);
    load_wheel_group(r, spec, wheels, 1);
    load_body_group(r, spec, gear, 1);
    load_head_group(r, spec, helmet, 1);
    // A group is reloaded as a whole with the spec's texture when its texture or a tested model is
    // missing, so models and texture keep matching. Of the bike's six models only the frame is
    // tested. The local name changes too, because load_group_maps must look for the maps of the
    // texture really in use.
    if (!r->bike_texture.texture || !r->frame_model) {
        bike = spec->bike_texture;
        load_bike_group(r, spec, bike, 1);
    }
    // Both wheels are tested: if one lacks a model for the chosen texture, the pair falls back
    // together.
    if (!r->wheel_texture.texture || !r->front_wheel_model || !r->rear_wheel_model) {
        wheels = spec->wheel_texture;
        load_wheel_group(r, spec, wheels, 1);
    }
    if (!r->body_texture.texture || !r->body_model) {
        gear = spec->body_texture;
        load_body_group(r, spec, gear, 1);
    }
    if (!r->head_texture.texture || !r->head_model) {
        helmet = spec->head_texture;
        load_head_group(r, spec, helmet, 1);
    }
    // Comes after the fallbacks, because the plate's colours are read from the text of the final
    // bike texture.
    make_plate(r, number);
    load_group_maps(&r->bike_texture, bike, spec->bike_texture);
    load_group_maps(&r->wheel_texture, wheels, spec->wheel_texture);
    load_group_maps(&r->body_texture, gear, spec->body_texture);
    load_group_maps(&r->head_texture, helmet, spec->head_texture);

    // Bodies and masses.
    r->spec = *spec;
    // From here on the helpers read r->spec, so the copy above must stay ahead of them.
    r->engine_inertia = spec->engine_inertia;
    for (int i = 0; i < rider_body_count; i++)
        r->bodies[i] = dBodyCreate(ode_world);
    // The finite rotation mode costs ODE more time but integrates fast spinning bodies more
    // accurately, which the wheels are.
    dBodySetFiniteRotationMode(r->bodies[body_front_wheel], 1);
    dBodySetFiniteRotationMode(r->bodies[body_rear_wheel], 1);
    // The rest positions must be set before create_joints, which fixes the zero of every hinge and
    // of the fork slider.
    for (int i = 0; i < rider_body_count; i++) {
        const float *p = rest_position(r, i);
        dBodySetPosition(r->bodies[i], p[0], p[1], p[2]);
    }
    set_frame_and_torso_mass(r, 1.0f / 3.0f);
    set_wheel_mass(r->bodies[body_front_wheel], &spec->front_wheel);
    set_wheel_mass(r->bodies[body_rear_wheel], &spec->rear_wheel);
    set_fork_mass(r);
    set_swingarm_mass(r);
    init_contact(&r->front_contact, r->bodies[body_front_wheel], spec->front_wheel);
    init_contact(&r->rear_contact, r->bodies[body_rear_wheel], spec->rear_wheel);

    create_joints(r);

    growable_init(&r->gate_ticks, sizeof(int32_t));
    growable_init(&r->sample_buffers[0], sizeof(line_sample));
    growable_init(&r->sample_buffers[1], sizeof(line_sample));
    growable_init(&r->path, sizeof(line_sample));

    init_rider_settings(r);
    // Summed from the bodies and not from the spec, so it includes what the helpers composed: the
    // rider and bike, both wheels, fork_mass twice and swingarm_arm_mass twice.
    r->total_mass = 0;
    for (int i = 0; i < rider_body_count; i++) {
        dMass m;
        dBodyGetMass(r->bodies[i], &m);
        r->total_mass += (float)m.mass;
    }
    // Runs last of the set-up steps because it needs the bodies, the joints and the initialised
    // buffers.
    reset_bike_pose(r);
    r->slot = slot;
    return r;
}

// Accepts null. It must run while the ODE world still exists, as destroying the world would
// already remove these joints and bodies.
void destroy_bike(rider *r)
{
    if (!r)
        return;
    for (int i = 0; i < rider_joint_count; i++)
        dJointDestroy(r->joints[i]);
    for (int i = 0; i < rider_body_count; i++)
        dBodyDestroy(r->bodies[i]);
    growable_free(&r->gate_ticks);
    growable_free(&r->sample_buffers[0]);
    growable_free(&r->sample_buffers[1]);
    growable_free(&r->path);
    // Needs a current GL context when there is a plate. The amount taken off is capped at the
    // current count: 80000 recorded against a count of 50000 takes off 50000 and leaves 0 instead
    // of wrapping round.
    if (r->plate_texture) {
        GLuint plate = r->plate_texture;
        glDeleteTextures(1, &plate);
        // A race restart may have zeroed the count since the upload.
        texture_memory -= r->plate_texture_bytes < texture_memory ? r->plate_texture_bytes
                                                                  : texture_memory;
    }
    free_shape(r->frame_shape);
    free_shape(r->fork_upper_shape);
    free_shape(r->fork_lower_shape);
    free_shape(r->swingarm_shape);
    free_shape(r->front_wheel_shape);
    free_shape(r->rear_wheel_shape);
    free_shape(r->rider_shape);
    // The rider goes last, since the joints held pointers into its joint_feedback until they were
    // destroyed.
    free(r);
}
