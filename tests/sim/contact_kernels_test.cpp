// Contact geometry kernels against analytic geometry.
#include "sim/contacts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float touch = 9.5367431640625e-7f; // 2^-20

struct v3 {
    float x, y, z;
};
v3 sub(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
v3 add(v3 a, v3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
v3 scale(v3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
v3 cross(v3 a, v3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(v3 a) { return std::sqrt(dot(a, a)); }
v3 unit(v3 a) { return scale(a, 1.0f / len(a)); }

struct tri {
    float p[3][3];
};
tri make_tri(v3 a, v3 b, v3 c) {
    tri t;
    v3 v[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        t.p[k][0] = v[k].x;
        t.p[k][1] = v[k].y;
        t.p[k][2] = v[k].z;
    }
    return t;
}
// A large horizontal triangle at height y, wound so that its normal points up.
tri flat_tri(float y) { return make_tri({-50, y, -50}, {-50, y, 150}, {150, y, -50}); }

struct result {
    float depth;
    v3 point, normal;
};
result torus(v3 c, v3 a, float R, float r, const tri &t, bool face = false) {
    float cc[3] = {c.x, c.y, c.z}, aa[3] = {a.x, a.y, a.z}, p[3] = {NAN, NAN, NAN}, n[3] = {NAN, NAN, NAN};
    float d = face ? torus_triangle_face_depth(p, n, cc, aa, R, r, t.p)
                   : torus_triangle_depth(p, n, cc, aa, R, r, t.p);
    return {d, {p[0], p[1], p[2]}, {n[0], n[1], n[2]}};
}
result sphere(v3 s, float rho, const tri &t) {
    float ss[3] = {s.x, s.y, s.z}, p[3] = {NAN, NAN, NAN}, n[3] = {NAN, NAN, NAN};
    float d = sphere_triangle_depth(p, n, ss, rho, t.p);
    return {d, {p[0], p[1], p[2]}, {n[0], n[1], n[2]}};
}
v3 circle_nearest(v3 c, v3 a, float R, v3 q) {
    float cc[3] = {c.x, c.y, c.z}, aa[3] = {a.x, a.y, a.z}, qq[3] = {q.x, q.y, q.z}, out[3];
    nearest_point_on_circle(out, cc, aa, R, qq);
    return {out[0], out[1], out[2]};
}

void expect_near(v3 got, v3 want, float tol) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Brute force: the points of the circle, finely spaced.
v3 circle_sample(v3 c, v3 a, float R, float angle) {
    v3 u = unit(std::fabs(a.x) < 0.9f ? cross(a, {1, 0, 0}) : cross(a, {0, 1, 0}));
    v3 w = cross(a, u);
    return add(c, add(scale(u, R * std::cos(angle)), scale(w, R * std::sin(angle))));
}
float segment_point_distance(v3 p, v3 e, v3 q) {
    float t = dot(sub(q, p), e) / dot(e, e);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return len(sub(add(p, scale(e, t)), q));
}
// The edges against the circle, the corners against the disc the circle bounds.
float brute_circle_boundary_distance(v3 c, v3 a, float R, const tri &t) {
    float best = INFINITY;
    for (int k = 0; k < 3; ++k) {
        v3 v = {t.p[k][0], t.p[k][1], t.p[k][2]};
        v3 rel = sub(v, c);
        float h = dot(rel, a);
        float radial = len(sub(rel, scale(a, h)));
        float out = radial > R ? radial - R : 0.0f;
        best = std::fmin(best, std::sqrt(h * h + out * out));
    }
    for (int i = 0; i < 20000; ++i) {
        v3 q = circle_sample(c, a, R, 2 * pi * i / 20000.0f);
        for (int k = 0; k < 3; ++k) {
            v3 p = {t.p[k][0], t.p[k][1], t.p[k][2]};
            v3 p2 = {t.p[(k + 1) % 3][0], t.p[(k + 1) % 3][1], t.p[(k + 1) % 3][2]};
            best = std::fmin(best, segment_point_distance(p, sub(p2, p), q));
        }
    }
    return best;
}

} // namespace

TEST(NearestPointOnCircle, ProjectsOntoTheCircle) {
    expect_near(circle_nearest({1, 2, 3}, {0, 0, 1}, 2, {4, 6, 10}), {1 + 1.2f, 2 + 1.6f, 3}, 1e-5f);
    // Tilted axis: the result lies on the circle and no sampled circle point is nearer.
    v3 c = {0.5f, -1, 2}, a = unit({1, 2, -0.5f}), q = {3, 1, -2};
    v3 p = circle_nearest(c, a, 1.5f, q);
    EXPECT_NEAR(len(sub(p, c)), 1.5f, 1e-5f);
    EXPECT_NEAR(dot(sub(p, c), a), 0.0f, 1e-5f);
    for (int i = 0; i < 360; ++i)
        EXPECT_LE(len(sub(p, q)), len(sub(circle_sample(c, a, 1.5f, 2 * pi * i / 360), q)) + 1e-5f);
}

TEST(NearestPointOnCircle, QueryOnTheAxisUsesTheFirstDirectionOffTheAxis) {
    expect_near(circle_nearest({1, 2, 3}, {0, 0, 1}, 2, {1, 2, 7}), {3, 2, 3}, 1e-6f);
    // Axis along x: (R, 0, 0) lies on the axis, so (0, R, 0) is taken.
    expect_near(circle_nearest({1, 2, 3}, {1, 0, 0}, 2, {1, 2, 3}), {1, 4, 3}, 1e-6f);
    // No radius: the centre itself, not NaN.
    expect_near(circle_nearest({1, 2, 3}, {1, 0, 0}, 0, {1, 2, 3}), {1, 2, 3}, 0);
}

TEST(PlaneHelpers, DistanceAndIntersection) {
    float p[3] = {0, 1, 0}, n[3] = {0, 2, 0}, q[3] = {5, -2, 7};
    EXPECT_FLOAT_EQ(point_plane_distance(p, n, q), 3.0f);
    float zero[3] = {0, 0, 0};
    EXPECT_EQ(point_plane_distance(p, zero, q), 0.0f);

    float out[3], lp[3] = {1, 5, 1}, d[3] = {0, -1, 1};
    EXPECT_EQ(line_plane_intersection(out, lp, d, p, n), 1);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[2], 5.0f);
    float along[3] = {1, 0, 0};
    EXPECT_EQ(line_plane_intersection(out, lp, along, p, n), 0);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 5.0f);
}

TEST(TorusTriangle, UprightTyreOverFlatGround) {
    const float R = 0.8f, r = 0.3f;
    v3 axle = {1, 0, 0};
    tri ground = flat_tri(0);
    struct {
        float lowest; // height of the lowest circle point
        float depth;
    } cases[] = {{-0.1f, 0.4f}, {0.0f, 0.3f}, {0.1f, 0.2f}, {0.25f, 0.05f}};
    for (auto cs : cases) {
        result got = torus({1, R + cs.lowest, 2}, axle, R, r, ground);
        EXPECT_NEAR(got.depth, cs.depth, 1e-5f) << cs.lowest;
        expect_near(got.normal, {0, 1, 0}, 1e-6f);
        expect_near(got.point, {1, cs.lowest - r, 2}, 1e-5f); // bottom of the tube
    }
    EXPECT_LE(torus({1, R + 0.3f, 2}, axle, R, r, ground).depth, 1e-6f);
    EXPECT_LE(torus({1, R + 0.5f, 2}, axle, R, r, ground).depth, 0.0f);
}

TEST(TorusTriangle, TiltedWheelOnSlopedFaceMatchesTheAnalyticDepth) {
    // Tyre leaning and steered over a sloped triangle; the circle stays above
    // or cuts the plane, and the deepest tube point is r below the lowest
    // circle point along the plane normal.
    const float R = 0.75f, r = 1.0f / 3.0f;
    tri slope = make_tri({-50, -10, -50}, {-50, 30, 150}, {150, -10, -50}); // rises along z
    v3 N = unit(cross(sub({-50, 30, 150}, {-50, -10, -50}), sub({150, -10, -50}, {-50, -10, -50})));
    v3 axles[] = {unit({1, 0.3f, 0.2f}), unit({0.8f, -0.5f, 0.4f}), unit({1, 0, 0})};
    for (v3 a : axles) {
        for (float h : {1.2f, 0.9f, 0.7f, 0.5f}) {
            v3 c = add({0, 0.2f, 1}, scale(N, h)); // (0, 0.2, 1) lies on the plane
            float an = dot(a, N);
            float lowest = h - R * std::sqrt(1 - an * an); // circle's lowest height over the plane
            result got = torus(c, a, R, r, slope);
            EXPECT_NEAR(got.depth, r - lowest, 2e-5f) << h;
            expect_near(got.normal, N, 1e-5f);
            EXPECT_NEAR(dot(sub(got.point, {-50, -10, -50}), N), lowest - r, 2e-5f);
        }
    }
}

TEST(TorusTriangle, CircleWhollyBelowThePlaneCountsAsTwiceTheRadius) {
    result got = torus({1, -2, 2}, {1, 0, 0}, 0.8f, 0.3f, flat_tri(0));
    EXPECT_FLOAT_EQ(got.depth, 1.6f);
    expect_near(got.normal, {0, 1, 0}, 0);
    // Outside the triangle in plan view the boundary decides instead.
    tri small = make_tri({10, 0, 10}, {10, 0, 11}, {11, 0, 10});
    EXPECT_LT(torus({1, -2, 2}, {1, 0, 0}, 0.8f, 0.3f, small).depth, 0.0f);
}

TEST(TorusTriangle, EdgeThroughTheDiscWithTheFootOutside) {
    // Upright tyre (axle x) rolling along z; its lowest point is 0.1 below
    // the plane but beyond the triangle's edge at z = 0, which crosses the disc.
    const float R = 0.8f, r = 0.3f;
    tri t = make_tri({-5, 0, -5}, {-5, 0, 0}, {5, 0, 0}); // edge 1 runs along z = 0
    result got = torus({0, R - 0.1f, 0.3f}, {1, 0, 0}, R, r, t);
    EXPECT_FLOAT_EQ(got.depth, r - touch);
    // The normal is perpendicular to the edge (along x) and to the circle's tangent there.
    EXPECT_NEAR(len(got.normal), 1.0f, 1e-5f);
    EXPECT_NEAR(got.normal.x, 0.0f, 1e-5f);
    EXPECT_GT(got.normal.y, 0.0f);
    EXPECT_GT(got.normal.z, 0.0f); // away from the triangle, towards the wheel
    EXPECT_NEAR(dot(got.normal, unit({0, 0.3f, -0.7f})), 0.0f, 1e-5f); // the tangent at the crossing
    // Not a boundary fallback, so the face-only form reports it too.
    EXPECT_FLOAT_EQ(torus({0, R - 0.1f, 0.3f}, {1, 0, 0}, R, r, t, true).depth, r - touch);
    // Moved beyond the disc's reach the boundary decides, which the face-only form skips.
    result beside = torus({0, R - 0.1f, 0.5f}, {1, 0, 0}, R, r, t);
    EXPECT_NEAR(beside.depth, r - std::sqrt(0.5f * 0.5f + 0.7f * 0.7f) + R, 2e-3f);
    EXPECT_GT(beside.depth, 0.2f);
    EXPECT_EQ(torus({0, R - 0.1f, 0.5f}, {1, 0, 0}, R, r, t, true).depth, 0.0f);
}

TEST(TorusTriangle, CornerPokingIntoTheSideGetsTheAxleNormal) {
    // A spike rising beside an upright tyre: its top corner lies 0.1 from the
    // tyre's plane on the +x side, inside the disc.
    const float R = 0.8f, r = 0.3f;
    tri spike = make_tri({0.1f, 0.8f, 0}, {3, -1, 1}, {3, -1, -1});
    float cc[3] = {0, 0.8f, 0}, aa[3] = {1, 0, 0}, p[3], n[3];
    float nn[3];
    v3 N = cross(sub({3, -1, 1}, {0.1f, 0.8f, 0}), sub({3, -1, -1}, {0.1f, 0.8f, 0}));
    nn[0] = N.x, nn[1] = N.y, nn[2] = N.z;
    float d = circle_segment_distance(p, n, cc, aa, R, r, spike.p, nn);
    EXPECT_NEAR(d, 0.1f, 1e-5f);
    expect_near({n[0], n[1], n[2]}, {-1, 0, 0}, 0);
    expect_near({p[0], p[1], p[2]}, {0.1f, 0.8f, 0}, 0);
    result got = torus({0, 0.8f, 0}, {1, 0, 0}, R, r, spike);
    EXPECT_NEAR(got.depth, r - 0.1f, 1e-5f);
    expect_near(got.normal, {-1, 0, 0}, 0);
}

TEST(CircleSegmentDistance, MatchesBruteForceNearAnEdge) {
    // Wheels beside a triangle's edge at several angles; the distance between
    // the circle and the triangle's boundary against fine sampling.
    tri t = make_tri({0, 0, 0}, {0, 0, 4}, {4, 0, 0}); // up
    v3 N = {0, 16, 0};
    struct {
        v3 c, a;
        float R;
    } cases[] = {
        {{-1.0f, 0.9f, 2.0f}, unit({1, 0, 0}), 0.8f},
        {{-0.6f, 0.5f, 2.0f}, unit({1, 0.2f, 0.3f}), 0.8f},
        {{2.0f, 0.6f, -0.7f}, unit({0.3f, 0.1f, 1}), 0.75f},
        {{3.5f, 0.4f, 3.5f}, unit({1, 0, 1}), 0.8f},
        {{-0.5f, 1.2f, -0.5f}, unit({0.2f, 1, 0.1f}), 0.9f},
    };
    for (auto cs : cases) {
        float cc[3] = {cs.c.x, cs.c.y, cs.c.z}, aa[3] = {cs.a.x, cs.a.y, cs.a.z}, p[3], n[3];
        float nn[3] = {N.x, N.y, N.z};
        float d = circle_segment_distance(p, n, cc, aa, cs.R, 0.3f, t.p, nn);
        float want = brute_circle_boundary_distance(cs.c, cs.a, cs.R, t);
        EXPECT_NEAR(d, want, 2e-3f) << cs.c.x << " " << cs.c.z;
        EXPECT_TRUE(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]));
    }
}

TEST(TorusTriangle, WheelParallelToTheTriangleStaysFinite) {
    // A wheel lying flat (axle straight up) 0.1 above the ground.
    result got = torus({0, 0.1f, 0}, {0, 1, 0}, 0.8f, 0.3f, flat_tri(0));
    EXPECT_NEAR(got.depth, 0.2f, 1e-5f);
    expect_near(got.normal, {0, 1, 0}, 1e-6f);
    EXPECT_NEAR(got.point.y, -0.2f, 1e-5f);
    // Lying under the ground: the whole circle is below the plane.
    EXPECT_FLOAT_EQ(torus({0, -1, 0}, {0, -1, 0}, 0.8f, 0.3f, flat_tri(0)).depth, 1.6f);
}

TEST(SphereTriangle, FaceEdgeAndCorner) {
    tri t = make_tri({0, 0, 0}, {0, 0, 4}, {4, 0, 0});
    // Over the face.
    result got = sphere({1, 0.3f, 1}, 0.5f, t);
    EXPECT_NEAR(got.depth, 0.2f, 1e-6f);
    expect_near(got.normal, {0, 1, 0}, 0);
    expect_near(got.point, {1, -0.2f, 1}, 1e-6f);
    // Beside edge 0 (along z at x = 0): the edge point is nearest.
    got = sphere({-0.3f, 0.4f, 2}, 0.6f, t);
    EXPECT_NEAR(got.depth, 0.1f, 1e-6f);
    expect_near(got.normal, {-0.6f, 0.8f, 0}, 1e-6f);
    // Outside every edge's span: the nearest corner.
    got = sphere({-0.3f, 0, 4.4f}, 0.6f, t);
    EXPECT_NEAR(got.depth, 0.1f, 1e-6f);
    expect_near(got.normal, {-0.6f, 0, 0.8f}, 1e-6f);
    // A centre exactly on an edge gives a finite normal.
    got = sphere({-0.0f, 0.0f, 2}, 0.5f, t);
    EXPECT_TRUE(std::isfinite(got.normal.x) && std::isfinite(got.normal.y));
}

TEST(SphereTriangle, DeepBelowCountsOnlyUnderTheTriangle) {
    tri t = make_tri({0, 0, 0}, {0, 0, 4}, {4, 0, 0});
    result got = sphere({1, -2, 1}, 0.5f, t);
    EXPECT_FLOAT_EQ(got.depth, 2.5f);
    expect_near(got.normal, {0, 1, 0}, 0);
    // A steep triangle: under it in 3-D but outside it in plan view.
    tri steep = make_tri({0, 0, 0}, {0, 4, 0.1f}, {1, 0, 0});
    v3 N = unit(cross({0, 4, 0.1f}, {1, 0, 0}));
    v3 s = sub({0.3f, 1, 0.05f}, scale(N, 2.0f));
    EXPECT_EQ(sphere(s, 0.5f, steep).depth, 0.0f);
}

TEST(SphereTriangle, FirstQualifyingEdgeWinsOverANearerOne) {
    // Above and right of the hypotenuse but within the span of edge 0 too:
    // edge 0 (x = 0) is taken although the hypotenuse is nearer.
    tri t = make_tri({0, 0, 0}, {0, 0, 4}, {4, 0, 0});
    result got = sphere({3, 0, 2}, 4.0f, t);
    EXPECT_NEAR(got.depth, 4.0f - 3.0f, 1e-5f);
    expect_near(got.normal, {1, 0, 0}, 1e-6f);
}
