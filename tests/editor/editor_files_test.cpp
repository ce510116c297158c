// The editor's files: gradients kept in edinfo and read back, and the
// export of the track as a POV-Ray scene.
#include "object_fixture.h"

#include "core/stream.h"
#include "support/test_support.h"

#include <filesystem>
#include <unistd.h>

namespace {

using editor_test::objects;

// Runs the editor against real files in a track folder and compares the text on disk with what is
// expected. The gradient tests go round a loop: read_edinfo fills the shared list of gradients,
// new_gradient adds to it and write_edinfo puts it back as text. folder_ is built after the base
// class, whose constructor has already called read_edinfo, so these tests read again before they
// look at the list. The export tests press 'p' in the editor and search the scene text that it
// leaves in the folder.
class edinfo : public editor_test::editor {
protected:
    edinfo() : folder_("edinfo") {}
    std::string saved() { return kr_test::read_file(folder_.file("edinfo")); }
    // k is not checked against gradients.count, so the tests assert the count before they index.
    gradient &gr(int32_t k) { return ((gradient *)gradients.data)[k]; }
    track_test::track_folder folder_;
};

TEST_F(edinfo, a_track_without_edinfo_has_no_gradients_and_saves_an_empty_one)
{
    read_edinfo(t());
    EXPECT_EQ(gradients.count, 0);
    EXPECT_EQ(selected_gradient, -1);
    ASSERT_EQ(write_edinfo(), 1);
    // Existence is checked apart from the contents, because an empty string alone would not show
    // that a file was made.
    EXPECT_TRUE(std::filesystem::exists(folder_.file("edinfo")));
    EXPECT_EQ(saved(), "");
}

TEST_F(edinfo, save_reload_save_gives_the_same_file)
{
    read_edinfo(t());
    new_gradient();
    gradient *g = selected_gradient_record();
    g->x0 = 10.125f;
    g->z0 = -3.3333333f;
    g->x1 = 60.7f;
    g->z1 = 12;
    // new_gradient puts two points in, so both counts go back to 0 before the appends. The two
    // arrays must grow together: entry k of segment_types belongs to point k.
    g->points.count = g->segment_types.count = 0;
    // The numbers test the rounding to six decimals. 7.0000001f is already 7 as a float, and 60.7f
    // above prints as 60.700001 because the nearest float lies just over 60.7. Such values must
    // not drift when they are read and saved again.
    const float points[][2] = {{0, 1.5f}, {7.0000001f, -2.25f}, {50.333f, 4}};
    for (int32_t k = 0; k < 3; k++) {
        const gradient_point p{points[k][0], points[k][1]};
        const uint8_t type = k == 1 ? segment_curve : segment_line;
        growable_append(&g->points, &p);
        growable_append(&g->segment_types, &type);
    }
    new_gradient(); // a flat one
    ASSERT_EQ(write_edinfo(), 1);
    const std::string first = saved();
    const std::string expected = "add_gradient 10.125000 -3.333333 60.700001 12.000000\n"
                                    "add_point 0 0.000000 1.500000\n"
                                    "add_point 1 7.000000 -2.250000\n"
                                    "add_point 0 50.333000 4.000000\n";
    // Only the first gradient is compared with fixed text. The flat one after it is covered by
    // comparing the whole second save with the first.
    EXPECT_EQ(first.substr(0, expected.size()), expected);

    read_edinfo(t());
    ASSERT_EQ(gradients.count, 2);
    // Reading leaves the last gradient selected: index 1 of two, and -1 when there are none.
    EXPECT_EQ(selected_gradient, 1);
    EXPECT_EQ(gradient_point_count(&gr(0)), 3);
    EXPECT_EQ(gradient_types(&gr(0))[1], segment_curve);
    EXPECT_EQ(gradient_types(&gr(0))[2], segment_line);
    EXPECT_EQ(gradient_point_count(&gr(1)), 2);
    ASSERT_EQ(write_edinfo(), 1);
    EXPECT_EQ(saved(), first);
}

TEST_F(edinfo, lines_that_do_not_fit_are_skipped)
{
    // A point goes to the last gradient that was accepted, so the rejected add_gradient lines
    // neither start one nor catch points. The first gradient ends up with the points at 0 and 20,
    // the second with one. The last line has tabs and no newline and must still count.
    folder_.write("edinfo", "add_point 1 5 5\n"                      // before any gradient
                            "   add_gradient 1 2 3 4\n"              // leading white space
                            "add_point 1 0 1\n"
                            "add_point 2 10 nan\n"                   // not a number
                            "add_point 1 inf 3\n"
                            "add_point 7 20 3\n"                     // any other type is a line
                            "add_pointx 1 30 3\n"                    // not the keyword
                            "add_gradient 5 6 7\n"                   // three values
                            "add_gradient 1 2 3 -inf\n"
                            "add_point 1 2\n"
                            "something else\n"
                            "add_gradient\t9 9 19 9\n"
                            "add_point\t1 0 0");
    read_edinfo(t());
    ASSERT_EQ(gradients.count, 2);
    EXPECT_FLOAT_EQ(gr(0).x0, 1);
    EXPECT_FLOAT_EQ(gr(0).z1, 4);
    ASSERT_EQ(gradient_point_count(&gr(0)), 2);
    EXPECT_FLOAT_EQ(gradient_points(&gr(0))[1].t, 20);
    EXPECT_EQ(gradient_types(&gr(0))[0], segment_curve);
    EXPECT_EQ(gradient_types(&gr(0))[1], segment_line);
    EXPECT_FLOAT_EQ(gr(1).x1, 19);
    EXPECT_EQ(gradient_point_count(&gr(1)), 1);
    // Skipped lines leave no message in the status line.
    EXPECT_EQ(status(), "OK");
}

TEST_F(edinfo, a_failed_write_reports_and_the_save_fails)
{
    // A plain file where the track's folder would go in the user folder.
    const std::string name = "edinfo-blocked-" + std::to_string(getpid());
    // The blocking file must lie exactly where the editor will want its folder, or the write would
    // succeed. The process id in the name keeps test runs at the same time apart.
    const char *home = getenv("XDG_DATA_HOME");
    const std::string path = std::string(home ? home : (std::string(getenv("HOME")) + "/.local/share")) +
                             "/Kestrun/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a folder", f);
    fclose(f);
    const char *saved_dir = track_dir;
    // track_dir now points into name, so it has to be put back before name is destroyed. Only
    // EXPECT checks stand in between, since a failing ASSERT would return early and leave the
    // pointer dangling.
    track_dir = name.c_str();
    read_edinfo(t());
    new_gradient();
    // Old lines are dropped so that the message found below can only come from this write.
    clear_console_lines();
    EXPECT_EQ(write_edinfo(), 0);
    EXPECT_TRUE(track_test::printed("Can't open 'edinfo'"));
    track_test::object_arrays objects;
    key('s');
    EXPECT_EQ(status(), "Save failed!");
    track_dir = saved_dir;
    std::filesystem::remove(path);
}

// ---------------------------------------------------------------------------
// The POV-Ray export.

class pov_export : public objects {
protected:
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value. After
    // a failed export the text is still read and returned.
    std::string exported()
    {
        EXPECT_EQ(key('p'), 1);
        EXPECT_EQ(status(), "Pov!");
        return kr_test::read_file(folder_.file("track.pov"));
    }
    // The search goes on one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    static size_t occurrences(const std::string &text, const std::string &what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            count++;
        return count;
    }
};

TEST_F(pov_export, identifiers_of_names)
{
    // The cases fix the rule: the folder and the last extension go, and other characters that
    // don't fit become underscores. A name with a folder gets one leading underscore, even before
    // a digit ("@x/1a.qm" gives "_1a"), while one without a folder gets it only before a digit.
    struct {
        const char *name, *identifier;
    } cases[] = {{"@models/rock1.qm", "_rock1"}, {"9pine.png", "_9pine"},   {"@a.b/c-d.e.png", "_c_d_e"},
                 {"plain", "plain"},             {"@x/1a.qm", "_1a"},       {"a b+c.ppm", "a_b_c"},
                 {"@deep/er/tree.seq", "_tree"}};
    for (const auto &c : cases) {
        kr_test::temp_dir dir;
        stream *s = open_file(dir.file("id").c_str(), "wb");
        ASSERT_NE(s, nullptr);
        write_pov_identifier(s, c.name);
        // Closed before the file is read back, as output may still be waiting in a buffer.
        close_file(s);
        EXPECT_EQ(kr_test::read_file(dir.file("id")), c.identifier) << c.name;
    }
}

TEST_F(pov_export, one_declaration_per_model_the_statues_billboards_and_the_ground)
{
    const std::string pov = exported();
    const std::string at = folder_.name() + "/";
    // A model is declared once however many statues use it: three statues refer to _rock1 and two
    // to _9pine.
    EXPECT_EQ(occurrences(pov, "#declare _9pine = mesh2 {\n"), 1u);
    EXPECT_EQ(occurrences(pov, "#declare _rock1 = mesh2 {\n"), 1u);
    EXPECT_EQ(pov.find("#declare _9pine = mesh2 {\n\tvertex_vectors {\n\t\t3\n\t\t<0.000000,0.000000,0.000000>,\n"), 0u);
    EXPECT_EQ(occurrences(pov, "#declare statues = union {\n"), 1u);
    EXPECT_EQ(occurrences(pov, "\tobject {\n\t\t_rock1\n"), 3u);
    // With matrix straight after the name there is no texture line, so these two differ from the
    // three rocks.
    EXPECT_EQ(occurrences(pov, "\tobject {\n\t\t_9pine\n\t\tmatrix"), 2u);
    EXPECT_EQ(occurrences(pov, "\t\ttexture { uv_mapping pigment { image_map { ppm \"" + at +
                                   "rock.ppm\"} } scale <1,-1,1> }\n"),
              3u);

    // Statue 2's rotation column by column and its place.
    const float *R = st(2).rotation;
    // The expected text takes the rotation by columns, R[0], R[3], R[6] first. The last three
    // numbers of the matrix, its translation, stay 0 because the place follows in a translate of
    // its own.
    char matrix[512];
    snprintf(matrix, sizeof matrix,
             "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n\t\ttranslate <%f,%f,%f>\n\t}\n", R[0], R[3], R[6], R[1],
             R[4], R[7], R[2], R[5], R[8], st(2).x, st(2).y, st(2).z);
    EXPECT_EQ(occurrences(pov, matrix), 1u) << matrix;
    // If these two were equal, a matrix written by rows could give the same text and the check
    // above would prove less.
    EXPECT_NE(R[2], R[6]); // turned: the order matters

    EXPECT_EQ(occurrences(pov, "#declare billboards = union {\n"), 1u);
    EXPECT_EQ(occurrences(pov, "object {\n\t_flag()\n\ttranslate <20.000000,0.000000,20.000000>\n}\n"), 1u);
    EXPECT_EQ(occurrences(pov, "object {\n\t_pine()\n\ttranslate <30.000000,1.000000,40.000000>\n}\n"), 1u);
    EXPECT_EQ(occurrences(pov, "object {\n\t_oak()\n"), 1u);
    // The pattern also fits the statues, which are indented deeper. Five of the nine are therefore
    // the 3 rocks and 2 pines, and the other four are billboards.
    EXPECT_EQ(occurrences(pov, "object {\n\t"), 4u + 5u); // no particle slot
    // The unit height field is mirrored in z and moved back by 1, so z becomes 1 - z and stays
    // within 0 to 1. Only then is it scaled to 128 ft and the height range; in another order the
    // offset of 1 would be wrong.
    EXPECT_NE(pov.find("#declare ground = height_field {\n\tpng \"terrain.png\"\n\tscale <1, 1, -1>\n"
                       "\ttranslate <0, 0, 1>\n\tscale <128.000000,32.000000,128.000000>\n"
                       "\ttranslate <0,0.000000,0>\n}\n"),
              std::string::npos);
    EXPECT_EQ(pov.compare(pov.size() - 2, 2, "}\n"), 0);
}

TEST_F(pov_export, without_statues_no_statue_union_but_billboards_and_ground)
{
    // Swaps the fixture's filled lists for empty ones. The billboard union is still written when
    // it has nothing in it, and then opens the file.
    free_object_arrays();
    init_object_arrays();
    const std::string pov = exported();
    EXPECT_EQ(pov.find("#declare statues"), std::string::npos);
    EXPECT_EQ(pov.find("mesh2"), std::string::npos);
    EXPECT_EQ(pov.find("#declare billboards = union {\n}\n#declare ground = "), 0u);
}

TEST_F(pov_export, a_quote_in_a_texture_name_is_escaped)
{
    // On disk the name is odd"na\me.ppm. In the scene the quote and the backslash each get a
    // backslash in front, giving odd\"na\\me.ppm.
    folder_.write("odd\"na\\me.ppm", editor_test::grey_ppm());
    const std::string at = folder_.at_name() + "/";
    add_statue(5, 0, 5, 0, (at + "rock1.qm").c_str(), (at + "odd\"na\\me.ppm").c_str(), nullptr);
    ASSERT_NE(st(statues.count - 1).texture, 0);
    const std::string pov = exported();
    EXPECT_NE(pov.find("image_map { ppm \"" + folder_.name() + "/odd\\\"na\\\\me.ppm\"} }"), std::string::npos);
}

TEST_F(pov_export, the_ground_keeps_the_range_of_the_heights_file_until_a_save)
{
    // A raise at the top of the slope widens the record's range.
    set_tool(tool_raise);
    brush(4, 1, 3);
    point_at(128, 60);
    stroke();
    // Without a peak above 32 the old and the new range would give the same scale, and the check
    // below would prove nothing.
    ASSERT_GT(t()->max_height, 32);
    const std::string pov = exported();
    EXPECT_NE(pov.find("\tscale <128.000000,32.000000,128.000000>\n\ttranslate <0,0.000000,0>\n"), std::string::npos);
}

TEST_F(pov_export, a_failed_export_says_so_and_keeps_the_old_file)
{
    folder_.write("track.pov", "old");
    std::filesystem::remove(folder_.file("track.pov"));
    // A folder under the file's name can't be opened for writing, whatever rights the user running
    // the test has.
    std::filesystem::create_directory(folder_.file("track.pov"));
    EXPECT_EQ(key('p'), 1);
    EXPECT_EQ(status(), "Pov failed!");
    EXPECT_TRUE(std::filesystem::is_directory(folder_.file("track.pov")));
}

} // namespace
