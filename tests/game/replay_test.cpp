// Replays on a race table filled with bikes: the file the writer makes, the
// headers the reader takes and refuses, playback and seeking through the
// frames, and naming the finished replay.
#include "game/game.h"
#include "net/net.h"
#include "sim/console_check.h"
#include "sim/sim.h"
#include "sim/sim_fixture.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using frame = std::array<uint8_t, bike_frame_size>;

// Expected frames come from encode_bike_frame itself, so the tests below check which frames are
// stored and in what order, not how a pose is encoded.
frame encode(const rider *r)
{
    frame f;
    encode_bike_frame(r, f.data());
    return f;
}

// The length is passed on because frames may hold zero bytes, where a string made from the bare
// pointer would end.
std::string bytes(const uint8_t *p, size_t n) { return std::string((const char *)p, n); }

// Gives each test its own user and data folders, flat ground, two known track names and an empty
// race table. The game keeps these in globals, so SetUp saves the track ones and TearDown puts
// them back before the members they point to are gone.
struct replay_fixture : ::testing::Test {
    kr_test::temp_dir home, data;
    std::unique_ptr<sim_test::memory_terrain> ground;
    terrain *saved_terrain = nullptr;
    char dir_a[16] = "rabbithill", dir_b[16] = "other";
    char *dirs[2] = {dir_a, dir_b};
    char **saved_dirs = nullptr;
    int32_t saved_count = 0;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        setenv("KR_HOME", data.path().c_str(), 1);
        // Comes after both folders are set in the environment, so that files are looked up under
        // them and not under those of an earlier test.
        reset_file_index_for_tests();
        dInitODE2(0);
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
        ground = std::make_unique<sim_test::memory_terrain>(7, 4.0f, [](float, float) { return 0.0f; });
        saved_terrain = track_terrain;
        track_terrain = ground->get();
        saved_dirs = track_dirs;
        saved_count = track_count;
        track_dirs = dirs;
        track_count = 2;
        track_dir = dir_a;
        for (int32_t i = 0; i < rider_slot_count; ++i) {
            riders[i] = nullptr;
            // Kind 1 is a rider posed from outside. seek_replay does nothing while a rider of
            // another kind is in the table, so a test that adds one and wants to seek must remove
            // it and set the kind back.
            rider_kinds[i] = 1;
        }
        race_tick = 0;
        start_tick = 1700;
        time_limit = 0;
        race_laps = 3;
        time_trial_mode = 0;
        // A name left here would make close_replay_writer rename the finished replay away from
        // default.krdemo.
        demo_name[0] = 0;
        playback_file = nullptr;
    }
    // Order matters: the replay files are closed first, then the bikes are destroyed while their
    // ODE world still exists, then the joint group and world, and dCloseODE comes last.
    void TearDown() override
    {
        close_replay_reader();
        close_replay_writer();
        clear_replay_bike_names();
        for (rider *&r : riders) {
            if (r)
                destroy_bike(r);
            r = nullptr;
        }
        track_dirs = saved_dirs;
        track_count = saved_count;
        track_dir = nullptr;
        track_terrain = saved_terrain;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        dCloseODE();
        unsetenv("KR_HOME");
        reset_file_index_for_tests();
    }
    // Puts a bike into the race table at (x, 300). TearDown destroys whatever is still in the
    // table, so a test that destroys a bike itself must also clear its slot.
    rider *add_rider(int32_t slot, int32_t kind, const char *bike, const char *number, float x)
    {
        rider *r = create_bike(bike, slot, number, nullptr, nullptr, nullptr, nullptr);
        translate_bike(r, x, 0.5f, 300);
        riders[slot] = r;
        rider_kinds[slot] = kind;
        // A kind 1 rider gets its pose from frames, so its bodies are disabled and the physics
        // does not move them.
        if (kind == 1)
            disable_bike_bodies(r);
        return r;
    }
    std::string user_file(const std::string &name) const { return home.file("Kestrun/" + name); }
    void write_replay(const std::string &name, const std::string &contents) const
    {
        home.write("Kestrun/demos/" + name, contents);
    }
    /// A frame for the replay files: the bike as it stands, its chassis moved to x.
    frame frame_at(const rider *r, double x)
    {
        frame f = encode(r);
        // The chassis x is a 24-bit fraction of the world width, low byte first, with 16777215 for
        // the full width. In a world 512 wide, x = 256 gives 8388607, stored as ff ff 7f. x must
        // lie between 0 and the width.
        uint32_t v = (uint32_t)(x / track_terrain->world_width * 16777215.0);
        f[0] = (uint8_t)v;
        f[1] = (uint8_t)(v >> 8);
        f[2] = (uint8_t)(v >> 16);
        return f;
    }
    static double chassis_x(const rider *r) { return dBodyGetPosition(r->bodies[body_frame])[0]; }
    // The x that comes back from a frame made for x. The cast to an integer drops up to one step,
    // about 0.00003 in a world 512 wide, which is more than the 1e-6 the tests allow, so they
    // compare with this value and not with x.
    double x_of(double x) const
    {
        uint32_t v = (uint32_t)(x / track_terrain->world_width * 16777215.0);
        return track_terrain->world_width * v / 16777215.0;
    }
};

TEST_F(replay_fixture, TheWriterWritesTheHeaderAndEveryRecordedRiderEachTick)
{
    rider *player = add_rider(0, 0, "crf450(2013)", "7", 100);
    add_rider(1, 1, "kx450f(2013)", "8", 110); // driven from outside: not recorded offline
    rider *robot = add_rider(3, 2, "rmz450(2013)", "42", 120);
    time_limit = 7680;
    race_laps = 2;
    open_replay_writer();
    ASSERT_NE(replay_out, nullptr);

    // The numbers are the rider count, time limit, laps and start tick. The count is 2 although
    // three bikes are in the table, since slot 1 is left out.
    std::string expected = "KR05 2 7680 2 1700\nrabbithill\n";
    for (rider *r : {player, robot}) {
        expected += std::string(rider_bike_name(r)) + "|";
        // A texture that is not set still gets its bar, so the fields after it keep their places.
        for (const char *name : {rider_texture_name(r), rider_bike_texture_name(r), rider_wheel_texture_name(r)})
            expected += std::string(name ? name : "") + "|";
        const char *head = rider_head_texture_name(r);
        expected += std::string(head ? head : "") + "\n" + rider_number(r) + "\n";
    }
    size_t header = expected.size();
    const int ticks = 5;
    // The frames at tick 0 are written before anything moves, so five ticks give six sets: 6 x 2
    // riders x 39 bytes = 468 bytes after the header.
    for (int t = 0; t <= ticks; ++t) {
        if (t > 0) {
            race_tick = t;
            // The two bikes move along different axes each tick, so a stale frame or two riders in
            // the wrong order would change the bytes.
            translate_bike(player, 0.5f, 0, 0);
            translate_bike(robot, 0, 0, -0.25f);
        }
        write_replay_tick();
        for (rider *r : {player, robot}) {
            frame f = encode(r);
            expected += bytes(f.data(), f.size());
        }
    }
    close_replay_writer();
    EXPECT_EQ(replay_out, nullptr);
    std::string written = kr_test::read_file(user_file("demos/default.krdemo"));
    EXPECT_EQ(written.size(), header + (ticks + 1) * 2 * 39);
    // The header is compared alone first because it prints as readable text; the whole file,
    // frames included, is compared with EXPECT_TRUE to keep binary data out of the failure
    // message.
    EXPECT_EQ(written.substr(0, header), expected.substr(0, header));
    EXPECT_TRUE(written == expected);

    // Read back, the header gives the race and its riders.
    playback_file = "@demos/default.krdemo";
    // Cleared so that the 7680 expected below can only have come from the file.
    time_limit = 0;
    ASSERT_EQ(open_replay_reader(), 1);
    EXPECT_EQ(replay_rider_count, 2);
    EXPECT_EQ(replay_version, 5);
    EXPECT_EQ(replay_data_start, (int64_t)header);
    EXPECT_EQ(time_limit, 7680);
    EXPECT_STREQ(replay_track, "rabbithill");
    EXPECT_STREQ(replay_riders[0].bike, "crf450(2013)");
    EXPECT_STREQ(replay_riders[0].number, "7");
    EXPECT_STREQ(replay_riders[1].bike, "rmz450(2013)");
    EXPECT_STREQ(replay_riders[1].number, "42");
    // The entry after the last rider has a null bike name.
    EXPECT_EQ(replay_riders[2].bike, nullptr);
}

// A refused header must leave no open file, no riders and no track name, and must not touch the
// time limit, laps or start tick, even when its first line was readable.
TEST_F(replay_fixture, HeadersThatAreRefusedPlayNothing)
{
    // Two riders at two lines each: the first line has all five fields, the other rider has a bike
    // name alone.
    const std::string riders2 = "kx125|@b.png|@k.png|@w.png|@h.png\n12\ncrf250\n9\n";
    struct header_case {
        const char *what;
        std::string text;
        bool good;
        int32_t count = 0, limit = 0, laps = 0, start = 0;
    };
    // Bounds for one line, not counting its newline: 1022 characters are taken and 1024 are
    // refused.
    std::string long_line(1024, 'x'), longest(1022, 'y');
    std::string many = "KR05 160 0 3 1700\nrabbithill\n";
    // 160 riders is the largest count taken; the table below also tries 161 and -1, which are
    // refused.
    for (int k = 0; k < 160; ++k) many += "kx125\n" + std::to_string(k) + "\n";
    // The numbers after the flag are the expected rider count, time limit, laps and start tick.
    // Version 4 headers name no start tick and get 1792, which is 14 seconds at 128 ticks a
    // second.
    const std::vector<header_case> cases = {
        {"version 5, five numbers", "KR05 2 7680 4 1650\nrabbithill\n" + riders2, true, 2, 7680, 4, 1650},
        {"version 5, other track", "KR05 2 0 4 1650\nother\n" + riders2, true, 2, 0, 4, 1650},
        {"version 4, three numbers", "KR04 2 0\nrabbithill\n" + riders2, true, 2, 0, 9, 1792},
        {"version 4, four numbers", "KR04 2 0 6\nrabbithill\n" + riders2, true, 2, 0, 6, 1792},
        {"no riders", "KR05 0 0 3 1700\nrabbithill\n", true, 0, 0, 3, 1700},
        {"160 riders", many, true, 160, 0, 3, 1700},
        {"the longest line", "KR05 1 0 3 1700\nrabbithill\n" + longest + "\n1\n", true, 1, 0, 3, 1700},
        {"version 6", "KR06 2 0 4 1650\nrabbithill\n" + riders2, false},
        {"version 3", "KR03 2 0 4 1650\nrabbithill\n" + riders2, false},
        {"two numbers", "KR05 2\nrabbithill\n" + riders2, false},
        {"not a replay", "PK05 2 0 4 1650\nrabbithill\n" + riders2, false},
        {"unterminated header", "KR05 0 0 3 1700", false},
        {"unterminated track line", "KR05 0 0 3 1700\nrabbithill", false},
        {"unterminated number line", "KR05 1 0 3 1700\nrabbithill\nkx125\n12", false},
        {"a 1024-character line", "KR05 1 0 3 1700\nrabbithill\n" + long_line + "\n1\n", false},
        {"R -1", "KR05 -1 0 3 1700\nrabbithill\n", false},
        {"R 161", "KR05 161 0 3 1700\nrabbithill\n" + many.substr(many.find("kx125")), false},
        {"fewer rider lines than R", "KR05 3 0 3 1700\nrabbithill\n" + riders2, false},
        {"unknown track", "KR05 2 0 3 1700\nnowhere\n" + riders2, false},
        {"track outside the data", "KR05 2 0 3 1700\n../x\n" + riders2, false},
        {"empty file", "", false},
    };
    for (const header_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_replay("case.krdemo", c.text);
        playback_file = "@demos/case.krdemo";
        time_limit = 11;
        // A version 4 header with three numbers names no laps, so its case expects this 9 to be
        // still there. For refused headers, all three values set here must survive.
        race_laps = 9;
        start_tick = 1111;
        int opened = open_replay_reader();
        EXPECT_EQ(opened, c.good ? 1 : 0);
        if (c.good) {
            EXPECT_NE(replay_in, nullptr);
            EXPECT_EQ(replay_rider_count, c.count);
            EXPECT_EQ(time_limit, c.limit);
            EXPECT_EQ(race_laps, c.laps);
            EXPECT_EQ(start_tick, c.start);
            // The case files hold no frames, so the place where frames would start is the end of
            // the file.
            EXPECT_EQ(replay_data_start, (int64_t)c.text.size());
        } else {
            EXPECT_EQ(replay_in, nullptr);
            EXPECT_EQ(replay_rider_count, 0);
            EXPECT_EQ(replay_track, nullptr);
            EXPECT_EQ(replay_riders[0].bike, nullptr);
            EXPECT_EQ(time_limit, 11);
            EXPECT_EQ(race_laps, 9);
            EXPECT_EQ(start_tick, 1111);
        }
        close_replay_reader();
    }
    playback_file = "@demos/missing.krdemo";
    EXPECT_EQ(open_replay_reader(), 0);
}

TEST_F(replay_fixture, RiderLinesSplitIntoTheirFields)
{
    // Four riders: one with a field too many, one with an empty field and missing ones, one whose
    // two lines are blank, and a plain one that shows the blank lines did not put the reader out
    // of step.
    write_replay("riders.krdemo", "KR05 4 0 3 1700\nrabbithill\n"
                                  "kx125|@b.png|@k.png|@w.png|@h.png|extra\n1234\n"
                                  "crf250||@k2.png\n5\n"
                                  "\n\n"
                                  "yz125|a|b|c|d\n77\n");
    playback_file = "@demos/riders.krdemo";
    ASSERT_EQ(open_replay_reader(), 1);
    const replay_rider &a = replay_riders[0], &b = replay_riders[1], &c = replay_riders[2];
    EXPECT_STREQ(a.bike, "kx125");
    EXPECT_STREQ(a.body_graphics, "@b.png");
    EXPECT_STREQ(a.bike_graphics, "@k.png");
    EXPECT_STREQ(a.wheel_graphics, "@w.png");
    EXPECT_STREQ(a.head_graphics, "@h.png"); // the sixth field is cut off
    // Numbers are cut to three characters: 1234 in the file is read as 123.
    EXPECT_STREQ(a.number, "123");
    EXPECT_STREQ(b.bike, "crf250");
    EXPECT_EQ(b.body_graphics, nullptr); // written empty: not set
    EXPECT_STREQ(b.bike_graphics, "@k2.png");
    EXPECT_EQ(b.wheel_graphics, nullptr); // missing at the end: not set
    EXPECT_EQ(b.head_graphics, nullptr);
    // A blank bike name is an empty string, not null as an empty graphics field is, so it stays
    // distinct from the null that follows the last rider.
    EXPECT_STREQ(c.bike, "");
    EXPECT_STREQ(c.number, "");
    EXPECT_STREQ(replay_riders[3].head_graphics, "d");
}

// Plays a made-up replay on one bike. The file records two riders but the table has only one to
// pose, so the second record of each tick must be read past, or the next tick would start on the
// wrong rider.
struct playback : replay_fixture {
    rider *watched = nullptr, *other = nullptr;
    int32_t record_size = 39;
    /// A replay of `ticks` ticks and two recorded riders, the first at
    /// x = 3 t, the second at x = 500 + t, of record version `version`.
    void make_replay(int version, int ticks)
    {
        watched = add_rider(2, 1, "crf450(2013)", "1", 100);
        record_size = replay_record_size(version);
        std::string text = "KR0" + std::to_string(version) + " 2 0 3 1700\nrabbithill\ncrf450(2013)\n1\nkx450f(2013)\n2\n";
        for (int t = 0; t < ticks; ++t)
            for (double x : {3.0 * t, 500.0 + t}) {
                frame f = frame_at(watched, x);
                // A version 4 record shares bytes 0 to 19 with the newer frame, has a byte of its
                // own at 20, and holds the newer frame's last five bytes, 34 to 38, at 21 to 25.
                // The 14 bytes between have no place in it.
                if (version == 4) {
                    uint8_t old[old_bike_frame_size];
                    memcpy(old, f.data(), 20);
                    old[20] = 128;
                    memcpy(old + 21, f.data() + 34, 5);
                    text += bytes(old, sizeof old);
                } else {
                    text += bytes(f.data(), f.size());
                }
            }
        write_replay("play.krdemo", text);
        playback_file = "@demos/play.krdemo";
        ASSERT_EQ(open_replay_reader(), 1);
    }
};

TEST_F(playback, EachTickPosesTheReplayRiderAndSkipsTheRecordsLeftOver)
{
    // Records of the two versions differ in length, so both the reading and the offsets used for
    // seeking are checked with each.
    for (int version : {5, 4}) {
        SCOPED_TRACE(version);
        make_replay(version, 40);
        for (int t = 0; t < 10; ++t) {
            race_tick = t;
            read_replay_tick();
            EXPECT_NEAR(chassis_x(watched), x_of(3.0 * t), 1e-6) << "tick " << t;
        }
        // Back before tick 2: the first frame, and the clock at 2.
        race_tick = 100;
        // t = 100 - 128 - 2 = -30 is taken as 0. Records 0 and 1 are then read, which leaves the
        // clock at 2 and the rider at record 1, x = 3.
        seek_replay(-1.0);
        EXPECT_EQ(race_tick, 2);
        EXPECT_NEAR(chassis_x(watched), x_of(3.0), 1e-6);
        race_tick = 20;
        seek_replay(-0.0625); // t = 20 - 8 - 2 = 10: records 10 and 11
        EXPECT_EQ(race_tick, 12);
        // The pose is that of the last record read, 11, so x = 3 x 11 = 33.
        EXPECT_NEAR(chassis_x(watched), x_of(33.0), 1e-6);
        // A second on lands past the end of the frames: the rider stays.
        double before = chassis_x(watched);
        // t = 12 + 128 - 2 = 138, while the file ends after record 39. The clock moves all the
        // same.
        seek_replay(1.0);
        EXPECT_EQ(race_tick, 12 + 128);
        EXPECT_EQ(chassis_x(watched), before);
        race_tick = 12;
        // One tick is 1/128 = 0.0078125 seconds, so the step is three ticks back; records 7 and 8
        // are read and x = 3 x 8 = 24.
        seek_replay(-0.0078125 * 3); // t = 12 - 3 - 2 = 7
        EXPECT_EQ(race_tick, 9);
        EXPECT_NEAR(chassis_x(watched), x_of(24.0), 1e-6);
        // The next tick goes on from there.
        read_replay_tick();
        // Seeking leaves the file just behind the last record it read, so the next one is record
        // 9, x = 27.
        EXPECT_NEAR(chassis_x(watched), x_of(27.0), 1e-6);

        close_replay_reader();
        destroy_bike(watched);
        // Cleared because the next version puts a new bike here, and TearDown would otherwise
        // destroy the old one twice.
        riders[2] = nullptr;
    }
}

// Tries each obstacle by itself, then seeks once more with both gone, which shows that the clock
// stood still because of them and not for want of a playable file.
TEST_F(playback, NoSeekWhileRecordingOrWithARiderNotFromTheReplay)
{
    make_replay(5, 40);
    race_tick = 30;
    add_rider(0, 2, "crf450(2013)", "5", 50);
    seek_replay(-0.0625);
    EXPECT_EQ(race_tick, 30);
    destroy_bike(riders[0]);
    riders[0] = nullptr;
    rider_kinds[0] = 1;

    open_replay_writer();
    ASSERT_NE(replay_out, nullptr);
    seek_replay(-0.0625);
    EXPECT_EQ(race_tick, 30);
    close_replay_writer();
    seek_replay(-0.0625);
    // 0.0625 seconds are 8 ticks, so the clock goes to 22.
    EXPECT_EQ(race_tick, 30 - 8);
}

// With no riders a tick has no records at all. Reading must leave the bike alone, and seeking must
// still move the clock, here by 0.25 x 128 = 32 ticks.
TEST_F(playback, AReplayWithoutRidersPlaysNoFrames)
{
    watched = add_rider(2, 1, "crf450(2013)", "1", 100);
    write_replay("empty.krdemo", "KR05 0 0 3 1700\nrabbithill\n");
    playback_file = "@demos/empty.krdemo";
    ASSERT_EQ(open_replay_reader(), 1);
    double x = chassis_x(watched);
    for (int t = 0; t < 4; ++t)
        read_replay_tick();
    EXPECT_EQ(chassis_x(watched), x);
    race_tick = 50;
    seek_replay(-0.25);
    EXPECT_EQ(race_tick, 50 - 32);
    EXPECT_EQ(chassis_x(watched), x);
}

TEST_F(replay_fixture, ANamedDemoTakesTheDefaultReplaysPlaceAndNeverReplacesOne)
{
    add_rider(0, 0, "crf450(2013)", "7", 100);
    // Leaves the writer open, because the demo name has to be set before close_replay_writer,
    // which does the renaming.
    auto record = [&](int ticks) {
        open_replay_writer();
        ASSERT_NE(replay_out, nullptr);
        for (int t = 0; t < ticks; ++t)
            write_replay_tick();
    };
    record(3);
    strcpy(demo_name, "race1.krdemo");
    close_replay_writer();
    // The name is used up by one close, whether the rename works or is refused, so it cannot carry
    // over to the next race.
    EXPECT_EQ(demo_name[0], 0);
    std::string first = kr_test::read_file(user_file("demos/race1.krdemo"));
    EXPECT_FALSE(first.empty());
    EXPECT_TRUE(kr_test::read_file(user_file("demos/default.krdemo")).empty());

    // The next race records a new default replay; naming it like the first
    // keeps the first and leaves the new one as the default.
    record(5);
    strcpy(demo_name, "race1.krdemo");
    close_replay_writer();
    EXPECT_EQ(kr_test::read_file(user_file("demos/race1.krdemo")), first);
    std::string second = kr_test::read_file(user_file("demos/default.krdemo"));
    // Five ticks against three: the larger size shows that the default file is the new recording.
    EXPECT_GT(second.size(), first.size());
    EXPECT_TRUE(console_has("Can't rename the demo to 'race1.krdemo'\n")) << last_console_line();

    // Names that would leave demos/ are refused.
    for (const char *name : {"../escape.krdemo", ".hidden.krdemo", "sub/x.krdemo", "c:x.krdemo"}) {
        record(1);
        strcpy(demo_name, name);
        close_replay_writer();
        EXPECT_EQ(demo_name[0], 0);
        // From demos/, the first of these names would land here, one folder up.
        EXPECT_TRUE(kr_test::read_file(user_file("escape.krdemo")).empty());
        EXPECT_FALSE(kr_test::read_file(user_file("demos/default.krdemo")).empty());
    }
}

TEST_F(replay_fixture, AReplayThatDidNotReachTheDiskIsSaidSo)
{
    add_rider(0, 0, "crf450(2013)", "7", 100);
    auto record = [&] {
        open_replay_writer();
        ASSERT_NE(replay_out, nullptr);
        write_replay_tick();
        close_replay_writer();
    };
    record();
    // Checked after a good write first, so the message found at the end must come from the failed
    // one.
    EXPECT_FALSE(console_has("Can't write the replay"));

    // A full disk takes nothing.
    ASSERT_EQ(unlink(user_file("demos/default.krdemo").c_str()), 0);
    // The link takes the name the writer opens. /dev/full can be opened like a file, but each
    // write to it fails for lack of space.
    ASSERT_EQ(symlink("/dev/full", user_file("demos/default.krdemo").c_str()), 0);
    record();
    EXPECT_EQ(replay_out, nullptr);
    EXPECT_TRUE(console_has("Can't write the replay")) << last_console_line();
}

// In a time trial the files are in the track's own folder: the writer makes lastlap.krdemo and the
// reader opens fastlap.krdemo, with playback_file left null.
TEST_F(replay_fixture, ATimeTrialRecordsTheLapAndPlaysTheFastestLap)
{
    add_rider(0, 0, "crf450(2013)", "7", 100);
    time_trial_mode = 1;
    open_replay_writer();
    ASSERT_NE(replay_out, nullptr);
    write_replay_tick();
    close_replay_writer();
    std::string lap = kr_test::read_file(user_file("rabbithill/lastlap.krdemo"));
    // The 30 characters are the 16 of the first line, the 11 of the track line, both with their
    // newlines, and the first three of the bike name.
    EXPECT_EQ(lap.substr(0, 30), "KR05 1 0 3 1700\nrabbithill\ncrf");
    EXPECT_EQ(open_replay_reader(), 0); // no fastest lap yet
    // No lap is ridden here, so the recorded one is copied into place by hand.
    home.write("Kestrun/rabbithill/fastlap.krdemo", lap);
    EXPECT_EQ(open_replay_reader(), 1);
    EXPECT_EQ(replay_rider_count, 1);
}

TEST_F(replay_fixture, OnlineTheWriterLagsBy127TicksAndBlanksARiderThatHasLeft)
{
    add_rider(0, 0, "crf450(2013)", "7", 100);
    add_rider(1, 1, "kx450f(2013)", "8", 120);
    add_rider(2, 2, "crf450(2013)", "9", 140);
    net_socket = 1000; // never used: only "connected" is asked
    client_slot = 0;
    net_start_position = 3; // racing: every rider is recorded
    reset_frame_history();
    // Each slot's history holds frames of its own bytes for ticks 60..80.
    auto marked = [](int32_t slot, int32_t tick) {
        frame f;
        // Neighbouring slots differ by 16 in each byte and neighbouring ticks by 1, so a frame
        // from the wrong slot or tick shows. Values run from 60 to 150: none wraps round, and none
        // is zero like the blanked bytes.
        for (size_t k = 0; k < f.size(); ++k)
            f[k] = (uint8_t)(16 * slot + k + tick);
        return f;
    };
    for (int32_t tick = 60; tick <= 80; ++tick)
        for (int32_t slot = 0; slot < 3; ++slot)
            push_frame_history(slot, tick, marked(slot, tick).data());
    open_replay_writer();
    ASSERT_NE(replay_out, nullptr);
    race_tick = 126; // nothing before there is a tick 127 ticks back
    write_replay_frame_online();
    // Tick 200 writes the frames of tick 73; rider 1 was last heard of a
    // second ago, rider 0 is the local one.
    race_tick = 200;
    // The local rider is not blanked, however old its entry here is.
    slot_last_tick[0] = 0;
    slot_last_tick[1] = 200 - 128;
    // One tick inside the limit: 127 ticks of silence still count as present, 128 do not.
    slot_last_tick[2] = 200 - 127;
    write_replay_tick();
    race_tick = 201;
    // Rider 1 has been heard from again, so its frame for this tick is expected whole.
    slot_last_tick[1] = slot_last_tick[2] = 201 - 127;
    write_replay_tick();
    close_replay_writer();
    // The connection state is put back before the file is checked, since a failed ASSERT there
    // returns at once and would leave it to the next test.
    net_socket = -1;
    client_slot = no_slot;
    net_start_position = no_slot;
    reset_frame_history();
    memset(slot_last_tick, 0, sizeof slot_last_tick);

    std::string file = kr_test::read_file(user_file("demos/default.krdemo"));
    ASSERT_EQ(file.compare(0, 7, "KR05 3 "), 0) << file;
    ASSERT_GT(file.size(), 2u * 3 * bike_frame_size);
    // Counted back from the end, so the header's length is not needed: 2 ticks x 3 riders x 39
    // bytes = 234.
    size_t start = file.size() - 2 * 3 * bike_frame_size;
    for (int32_t t = 0; t < 2; ++t)
        for (int32_t slot = 0; slot < 3; ++slot) {
            frame want = marked(slot, 73 + t);
            if (t == 0 && slot == 1) {
                // A rider who has left keeps its record, so the frames stay aligned, but the first
                // nine bytes and the last two are zero. The rest still comes from the history.
                std::fill(want.begin(), want.begin() + 9, 0);
                want[37] = want[38] = 0;
            }
            // Records go by tick and then by slot: slot 2 of the second tick is record 5, at start
            // + 195.
            size_t at = start + (size_t)(t * 3 + slot) * bike_frame_size;
            EXPECT_EQ(file.substr(at, bike_frame_size), bytes(want.data(), want.size())) << "tick " << t << " slot " << slot;
        }
}

} // namespace
