// Engine sound files without a device: the pipe's taps, the .braap search
// and its lines, sound tables with their shared recordings, and every way
// a table file can be bad.
#include "sound_fixture.h"

#include <cmath>
#include <filesystem>

namespace {

using sound_test::printed;
using sound_test::raw_bytes;
using sound_test::write_data;

using engine_files = sound_test::bike_scene;

// Tables are compared by pointer, so both voices must share one loaded table, not equal copies.
// The tap arrays are compared byte for byte, with no rounding allowed.
void expect_same_params(const engine_voice_params &a, const engine_voice_params &b)
{
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.firings_per_rev, b.firings_per_rev);
    EXPECT_EQ(a.low_torque, b.low_torque);
    EXPECT_EQ(a.high_torque, b.high_torque);
    EXPECT_EQ(a.min_rpm, b.min_rpm);
    EXPECT_EQ(0, memcmp(a.tap_delay, b.tap_delay, sizeof a.tap_delay));
    EXPECT_EQ(0, memcmp(a.tap_gain, b.tap_gain, sizeof a.tap_gain));
    // The counts are asserted first because they give the lengths for the two memcmp calls below:
    // an unequal count returns from this helper before more values are read than the other list
    // holds. The calling test goes on after such a return.
    ASSERT_EQ(a.bias_count, b.bias_count);
    ASSERT_EQ(a.scale_count, b.scale_count);
    EXPECT_EQ(0, memcmp(a.bias, b.bias, sizeof(float) * (size_t)a.bias_count));
    EXPECT_EQ(0, memcmp(a.scale, b.scale, sizeof(float) * (size_t)a.scale_count));
}

// Turns the stored taps back into delays in samples. A tap is kept as engine_ring_size minus its
// delay, so the longest delay is the smallest stored number. The result keeps the order of the
// taps.
std::vector<int32_t> delays(const engine_voice_params &p)
{
    std::vector<int32_t> d;
    for (int32_t t : p.tap_delay)
        d.push_back(engine_ring_size - t);
    return d;
}

// Longest first, from tap 0 to tap 15. The first entry, 386, is also what a pipe of length 5 gives
// when a single tap takes its whole length.
const std::vector<int32_t> four_stroke_delays = {386, 382, 377, 373, 368, 363, 359, 354,
                                                 349, 345, 340, 335, 330, 325, 320, 315};
const std::vector<int32_t> two_stroke_delays = {135, 133, 132, 130, 129, 127, 126, 124,
                                                123, 121, 120, 118, 116, 115, 113, 112};
// Expected both from set_pipe_taps on a copy of the four-stroke template and from a "pipe 3" line
// on a two-stroke bike, so the delays must depend on the pipe's numbers alone and not on the
// template they replace.
const std::vector<int32_t> pipe_3_delays = {231, 227, 223, 218, 213, 209, 204, 199,
                                            195, 190, 185, 180, 175, 170, 165, 160};

TEST(engine_templates, PipeTapsOfTheBuiltInVoices)
{
    // The gain of the whole pipe is split evenly over the sixteen taps: -0.85 / 16 = -0.053125 for
    // the four-stroke. The 50 cc voice differs from the two-stroke one only in its high torque,
    // 1.5 instead of 3.5.
    struct {
        engine_template_kind kind;
        const std::vector<int32_t> &delays;
        float gain, firings, low, high;
        const char *table;
    } cases[] = {
        {four_stroke_template, four_stroke_delays, -0.85f / 16, 0.5f, -2.5f, 2.5f, "default_four_stroke"},
        {two_stroke_template, two_stroke_delays, -0.75f / 16, 1.0f, -3.5f, 3.5f, "default_two_stroke"},
        {fifty_cc_template, two_stroke_delays, -0.75f / 16, 1.0f, -3.5f, 1.5f, "default_two_stroke"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const engine_voice_params &p = *engine_template(c.kind);
        EXPECT_EQ(delays(p), c.delays);
        for (float g : p.tap_gain)
            EXPECT_FLOAT_EQ(g, c.gain);
        EXPECT_EQ(p.firings_per_rev, c.firings);
        EXPECT_EQ(p.low_torque, c.low);
        EXPECT_EQ(p.high_torque, c.high);
        EXPECT_EQ(p.min_rpm, 1000.0f);
        EXPECT_STREQ(p.table->name, c.table);
        // One bias of 0 and one scale of 1 are the lists a voice keeps when no bias or scale line
        // changes them; the cases in BraapLines expect the same {0} and {1}.
        EXPECT_EQ(p.bias_count, 1);
        EXPECT_EQ(p.bias[0], 0.0f);
        EXPECT_EQ(p.scale_count, 1);
        EXPECT_EQ(p.scale[0], 1.0f);
    }
    EXPECT_FLOAT_EQ(engine_template(four_stroke_template)->tap_gain[0], -0.053125f);
    // One row, load 0 a quarter of load 1, one cycle of 1024 samples.
    const sound_table &t = *engine_template(four_stroke_template)->table;
    ASSERT_EQ(t.rows, 1);
    ASSERT_EQ(t.cols, 2);
    EXPECT_EQ(t.cells[0].load_key, 0.0f);
    EXPECT_EQ(t.cells[1].load_key, 1.0f);
    // Steps of 97 probe eleven samples spread over the cycle, 0 to 970, instead of comparing all
    // 1024.
    for (int i = 0; i < 1024; i += 97)
        EXPECT_FLOAT_EQ(t.cells[0].samples[i], t.cells[1].samples[i] * 0.25f);
    EXPECT_EQ(t.cells[1].sample_count, 1024);
    EXPECT_EQ(t.cells[1].cycles, 1);
}

TEST(engine_templates, SetPipeTapsClampsTapsAndDelays)
{
    // Works on a copy, so the built-in template stays unchanged for other tests. The calls below
    // build on each other, since taps outside a call's range keep what an earlier call gave them.
    engine_voice_params p = *engine_template(four_stroke_template);
    // One tap: the whole pipe, the whole gain.
    set_pipe_taps(&p, 5.0f, 0.918f, -0.85f, 0, 0);
    // The gain is divided by the number of taps in the range, not by sixteen: with first and last
    // both 0, tap 0 alone carries the full -0.85.
    EXPECT_EQ(delays(p)[0], 386);
    EXPECT_FLOAT_EQ(p.tap_gain[0], -0.85f);
    EXPECT_EQ(delays(p)[1], four_stroke_delays[1]) << "taps outside first..last keep their values";

    // first and last clamped into 0..15, last not before first.
    set_pipe_taps(&p, 3.0f, 0.9182072f, -0.85f, -4, 40);
    EXPECT_EQ(delays(p), pipe_3_delays);
    // First 20 is clamped to 15, and last 3 is then raised to it, which leaves the single tap 15.
    // It gets the whole pipe, 386 samples, and the whole gain, -0.5.
    set_pipe_taps(&p, 5.0f, 0.9182072f, -0.5f, 20, 3);
    EXPECT_EQ(delays(p)[15], 386);
    EXPECT_FLOAT_EQ(p.tap_gain[15], -0.5f);

    // Far too long or negative pipes stay inside the ring.
    for (float length : {500.0f, 1e30f, -5.0f}) {
        set_pipe_taps(&p, length, 0.0f, -0.85f, 0, 15);
        for (int32_t t : p.tap_delay) {
            // A stored tap of 1 to engine_ring_size means a delay of engine_ring_size - 1 down to
            // 0. A negative length must end at delay 0, and a huge one at the longest delay the
            // ring can hold.
            EXPECT_GE(t, 1) << length;
            EXPECT_LE(t, engine_ring_size) << length;
        }
    }
}

// For bike-red-2.png the search tries bike-red-2.braap, bike-red.braap and bike.braap, then the
// default file of the bike's class. Each case takes away the longest name left, so the next one
// has to be found.
TEST_F(engine_files, BraapSearchShortensTheGraphicsName)
{
    // Each file present names its own minrpm; absent ones are skipped.
    struct {
        std::vector<std::string> present;
        float min_rpm;
    } cases[] = {
        {{"bike-red-2.braap", "bike-red.braap", "bike.braap"}, 1001},
        {{"bike-red.braap", "bike.braap"}, 1002},
        {{"bike.braap"}, 1003},
        {{}, 1004}, // the class's default
    };
    namespace fs = std::filesystem;
    // This bike is of class 450f, which is why the last fallback is default450f.braap with its
    // 1004.
    rider *r = add_bike("crf450(2013)");
    std::string folder = sound_test::game_data().file("search/");
    write_data("default450f.braap", "minrpm 1004\n");
    for (const auto &c : cases) {
        // Files of the case before would still be found under their longer names and hide the one
        // this case is about.
        fs::remove_all(folder);
        for (const std::string &name : c.present) {
            int rpm = name == "bike-red-2.braap" ? 1001 : name == "bike-red.braap" ? 1002 : 1003;
            write_data("search/graphics/" + name, "minrpm " + std::to_string(rpm) + "\n");
        }
        engine_voice *v = voice_for(r, "@search/graphics/bike-red-2.png");
        EXPECT_EQ(v->params.min_rpm, c.min_rpm) << c.present.size();
    }
    // Only the file part is searched: a '.' or '-' of a folder is not cut.
    write_data("search/graphics.braap", "minrpm 1\n");
    write_data("search/bike.braap", "minrpm 1\n");
    // The two files just written are decoys with minrpm 1. Cutting the first name at the '.' of
    // its folder would reach search/graphics.braap, and cutting the second at the '-' would reach
    // search/bike.braap. The class default's 1004 shows that neither was opened.
    for (const char *graphics : {"@search/graphics.v2/bike", "@search/bike-x/red.png"}) {
        engine_voice *v = voice_for(r, graphics);
        EXPECT_EQ(v->params.min_rpm, 1004.0f) << graphics;
    }
    fs::remove_all(folder);
    // A default file left behind would change the voices of other tests with a 450f bike;
    // DefaultFilesAndTemplatesByClass, for one, starts by expecting the bare template.
    fs::remove(sound_test::game_data().file("default450f.braap"));
}

// The bike's class decides two things: the template a voice starts from and the name of the
// default file. Each bike is tried first without that file and then with it.
TEST_F(engine_files, DefaultFilesAndTemplatesByClass)
{
    struct {
        const char *bike, *bike_class;
        engine_template_kind kind;
    } cases[] = {
        {"crf450(2013)", "450f", four_stroke_template}, {"crf250(2013)", "250f", four_stroke_template},
        {"cr250(2007)", "250", two_stroke_template},    {"kx125", "125", two_stroke_template},
        {"rs50cr", "50", fifty_cc_template},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bike);
        rider *r = add_bike(c.bike);
        ASSERT_STREQ(rider_bike_class(r), c.bike_class);
        // Without a default file the template stays as it is.
        engine_voice *v = voice_for(r, "@no-such-graphics.png");
        expect_same_params(v->params, *engine_template(c.kind));
        EXPECT_EQ(v->grains[0].samples, engine_template(c.kind)->table->cells[0].samples);

        std::string name = std::string("default") + c.bike_class + ".braap";
        write_data(name, std::string("hightorque 9 # ") + c.bike_class + "\n");
        // With no graphics name there is nothing to shorten, so the search goes straight to the
        // class's default file.
        v = voice_for(r, nullptr);
        EXPECT_EQ(v->params.high_torque, 9.0f);
        // A file was found: its pipe is silent until a pipe line says otherwise.
        for (float g : v->params.tap_gain)
            EXPECT_EQ(g, 0.0f);
        // Removed at once, so that no later voice of this class picks it up.
        std::filesystem::remove(sound_test::game_data().file(name));
    }
    // No rider: the four-stroke template, and no default file.
    engine_voice *v = voice_for(nullptr, nullptr);
    expect_same_params(v->params, *engine_template(four_stroke_template));
}

// A kx125 starts from the two-stroke template, so values that a text does not set stay at 1000,
// -3.5 and 3.5, while the tap gains are 0 because a file was found. Each case's text goes into a
// file of its own.
TEST_F(engine_files, BraapLines)
{
    rider *r = add_bike("kx125");
    const float pipe_gain = -0.85f / 16;
    // A list of numbers ends at the first word that does not convert: "scale 1 1.5 x 2" gives {1,
    // 1.5}, and in "pipe 3 nan 5 7 7" the nan drops everything after the 3, so taper, gain and
    // taps take their defaults. A line whose first number fails changes nothing. An indented bias
    // line counts, but an indented pipe line does not.
    struct {
        const char *text;
        std::vector<int32_t> delays; // the first taps' delays
        float gain0, gain15;
        float min_rpm, low, high;
        std::vector<float> bias, scale;
    } cases[] = {
        // pipe 3: taper and gain default, taps 0..15.
        {"pipe 3\n", pipe_3_delays, pipe_gain, pipe_gain, 1000, -3.5f, 3.5f, {0}, {1}},
        {"pipe 5 0.918 -0.85 0 0\n", {386}, -0.85f, 0, 1000, -3.5f, 3.5f, {0}, {1}},
        {"  pipe 3\npipe\n", {}, 0, 0, 1000, -3.5f, 3.5f, {0}, {1}}, // the keyword starts the line
        {"minrpm 1500\nlowtorque -1\nhightorque 4 # comment\n", {}, 0, 0, 1500, -1, 4, {0}, {1}},
        {"bias 100 -100\nscale 1 1.5 x 2\n", {}, 0, 0, 1000, -3.5f, 3.5f, {100, -100}, {1, 1.5f}},
        {"  bias\t7 8\nbiased 9\nscale\n", {}, 0, 0, 1000, -3.5f, 3.5f, {7, 8}, {1}},
        // Numbers that are not finite count as numbers that do not convert.
        {"minrpm nan\nlowtorque inf\nhightorque 1e999\n", {}, 0, 0, 1000, -3.5f, 3.5f, {0}, {1}},
        {"pipe inf\n", {}, 0, 0, 1000, -3.5f, 3.5f, {0}, {1}},
        {"pipe 3 nan 5 7 7\n", pipe_3_delays, pipe_gain, pipe_gain, 1000, -3.5f, 3.5f, {0}, {1}},
        {"bias 10 nan 20\nscale 1e999 2\n", {}, 0, 0, 1000, -3.5f, 3.5f, {10}, {1}},
        {"# pipe 3\nminrpm 2000# x\n", {}, 0, 0, 2000, -3.5f, 3.5f, {0}, {1}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = "lines/case" + std::to_string(n++);
        write_data(name + ".braap", c.text);
        engine_voice *v = voice_for(r, ("@" + name + ".png").c_str());
        const engine_voice_params &p = v->params;
        std::vector<int32_t> d = delays(p);
        // Compares only as many leading taps as the case lists; an empty list checks no delays.
        EXPECT_EQ(std::vector<int32_t>(d.begin(), d.begin() + (ptrdiff_t)c.delays.size()), c.delays);
        EXPECT_FLOAT_EQ(p.tap_gain[0], c.gain0);
        // Tells a full pipe from a partial one: "pipe 5 0.918 -0.85 0 0" sets tap 0 only, so tap
        // 15 stays at the 0 that finding a file gave it.
        EXPECT_FLOAT_EQ(p.tap_gain[15], c.gain15);
        EXPECT_EQ(p.min_rpm, c.min_rpm);
        EXPECT_EQ(p.low_torque, c.low);
        EXPECT_EQ(p.high_torque, c.high);
        EXPECT_EQ(std::vector<float>(p.bias, p.bias + p.bias_count), c.bias);
        EXPECT_EQ(std::vector<float>(p.scale, p.scale + p.scale_count), c.scale);
        EXPECT_EQ(p.table, engine_template(two_stroke_template)->table);
    }
}

TEST_F(engine_files, BiasAndScaleListsStopAtAHundred)
{
    // Each number equals its position, so the 99 at index 99 shows that the first hundred are kept
    // in order and 100 to 119 are dropped.
    std::string numbers;
    for (int i = 0; i < 120; i++) {
        numbers += ' ';
        numbers += std::to_string(i);
    }
    write_data("long/bike.braap", "bias" + numbers + "\nscale" + numbers + "\n");
    engine_voice *v = voice_for(add_bike(), "@long/bike.png");
    EXPECT_EQ(v->params.bias_count, 100);
    EXPECT_EQ(v->params.scale_count, 100);
    EXPECT_EQ(v->params.bias[99], 99.0f);
}

// The raw bytes of a recording that holds one level throughout; these tests need only its length
// and that it can be read.
std::string one_cycle(int samples, int16_t level)
{
    std::vector<int16_t> s(samples, level);
    return raw_bytes(s);
}

// After the header with rows and columns come the rpm keys, the load keys, and then the cells row
// by row. A cell is a remap list closed by -1, its number of cycles and its recording; a leading
// -1 means no remap.
TEST_F(engine_files, TableCellsKeysRemapsAndSharedRecordings)
{
    // Eleven bytes: five 16-bit samples and one byte over, hence the sample_count of 5 below.
    write_data("table/a.raw", raw_bytes({-32768, 0, 16384, 32767, 1}) + "\x05"); // odd byte ignored
    write_data("table/b.raw", one_cycle(400, 100));
    std::string table = write_data("table/t.soundtable",
                                   "SOUNDTABLE 2 3\n"
                                   "1000 6000\n"
                                   "0 0.5 1\n"
                                   "-1 1 @table/a.raw\n"
                                   "3 0 -1 4 @table/b.raw\n"
                                   "-5 9 -1 4.9 @table/b.raw\n"
                                   "-1 2 @table/a.raw -1 1 @table/a.raw -1 1 @table/b.raw\n");
    // The blanks before and after the name must not become part of it, or the file would not be
    // found and the name compared below would differ.
    write_data("table/bike.braap", "soundtable   " + table + "  \t\n");
    engine_voice *v = voice_for(add_bike(), "@table/bike.png");
    const sound_table *t = v->params.table;
    ASSERT_NE(t, nullptr);
    ASSERT_STREQ(t->name, table.c_str());
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->cols, 3);
    const sound_table_cell *cells = t->cells;
    EXPECT_EQ(cells[0].sample_count, 5);
    // Samples are divided by 32768, a power of two, so the results are exact in a float and can be
    // compared with EXPECT_EQ. The largest sample, 32767, stays just below 1.
    const float decoded[] = {-1.0f, 0.0f, 0.5f, 32767.0f / 32768, 1.0f / 32768};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(cells[0].samples[i], decoded[i]);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(cells[i].rpm_key, i < 3 ? 1000.0f : 6000.0f);
        EXPECT_EQ(cells[i].load_key, (float)(i % 3) * 0.5f);
    }
    // The remap list, reduced modulo the cycles.
    ASSERT_EQ(cells[1].remap_count, 2);
    EXPECT_EQ(cells[1].cycles, 4);
    EXPECT_EQ(cells[1].remap[0], 3u);
    EXPECT_EQ(cells[1].remap[1], 0u);
    ASSERT_EQ(cells[2].remap_count, 2);
    EXPECT_EQ(cells[2].cycles, 4);
    // The cast binds before the %, so this is 4294967291 % 4 = 3; the entry 9 becomes 1. The
    // cycles in the file, 4.9, are cut to 4 before the entries are reduced.
    EXPECT_EQ(cells[2].remap[0], (uint32_t)-5 % 4u);
    EXPECT_EQ(cells[2].remap[1], 1u);
    EXPECT_EQ(cells[3].remap, nullptr);
    // Each recording is read once and shared by the cells that name it.
    EXPECT_EQ(cells[0].samples, cells[3].samples);
    EXPECT_EQ(cells[0].samples, cells[4].samples);
    EXPECT_EQ(cells[1].samples, cells[5].samples);
    // The grains start on the first cell.
    for (const engine_grain &g : v->grains) {
        EXPECT_EQ(g.samples, cells[0].samples);
        EXPECT_EQ(g.weight, 0.0f);
        EXPECT_EQ(g.pos, 0u);
        EXPECT_EQ(g.step, 0);
    }

    // Neither the table nor a recording is read again: both stay loaded
    // after their files are gone.
    std::filesystem::remove(sound_test::game_data().file("table/a.raw"));
    std::filesystem::remove(sound_test::game_data().file("table/t.soundtable"));
    EXPECT_EQ(voice_for(add_bike(), "@table/bike.png")->params.table, t);
    // A new table name, so this file is read, but a.raw is already gone: the load succeeds only
    // because the recording is still in memory. Having everything on one line also shows that line
    // breaks in a table are plain white space.
    std::string other = write_data("table/u.soundtable", "SOUNDTABLE 1 1 0 0 -1 1 @table/a.raw\n");
    const sound_table *u = load_sound_table(other.c_str());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->cells[0].samples, cells[0].samples);
    // A newly loaded table goes to the front of the list and links to the one loaded before it.
    EXPECT_EQ(sound_tables, u);
    EXPECT_EQ(u->next, t);
}

TEST_F(engine_files, BadTablesLeaveTheVoiceItsTable)
{
    write_data("bad/s.raw", one_cycle(64, 1000));
    write_data("bad/empty.raw", "");
    write_data("bad/one.raw", "\x01");
    // A null cell_message marks a fault in the header or the keys, before any cell is read.
    // Otherwise the message starts with the (row, column) of the bad cell: in "cutcell", a 2 by 2
    // table whose third cell is cut off, that is (1, 0).
    struct {
        const char *name, *text, *cell_message;
    } cases[] = {
        {"rows0", "SOUNDTABLE 0 2\n0 1\n", nullptr},
        {"cols0", "SOUNDTABLE 2 0\n0 1\n", nullptr},
        {"negative", "SOUNDTABLE -1 2\n", nullptr},
        {"huge", "SOUNDTABLE 65537 1\n", nullptr},
        {"product", "SOUNDTABLE 2147483647 2147483647\n", nullptr},
        {"noheader", "SOUNDTABLE 1\n", nullptr},
        {"header", "SOUNDTAB 1 1\n0 0 -1 1 @bad/s.raw\n", nullptr},
        {"rowkey", "SOUNDTABLE 2 1\n0 x\n0\n-1 1 @bad/s.raw\n-1 1 @bad/s.raw\n", nullptr},
        {"loadkey", "SOUNDTABLE 1 2\n0\n0\n", nullptr},
        {"infinitekey", "SOUNDTABLE 1 1\n1e999\n0\n-1 1 @bad/s.raw\n", nullptr},
        {"cycles0", "SOUNDTABLE 1 1\n0\n0\n-1 0 @bad/s.raw\n", "(0, 0) Error reading '@bad/s.raw'"},
        {"cyclesneg", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @bad/s.raw\n-1 -3 @bad/s.raw\n",
         "(0, 1) Error reading '@bad/s.raw'"},
        {"cyclesnan", "SOUNDTABLE 1 1\n0\n0\n-1 1e999 @bad/s.raw\n", "(0, 0) Error reading '@bad/s.raw'"},
        {"remapword", "SOUNDTABLE 2 1\n0 1\n0\n-1 1 @bad/s.raw\n2 x -1 4 @bad/s.raw\n", "(1, 0) Bad remap entry"},
        {"missing", "SOUNDTABLE 1 1\n0\n0\n-1 1 @bad/none.raw\n", "(0, 0) Error reading '@bad/none.raw'"},
        {"empty", "SOUNDTABLE 1 1\n0\n0\n-1 1 @bad/empty.raw\n", "(0, 0) Error reading '@bad/empty.raw'"},
        {"onebyte", "SOUNDTABLE 1 1\n0\n0\n-1 1 @bad/one.raw\n", "(0, 0) Error reading '@bad/one.raw'"},
        {"outside", "SOUNDTABLE 1 1\n0\n0\n-1 1 @../bad/s.raw\n", "(0, 0) Error reading '@../bad/s.raw'"},
        {"noname", "SOUNDTABLE 1 1\n0\n0\n-1 1\n", "(0, 0) Error reading ''"},
        {"cutremap", "SOUNDTABLE 1 2\n0\n0 1\n1 2 -1 4 @bad/s.raw\n3 ", "(0, 1) Bad remap entry"},
        {"cutcell", "SOUNDTABLE 2 2\n0 1\n0 1\n-1 1 @bad/s.raw\n-1 1 @bad/s.raw\n-1 1", "(1, 0) Error reading ''"},
    };
    rider *r = add_bike("crf450(2013)");
    // The voice's table before each bad one: a good table from the same file.
    std::string good = write_data("bad/good.soundtable", "SOUNDTABLE 1 1\n0\n0\n-1 1 @bad/s.raw\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = write_data(std::string("bad/") + c.name + ".soundtable", c.text);
        // The good table is set first, so a failed load must leave that one in place instead of
        // the template's. The minrpm line comes last to show that reading goes on after the error.
        write_data(std::string("bad/") + c.name + ".braap",
                   "soundtable " + good + "\nsoundtable " + table + "\nminrpm 1234\n");
        // Several cases expect the same text, such as "(0, 0) Error reading '@bad/s.raw'", so a
        // line left from an earlier case could pass for this one's.
        clear_console_lines();
        engine_voice *v = voice_for(r, (std::string("@bad/") + c.name + ".png").c_str());
        EXPECT_TRUE(printed("Error reading '" + table + "'"));
        if (c.cell_message) {
            EXPECT_TRUE(printed(c.cell_message));
        }
        ASSERT_NE(v->params.table, nullptr);
        EXPECT_STREQ(v->params.table->name, good.c_str());
        EXPECT_EQ(v->params.min_rpm, 1234.0f) << "later lines still count";
        // Tables already in the list are reused by name, so a half-read one left there could be
        // handed out by a later load.
        for (const sound_table *t = sound_tables; t; t = t->next)
            EXPECT_STRNE(t->name, table.c_str());
    }
    // A missing table file, and a table name outside the game data.
    write_data("bad/names.braap", "soundtable @bad/none.soundtable\nsoundtable ../x.soundtable\nsoundtable\n");
    clear_console_lines();
    engine_voice *v = voice_for(r, "@bad/names.png");
    EXPECT_TRUE(printed("Error reading '@bad/none.soundtable'"));
    EXPECT_TRUE(printed("Warning: refusing name outside the game data: ../x.soundtable"));
    EXPECT_EQ(v->params.table, engine_template(four_stroke_template)->table);
}

TEST_F(engine_files, FreeingTheTablesEmptiesTheList)
{
    write_data("free/s.raw", one_cycle(8, 1));
    std::string a = write_data("free/a.soundtable", "SOUNDTABLE 1 1 0 0 1 2 -1 1 @free/s.raw\n");
    // Both tables name the same recording, so the free has to cope with samples shared between
    // tables, and with the remap list that only the first one has.
    std::string b = write_data("free/b.soundtable", "SOUNDTABLE 1 1 0 0 -1 1 @free/s.raw\n");
    ASSERT_NE(load_sound_table(a.c_str()), nullptr);
    ASSERT_NE(load_sound_table(b.c_str()), nullptr);
    free_engine_sound_tables();
    EXPECT_EQ(sound_tables, nullptr);
    // Read again from the file after a free.
    const sound_table *again = load_sound_table(a.c_str());
    ASSERT_NE(again, nullptr);
    // The remap count comes from the file's text, "1 2 -1", so it shows a full new read. A new
    // pointer would prove nothing, since the allocator may hand out the old address again.
    EXPECT_EQ(again->cells[0].remap_count, 2);
}

} // namespace
