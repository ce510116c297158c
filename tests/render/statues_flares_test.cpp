// Statues, lens flares and the loading screen, drawn on a real GL context
// and read back.
#include "render_fixture.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using render_test::render_gl;

constexpr float pi = (float)M_PI;

// Looking north (-z) from the origin, with no track.
class flare_view : public render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        if (IsSkipped())
            return;
        track_lighting = default_lighting;
        lens_flare = 1;
        rotation_from_angles(rotation, 0, pi);
        growable_init(&flares, (int32_t)sizeof(flare));
        element = solid_texture(255, 255, 255);
    }
    void TearDown() override
    {
        growable_free(&flares);
        render_gl::TearDown();
    }
    // A flare of one small element of colour (0, 0, 0.25) at the flare itself.
    flare *add_flare(int32_t kind, float x, float y, float z)
    {
        flare f = {};
        f.kind = kind;
        f.position[0] = x;
        f.position[1] = y;
        f.position[2] = z;
        f.count = 1;
        f.placement[0][1] = 1;
        f.color[0][2] = 0.25f;
        f.half_size[0] = 0.02f;
        f.texture[0] = (int32_t)element;
        growable_append(&flares, &f);
        return (flare *)flares.data + flares.count - 1;
    }
    // The frame: grey clear, a white square facing the eye `distance` away
    // covering the whole view, then the flares as the scene ends.
    void draw(float distance, uint8_t white = 230)
    {
        set_projection((float)window_width, (float)window_height, 90);
        glClearColor(0.5f, 0.5f, 0.5f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glColor3ub(white, white, white);
        float s = distance * 3;
        glBegin(GL_QUADS);
        glVertex3f(-s, -s, -distance);
        glVertex3f(s, -s, -distance);
        glVertex3f(s, s, -distance);
        glVertex3f(-s, s, -distance);
        glEnd();
        glLoadIdentity();
        glDepthFunc(GL_ALWAYS);
        const float eye[3] = {0, 0, 0};
        draw_lens_flares(eye, rotation);
    }
    float rotation[9];
    uint32_t element = 0;
};

TEST_F(flare_view, ABrightPixelShowsTheFlareAndNearerGeometryHidesIt)
{
    flare *sun = add_flare(1, 0, 0, -1);          // a direction straight ahead
    flare *lamp = add_flare(0, 0.3f, 0, -200);    // a point 200 ft away
    draw(3000);
    EXPECT_FLOAT_EQ(sun->fade, 1);
    EXPECT_FLOAT_EQ(lamp->fade, 1);
    // The element is added at the flare: blue over the bright square.
    std::vector<uint8_t> rgb = picture();
    const uint8_t *c = at(rgb, window_width / 2, window_height / 2);
    EXPECT_EQ(c[0], 230);
    EXPECT_EQ(c[2], 255);
    // The square at 100 ft: nearer than the lamp and well inside 0.4 of the
    // depth range, so it covers both.
    draw(100);
    EXPECT_EQ(sun->fade, 0);
    EXPECT_EQ(lamp->fade, 0);
    // A lamp in front of the square shows.
    lamp->position[2] = -50;
    draw(100);
    EXPECT_FLOAT_EQ(lamp->fade, 1);
    // A pixel that is not bright enough shows nothing.
    draw(3000, 220);
    EXPECT_EQ(sun->fade, 0);
    EXPECT_EQ(lamp->fade, 0);
    // Off: nothing is tested or drawn.
    lens_flare = 0;
    draw(3000);
    rgb = picture();
    EXPECT_EQ(at(rgb, window_width / 2, window_height / 2)[2], 230);
}

TEST_F(flare_view, FlaresFadeAtTheScreenEdge)
{
    float hw = 0, hh = 0;
    set_projection((float)window_width, (float)window_height, 90);
    hw = screen_half_width;
    hh = screen_half_height;
    float m = std::min(hw, hh) / 32;
    const struct {
        float sx, sy, fade;
    } cases[] = {{0, 0, 1}, {hw - m / 2, 0, 0.5f}, {-hw + m / 4, 0, 0.25f}, {0, hh - m * 0.75f, 0.75f},
                 {hw - m / 2, hh - m / 4, 0.25f}, {hw - m * 2, 0, 1}};
    for (const auto &c : cases) {
        growable_free(&flares);
        growable_init(&flares, (int32_t)sizeof(flare));
        flare *f = add_flare(1, c.sx, c.sy, -1);
        draw(3000);
        EXPECT_NEAR(f->fade, c.fade, 2e-3f) << c.sx << ", " << c.sy;
        EXPECT_NEAR(f->screen_x, c.sx, 1e-5f);
        EXPECT_NEAR(f->screen_y, c.sy, 1e-5f);
    }
    // Outside the view and behind the eye: hidden.
    growable_free(&flares);
    growable_init(&flares, (int32_t)sizeof(flare));
    flare *outside = add_flare(1, hw * 1.01f, 0, -1), *behind = add_flare(1, 0, 0, 1);
    draw(3000);
    EXPECT_EQ(outside->fade, 0);
    EXPECT_EQ(behind->fade, 0);
}

// A statue of a big square model facing the eye.
class statue_view : public render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        if (IsSkipped())
            return;
        track_lighting = default_lighting;
        track_lighting.far_plane = 10000;
        fog_density = 0;
        growable_init(&statues, (int32_t)sizeof(statue));
        dir.write("square.qm", "QM1\n8 1 1 1 1 4 2\n"
                               "-600 -600 0  0 0 1  0 1\n600 -600 0  0 0 1  1 1\n"
                               "600 600 0  0 0 1  1 0\n-600 600 0  0 0 1  0 0\n0 1 2  0 2 3\n");
        statue s = {};
        s.mesh = load_model(dir.file("square.qm").c_str());
        ASSERT_NE(s.mesh, nullptr);
        s.texture = (int32_t)solid_texture(255, 0, 0);
        s.z = -2001;
        for (int k = 0; k < 9; ++k)
            s.rotation[k] = k % 4 == 0 ? 1.0f : 0.0f;
        growable_append(&statues, &s);
    }
    void TearDown() override
    {
        growable_free(&statues);
        model_generation++;
        purge_models();
        render_gl::TearDown();
    }
    // The centre pixel after the statue pass over a black frame.
    std::vector<uint8_t> centre_after_draw()
    {
        set_projection((float)window_width, (float)window_height, 90);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        float R[9];
        rotation_from_angles(R, 0, pi);
        set_light();  // in eye space: towards the viewer
        load_camera_rotation(R);
        const float eye[3] = {0, 0, 0};
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        draw_statues(eye);
        std::vector<uint8_t> rgb = picture();
        const uint8_t *c = at(rgb, window_width / 2, window_height / 2);
        return {c[0], c[1], c[2]};
    }
    static void set_light()
    {
        const float towards[4] = {0, 0, 1, 0}, white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, towards);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
    }
    kr_test::temp_dir dir;
};

TEST_F(statue_view, ModelDetailTenCullsBeyond2000Feet)
{
    model_detail = 10;
    EXPECT_EQ(centre_after_draw()[0], 0) << "culled at 2001 ft";
    ((statue *)statues.data)->z = -1999;
    EXPECT_GT(centre_after_draw()[0], 100) << "drawn within 2000 ft";
    ((statue *)statues.data)->z = -2001;
    model_detail = 11;
    EXPECT_GT(centre_after_draw()[0], 100) << "nothing culled above 10";
    model_detail = 50;
}

TEST_F(statue_view, CameraFacingStatuesTurnOnlyWhenSeenFromFarEnough)
{
    statue &s = *(statue *)statues.data;
    s.face_value = 16;  // angle 4
    lod_scale = 1;
    lod_bias = 0;
    s.x = 30;
    s.z = -40;  // 50 ft away: beyond 16, it turns to the eye
    const float eye[3] = {0, 0, 0};
    draw_statue(&s, eye, 0);
    // Its z axis (third column) points at the eye along the ground.
    EXPECT_NEAR(s.rotation[2], -0.6f, 1e-5f);
    EXPECT_NEAR(s.rotation[5], 0.0f, 1e-6f);
    EXPECT_NEAR(s.rotation[8], 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(s.rotation[4], 1);
    // Nearer than the threshold it keeps that orientation.
    s.x = 3;
    s.z = 4;
    draw_statue(&s, eye, 0);
    EXPECT_NEAR(s.rotation[2], -0.6f, 1e-5f);
    EXPECT_NEAR(s.rotation[8], 0.8f, 1e-5f);
}

// The loading screen's splash: u in red and v in green, so a pixel says
// which part of the picture it shows.
class loading_view : public render_gl {
protected:
    void SetUp() override
    {
        render_gl::SetUp();
        if (IsSkipped())
            return;
        const int w = 256, h = 128;
        std::vector<uint8_t> texels((size_t)w * h * 4 * 2);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *t = texels.data() + 4 * ((size_t)y * w + x);
                t[0] = (uint8_t)x;
                t[1] = (uint8_t)(2 * y + 1);
                t[2] = 0;
                t[3] = 255;
            }
        saved_splash = splash_texture;
        splash_texture = create_texture_single(texels.data(), w, h, 4);
        load_fonts();
    }
    void TearDown() override
    {
        splash_texture = saved_splash;
        render_gl::TearDown();
    }
    uint32_t saved_splash = 0;
};

TEST_F(loading_view, TheSplashSpansTheWidthOfWideWindowsAndTheHeightOtherwise)
{
    const struct {
        int32_t width, height;
        float u_left, v_top;  // what the left edge and the top edge show
    } windows[] = {
        {500, 200, 0, 0.1f},           // wider than 2:1: full width, cut at top and bottom
        {400, 200, 0, 0},              // 2:1: the whole picture
        {320, 180, 1.0f / 18, 0},      // 16:9: full height, cut at the sides
        {320, 240, 1.0f / 6, 0},       // 4:3
    };
    for (const auto &w : windows) {
        target(w.width, w.height);
        set_projection((float)w.width, (float)w.height, 110);
        draw_loading_screen("");
        std::vector<uint8_t> rgb = picture();
        const uint8_t *left = at(rgb, 1, w.height / 2), *top = at(rgb, w.width / 2, w.height - 2);
        EXPECT_NEAR(left[0], 256 * w.u_left, 3) << w.width << "x" << w.height;
        EXPECT_NEAR(top[1], 256 * w.v_top, 4) << w.width << "x" << w.height;
        // The right edge shows the mirror of the left.
        EXPECT_NEAR(at(rgb, w.width - 2, w.height / 2)[0], 256 * (1 - w.u_left), 3);
    }
}

TEST_F(loading_view, AMessageIsLoggedAnEmptyOneNot)
{
    kr_test::temp_dir dir;
    unsetenv("VELK_LOGFILE");
    reset_log_for_tests();
    std::string log = dir.file("log.txt");
    log_printf("VELK_LOGFILE=%s", log.c_str());
    set_projection(320, 240, 110);
    draw_loading_screen("");
    draw_loading_screen("Loading track...");
    std::vector<uint8_t> rgb = picture();
    dump(rgb, "loading");
    close_log();
    reset_log_for_tests();
    std::string text = kr_test::read_file(log);
    size_t first = text.find("Loading track...\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("] \n"), std::string::npos) << "an empty line was logged";
    // The message is drawn in white on the top line, over the picture.
    int white = 0;
    for (int32_t y = window_height - window_height / 25; y < window_height; ++y)
        for (int32_t x = 0; x < window_width / 2; ++x)
            white += at(rgb, x, y)[2] > 60;  // the splash has no blue
    EXPECT_GT(white, 20);
}

} // namespace
