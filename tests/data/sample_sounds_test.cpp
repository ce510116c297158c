// The sample engine sounds through the program's loaders: every recording
// decodes to the values sox reads from it, and each class's engine,
// recorded through the readback driver, has the firing rate as its
// fundamental.
#include "support/test_support.h"

#include "platform/audio.h"
#include "sim/race.h"
#include "sim/sim.h"
#include "sound/sound_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares decoded sound tables with sox's output sample by sample, then renders engine voices
// block by block and measures their pitch. The first test parses each table's text for file names
// and pairs them with the loaded cells by position. The second runs in a fixture that keeps the
// ODE world and the readback device in program globals. For each bike and speed it sets the engine
// speed, updates the voice, reads the blocks and hands the bytes to an autocorrelation search.
std::string data_folder() { return std::string(KR_BINARY_DIR) + "/data/"; }

const char *const classes[] = {"450f", "250f", "250", "125", "50"};

// The values sox reads from a raw 16-bit file.
std::vector<double> sox_values(const std::string &path)
{
    std::vector<double> values;
    FILE *p = popen(("sox -t raw -r 44100 -e signed -b 16 -L -c 1 '" + path + "' -t dat -").c_str(), "r");
    if (!p)
        return values;
    char line[256];
    while (fgets(line, sizeof line, p)) {
        double time, value;
        // The dat output opens with header lines marked by ';', which must not count as samples.
        if (line[0] != ';' && sscanf(line, "%lf %lf", &time, &value) == 2)
            values.push_back(value);
    }
    pclose(p);
    return values;
}

TEST(SampleSounds, EveryRecordingDecodesAsSoxReadsIt)
{
    if (kr_test::run_command("sox --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox not installed";
    int checked = 0;
    for (const char *bike_class : classes) {
        SCOPED_TRACE(bike_class);
        std::string name = std::string("@sounds/") + bike_class + ".soundtable";
        const sound_table *table = load_sound_table(name.c_str());
        ASSERT_NE(table, nullptr);
        // The cells' files in row-major order, as the table lists them.
        std::string text = kr_test::read_file(data_folder() + name.substr(1));
        // In "3 4000 @sounds/a.raw" group 2 is "sounds/a.raw", without the '@', ready to append to
        // the data folder.
        std::regex cell_line("-?[0-9]+ +([0-9.]+) +@(\\S+)");
        int cell = 0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), cell_line); it != std::sregex_iterator();
             ++it, ++cell) {
            // Checked before the cell is indexed, since the text may list more cells than the
            // table holds.
            ASSERT_LT(cell, table->rows * table->cols);
            const sound_table_cell &c = table->cells[cell];
            std::vector<double> expected = sox_values(data_folder() + (*it)[2].str());
            ASSERT_EQ((size_t)c.sample_count, expected.size()) << (*it)[2];
            for (size_t i = 0; i < expected.size(); i++)
                ASSERT_NEAR(c.samples[i], expected[i], 1e-9) << (*it)[2] << " sample " << i;
            checked++;
        }
        // Catches the opposite case, a text with fewer matching cells than the table.
        EXPECT_EQ(cell, table->rows * table->cols);
    }
    EXPECT_EQ(checked, 60);
}

class SampleEngines : public ::testing::Test {
protected:
    static void SetUpTestSuite() { dInitODE2(0); }
    static void TearDownTestSuite() { dCloseODE(); }
    void SetUp() override
    {
        ode_world = dWorldCreate();
        contact_group = dJointGroupCreate(0);
        audio_out = open_audio_readback(nullptr, 88320, 690);
    }
    void TearDown() override
    {
        // Also runs when an ASSERT ends the test early with a voice still active. After a full run
        // it meets voices already released, so a second release must stay harmless.
        for (engine_voice &v : engine_voices)
            release_engine_voice(&v);
        close_audio(audio_out);
        audio_out = nullptr;
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        ode_world = nullptr;
        contact_group = nullptr;
    }
};

// The period, in samples at 44100 Hz (every other output frame), with the
// highest normalised autocorrelation of the left channel between `shortest`
// and `longest`, refined between its neighbours.
double strongest_period(const std::vector<uint8_t> &stereo, int shortest, int longest)
{
    std::vector<double> x;
    for (size_t i = 0; i < stereo.size(); i += 4)
        x.push_back(stereo[i] - 128.0);
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= (double)x.size();
    // Running sums of squares: the energy of samples i to j-1 is energy[j] - energy[i], so no lag
    // needs a second loop.
    std::vector<double> energy(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); i++) {
        x[i] -= mean;
        energy[i + 1] = energy[i] + x[i] * x[i];
    }
    // The same number of products for every lag; at lag longest + 1 the last index is exactly
    // x.size() - 1. The recording must hold more than longest + 1 samples, or this unsigned
    // subtraction wraps.
    size_t span = x.size() - (size_t)longest - 1;
    std::vector<double> score((size_t)longest + 2, -2.0);
    for (int lag = shortest - 1; lag <= longest + 1; lag++) {
        double xy = 0;
        for (size_t i = 0; i < span; i++)
            xy += x[i] * x[i + (size_t)lag];
        score[(size_t)lag] = xy / std::sqrt(energy[span] * (energy[span + (size_t)lag] - energy[(size_t)lag]));
    }
    int best = shortest;
    for (int lag = shortest; lag <= longest; lag++)
        if (score[(size_t)lag] > score[(size_t)best])
            best = lag;
    double a = score[(size_t)best - 1], b = score[(size_t)best], c = score[(size_t)best + 1];
    // Vertex of the parabola through the three scores: 0.80, 0.90, 0.86 give -0.14 and a shift of
    // +0.21 samples. Without a downward curve the whole lag stands.
    double denominator = a - 2 * b + c;
    return best + (denominator < 0 ? 0.5 * (a - c) / denominator : 0.0);
}

TEST_F(SampleEngines, FundamentalIsTheFiringRate)
{
    ASSERT_NE(audio_out, nullptr);
    struct {
        const char *bike;
        double firings_per_rev;
    } bikes[] = {{"crf450(2013)", 0.5}, {"crf250(2013)", 0.5}, {"cr250(2007)", 1.0}, {"kx125", 1.0}, {"rs50cr", 1.0}};
    // Each bike and speed pair takes a fresh slot, 0 to 9.
    int32_t slot = 0;
    for (const auto &b : bikes)
        for (double rpm : {4000.0, 9000.0}) {
            SCOPED_TRACE(std::string(b.bike) + " " + std::to_string(rpm));
            rider *r = create_bike(b.bike, slot, "1", nullptr, nullptr, nullptr, nullptr);
            engine_voice *v = &engine_voices[slot++];
            init_engine_voice(v, r, nullptr);
            // With the template's own table, the pitch measured below would say nothing about this
            // class's recordings.
            ASSERT_NE(v->params.table, engine_template(four_stroke_template)->table) << "the class's sample table";
            const dReal *at = dBodyGetPosition(rider_frame_body(r));
            for (int i = 0; i < 3; i++)
                camera_position[i] = (float)at[i];
            r->throttle = 1.0f;
            std::vector<uint8_t> recorded;
            for (int frame = 0; frame < 96; frame++) { // 1.5 s
                // Rpm to radians per second, dividing by 60 / (2 pi): 4000 rpm is about 418.9.
                r->engine_speed = (float)(rpm / 9.549296585513721);
                update_engine_voice(r, v, slot, 1.0f);
                for (int k = 0; k < 2; k++) {
                    const uint8_t *block = read_audio_block(audio_out);
                    // Drops the first half second; the other 64 frames leave 44160 left-channel
                    // samples.
                    if (frame >= 32)
                        recorded.insert(recorded.end(), block, block + 690 * 2);
                }
            }
            release_engine_voice(v);
            destroy_bike(r);
            double expected = rpm * b.firings_per_rev / 60;
            double period = 44100 / expected;
            // The range leaves out half and double the period, as a repeating sound also matches
            // itself at multiples of its period. For 4000 rpm at 0.5 firings, 33.3 Hz is 1323
            // samples, searched from 793 to 2116.
            double found = strongest_period(recorded, (int)(period * 0.6), (int)(period * 1.6));
            EXPECT_NEAR(44100 / found, expected, expected * 0.01);
        }
}

} // namespace
