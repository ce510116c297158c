/*
 * Checks how model text becomes a linked list of parts and how those parts are drawn. Parser tests
 * build text, often with square_part(), and pass it to parse_text(), which hands back parts that
 * the test releases with free_model_parts(). Models from load_model() stay in model_cache and are
 * not freed here. Drawing tests use the model_gl fixture, and several of them render one shape in
 * two ways and compare the pixels from frame(). lod_scale, lod_bias, reflections, use_shader and
 * model_generation are globals shared with the code under test, so the tests save them and put
 * them back.
 */
#include "core/core.h"
#include "gl_fixture.h"
#include "gl/gl.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The console is a ring of console_line_count lines, and `since` is the value of console_next
// taken before the action under test. The walk wraps from the last slot to slot 0 and stops at
// console_next, so nothing is searched if no line was added. After exactly console_line_count new
// lines the two indices meet again and nothing is searched either, so keep the action between them
// short.
bool console_has(const std::string &text, int since)
{
    for (int i = since; i != console_next; i = (i + 1) % console_line_count)
        if (std::string(console_lines[i]).find(text) != std::string::npos)
            return true;
    return false;
}

// Walks the same span as console_has(), but counts lines rather than occurrences: a line that
// holds the text twice adds one.
int console_count(const std::string &text, int since)
{
    int n = 0;
    for (int i = since; i != console_next; i = (i + 1) % console_line_count)
        if (std::string(console_lines[i]).find(text) != std::string::npos)
            n++;
    return n;
}

// A square of two triangles in the z = 0 plane, side `size`, facing +z.
std::string square_part(float shininess, int bones = 0, const char *weights = "")
{
    // The header is shininess, alpha, red, green, blue, vertex count and triangle count. Each
    // vertex line is position, normal, u, v and then the weights; the corners run from (0, 0, 0)
    // to (1, 1, 0). `bones` only switches the weights on: the same string goes on all four
    // vertices, so it must hold one number for each bone the model declares.
    char text[2048];
    // snprintf cuts the text at 2047 characters, so an overlong weights string gives an incomplete
    // part instead of writing past the buffer.
    snprintf(text, sizeof text,
             "%g 0.5 1 0.5 0.25 4 2\n"
             "0 0 0  0 0 1  0 1 %s\n1 0 0  0 0 1  1 1 %s\n1 1 0  0 0 1  1 0 %s\n0 1 0  0 0 1  0 0 %s\n"
             "0 1 2  0 2 3\n",
             shininess, bones ? weights : "", bones ? weights : "", bones ? weights : "", bones ? weights : "");
    return text;
}

// Goes through a real file because parse_model() reads from a stream. `name` is separate from the
// file's path and is what warnings quote, so a test can look for it in the console. The result is
// null when parsing fails; otherwise the caller owns the list and must free it.
model *parse_text(const std::string &text, const char *name = "test.qm")
{
    kr_test::temp_dir dir;
    dir.write("m.qm", text);
    stream *s = open_file(dir.file("m.qm").c_str(), "rb");
    model *m = parse_model(s, name);
    close_file(s);
    return m;
}

// Follows the `next` links, so a null model counts as 0 parts.
int part_count(const model *m)
{
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

TEST(qm, versions_parts_materials_and_flipped_v)
{
    // One part of each kind: shininess 8 is plain, -2 keeps the alpha of 0.5 from the file, and -1
    // is what sets has_special_parts. The flag is read from the first part although the special
    // part is the last one.
    model *m = parse_text("QM1\n" + square_part(8) + square_part(-2) + square_part(-1));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(part_count(m), 3);
    EXPECT_EQ(m->has_special_parts, 1);
    EXPECT_EQ(m->bone_count, 0);
    EXPECT_EQ(m->bone_weights, nullptr);
    EXPECT_FLOAT_EQ(m->alpha, 1.0f) << "plain parts are opaque";
    EXPECT_FLOAT_EQ(m->next->alpha, 0.5f);
    EXPECT_FLOAT_EQ(m->shininess, 8.0f);
    EXPECT_FLOAT_EQ(m->red, 1.0f);
    EXPECT_FLOAT_EQ(m->blue, 0.25f);
    // v = 1 in the file is stored as 0.
    EXPECT_FLOAT_EQ(m->texture_coordinates[1], 0.0f);
    // The last index of the second triangle, "0 2 3", which shows that both triangles were stored
    // in file order.
    EXPECT_EQ(m->triangles[5], 3);
    free_model_parts(m);

    // The magic may be followed by a blank instead of a line break. The second part has one vertex
    // and no triangles, which is allowed, and its v of 0.25 is stored as 1 - 0.25 = 0.75. Its
    // shininess of 0.25 is small but not negative, so the part is not special.
    m = parse_text("QM1 " + square_part(8) + "0.25 1 1 1 1 1 0\n0 0 0 0 0 1 0 0.25\n");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(part_count(m), 2);
    EXPECT_FLOAT_EQ(m->next->texture_coordinates[1], 0.75f);
    EXPECT_EQ(m->has_special_parts, 0);
    free_model_parts(m);

    // A plain mesh: no magic, one white part with shininess 32.
    m = parse_text("3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(part_count(m), 1);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    EXPECT_FLOAT_EQ(m->red * m->green * m->blue * m->alpha, 1.0f);
    free_model_parts(m);
}

TEST(qm, malformed_files_fail_and_bad_later_parts_end_the_model)
{
    // Each text breaks one rule in the first part or before it, where there is no earlier part to
    // fall back on. They cover an empty file, wrong magics, missing parts, negative or huge
    // counts, and vertices cut short. Indices must lie in 0 to vertex count - 1, so 3 fails with
    // three vertices, and so does -1. In the QM2 text with two bones the only vertex has one
    // weight instead of two.
    const char *bad[] = {
        "",
        "QM3\n1 1 1 1 1 0 0\n",
        "QMx",
        "QX1",
        "QM1\n",
        "QM1\n1 1 1 1 1 -1 0\n",
        "QM1\n1 1 1 1 1 3 0\n0 0 0 0 0 1 0",
        "QM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 1 3\n",
        "QM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 0 0 0 0 1 0 0\n0 -1 2\n",
        "QM1\n1 1 1 1 1 99999999 0\n",
        "QM1\n1 1 1 1 1 0 99999999\n",
        "QM2\n-3 skel\n1 1 1 1 1 0 0\n",
        "QM2\n100000 skel\n1 1 1 1 1 0 0\n",
        "QM2\n2 skel\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 1\n",
        "2 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 2\n",
    };
    for (const char *text : bad)
        EXPECT_EQ(parse_text(text), nullptr) << text;

    // The second part promises three vertices but the text ends after three numbers. That part is
    // dropped, and the good part before it is still returned.
    model *m = parse_text("QM1\n" + square_part(8) + "5 1 1 1 1 3 1\n0 0 0\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(part_count(m), 1);
    free_model_parts(m);
}

TEST(qm, four_largest_weights_are_kept_and_normalised)
{
    // Taken before parsing, so that only warnings from this parse are counted.
    int before = console_next;
    // Two vertices of five influences each (ascending, then descending), in one part.
    std::string text = "QM2\n5 skeleton\n1 1 1 1 1 2 0\n"
                       "0 0 0 0 0 1 0 0  0.1 0.2 0.3 0.4 0.5\n"
                       "0 0 0 0 0 1 0 0  0.5 0.4 0.3 0.2 0.1\n";
    model *m = parse_text(text, "five.qm");
    ASSERT_NE(m, nullptr);
    // Both vertices have five influences, yet the warning must appear once for the model and not
    // once per vertex.
    EXPECT_EQ(console_count("Warning: vertex with more than 4 bone influences in 'five.qm'", before), 1);
    for (int v = 0; v < 2; v++) {
        float total = 0.0f;
        bool has[5] = {};
        for (int k = 0; k < 4; k++) {
            // Indices and weights are stored in groups of four per vertex, so vertex 1 starts at
            // element 4. The order within a group is left open: the test looks up the expected
            // weight by bone.
            int b = m->bone_indices[4 * v + k];
            float w = m->bone_weights[4 * v + k];
            has[b] = true;
            // Rebuilds the weight in the file: bone b has 0.1 * (b + 1) at vertex 0 and 0.1 * (5 -
            // b) at vertex 1. The four largest add up to 0.2 + 0.3 + 0.4 + 0.5 = 1.4, so bone 4 of
            // vertex 0 ends up with 0.5 / 1.4, about 0.357.
            float raw = 0.1f * (v == 0 ? b + 1 : 5 - b);
            EXPECT_NEAR(w, raw / 1.4f, 1e-6) << "vertex " << v << " bone " << b;
            total += w;
        }
        EXPECT_FALSE(has[v == 0 ? 0 : 4]) << "the smallest weight is dropped";
        EXPECT_NEAR(total, 1.0f, 1e-6);
    }
    free_model_parts(m);

    // No positive weight: four times 0.25 on bone 0.
    m = parse_text("QM2\n2 s\n1 1 1 1 1 1 0\n0 0 0 0 0 1 0 0 0 -1\n");
    ASSERT_NE(m, nullptr);
    // The weights in the file are 0 and -1, so there is no positive sum to divide by; the fallback
    // still adds up to 1. The model has a single vertex, so normals 0 to 2 are the current pose
    // and 3 to 5 the rest pose, which makes element 3 + 2 the z of the rest normal.
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(m->bone_weights[k], 0.25f);
        EXPECT_EQ(m->bone_indices[k], 0);
    }
    // The rest pose follows the current pose.
    EXPECT_FLOAT_EQ(m->normals[3 + 2], 1.0f);
    free_model_parts(m);
}

TEST(qm, tangents_follow_texture_directions)
{
    // u grows along +x: the tangent is +x.
    model *m = parse_text("QM1\n" + square_part(8));
    ASSERT_NE(m, nullptr);
    for (int v = 0; v < 4; v++) {
        EXPECT_NEAR(m->tangents[3 * v], 1.0f, 1e-5);
        EXPECT_NEAR(m->tangents[3 * v + 1], 0.0f, 1e-5);
    }
    free_model_parts(m);
    // All texture coordinates equal: along the longest edge (here e2, to (0, 3, 0)).
    m = parse_text("QM1\n1 1 1 1 1 3 1\n0 0 0 0 0 1 0.5 0.5\n1 0 0 0 0 1 0.5 0.5\n0 3 0 0 0 1 0.5 0.5\n0 1 2\n");
    ASSERT_NE(m, nullptr);
    // Equal coordinates give no direction to follow. Only the two edges from the first vertex
    // compete, with lengths 1 and 3. The third side is longer still, about 3.16, but following it
    // would give roughly (-0.32, 0.95) and fail here.
    for (int v = 0; v < 3; v++) {
        EXPECT_NEAR(m->tangents[3 * v], 0.0f, 1e-5);
        EXPECT_NEAR(m->tangents[3 * v + 1], 1.0f, 1e-5);
    }
    free_model_parts(m);
}

TEST(qm, levels_of_detail_come_from_the_file_index)
{
    // The files go into the first search folder because the "@" name below is looked up there; a
    // temp_dir would not be found that way.
    std::string folder = std::string(get_search_folder(0)) + "lodtest/";
    kr_test::run_command("mkdir -p '" + folder + "'");
    // Level 2 is left out on purpose and "lodx" has no number. The chain must skip the gap and
    // ignore the odd name, giving bike, lod1, lod3 and then null.
    for (const char *name : {"bike.qm", "bike_lod1.qm", "bike_lod3.qm", "bike_lodx.qm"}) {
        FILE *f = fopen((folder + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(("QM1\n" + square_part(8)).c_str(), f);
        fclose(f);
    }
    // The index may have been built before these files existed, so it must be reset before
    // load_model() looks for the levels.
    reset_file_index_for_tests();
    model *m = load_model("@lodtest/bike.qm");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    // The distance doubles with each level number and does not depend on the place in the chain:
    // level 1 gives 2 and level 3 gives 8, although it is the second link.
    EXPECT_FLOAT_EQ(m->next_lod->lod_distance, 2.0f);
    EXPECT_FLOAT_EQ(m->next_lod->next_lod->lod_distance, 8.0f);
    EXPECT_STREQ(m->next_lod->name, "@lodtest/bike_lod1.qm");

    // The checks from here to the restore are EXPECT, which carries on after a failure. An ASSERT
    // would leave the test early and leak the changed scale and bias into later tests.
    float saved_scale = lod_scale, saved_bias = lod_bias;
    lod_scale = 1.0f;
    lod_bias = 0.0f;
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
    struct {
        float distance;
        const model *expected;
    } cases[] = {{1.5f, m}, {5.0f, m->next_lod}, {10.0f, m->next_lod->next_lod}};
    // With the camera at the origin, scale 1 and no bias, 1.5 is below the first level's distance
    // of 2, 5 lies between 2 and 8, and 10 is past 8.
    for (const auto &c : cases) {
        const float position[3] = {0.0f, 0.0f, c.distance};
        EXPECT_EQ(choose_model_lod(m, position), c.expected) << c.distance;
    }
    // A bias beyond a level's distance always takes it.
    lod_bias = 3.0f;
    // A bias of 3 lies between 2 and 8, so even at a distance of 0.1 the first level is taken but
    // not the second.
    const float near_position[3] = {0.0f, 0.0f, 0.1f};
    EXPECT_EQ(choose_model_lod(m, near_position), m->next_lod);
    lod_scale = saved_scale;
    lod_bias = saved_bias;
}

// Checks the exported text first and then lets povray render it, so the test needs povray on the
// path. The model can be freed before rendering because the mesh file is complete by then.
TEST(qm, povray_renders_an_exported_part)
{
    model *m = parse_text("QM1\n" + square_part(8));
    ASSERT_NE(m, nullptr);
    kr_test::temp_dir dir;
    std::string mesh = dir.file("mesh.inc");
    stream *s = open_file(mesh.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    write_model_povray(m, s);
    close_file(s);
    std::string text = kr_test::read_file(mesh);
    // The 33 characters compared end with the "<" of the first vertex, so this fixes the layout
    // and the vertex count of 4 but no coordinates.
    EXPECT_EQ(text.compare(0, 33, "mesh2 {\n\tvertex_vectors {\n\t\t4\n\t\t<"), 0);
    EXPECT_NE(text.find("\t\t<1.000000,1.000000,0.000000>,\n"), std::string::npos);
    // The last triangle must have no comma after it, unlike the entries before it.
    EXPECT_NE(text.find("\tface_indices {\n\t\t2\n\t\t<0,1,2>,\n\t\t<0,2,3>\n\t}\n}\n"), std::string::npos);
    free_model_parts(m);

    dir.write("scene.pov", "camera { location <0.5, 0.5, 3> look_at <0.5, 0.5, 0> }\n"
                           "light_source { <0, 0, 10> color rgb 1 }\n"
                           "object { #include \"mesh.inc\" pigment { color rgb <1, 0, 0> } finish { ambient 1 } }\n");
    // The command changes into the folder so that the scene finds mesh.inc by its bare name. The
    // time limit stops a hanging render after 60 seconds, and the output goes to a log that is
    // shown if the status is not 0.
    int status = kr_test::run_command("cd '" + dir.path() +
                                      "' && timeout 60 povray +Iscene.pov +Oout.png +FN +W32 +H32 -D -V +A0.0 "
                                      "> povray.log 2>&1");
    ASSERT_EQ(status, 0) << kr_test::read_file(dir.file("povray.log"));
    // read_png_gray16() returns 1 on success and hands over a buffer that the test must free.
    // Samples are stored row by row, so 16 * 32 + 16 is row 16, column 16 of the 32 by 32 picture.
    uint16_t *samples = nullptr;
    int32_t w, h;
    ASSERT_EQ(read_png_gray16(dir.file("out.png").c_str(), &samples, &w, &h), 1);
    // The square covers the middle of the picture; the corners are background.
    EXPECT_GT(samples[16 * 32 + 16], 1000);
    EXPECT_EQ(samples[0], 0);
    free(samples);
}

// ---------------------------------------------------------------------------
// Drawing.

class model_gl : public core_gl_test {
protected:
    // The projection shows 4 by 3 units and frame() reads 128 by 96 pixels, so with a viewport of
    // that size one unit is 32 pixels and a unit square covers about 1024. The pixel limits in the
    // tests rest on this. Lighting is off and the colour is white, so drawn pixels stand out from
    // the black background.
    void SetUp() override
    {
        core_gl_test::SetUp();
        if (!w)
            return;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -1.5, 1.5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glColor4f(1, 1, 1, 1);
    }
    // Returns four bytes per pixel with the bottom row first. Reading waits for earlier drawing to
    // finish, so no separate flush is needed.
    std::vector<uint8_t> frame()
    {
        std::vector<uint8_t> pixels(128 * 96 * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 128, 96, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // Looks at the red byte alone, which is enough for white shapes on black. The limit of 100
    // leaves out dim pixels.
    static int lit_pixels(const std::vector<uint8_t> &pixels)
    {
        int n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            n += pixels[i] > 100;
        return n;
    }
    const float origin[3] = {0, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

TEST_F(model_gl, special_parts_are_drawn_apart)
{
    kr_test::temp_dir dir;
    dir.write("three.qm", "QM1\n" + square_part(8) + square_part(16) + square_part(-1));
    model *m = load_model(dir.file("three.qm").c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->display_list != 0, true);
    EXPECT_EQ(m->next->next->display_list, 0u) << "special parts get new coordinates each frame";
    // The counters keep adding up across draws, so they are cleared before each measurement. The
    // two plain squares give 2 * 4 = 8 vertices and 2 * 2 = 4 triangles; the special part is drawn
    // only by the second call.
    drawn_vertex_count = drawn_triangle_count = 0;
    draw_model_rigid(m, origin, origin, identity);
    EXPECT_EQ(drawn_vertex_count, 8);
    EXPECT_EQ(drawn_triangle_count, 4);
    drawn_vertex_count = 0;
    draw_model_special_rigid(m, origin, origin, identity);
    EXPECT_EQ(drawn_vertex_count, 4);
    // Having a special part is not enough: the answer also depends on the global `reflections`.
    int32_t saved = reflections;
    reflections = 0;
    EXPECT_FALSE(model_uses_special_parts(m));
    reflections = 1;
    EXPECT_TRUE(model_uses_special_parts(m));
    reflections = saved;
    // Reflection coordinates stay finite even straight along the vertical.
    const float above[3] = {0.5f, 0.5f, 0.0f};
    // Rotates by 90 degrees about the x axis, which brings the vertical case about. All eight
    // values, u and v for four vertices, are checked because a division by zero would show up as
    // infinity or NaN.
    const float turned[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    compute_reflection_coordinates(m->next->next, above, origin, turned);
    for (int i = 0; i < 8; i++)
        EXPECT_TRUE(std::isfinite(m->next->next->texture_coordinates[i]));
    int before = console_next;
    // A name that differs only in case must give the model already cached, by pointer, together
    // with a warning. No file of that spelling was written.
    EXPECT_EQ(load_model(dir.file("THREE.qm").c_str()), m);
    EXPECT_TRUE(console_has("Warning: case mismatch on '", before));
}

TEST_F(model_gl, skinned_matches_rigid)
{
    // A rigid square drawn at (0.5, -0.25) and the same square weighted to two
    // bones that both move it there (one turned 90 degrees about its centre
    // and back is the same place) must light the same pixels.
    model *rigid = parse_text("QM1\n" + square_part(8));
    // Each vertex is shared equally by both bones, so an error in either bone would move the
    // square.
    model *skinned = parse_text("QM2\n2 s\n" + square_part(8, 2, "0.5 0.5"));
    ASSERT_NE(rigid, nullptr);
    ASSERT_NE(skinned, nullptr);
    compile_model_lists(rigid);
    compile_model_lists(skinned);
    EXPECT_EQ(skinned->display_list, 0u) << "CPU-skinned parts have no list without shaders";

    // The rigid square is moved by the matrix, while the skinned one below is moved by its bones
    // under an unchanged matrix.
    glPushMatrix();
    glTranslatef(0.5f, -0.25f, 0.0f);
    draw_model_rigid(rigid, origin, origin, identity);
    glPopMatrix();
    std::vector<uint8_t> expected = frame();
    EXPECT_GT(lit_pixels(expected), 500);

    glClear(GL_COLOR_BUFFER_BIT);
    // A bone takes a point p to rotation * (p - centre) + translation. For the corner (0, 0) bone
    // 0 gives (0.5, -0.25), and bone 1 gives (0, 0) - (1, 1) + (1.5, 0.75), which is the same
    // place.
    const float centres[6] = {0, 0, 0, 1, 1, 0};
    const float translations[6] = {0.5f, -0.25f, 0, 1.5f, 0.75f, 0};
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    draw_model(skinned, origin, origin, identity, centres, translations, rotations, 2);
    std::vector<uint8_t> got = frame();
    int differ = 0;
    for (size_t i = 0; i < got.size(); i++)
        differ += std::abs(got[i] - expected[i]) > 2;
    EXPECT_EQ(differ, 0);

    // A rotated bone turns its share: bone 1 rotated 180 degrees about z
    // around its centre (1, 1) puts the square's corner (0, 0) at (2, 2).
    skin_part(skinned, centres, translations, rotations, 2);
    // Bone 1 is turned by 180 degrees and its translation equals its centre, so it turns on the
    // spot: (0, 0) - (1, 1) becomes (1, 1), and adding the centre gives (2, 2). The square has
    // already been skinned once, so this also shows that skinning starts from the rest pose;
    // starting from (0.5, -0.25) would give (1.5, 2.25).
    const float half_turn[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0, 0, -1, 0, 0, 0, 1};
    const float still[6] = {0, 0, 0, 1, 1, 0};
    // Gives vertex 0 wholly to bone 1; its weights are the first four elements.
    skinned->bone_weights[0] = 0.0f;
    skinned->bone_weights[1] = 1.0f;
    skin_part(skinned, centres, still, half_turn, 2);
    EXPECT_NEAR(skinned->positions[0], 2.0f, 1e-6);
    EXPECT_NEAR(skinned->positions[1], 2.0f, 1e-6);
    EXPECT_NEAR(skinned->normals[2], 1.0f, 1e-6);
    free_model_parts(rigid);
    free_model_parts(skinned);
}

TEST_F(model_gl, models_with_more_bones_than_the_shader_holds_draw_unskinned)
{
    std::string weights = "1 0 0 0 0 0 0 0 0 0 0 0";
    model *m = parse_text("QM2\n12 s\n" + square_part(8, 12, weights.c_str()));
    ASSERT_NE(m, nullptr);
    // Three floats per bone for centres and translations and nine for rotations, so 12 bones need
    // 36 and 108. With zero rotations and translations of 5, skinning would shrink the square to
    // the point (5, 5, 5) outside the view, so lit pixels prove that the bones were ignored.
    std::vector<float> centres(36, 0.0f), translations(36, 5.0f), rotations(108, 0.0f);
    draw_model(m, origin, origin, identity, centres.data(), translations.data(), rotations.data(), 12);
    EXPECT_FLOAT_EQ(m->positions[3], 1.0f) << "rest pose kept";
    EXPECT_GT(lit_pixels(frame()), 100);
    free_model_parts(m);
}

TEST_F(model_gl, self_lit_parts_leave_the_lighting_as_they_found_it)
{
    model *m = parse_text("QM1\n" + square_part(-2) + square_part(8));
    ASSERT_NE(m, nullptr);
    compile_model_lists(m);
    // Unusual values, different in each channel, so that a restore to the GL defaults or a mix-up
    // of channels is noticed. They are set after the lists are compiled, so a value captured at
    // compile time would be noticed too.
    const float model_ambient[4] = {0.3f, 0.2f, 0.1f, 1.0f};
    const float light_ambient[4] = {0.05f, 0.15f, 0.25f, 1.0f};
    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 0.5f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model_ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    draw_model_rigid(m, origin, origin, identity);
    float got[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, got);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(got[i], model_ambient[i]);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, got);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(got[i], light_ambient[i]);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, got);
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(got[i], diffuse[i]);
    // The plain part after it set its own specular colour and exponent.
    glGetMaterialfv(GL_FRONT, GL_SHININESS, got);
    EXPECT_FLOAT_EQ(got[0], 8.0f);
    free_model_parts(m);
}

TEST_F(model_gl, immediate_and_array_drawing_agree)
{
    model *m = parse_text("QM1\n" + square_part(8));
    ASSERT_NE(m, nullptr);
    // The same driver draws the same triangles both times, so the frames must match byte for byte.
    // The outline must light some pixels, but fewer than the filled square.
    draw_part_arrays(m);
    std::vector<uint8_t> arrays = frame();
    glClear(GL_COLOR_BUFFER_BIT);
    draw_part_immediate(m);
    EXPECT_EQ(frame(), arrays);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_part_lines(m);
    int lines = lit_pixels(frame());
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, lit_pixels(arrays));
    free_model_parts(m);
}

// A model is purged when its generation is neither 0 nor the current one. start.qm has 0 and
// stays, race.qm has 4 and goes, and kept.qm is loaded again in generation 5, which renews it.
TEST_F(model_gl, purge_frees_models_of_older_races)
{
    kr_test::temp_dir dir;
    dir.write("start.qm", "QM1\n" + square_part(8));
    dir.write("race.qm", "QM1\n" + square_part(8));
    dir.write("kept.qm", "QM1\n" + square_part(8));
    int32_t saved = model_generation;
    model_generation = 0;
    model *start = load_model(dir.file("start.qm").c_str());
    model_generation = 4;
    load_model(dir.file("race.qm").c_str());
    load_model(dir.file("kept.qm").c_str());
    model_generation = 5;
    EXPECT_NE(load_model(dir.file("kept.qm").c_str()), nullptr);
    int count = model_cache.count;
    purge_models();
    // Exactly one model may go, so models that earlier tests left in the cache must not be due for
    // purging either.
    EXPECT_EQ(model_cache.count, count - 1);
    model **cached = (model **)model_cache.data;
    for (int i = 0; i < model_cache.count; i++)
        EXPECT_NE(std::string(cached[i]->name), dir.file("race.qm"));
    EXPECT_EQ(start->generation, 0);
    model_generation = saved;
}

TEST_F(model_gl, shader_and_fixed_paths_draw_the_same_pixels)
{
    // Extensions are loaded before the programs are built. Without programs there is nothing to
    // compare, and the test is skipped before it changes any setting.
    load_gl_extensions();
    if (!build_shader_programs())
        GTEST_SKIP() << "no shader programs on this driver";
    // Flat, black-specular squares under a directional light: both paths
    // light them alike, so any difference is in the geometry.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The fourth value of 0 makes this a direction rather than a place. GL transforms it by the
    // current modelview matrix, which SetUp() left as the identity.
    const float towards_viewer[4] = {0, 0, 1, 0};
    glLightfv(GL_LIGHT0, GL_POSITION, towards_viewer);
    glFogf(GL_FOG_DENSITY, 0.0f);
    // One white pixel: modulating with it leaves the lit colour unchanged, while both paths still
    // have a texture to sample.
    uint8_t white[4 + 4] = {255, 255, 255, 255};
    uint32_t texture = create_texture_single(white, 1, 1, 4);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, texture);
    const char *rigid_text = "QM1\n0 1 0 0 0 4 2\n"
                             "-1 -1 0  0 0 1  0 1\n0 -1 0  0 0 1  1 1\n0 0 0  0 0 1  1 0\n-1 0 0  0 0 1  0 0\n"
                             "0 1 2  0 2 3\n";
    std::string skinned_text = "QM2\n2 s\n0 1 0 0 0 4 2\n"
                               "0 0 0  0 0 1  0 1  1 0\n1 0 0  0 0 1  1 1  0.5 0.5\n"
                               "1 1 0  0 0 1  1 0  0 1\n0 1 0  0 0 1  0 0  0.5 0.5\n0 1 2  0 2 3\n";
    // The weights vary over the square: one corner follows bone 0, the opposite one bone 1, and
    // the other two are shared. The corner (1, 1) is the centre of bone 1, so the quarter turn
    // leaves it alone and it lands on (1.2, 0.9).
    const float centres[6] = {0, 0, 0, 1, 1, 0};
    const float translations[6] = {0, 0, 0, 1.2f, 0.9f, 0};
    const float quarter[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};

    std::vector<uint8_t> frames[2];
    int32_t saved = use_shader;
    // The models are parsed and compiled again in each pass because whether a skinned part gets a
    // list depends on use_shader at compile time. The setting must therefore come before
    // compile_model_lists().
    for (int on = 0; on < 2; on++) {
        use_shader = on;
        model *rigid = parse_text(rigid_text);
        model *skinned = parse_text(skinned_text);
        ASSERT_NE(rigid, nullptr);
        ASSERT_NE(skinned, nullptr);
        compile_model_lists(rigid);
        compile_model_lists(skinned);
        EXPECT_EQ(skinned->display_list != 0, on == 1) << "skinned parts use lists only with shaders";
        glClear(GL_COLOR_BUFFER_BIT);
        use_shader_program(on ? 1 : 0);
        draw_model_rigid(rigid, origin, origin, identity);
        draw_model(skinned, origin, origin, identity, centres, translations, quarter, 2);
        use_shader_program(0);
        frames[on] = frame();
        free_model_parts(rigid);
        free_model_parts(skinned);
    }
    use_shader = saved;
    glDisable(GL_LIGHTING);
    EXPECT_GT(lit_pixels(frames[0]), 800);
    // Counts bytes, not pixels, so one differing edge pixel can add up to four. The limit of 16
    // allows only a few of them.
    int differ = 0;
    for (size_t i = 0; i < frames[0].size(); i++)
        differ += std::abs(frames[0][i] - frames[1][i]) > 2;
    EXPECT_LE(differ, 16) << "only edge pixels may round differently";
}

} // namespace
