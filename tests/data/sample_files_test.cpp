// Files of the sample data checked by outside tools (pngcheck, netpbm) and
// read back with the program's streams: every sound-table cell holds the
// firings it claims, and each class's rows run from idle to its rev limit.
#include "sample_data/sample_data.h"
#include "support/test_support.h"

#include "core/core.h"
#include "core/shape.h"
#include "core/stream.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Collects files by ending from the built data folder, unpacking archive members into a temporary
// folder so that outside tools and the program's readers can open them by path. Images go to
// command-line tools, and those tests are skipped where the tool is absent. Shapes and models are
// read through the program's streams and checked for structure. The sound test starts from the
// bike catalogue, follows each class's description to its table and measures the raw samples named
// there.
std::string data_folder() { return std::string(KR_BINARY_DIR) + "/data/"; }

bool tool_present(const char *tool) { return kr_test::run_command(std::string("command -v ") + tool + " >/dev/null") == 0; }

// Loose files with one of the endings, and archive members unpacked into `into`.
std::vector<std::string> files_ending(const std::vector<std::string> &endings, const kr_test::temp_dir &into)
{
    std::vector<std::string> found;
    auto wanted = [&endings](const std::string &name) {
        for (const std::string &e : endings)
            if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0)
                return true;
        return false;
    };
    for (const auto &entry : fs::recursive_directory_iterator(data_folder())) {
        std::string path = entry.path().string();
        if (wanted(path))
            found.push_back(path);
        // The length test comes first because size() - 4 would wrap around on a shorter path.
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".saf") != 0)
            continue;
        std::string bytes = kr_test::read_file(path);
        size_t pos = 0, header_end = bytes.find("\n-\n");
        if (header_end == std::string::npos)
            continue;
        // header_end is the newline that closes the last member line, so the contents start three
        // characters on. In "3 a\n-\nxyz" it is 3, the data start at 6, and the loop stops once
        // pos reaches 4.
        size_t data = header_end + 3;
        while (pos <= header_end) {
            size_t end = bytes.find('\n', pos);
            std::string line = bytes.substr(pos, end - pos);
            pos = end + 1;
            size_t size = std::strtoul(line.c_str(), nullptr, 10);
            std::string name = line.substr(line.find(' ') + 1);
            if (wanted(name)) {
                std::string flat = name;
                // Slashes become underscores so that a member lands directly in the folder:
                // "bikes/a.png" is written as "bikes_a.png".
                std::replace(flat.begin(), flat.end(), '/', '_');
                into.write(flat, bytes.substr(data, size));
                found.push_back(into.file(flat));
            }
            // Moves on for unwanted members too, or every later member would be cut from the wrong
            // place.
            data += size;
        }
    }
    return found;
}

std::string joined(const std::vector<std::string> &paths)
{
    std::string all;
    // The leading space lets the result follow a command name directly, and the quotes keep a path
    // with blanks as one argument.
    for (const std::string &p : paths)
        all += " '" + p + "'";
    return all;
}

TEST(SampleFiles, PngFilesPassPngcheck)
{
    if (!tool_present("pngcheck"))
        GTEST_SKIP() << "pngcheck is not installed";
    kr_test::temp_dir members;
    std::vector<std::string> pngs = files_ending({".png"}, members);
    // Guards against a pass that has checked next to nothing because the search found too few
    // files.
    ASSERT_GT(pngs.size(), 50u);
    EXPECT_EQ(kr_test::run_command("pngcheck -q" + joined(pngs) + " >/dev/null"), 0);
}

TEST(SampleFiles, NetpbmFilesPassPamfile)
{
    if (!tool_present("pamfile"))
        GTEST_SKIP() << "netpbm is not installed";
    kr_test::temp_dir members;
    std::vector<std::string> images = files_ending({".ppm", ".pgm"}, members);
    ASSERT_GE(images.size(), 9u);
    // One run per file, so a failure names the image.
    for (const std::string &path : images)
        EXPECT_EQ(kr_test::run_command("pamfile '" + path + "' >/dev/null 2>&1"), 0) << path;
}

TEST(SampleFiles, ShapesLoadWithTheirSpheres)
{
    for (const char *name : {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp", "generic_swingarm.shp",
                             "front_wheel.shp", "rear_wheel.shp", "generic_rider.shp"}) {
        kr_test::temp_dir members;
        std::vector<std::string> found = files_ending({name}, members);
        // The whole name serves as the ending, so a second file or member whose name ends the same
        // way fails here as well.
        ASSERT_EQ(found.size(), 1u) << name;
        stream *s = open_file(found[0].c_str(), "rb");
        ASSERT_NE(s, nullptr);
        collision_shape *shape = read_shape(s, name);
        close_file(s);
        ASSERT_NE(shape, nullptr) << name;
        EXPECT_GE(shape->sphere_count, 3) << name;
        // The shape belongs to the caller and outlives the stream it was read from.
        free(shape);
    }
}

// Every model file is a well-formed .qm: its counts, indices and bone
// weights hold together, and each triangle faces the way its normals point.
TEST(SampleFiles, ModelsAreWellFormed)
{
    kr_test::temp_dir members;
    std::vector<std::string> models = files_ending({".qm"}, members);
    ASSERT_GT(models.size(), 100u);
    for (const std::string &path : models) {
        stream *s = open_file(path.c_str(), "rb");
        ASSERT_NE(s, nullptr) << path;
        // Stays 0 unless the version is 2, and then no weights are read after a vertex.
        int version = 0, bones = 0;
        char skeleton[1024];
        ASSERT_EQ(stream_scanf(s, "QM%d", &version), 1) << path;
        if (version == 2) {
            ASSERT_EQ(stream_scanf(s, "%d %1023s", &bones, skeleton), 2) << path;
        }
        float material[5];
        int vertices = 0, triangles = 0, parts = 0;
        // Each part opens with seven numbers. At the end of the file the scan returns fewer, which
        // ends the loop.
        while (stream_scanf(s, "%f %f %f %f %f %d %d", &material[0], &material[1], &material[2], &material[3],
                            &material[4], &vertices, &triangles) == 7) {
            parts++;
            ASSERT_GT(vertices, 0) << path;
            // Eight floats a vertex: the position at 0 to 2, the normal at 3 to 5, and two more
            // that are only read. The array is rebuilt for each part, so triangle indices count
            // from 0 within their own part.
            std::vector<float> v((size_t)vertices * 8);
            for (int i = 0; i < vertices; i++) {
                for (int k = 0; k < 8; k++)
                    ASSERT_EQ(stream_scanf(s, "%f", &v[(size_t)i * 8 + k]), 1) << path;
                float sum = 0, w = 0;
                for (int b = 0; b < bones; b++) {
                    ASSERT_EQ(stream_scanf(s, "%f", &w), 1) << path;
                    sum += w;
                }
                if (bones) {
                    EXPECT_FLOAT_EQ(sum, 1.0f) << path;
                }
                const float *n = &v[(size_t)i * 8 + 3];
                // The squared length is compared, which saves a root; 1e-3 here allows about 5e-4
                // in the length itself.
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f) << path;
            }
            for (int t = 0; t < triangles; t++) {
                int index[3];
                ASSERT_EQ(stream_scanf(s, "%d %d %d", &index[0], &index[1], &index[2]), 3) << path;
                // Has to stop the test before the indices are used to address the vertex array
                // below.
                for (int k : index) {
                    ASSERT_TRUE(k >= 0 && k < vertices) << path;
                }
                const float *a = &v[(size_t)index[0] * 8], *b = &v[(size_t)index[1] * 8], *c = &v[(size_t)index[2] * 8];
                float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
                // Cross product of two edges, so the corner order decides its sign. Corners
                // (0,0,0), (1,0,0), (0,1,0) give (0,0,1); with three normals of (0,0,1) facing is
                // 3, and swapping the last two corners makes it -3.
                float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
                float facing = 0;
                for (int k = 0; k < 3; k++)
                    facing += face[k] * (a[3 + k] + b[3 + k] + c[3 + k]);
                // Zero passes, so a triangle without area is accepted.
                EXPECT_GE(facing, 0.0f) << path << " triangle " << t;
            }
        }
        close_file(s);
        EXPECT_GE(parts, 1) << path;
    }
}

// Rev limit of each class from the catalogue.
std::map<std::string, float> class_rev_limits()
{
    std::map<std::string, float> limits;
    for (int k = 0; bike_specs[k]; k++) {
        // A class seen for the first time starts at 0, and the highest limit among its bikes is
        // kept, since they share one table.
        float &limit = limits[bike_specs[k]->bike_class];
        limit = std::max(limit, bike_specs[k]->rev_limit);
    }
    return limits;
}

TEST(SampleFiles, SoundTableCellsHoldTheirFirings)
{
    std::map<std::string, float> limits = class_rev_limits();
    for (const auto &[bike_class, rev_limit] : limits) {
        // The class's default description names its table.
        std::string braap = kr_test::read_file(data_folder() + "default" + bike_class + ".braap");
        size_t at = braap.find("soundtable @");
        ASSERT_NE(at, std::string::npos) << bike_class;
        // 12 is the length of "soundtable @"; the name runs from there to the end of the line.
        std::string table_name = braap.substr(at + 12, braap.find('\n', at) - at - 12);
        // Four-strokes fire every other turn.
        float firings_per_rev = bike_class.back() == 'f' ? 0.5f : 1.0f;

        stream *s = open_file((data_folder() + table_name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << table_name;
        int rows = 0, cols = 0;
        ASSERT_EQ(stream_scanf(s, "SOUNDTABLE %d %d", &rows, &cols), 2);
        std::vector<float> rpm(rows), load(cols);
        for (float &v : rpm)
            ASSERT_EQ(stream_scanf(s, "%f", &v), 1);
        for (float &v : load)
            ASSERT_EQ(stream_scanf(s, "%f", &v), 1);
        EXPECT_LE(rpm.front(), 2000.0f) << bike_class << ": the first row is the idle";
        EXPECT_GE(rpm.back(), rev_limit) << bike_class << ": the last row reaches the rev limit";
        EXPECT_TRUE(std::is_sorted(rpm.begin(), rpm.end()));
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                int remap = 0;
                // A cell begins with a list of integers closed by -1. The values are not needed
                // here, but must be read past to reach the cycle count and the file name.
                while (stream_scanf(s, "%d", &remap) == 1 && remap != -1) {
                }
                float cycles = 0;
                char name[1024];
                ASSERT_EQ(stream_scanf(s, "%f %1023s", &cycles, name), 2);
                // The name's first character is not part of the path and is dropped.
                std::string samples = kr_test::read_file(data_folder() + (name + 1));
                ASSERT_FALSE(samples.empty()) << name;
                // The recording is `cycles` firings at the row's rpm, 44100 samples a second.
                float per_firing = 44100.0f * 60.0f / (rpm[r] * firings_per_rev);
                // Two bytes a sample. At 3000 rpm a four-stroke fires 1500 times a minute, so a
                // firing takes 2646000 / 1500 = 1764 samples, and 4 cycles need 7056 samples or
                // 14112 bytes.
                EXPECT_NEAR(samples.size() / 2.0f / per_firing, cycles, 0.05f) << name;
                // Each firing starts with a pulse and has faded out when the next begins.
                std::vector<int16_t> v(samples.size() / 2);
                memcpy(v.data(), samples.data(), v.size() * 2);
                int peaks = 0;
                // Splits the recording into equal slots, one a firing; this relies on a cycle
                // count of at least 1.
                size_t length = v.size() / (size_t)cycles;
                for (size_t k = 0; k < (size_t)cycles; k++) {
                    // The loudest sample in the slot's first quarter stands for the pulse, and the
                    // slot's very last sample for the fade.
                    int first = 0;
                    for (size_t i = 0; i < length / 4; i++)
                        first = std::max(first, std::abs((int)v[k * length + i]));
                    int last = std::abs((int)v[k * length + length - 1]);
                    // Adds 1 only when both conditions hold, so a single slot without a pulse or
                    // with a loud end makes the count fall short.
                    peaks += first > 2000 && last < 500;
                }
                EXPECT_EQ(peaks, (int)cycles) << name;
            }
        close_file(s);
    }
}

} // namespace
