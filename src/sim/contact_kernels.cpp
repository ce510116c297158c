// Contact geometry kernels: tyre torus, circle and sphere against one triangle.
#include "sim/contacts.h"
#include "sim/contact_math.h"

#include <cmath>

using namespace contact_math;

namespace {

// Below this distance a circle counts as touching an edge (2^-20 ft).
constexpr float touch_distance = 9.5367431640625e-7f;
// A Newton step stops when the quartic's slope is this flat (2^-30).
constexpr float flat_slope = 9.31322574615479e-10f;

// Measures how deep a torus or a sphere sits in one triangle, with a contact point and normal, and
// keeps nothing between calls. The torus path compares the wheel circle's lowest and highest
// points with the triangle's plane, then tries the face, an edge passing through the wheel's disc,
// and last the boundary search in circle_segment_distance. That search solves a quartic per edge
// by Newton steps and also tries the corners. The sphere path goes from face to edges to corners.
// Both start from make_frame, whose unnormalised normals serve the side tests.
vec3 circle_point(vec3 c, vec3 a, float R, vec3 q) {
    float out[3], cc[3], aa[3], qq[3];
    store(cc, c);
    store(aa, a);
    store(qq, q);
    nearest_point_on_circle(out, cc, aa, R, qq);
    return load(out);
}

struct triangle_frame {
    vec3 p[3];
    vec3 e[3]; // edge k: p[k+1] - p[k]
    vec3 m[3]; // in-plane edge normals, pointing out of the triangle
    vec3 n;    // not normalised
};

// The corners must run so that n points outside. With corners (0,0,0), (0,0,1), (1,0,0), n is
// (0,1,0) and m[0] is (-1,0,0), away from the third corner. A triangle of no area gets zero
// normals, which the side tests let through.
triangle_frame make_frame(const float triangle[3][3]) {
    triangle_frame f;
    for (int k = 0; k < 3; ++k) f.p[k] = load(triangle[k]);
    f.n = cross(f.p[1] - f.p[0], f.p[2] - f.p[0]);
    for (int k = 0; k < 3; ++k) {
        f.e[k] = f.p[(k + 1) % 3] - f.p[k];
        f.m[k] = cross(f.e[k], f.n);
    }
    return f;
}

// The edge normals are square to n, so the height of x above or below the plane does not matter. A
// point exactly on an edge counts as over the triangle.
bool over_triangle(const triangle_frame &f, vec3 x) {
    for (int k = 0; k < 3; ++k)
        if (dot(x - f.p[k], f.m[k]) > 0.0f) return false;
    return true;
}

bool over_triangle_in_plan(const triangle_frame &f, vec3 x) {
    for (int k = 0; k < 3; ++k) {
        // This is the edge crossed with straight up, so heights drop out and the test is made in x
        // and z alone. It points outwards for a triangle facing up.
        vec3 m = {-f.e[k].z, 0.0f, f.e[k].x};
        if (dot(x - f.p[k], m) > 0.0f) return false;
    }
    return true;
}

// The quartic whose roots are the edge points where the distance to the circle is stationary.
struct quartic {
    float q[5]; // q[i] is the coefficient of t^i
    float value(float t) const { return (((q[4] * t + q[3]) * t + q[2]) * t + q[1]) * t + q[0]; }
    float slope(float t) const { return ((4.0f * q[4] * t + 3.0f * q[3]) * t + 2.0f * q[2]) * t + q[1]; }
};

// Takes at most four steps and refuses one that makes the value larger, so a bad start leaves t
// where it was. The result may be NaN or outside 0..1, hence clamp01 at the callers.
float newton_root(const quartic &Q, float t) {
    for (int accepted = 0; accepted < 4;) {
        float q = Q.value(t);
        float qd = Q.slope(t);
        // Written as a negation so that a NaN slope ends the loop too.
        if (!(std::fabs(qd) >= flat_slope)) break;
        float next = t - q / qd;
        if (std::fabs(Q.value(next)) > std::fabs(q)) break;
        t = next;
        ++accepted;
    }
    return t;
}

float clamp01(float t) {
    if (!(t >= 0.0f)) return 0.0f; // also catches NaN
    return t > 1.0f ? 1.0f : t;
}

float torus_depth(float point[3], float normal[3], const float c_in[3], const float a_in[3], float R,
                  float r, const float triangle[3][3], bool face_only) {
    triangle_frame f = make_frame(triangle);
    vec3 c = load(c_in), a = load(a_in), N = f.n;
    vec3 Nhat = normalized_or(N, {0.0f, 1.0f, 0.0f});

    // The direction in the wheel's plane towards the triangle's plane.
    vec3 v = cross(cross(N, a), a);
    // The length of v is |N| |a|^2 times the sine of the angle between axle and normal, so this
    // holds when that sine is at most 1e-6.
    if (dot(v, v) <= 1e-12f * dot(N, N) * dot(a, a) * dot(a, a)) {
        // The wheel lies parallel to the triangle: every circle point is
        // equally deep, so look towards the triangle's middle, where a point
        // over the triangle is most likely.
        vec3 middle = (f.p[0] + f.p[1] + f.p[2]) * (1.0f / 3.0f);
        // Radius 1 will do, because just the direction is kept.
        v = circle_point(c, a, 1.0f, middle) - c;
    } else if (dot(v, N) > 0.0f) {
        // By the vector identity, v . N equals (N . a)^2 - |N|^2 |a|^2, which is never positive,
        // so the flip can matter for rounding alone.
        v = -v;
    }
    vec3 vhat = normalized_or(v, {0.0f, -1.0f, 0.0f});
    // q1 is the circle's lowest point as seen from the plane and q2 its highest. s1 and s2 are
    // their heights times |N|, so they serve for their signs and not as distances.
    vec3 q1 = c + vhat * R, q2 = c - vhat * R;
    float s1 = dot(q1 - f.p[0], N), s2 = dot(q2 - f.p[0], N);

    if (s1 <= 0.0f && s2 > 0.0f) {
        // The circle cuts the plane.
        float x[3], cc[3], vv[3], p0[3], nn[3];
        store(cc, c);
        store(vv, vhat);
        store(p0, f.p[0]);
        store(nn, N);
        // X is where the line from q1 to q2 pierces the plane. The two ends have different signs
        // here, so the line cannot be parallel to it.
        line_plane_intersection(x, cc, vv, p0, nn);
        vec3 X = load(x);
        if (over_triangle(f, X)) {
            float q1f[3];
            store(q1f, q1);
            store(normal, Nhat);
            store(point, q1 - Nhat * r);
            // The distance has no sign, but s1 <= 0 puts q1 on or below the plane. With r = 0.25
            // and q1 0.1 below, the depth is 0.35.
            return point_plane_distance(p0, nn, q1f) + r;
        }
        bool side[3];
        // An edge can pass through the wheel's disc just where its two ends lie on different sides
        // of the wheel's plane.
        for (int k = 0; k < 3; ++k) side[k] = dot(f.p[k] - c, a) <= 0.0f;
        for (int k = 0; k < 3; ++k) {
            if (!(dot(X - f.p[k], f.m[k]) > 0.0f) || side[k] == side[(k + 1) % 3]) continue;
            float y[3], pk[3], ek[3], aa[3];
            store(pk, f.p[k]);
            store(ek, f.e[k]);
            store(aa, a);
            line_plane_intersection(y, pk, ek, cc, aa);
            vec3 Y = load(y);
            // Y is where the edge crosses the wheel's plane; outside the circle it misses the
            // disc, and the next edge is tried.
            if (!(length2(Y - c) < R * R)) continue;
            vec3 tau = cross(Y - c, a);
            // Turning tau to the side of N makes the cross product with the edge point out of the
            // triangle: edge (0,0,1) and tau (0,1,0) give (-1,0,0).
            if (dot(tau, N) < 0.0f) tau = -tau;
            vec3 n = normalized_or(cross(f.e[k], tau), Nhat);
            store(normal, n);
            store(point, circle_point(c, a, R, Y) - n * r);
            // The depth is the same however far the edge reaches into the disc, as if the circle
            // just touched it.
            return r - touch_distance;
        }
    } else if (s1 <= 0.0f && s2 <= 0.0f) {
        // The whole circle lies on or below the plane.
        if (over_triangle_in_plan(f, c)) {
            store(normal, {0.0f, 1.0f, 0.0f});
            store(point, q1);
            // A fixed depth of one wheel diameter, whatever the real distance below the plane.
            return 2.0f * R;
        }
    } else if (s1 > 0.0f) {
        // The whole circle lies above the plane.
        if (over_triangle(f, q1)) {
            // N is not normalised, hence the division by N . N. Once the foot of q1 lies over the
            // triangle no edge can be nearer, so the result is returned even when it is negative.
            vec3 F = q1 - N * (dot(q1 - f.p[0], N) / dot(N, N));
            store(normal, Nhat);
            store(point, circle_point(c, a, R, F) - Nhat * r);
            return r - length(F - q1);
        }
    }
    // The answers above, including the edge through the disc, are given in both modes; this drops
    // the boundary search.
    if (face_only) return 0.0f;

    float nn[3];
    store(nn, N);
    float dist = circle_segment_distance(point, normal, c_in, a_in, R, r, triangle, nn);
    return r - dist;
}

} // namespace

void nearest_point_on_circle(float out[3], const float c_in[3], const float a_in[3], float R,
                             const float q_in[3]) {
    vec3 c = load(c_in), a = load(a_in);
    vec3 d = without_component(load(q_in) - c, a);
    // The limit is on the squared length: for R = 1 it catches queries within 0.001 of the axis.
    // The bits of k pick the coordinates of each trial direction.
    for (int k = 1; k < 8 && length2(d) < R * 1e-6f; ++k) {
        vec3 trial = {(k & 1) ? R : 0.0f, (k & 2) ? R : 0.0f, (k & 4) ? R : 0.0f};
        d = without_component(trial, a);
    }
    float l = length(d);
    if (!(l > 0.0f)) {
        store(out, c);
        return;
    }
    store(out, c + d * (R / l));
}

float point_plane_distance(const float p[3], const float n_in[3], const float q[3]) {
    vec3 n = load(n_in);
    float l = length(n);
    if (!(l > 0.0f)) return 0.0f;
    return std::fabs(dot(load(q) - load(p), n)) / l;
}

int line_plane_intersection(float out[3], const float p_in[3], const float d_in[3],
                            const float p2[3], const float n_in[3]) {
    vec3 p = load(p_in), d = load(d_in), n = load(n_in);
    float dn = dot(d, n);
    // Just an exact zero counts as parallel. A nearly parallel line gives a point far away, so a
    // caller needs its own range check.
    if (dn == 0.0f) {
        store(out, p);
        return 0;
    }
    float s = dot(load(p2) - p, n) / dn;
    store(out, p + d * s);
    return 1;
}

void torus_surface_point(float point[3], const float n[3], const float c[3], const float a[3],
                         float R, float r) {
    // The shifted point is copied before the call, since point is both input and output.
    vec3 q = load(point) - load(n) * r;
    float qq[3];
    store(qq, q);
    nearest_point_on_circle(point, c, a, R, qq);
}

float circle_segment_distance(float point[3], float normal[3], const float c_in[3],
                              const float a_in[3], float R, float r, const float triangle[3][3],
                              const float N_in[3]) {
    triangle_frame f = make_frame(triangle);
    vec3 c = load(c_in), a = load(a_in), N = load(N_in);
    float aa = dot(a, a);
    float kappa = aa > 0.0f ? 1.0f / aa : 0.0f;

    float best = INFINITY;
    int best_index = -1; // 0..2 edges, 3..5 vertices
    vec3 best_point = f.p[0];

    for (int k = 0; k < 3; ++k) {
        vec3 P = f.p[k], E = f.e[k];
        vec3 w = c - P;
        float A = dot(E, E), B = dot(E, w), C = dot(E, a), D = dot(w, w), F = dot(w, a);
        // u(t) - g(t) = alpha t + beta; lambda(t) = alpha t^2 + 2 beta t + gamma.
        float alpha = A - kappa * C * C;
        float beta = kappa * C * F - B;
        float gamma = D - kappa * F * F;
        // Half the slope of the squared distance is (A t - B) - R (alpha t + beta) / sqrt(lambda).
        // Setting it to zero and squaring gives R^2 (alpha t + beta)^2 - (A t - B)^2 lambda, whose
        // coefficients follow. Squaring adds false roots, so each root is judged below by its
        // measured distance.
        quartic Q;
        Q.q[4] = -A * A * alpha;
        Q.q[3] = -(2.0f * A * A * beta - 2.0f * A * B * alpha);
        Q.q[2] = R * R * alpha * alpha - (A * A * gamma - 4.0f * A * B * beta + B * B * alpha);
        Q.q[1] = 2.0f * R * R * alpha * beta - (2.0f * B * B * beta - 2.0f * A * B * gamma);
        Q.q[0] = R * R * beta * beta - B * B * gamma;

        // tc is the edge parameter nearest the circle's centre, and delta is how far the circle
        // reaches along the edge in units of t. For an edge 2 long in the wheel's plane and R = 1,
        // delta is 0.5. Newton starts at both ends of that reach.
        float tc = A > 0.0f ? B / A : 0.0f;
        vec3 m = cross(cross(E, a), a);
        float delta = 0.001f * R;
        if (length2(m) >= R * 1e-6f && A > 0.0f) {
            vec3 mr = m * (R / length(m));
            delta = std::fabs(dot(mr, E)) / A;
        }
        float t_minus = clamp01(newton_root(Q, tc - delta));
        float t_plus = clamp01(newton_root(Q, tc + delta));
        vec3 x_minus = P + E * t_minus, x_plus = P + E * t_plus;
        float d_minus = length(x_minus - circle_point(c, a, R, x_minus));
        float d_plus = length(x_plus - circle_point(c, a, R, x_plus));
        vec3 x = x_minus;
        float d = d_minus;
        if (d_plus < d_minus) {
            x = x_plus;
            d = d_plus;
        }
        // The index test takes the first edge whatever its distance, so best_index is valid after
        // the loop.
        if (best_index < 0 || d < best) {
            best = d;
            best_index = k;
            best_point = x;
        }
    }
    for (int k = 0; k < 3; ++k) {
        vec3 V = f.p[k];
        vec3 v = without_component(V - c, a);
        float l2 = length2(v);
        // A corner inside the radius is left in place, so it is measured against the filled disc.
        // With R = 1, a corner 0.5 from the axle and 0.1 beside the wheel is at 0.1, not 0.51.
        if (l2 > R * R) v = v * (R / std::sqrt(l2));
        float d = length(c + v - V);
        if (d < best) {
            best = d;
            best_index = 3 + k;
            best_point = V;
        }
    }

    if (best_index < 3) {
        vec3 X = best_point;
        vec3 C = circle_point(c, a, R, X);
        store(point, X);
        if (best > touch_distance) {
            // This direction is not normalised: its length is the distance itself.
            store(normal, C - X);
            return best;
        }
        // The circle touches the edge: the normal leaves the edge across the circle's tangent.
        vec3 tau = cross(C - c, a);
        if (dot(tau, N) < 0.0f) tau = -tau;
        vec3 n = cross(f.e[best_index], tau);
        // An edge running along the tangent leaves almost no cross product, so the triangle's
        // normal stands in.
        if (length2(n) < touch_distance) n = N;
        n = normalized_or(n, {0.0f, 1.0f, 0.0f});
        store(normal, n);
        store(point, C - n * r);
        return best;
    }
    vec3 V = best_point;
    store(point, V);
    // Points along the axle from the corner towards the wheel's plane.
    store(normal, dot(V - c, a) > 0.0f ? -a : a);
    return best;
}

float torus_triangle_depth(float point[3], float normal[3], const float c[3], const float a[3],
                           float R, float r, const float triangle[3][3]) {
    return torus_depth(point, normal, c, a, R, r, triangle, false);
}

float torus_triangle_face_depth(float point[3], float normal[3], const float c[3],
                                const float a[3], float R, float r, const float triangle[3][3]) {
    return torus_depth(point, normal, c, a, R, r, triangle, true);
}

float sphere_triangle_depth(float point[3], float normal[3], const float s_in[3], float rho,
                            const float triangle[3][3]) {
    triangle_frame f = make_frame(triangle);
    vec3 s = load(s_in);
    vec3 Nhat = normalized_or(f.n, {0.0f, 1.0f, 0.0f});

    if (over_triangle(f, s)) {
        float depth = rho - dot(s - f.p[0], Nhat);
        store(normal, Nhat);
        store(point, s - Nhat * rho);
        // Up to one radius below the plane the face answer stands. Deeper, the centre must also be
        // under the triangle in plan: with rho = 0.5 and the centre 0.6 below, the depth of 1.1
        // needs that second test.
        if (depth <= 2.0f * rho) return depth;
        return over_triangle_in_plan(f, s) ? depth : 0.0f;
    }
    for (int k = 0; k < 3; ++k) {
        vec3 E = f.e[k];
        float ee = dot(E, E);
        if (!(ee > 0.0f)) continue;
        float t = dot(s - f.p[k], E) / ee;
        // A foot beyond either end is left to the corner search below.
        if (!(t >= 0.0f && t <= 1.0f)) continue;
        vec3 X = f.p[k] + E * t;
        float d = length(s - X);
        vec3 n = d > 0.0f ? (s - X) * (1.0f / d) : Nhat;
        store(normal, n);
        store(point, s - n * rho);
        return rho - d;
    }
    int nearest = 0;
    float nearest2 = length2(s - f.p[0]);
    for (int k = 1; k < 3; ++k) {
        float d2 = length2(s - f.p[k]);
        // Squared distances give the same order without a root, and a tie keeps the earlier
        // corner.
        if (d2 < nearest2) {
            nearest2 = d2;
            nearest = k;
        }
    }
    vec3 V = f.p[nearest];
    float d = std::sqrt(nearest2);
    // A centre exactly on the corner has no direction of its own, so the face normal is used.
    vec3 n = d > 0.0f ? (s - V) * (1.0f / d) : Nhat;
    store(normal, n);
    store(point, s - n * rho);
    return rho - d;
}
