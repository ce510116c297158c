// Billboards, statues, the statue grid, flaggers and game-data names.
#include "track_fixture.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using track_test::printed;

namespace {

const billboard &billboard_at(int32_t k) { return ((const billboard *)billboards.data)[k]; }
const statue &statue_at(int32_t k) { return ((const statue *)statues.data)[k]; }

TEST(Billboards, TintsAndGroundHeight)
{
    track_test::flat_ground ground(6, 1.0f, 2.5f);
    track_test::object_arrays objects;
    // The name carries a tint between two # signs, then the image name. The height is the ground's
    // 2.5 plus the offset 1.0, giving 3.5.
    int32_t a = add_billboard(10, 1.0f, 20, 4, 0.5f, "#ff8000#@cone.png");
    int32_t b = add_billboard(11, 0, 21, 4, 0.5f, "#ff80zz#x.png");
    int32_t c = add_billboard(12, 0, 22, 4, 0.5f, "#123456#");
    int32_t d = add_billboard(0, 0, 0, 1, 1, NULL);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(d, 3);
    EXPECT_EQ(billboard_at(a).r, 255);
    EXPECT_EQ(billboard_at(a).g, 128);
    EXPECT_EQ(billboard_at(a).b, 0);
    EXPECT_EQ(billboard_at(a).a, 255);
    EXPECT_FLOAT_EQ(billboard_at(a).y, 3.5f);
    EXPECT_FLOAT_EQ(billboard_at(a).height_offset, 1.0f);
    // One unreadable digit pair drops the whole tint: green is 255 here, not the 128 that its own
    // valid digits 80 would give.
    EXPECT_EQ(billboard_at(b).g, 255);
    EXPECT_EQ(billboard_at(b).b, 255);
    // Exactly 8 characters is not longer than 7 + a name: still a tint of an empty name.
    EXPECT_EQ(billboard_at(c).r, 0x12);
    // A null name is accepted and leaves the billboard without a texture.
    EXPECT_EQ(billboard_at(d).texture, 0);
    // The order array holds two entries for each billboard, so four billboards make eight.
    EXPECT_EQ(billboard_order.count, 8);
}

TEST(Statues, FaceValueRotationAndMissingShape)
{
    track_test::flat_ground ground(6, 1.0f, 1.0f);
    track_test::object_arrays objects;
    // printed looks through the collected console lines, so they are emptied first to keep earlier
    // output from satisfying the check.
    clear_console_lines();
    int32_t k = add_statue(5, 0.5f, 6, 4.0f, NULL, NULL, "@nothing-here.shp");
    const statue &s = statue_at(k);
    // The one facing argument has two uses. The value 4 is stored squared as 16 and leaves the
    // rotation at identity; the 0.5 further down is taken as an angle in radians and leaves
    // face_value at 0.
    EXPECT_FLOAT_EQ(s.face_value, 16.0f);
    // Elements 0, 4 and 8 are the diagonal of the 3 by 3 matrix.
    for (int e = 0; e < 9; e++)
        EXPECT_FLOAT_EQ(s.rotation[e], e % 4 == 0 ? 1.0f : 0.0f);
    EXPECT_FLOAT_EQ(s.y, 1.5f);
    // A shape file that can't be read costs a warning, not the statue: it stays in the array with
    // a null shape, so users of the array must expect that.
    EXPECT_EQ(s.shape, nullptr);
    EXPECT_EQ(s.last_hit_tick, 0);
    EXPECT_TRUE(printed("Warning: missing shape file @nothing-here.shp"));

    int32_t m = add_statue(5, 0, 6, 0.5f, NULL, NULL, NULL);
    EXPECT_EQ(statue_at(m).face_value, 0.0f);
    EXPECT_NEAR(statue_at(m).rotation[0], std::cos(0.5f), 1e-6);
}

// The kind goes before the extension, and before "-repeat" where the texture has it. Names from
// the texture come before names from the model, each tried as .seq, .png and .ppm. A model without
// an extension adds nothing; a texture without one gives no names at all.
TEST(Statues, MapNamesInTheOrderTried)
{
    struct {
        const char *texture, *model, *kind;
        std::vector<std::string> names;
    } cases[] = {
        {"@fence-repeat.png", "@fence.qm", "_norm",
         {"@fence_norm-repeat.seq", "@fence_norm-repeat.png", "@fence_norm-repeat.ppm", "@fence_norm.seq",
          "@fence_norm.png", "@fence_norm.ppm"}},
        {"@bale.png", "@models/bale2.qm", "_spec",
         {"@bale_spec.seq", "@bale_spec.png", "@bale_spec.ppm", "@models/bale2_spec.seq", "@models/bale2_spec.png",
          "@models/bale2_spec.ppm"}},
        {"@bale.png", "@noext", "_norm", {"@bale_norm.seq", "@bale_norm.png", "@bale_norm.ppm"}},
        {"@plain", "@bale.qm", "_norm", {}},
    };
    for (const auto &c : cases) {
        // Room for two stems with three extensions each, the largest result among these cases.
        char *names[6];
        int32_t count = statue_map_names(c.texture, c.model, c.kind, names);
        // Must stop the test on a mismatch, because the loop below indexes the expected names by
        // the returned count.
        ASSERT_EQ(count, (int32_t)c.names.size()) << c.texture;
        for (int32_t k = 0; k < count; k++) {
            EXPECT_EQ(names[k], c.names[k]);
            // The names are allocated for the caller, who frees each one.
            free(names[k]);
        }
    }
}

TEST(StatueGrid, CellsOverTheCentralThreeQuarters)
{
    // The grid covers 128 to 896 ft in eight cells of 96 ft. So 230.5 gives 102.5 / 96, cell 1,
    // and 510 gives 382 / 96, cell 3. Positions outside are clamped to the border cells, and NaN
    // must end in a valid cell too.
    track_test::flat_ground ground(9, 1.0f); // 1024 ft wide
    struct {
        float v;
        int32_t cell;
    } cases[] = {{100, 0}, {127.9f, 0}, {128, 0}, {200, 0}, {230.5f, 1}, {510, 3}, {512, 4},
                 {895, 7}, {2000, 7}, {-50, 0}, {NAN, 0}, {INFINITY, 7}};
    for (const auto &c : cases)
        EXPECT_EQ(statue_grid_cell(c.v), c.cell) << c.v;
}

TEST(StatueGrid, MergedCandidatesAreAscendingAndUnique)
{
    track_test::flat_ground ground(9, 1.0f);
    track_test::object_arrays objects;
    // Fill the cells by hand as add_statue_to_grid would: statue 3 straddles cells 3 and 4.
    auto put = [](int32_t cx, int32_t cz, std::initializer_list<int32_t> indices) {
        for (int32_t i : indices)
            growable_append(&statue_grid[cz * statue_grid_size + cx], &i);
    };
    // Each list is ascending, as it is when statues are added in index order; the merged result is
    // expected in the same order.
    put(3, 3, {1, 3, 7});
    put(4, 3, {3, 5});
    put(3, 4, {0, 3, 9});
    put(4, 4, {3});
    int32_t count;
    // 505 lies in cell 3 and 517 in cell 4 on both axes, so this area touches all four filled
    // cells.
    const int32_t *list = statues_in_area(505, 505, 517, 517, &count);
    // Copied at once, because the returned list can live in scratch memory that the next merge
    // overwrites.
    std::vector<int32_t> got(list, list + count);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 1, 3, 5, 7, 9}));
    // Inside one cell: that cell's own list.
    list = statues_in_area(500, 500, 505, 505, &count);
    // Pointer equality, not just equal contents: a query within one cell returns the cell's array
    // without merging or copying.
    EXPECT_EQ(list, (const int32_t *)statue_grid[3 * 8 + 3].data);
    EXPECT_EQ(count, 3);
    // The merge scratch is reused: a second merge gives the same answer.
    list = statues_in_area(505, 505, 517, 517, &count);
    EXPECT_EQ(std::vector<int32_t>(list, list + count), (std::vector<int32_t>{0, 1, 3, 5, 7, 9}));
    // A rider between the cells is tested once against statue 3, registered in all four.
    list = statues_near(512, 512, &count);
    EXPECT_EQ(std::vector<int32_t>(list, list + count), (std::vector<int32_t>{0, 1, 3, 5, 7, 9}));
    // Here the rider's reach stays inside cell 3 on both axes. With z at 500 and the border at
    // 512, that reach has to be less than 12 ft.
    list = statues_near(490, 500, &count);
    EXPECT_EQ(std::vector<int32_t>(list, list + count), (std::vector<int32_t>{1, 3, 7}));
}

TEST(StatueGrid, StatuesAreRegisteredOverTheirRadius)
{
    track_test::flat_ground ground(9, 1.0f);
    track_test::object_arrays objects;
    track_test::track_folder folder("grid");
    folder.write("r2.shp", "1\n0 0 0 2 1 100 10\n");
    std::string shape = folder.at_name() + "/r2.shp";
    add_statue(100, 0, 600, 0, NULL, NULL, shape.c_str()); // x cell 0, z cell 4
    add_statue(512, 0, 600, 0, NULL, NULL, shape.c_str()); // x cells 3 and 4
    add_statue(300, 0, 300, 0, NULL, NULL, NULL);          // no shape: not in the grid
    // Without a loaded shape the statue would not enter the grid, and the checks below would fail
    // for the wrong reason.
    ASSERT_NE(statue_at(0).shape, nullptr);
    // The grid is filled from the statue array here. The statue at x = 512 sits on the border of
    // cells 3 and 4, so its radius puts it in both.
    rebuild_statue_grid();
    auto cell = [](int32_t cx, int32_t cz) {
        const growable_array &c = statue_grid[cz * statue_grid_size + cx];
        return std::vector<int32_t>((const int32_t *)c.data, (const int32_t *)c.data + c.count);
    };
    EXPECT_EQ(cell(0, 4), (std::vector<int32_t>{0}));
    EXPECT_EQ(cell(3, 4), (std::vector<int32_t>{1}));
    EXPECT_EQ(cell(4, 4), (std::vector<int32_t>{1}));
    EXPECT_EQ(cell(1, 1), (std::vector<int32_t>{}));
    int32_t total = 0;
    for (const growable_array &c : statue_grid)
        total += c.count;
    // One entry for the first statue and two for the second; the one without a shape adds none.
    EXPECT_EQ(total, 3);
    // Rebuilding again does not add them twice.
    rebuild_statue_grid();
    EXPECT_EQ(cell(4, 4), (std::vector<int32_t>{1}));
}

TEST(Flaggers, StartLapAndTracksideFlaggers)
{
    track_test::flat_ground ground(6, 1.0f, 1.0f);
    track_test::object_arrays objects;
    kr_test::temp_dir dir;
    // The checkpoint count is a global that other tests share, so it is put back once the clamping
    // has been checked.
    int32_t saved_count = checkpoint_count;
    checkpoint_count = 12;
    // The first line is the start flagger: position, walk-off point, height, width factor, walk
    // time and five images. The second is the lap flagger with four images. Each further line has
    // four checkpoint numbers and two images.
    dir.write("flaggers", "[ 1 0 2 ] [ 3 0 4 ] 6 0.5 2.5 @f1.png @f2.png @f3.png @f4.png @f5.png\n"
                          "[ 5 0 6 ] 5 0.4 @l1.png @l2.png @l3.png @l4.png\n"
                          "[ 7 1 8 ] 4 0.3 999 -5 3 -1 @n.png @w.png\n"
                          "[ 9 1 10 ] 4 0.3 0 1 2 3 @n2.png @w2.png\n");
    read_flaggers(dir.file("flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, 0);
    EXPECT_FLOAT_EQ(start_flagger.walk_time, 2.5f);
    EXPECT_FLOAT_EQ(start_flagger.walk_off[2], 4.0f);
    EXPECT_FLOAT_EQ(billboard_at(0).height, 6.0f);
    EXPECT_FLOAT_EQ(billboard_at(0).width_factor, 0.5f);
    EXPECT_EQ(lap_flagger.billboard, 1);
    ASSERT_EQ(flaggers.count, 2);
    const flagger &f = ((const flagger *)flaggers.data)[0];
    EXPECT_EQ(f.billboard, 2);
    // Numbers are clamped to -1 up to the last checkpoint: with 12 checkpoints, 999 becomes 11 and
    // -5 becomes -1, while 3 is kept.
    EXPECT_EQ(f.checkpoints[0], 11);
    EXPECT_EQ(f.checkpoints[1], -1);
    EXPECT_EQ(f.checkpoints[2], 3);
    // Ground height 1 plus the offset 1 from the middle of the bracket.
    EXPECT_FLOAT_EQ(billboard_at(2).y, 2.0f);
    EXPECT_EQ(billboards.count, 4);

    // Only the start line with fewer than five names: its billboard stays, no lap flagger.
    dir.write("flaggers", "[ 1 0 2 ] [ 3 0 4 ] 6 0.5 2.5 @f1.png @f2.png\n");
    // Emptied so that indices start at 0 again; otherwise the start flagger's billboard would be
    // number 4.
    growable_free(&billboards);
    growable_init(&billboards, sizeof(billboard));
    growable_free(&flaggers);
    growable_init(&flaggers, sizeof(flagger));
    read_flaggers(dir.file("flaggers").c_str());
    EXPECT_EQ(start_flagger.billboard, 0);
    EXPECT_EQ(lap_flagger.billboard, -1);
    EXPECT_EQ(flaggers.count, 0);
    checkpoint_count = saved_count;

    // No file: both reset.
    read_flaggers(dir.file("missing").c_str());
    EXPECT_EQ(start_flagger.billboard, -1);
    EXPECT_FLOAT_EQ(start_flagger.walk_time, 1.0f);
}

TEST(TrackNames, GameDataNamesOnly)
{
    // Two dots are refused only as a whole path component, with either slash as separator, so
    // "a..b.png" passes. A leading slash is refused with or without the @ before it.
    struct {
        const char *name;
        int ok;
    } cases[] = {{"@cone.png", 1}, {"@models/gate.qm", 1}, {"grass.png", 1}, {"@a..b.png", 1},
                 {"/etc/passwd", 0}, {"@/etc/passwd", 0}, {"@../secret", 0}, {"@x/../../y", 0},
                 {"..\\y", 0}, {"@x/..", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(is_game_data_name(c.name), c.ok) << c.name;
    clear_console_lines();
    // The saved text files separate their fields by blanks, so a name containing one could not be
    // read back. The first argument only labels the message.
    EXPECT_EQ(is_savable_name("statues", "@my cone.png"), 0);
    EXPECT_TRUE(printed("Can't save 'statues': the name '@my cone.png' contains white space"));
    EXPECT_EQ(is_savable_name("statues", "@cone.png"), 1);
}

} // namespace
