// Loading and saving the terrain files of small track folders made on the fly.
#include "track_fixture.h"
#include "gl/gl.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <string>

using track_test::printed;
using track_test::track_folder;

namespace {

// One rename onto a path ending in "/" + failing_rename_onto, or of a path
// ending in "/" + failing_rename_of, fails; the others go through.
std::string failing_rename_onto, failing_rename_of;

// True if the path's last component is the given name. The slash in the tail keeps a longer file
// name with the same ending from matching.
bool ends_with_file(const char *path, const std::string &name)
{
    // An empty name means that nothing is armed. Without this test the tail would be a bare slash.
    if (name.empty())
        return false;
    std::string tail = "/" + name, p = path;
    // The length test comes first because the subtraction is unsigned and would wrap for a short
    // path.
    return p.size() >= tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// The file layer's renames reach this definition before the C library's, so
// that a test can make a move fail part way through a save.
int rename(const char *from, const char *to) noexcept
{
    if (ends_with_file(to, failing_rename_onto) || ends_with_file(from, failing_rename_of)) {
        // Disarmed before failing, so that just one move fails and the renames that put the old
        // files back go through.
        failing_rename_onto = failing_rename_of = "";
        errno = EIO;
        return -1;
    }
    // Relative to the current directory renameat does what rename does, and calling it avoids
    // calling this function again.
    return renameat(AT_FDCWD, from, AT_FDCWD, to);
}

namespace {

// A binary netpbm image with one value in every byte. The defaults give a colour P6 image; "P5"
// with one channel gives a grey one.
std::string ppm(int32_t width, int32_t height, uint8_t value, const char *magic = "P6", int32_t channels = 3)
{
    std::string text = std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    text.append((size_t)width * height * channels, (char)value);
    return text;
}

// The files every terrain needs: terrain.hf (caller's), shading, tiles, tile map.
void write_basics(const track_folder &folder, int32_t n, const std::string &hf)
{
    // Exponent n gives 2^(n+1) + 1 samples and 2^n tiles along a side: 129 and 64 for n = 6, so a
    // tile spans two cells.
    int32_t samples = (1 << (n + 1)) + 1;
    int32_t tiles = 1 << n;
    folder.write("terrain.hf", hf);
    folder.write("shading.ppm", ppm(samples, samples, 200));
    // Three tiles. The third line has numbers before its name, the first of which is read back as
    // friction.
    folder.write("texturelist", "dirt.png\ngrass.png\n0.5 3 4 sand.png\n");
    // One byte for each tile, all naming tile 1, so that a tile reset to 0 can be told from an
    // untouched one.
    folder.write("tilemap", std::string((size_t)tiles * tiles, '\1'));
}

// The record is large; the test suite keeps to the program's one.
struct loaded {
    // Each instance points at the same global record, so a test must free it before loading again,
    // and two instances must not be in use at once.
    terrain *t = &terrain_storage;
    // Also runs after a failed load or after the test has freed the terrain itself, so freeing an
    // already empty record has to work.
    ~loaded() { free_terrain(t); }
    int load(const track_folder &folder, int32_t method = 1)
    {
        return load_terrain(t, folder.at_name().c_str(), method);
    }
    // Samples are stored row by row: j is the row and i the column.
    float height(int32_t i, int32_t j) const { return t->heights[(size_t)j * t->samples + i]; }
};

// Samples inside terrain.hf have the low byte first, unlike those of 16-bit netpbm files.
std::string le16(uint16_t v)
{
    return std::string(1, (char)(v & 0xff)) + std::string(1, (char)(v >> 8));
}

TEST(TerrainFiles, FlatWithoutHeightImage)
{
    track_folder folder("flat");
    // The fields are size exponent, cell size, lowest and highest height. Exponent 7 gives 257
    // samples, 256 cells of 1 ft and 128 tiles of 2 ft.
    write_basics(folder, 7, "7 1.0 0 100\n");
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_EQ(l.t->samples, 257);
    EXPECT_EQ(l.t->size_exponent, 7);
    EXPECT_FLOAT_EQ(l.t->world_width, 256.0f);
    EXPECT_FLOAT_EQ(l.t->tile_size, 2.0f);
    // With neither inline samples nor an image the ground lies at the lowest height. A stride of
    // 1013 visits scattered samples.
    for (int32_t k = 0; k < 257 * 257; k += 1013)
        EXPECT_EQ(l.t->heights[k], 0.0f);
    EXPECT_FLOAT_EQ(l.t->max_height, 100.0f);
    EXPECT_EQ(l.t->texture_mode, 1);
    EXPECT_EQ(l.t->tile_count, 3);
    EXPECT_FLOAT_EQ(l.t->friction[2].values[0], 0.5f);
    EXPECT_EQ(l.t->tile_map[77], 1);
    // shading.ppm is halved; no shadows file means all lit.
    EXPECT_EQ(l.t->shading[0], 100);
    EXPECT_EQ(l.t->shadows[1000], 0);
    EXPECT_EQ(l.t->camera_column, -1000000);
    EXPECT_EQ(l.t->far_tile_states[0], -1);
    EXPECT_EQ(l.t->decals.data, nullptr);
}

TEST(TerrainFiles, InlineSamples)
{
    track_folder folder("inline");
    const int32_t S = 129;
    std::string samples;
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++)
            samples += le16(i == 0 && j == 0 ? 65535 : (uint16_t)(i * 300 + j));
    // The colon after the parameters announces raw samples in the same file.
    write_basics(folder, 6, "6 2.0 -10 30\n:" + samples);
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_FLOAT_EQ(l.height(0, 0), 30.0f);
    // Sample 300 of 65535 over a range of 40 ft from -10: 300 * 40 / 65535 - 10, about -9.817.
    EXPECT_FLOAT_EQ(l.height(1, 0), -10.0f + 300 * 40.0f * 1.5259022e-05f);
    EXPECT_NEAR(l.height(100, 7), -10.0 + (100 * 300 + 7) * 40.0 / 65535.0, 1e-4);
    EXPECT_FLOAT_EQ(l.t->cell_size, 2.0f);
    EXPECT_FLOAT_EQ(l.t->world_width, 256.0f);
    free_terrain(l.t);

    // A zero sample gives exactly min.
    track_folder zero("inline-zero");
    // The colon may also follow on the parameter line itself, after a blank.
    write_basics(zero, 6, "6 1 5 9 :" + std::string((size_t)S * S * 2, '\0'));
    ASSERT_EQ(l.load(zero), 1);
    EXPECT_EQ(l.height(64, 64), 5.0f);
}

TEST(TerrainFiles, ShortInlineSamplesFail)
{
    track_folder folder("short");
    // One byte less than the last sample needs.
    write_basics(folder, 6, "6 1 0 1\n:" + std::string(129 * 129 * 2 - 1, '\0'));
    loaded l;
    clear_console_lines();
    EXPECT_EQ(l.load(folder), 0);
    EXPECT_TRUE(printed("Error reading heights"));
    // A failed load leaves the record as if nothing had been loaded, with no heights and texture
    // mode 0.
    EXPECT_EQ(l.t->heights, nullptr);
    EXPECT_EQ(l.t->texture_mode, 0);
}

TEST(TerrainFiles, BadParametersFail)
{
    // A missing fourth number, exponents too small, too large or negative, cell sizes that are
    // negative, zero or not a number, an infinite height, and text that is no number.
    const char *cases[] = {"6 1.0 0\n",  "5 1 0 1\n",    "40 1 0 1\n",  "6 -1 0 1\n", "6 0 0 1\n",
                           "6 nan 0 1\n", "6 1 0 inf\n", "-3 1 0 1\n", "x"};
    for (const char *hf : cases) {
        track_folder folder("bad");
        write_basics(folder, 6, hf);
        loaded l;
        clear_console_lines();
        EXPECT_EQ(l.load(folder), 0) << hf;
        // Two messages are expected: the cause from the parameter check, then the general one from
        // the failed height step.
        EXPECT_TRUE(printed("Bad height field parameters")) << hf;
        EXPECT_TRUE(printed("Error reading heights")) << hf;
    }
}

TEST(TerrainFiles, MissingRequiredFilesFail)
{
    for (const char *name : {"terrain.hf", "shading.ppm", "texturelist", "tilemap"}) {
        track_folder folder("missing");
        write_basics(folder, 6, "6 1 0 1\n");
        std::remove(folder.file(name).c_str());
        loaded l;
        clear_console_lines();
        EXPECT_EQ(l.load(folder), 0) << name;
        // The message names the file through the folder name passed to the load, not through its
        // path on disk.
        std::string message = "Can't open '" + folder.at_name() + "/" + name + "'";
        EXPECT_TRUE(printed(message.c_str())) << message;
    }
}

TEST(TerrainFiles, HeightImageFromNetpbm)
{
    // 100 x 50 pixels for S = 129: the last column and row repeat outward.
    track_folder folder("netpbm");
    // A range of 0 to 65535 makes one image step equal 1 ft, so heights can be compared with pixel
    // values directly.
    write_basics(folder, 6, "6 1 0 65535\n");
    std::string pgm = "P5\n100 50\n65535\n";
    for (int32_t y = 0; y < 50; y++)
        for (int32_t x = 0; x < 100; x++) {
            uint16_t v = (uint16_t)(x * 600 + y);
            // High byte first, as netpbm requires for a maximum above 255. The largest value, 99 *
            // 600 + 49 = 59449, still fits.
            pgm += std::string(1, (char)(v >> 8)) + std::string(1, (char)(v & 0xff));
        }
    folder.write("heights.pgm", pgm);
    ASSERT_EQ(kr_test::run_command("pnmtopng " + folder.file("heights.pgm") + " > " + folder.file("terrain.png") +
                                   " 2>/dev/null"),
              0);
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_FLOAT_EQ(l.height(3, 4), 3 * 600 + 4);
    EXPECT_FLOAT_EQ(l.height(99, 49), 99 * 600 + 49);
    // Column 128 is past the image's last column, 99, and takes that column's value; in the same
    // way row 128 takes row 49.
    EXPECT_FLOAT_EQ(l.height(128, 49), 99 * 600 + 49);
    EXPECT_FLOAT_EQ(l.height(10, 128), 10 * 600 + 49);
    EXPECT_FLOAT_EQ(l.height(128, 128), 99 * 600 + 49);
}

TEST(TerrainFiles, ShadingAndShadows)
{
    track_folder folder("shading");
    write_basics(folder, 6, "6 1 0 1\n");
    folder.write("shadingx2.ppm", ppm(129, 129, 201));
    folder.write("shadows.pgm", ppm(129, 129, 55, "P5", 1));
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_EQ(l.t->shading[500], 201); // preferred and kept as it is
    // The file's 55 becomes 255 - 55 = 200, so in memory 0 means lit.
    EXPECT_EQ(l.t->shadows[500], 200); // inverted
    free_terrain(l.t);

    // One row short: a shadow image of the wrong size fails the load instead of being ignored.
    folder.write("shadows.pgm", ppm(129, 128, 55, "P5", 1));
    EXPECT_EQ(l.load(folder), 0);

    // Removed so that the next failures can only come from the shading.
    std::remove(folder.file("shadows.pgm").c_str());
    folder.write("shadingx2.ppm", ppm(129, 128, 201));
    clear_console_lines();
    EXPECT_EQ(l.load(folder), 0);
    EXPECT_TRUE(printed("Bad shading dimensions (129x128)"));

    // The header breaks off inside the dimensions, which is reported as a read error and not as
    // bad dimensions.
    folder.write("shadingx2.ppm", "P6\n12");
    clear_console_lines();
    EXPECT_EQ(l.load(folder), 0);
    EXPECT_TRUE(printed("Error reading shading"));
}

TEST(TerrainFiles, TileMapIsClampedAndFilled)
{
    track_folder folder("tilemap");
    write_basics(folder, 6, "6 1 0 1\n");
    std::string map(64 * 64, '\0');
    // Beyond the three listed tiles, so it is clamped to the last index, 2. The cast keeps the
    // byte value where char is signed.
    map[5] = (char)200;
    map[6] = 2;
    folder.write("tilemap", map);
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_EQ(l.t->tile_map[5], 2);
    EXPECT_EQ(l.t->tile_map[6], 2);
    free_terrain(l.t);

    // A short tile map is only a warning: the bytes present are kept and the rest of the 64 * 64
    // tiles become 0.
    folder.write("tilemap", std::string(100, '\1'));
    clear_console_lines();
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_TRUE(printed("Warning: tilemap holds 100 of 4096 tiles"));
    EXPECT_EQ(l.t->tile_map[99], 1);
    EXPECT_EQ(l.t->tile_map[100], 0);
    EXPECT_EQ(l.t->tile_map[4095], 0);
    free_terrain(l.t);

    // A tile file without tiles fails the load; tileinfo wins over texturelist.
    folder.write("tileinfo", "texture @a.png\n");
    clear_console_lines();
    EXPECT_EQ(l.load(folder), 0);
    EXPECT_TRUE(printed("Error reading tiles"));
    // The texturelist with three tiles is still in the folder, so a count of 1 shows which file
    // was read. The map's 1s are then clamped to 0, the only tile left.
    folder.write("tileinfo", "addtile\n");
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_EQ(l.t->tile_count, 1);
    EXPECT_EQ(l.t->tile_map[50], 0);
}

TEST(TerrainFiles, TextureMethodAndSize)
{
    track_folder folder("method");
    write_basics(folder, 6, "6 1 0 1\n");
    // The texture size is a global setting, put back at the end for the tests that follow.
    int32_t saved = ground_texture_size;
    ground_texture_size = 1024;
    loaded l;
    clear_console_lines();
    ASSERT_EQ(l.load(folder, 2), 1);
    EXPECT_EQ(l.t->texture_mode, 2);
    // The requested 1024 is not taken as it is: on this small terrain the load settles on 256.
    EXPECT_EQ(l.t->texture_size, 256);
    EXPECT_TRUE(printed("Terrain texture rendering with CopyTexSubImage"));
    // B = (128/128 + 2)/3 = 1 shading block, its texture 256 wide (128 + 128).
    EXPECT_EQ(l.t->shading_blocks, 1);
    EXPECT_FLOAT_EQ(l.t->last_block_inverse_width, 1.0f / 256.0f);
    free_terrain(l.t);
    // Without framebuffer objects method 3 falls back to method 1.
    if (!has_framebuffer_object) {
        ASSERT_EQ(l.load(folder, 3), 1);
        EXPECT_EQ(l.t->texture_mode, 1);
        EXPECT_EQ(l.t->texture_size, 256);
    }
    ground_texture_size = saved;
    // The choice number and the method number differ: choice 3 is method 2 and choice 4 is method
    // 3.
    EXPECT_EQ(terrain_method_for_choice(0), 1);
    EXPECT_EQ(terrain_method_for_choice(3), 2);
    EXPECT_EQ(terrain_method_for_choice(4), 3);
}

TEST(TerrainFiles, SaveThenLoad)
{
    track_folder folder("save");
    const int32_t S = 129;
    std::string samples;
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++)
            samples += le16((uint16_t)((i * 911 + j * 577) % 65536));
    write_basics(folder, 6, "6 1.5 -3 7\n:" + samples);
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    // Copied because saving is followed by freeing the terrain, which takes the arrays with it.
    std::vector<float> heights(l.t->heights, l.t->heights + S * S);
    for (size_t k = 0; k < 3 * (size_t)S * S; k++)
        l.t->shading[k] = (uint8_t)(k * 7);
    l.t->tile_map[9] = 2;
    std::vector<uint8_t> shading(l.t->shading, l.t->shading + 3 * S * S);
    ASSERT_EQ(save_terrain(l.t), 1);
    EXPECT_EQ(folder.read("terrain.hf").substr(0, 2), "6 ");
    // shading.ppm holds the doubled bytes, shadingx2.ppm the bytes themselves.
    std::string half = folder.read("shading.ppm");
    ASSERT_EQ(half.substr(0, 15), "P6\n129 129\n255\n");
    // The header takes 15 bytes. Shading byte 1 is 7 and is written as 14; byte 100 is 700 % 256 =
    // 188, whose double is capped at 255.
    EXPECT_EQ((uint8_t)half[15 + 1], 14);
    EXPECT_EQ((uint8_t)half[15 + 100], 255);
    free_terrain(l.t);

    ASSERT_EQ(l.load(folder), 1);
    float low = l.t->min_height, high = l.t->max_height;
    for (size_t k = 0; k < heights.size(); k++)
        ASSERT_NEAR(l.t->heights[k], heights[k], (high - low) / 65535.0f + 1e-5f) << k;
    for (size_t k = 0; k < shading.size(); k++)
        ASSERT_EQ(l.t->shading[k], shading[k]) << k;
    EXPECT_EQ(l.t->tile_map[9], 2);
    EXPECT_EQ(l.t->tile_map[10], 1);
    // The saved terrain.png is a 16-bit grey PNG that netpbm reads back.
    EXPECT_EQ(kr_test::run_command("pngtopnm " + folder.file("terrain.png") + " > " + folder.file("check.pgm") +
                                   " 2>/dev/null"),
              0);
    EXPECT_EQ(folder.read("check.pgm").substr(0, 17), "P5\n129 129\n65535\n");
}

TEST(TerrainFiles, FlatTerrainSavesZeroSamples)
{
    track_folder folder("save-flat");
    // Lowest and highest are equal, so the height range is zero and scaling a sample by it would
    // divide by zero. The heights must still come back as exactly 4.
    write_basics(folder, 6, "6 1 4 4\n");
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    ASSERT_EQ(save_terrain(l.t), 1);
    free_terrain(l.t);
    ASSERT_EQ(l.load(folder), 1);
    EXPECT_EQ(l.height(17, 3), 4.0f);
    EXPECT_EQ(l.t->min_height, 4.0f);
}

TEST(TerrainFiles, DecalsLoadSaveAndReload)
{
    // Method 1 keeps decals as cached CPU images, so no GL is needed.
    track_folder folder("decals");
    write_basics(folder, 6, "6 1 0 1\n");
    std::string at = folder.at_name();
    folder.write("mud.ppm", ppm(8, 8, 90));
    folder.write("oil.ppm", ppm(4, 4, 10));
    // The fields are position, angle, size, aspect and image name. The second line has no image
    // file and the fourth names one outside the game data; both are dropped without failing the
    // load.
    folder.write("decals", "[ 10 20 ] 0.5 4 2 " + at + "/mud.ppm\n"
                           "[ 11 21 ] 0 3 1 " + at + "/missing.ppm\n"
                           "[ 12 22 ] 1.5 5 0.5 " + at + "/oil.ppm\n"
                           "[ 13 23 ] 0 1 1 @../outside.ppm\n");
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    ASSERT_EQ(l.t->decals.count, 2);
    const decal *d = (const decal *)l.t->decals.data;
    EXPECT_FLOAT_EQ(d[0].x, 10.0f);
    EXPECT_FLOAT_EQ(d[0].sin_angle, std::sin(0.5f));
    EXPECT_FLOAT_EQ(d[0].cos_angle, std::cos(0.5f));
    EXPECT_EQ(d[0].image_width, 8);
    // The oil decal has moved up to index 1, so the kept decals stay in file order.
    EXPECT_FLOAT_EQ(d[1].x, 12.0f);
    EXPECT_FLOAT_EQ(d[1].aspect, 0.5f);
    EXPECT_EQ(d[1].texture, 0);
    ASSERT_EQ(save_terrain(l.t), 1);
    // Numbers are written with six decimals, and the dropped lines do not come back.
    EXPECT_EQ(folder.read("decals"), "[10.000000 20.000000] 0.500000 4.000000 2.000000 " + at +
                                         "/mud.ppm\n[12.000000 22.000000] 1.500000 5.000000 0.500000 " + at +
                                         "/oil.ppm\n");
    free_terrain(l.t);
    ASSERT_EQ(l.load(folder), 1);
    ASSERT_EQ(l.t->decals.count, 2);
    EXPECT_FLOAT_EQ(((const decal *)l.t->decals.data)[1].size, 5.0f);
}

TEST(TerrainFiles, FailedSaveKeepsTheOldFiles)
{
    track_folder folder("keep");
    write_basics(folder, 6, "6 1 0 1\n");
    std::string at = folder.at_name();
    folder.write("mud.ppm", ppm(8, 8, 90));
    folder.write("my mud.ppm", ppm(8, 8, 90));
    folder.write("decals", "[ 10 20 ] 0.5 4 2 " + at + "/mud.ppm\n");
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    // The first save writes the full set, which the failed saves below are compared with.
    ASSERT_EQ(save_terrain(l.t), 1);
    std::string hf = folder.read("terrain.hf"), png = folder.read("terrain.png"), map = folder.read("tilemap");
    std::string decals = folder.read("decals");

    // Change the ground, then give the decal an image whose name has a blank.
    for (int32_t k = 0; k < 129 * 129; k++)
        l.t->heights[k] = (float)(k % 17);
    l.t->tile_map[3] = 2;
    decal *d = (decal *)l.t->decals.data;
    std::string spaced = at + "/my mud.ppm";
    // A decal is saved under its image's name, so swapping the image is enough to give it a name
    // that can't be saved.
    ASSERT_EQ(load_image(spaced.c_str(), &d[0].image, &d[0].image_width, &d[0].image_height), 1);
    clear_console_lines();
    EXPECT_EQ(save_terrain(l.t), 0);
    EXPECT_TRUE(printed("contains white space"));
    // The bad name belongs to the decals alone, yet the height and tile files must be unchanged as
    // well: a save replaces all of its files or none.
    EXPECT_EQ(folder.read("terrain.hf"), hf);
    EXPECT_EQ(folder.read("terrain.png"), png);
    EXPECT_EQ(folder.read("tilemap"), map);
    EXPECT_EQ(folder.read("decals"), decals);

    // A folder where the tile map goes fails the save before any file is replaced.
    d[0].image = NULL;
    std::remove(folder.file("tilemap").c_str());
    // A directory of that name can't be overwritten by a file, which makes the write fail without
    // special permissions.
    std::filesystem::create_directory(folder.file("tilemap"));
    clear_console_lines();
    EXPECT_EQ(save_terrain(l.t), 0);
    EXPECT_TRUE(printed("Can't write 'tilemap'"));
    EXPECT_EQ(folder.read("terrain.hf"), hf);
    EXPECT_EQ(folder.read("terrain.png"), png);
}

// Every file of a folder by name, with its contents.
std::map<std::string, std::string> folder_files(const track_folder &folder)
{
    // Keyed by name, so two snapshots are equal only if they have the same files with the same
    // bytes; a temporary file left behind would show as well.
    std::map<std::string, std::string> files;
    // Directories and other special entries are skipped, since they have no contents to compare.
    for (const auto &entry : std::filesystem::directory_iterator(folder.file("")))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = kr_test::read_file(entry.path().string());
    return files;
}

TEST(TerrainFiles, AMoveThatFailsLeavesExactlyTheOldSet)
{
    track_folder folder("moves");
    write_basics(folder, 6, "6 1 0 1\n");
    std::string at = folder.at_name();
    folder.write("mud.ppm", ppm(8, 8, 90));
    folder.write("decals", "[ 10 20 ] 0.5 4 2 " + at + "/mud.ppm\n");
    loaded l;
    ASSERT_EQ(l.load(folder), 1);
    ASSERT_EQ(save_terrain(l.t), 1);
    const auto saved = folder_files(folder);
    ASSERT_EQ(saved.size(), 8u); // six saved files, the texture list and the decal image

    for (int32_t k = 0; k < 129 * 129; k++)
        l.t->heights[k] = (float)(k % 23);
    l.t->tile_map[5] = 2;
    struct {
        const char *onto, *away, *named;
    } cases[] = {
        {"terrain.hf", "", "terrain.hf"},   // the first move
        {"terrain.png", "", "terrain.png"}, // after one file is in place
        {"tilemap", "", "tilemap"},
        {"decals", "", "decals"},           // the last
        {"", "shading.ppm", "shading.ppm"}, // moving an old file aside
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.onto) + c.away);
        // Exactly one of the two names is set in each case, and the empty one matches no path.
        failing_rename_onto = c.onto;
        failing_rename_of = c.away;
        clear_console_lines();
        EXPECT_EQ(save_terrain(l.t), 0);
        EXPECT_TRUE(printed((std::string("Can't write '") + c.named + "'").c_str()));
        EXPECT_TRUE(printed("Error saving the terrain: the old files are kept"));
        EXPECT_TRUE(folder_files(folder) == saved); // same names, same bytes, nothing left over
        // Reset even if the move was never reached, so that a pending failure can't spill into the
        // next case or the final save.
        failing_rename_onto = failing_rename_of = "";
    }
    // The same terrain now saves, which shows that the failed attempts left the record in memory
    // usable.
    ASSERT_EQ(save_terrain(l.t), 1);
    const auto replaced = folder_files(folder);
    ASSERT_EQ(replaced.size(), saved.size());
    EXPECT_NE(replaced.at("terrain.png"), saved.at("terrain.png"));
    EXPECT_NE(replaced.at("tilemap"), saved.at("tilemap"));
    // The decal was not edited, so its file is written again with the same bytes.
    EXPECT_EQ(replaced.at("decals"), saved.at("decals"));
}

TEST(TerrainFiles, NormalShadowWithNormalMaps)
{
    // Heights rise 1 ft per 1 ft cell along x: the normal is (-1, 1, 0) / sqrt 2.
    track_folder folder("normals");
    const int32_t S = 129;
    std::string samples;
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++)
            samples += le16((uint16_t)(i * 500));
    write_basics(folder, 6, "6 1 0 131.07\n:" + samples); // 500 steps of 131.07/65535 = 1 ft
    folder.write("shadows.pgm", ppm(129, 129, 55, "P5", 1));
    int32_t saved_shaders = terrain_shaders;
    // Both switches are set before the load, because the load decides whether normal maps are
    // used; they are put back straight afterwards.
    terrain_shaders = 1;
    track_lighting.dynamic_lighting = 1;
    loaded l;
    ASSERT_EQ(l.load(folder, 2), 1);
    terrain_shaders = saved_shaders;
    track_lighting.dynamic_lighting = 0;
    ASSERT_EQ(l.t->normal_maps, 1);
    ASSERT_NE(l.t->normal_shadow, nullptr);
    // Three bytes for each sample; this is row 40, column 30, well away from the borders.
    const uint8_t *p = l.t->normal_shadow + 3 * (40 * S + 30);
    EXPECT_NEAR(l.height(31, 40) - l.height(30, 40), 1.0f, 1e-3);
    // A component of -1 to 1 is stored as 128 plus 127 times its value: -0.7071 * 127 is about
    // -90, giving 38. The flat z direction gives 128 in the third byte.
    EXPECT_EQ(p[0], (uint8_t)(128 + std::lrint(127 * -1 / std::sqrt(2.0))));
    // The middle byte is the shadow as the file has it, not the inverted form that the shadows
    // array keeps.
    EXPECT_EQ(p[1], 55);
    EXPECT_EQ(p[2], 128);
}

} // namespace
