// The scene drawn on a real GL context and read back: the sky box's faces,
// fog, the plain clear, bikes on the sample track's grid with and without
// shaders, billboards and their sort, flaggers and fades.
#include "render_fixture.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using render_test::render_gl;

constexpr float pi = (float)M_PI;

// A scene without a track: sky faces of five colours, the default light.
class sky_scene : public render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        if (IsSkipped())
            return;
        track_lighting = default_lighting;
        fog_density = 0;
        track_terrain = nullptr;
        render_test::clear_riders();
        for (int face = 0; face < 5; ++face)
            sky_textures[face] = (int32_t)solid_texture(colours[face][0], colours[face][1], colours[face][2]);
    }
    void look(float pitch, float yaw)
    {
        float R[9];
        rotation_from_angles(R, pitch, yaw);
        const float eye[3] = {0, 0, 0};
        draw_scene(eye, R, 90, -1);
    }
    static constexpr uint8_t colours[5][3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}};
};

TEST_F(sky_scene, EachDirectionSeesItsFaceAtTheCentre)
{
    // North is -z: yaw pi; east +x: yaw pi/2; south +z: yaw 0; west -x.
    const struct {
        float pitch, yaw;
        int face;
    } views[] = {{0, pi, 0}, {0, pi / 2, 1}, {0, 0, 2}, {0, -pi / 2, 3}, {1.5f, 0.3f, 4}};
    for (const auto &v : views) {
        look(v.pitch, v.yaw);
        std::vector<uint8_t> rgb = picture();
        const uint8_t *c = at(rgb, window_width / 2, window_height / 2);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c[k], colours[v.face][k], 1) << "face " << v.face << " channel " << k;
    }
}

TEST_F(sky_scene, FuglyClearsWithoutTheSky)
{
    fugly = 1;
    glClearColor(0.25f, 0.5f, 0.75f, 0);
    look(0, pi);
    std::vector<uint8_t> rgb = picture();
    const uint8_t *c = at(rgb, window_width / 2, window_height / 2);
    EXPECT_NEAR(c[0], 64, 1);
    EXPECT_NEAR(c[1], 128, 1);
    EXPECT_NEAR(c[2], 191, 1);
    fugly = 0;
}

TEST_F(sky_scene, ParticlesNearerThanTheirWidthAndStraightUpAreNotDrawn)
{
    growable_init(&billboards, (int32_t)sizeof(billboard));
    growable_init(&billboard_order, (int32_t)sizeof(int32_t));
    uint32_t white = solid_texture(255, 255, 255);
    for (int32_t i = 0; i <= particle_billboards; ++i) {
        billboard b = {};
        b.height = 1;
        b.width_factor = 1;
        b.r = b.g = b.b = b.a = 255;
        growable_append(&billboards, &b);
    }
    billboard *list = (billboard *)billboards.data;
    auto place = [&](int32_t index, float depth) {
        // In front of an eye at the origin looking north.
        list[index].x = 0;
        list[index].y = -0.5f;
        list[index].z = -depth;
        list[index].texture = (int32_t)white;
    };
    const struct {
        float particle_depth, track_depth;
        int32_t drawn;
    } cases[] = {{0.5f, 0.5f, 1}, {0.99f, 3, 1}, {1.01f, 3, 2}, {3, 3, 2}};
    for (const auto &c : cases) {
        place(7, c.particle_depth);
        place(particle_billboards, c.track_depth);
        look(0, pi);
        EXPECT_EQ(billboards_drawn, c.drawn) << "particle at " << c.particle_depth;
    }
    // A billboard whose position is not finite is left out.
    list[particle_billboards].x = NAN;
    look(0, pi);
    EXPECT_EQ(billboards_drawn, 1);
    list[particle_billboards].x = 0;
    // Straight up (the back axis straight down) there is no side to face.
    const float up[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    const float eye[3] = {0, 0, 0};
    for (int32_t i : {7, (int32_t)particle_billboards}) {
        list[i].y = 5;
        list[i].z = 0;
    }
    draw_scene(eye, up, 90, -1);
    EXPECT_EQ(billboards_drawn, 0);
    growable_free(&billboards);
    growable_free(&billboard_order);
}

TEST(BillboardSort, RadixEqualsAStableSort)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        int32_t n = (int32_t)(random() % 3000);
        std::vector<int32_t> keys(n), order(2 * n + 1);
        // Few distinct keys in some rounds, so that ties are common.
        uint32_t spread = round % 2 ? 50u : 0x7fffffffu;
        for (int32_t &k : keys)
            k = (int32_t)(random() % spread);
        for (int32_t i = 0; i < n; ++i)
            order[i] = i;
        std::vector<int32_t> expected(order.begin(), order.begin() + n);
        std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
        radix_sort_keys(order.data(), order.data() + n, keys.data(), n);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), order.begin())) << "round " << round;
    }
}

TEST(BillboardSort, KeysAreClampedIntoPositiveInts)
{
    EXPECT_EQ(billboard_key(0), 1 << 24);
    EXPECT_EQ(billboard_key(1), (1 << 24) + 1024);
    EXPECT_EQ(billboard_key(-1e9), 0);
    EXPECT_EQ(billboard_key(1e9), 2147483647);
    EXPECT_EQ(billboard_key(NAN), 0);
}

// Seen from the eye, do two bottom edges overlap on screen? The screen
// position of a point is its side offset over its depth.
TEST(BillboardOverlap, EqualsABruteForceScreenTest)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(0, 1);
    int overlapping = 0, apart = 0;
    for (int n = 0; n < 5000; ++n) {
        float yaw = unit(random) * 2 * pi;
        float f[2] = {std::sin(yaw), std::cos(yaw)};  // view direction in x, z
        float s[2] = {-f[1], f[0]};                    // the side vector normalise(b.z, -b.x)
        auto edge = [&](float out1[2], float out2[2], float *lo, float *hi) {
            float depth = 2 + 48 * unit(random), lateral = (unit(random) * 2 - 1) * depth * 0.5f;
            float h = 0.1f + 3 * unit(random);
            for (int k = 0; k < 2; ++k) {
                float c = f[k] * depth + s[k] * lateral;
                out1[k] = c - s[k] * h;
                out2[k] = c + s[k] * h;
            }
            auto screen = [&](const float *p) { return (p[0] * s[0] + p[1] * s[1]) / (p[0] * f[0] + p[1] * f[1]); };
            *lo = screen(out1);
            *hi = screen(out2);
        };
        float a1[2], a2[2], b1[2], b2[2], alo, ahi, blo, bhi;
        edge(a1, a2, &alo, &ahi);
        edge(b1, b2, &blo, &bhi);
        bool brute = blo < ahi && alo < bhi;
        if (std::fabs(blo - ahi) < 1e-4f || std::fabs(alo - bhi) < 1e-4f)
            continue;  // touching: either answer
        EXPECT_EQ(billboard_edges_overlap(a1, a2, b1, b2) != 0, brute) << "case " << n;
        (brute ? overlapping : apart)++;
    }
    EXPECT_GT(overlapping, 500);
    EXPECT_GT(apart, 500);
}

TEST(Flaggers, StartFlaggerTimelineAndWalkOff)
{
    const double t0 = 5;
    const struct {
        double t;
        float walk;
        int32_t texture;
        float progress;
    } cases[] = {
        {0, 2, 1, 0},        {5.05, 2, 1, 0},   {5.1, 2, 2, 0},   {5.39, 2, 2, 0}, {5.4, 2, 3, 0},
        {5.99, 2, 3, 0},     {6, 2, 4, 0},      {7, 2, 4, 0.5f},  {7.99, 2, 4, 0.995f},
        {8, 2, 5, 1},        {30, 2, 5, 1},
        // No walk: at the walk-off point from T0 + 1 on.
        {5.99, 0, 3, 0},     {6, 0, 5, 1},      {9, 0, 5, 1},
    };
    for (const auto &c : cases) {
        float p = -1;
        EXPECT_EQ(start_flagger_texture(c.t, t0, c.walk, &p), c.texture) << "t " << c.t << " walk " << c.walk;
        EXPECT_NEAR(p, c.progress, 1e-4f) << "t " << c.t << " walk " << c.walk;
    }
}

TEST(RiderFade, ReplayRidersFadeBetweenHalfAndTheFullDistance)
{
    EXPECT_EQ(ghost_fade_factor(0, 10), 0.0f);
    EXPECT_EQ(ghost_fade_factor(5, 10), 0.0f);
    EXPECT_NEAR(ghost_fade_factor(7.5f, 10), 0.5f, 1e-6f);
    EXPECT_EQ(ghost_fade_factor(10, 10), 1.0f);
    EXPECT_EQ(ghost_fade_factor(40, 10), 1.0f);
    // A fade distance of 0 fades nothing.
    EXPECT_EQ(ghost_fade_factor(0, 0), 1.0f);
    EXPECT_EQ(ghost_fade_factor(3, 0), 1.0f);
}

// The sample track with a bike on its grid, seen by the chase camera.
class track_scene : public render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        if (IsSkipped())
            return;
        if (!render_test::sample_track::load())
            GTEST_SKIP() << "the sample track did not load";
        render_test::clear_riders();
        race_tick = 0;
        target(320, 240);
    }
    void TearDown() override
    {
        render_test::clear_riders();
        if (bike)
            destroy_bike(bike);
        render_gl::TearDown();
    }
    void add_bike()
    {
        bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        float x = 300, z = 165, yaw = 0;
        if (start_gate_count > 0) {
            x = start_gate_positions[0][0];
            z = start_gate_positions[0][2] + 6;
        }
        render_test::place_bike(bike, x, z, yaw);
        riders[0] = bike;
        rider_kinds[0] = 0;
    }
    // The chase camera's picture with the bike in the table or without it.
    std::vector<uint8_t> chase(bool with_rider)
    {
        float eye[3], aim[3];
        const float centre[3] = {0, 2.52f, 0.52f};
        chase_camera_eye(bike, centre, eye, aim);
        riders[0] = with_rider ? bike : nullptr;
        draw_scene_look_at(eye, aim);
        riders[0] = bike;
        return picture();
    }
    static bool differs(const uint8_t *a, const uint8_t *b)
    {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 6;
    }
    rider *bike = nullptr;
};

TEST_F(track_scene, TheBikeIsAtTheCentreOfTheChaseView)
{
    add_bike();
    std::vector<uint8_t> with = chase(true), without = chase(false);
    dump(with, "chase_with");
    dump(without, "chase_without");
    int32_t cx = window_width / 2, cy = window_height / 2;
    ASSERT_TRUE(differs(at(with, cx, cy), at(without, cx, cy))) << "nothing drawn at the centre";
    int32_t top = cy, bottom = cy;
    while (top + 1 < window_height && differs(at(with, cx, top + 1), at(without, cx, top + 1)))
        ++top;
    while (bottom > 0 && differs(at(with, cx, bottom - 1), at(without, cx, bottom - 1)))
        --bottom;
    EXPECT_GE(top - bottom + 1, window_height / 10);
}

TEST_F(track_scene, FarGroundIsNearerTheFogColour)
{
    ASSERT_GT(fog_density, 0.0f) << "the sample track has fog";
    // Low over the start, looking along the ground.
    float R[9];
    rotation_from_angles(R, -0.08f, 1.3f);
    float eye[3] = {300, 0, 165};
    eye[1] = terrain_height(track_terrain, eye[0], eye[2]) + 6;
    draw_scene(eye, R, 90, -1);
    std::vector<uint8_t> rgb = picture();
    dump(rgb, "fog");
    std::vector<float> depth((size_t)window_width * window_height);
    glReadPixels(0, 0, window_width, window_height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    int32_t cx = window_width / 2;
    // The nearest ground is the bottom row; the farthest is the highest row still ground.
    int32_t far_row = 0;
    for (int32_t y = 0; y < window_height; ++y)
        if (depth[(size_t)y * window_width + cx] < 1)
            far_row = y;
    float near_d = depth_to_distance(depth[cx]), far_d = depth_to_distance(depth[(size_t)far_row * window_width + cx]);
    ASSERT_GT(far_d, 5 * near_d) << "the view holds near and far ground";
    auto to_fog = [&](const uint8_t *c) {
        float d = 0;
        for (int k = 0; k < 3; ++k)
            d += std::fabs(c[k] - fog_color[k] * 255);
        return d;
    };
    EXPECT_LT(to_fog(at(rgb, cx, far_row)), to_fog(at(rgb, cx, 0)));
}

TEST_F(track_scene, TheSunsFlareShowsOnItsDisc)
{
    ASSERT_GT(flares.count, 0) << "the sample track has a sun flare";
    const flare &sun = *(const flare *)flares.data;
    ASSERT_EQ(sun.kind, 1);
    const float *d = sun.position;
    float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float R[9];
    rotation_from_angles(R, std::asin(d[1] / l), std::atan2(d[0], d[2]));
    float eye[3] = {300, 0, 165};
    eye[1] = terrain_height(track_terrain, eye[0], eye[2]) + 6;
    lens_flare = 1;
    draw_scene(eye, R, 90, -1);
    EXPECT_FLOAT_EQ(sun.fade, 1);
    EXPECT_NEAR(sun.screen_x, 0, 1e-4f);
    EXPECT_NEAR(sun.screen_y, 0, 1e-4f);
    // Looking away, it is gone.
    rotation_from_angles(R, 0, std::atan2(-d[0], -d[2]));
    draw_scene(eye, R, 90, -1);
    EXPECT_EQ(sun.fade, 0);
}

TEST_F(track_scene, ShadersAndFixedFunctionDrawTheSameRider)
{
    if (!build_shader_programs())
        GTEST_SKIP() << "no shader programs on this driver";
    // Ambient light alone: the programs light per pixel with their own
    // highlight and no clamp, so only an even light compares the geometry
    // (skinning on the GPU against the CPU) and the texturing.
    lighting saved = track_lighting;
    for (int k = 0; k < 3; ++k) {
        track_lighting.sun_color[k] = 0;
        track_lighting.ambient[k] = 0.7f;
        track_lighting.global_ambient[k] = 0.1f;
    }
    std::vector<uint8_t> pictures[2], empty;
    for (int on = 0; on < 2; ++on) {
        use_shader = on;
        // Models are compiled for the mode they are loaded in.
        model_generation++;
        texture_generation++;
        purge_models();
        add_bike();
        if (on == 0)
            empty = chase(false);
        pictures[on] = chase(true);
        dump(pictures[on], on ? "rider_shaders" : "rider_fixed");
        riders[0] = nullptr;
        destroy_bike(bike);
        bike = nullptr;
    }
    use_shader = 0;
    delete_shader_programs();
    track_lighting = saved;
    int count = 0, off = 0;
    double sums[2][3] = {};
    for (int32_t y = 0; y < window_height; ++y)
        for (int32_t x = 0; x < window_width; ++x) {
            if (!differs(at(pictures[0], x, y), at(empty, x, y)) && !differs(at(pictures[1], x, y), at(empty, x, y)))
                continue;
            ++count;
            bool apart = false;
            for (int k = 0; k < 3; ++k) {
                for (int on = 0; on < 2; ++on)
                    sums[on][k] += at(pictures[on], x, y)[k];
                apart = apart || std::abs(at(pictures[0], x, y)[k] - at(pictures[1], x, y)[k]) > 2;
            }
            off += apart;
        }
    ASSERT_GT(count, 300);
    EXPECT_LE(off, count / 20) << "only edge pixels may differ";
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sums[1][k] / count, sums[0][k] / count, 2.0) << "channel " << k;
}

} // namespace
