// Whole track folders: load order, the objects and the track hash against openssl.
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using track_test::printed;
using track_test::track_folder;

namespace {

// Loads whole track folders made on the fly and checks the globals that result: object counts,
// terrain, lap segments and the 20-byte track hash. The expected hash comes from the openssl
// command run over the listed files joined in order, so both the choice of files and their order
// are tested. track_folder points track_dir at the new folder, load_track() reads from there, and
// a loaded_track frees the track when its scope ends. It is declared after the folder, so the
// track is freed while the folder and its name still exist.
std::string ppm(int32_t size, uint8_t value)
{
    std::string text = "P6\n" + std::to_string(size) + " " + std::to_string(size) + "\n255\n";
    text.append((size_t)size * size * 3, (char)value);
    return text;
}

void write_terrain(const track_folder &folder)
{
    // Exponent 6 gives 64 tiles and 129 samples per side; with 2.0 between samples the terrain is
    // 128 * 2 = 256 ft wide.
    folder.write("terrain.hf", "6 2.0 0 10\n");
    folder.write("shading.ppm", ppm(129, 128));
    folder.write("texturelist", "dirt.png\n");
    folder.write("tilemap", std::string(64 * 64, '\0'));
}

// RIPEMD-160 of the files, concatenated in order, by openssl.
std::string openssl_digest(const track_folder &folder, const std::vector<std::string> &names)
{
    std::string joined;
    for (const std::string &name : names)
        joined += folder.read(name);
    folder.write("all.bin", joined);
    std::string out = folder.file("digest.txt");
    std::string input = folder.file("all.bin");
    // Some openssl builds offer RIPEMD-160 only through the legacy provider, so a failed first
    // command is tried again with that provider loaded.
    if (kr_test::run_command("openssl dgst -ripemd160 -r " + input + " > " + out + " 2>/dev/null") != 0 &&
        kr_test::run_command("openssl dgst -ripemd160 -provider legacy -provider default -r " + input + " > " + out +
                             " 2>/dev/null") != 0)
        return "openssl failed";
    // With -r the digest comes first on the line, before the file name; 160 bits are 40 hex
    // digits.
    return folder.read("digest.txt").substr(0, 40);
}

std::string hash_hex()
{
    // Forty digits and the terminator. Each snprintf writes two digits and a null, which the next
    // pair overwrites.
    char hex[41];
    for (int k = 0; k < 20; k++)
        snprintf(hex + 2 * k, 3, "%02x", track_hash[k]);
    return hex;
}

// Frees the track also when a failed ASSERT returns from the test early.
struct loaded_track {
    ~loaded_track() { free_track(); }
};

TEST(TrackLoading, MinimalFolderHashesItsThreeFiles)
{
    track_folder folder("minimal");
    write_terrain(folder);
    folder.write("lighting", "sun_vector [ 0 1 0 ]\n");
    folder.write("billboards", "[ 1 0 1 ] 4 1 @cone.png\n");
    loaded_track cleanup;
    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(std::string(track_title), folder.name());
    // The folder also has shading, lighting and billboards, which must not change the hash.
    EXPECT_EQ(hash_hex(), openssl_digest(folder, {"terrain.hf", "texturelist", "tilemap"}));
    EXPECT_EQ(start_gate_count, 0);
    // 2000 particle slots and the file's single billboard. No start flagger is made for this
    // folder, so the file's billboard has index 2000.
    EXPECT_EQ(billboards.count, 2001);
    EXPECT_EQ(first_file_billboard, 2000);
    EXPECT_EQ(billboard_order.count, 2 * 2001);
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[1], 1.0f);
    EXPECT_EQ(track_terrain->samples, 129);
}

TEST(TrackLoading, HashCoversTheRacingSurfaceInOrder)
{
    track_folder folder("hash");
    write_terrain(folder);
    // Six samples of 16 bits each make the 12 data bytes.
    std::string pgm = "P5\n3 2\n65535\n" + std::string(12, '\x40');
    folder.write("heights.pgm", pgm);
    ASSERT_EQ(kr_test::run_command("pnmtopng " + folder.file("heights.pgm") + " > " + folder.file("terrain.png") +
                                   " 2>/dev/null"),
              0);
    folder.write("tileinfo", "texture @dirt.png\nfriction 1 1\naddtile\n");
    folder.write("timing_gates", "checkpoints:\n5 [10 0 10] [0 0 1]\n5 [20 0 20] [0 0 1]\n"
                                 "firstlap: 0 1\nnormallap: 0 1\n");
    std::string at = folder.at_name();
    folder.write("a.shp", "1\n0 0 0 1.5 1 100 10\n");
    folder.write("b.shp", "2\n0 0 0 1 1 100 10 0 2 0 1 1 100 10\n");
    folder.write("statues", "[ 10 0 10 ] 0 null null " + at + "/a.shp\n"
                            "[ 20 0 20 ] 0 null null " + at + "/b.shp\n"
                            "[ 30 0 30 ] 0 null null " + at + "/a.shp\n"
                            "[ 40 0 40 ] 0 null null null\n");
    // Not hashed:
    folder.write("lighting", "near_plane 0.5\n");
    folder.write("billboards", "[ 1 0 1 ] 4 1 @cone.png\n");
    folder.write("shadows.pgm", "P5\n129 129\n255\n" + std::string(129 * 129, '\xff'));
    folder.write("flaggers", "[ 1 0 2 ] [ 3 0 4 ] 6 0.5 2.5 @f1.png\n");
    loaded_track cleanup;
    ASSERT_EQ(load_track(), 1);
    // a.shp serves two statues but is hashed once, where it is first named, and the statue with
    // three nulls adds no file.
    EXPECT_EQ(hash_hex(), openssl_digest(folder, {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo",
                                                  "timing_gates", "statues", "a.shp", "b.shp"}));
    ASSERT_EQ(statues.count, 4);
    EXPECT_EQ(first_file_statue, 0);
    const statue *list = (const statue *)statues.data;
    EXPECT_NE(list[0].shape, nullptr);
    // The statue without a shape keeps its place in the array, but the grid query below does not
    // return it.
    EXPECT_EQ(list[3].shape, nullptr);
    EXPECT_EQ(list[3].mesh, nullptr);
    EXPECT_EQ(list[3].texture, 0);
    EXPECT_EQ(checkpoint_count, 2);
    // Both laps are "0 1", and each of the two entries is a switch point.
    EXPECT_EQ(first_lap_segments, 2);
    // The grid holds the statues with a shape: on this 256 ft terrain all
    // three lie below W/8 and so in the corner cell.
    int32_t count;
    // W / 8 is 32, so the statues at 10, 20 and 30 share a cell. The query returns all of them,
    // though only the first lies within 8 to 12.
    const int32_t *near = statues_in_area(8, 8, 12, 12, &count);
    std::vector<int32_t> got(near, near + count);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 2}));
    // billboards: 2000 particle slots, the start flagger, then the file's one.
    EXPECT_EQ(start_flagger.billboard, 2000);
    EXPECT_EQ(first_file_billboard, 2001);
    EXPECT_EQ(billboards.count, 2002);
}

TEST(TrackLoading, TerrainFailureClearsTheTrackName)
{
    track_folder folder("broken");
    // Three numbers where the other folders have four, which makes loading the terrain fail.
    folder.write("terrain.hf", "6 1 0\n");
    loaded_track cleanup;
    EXPECT_EQ(load_track(), 0);
    EXPECT_EQ(track_dir, nullptr);
    EXPECT_EQ(track_title, nullptr);
}

TEST(TrackLoading, SavedObjectsLoadAgain)
{
    track_folder folder("objects");
    write_terrain(folder);
    std::string at = folder.at_name();
    folder.write("a.shp", "1\n0 0 0 1.5 1 100 10\n");
    folder.write("statues", "[ 10 0.5 12 ] 0.25 null null " + at + "/a.shp\n");
    {
        loaded_track cleanup;
        ASSERT_EQ(load_track(), 1);
        ASSERT_EQ(save_statues(), 1);
        ASSERT_EQ(save_billboards(), 1);
    }
    // The numbers come back with six decimals, so the text differs from the one written above
    // while the values are the same.
    EXPECT_EQ(folder.read("statues"), "[10.000000 0.500000 12.000000] 0.250000 null null " + at + "/a.shp\n");
    // The particle slots have no named texture and are not written.
    EXPECT_EQ(folder.read("billboards"), "");
}

} // namespace
