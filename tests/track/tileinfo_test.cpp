// tileinfo and texturelist readers and the tile codes.
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using track_test::open_text;
using track_test::printed;

namespace {

// A terrain with an emptied tile table and no heights, enough for the readers. The table is reset
// once, so two reads on one object work on the same table.
struct tile_terrain {
    std::unique_ptr<terrain> t{new terrain()};
    tile_terrain()
    {
        t->texture_mode = 2;
        reset_tile_table(t.get());
    }
};

// ASSERT_NE returns from the enclosing function, which is why this is a void helper. A failure
// there leaves the helper and the calling test goes on. The stream is closed before dir goes out
// of scope.
void read_tileinfo(terrain *t, const std::string &text)
{
    kr_test::temp_dir dir;
    stream *s = open_text(dir, "tileinfo", text);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(parse_tileinfo(t, s), 1);
    close_file(s);
}

TEST(Tileinfo, CurvesAreSortedByKeyAndClamped)
{
    tile_terrain f;
    // Settings collect until an addtile line, which stores them as a tile and starts again from
    // the defaults. A friction line gives a value and its key, a roll_resist line two values and a
    // key.
    read_tileinfo(f.t.get(), "texture @dirt.png\n"
                             "friction 0.8 30\n"
                             "friction 1.2 10\n"
                             "roll_resist 3 4 20\n"
                             "roll_resist -1 2 0\n"
                             "addtile\n"
                             "friction -1 0\n"
                             "addtile\n"
                             "addtile\n");
    ASSERT_EQ(f.t->tile_count, 3);
    const friction_curve &a = f.t->friction[0];
    // The line with key 10 comes second in the text but first in the curve, as points are ordered
    // by key.
    EXPECT_FLOAT_EQ(a.values[0], 1.2f);
    EXPECT_FLOAT_EQ(a.keys[0], 10.0f);
    EXPECT_FLOAT_EQ(a.values[1], 0.8f);
    EXPECT_FLOAT_EQ(a.keys[1], 30.0f);
    // A key of 0 marks the end of a curve.
    EXPECT_EQ(a.keys[2], 0.0f);
    const roll_resist_curve &r = f.t->roll_resist[0];
    // Since 0 means the end, a point given with key 0 is stored at 2^-20 instead. Its first value,
    // -1, is raised to 0.
    EXPECT_FLOAT_EQ(r.keys[0], 1.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(r.values[0][0], 0.0f);
    EXPECT_FLOAT_EQ(r.values[0][1], 2.0f);
    EXPECT_FLOAT_EQ(r.keys[1], 20.0f);
    EXPECT_FLOAT_EQ(r.values[1][0], 3.0f);

    // friction -1 0: value 0, key 2^-20; the default curves apply without lines.
    EXPECT_EQ(f.t->friction[1].values[0], 0.0f);
    EXPECT_EQ(f.t->friction[1].keys[0], 1.0f / 1048576.0f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[1].values[0][0], 5.0f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[1].values[0][1], 15.0f);
    EXPECT_FLOAT_EQ(f.t->friction[2].values[0], 1.0f);
    EXPECT_FLOAT_EQ(f.t->friction[2].keys[0], 1.0f);
    EXPECT_EQ(f.t->friction[2].keys[1], 0.0f);
}

TEST(Tileinfo, WarningsAndLimits)
{
    tile_terrain f;
    // Earlier console lines are dropped so that the checks below see the output of this test.
    clear_console_lines();
    std::string text = "friction x\nroll_resist 1 2\nbogus 1\n";
    // Nine points are given with keys 1 to 9 and a curve holds eight, so the ninth is dropped with
    // a warning and the last key is 8.
    for (int k = 0; k < 9; k++)
        text += "friction 1 " + std::to_string(k + 1) + "\n";
    text += "erode_depth abc\nerode_radius 7\nerode_bogus 1\n";
    // One line more than the table can take: every slot ends up filled and the surplus is
    // reported.
    for (int k = 0; k < 5; k++)
        text += "roost count=3\n";
    text += "addtile\n";
    read_tileinfo(f.t.get(), text);
    EXPECT_TRUE(printed("tileinfo warning: bad friction parameters\n"));
    EXPECT_TRUE(printed("tileinfo warning: bad roll_resist parameters\n"));
    EXPECT_TRUE(printed("tileinfo warning: Unknown identifier 'bogus'\n"));
    EXPECT_TRUE(printed("tileinfo warning: too many friction points\n"));
    EXPECT_TRUE(printed("tileinfo warning: bad erode_depth\n"));
    EXPECT_TRUE(printed("tileinfo warning: Unknown identifier 'erode_bogus'\n"));
    EXPECT_TRUE(printed("tileinfo warning: too many roost types\n"));
    ASSERT_EQ(f.t->tile_count, 1);
    EXPECT_FLOAT_EQ(f.t->friction[0].keys[7], 8.0f);
    // The bad erode_depth leaves the default of 1, and the lines after it are still read, so the
    // radius becomes 7.
    EXPECT_FLOAT_EQ(f.t->erosion[0].depth, 1.0f);
    EXPECT_FLOAT_EQ(f.t->erosion[0].radius, 7.0f);
    EXPECT_FLOAT_EQ(f.t->erosion[0].on_speed, 15.0f);
    for (const particle_type &p : f.t->particle_types[0]) {
        EXPECT_EQ(p.kind, 1);
        EXPECT_FLOAT_EQ(p.count, 3.0f);
    }
}

TEST(Tileinfo, RoostTokens)
{
    tile_terrain f;
    clear_console_lines();
    // The quotes enclose the whole token, name and value, which lets the file name contain a
    // space.
    read_tileinfo(f.t.get(), "roost count=abc fade_a=-256 r=300 g=-1 splash=1 size=0.5 \"texture=@my dust.png\" "
                             "wobble=2 fade_r=-255 fade_g=300\n"
                             "roost dig=2\n"
                             "addtile\n");
    EXPECT_TRUE(printed("tileinfo warning: bad count\n"));
    EXPECT_TRUE(printed("tileinfo warning: unknown roost parameter 'wobble=2'\n"));
    const particle_type &p = f.t->particle_types[0][0];
    // splash=1 turns the kind to 2. A roost line without it has kind 1, and kind 0 marks an unused
    // slot.
    EXPECT_EQ(p.kind, 2);
    // An unreadable number gives 0 with a warning, and the rest of the line is still parsed.
    EXPECT_EQ(p.count, 0.0f);
    // The three fades agree with a division by 255 rounded away from zero: -256 gives -2, -255
    // gives -1 and 300 gives 2.
    EXPECT_EQ(p.fade_a, -2);
    EXPECT_EQ(p.fade_r, -1);
    EXPECT_EQ(p.fade_g, 2);
    // Colours wrap to a byte and are not clamped: 300 - 256 = 44, and -1 becomes 255.
    EXPECT_EQ(p.r, 44);
    EXPECT_EQ(p.g, 255);
    EXPECT_FLOAT_EQ(p.size, 0.5f);
    EXPECT_FLOAT_EQ(p.dig, 1.0f);
    const particle_type &q = f.t->particle_types[0][1];
    EXPECT_EQ(q.kind, 1);
    EXPECT_FLOAT_EQ(q.dig, 2.0f);
    // From here on these are defaults, since the second line sets nothing but dig.
    EXPECT_FLOAT_EQ(q.slow_angle, (float)(M_PI / 2));
    EXPECT_FLOAT_EQ(q.fast_speed, 64.0f);
    EXPECT_EQ(q.fade_a, -2);
    EXPECT_EQ(f.t->particle_types[0][2].kind, 0);
}

TEST(Tileinfo, NoTilesAndSettingsAfterTheLastTile)
{
    tile_terrain f;
    // Without an addtile the collected settings are discarded and no tile appears.
    read_tileinfo(f.t.get(), "texture @a.png\nfriction 1 1\n");
    EXPECT_EQ(f.t->tile_count, 0);

    std::string many;
    for (int k = 0; k < 300; k++)
        many += "addtile\n";
    read_tileinfo(f.t.get(), many);
    // The table stops at 256 tiles, so the highest index is 255 and fits the 8 bits that a tile
    // code gives each index.
    EXPECT_EQ(f.t->tile_count, 256);
}

TEST(Texturelist, LinesWithAndWithoutNumbers)
{
    tile_terrain f;
    kr_test::temp_dir dir;
    // Blank lines, with or without spaces, make no tile. The three numbers before a name are the
    // friction value and the two rolling resistance values.
    stream *s = open_text(dir, "texturelist", "grass.png\n\n   \n0.7 2 9 dirt.png\n0.5 1 sand-alt1.png\n");
    ASSERT_NE(s, nullptr);
    parse_texturelist(f.t.get(), s);
    close_file(s);
    ASSERT_EQ(f.t->tile_count, 3);
    EXPECT_FLOAT_EQ(f.t->friction[0].values[0], 1.0f);
    EXPECT_FLOAT_EQ(f.t->friction[0].keys[0], 1.0f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[0].values[0][0], 5.0f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[0].values[0][1], 15.0f);
    EXPECT_FLOAT_EQ(f.t->friction[1].values[0], 0.7f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[1].values[0][0], 2.0f);
    EXPECT_FLOAT_EQ(f.t->roll_resist[1].values[0][1], 9.0f);
    // Fewer than three numbers: the whole line is the name.
    EXPECT_FLOAT_EQ(f.t->friction[2].values[0], 1.0f);
    // This format has no roost lines, so each tile gets one default roost and the next slot stays
    // unused.
    EXPECT_EQ(f.t->particle_types[1][0].kind, 1);
    EXPECT_EQ(f.t->particle_types[1][1].kind, 0);
    EXPECT_FLOAT_EQ(f.t->erosion[1].max_slope, 0.25f);
    // Codes: plain tiles code themselves; "0.5 1 sand-alt1.png" has no tile "0.5 1 sand".
    EXPECT_EQ(f.t->tile_codes[0], 0);
    // A code holds the first tile in bits 16 and up, the second in bits 8 to 15 and the transition
    // mask in the low byte. A plain tile names itself twice: tile 1 is 65536 + 256.
    EXPECT_EQ(f.t->tile_codes[1], 1 << 16 | 1 << 8);
    EXPECT_EQ(f.t->tile_codes[2], 2 << 16 | 2 << 8);
}

// The results fall into three groups: -1 when the base name is no tile or there is no suffix, -256
// when the name breaks off or its second tile is unknown, and otherwise a code of 0 or more.
TEST(TileCodes, MatchTileName)
{
    const char *names[] = {"dirt.png", "grass.png", "dirt-grass-0011.png", "dirt-alt2.png",
                           "dirt-grass-1x01.png", "dirt-grass.png", "mud-grass-0001.png", "grass-rock-1111.png"};
    struct {
        int index;
        int32_t code;
    } cases[] = {
        {0, -1},                           // plain
        {1, -1},
        {2, 0 << 16 | 1 << 8 | 3},         // transition dirt to grass, mask 0011
        {3, 0 << 16 | 0 << 8},             // variant of dirt
        {4, 0 << 16 | 1 << 8},             // mask not binary
        {5, -256},                         // no further '-'
        {6, -1},                           // no tile "mud"
        {7, -256},                         // no tile "rock"
    };
    for (const auto &c : cases)
        EXPECT_EQ(match_tile_name(names[c.index], names, 8), c.code) << names[c.index];
}

TEST(TileCodes, ComputedFromTextureNames)
{
    tile_terrain f;
    // The names are compared without the @, the directory and the extension, so "@tiles/dirt.png"
    // serves as the base "dirt" for names given in other directories.
    read_tileinfo(f.t.get(), "texture @tiles/dirt.png\naddtile\n"
                             "texture @grass.png\naddtile\n"
                             "texture @tiles/dirt-grass-0011.png\naddtile\n"
                             "texture dirt-alt2.png\naddtile\n"
                             "addtile\n");
    ASSERT_EQ(f.t->tile_count, 5);
    EXPECT_EQ(f.t->tile_codes[0], 0);
    EXPECT_EQ(f.t->tile_codes[1], 1 << 16 | 1 << 8);
    EXPECT_EQ(f.t->tile_codes[2], 0 << 16 | 1 << 8 | 3);
    // A variant takes the code of its base tile, index 0, and not its own index 3.
    EXPECT_EQ(f.t->tile_codes[3], 0);
    // A tile with no texture line has no name to match and codes itself.
    EXPECT_EQ(f.t->tile_codes[4], 4 << 16 | 4 << 8);
}

} // namespace
