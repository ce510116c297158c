// Tyre contacts: the tyre torus against the terrain triangles under the
// wheel, turned into one soft ODE contact joint per wheel and tick.
#include "sim/sim.h"
#include "sim/contact_math.h"
#include "sim/terrain_hits.h"
#include "sim/terrain_walk.h"

#include <cmath>

using namespace contact_math;

namespace {

struct wheel_pose {
    float centre[3];
    float axle[3]; // world, unit
};

void get_wheel_pose(const wheel_contact *w, wheel_pose *pose)
{
    const dReal *p = dBodyGetPosition(w->body);
    dVector3 a;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], a);
    for (int k = 0; k < 3; ++k) {
        pose->centre[k] = (float)p[k];
        pose->axle[k] = (float)a[k];
    }
}

bool wheel_cells(const terrain *t, const wheel_contact *w, const wheel_pose &pose, cell_range *range)
{
    if (!std::isfinite(pose.centre[1]) || !finite(load(pose.axle)))
        return false;
    return contact_cell_range(t, pose.centre[0], pose.centre[2], w->major_radius + w->minor_radius,
                              range);
}

// The k-th of m indices visited from the middle outwards (m = 5: 2, 3, 1, 4, 0).
int32_t middle_out(int32_t k, int32_t m)
{
    int32_t middle = (m - 1) >> 1;
    return (k & 1) == 0 ? middle - (k >> 1) : middle + 1 + (k >> 1);
}

// The curves hold up to eight rising keys; a key of 0 ends them.
int32_t curve_segment(const float keys[curve_points], float speed, bool squared)
{
    int32_t k = 0;
    float s = squared ? speed * speed : speed;
    for (; k < curve_points; ++k) {
        float key = squared ? keys[k] * keys[k] : keys[k];
        if (keys[k] == 0.0f || key > s) break;
    }
    return k;
}

} // namespace

void soft_contact_parameters(float k, float c, float *erp, float *cfm)
{
    float h = (float)tick_length;
    float sum = h * k + c;
    if (!(sum > 0.0f)) {
        // Neither spring nor damper: the softest joint that stays finite.
        *erp = 0.0f;
        *cfm = 1e6f;
        return;
    }
    *cfm = 1.0f / sum;
    *erp = h * k * *cfm;
}

dJointID add_contact_joint(dBodyID first, dBodyID second, const dSurfaceParameters &surface,
                           const float point[3], const float normal[3], float depth, const float *fdir1)
{
    dContact contact = {};
    contact.surface = surface;
    for (int k = 0; k < 3; ++k) {
        contact.geom.pos[k] = point[k];
        contact.geom.normal[k] = normal[k];
        if (fdir1) contact.fdir1[k] = fdir1[k];
    }
    contact.geom.depth = depth;
    dJointID joint = dJointCreateContact(ode_world, contact_group, &contact);
    dJointAttach(joint, first, second);
    return joint;
}

float tile_friction(const terrain *t, int32_t tile, float speed)
{
    const friction_curve &curve = t->friction[tile];
    int32_t k = curve_segment(curve.keys, speed, true);
    if (k == 0) return curve.values[0];
    if (k == curve_points || curve.keys[k] == 0.0f) return curve.values[k - 1];
    float lo = curve.keys[k - 1] * curve.keys[k - 1], hi = curve.keys[k] * curve.keys[k];
    float f = (speed * speed - lo) / (hi - lo);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    return curve.values[k - 1] + f * (curve.values[k] - curve.values[k - 1]);
}

void tile_roll_resistance(const terrain *t, int32_t tile, float speed, float *at_surface,
                          float *at_full_depth)
{
    const roll_resist_curve &curve = t->roll_resist[tile];
    int32_t k = curve_segment(curve.keys, speed, false);
    if (k == 0) {
        *at_surface = curve.values[0][0];
        *at_full_depth = curve.values[0][1];
        return;
    }
    if (k == curve_points || curve.keys[k] == 0.0f) {
        *at_surface = curve.values[k - 1][0];
        *at_full_depth = curve.values[k - 1][1];
        return;
    }
    float f = (speed - curve.keys[k - 1]) / (curve.keys[k] - curve.keys[k - 1]);
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    *at_surface = curve.values[k - 1][0] + f * (curve.values[k][0] - curve.values[k - 1][0]);
    *at_full_depth = curve.values[k - 1][1] + f * (curve.values[k][1] - curve.values[k - 1][1]);
}

namespace {

// Only a triangle within the tube radius of the wheel's disc can give the
// torus a depth, and the kernel's face cases are well posed only away from
// the wheel centre, with the triangle not nearly parallel to the wheel plane
// and no corner on it. A cell beyond that reach is searched with the face
// cases alone, and skipped when they are well posed too.
struct tyre_search {
    vec3 c, a;
    float R, r;
    float margin, lowest, half_x, half_z, slab, near_plane;

    tyre_search(const wheel_pose &pose, float major, float minor)
        : c(load(pose.centre)), a(load(pose.axle)), R(major), r(minor)
    {
        margin = cull_margin(std::fabs(c.x) + std::fabs(c.y) + std::fabs(c.z) + R + r);
        float aa = length2(a), al = std::sqrt(aa);
        // The disc's extent along a world axis: R times the sine of the axle's angle to it.
        auto reach = [&](float component) {
            float s = 1.0f - component * component / aa;
            return R * std::sqrt(s > 0.0f ? s : 0.0f) + r + margin;
        };
        lowest = c.y - reach(a.y);
        half_x = reach(a.x);
        half_z = reach(a.z);
        slab = (r + margin) * al;
        near_plane = margin * al;
    }

    cell_treatment treat(const float k[4][3], int32_t i, int32_t j) const
    {
        float x0 = k[0][0], x1 = k[2][0], z0 = k[0][2], z1 = k[1][2];
        bool below = k[0][1] < lowest && k[1][1] < lowest && k[2][1] < lowest && k[3][1] < lowest;
        bool outside_plan = x1 < c.x - half_x || x0 > c.x + half_x || z1 < c.z - half_z || z0 > c.z + half_z;
        float d[4];
        for (int n = 0; n < 4; ++n) d[n] = dot(load(k[n]) - c, a);
        bool outside_slab = (d[0] > slab && d[1] > slab && d[2] > slab && d[3] > slab) ||
                            (d[0] < -slab && d[1] < -slab && d[2] < -slab && d[3] < -slab);
        if (!(below || outside_plan || outside_slab)) return cell_full;

        bool under_centre = c.x >= x0 - margin && c.x <= x1 + margin && c.z >= z0 - margin && c.z <= z1 + margin;
        if (under_centre) return cell_face_only;
        for (int n = 0; n < 4; ++n)
            if (!(std::fabs(d[n]) > near_plane)) return cell_face_only;
        // Both triangles well away from parallel to the wheel plane (sine above 1/16).
        bool even = ((i ^ j) & 1) == 0;
        vec3 p0 = load(k[0]), p1 = load(k[1]), p2 = load(k[2]), p3 = load(k[3]);
        vec3 n0 = even ? cross(p1 - p0, p3 - p0) : cross(p1 - p0, p2 - p0);
        vec3 n1 = even ? cross(p2 - p3, p0 - p3) : cross(p2 - p3, p1 - p3);
        float aa = length2(a);
        if (!(length2(cross(n0, a)) >= (1.0f / 256.0f) * length2(n0) * aa) ||
            !(length2(cross(n1, a)) >= (1.0f / 256.0f) * length2(n1) * aa))
            return cell_face_only;
        return cell_skip;
    }

    // Whether the kernel's boundary case cannot give the triangle a depth:
    // every point it measures lies on the triangle, and a point farther than
    // R + r from the centre, or beyond the tube radius of the wheel plane, is
    // farther than r from the circle and from the disc.
    bool boundary_out_of_reach(const float triangle[3][3]) const
    {
        float gap2 = 0.0f;
        const float centre[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; ++k) {
            float lo = std::fmin(std::fmin(triangle[0][k], triangle[1][k]), triangle[2][k]);
            float hi = std::fmax(std::fmax(triangle[0][k], triangle[1][k]), triangle[2][k]);
            float gap = lo > centre[k] ? lo - centre[k] : (hi < centre[k] ? centre[k] - hi : 0.0f);
            gap2 += gap * gap;
        }
        float reach = R + r + margin;
        if (gap2 > reach * reach) return true;
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = dot(load(triangle[k]) - c, a);
        return (d[0] > slab && d[1] > slab && d[2] > slab) || (d[0] < -slab && d[1] < -slab && d[2] < -slab);
    }

    float depth(const float triangle[3][3], bool face_only, float p[3], float n[3]) const
    {
        // A depth of 0 or less is never the deepest, so the boundary case of
        // a triangle out of its reach is left out.
        if (!face_only && contact_culling != 0 && boundary_out_of_reach(triangle)) face_only = true;
        float cc[3], aa[3];
        store(cc, c);
        store(aa, a);
        return face_only ? torus_triangle_face_depth(p, n, cc, aa, R, r, triangle)
                         : torus_triangle_depth(p, n, cc, aa, R, r, triangle);
    }
};

} // namespace

int32_t contact_culling = 1;

int wheel_terrain_deepest_hit(const terrain *t, const wheel_contact *w, float point[3],
                              float normal[3], float *depth)
{
    wheel_pose pose;
    get_wheel_pose(w, &pose);
    cell_range range;
    if (!wheel_cells(t, w, pose, &range)) return 0;
    tyre_search search(pose, w->major_radius, w->minor_radius);
    return deepest_triangle(t, range, search, point, normal, depth);
}

int wheel_terrain_first_hit(const terrain *t, const wheel_contact *w, float point[3],
                            float normal[3], float *depth)
{
    wheel_pose pose;
    get_wheel_pose(w, &pose);
    cell_range range;
    if (!wheel_cells(t, w, pose, &range)) return 0;

    int32_t rows = range.j1 - range.j0, columns = range.i1 - range.i0;
    float tris[2][3][3];
    for (int32_t kj = 0; kj < rows; ++kj) {
        int32_t j = range.j0 + middle_out(kj, rows);
        for (int32_t ki = 0; ki < columns; ++ki) {
            int32_t i = range.i0 + middle_out(ki, columns);
            cell_triangles(t, i, j, tris);
            for (int k = 0; k < 2; ++k) {
                float p[3], n[3];
                float d = torus_triangle_face_depth(p, n, pose.centre, pose.axle,
                                                    w->major_radius, w->minor_radius, tris[k]);
                if (d > 0.0f) {
                    fix_normal_up(n);
                    store(point, load(p));
                    store(normal, load(n));
                    *depth = d;
                    return 1;
                }
            }
        }
    }
    return 0;
}

int make_tyre_contact(const terrain *t, wheel_contact *w, float grip)
{
    terrain_hit hit = {};
    hit.found = wheel_terrain_deepest_hit(t, w, hit.point, hit.normal, &hit.depth);
    return make_tyre_contact_from_hit(t, w, grip, hit);
}

int make_tyre_contact_from_hit(const terrain *t, wheel_contact *w, float grip, const terrain_hit &hit)
{
    if (!hit.found) {
        w->depth = 0.0f;
        return 0;
    }
    float point[3], normal[3], depth = hit.depth;
    store(point, load(hit.point));
    store(normal, load(hit.normal));
    dVector3 v;
    dBodyGetPointVel(w->body, point[0], point[1], point[2], v);
    for (int k = 0; k < 3; ++k) {
        w->point[k] = point[k];
        w->velocity[k] = (float)v[k];
        w->normal[k] = normal[k];
    }
    w->depth = depth;

    int32_t tile = tile_under(t, point[0], point[2]);
    vec3 velocity = load(w->velocity), n = load(normal);
    float mu = tile_friction(t, tile, length(velocity)) * grip;

    float m = depth / w->minor_radius;
    if (!(m < 1.0f)) m = 1.0f;
    float m3 = m * m * m;
    float erp, cfm;
    soft_contact_parameters(1000.0f + 24000.0f * m3, 200.0f + 2300.0f * m3, &erp, &cfm);

    // Friction pyramid turned to the sliding direction; a tyre that does not
    // slide takes the rolling direction.
    vec3 f = cross(n, velocity);
    if (length2(f) < 1.0f / 1024.0f) {
        dVector3 a;
        dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], a);
        f = cross(n, {(float)a[0], (float)a[1], (float)a[2]});
    }

    dSurfaceParameters surface = {};
    surface.mode = soft_contact_mode;
    surface.mu = mu;
    surface.soft_erp = erp;
    surface.soft_cfm = cfm;
    float fdir1[3];
    if (length2(f) > 0.0f) {
        store(fdir1, f * (1.0f / length(f)));
        surface.mode |= dContactFDir1;
    }
    dJointID joint = add_contact_joint(w->body, nullptr, surface, point, normal, depth,
                                       (surface.mode & dContactFDir1) ? fdir1 : nullptr);
    dJointSetFeedback(joint, &w->feedback);

    // Rolling resistance along the ground, fading in below 1 ft/s.
    const dReal *lv = dBodyGetLinearVel(w->body);
    vec3 u = {(float)lv[0], (float)lv[1], (float)lv[2]};
    vec3 ut = u - n * dot(n, u);
    float s = length(ut);
    float at_surface, at_full_depth;
    tile_roll_resistance(t, tile, s, &at_surface, &at_full_depth);
    if (s > 1.0f) ut = ut * (1.0f / s);
    vec3 force = ut * -(at_surface + (at_full_depth - at_surface) * m);
    dBodyAddForce(w->body, force.x, force.y, force.z);
    return 1;
}
