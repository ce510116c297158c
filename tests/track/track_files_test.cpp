// timing_gates and lighting files.
#include "track_fixture.h"
#include "autopilot/autopilot.h"
#include "track/track_local.h"

#include <gtest/gtest.h>

#include <cmath>

using track_test::printed;

namespace {

// Writes small timing_gates and lighting texts into a temporary folder, runs the readers on them
// and checks the globals they fill, such as checkpoints, lap_sequence, track_lighting and flares.
// Each test owns a fixture whose read() writes the text and parses it in one step, and whose
// destructor frees the gate data or the flare list. The gates fixture also sets up a flat ground
// and empty object arrays first, because reading starting gates adds statues. Since the results
// live in globals, a second read in one test shows what is reset and what carries over.
struct gates_fixture {
    track_test::flat_ground ground;
    track_test::object_arrays objects;
    kr_test::temp_dir dir;
    int read(const std::string &text)
    {
        dir.write("timing_gates", text);
        return read_timing_gates(dir.file("timing_gates").c_str());
    }
    // The destructor body runs before the members go, so the gates are freed while the ground and
    // the object arrays still exist.
    ~gates_fixture() { free_timing_gates(); }
};

// Checkpoint k stands at (k + 1, 0, k + 1) with radius 5. The last one alone points along x
// instead of z, which lets a test tell that index 9 was really parsed.
const char *ten_checkpoints =
    "checkpoints:\n"
    "5 [1 0 1] [0 0 1]\n5 [2 0 2] [0 0 1]\n5 [3 0 3] [0 0 1]\n5 [4 0 4] [0 0 1]\n5 [5 0 5] [0 0 1]\n"
    "5 [6 0 6] [0 0 1]\n5 [7 0 7] [0 0 1]\n5 [8 0 8] [0 0 1]\n5 [9 0 9] [0 0 1]\n5 [10 0 10] [1 0 0]\n";

TEST(TimingGates, GatesAngleWrapAndTheirStatues)
{
    gates_fixture f;
    EXPECT_EQ(f.read("startinggate:\n[ 10 0.5 20 ] 4.0\n[ 30 0 40 ] -1\n"), 1);
    ASSERT_EQ(start_gate_count, 2);
    float a = start_gate_angles[0];
    // 4.0 is beyond pi and comes back as 4 - 2 pi, about -2.283; the second gate's -1 is already
    // in range and is kept.
    EXPECT_NEAR(a, 4.0 - 2 * M_PI, 1e-5);
    EXPECT_FLOAT_EQ(start_gate_angles[1], -1.0f);
    ASSERT_EQ(statues.count, 2);
    const statue &s = ((const statue *)statues.data)[start_gate_statues[0]];
    // The statue is offset from its gate by -3 along (sin a, cos a). Here sin a is about -0.757
    // and cos a about -0.654, which puts it near x 12.27 and z 21.96.
    EXPECT_NEAR(s.x, 10 - 3 * std::sin(a), 1e-4);
    EXPECT_NEAR(s.z, 20 - 3 * std::cos(a), 1e-4);
    EXPECT_FLOAT_EQ(s.y, 0.5f);
    EXPECT_FLOAT_EQ(s.angle, a);
    // No checkpoints section: gates stay, no laps.
    EXPECT_EQ(checkpoint_count, 0);
    EXPECT_EQ(checkpoints, nullptr);

    // A track without the file has no starting gates afterwards.
    EXPECT_EQ(read_timing_gates(f.dir.file("missing").c_str()), 0);
    EXPECT_EQ(start_gate_count, 0);
}

TEST(TimingGates, LapEntriesAreNormalised)
{
    gates_fixture f;
    f.read(std::string(ten_checkpoints) + "firstlap:\n300 100003 100300 -4 2\nnormallap:\n5 100001\n");
    ASSERT_EQ(checkpoint_count, 10);
    EXPECT_FLOAT_EQ(checkpoints[9].position[0], 10.0f);
    EXPECT_FLOAT_EQ(checkpoints[9].direction[0], 1.0f);
    EXPECT_FLOAT_EQ(checkpoints[0].radius, 5.0f);
    ASSERT_EQ(first_lap_length, 5);
    ASSERT_EQ(normal_lap_length, 2);
    // The laps lie back to back: five entries of the first, then two of the normal lap. The
    // checkpoint index is clamped to 0..9, also in entries with 100000 added: 300 becomes 9,
    // 100300 becomes 100009 and -4 becomes 0.
    const int32_t expected[] = {9, 100003, 100009, 0, 2, 5, 100001};
    for (int k = 0; k < 7; k++)
        EXPECT_EQ(lap_sequence[k], expected[k]) << k;
    // 300, -4 and 2 are switch points; 5 in the normal lap.
    EXPECT_EQ(first_lap_segments, 3);
    EXPECT_EQ(normal_lap_segments, 1);
    ASSERT_NE(segment_lines, nullptr);
    // Four segments, three of the first lap and one of the normal lap, with lines_per_segment
    // slots each, all still in their empty state.
    for (int k = 0; k < 4 * lines_per_segment; k++) {
        EXPECT_EQ(segment_lines[k].count, 0);
        EXPECT_EQ(segment_lines[k].time1, 1000000);
        EXPECT_EQ(segment_lines[k].min2, 1000000);
        EXPECT_EQ(segment_lines[k].id, 0);
    }
    EXPECT_EQ(line_id_counter, 0);
}

TEST(TimingGates, LapsWithoutSwitchPointsAreDropped)
{
    gates_fixture f;
    // The normal lap has no entry below 100000 and so no switch point. That one lap is enough for
    // both laps and the checkpoints to be dropped, while the starting gate stays.
    f.read(std::string("startinggate: [0 0 0] 0\n") + ten_checkpoints +
           "firstlap:\n1 2\nnormallap:\n100001 100002\n");
    EXPECT_EQ(start_gate_count, 1);
    EXPECT_EQ(checkpoint_count, 0);
    EXPECT_EQ(first_lap_length, 0);
    EXPECT_EQ(normal_lap_length, 0);
    EXPECT_EQ(lap_sequence, nullptr);
    EXPECT_EQ(segment_lines, nullptr);
}

TEST(TimingGates, OneSwitchPointPerLapMakesTwoSegments)
{
    gates_fixture f;
    f.read(std::string(ten_checkpoints) + "firstlap: 100001 3\nnormallap: 4 100005\n");
    // 3 is the first lap's only switch point and 4 the normal lap's, which gives one segment each.
    EXPECT_EQ(first_lap_segments + normal_lap_segments, 2);
    ASSERT_NE(segment_lines, nullptr);
    ASSERT_NE(best_line_chains, nullptr);
    for (int k = 0; k < 2 * 3; k++)
        EXPECT_EQ(best_line_chains[k], 0);
}

TEST(TimingGates, SaveThenReadKeepsTheFile)
{
    gates_fixture f;
    // Saving goes to the folder that track_dir names, which this object redirects for the test;
    // the text read first lies in the fixture's own folder.
    track_test::track_folder folder("gates");
    f.read(std::string("startinggate:\n[ 10 0.5 20 ] 1.5\n") + ten_checkpoints +
           "firstlap:\n1 100002 3\nnormallap:\n4 100005\n");
    ASSERT_EQ(save_timing_gates(), 1);
    std::string saved = folder.read("timing_gates");
    EXPECT_NE(saved.find("startinggate:\n[10.000000 0.500000 20.000000] 1.500000\n"), std::string::npos);
    EXPECT_NE(saved.find("checkpoints:\n5.000000 [1.000000 0.000000 1.000000] [0.000000 0.000000 1.000000]\n"),
              std::string::npos);
    EXPECT_NE(saved.find("firstlap:\n1 100002 3 \nnormallap:\n4 100005 \n"), std::string::npos);

    // Freed first, so that the values checked below can only come from the saved file.
    free_timing_gates();
    read_timing_gates(folder.file("timing_gates").c_str());
    EXPECT_EQ(start_gate_count, 1);
    EXPECT_EQ(checkpoint_count, 10);
    ASSERT_EQ(first_lap_length + normal_lap_length, 5);
    const int32_t expected[] = {1, 100002, 3, 4, 100005};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(lap_sequence[k], expected[k]);
}

// ---------------------------------------------------------------------------

struct lighting_fixture {
    kr_test::temp_dir dir;
    void read(const std::string &text)
    {
        dir.write("lighting", text);
        read_lighting(dir.file("lighting").c_str());
    }
    // Only the flare list is freed. track_lighting and the fog values keep their last contents, so
    // a test must not expect defaults before its own read.
    ~lighting_fixture() { growable_free(&flares); }
};

TEST(Lighting, PlanesAreClamped)
{
    lighting_fixture f;
    // Each read goes past one end of a range: far_plane is held to 0.25..1048576 (2^20) and
    // near_plane to 0.0009765625 (1/1024)..0.875.
    f.read("far_plane 2000000\n");
    EXPECT_FLOAT_EQ(track_lighting.far_plane, 1048576.0f);
    // Not in the text, so this is the default.
    EXPECT_FLOAT_EQ(track_lighting.near_plane, 0.25f);
    f.read("near_plane 5\n");
    EXPECT_FLOAT_EQ(track_lighting.near_plane, 0.875f);
    f.read("near_plane 0\n");
    EXPECT_FLOAT_EQ(track_lighting.near_plane, 0.0009765625f);
    f.read("far_plane 0.1\n");
    EXPECT_FLOAT_EQ(track_lighting.far_plane, 0.25f);
}

TEST(Lighting, SunVector)
{
    lighting_fixture f;
    f.read("sun_vector [ 0 2 0 ]\n");
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[0], 0.0f);
    EXPECT_FLOAT_EQ(track_lighting.sun_vector[1], 1.0f);
    // A partial vector keeps the numbers read: (3, 4) over the default z of 1.
    f.read("sun_vector [ 3 4 ]\n");
    // Before normalising the vector is (3, 4, 1), of length sqrt(9 + 16 + 1) = sqrt(26).
    EXPECT_NEAR(track_lighting.sun_vector[0], 3 / std::sqrt(26.0), 1e-6);
    EXPECT_NEAR(track_lighting.sun_vector[2], 1 / std::sqrt(26.0), 1e-6);
    // A zero vector falls back to the default, normalised, as without a file.
    f.read("sun_vector [ 0 0 0 ]\n");
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(track_lighting.sun_vector[k], 1 / std::sqrt(3.0), 1e-6);
    read_lighting(f.dir.file("missing").c_str());
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(track_lighting.sun_vector[k], 1 / std::sqrt(3.0), 1e-6);
}

TEST(Lighting, KeysAndFlares)
{
    lighting_fixture f;
    // Other tests print to the same console lines; clearing them makes the message check below
    // depend on this read alone.
    clear_console_lines();
    f.read("\n  sun_color [ 0.5 0.6 0.7 ]\n"
           "ambient\t[ 0.1 0.2 0.3 ]\n"
           "global_ambient [ 0 0 0.5 ]\n"
           "fog [ 0.1 0.2 0.3 ] 0.01\n"
           "dynamic_lighting 2\n"
           "flare_element [ 1 2 ] [ 0.5 0.5 0.5 ] 3 @flare1.png\n"
           "flare_element [ 3 4 ] [ 1 1 1 ] 4 @flare2.png\n"
           "flare_element [ 3 4 ] [ 1 1 ]\n"
           "flare_vector [ 0 1 0 ]\n"
           "flare_element [ 5 6 ] [ 1 1 1 ] 7 @flare3.png\n"
           "flare_point [ 10 20 30 ]\n"
           "flare_element [ 5 6 ] [ 1 1 1 ] 7 @flare3.png\n"
           "fogg 1\n"
           "sun_vector [ 0 0 1 ]\n");
    EXPECT_FLOAT_EQ(track_lighting.sun_color[2], 0.7f);
    EXPECT_FLOAT_EQ(track_lighting.ambient[1], 0.2f);
    EXPECT_FLOAT_EQ(track_lighting.global_ambient[2], 0.5f);
    EXPECT_FLOAT_EQ(fog_color[0], 0.1f);
    EXPECT_FLOAT_EQ(fog_color[3], 1.0f);
    EXPECT_FLOAT_EQ(fog_density, 0.01f);
    EXPECT_EQ(track_lighting.dynamic_lighting, 1);
    // Elements collect until a flare_vector or flare_point line turns them into one flare. The
    // vector takes the first two, as the third has only two colour numbers, and the point takes
    // the one after it.
    ASSERT_EQ(flares.count, 2);
    const flare *list = (const flare *)flares.data;
    EXPECT_EQ(list[0].kind, 1);
    EXPECT_EQ(list[0].count, 2);
    EXPECT_FLOAT_EQ(list[0].position[1], 1.0f);
    EXPECT_FLOAT_EQ(list[0].placement[1][0], 3.0f);
    EXPECT_FLOAT_EQ(list[0].half_size[1], 4.0f);
    EXPECT_FLOAT_EQ(list[0].color[0][0], 0.5f);
    EXPECT_FLOAT_EQ(list[0].color[2][0], 1.0f);
    EXPECT_EQ(list[1].kind, 0);
    EXPECT_EQ(list[1].count, 1);
    EXPECT_FLOAT_EQ(list[1].position[2], 30.0f);
    // The unknown key ends the reading: the sun line after it is not read.
    EXPECT_TRUE(printed("Error reading lighting: Unknown identifier 'fogg'\n"));
    EXPECT_NEAR(track_lighting.sun_vector[2], 1 / std::sqrt(3.0), 1e-6);

    // A fog line with three numbers is not taken; the colour stays.
    f.read("fog [ 0.9 0.9 0.9 ]\n");
    EXPECT_FLOAT_EQ(fog_color[0], 0.1f);
    // Density and dynamic_lighting start again from 0 at each read, whereas the fog colour still
    // holds the value of the read above.
    EXPECT_EQ(fog_density, 0.0f);
    EXPECT_EQ(track_lighting.dynamic_lighting, 0);
}

TEST(Lighting, NinthFlareElementIsIgnored)
{
    lighting_fixture f;
    std::string text;
    for (int k = 0; k < 9; k++)
        text += "flare_element [ " + std::to_string(k) + " 0 ] [ 1 1 1 ] 1 @f.png\n";
    f.read(text + "flare_point [ 0 0 0 ]\n");
    ASSERT_EQ(flares.count, 1);
    const flare &fl = ((const flare *)flares.data)[0];
    // Nine elements are offered and eight kept. Slot 7 still has x = 7, so the ninth, with x = 8,
    // did not overwrite it.
    EXPECT_EQ(fl.count, 8);
    EXPECT_FLOAT_EQ(fl.placement[7][0], 7.0f);
}

} // namespace
