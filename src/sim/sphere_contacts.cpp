// Sphere-set contacts: spheres against the terrain, against each other, and
// against a tyre, as contact joints, direct forces or a bare answer.
#include "sim/sim.h"
#include "sim/contact_math.h"
#include "sim/terrain_hits.h"
#include "sim/terrain_walk.h"

#include <cmath>

using namespace contact_math;

namespace {

// Every sphere meets the ground with the same stiffness, whatever its own values.
constexpr float ground_spring = 2500.0f;
constexpr float ground_damper = 250.0f;
// Direct pair forces are limited to this many pounds.
constexpr float max_pair_force = 1000.0f;

// The nine values are three packed rows, rotation[0..2] giving x. ODE's own dMatrix3 pads each row
// to four values, so it can't be passed here unconverted.
vec3 rotate(const float rotation[9], const float v[3])
{
    return {rotation[0] * v[0] + rotation[1] * v[1] + rotation[2] * v[2],
            rotation[3] * v[0] + rotation[4] * v[1] + rotation[5] * v[2],
            rotation[6] * v[0] + rotation[7] * v[1] + rotation[8] * v[2]};
}

// A ground joint for one sphere hit: to the body and the static world.
void ground_joint(dBodyID body, const float point[3], const float normal[3], float depth, float mu,
                  float mu2, const float *fdir)
{
    dSurfaceParameters surface = {};
    surface.mode = soft_contact_mode;
    surface.mu = mu;
    // With a direction, ODE applies mu along fdir and mu2 across it in the contact plane. Without
    // one, mu holds both ways and mu2 is ignored.
    if (fdir) {
        surface.mode |= dContactMu2 | dContactFDir1;
        surface.mu2 = mu2;
    }
    float erp, cfm;
    soft_contact_parameters(ground_spring, ground_damper, &erp, &cfm);
    surface.soft_erp = erp;
    surface.soft_cfm = cfm;
    add_contact_joint(body, nullptr, surface, point, normal, depth, fdir);
}

// A sphere reaches no triangle whose corners all lie below its lowest point:
// every such triangle is farther than the radius from the centre, and lies
// under the centre nowhere.
struct sphere_search {
    // Borrowed, not copied: the centre must outlive the search.
    const float *centre;
    float radius, lowest;

    cell_treatment treat(const float k[4][3], int32_t, int32_t) const
    {
        // Index 1 is height. One corner at or above lowest keeps the whole cell, and so does a NaN
        // corner, because its comparison is false.
        bool below = k[0][1] < lowest && k[1][1] < lowest && k[2][1] < lowest && k[3][1] < lowest;
        return below ? cell_skip : cell_full;
    }
    float depth(const float triangle[3][3], bool, float p[3], float n[3]) const
    {
        return sphere_triangle_depth(p, n, centre, radius, triangle);
    }
};

} // namespace

int sphere_terrain_hit(const terrain *t, const float centre[3], float radius, float point[3],
                       float normal[3], float *depth)
{
    cell_range range;
    // Height and radius set the cull height below. A NaN there would make every comparison in
    // treat false, so no cell would be skipped.
    if (!std::isfinite(centre[1]) || !std::isfinite(radius) ||
        !contact_cell_range(t, centre[0], centre[2], radius, &range))
        return 0;
    // The margin lowers the cull height so that rounding can't drop a cell the sphere just
    // touches. It is given the coordinate sizes because float error grows with them: near 100000,
    // neighbouring floats are already about 0.008 apart.
    sphere_search search = {centre, radius,
                            centre[1] - radius -
                                cull_margin(std::fabs(centre[0]) + std::fabs(centre[1]) + std::fabs(centre[2]) + radius)};
    return deepest_triangle(t, range, search, point, normal, depth);
}

// A null body asks only whether the sphere touches; the answer is the same with a body, but no
// joint is made.
int sphere_terrain_contact(const terrain *t, const float centre[3], float radius, float mu,
                           dBodyID body)
{
    float point[3], normal[3], depth;
    if (!sphere_terrain_hit(t, centre, radius, point, normal, &depth)) return 0;
    if (body) ground_joint(body, point, normal, depth, mu, 0.0f, nullptr);
    return 1;
}

int sphere_terrain_contact_fdir(const terrain *t, const float centre[3], float radius, float mu,
                                float mu2, const float direction[3], dBodyID body)
{
    float point[3], normal[3], depth;
    if (!sphere_terrain_hit(t, centre, radius, point, normal, &depth)) return 0;
    if (!body) return 1;
    // The cross product lies in the contact plane, at right angles to direction, so mu acts
    // sideways and mu2 along direction. With normal (0,1,0) and direction (0,0,1), f is (1,0,0):
    // mu grips along x, mu2 along z.
    vec3 f = cross(load(normal), load(direction));
    // f is zero when direction is zero or parallel to the normal. Dividing by its length would
    // then give NaN, so the joint falls back to mu both ways.
    if (length2(f) > 0.0f) {
        float fdir[3];
        store(fdir, f * (1.0f / length(f)));
        ground_joint(body, point, normal, depth, mu, mu2, fdir);
    } else {
        ground_joint(body, point, normal, depth, mu, 0.0f, nullptr);
    }
    return 1;
}

// World centres are worked out afresh from the template each time, so repeated calls don't
// accumulate error. The template needs at least sphere_count spheres.
void place_shape(collision_shape *shape, const float position[3], const float rotation[9])
{
    const collision_shape *body_frame = shape->template_shape ? shape->template_shape : shape;
    if (body_frame == shape) return; // a template keeps its body-frame centres
    vec3 p = load(position);
    for (int32_t i = 0; i < shape->sphere_count; ++i)
        store(shape->spheres[i].centre, rotate(rotation, body_frame->spheres[i].centre) + p);
}

// Gives one sphere's placed centre without writing to the shape. For a template, position and
// rotation are ignored and the stored centre is returned.
void placed_sphere_centre(const collision_shape *shape, int32_t i, const float position[3],
                          const float rotation[9], float out[3])
{
    const collision_shape *body_frame = shape->template_shape ? shape->template_shape : shape;
    if (body_frame == shape) {
        store(out, load(shape->spheres[i].centre));
        return;
    }
    store(out, rotate(rotation, body_frame->spheres[i].centre) + load(position));
}

int collide_shape_with_terrain(collision_shape *shape, dBodyID body, const float position[3],
                               const float rotation[9], const terrain *t)
{
    place_shape(shape, position, rotation);
    int touched = 0;
    // Each touching sphere gets its own joint, so a shape resting on four spheres gets four. The
    // result is still 0 or 1, not a count.
    for (int32_t i = 0; i < shape->sphere_count; ++i) {
        const shape_sphere &s = shape->spheres[i];
        float point[3], normal[3], depth;
        if (!sphere_terrain_hit(t, s.centre, s.radius, point, normal, &depth)) continue;
        touched = 1;
        if (body) ground_joint(body, point, normal, depth, s.friction, 0.0f, nullptr);
    }
    return touched;
}

// hits runs parallel to the spheres, with at least sphere_count entries. Points and depths are
// used as given, so they must belong to this same pose. The loop reads no centres; placing the
// shape just leaves them current.
int collide_shape_with_terrain_hits(collision_shape *shape, dBodyID body, const float position[3],
                                    const float rotation[9], const terrain_hit *hits)
{
    place_shape(shape, position, rotation);
    int touched = 0;
    for (int32_t i = 0; i < shape->sphere_count; ++i) {
        const terrain_hit &h = hits[i];
        if (!h.found) continue;
        touched = 1;
        if (body) ground_joint(body, h.point, h.normal, h.depth, shape->spheres[i].friction, 0.0f, nullptr);
    }
    return touched;
}

int sphere_pair_contact(const shape_sphere *a, dBodyID body_a, const shape_sphere *b,
                        dBodyID body_b, int32_t mode, contact_report *report)
{
    vec3 ca = load(a->centre), cb = load(b->centre);
    vec3 d = cb - ca;
    float reach = a->radius + b->radius;
    // Spheres that exactly touch don't count: radii 1 and 2 at distance 3 compare 9 < 9. The
    // negated test also turns NaN into no contact.
    if (!(length2(d) < reach * reach)) return 0;
    // This returns before report is written, so with two null bodies the caller must not read it.
    if (!body_a && !body_b) return 1;

    float dist = length(d);
    // Two spheres with one centre push apart upwards.
    vec3 n = dist > 0.0f ? d * (1.0f / dist) : vec3{0.0f, 1.0f, 0.0f};
    float depth = reach - dist;
    // The point is midway through the overlap. With radii 2 and 1 and centres 2.5 apart, depth is
    // 0.5 and the point is 1.75 from a, between b's surface at 1.5 and a's at 2.
    vec3 point = ca + n * (a->radius - depth * 0.5f);

    // Filled before the mode is examined, so a test-only call gets it too. The velocity is that of
    // body a at the point.
    if (report) {
        store(report->point, point);
        store(report->velocity, point_velocity(body_a, point));
        store(report->normal, n);
        report->depth = depth;
        for (int k = 0; k < 4; ++k) {
            report->feedback.f1[k] = 0.0;
            report->feedback.t1[k] = 0.0;
            report->feedback.f2[k] = 0.0;
            report->feedback.t2[k] = 0.0;
        }
    }
    if (mode == contact_test_only) return 1;

    // The lower value of each pair wins, so a soft or slippery sphere stays so against a hard one.
    float mu = std::fmin(a->friction, b->friction);
    float k = std::fmin(a->spring, b->spring);
    float c = std::fmin(a->damper, b->damper);
    if (mode == contact_joints) {
        dSurfaceParameters surface = {};
        surface.mode = soft_contact_mode;
        surface.mu = mu;
        float erp, cfm;
        soft_contact_parameters(k, c, &erp, &cfm);
        surface.soft_erp = erp;
        surface.soft_cfm = cfm;
        float p[3], normal[3];
        store(p, point);
        store(normal, n);
        // Body b first, so that b is pushed along n.
        add_contact_joint(body_b, body_a, surface, p, normal, depth);
        return 1;
    }
    vec3 va = point_velocity(body_a, point), vb = point_velocity(body_b, point);
    // Positive force pushes the spheres apart. Closing speed adds to it and separating speed
    // subtracts: with k 2500, c 250 and depth 0.1, closing at 1 gives 500, while separating at 2
    // gives -250, a pull.
    float force = dot(va - vb, n) * c + depth * k;
    force = force < -max_pair_force ? -max_pair_force : (force > max_pair_force ? max_pair_force : force);
    // Null is tested first because ODE can't be asked about a null body. A disabled body gets no
    // force, though the other still gets its share.
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, force * n.x, force * n.y, force * n.z, point.x, point.y, point.z);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -force * n.x, -force * n.y, -force * n.z, point.x, point.y, point.z);
    return 1;
}

int shape_pair_contacts(collision_shape *a, dBodyID body_a, const float position_a[3],
                        const float rotation_a[9], collision_shape *b, dBodyID body_b,
                        const float position_b[3], const float rotation_b[9], int32_t mode)
{
    // The bounding radii are measured from the positions, so they must cover the outer surface of
    // every sphere or contacts are missed. On this early return neither shape is placed and old
    // centres remain.
    float reach = a->bounding_radius + b->bounding_radius;
    if (!(length2(load(position_b) - load(position_a)) < reach * reach)) return 0;
    place_shape(a, position_a, rotation_a);
    place_shape(b, position_b, rotation_b);
    int touched = 0;
    // Every overlapping pair adds its own joint or force, so the force limit holds per pair, not
    // for the whole shape.
    for (int32_t i = 0; i < a->sphere_count; ++i)
        for (int32_t j = 0; j < b->sphere_count; ++j)
            touched |= sphere_pair_contact(&a->spheres[i], body_a, &b->spheres[j], body_b, mode,
                                           nullptr);
    return touched;
}

int shape_wheel_contacts(collision_shape *shape, dBodyID body, const float position[3],
                         const float rotation[9], wheel_contact *w, int32_t mode)
{
    // The wheel's body is used without a test, so it must not be null.
    const dReal *wp = dBodyGetPosition(w->body);
    vec3 centre = {(float)wp[0], (float)wp[1], (float)wp[2]};
    float reach = w->major_radius + w->minor_radius + shape->bounding_radius;
    if (!(length2(centre - load(position)) < reach * reach)) return 0;

    dVector3 a;
    // Turns the axle into world space by rotation alone; the wheel's position is not added.
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], a);
    float axle[3] = {(float)a[0], (float)a[1], (float)a[2]}, c[3];
    store(c, centre);
    place_shape(shape, position, rotation);

    // The tyre as a sphere of its tube, at the circle point nearest each sphere.
    shape_sphere tyre = {{0.0f, 0.0f, 0.0f}, w->minor_radius, 1.0f, 25000.0f, 2500.0f};
    contact_report best = {}, report;
    int touched = 0;
    for (int32_t i = 0; i < shape->sphere_count; ++i) {
        const shape_sphere &s = shape->spheres[i];
        // Only the tyre sphere's centre changes between passes. As the tyre is sphere a, the
        // normal points from it to the shape's sphere.
        nearest_point_on_circle(tyre.centre, c, axle, w->major_radius, s.centre);
        if (!sphere_pair_contact(&tyre, w->body, &s, body, mode, &report)) continue;
        touched = 1;
        // report is always filled here, since the wheel's body is set. Starting best at zero depth
        // lets the first real overlap win.
        if (report.depth > best.depth) best = report;
    }
    // A zero depth marks the wheel's record as empty. The first shape to touch fills it, and a
    // later, deeper one doesn't replace it until depth is zeroed again. Joints and forces are made
    // regardless.
    if (best.depth > 0.0f && w->depth == 0.0f) {
        for (int k = 0; k < 3; ++k) {
            w->point[k] = best.point[k];
            w->velocity[k] = best.velocity[k];
            w->normal[k] = best.normal[k];
        }
        w->depth = best.depth;
        w->feedback = best.feedback;
    }
    return touched;
}
