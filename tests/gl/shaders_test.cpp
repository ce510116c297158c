// The shader programs draw what their formulas say: each picture is read
// back and compared, within 2 per channel, with the formula worked out here.
#include "gl/gl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Doubles keep the rounding of the expected values far below the tolerance of 2 in 255.
struct vec3 {
    double x, y, z;
};
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
// Component by component, as a light colour filters a material colour; dot gives the scalar
// product.
vec3 operator*(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero, since its length is the divisor.
vec3 normalize(vec3 a) { return (1.0 / std::sqrt(dot(a, a))) * a; }
// i points toward the surface and n must have unit length. The result keeps the length of i, which
// reflection() relies on when it normalizes only at the end.
vec3 reflect(vec3 i, vec3 n) { return i - 2.0 * dot(n, i) * n; }
vec3 mix(vec3 a, vec3 b, double f) { return a + f * (b - a); }
vec3 texel(const unsigned char *rgb) { return {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0}; }
// Maps bytes 0..255 onto -1..1. No byte gives exactly 0: 128 decodes to about 0.004, so even a
// "flat" map texel leans a little.
vec3 decode(const unsigned char *rgb) { return 2.0 * texel(rgb) - vec3{1, 1, 1}; }

constexpr int width = 64, height = 48;
constexpr int probe_x = 32, probe_y = 24;
// The probed fragment in eye space: the quad lies at z = -0.5 under an
// orthographic projection of depth 0..1, so its fog depth is 0.5.
const vec3 probe_eye{(probe_x + 0.5) / (width / 2.0) - 1.0, (probe_y + 0.5) / (height / 2.0) - 1.0, -0.5};
constexpr double fog_depth = 0.5;

// The scene's lighting and material.
const float light_position[4] = {0.3f, 0.5f, 1.0f, 0.0f};
const float light_ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const float light_diffuse[4] = {0.8f, 0.7f, 0.6f, 1.0f};
const float light_specular[4] = {0.9f, 0.8f, 1.0f, 1.0f};
const float model_ambient[4] = {0.2f, 0.2f, 0.3f, 1.0f};
const float material_ambient[4] = {0.3f, 0.2f, 0.1f, 1.0f};
const float material_diffuse[4] = {0.5f, 0.6f, 0.4f, 1.0f};
const float material_specular[4] = {0.3f, 0.25f, 0.2f, 1.0f};
const float material_shininess = 12.0f;
const float fog_density = 0.7f;
const float fog_colour[4] = {0.1f, 0.3f, 0.5f, 1.0f};
const unsigned char base_texel[4] = {230, 200, 170, 255};

vec3 v3(const float *f) { return {f[0], f[1], f[2]}; }

// The shared lit rule with the scene above; `shade` scales the diffuse term.
vec3 lit(vec3 n, bool model_ambient_too, double shade, vec3 specular, double exponent)
{
    // The light's w is 0, which makes it directional: its xyz is a direction, the same for every
    // fragment.
    vec3 light = normalize(v3(light_position));
    vec3 ambient = v3(material_ambient) * v3(light_ambient);
    if (model_ambient_too)
        ambient = ambient + v3(model_ambient) * v3(material_ambient);
    vec3 diffuse = v3(material_diffuse) * v3(light_diffuse);
    double ndl = dot(n, light);
    // The view ray is mirrored at the surface and compared with the light direction. Clamping at 0
    // keeps a negative base out of the pow below.
    double rdl = std::max(dot(reflect(normalize(probe_eye), n), light), 0.0);
    // A surface turned away from the light gets neither diffuse nor specular, even where the
    // mirrored ray happens to point at the light.
    if (ndl < 0)
        ndl = rdl = 0;
    // The base texel tints ambient and diffuse only. The specular term is added afterwards, so
    // highlights keep their own colour.
    vec3 colour = (ambient + (ndl * shade) * diffuse) * texel(base_texel);
    colour = colour + std::pow(rdl, exponent) * specular;
    // The fog factor is exp(-0.7 * 0.5), about 0.705, so roughly 70% of the lit colour and 30% of
    // the fog colour remain.
    return mix(v3(fog_colour), colour, std::exp(-fog_density * fog_depth));
}

// A texture bound to its unit; unit 0 is active again afterwards.
GLuint make_texture(int unit, int w, int h, const unsigned char *rgba, GLint filter)
{
    glext.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded. The GL's default minifying filter wants mipmaps and would leave
    // the texture incomplete, so the filter has to be set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
    return name;
}

// Bilinear sampling with clamp to edge, as the GL does for GL_LINEAR.
vec3 sample(int w, int h, const unsigned char *rgba, double s, double t)
{
    // Clamping the texel indices is what makes this clamp to edge: index -1 reads texel 0 and
    // index w reads texel w - 1.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return texel(rgba + 4 * (y * w + x));
    };
    // Texel centres lie at half steps, hence the 0.5. With w = 2, s = 0.25 falls exactly on texel
    // 0 and s = 0.5 halfway between texels 0 and 1.
    double x = s * w - 0.5, y = t * h - 0.5;
    // floor, not a plain cast: at s = 0 the x is -0.5, which a cast would turn into 0, leaving a
    // negative blend factor.
    int x0 = (int)std::floor(x), y0 = (int)std::floor(y);
    double fx = x - x0, fy = y - y0;
    return mix(mix(at(x0, y0), at(x0 + 1, y0), fx), mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx), fy);
}

// The window and the programs are made once for the whole suite, while each test gets its own
// frame, GL state and textures. Tests draw with draw_quad into the back buffer and compare one
// pixel through expect_pixel before TearDown ends the frame.
class shader_test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        w = open_gl_window("Kestrun shader test", width, height, 32, 8, 16, 0, 0);
        // w stays null and built stays 0; SetUp then skips each test instead of failing it.
        if (!w)
            return;
        load_gl_extensions();
        built = build_shader_programs();
    }
    static void TearDownTestSuite()
    {
        if (w) {
            // The programs belong to the window's GL context, so they go before the window is
            // closed.
            delete_shader_programs();
            close_gl_window(w);
            w = nullptr;
        }
    }

    void SetUp() override
    {
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        ASSERT_EQ(built, 1) << "the programs did not build";
        frame = begin_frame(w);
        ASSERT_NE(frame, nullptr);
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With this projection eye x and y equal clip x and y, so a vertex at (-1, -1) lands in
        // the window's lower left corner and probe_eye follows directly from the pixel position.
        glOrtho(-1, 1, -1, 1, 0, 1);
        glMatrixMode(GL_MODELVIEW);
        // The GL transforms a light position by the modelview matrix current at the call. The
        // identity must be loaded first so that light_position is taken as eye space.
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_POSITION, light_position);
        glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, light_diffuse);
        glLightfv(GL_LIGHT0, GL_SPECULAR, light_specular);
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
        glMaterialfv(GL_FRONT, GL_AMBIENT, material_ambient);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, material_diffuse);
        glMaterialfv(GL_FRONT, GL_SPECULAR, material_specular);
        glMaterialf(GL_FRONT, GL_SHININESS, material_shininess);
        glFogf(GL_FOG_DENSITY, fog_density);
        glFogfv(GL_FOG_COLOR, fog_colour);
        base = make_texture(0, 1, 1, base_texel, GL_NEAREST);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped or failed SetUp, and then there is no frame to end
        // and nothing to delete.
        if (!frame)
            return;
        use_shader_program(0);
        for (GLuint name : textures)
            glDeleteTextures(1, &name);
        glDeleteTextures(1, &base);
        end_frame(w);
    }

    // Textures made here are deleted by TearDown. base is not on that list: a test that replaces
    // it deletes the old one itself, and TearDown deletes whichever is current.
    GLuint texture(int unit, int tw, int th, const unsigned char *rgba, GLint filter)
    {
        GLuint name = make_texture(unit, tw, th, rgba, filter);
        textures.push_back(name);
        return name;
    }

    // The whole viewport at z = -0.5 with one normal and tangent; texture
    // coordinates 0..1 across it.
    void draw_quad(vec3 normal, vec3 tangent)
    {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        glBegin(GL_QUADS);
        for (const auto &c : corners) {
            glNormal3d(normal.x, normal.y, normal.z);
            // Corner coordinates -1..1 become texture coordinates 0..1. Unit 1 carries the tangent
            // as a three-component coordinate, not a position in its texture.
            glext.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, (c[0] + 1) / 2, (c[1] + 1) / 2);
            glext.glMultiTexCoord3fARB(GL_TEXTURE1_ARB, (float)tangent.x, (float)tangent.y, (float)tangent.z);
            glVertex3f(c[0], c[1], -0.5f);
        }
        glEnd();
    }

    // A negative alpha, the default, means alpha is not compared.
    void expect_pixel(int x, int y, vec3 expected, double alpha = -1)
    {
        unsigned char pixel[4];
        // The frame has not been ended yet, so the picture is still in the back buffer.
        glReadBuffer(GL_BACK);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        // The framebuffer holds values clamped to 0..1, so an expected 1.2 must be compared as
        // 255.
        auto channel = [](double v) { return std::clamp(v, 0.0, 1.0) * 255.0; };
        EXPECT_NEAR(pixel[0], channel(expected.x), 2);
        EXPECT_NEAR(pixel[1], channel(expected.y), 2);
        EXPECT_NEAR(pixel[2], channel(expected.z), 2);
        if (alpha >= 0) {
            EXPECT_NEAR(pixel[3], channel(alpha), 2);
        }
    }

    static window *w;
    static int built;
    frame_info *frame = nullptr;
    GLuint base = 0;
    std::vector<GLuint> textures;
};

window *shader_test::w;
int shader_test::built;

const vec3 tilted_normal = normalize({0.3, -0.2, 1.0});
const unsigned char normal_texel[4] = {170, 100, 230, 255};

// The normal map's normal in the frame of normal (0, 0, 1) and tangent x.
vec3 mapped_normal() { return normalize(decode(normal_texel)); }

} // namespace

TEST_F(shader_test, all_seven_programs_build)
{
    for (int32_t slot = 1; slot <= 7; slot++)
        EXPECT_NE(shader_program_handle(slot), 0u) << slot;
    // Slots run from 1 to 7; the neighbours on both sides must give no handle.
    EXPECT_EQ(shader_program_handle(0), 0u);
    EXPECT_EQ(shader_program_handle(8), 0u);
}

TEST_F(shader_test, switches_are_counted_once)
{
    use_shader_program(0);
    // The counter runs on across tests, so only its growth from here is checked.
    int32_t before = program_switches;
    use_shader_program(3);
    use_shader_program(3);
    EXPECT_EQ(current_program, 3);
    EXPECT_EQ(program_switches, before + 1);
    // A slot beyond the last is ignored: the current program stays and no switch is counted.
    use_shader_program(8);
    EXPECT_EQ(current_program, 3);
    EXPECT_EQ(program_switches, before + 1);
    use_shader_program(0);
    EXPECT_EQ(program_switches, before + 2);
}

TEST_F(shader_test, lit_is_ambient_plus_diffuse_under_fog)
{
    use_shader_program(1);
    // With zero bones the quad's vertices are drawn where they are given, without skinning.
    set_bone_uniforms(0, nullptr, nullptr, nullptr);
    draw_quad(tilted_normal, {1, 0, 0});
    vec3 specular = v3(material_specular) * v3(light_specular);
    expect_pixel(probe_x, probe_y, lit(tilted_normal, true, 1, specular, material_shininess));
}

TEST_F(shader_test, normal_mapped_lit_programs_light_the_map_normal)
{
    texture(1, 1, 1, normal_texel, GL_NEAREST);
    use_shader_program(3);
    draw_quad({0, 0, 1}, {1, 0, 0});
    vec3 specular = v3(material_specular) * v3(light_specular);
    expect_pixel(probe_x, probe_y, lit(mapped_normal(), true, 1, specular, material_shininess));

    // The specular map: its alpha gives the exponent, a full alpha the
    // material's shininess.
    struct {
        // The texel's rgb takes the place of the material's specular colour. Its alpha sets the
        // exponent: 64 gives 64 / 255 * 128 + 0.125, about 32.25, while 255 falls back to 12.
        unsigned char texel[4];
        double exponent;
    } rows[] = {
        {{200, 150, 100, 64}, 64 / 255.0 * 128 + 0.125},
        {{200, 150, 100, 255}, material_shininess},
    };
    for (const auto &row : rows) {
        // Without the clear, a draw that produced nothing would leave the previous picture to be
        // compared.
        glClear(GL_COLOR_BUFFER_BIT);
        texture(2, 1, 1, row.texel, GL_NEAREST);
        use_shader_program(5);
        draw_quad({0, 0, 1}, {1, 0, 0});
        expect_pixel(probe_x, probe_y, lit(mapped_normal(), true, 1, texel(row.texel) * v3(light_specular), row.exponent));
    }
}

namespace {

// A 2 x 2 map whose bilinear ramp shows where it was sampled.
const unsigned char env_map[16] = {
    0, 0, 255, 255,    255, 0, 128, 255,
    0, 255, 64, 255,   255, 255, 0, 255,
};

// 45 degrees about x, row by row: not symmetric, so a transposed upload shows.
const float env_rotation[9] = {1, 0, 0, 0, 0.70710678f, -0.70710678f, 0, 0.70710678f, 0.70710678f};
const float vertex_colour[4] = {0.9f, 0.8f, 0.7f, 1.0f};

vec3 reflection(vec3 n)
{
    // The eye ray is not normalized first as it is in lit(); only the direction matters here, and
    // v is normalized after the rotation.
    vec3 r = reflect(probe_eye, n);
    const float *m = env_rotation;
    vec3 v = normalize({m[0] * r.x + m[1] * r.y + m[2] * r.z, m[3] * r.x + m[4] * r.y + m[5] * r.z,
                        m[6] * r.x + m[7] * r.y + m[8] * r.z});
    // The x and z parts give the direction away from the map's centre. v must not lie on the y
    // axis, where this length is 0 and becomes a divisor.
    double len = std::sqrt(v.x * v.x + v.z * v.z);
    // The angle from the y axis, 0 to pi, scales to a radius of 0 to 0.5. Straight up is the map's
    // centre; v = (1, 0, 0) gives radius 0.25 and so s = 0.75, t = 0.5.
    double radius = std::acos(v.y) * 0.15915494309189535;
    double s = v.x / len * radius + 0.5, t = v.z / len * radius + 0.5;
    return sample(2, 2, env_map, s, t) * v3(vertex_colour);
}

} // namespace

TEST_F(shader_test, env_programs_show_the_map_texel_of_the_reflection)
{
    // The environment map takes unit 0, so the plain base texture is replaced. Linear filtering
    // makes a small error in the sampled position show as a colour change.
    glDeleteTextures(1, &base);
    base = make_texture(0, 2, 2, env_map, GL_LINEAR);
    set_env_matrix(env_rotation);
    // Setting the matrix must leave no program in use.
    EXPECT_EQ(current_program, 0);
    glColor4fv(vertex_colour);
    use_shader_program(2);
    draw_quad(tilted_normal, {1, 0, 0});
    expect_pixel(probe_x, probe_y, reflection(tilted_normal));

    glClear(GL_COLOR_BUFFER_BIT);
    texture(1, 1, 1, normal_texel, GL_NEAREST);
    use_shader_program(4);
    glColor4fv(vertex_colour);
    draw_quad({0, 0, 1}, {1, 0, 0});
    expect_pixel(probe_x, probe_y, reflection(mapped_normal()));
}

TEST_F(shader_test, terrain_lights_the_baked_normal_and_shading)
{
    const unsigned char baked[4] = {150, 180, 120, 255};  // x, shading, z
    const unsigned char specular_map[4] = {120, 40, 0, 255}; // strength, exponent
    texture(1, 1, 1, baked, GL_NEAREST);
    texture(2, 1, 1, specular_map, GL_NEAREST);
    use_shader_program(7);
    draw_quad({0, 0, 1}, {1, 0, 0});
    vec3 n = decode(baked);
    // The green byte carries shading, not a normal component: 180 gives about 0.706.
    double shade = baked[1] / 255.0;
    // This overwrites the y that decode took from the shading byte. x = 0.176 and z = -0.059 leave
    // y at about 0.983 for a unit normal.
    n.y = std::sqrt(1 - n.z * n.z - n.x * n.x);
    n = normalize(n);
    // Shading dims the highlight as well as the diffuse term: strength 0.471 times 0.706 is about
    // 0.33.
    vec3 specular = (specular_map[0] / 255.0 * shade) * v3(light_specular);
    // The scene's model ambient is left out for terrain. The exponent comes from the green byte:
    // 40 gives about 20.2.
    expect_pixel(probe_x, probe_y, lit(n, false, shade, specular, specular_map[1] / 255.0 * 128 + 0.125));
}

TEST_F(shader_test, terrain_normals_turn_the_detail_normal_onto_the_base_normal)
{
    struct {
        unsigned char detail[4];
        unsigned char base_normal[4];
    } rows[] = {
        {{140, 120, 230, 200}, {150, 90, 110, 255}},
        {{128, 128, 255, 255}, {128, 60, 128, 255}}, // flat detail on a level base
        {{250, 128, 128, 77}, {200, 128, 60, 255}},  // steep: held off the horizontal
    };
    for (const auto &row : rows) {
        glClear(GL_COLOR_BUFFER_BIT);
        glDeleteTextures(1, &base);
        // For this program unit 0 holds the detail normal and unit 1 the base normal.
        base = make_texture(0, 1, 1, row.detail, GL_NEAREST);
        texture(1, 1, 1, row.base_normal, GL_NEAREST);
        use_shader_program(6);
        draw_quad({0, 0, 1}, {1, 0, 0});

        // The texture's s runs along the screen's x, so the turn is the identity.
        vec3 d = 2.0 * vec3{row.detail[0] / 255.0, row.detail[2] / 255.0, row.detail[1] / 255.0} - vec3{1, 1, 1};
        // The detail's blue was taken as y, the upward axis, and its green as z; x also changes
        // sign before the turn.
        d.x = -d.x;
        vec3 g = texel(row.base_normal);
        vec3 r1 = 2.0 * g - vec3{1, 1, 1};
        // Only x and z of the base normal are stored; y is rebuilt as the upward root. The max
        // keeps the root real if rounding or odd texels make x and z too long.
        r1.y = std::sqrt(std::max(1 - r1.z * r1.z - r1.x * r1.x, 0.0));
        // r0, r1 and r2 form a right-angled frame whose up axis is the base normal. For a level
        // base, r1 = (0, 1, 0), they are the x, y and z axes and the detail normal passes through
        // unturned.
        vec3 r2 = normalize(cross({1, 0, 0}, r1));
        vec3 r0 = normalize(cross(r1, r2));
        vec3 n = normalize(d.x * r0 + d.y * r1 + d.z * r2);
        if (n.x * n.x + n.z * n.z > (126.0 / 128) * (126.0 / 128)) {
            n.y = 0;
            n = (126.0 / 128) * normalize(n);
        }
        // Only x and z of the result are written, packed from -1..1 into 0..1. Green passes on the
        // base map's green byte and alpha the detail map's alpha.
        expect_pixel(probe_x, probe_y, {(n.x + 1) / 2, g.y, (n.z + 1) / 2}, row.detail[3] / 255.0);
    }
}

TEST_F(shader_test, skinning_moves_a_vertex_as_the_cpu_rule_does)
{
    // A quarter turn about z as the CPU applies it: v'[i] = sum of v[j] R[3j + i].
    const float rotation[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    const float centre[3] = {0.1f, -0.05f, 0.0f};
    const float translation[3] = {0.2f, 0.1f, -0.5f};
    const double weight = 0.5; // the weights are not normalised: pulled toward the origin
    auto turn = [&](vec3 v) {
        return vec3{v.x * rotation[0] + v.y * rotation[3] + v.z * rotation[6],
                    v.x * rotation[1] + v.y * rotation[4] + v.z * rotation[7],
                    v.x * rotation[2] + v.y * rotation[5] + v.z * rotation[8]};
    };
    // The weight scales the whole moved position. A shader that normalised the weights would put
    // the point at x = 0.78 instead of 0.39.
    auto skin = [&](vec3 p) { return weight * (turn(p - v3(centre)) + v3(translation)); };
    // Aim at the centre of pixel (44, 30) and work back to the rest position.
    vec3 target{(44 + 0.5) / 32 - 1, (30 + 0.5) / 24 - 1, -0.25};
    // Undoes skin() from the outside in: first the weight, then the translation, giving about
    // (0.581, 0.442, 0).
    vec3 moved = (1 / weight) * target - v3(translation);
    // The turn takes (x, y) to (-y, x), so its inverse takes (x, y) to (y, -x). Adding the centre
    // last gives a rest position of about (0.542, -0.631, 0).
    vec3 rest = vec3{moved.y, -moved.x, moved.z} + v3(centre);
    // Checks the inversion itself, so that a mistake in it is not taken for a fault in the shader.
    ASSERT_NEAR(skin(rest).x, target.x, 1e-9);
    ASSERT_NEAR(skin(rest).y, target.y, 1e-9);

    use_shader_program(1);
    set_bone_uniforms(1, centre, translation, rotation);
    glPointSize(1);
    glBegin(GL_POINTS);
    glNormal3f(0, 0, 1);
    // Unit 2 carries the weights, of which only the first is not 0, so a single bone moves the
    // vertex.
    glext.glMultiTexCoord4fARB(GL_TEXTURE2_ARB, (float)weight, 0, 0, 0);
    glext.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, 0, 0, 0, 0);
    glVertex3d(rest.x, rest.y, rest.z);
    glEnd();
    // Uniforms stay with their program after the draw, so the bone count is put back to 0 for
    // later users of program 1.
    set_bone_uniforms(0, nullptr, nullptr, nullptr);

    std::vector<unsigned char> pixels(width * height * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int drawn = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The background is cleared to black, and the fog alone gives a drawn fragment a red
            // of about 4, so a red above 0 marks it even if unlit.
            bool lit_pixel = pixels[(y * width + x) * 4] != 0;
            drawn += lit_pixel;
            if (lit_pixel) {
                EXPECT_EQ(x, 44);
                EXPECT_EQ(y, 30);
            }
        }
    // The loop passes on an empty picture, so the count is what proves that the point was drawn.
    EXPECT_EQ(drawn, 1);
}
