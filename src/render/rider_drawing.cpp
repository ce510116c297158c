// Bikes and riders: the rigid parts at their bodies, the body model posed
// by two-bone limbs, the helmet, the plates and the reflective pass.
// Drawing reads the bodies and never moves them: the torso's tilt towards
// the bars is a copy of its pose.
#include "render/render_local.h"

#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>

#include <cmath>

using namespace render_math;

namespace {

// Rows of a bone rotation: the images of the model's x, y and z axes.
void set_bone(float translations[][3], float rotations[][9], int bone, vec3 at, vec3 x, vec3 y, vec3 z)
{
    store(translations[bone], at);
    set_row(rotations[bone], 0, x);
    set_row(rotations[bone], 1, y);
    set_row(rotations[bone], 2, z);
}

// Any unit vector perpendicular to the unit vector d.
vec3 any_perpendicular(vec3 d)
{
    // The axis must not be nearly parallel to d, or the cross product would vanish. A unit vector
    // with both |x| and |y| at 0.57 or more has |z| below 0.6, so the last choice is sound too.
    vec3 axis = std::fabs(d.x) < 0.57f ? vec3{1, 0, 0} : std::fabs(d.y) < 0.57f ? vec3{0, 1, 0} : vec3{0, 0, 1};
    return normalise(cross(d, axis));
}

void multiply_axes(vec3 x, vec3 y, vec3 z)
{
    // OpenGL reads the array column by column, so the three axes become the images of the model's
    // x, y and z.
    const float m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    glMultMatrixf(m);
}

// The torso's point (0, y, z) of a side point, in world coordinates.
vec3 torso_mid_point(const body_pose &torso, const float *p)
{
    return world_point(torso, vec3{0, p[1], p[2]});
}

// Draws a model at a body's transform. A null model is skipped before the matrix is pushed, so
// push and pop stay paired.
void draw_rigid_at(model *m, dBodyID body, const float eye[3], bool special)
{
    if (!m)
        return;
    float position[3], rotation[9];
    push_body_transform(body, position, rotation);
    if (special)
        draw_model_special_rigid(m, eye, position, rotation);
    else
        draw_model_rigid(m, eye, position, rotation);
    glPopMatrix();
}

bool reflective(const model *m)
{
    return m && model_uses_special_parts(m);
}

// Clears a texture unit and goes back to unit 0, which the plain texture calls elsewhere in this
// file rely on. Without multitexture there is nothing to clear.
void empty_unit(int unit)
{
    if (!glext.glActiveTextureARB)
        return;
    glext.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Calls the multitexture entry point without checking it, so callers test shaders_on first.
// Texture 0 switches the unit off.
void bind_unit(int unit, uint32_t texture)
{
    glext.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture)
        glEnable(GL_TEXTURE_2D);
    else
        glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
}

bool shaders_on()
{
    return use_shader && glext.glActiveTextureARB;
}

// One frame's pose of a rider. The torso is set first and the bones are worked out from it; for a
// rider drawn without a body the bone arrays stay unset and must not be read.
struct rider_pose {
    body_pose torso;
    float translations[rider_bone_count][3];
    float rotations[rider_bone_count][9];
};

// Needs p->torso filled in. Arms write bones 0 to 3, legs 4 to 7 and the pelvis 8, so together
// they cover all nine.
void pose_body(const rider *r, rider_pose *p)
{
    pose_rider_arms(r, &p->torso, p->translations, p->rotations);
    pose_rider_legs(r, &p->torso, p->translations, p->rotations);
    pose_rider_pelvis(r, &p->torso, p->translations, p->rotations);
}

void draw_skinned(model *m, const rider *r, const rider_pose &p, const float eye[3], bool special)
{
    if (!m)
        return;
    const float *centres = &r->spec.pose_points[0][0];
    if (special)
        draw_model_special(m, eye, p.torso.position, p.torso.rotation, centres, &p.translations[0][0],
                           &p.rotations[0][0], rider_bone_count);
    else
        draw_model(m, eye, p.torso.position, p.torso.rotation, centres, &p.translations[0][0],
                   &p.rotations[0][0], rider_bone_count);
}

// The helmet at its own transform: rows of the head rotation are its axes.
void draw_helmet(const rider *r, const body_pose &torso, const float eye[3], bool special)
{
    if (!r->head_model)
        return;
    float position[3], rows[9];
    compute_head_transform(r, &torso, position, rows);
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    multiply_axes(row(rows, 0), row(rows, 1), row(rows, 2));
    float rotation[9];
    // compute_head_transform gives the helmet's axes as rows, while the model drawing gets
    // rotations whose columns are the axes, as push_body_transform returns them; hence the
    // transpose.
    for (int c = 0; c < 3; ++c)
        set_column(rotation, c, row(rows, c));
    if (special)
        draw_model_special_rigid(r->head_model, eye, position, rotation);
    else
        draw_model_rigid(r->head_model, eye, position, rotation);
    glPopMatrix();
}

// Draws the rider's recorded path as ground markers in one quad batch. The sign of a sample's
// speed picks the colour, and the sample at path_index gets twice the offset to stand out.
void draw_path_markers(const rider *r)
{
    const line_sample *path = (const line_sample *)r->path.data;
    if (!path || r->path.count <= 0)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBegin(GL_QUADS);
    for (int32_t i = 0; i < r->path.count; ++i) {
        static const float airborne[3] = {1, 0.25f, 0}, grounded[3] = {0, 0.5f, 1};
        float point[3] = {path[i].x, path[i].y, path[i].z};
        draw_ground_marker(point, path[i].speed < 0 ? airborne : grounded, i == r->path_index ? 0.25f : 0.125f);
    }
    glEnd();
}

} // namespace

void push_body_transform(dxBody *body, float position[3], float rotation[9])
{
    const dReal *p = dBodyGetPosition(body), *R = dBodyGetRotation(body);
    glPushMatrix();
    glTranslatef((float)p[0], (float)p[1], (float)p[2]);
    // ODE keeps a rotation as three rows of four values, while OpenGL wants columns, so the first
    // column takes R[0], R[4] and R[8].
    const float m[16] = {(float)R[0], (float)R[4], (float)R[8],  0, (float)R[1], (float)R[5], (float)R[9], 0,
                         (float)R[2], (float)R[6], (float)R[10], 0, 0,           0,           0,           1};
    glMultMatrixf(m);
    for (int k = 0; k < 3; ++k)
        position[k] = (float)p[k];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation[3 * r + c] = (float)R[4 * r + c];
}

// Places the joint on the circle where spheres of radius len1 around the root and len2 around the
// target meet, on the side of the hint. With both lengths 1 and the target 1 away, a = 0.5 along
// the line and h = 0.87 out from it. A target out of reach gives only the direction, and the
// distance is clamped.
void solve_two_bone_ik(float out[3], const float root_in[3], const float target_in[3], float len1, float len2,
                       const float hint_in[3])
{
    vec3 root = load(root_in), d = load(target_in) - root, to_hint = load(hint_in) - root;
    float reach = len1 + len2;
    // With no limb length the divisions below have nothing to work with, so the joint is the root
    // itself.
    if (!(reach > 0)) {
        store(out, root);
        return;
    }
    float D = length(d);
    vec3 dir;
    if (D > 1e-6f * reach)
        dir = d * (1.0f / D);
    else if (length(to_hint) > 0)
        dir = normalise(to_hint);  // a target at the root: reach for the hint
    else
        dir = {0, -1, 0};
    // The limb never straightens fully, nor folds closer than a triangle allows.
    float lowest = std::fmax(std::fabs(len1 - len2), 1e-4f * reach);
    // The lower bound is applied last and wins when the lengths differ greatly. For lengths 1 and
    // 1 a target 3 away counts as 1.9, giving a = 0.95 and h = 0.31, so some bend remains.
    float Dc = std::fmax(std::fmin(D, 0.95f * reach), lowest);
    float a = (Dc * Dc + len1 * len1 - len2 * len2) / (2 * Dc);
    // Rounding can push the difference slightly below zero, which would make the root NaN.
    float h = std::sqrt(std::fmax(0.0f, len1 * len1 - a * a));
    // Only the part of the hint at right angles to the limb decides the bend. A hint on the line
    // itself leaves nothing to normalise, so any perpendicular serves.
    vec3 n = to_hint - dir * dot(to_hint, dir);
    n = length(n) > 1e-6f * reach ? normalise(n) : any_perpendicular(dir);
    store(out, root + dir * a + n * h);
}

body_pose drawn_torso_pose(const rider *r)
{
    const bike_spec &s = r->spec;
    body_pose torso = pose_of(r->bodies[body_torso]);
    body_pose fork = pose_of(r->bodies[body_fork_upper]);
    float l = length(torso_mid_point(torso, s.left_shoulder) - torso_mid_point(fork, s.left_grip));
    // No tilt from a shoulder to grip distance of 1.25 upwards, full tilt at 0.25 or less; a
    // distance of 0.75 gives w = 0.5.
    float w = clampf(1.25f - l, 0, 1);
    if (w > 0) {
        vec3 hip = world_point(torso, s.left_hip);
        vec3 x = column(torso.rotation, 0), y = column(torso.rotation, 1), z = column(torso.rotation, 2);
        // The torso's +z points to the rear, so adding some of it to y leans the torso back: by
        // about 11 degrees at w = 0.5 and 21 at w = 1. The cross products below rebuild the other
        // axes around an unchanged x, so the rotation stays orthonormal.
        vec3 y1 = normalise(y + z * (0.375f * w));
        vec3 z1 = cross(x, y1);
        vec3 y2 = cross(z1, x);
        set_column(torso.rotation, 1, y2);
        set_column(torso.rotation, 2, z1);
        // The left hip stays where it was.
        store(torso.position, hip - world_vector(torso, load(s.left_hip)));
    }
    return torso;
}

// Solves each elbow from shoulder, grip and a hint point, then gives the upper arm a bone at the
// shoulder (2 left, 3 right) and the forearm one at the elbow (0 left, 1 right). The grips come
// from the upper fork, so the hands follow the steering.
void pose_rider_arms(const rider *r, const body_pose *torso_in, float translations[][3], float rotations[][9])
{
    const bike_spec &s = r->spec;
    const body_pose &torso = *torso_in;
    body_pose fork = pose_of(r->bodies[body_fork_upper]);
    vec3 spine = world_vector(torso, vec3{0, s.left_shoulder[1] - s.left_hip[1], s.left_shoulder[2] - s.left_hip[2]});
    vec3 shoulder[2] = {world_point(torso, s.left_shoulder), world_point(torso, s.right_shoulder)};
    vec3 grip[2] = {world_point(fork, s.left_grip), world_point(fork, s.right_grip)};
    vec3 across = grip[1] - grip[0];
    float rise = shoulder[1].y - shoulder[0].y;
    // The hints lie outward, below and behind the shoulders, pushed further apart by the grip to
    // grip vector. The shoulder that is lower in the world gets a lower hint, by 1.5 times the
    // height difference.
    vec3 hint[2] = {
        world_point(torso, vec3{s.left_shoulder[0] - 0.5f, s.left_shoulder[1] - (1.5f * std::fmax(rise, 0.0f) + 1),
                                s.left_shoulder[2] + 2}) - across,
        // The throttle hand's elbow drops as the throttle opens.
        world_point(torso, vec3{s.right_shoulder[0] + 0.5f,
                                s.right_shoulder[1] - (0.125f * r->throttle + 1.5f * std::fmax(-rise, 0.0f) + 0.9f),
                                s.right_shoulder[2] + 2}) + across,
    };
    for (int side = 0; side < 2; ++side) {
        float S[3], G[3], H[3], E[3];
        store(S, shoulder[side]);
        store(G, grip[side]);
        store(H, hint[side]);
        solve_two_bone_ik(E, S, G, s.upper_arm_length, s.forearm_length, H);
        vec3 elbow = load(E);
        // The right arm is the left one mirrored: its bones run the other way along x.
        float sign = side == 0 ? 1.0f : -1.0f;
        vec3 x = normalise((shoulder[side] - elbow) * sign);
        // The spine direction fixes the roll of the upper arm about its own length, which the two
        // end points leave open.
        vec3 z = normalise(cross(x, spine));
        set_bone(translations, rotations, 2 + side, shoulder[side], x, cross(z, x), z);
        // The forearm takes its roll from the handlebar instead, so the hand stays in line with
        // the grip. Both this vector and x change sign between the sides, so their product y
        // points the same way for both arms.
        vec3 other = side == 0 ? grip[0] - grip[1] : grip[1] - grip[0];
        x = normalise((elbow - grip[side]) * sign);
        vec3 y = normalise(cross(other, x));
        set_bone(translations, rotations, side, elbow, x, y, cross(x, y));
    }
}

// Works like the arms: each knee is solved from hip and foot target, then the thigh gets a bone at
// the hip (6 left, 7 right) and the shin one at the knee (4 left, 5 right). The hints lie outward
// and to the front, so the knees bend forward.
void pose_rider_legs(const rider *r, const body_pose *torso_in, float translations[][3], float rotations[][9])
{
    const bike_spec &s = r->spec;
    const body_pose &torso = *torso_in;
    vec3 hip[2] = {world_point(torso, s.left_hip), world_point(torso, s.right_hip)};
    vec3 hint[2] = {world_point(torso, vec3{s.left_hip[0] - 0.5f, s.left_hip[1], s.left_hip[2] - 2}),
                    world_point(torso, vec3{s.right_hip[0] + 0.5f, s.right_hip[1], s.right_hip[2] - 2})};
    float feet[2][3], weights[2];
    compute_foot_targets(r, feet[0], &weights[0], feet[1], &weights[1]);
    vec3 d = hip[1] - hip[0];
    for (int side = 0; side < 2; ++side) {
        float H[3], N[3], K[3];
        store(H, hip[side]);
        store(N, hint[side]);
        solve_two_bone_ik(K, H, feet[side], s.thigh_length, s.shin_length, N);
        vec3 knee = load(K), foot = load(feet[side]);
        // The bone's y runs up the thigh from knee to hip, and the line between the hips sets its
        // roll.
        vec3 y = normalise(hip[side] - knee);
        vec3 z = normalise(cross(d, y));
        set_bone(translations, rotations, 6 + side, hip[side], cross(y, z), y, z);
        y = normalise(knee - foot);
        vec3 c = cross(hip[side] - knee, foot - knee);
        // The shin's roll axis moves from the hip line at weight 0 to the normal of the plane
        // through hip, knee and foot at weight 1. When the leg is almost straight that normal is
        // too short to give a steady direction, so the hip line is used alone. The blend needs no
        // unit length, as the next step normalises.
        vec3 x1 = dot(c, c) >= 0.001f ? d + (c - d) * weights[side] : d;
        z = normalise(cross(x1, y));
        set_bone(translations, rotations, 4 + side, knee, cross(y, z), y, z);
    }
}

void pose_rider_pelvis(const rider *r, const body_pose *torso_in, float translations[][3], float rotations[][9])
{
    const bike_spec &s = r->spec;
    const body_pose &torso = *torso_in;
    vec3 at = torso_mid_point(torso, s.left_hip);
    // Both points lie in the torso's middle plane, so u is at right angles to the torso's x axis
    // and the cross product below is already a unit vector.
    vec3 u = normalise(torso_mid_point(torso, s.left_shoulder) - at);
    vec3 a = column(torso.rotation, 0);
    set_bone(translations, rotations, 8, at, a, u, cross(a, u));
}

// Builds the helmet's axes from the torso's velocity, then limits how far they may turn from the
// torso. The z axis points out of the back of the head, so the rider looks along minus look.
void compute_head_transform(const rider *r, const body_pose *torso_in, float position[3], float rotation[9])
{
    const body_pose &torso = *torso_in;
    store(position, world_point(torso, r->spec.head_point));
    vec3 Y = column(torso.rotation, 1), Z = column(torso.rotation, 2);
    vec3 v = load(dBodyGetLinearVel(r->bodies[body_torso]));
    float back = dot(v, Z);
    if (back >= 0)
        v = v - Z * back;  // backing up: look along the bike, not behind it
    vec3 w = Z - v;
    float lw = length(w);
    // At low speed the motion turns the head only in part. At rest w is Z; moving straight ahead
    // at 15, lw is 16 and half of the motion counts, giving 8.5 Z.
    if (lw < 32)
        w = Z + (w - Z) * (lw / 32);
    float L = std::sqrt(w.x * w.x + w.z * w.z);
    // Only the horizontal direction of w is kept, and its height is set from L. As look points
    // backwards, a positive height means looking down: the slope is near 0.6 for small L, 0.425 at
    // L = 30 and 0.25 from 60 on, so the gaze rises with speed.
    vec3 look = normalise(vec3{w.x, std::fmax((60 - L) * L * 0.0058333334f, 0.0f) + 0.25f * L, w.z});

    // k is 1 / sqrt(1.5 * 1.5 + 1), which makes r1, leaning forward from the torso's up axis, and
    // r2, leaning back, unit vectors.
    const float k = 0.5547002f;
    vec3 r1 = (Y * 1.5f - Z) * k, r2 = (Y * 1.5f + Z) * k;
    // Moves a point that lies outside the sphere onto its surface, along the line to the centre.
    auto pull_within = [](vec3 p, vec3 centre, float radius) {
        vec3 off = p - centre;
        float l = length(off);
        return l > radius ? centre + off * (radius / l) : p;
    };
    // The helmet's up direction is the world's up, held within 0.5 of r1, so a rider lying on the
    // side or upside down does not twist the head right round.
    vec3 a = pull_within({0, 1, 0}, r1, 0.5f);
    vec3 along = r1 * dot(look, r1);
    // Stretching by 3 along r1 before the sphere test, and shrinking by 3 after it, makes the
    // limit an ellipsoid: the head may move three times less along r1 than across it.
    vec3 p = (look - along) + along * 3;
    p = pull_within(p, r2, 0.75f);
    along = r1 * dot(p, r1);
    p = (p - along) + along * (1.0f / 3);
    // p is kept as the z axis and a only guides the up axis: side stands at right angles to both,
    // and up is recomputed from p and side. Each row is normalised separately because p and a have
    // no fixed length by now.
    vec3 side = cross(a, p);
    set_row(rotation, 0, normalise(side));
    set_row(rotation, 1, normalise(cross(p, side)));
    set_row(rotation, 2, normalise(p));
}

// Loads the maps on units 2 and 1 before the colour texture; bind_unit goes back to unit 0 each
// time, so the last bind lands there. Program 5 goes with both maps, 3 with a normal map alone and
// 1 with neither. Without shaders only the colour texture is bound.
void bind_part_textures(uint32_t texture, uint32_t normal_map, uint32_t specular_map)
{
    if (shaders_on()) {
        if (!normal_map)
            specular_map = 0;  // a specular map counts only with a normal map
        bind_unit(2, specular_map);
        bind_unit(1, normal_map);
        use_shader_program(normal_map && specular_map ? 5 : normal_map ? 3 : 1);
    }
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Leaves unit 0 alone, so the environment texture bound there by draw_rider stays in use.
void bind_detail_texture(uint32_t normal_map)
{
    if (!shaders_on())
        return;
    bind_unit(1, normal_map);
    use_shader_program(normal_map ? 4 : 2);
}

// Emits four quads: a black square, then a smaller coloured one raised by offset and lowered by
// it, so the colour shows from above and from below. Each square that has to be seen from both
// sides is wound accordingly, the black one both ways.
void draw_ground_marker(const float point[3], const float colour[3], float offset)
{
    float x = point[0], y = point[1], z = point[2];
    glColor3f(0, 0, 0);
    const float big = 1.5f, small = 1.0f;
    float square[4][2] = {{-big, -big}, {-big, big}, {big, big}, {big, -big}};
    for (int k = 0; k < 4; ++k)
        glVertex3f(x + square[k][0], y, z + square[k][1]);
    for (int k = 3; k >= 0; --k)
        glVertex3f(x + square[k][0], y, z + square[k][1]);
    glColor3fv(colour);
    float inner[4][2] = {{-small, -small}, {-small, small}, {small, small}, {small, -small}};
    for (int k = 0; k < 4; ++k)
        glVertex3f(x + inner[k][0], y + offset, z + inner[k][1]);
    for (int k = 3; k >= 0; --k)
        glVertex3f(x + inner[k][0], y - offset, z + inner[k][1]);
}

// Draws in two passes, first the lit parts with their own textures, then the reflective parts
// added on top. The torso pose is worked out once and shared by body, helmet and rider plate, so
// they stay together in both passes.
void draw_rider(rider *r, int32_t kind, const float eye[3])
{
    // A watched rider who has not crashed is drawn without swingarm and rear wheel; once
    // crash_countdown is above zero they are drawn like anyone else's.
    bool watched_alive = kind != 0 && r->crash_countdown <= 0;
    rider_pose pose;
    pose.torso = drawn_torso_pose(r);
    bool body = kind != 1;
    if (body)
        pose_body(r, &pose);
    // The first-person body model is optional, and the ordinary one stands in when it is null.
    model *body_model = kind == 2 && r->body_first_person_model ? r->body_first_person_model : r->body_model;

    glEnable(GL_LIGHTING);
    // The material's alpha feeds the blending set up below, which is how rider_alpha fades the
    // whole rider.
    const float material[4] = {1, 1, 1, rider_alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    const rider_texture &bike = r->bike_texture, &wheel = r->wheel_texture, &gear = r->body_texture,
                        &head = r->head_texture;
    bind_part_textures(bike.texture, bike.normal_map, bike.specular_map);
    draw_rigid_at(r->frame_model, r->bodies[body_frame], eye, false);
    draw_rigid_at(r->fork_upper_model, r->bodies[body_fork_upper], eye, false);
    draw_rigid_at(r->fork_lower_model, r->bodies[body_fork_lower], eye, false);
    if (!watched_alive)
        draw_rigid_at(r->swingarm_model, r->bodies[body_swingarm], eye, false);
    bind_part_textures(wheel.texture, wheel.normal_map, wheel.specular_map);
    draw_rigid_at(r->front_wheel_model, r->bodies[body_front_wheel], eye, false);
    if (!watched_alive)
        draw_rigid_at(r->rear_wheel_model, r->bodies[body_rear_wheel], eye, false);
    if (body) {
        bind_part_textures(gear.texture, gear.normal_map, gear.specular_map);
        draw_skinned(body_model, r, pose, eye, false);
    }
    if (kind == 0) {
        bind_part_textures(head.texture, head.normal_map, head.specular_map);
        draw_helmet(r, pose.torso, eye, false);
    }
    bind_part_textures(r->plate_texture, 0, 0);
    draw_rigid_at(r->front_plate_model, r->bodies[body_fork_upper], eye, false);
    draw_rigid_at(r->side_plates_model, r->bodies[body_frame], eye, false);
    if (kind == 0)
        draw_skinned(r->rider_plate_model, r, pose, eye, false);

    // Reflections: every part with special parts again, added on top.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    // The reflective pass uses no specular map, so unit 2 is cleared once here, while unit 1 is
    // set again for each group.
    if (shaders_on())
        empty_unit(2);
    glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
    // Each group's normal map is bound before its first reflective model.
    uint32_t group_map = 0;
    bool group_started = false;
    // Starts a group of parts sharing one normal map. The bind waits for the first part that is
    // really drawn, so a group with no reflective models causes no texture or program change.
    auto next_group = [&](uint32_t map) {
        group_map = map;
        group_started = false;
    };
    auto reflect_rigid = [&](bool shown, model *m, dBodyID b) {
        if (!shown || !reflective(m))
            return;
        if (!group_started)
            bind_detail_texture(group_map);
        group_started = true;
        draw_rigid_at(m, b, eye, true);
    };
    auto reflect_skinned = [&](bool shown, model *m) {
        if (!shown || !reflective(m))
            return;
        if (!group_started)
            bind_detail_texture(group_map);
        group_started = true;
        draw_skinned(m, r, pose, eye, true);
    };
    next_group(bike.normal_map);
    reflect_rigid(true, r->frame_model, r->bodies[body_frame]);
    reflect_rigid(true, r->fork_upper_model, r->bodies[body_fork_upper]);
    // For a watched rider who has not crashed, the lower fork and the front wheel are drawn in the
    // lit pass but get no reflection.
    reflect_rigid(!watched_alive, r->fork_lower_model, r->bodies[body_fork_lower]);
    reflect_rigid(!watched_alive, r->swingarm_model, r->bodies[body_swingarm]);
    next_group(wheel.normal_map);
    reflect_rigid(!watched_alive, r->front_wheel_model, r->bodies[body_front_wheel]);
    reflect_rigid(!watched_alive, r->rear_wheel_model, r->bodies[body_rear_wheel]);
    next_group(gear.normal_map);
    reflect_skinned(body, body_model);
    next_group(head.normal_map);
    // The helmet repeats the group logic by hand because it is drawn at the head transform, not at
    // a body or with the bones.
    if (kind == 0 && reflective(r->head_model)) {
        if (!group_started)
            bind_detail_texture(group_map);
        group_started = true;
        draw_helmet(r, pose.torso, eye, true);
    }
    // The plates have no normal map, so the first reflective one selects program 2 and switches
    // unit 1 off.
    next_group(0);
    reflect_rigid(true, r->front_plate_model, r->bodies[body_fork_upper]);
    reflect_rigid(true, r->side_plates_model, r->bodies[body_frame]);
    reflect_skinned(kind == 0, r->rider_plate_model);
    // Program 0 and an empty unit 1 keep the rider's shader state from reaching whatever is drawn
    // next, including the path markers below.
    if (shaders_on()) {
        empty_unit(1);
        use_shader_program(0);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);

    if (verbose >= 2 && r->personality != 0)
        draw_path_markers(r);
}
