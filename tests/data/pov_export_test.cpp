// The sample track exported by the editor's 'p' and rendered by POV-Ray:
// a driver scene gives every billboard's identifier an object; side views of
// the ground show the saved heights' silhouette the right way round, and a
// view from above shows each statue where the game has it, turned as there.
#include "core/gl_fixture.h"
#include "support/test_support.h"

#include "core/files.h"
#include "core/image.h"
#include "core/model.h"
#include "core/stream.h"
#include "core/texture.h"
#include "editor/editor_local.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string data_folder() { return std::string(KR_BINARY_DIR) + "/data/"; }

// The environment is read at each call, so the result follows the folder that SetUp puts in place.
// Without XDG_DATA_HOME it falls back to .local/share under HOME.
std::string user_folder()
{
    const char *home = getenv("XDG_DATA_HOME");
    return std::string(home ? home : (std::string(getenv("HOME")) + "/.local/share")) + "/Kestrun/";
}

// Pixels are stored row by row from the top, three bytes each. A width of 0 stands for no picture,
// which the tests catch by checking the width first.
struct picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // Tells drawn pixels from the black background: a sum of 30 still counts as dark, 31 as lit.
    // The caller keeps x and y inside the picture.
    bool lit(int32_t x, int32_t y) const
    {
        const uint8_t *p = &rgb[3 * ((size_t)y * width + x)];
        return p[0] + p[1] + p[2] > 30;
    }
};

// A PPM as POV-Ray writes it with +FP, through the program's image reader.
picture read_ppm(const std::string &path)
{
    picture p;
    stream *s = open_file(path.c_str(), "rb");
    if (!s)
        return p;
    uint8_t *pixels = nullptr;
    if (read_rgb_image(s, &pixels, &p.width, &p.height) && pixels)
        p.rgb.assign(pixels, pixels + (size_t)p.width * p.height * 3);
    else
        p.width = p.height = 0;
    // pixels is still null if the reader allocated nothing, and free accepts that.
    free(pixels);
    close_file(s);
    return p;
}

// Holds the sample track loaded in a user folder of its own, plus one added statue. A test presses
// 'p' first and calls render afterwards, because both render and billboard_identifiers read the
// track.pov that the export leaves.
class pov_render : public core_gl_test {
protected:
    void SetUp() override
    {
        // A user folder of this test's own: the export lands there.
        const char *home = getenv("XDG_DATA_HOME");
        saved_home = home ? home : "";
        // Kept apart from the text so that TearDown can tell a variable that was unset from one
        // that was empty.
        had_home = home != nullptr;
        setenv("XDG_DATA_HOME", user_home.path().c_str(), 1);
        // The file index is dropped after the folder changes, so that files are not looked up by
        // what was found under the old one.
        reset_file_index_for_tests();
        core_gl_test::SetUp();
        // A skip in the base class only ends the base's SetUp, so this one has to return by itself
        // before it loads anything.
        if (IsSkipped())
            return;
        if (kr_test::run_command("command -v povray > /dev/null") != 0)
            GTEST_SKIP() << "no povray";
        // The storage and the folder name are set before load_track, which takes no arguments and
        // works from these globals.
        track_terrain = &terrain_storage;
        track_dir = "rabbithill";
        ASSERT_EQ(load_track(), 1);
        read_edinfo(track_terrain);
        // A statue whose texture name holds a quote, from the user folder.
        fs::create_directories(user_folder() + "statues");
        // The same image under a name with a quote in it, so the export has to escape the name and
        // POV-Ray has to find the file.
        fs::copy_file(data_folder() + "statues/haybale.png", user_folder() + odd_texture,
                      fs::copy_options::overwrite_existing);
        odd_statue = add_statue(500, 0, 500, 0.7f, "@statues/haybale.qm", ("@" + odd_texture).c_str(), nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a skip, for instance when povray is absent; nothing was loaded
        // then, so nothing is freed.
        if (!IsSkipped() && w) {
            free_editor_data();
            free_track();
        }
        // The base goes down after the track is freed, the reverse of the order in SetUp.
        core_gl_test::TearDown();
        if (had_home)
            setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        // Reset again once the variable is back, so that later tests do not look files up in this
        // test's folder.
        reset_file_index_for_tests();
    }

    /// Render `body` after the driver's macros and the exported scene; the
    /// picture, or an empty one when POV-Ray failed (its output in the log).
    picture render(const std::string &name, const std::string &body, int32_t width, int32_t height)
    {
        // Full ambient and no diffuse light make objects show their own colour without a lamp, so
        // lit does not depend on shading.
        std::string scene = "#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n"
                            "#default { finish { ambient 1 diffuse 0 } }\n";
        // The macros must stand before the include, because track.pov calls each identifier as a
        // macro while it is being parsed.
        for (const std::string &id : billboard_identifiers())
            scene += "#macro " + id + "() sphere { <0, 1, 0>, 1 } #end\n";
        scene += "#include \"track.pov\"\nbackground { rgb 0 }\n" + body;
        dir.write(name + ".pov", scene);
        // The quotes keep paths with spaces whole. The user folder itself is among the library
        // paths because the odd texture is named relative to it, as statues/ and the file.
        const std::string command = "cd '" + dir.path() + "' && povray +I" + name + ".pov +O" + name +
                                    ".ppm +FP +W" + std::to_string(width) + " +H" + std::to_string(height) +
                                    " -D -V +L'" + user_folder() + "rabbithill' +L'" + data_folder() +
                                    "rabbithill' +L'" + user_folder() + "' +L'" + data_folder() + "' > '" + name +
                                    ".log' 2>&1";
        if (kr_test::run_command(command) != 0) {
            // An ASSERT cannot be used in a function that returns a value, so the failure is
            // recorded and the empty picture stops the caller at its width check.
            ADD_FAILURE() << kr_test::read_file(dir.file(name + ".log"));
            return picture{};
        }
        return read_ppm(dir.file(name + ".ppm"));
    }
    std::set<std::string> billboard_identifiers()
    {
        std::set<std::string> ids;
        std::istringstream in(kr_test::read_file(user_folder() + "rabbithill/track.pov"));
        std::string line, last;
        while (std::getline(in, line)) {
            // An identifier is a line after "object {" made of a tab, a name and "()". "\tTree()"
            // has 7 characters, so 4 are taken from position 1, giving "Tree". The set keeps one
            // of each, so no macro is declared twice.
            if (last == "object {" && line.size() > 3 && line[0] == '\t' && line.compare(line.size() - 2, 2, "()") == 0)
                ids.insert(line.substr(1, line.size() - 3));
            // Updated after the test above, so that last holds the line before the current one.
            last = line;
        }
        return ids;
    }
    // Heights lie in rows of constant z, with i counting along x and j along z. With 4 samples a
    // side, i = 1 and j = 2 read index 9. The indices are not checked.
    float sample(int32_t i, int32_t j) const
    {
        const terrain *t = track_terrain;
        return t->heights[(size_t)j * t->samples + i];
    }

    kr_test::temp_dir user_home;
    std::string saved_home;
    bool had_home = false;
    const std::string odd_texture = "statues/hay\"bale.png";
    int32_t odd_statue = -1;
    kr_test::temp_dir dir;
};

TEST_F(pov_render, the_exported_track_parses_and_renders)
{
    // The export has to come first: the text checks and the render below read the file it writes.
    ASSERT_EQ(handle_editor_key('p', 1), 1);
    ASSERT_STREQ(editor_status, "Pov!");
    const std::string pov = kr_test::read_file(user_folder() + "rabbithill/track.pov");
    // The scene text must hold a backslash before the quote, or the quote would end the POV-Ray
    // string early.
    EXPECT_NE(pov.find("png \"statues/hay\\\"bale.png\""), std::string::npos);
    EXPECT_GE(billboard_identifiers().size(), 3u);
    const std::string body = "camera { location <512, 300, -200> look_at <512, 0, 512> }\n"
                             "light_source { <0, 1000, 0> color rgb 1 }\n"
                             "object { ground pigment { rgb <0.4, 0.6, 0.3> } }\n"
                             "object { statues }\nobject { billboards pigment { rgb <0, 0.5, 0> } }\n";
    const picture p = render("whole", body, 64, 48);
    ASSERT_EQ(p.width, 64);
    int32_t lit = 0;
    for (int32_t y = 0; y < p.height; y++)
        for (int32_t x = 0; x < p.width; x++)
            lit += p.lit(x, y);
    // A quarter of the picture is 768 of 3072 pixels, enough to show that the scene was drawn
    // without fixing its exact look.
    EXPECT_GT(lit, 64 * 48 / 4);
}

TEST_F(pov_render, side_views_of_the_ground_show_the_saved_heights_silhouette)
{
    // An unsaved edit that raises the highest sample: the export still
    // describes the heights file on disk.
    terrain *edited = track_terrain;
    const size_t count = (size_t)edited->samples * edited->samples;
    // A copy of the heights as loaded, used to find the highest sample and to undo the edit after
    // the export.
    const std::vector<float> on_disk(edited->heights, edited->heights + count);
    const float old_high = edited->max_height;
    const size_t top = (size_t)(std::max_element(on_disk.begin(), on_disk.end()) - on_disk.begin());
    edited->heights[top] += 40;
    edited->max_height = edited->heights[top];
    ASSERT_EQ(handle_editor_key('p', 1), 1);
    // The heights and the maximum are put back before the comparison, so that sample and the
    // limits below describe the file on disk. An export that had used the edit would show a peak
    // 40 too high.
    std::copy(on_disk.begin(), on_disk.end(), edited->heights);
    edited->max_height = old_high;

    const terrain *t = track_terrain;
    const int32_t S = t->samples;
    const float W = t->world_width, c = t->cell_size;
    // The 8 extra feet leave 4 above the highest and 4 below the lowest point. With heights from 0
    // to 56 the span is 64, which makes each of the 64 rows one foot.
    const float low = t->min_height, high = t->max_height, middle = (low + high) / 2, span = high - low + 8;
    const int32_t width = 256, height = 64;
    const float ft_per_row = span / (float)height;
    for (const int32_t along_x : {1, 0}) {
        // Along x the image runs from z = W at the left to z = 0; along z
        // from x = 0 to x = W.
        const std::string camera =
            along_x ? "camera { orthographic location <-10, " + std::to_string(middle) +
                          ", " + std::to_string(W / 2) + "> direction <1, 0, 0> right <0, 0, -" + std::to_string(W) +
                          "> up <0, " + std::to_string(span) + ", 0> }\n"
                    : "camera { orthographic location <" + std::to_string(W / 2) + ", " + std::to_string(middle) +
                          ", -10> direction <0, 0, 1> right <" + std::to_string(W) + ", 0, 0> up <0, " +
                          std::to_string(span) + ", 0> }\n";
        // White ground on black, so the first lit pixel from the top of a column marks the
        // silhouette.
        const picture p = render(along_x ? "side_x" : "side_z",
                                 camera + "object { ground pigment { rgb 1 } }\n", width, height);
        ASSERT_EQ(p.width, width);
        // The highest sample on each line of sight: rows j (along x) or columns i.
        std::vector<float> line_max((size_t)S, low);
        for (int32_t j = 0; j < S; j++)
            for (int32_t i = 0; i < S; i++) {
                // An orthographic side view shows the highest ground along each line of sight, so
                // looking along x takes the maximum over i for each j, and looking along z the
                // maximum over j for each i.
                float &m = line_max[(size_t)(along_x ? j : i)];
                m = std::max(m, sample(i, j));
            }
        int32_t outside = 0;
        for (int32_t column = 0; column < width; column++) {
            // The half takes the centre of the pixel: with W = 1024 and 256 columns, column 0 lies
            // at 2. Along x the image is reversed, so that becomes position 1022; an export with z
            // flipped would fail here.
            const float across = ((float)column + 0.5f) * W / (float)width;
            const float position = along_x ? W - across : across;
            // The two sample lines on either side of the position. The clamp and the minimum keep
            // both inside the grid at its far edge.
            const int32_t a = std::clamp((int32_t)std::floor(position / c), 0, S - 1), b = std::min(a + 1, S - 1);
            const float band_low = std::min(line_max[(size_t)a], line_max[(size_t)b]);
            const float band_high = std::max(line_max[(size_t)a], line_max[(size_t)b]);
            // A column with nothing lit ends with row equal to height, which puts top at the lower
            // edge of the image, 4 below the lowest sample.
            int32_t row = 0;
            while (row < height && !p.lit(column, row))
                row++;
            // The height range covered by the found row. For heights from 0 to 56, row 10 spans
            // from 28 + 32 - 10 = 50 down to 49.
            const float top = middle + span / 2 - (float)row * ft_per_row;
            const float bottom = top - ft_per_row;
            // The row may miss the band between the two line maxima by one row's height, which
            // allows for the picture's coarse steps.
            if (top < band_low - ft_per_row || bottom > band_high + ft_per_row)
                outside++;
        }
        EXPECT_EQ(outside, 0) << (along_x ? "along x" : "along z");
    }
}

TEST_F(pov_render, from_above_each_statue_stands_where_the_game_has_it_turned_as_there)
{
    ASSERT_EQ(handle_editor_key('p', 1), 1);
    const statue *list = (const statue *)statues.data;
    // A few bales and the odd one: 10 ft squares around each, clear of the
    // next bale, 0.05 ft a pixel.
    std::vector<int32_t> chosen = {first_file_statue, first_file_statue + 3, odd_statue};
    for (const int32_t k : chosen) {
        const statue &s = list[k];
        ASSERT_NE(s.mesh, nullptr);
        const float size = 10;
        const int32_t pixels = 200;
        // Up points to -z, so the top row is at the smallest z and y grows with z, as the loop
        // below assumes. Only the statues are drawn, since lit ground would fill the whole square.
        const std::string body =
            "camera { orthographic location <" + std::to_string(s.x) + ", 1000, " + std::to_string(s.z) +
            "> direction <0, -1, 0> right <" + std::to_string(size) + ", 0, 0> up <0, 0, -" + std::to_string(size) +
            "> }\nobject { statues }\n";
        // The index in the name gives each statue its own scene, picture and log.
        const picture p = render("above" + std::to_string(k), body, pixels, pixels);
        ASSERT_EQ(p.width, pixels);
        // The footprint of the model's first part as the game turns and places it.
        const model *m = s.mesh;
        // Tells whether a ground point lies under any triangle of the turned and placed model,
        // seen straight down. The rotation is a parameter so that the same test serves for the
        // opposite turn.
        auto footprint = [&](const float R[9], float px, float pz) {
            for (int32_t tri = 0; tri < m->triangle_count; tri++) {
                float x[3], z[3];
                for (int32_t v = 0; v < 3; v++) {
                    const float *q = m->positions + 3 * m->triangles[3 * tri + v];
                    // Only the first and third rows of the matrix are needed; the second gives
                    // height, which does not matter from above.
                    x[v] = s.x + R[0] * q[0] + R[1] * q[1] + R[2] * q[2];
                    z[v] = s.z + R[6] * q[0] + R[7] * q[1] + R[8] * q[2];
                }
                // Twice the signed area of the flattened triangle. Triangles seen edge-on have
                // almost none and are passed over, as the divisions below need it to be non-zero.
                const float d = (x[1] - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (z[1] - z[0]);
                if (std::fabs(d) < 1e-6f)
                    continue;
                // u and v are the point's weights towards the second and third corners. For
                // corners (0,0), (2,0), (0,2) and the point (0.5,0.5), d is 4 and both are 0.25,
                // so it is inside. Dividing by the signed d makes either winding work.
                const float u = ((px - x[0]) * (z[2] - z[0]) - (x[2] - x[0]) * (pz - z[0])) / d;
                const float v = ((x[1] - x[0]) * (pz - z[0]) - (px - x[0]) * (z[1] - z[0])) / d;
                if (u >= 0 && v >= 0 && u + v <= 1)
                    return true;
            }
            return false;
        };
        // The transpose of a rotation is its inverse, so this is the same statue turned by the
        // same angle the other way.
        float mirrored[9];
        for (int32_t r = 0; r < 3; r++)
            for (int32_t col = 0; col < 3; col++)
                mirrored[3 * r + col] = s.rotation[3 * col + r];
        int32_t both = 0, either = 0, both_mirrored = 0, either_mirrored = 0;
        for (int32_t y = 0; y < pixels; y++)
            for (int32_t x = 0; x < pixels; x++) {
                // Pixel centres in world units, matching the camera: with size 10 and 200 pixels,
                // x = 0 lies 4.975 to the low side of the statue's centre.
                const float wx = s.x - size / 2 + ((float)x + 0.5f) * size / (float)pixels;
                const float wz = s.z - size / 2 + ((float)y + 0.5f) * size / (float)pixels;
                const bool seen = p.lit(x, y), game = footprint(s.rotation, wx, wz),
                           other = footprint(mirrored, wx, wz);
                // Counts the pixels shared by the render and the footprint and those covered by at
                // least one, for each of the two turns.
                both += seen && game;
                either += seen || game;
                both_mirrored += seen && other;
                either_mirrored += seen || other;
            }
        // Guards against a match on almost nothing and keeps the division below away from zero.
        ASSERT_GT(either, 100) << k;
        // Shared over total area, which falls for a shift, a wrong size or a wrong turn: 950
        // shared of 1000 covered gives 0.95.
        const double overlap = (double)both / either, overlap_mirrored = (double)both_mirrored / either_mirrored;
        EXPECT_GT(overlap, 0.9) << k;
        // The opposite turn must fit clearly worse. Without this, a statue that looks much the
        // same both ways could pass with its angle reversed; at an overlap of 0.95 the other must
        // stay below 0.90.
        EXPECT_LT(overlap_mirrored, overlap - 0.05) << k;
    }
}

} // namespace
