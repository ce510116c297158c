// Engine voices through the real readback driver: a bike from create_bike
// held at a set rpm, the mix recorded and measured with sox (pitch, Doppler,
// level, pan), and single firings stepped one at a time.
#include "sound_fixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

using sound_test::write_data;

// Only the exit status counts: 0 means the shell found sox and it ran.
bool have_sox()
{
    return kr_test::run_command("sox --version >/dev/null 2>&1") == 0;
}

// `name` goes into the pattern unescaped, so callers can pass regex parts such as \s+, and a colon
// must follow it directly. No match gives NAN, which fails the numeric checks it reaches.
double stat_value(const std::string &text, const char *name)
{
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(std::string(name) + ":\\s*(-?[0-9.]+)")))
        return NAN;
    return std::stod(m[1]);
}

// 60 / (2 pi): 6000 rpm is 6000 / 9.5493 = 628.3 rad/s, the unit of engine_speed.
constexpr double rpm_per_rad_s = 9.549296585513721;

class engine_voice_scene : public sound_test::bike_scene {
protected:
    kr_test::temp_dir dir;

    void SetUp() override
    {
        bike_scene::SetUp();
        // The camera is global state that outlives a test, and the level test leaves it turned, so
        // each test starts again at the origin, at rest and unrotated.
        camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;
        camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0.0f;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        memcpy(camera_rotation, identity, sizeof identity);
    }

    /// One sine cycle of 1024 samples made by sox, in a 1 x 1 table, no pipe.
    std::string sine_graphics()
    {
        // The files live in the program-wide data folder, so sox runs for the first caller and
        // later calls reuse the result.
        std::string raw = sound_test::game_data().file("voice/sine.raw");
        if (!std::ifstream(raw)) {
            // Writing an empty file first creates the voice folder, which sox needs for its
            // output.
            sound_test::game_data().write("voice/sine.raw", "");
            // 44100 / 1024 = 43.06640625 Hz, so the 1024 samples hold exactly one cycle and repeat
            // without a jump.
            EXPECT_EQ(kr_test::run_command("sox -D -r 44100 -n -b 16 -e signed -L -t raw " + raw +
                                           " synth 1024s sine 43.06640625 vol 0.9"),
                      0);
            std::string table = write_data("voice/sine.soundtable", "SOUNDTABLE 1 1\n0\n0\n-1 1 @voice/sine.raw\n");
            write_data("voice/sine.braap", "minrpm 1000\nsoundtable " + table + "\n");
        }
        return "@voice/sine.png";
    }

    /// The frame body's position and velocity.
    static void place_bike(rider *r, const float position[3], const float velocity[3])
    {
        dBodyID body = rider_frame_body(r);
        dBodySetPosition(body, position[0], position[1], position[2]);
        dBodySetLinearVel(body, velocity[0], velocity[1], velocity[2]);
    }

    static void hold_rpm(rider *r, double rpm) { r->engine_speed = (float)(rpm / rpm_per_rad_s); }

    /// `seconds` of frames of two ticks each: the voice updated, two blocks
    /// read; the recording's path.
    std::string record(rider *r, engine_voice *v, double rpm, double seconds, const char *name = "engine.raw")
    {
        std::ofstream out(dir.file(name), std::ios::binary);
        // 88320 / 690 = 128 blocks a second, so two blocks a frame make 64 frames a second: 3
        // seconds is 192 frames. A block is 690 stereo pairs of 8-bit samples, 1380 bytes.
        int frames = (int)(seconds * 64);
        for (int f = 0; f < frames; f++) {
            hold_rpm(r, rpm);
            update_engine_voice(r, v, r->slot, 1.0f);
            for (int b = 0; b < 2; b++)
                out.write((const char *)read_audio_block(audio_out), 690 * 2);
        }
        return dir.file(name);
    }

    /// sox's statistics of one channel after the first half second; `rate`
    /// is what sox is told the recording's rate is.
    std::string stat(const std::string &path, int channel, const std::string &effects = "", int rate = 88320)
    {
        std::string out = dir.file("stat.txt");
        // The trim is given in samples, 44160 being half a second at 88320 Hz, so it cuts the same
        // stretch whatever `rate` says. remix picks 1 for left or 2 for right, and sox prints its
        // statistics on stderr, hence the redirection.
        std::string command = "sox -t raw -r " + std::to_string(rate) + " -e unsigned-integer -b 8 -c 2 " + path +
                              " -n trim 44160s remix " + std::to_string(channel) + effects +
                              " stat 2>" + out;
        EXPECT_EQ(kr_test::run_command(command), 0);
        return kr_test::read_file(out);
    }

    /// The rough frequency with the level steps filtered out (a band around
    /// `expected`). sox prints it in whole hertz: told a rate 100 times the
    /// real one, it gives hundredths.
    double frequency(const std::string &path, double expected)
    {
        char band[64];
        // With the rate told 100 times too high, these limits are 0.5 to 1.6 times `expected`. For
        // 100 Hz the band is 5000-16000, sox reports about 10000, and dividing by 100 gives
        // 100.00.
        snprintf(band, sizeof band, " sinc %.0f-%.0f", expected * 50, expected * 160);
        return stat_value(stat(path, 1, band, 8832000), "Rough\\s+frequency") / 100;
    }

    /// Make the next update synthesise exactly one sample, which fires.
    static void next_update_fires(engine_voice *v)
    {
        // An update fills the ring up to 4410 samples past the play position, so starting one
        // short leaves one sample: position 0 gives write_pos 4409.
        v->write_pos = ((get_sound_position(v->sound) + 4410 - 1) % engine_ring_size + engine_ring_size) %
                       engine_ring_size;
        // One below 2^24, so the next forward step carries the phase over the firing point.
        v->phase = (1 << 24) - 1;
    }
};

// The recorded pitch must be rpm times firings per turn over 60, within 1%: 6000 rpm gives 50 Hz
// for the crf450, which fires every second turn, and 100 Hz for the kx125. The lowest pitches get
// longer recordings, which leaves enough cycles to measure.
TEST_F(engine_voice_scene, PitchIsTheFiringRate)
{
    if (!have_sox())
        GTEST_SKIP() << "sox not installed";
    open_readback();
    struct {
        const char *bike;
        double rpm, firings_per_rev, seconds;
    } cases[] = {
        {"crf450(2013)", 3000, 0.5, 4.5}, {"crf450(2013)", 6000, 0.5, 3}, {"crf450(2013)", 12000, 0.5, 3},
        {"kx125", 3000, 1.0, 3},          {"kx125", 6000, 1.0, 3},        {"kx125", 12000, 1.0, 3},
        // Below minrpm the engine is heard at minrpm.
        {"kx125", 600, 1.0, 6},
    };
    std::string graphics = sine_graphics();
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.bike) + " " + std::to_string(c.rpm));
        rider *r = add_bike(c.bike);
        engine_voice *v = voice_for(r, graphics.c_str());
        const dReal *at = dBodyGetPosition(rider_frame_body(r));
        for (int i = 0; i < 3; i++)
            camera_position[i] = (float)at[i];
        double expected = std::max(c.rpm, 1000.0) * c.firings_per_rev / 60;
        EXPECT_NEAR(frequency(record(r, v, c.rpm, c.seconds), expected), expected, expected * 0.01);
        // Each case adds a bike in a new slot, so a voice left playing would be mixed into the
        // next recording.
        release_engine_voice(v);
    }
}

TEST_F(engine_voice_scene, DopplerBetweenBikeAndCamera)
{
    if (!have_sox())
        GTEST_SKIP() << "sox not installed";
    open_readback();
    // Speed of sound in feet a second. A moving bike divides by 1 - v/c and a moving camera
    // multiplies by 1 + v/c, so the same 100 ft/s of closing speed gives 1.096 and 1.088; the 0.5%
    // tolerance tells them apart.
    const double c = 1140.63;
    struct {
        const char *what;
        float bike_velocity, camera_velocity; // along z; the camera is 20 ft down +z
        double shift;
    } cases[] = {
        {"still", 0, 0, 1.0},
        {"bike coming", 100, 0, 1 / (1 - 100 / c)},
        {"bike going away", -100, 0, 1 / (1 + 100 / c)},
        {"camera coming", 0, -100, 1 + 100 / c},
    };
    rider *r = add_bike("kx125");
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        engine_voice *v = voice_for(r, sine_graphics().c_str());
        const float at[3] = {0, 0, 0}, velocity[3] = {0, 0, k.bike_velocity};
        place_bike(r, at, velocity);
        camera_position[2] = 20;
        camera_velocity[2] = k.camera_velocity;
        double expected = 100 * k.shift; // 6000 rpm, one firing a turn
        EXPECT_NEAR(frequency(record(r, v, 6000, 3), expected), expected, expected * 0.005);
        // The shift is applied as the playback rate, cut to whole hertz: the coming bike gives
        // 48337.
        EXPECT_EQ(((mixer_voice *)v->sound)->voice_rate, (int32_t)(44100 * k.shift));
    }
}

TEST_F(engine_voice_scene, LevelFallsWithDistanceAndPansToTheBike)
{
    if (!have_sox())
        GTEST_SKIP() << "sox not installed";
    open_readback();
    rider *r = add_bike("kx125");
    engine_voice *v = voice_for(r, sine_graphics().c_str());
    const float still[3] = {0, 0, 0};
    auto rms = [&](const float where[3], const char *name, double out[2]) {
        place_bike(r, where, still);
        std::string path = record(r, v, 6000, 2, name);
        for (int channel = 1; channel <= 2; channel++)
            out[channel - 1] = stat_value(stat(path, channel), "RMS\\s+amplitude");
    };

    // At the camera: 44100 Hz, full volume, centre pan.
    double near[2], far[2], right[2];
    const float at_camera[3] = {0, 0, 0.01f};
    rms(at_camera, "near.raw", near);
    // Points at the live mixer voice, so later checks through `m` see the values of the latest
    // update.
    const mixer_voice *m = (const mixer_voice *)v->sound;
    EXPECT_EQ(m->voice_rate, 44100);
    EXPECT_EQ(m->volume, 32767);
    EXPECT_EQ(m->pan, 0);
    EXPECT_GT(near[0], 0.1);
    EXPECT_NEAR(near[0], near[1], near[0] * 0.01);

    // 49 ft ahead: half the volume, the mixer's levels rounding down (7 of 15).
    const float ahead[3] = {0, 0, -49};
    rms(ahead, "far.raw", far);
    EXPECT_EQ(m->volume, 16383);
    for (int channel = 0; channel < 2; channel++) {
        // 7 / 15 = 0.467 falls inside these limits; 8 / 15 = 0.533 would not.
        EXPECT_GT(far[channel] / near[channel], 0.4) << channel;
        EXPECT_LT(far[channel] / near[channel], 0.5) << channel;
    }

    // On the camera's right (its first column) the right channel is louder.
    camera_rotation[0] = 0; // turned a quarter about y: right = -z
    // Entries 0, 3 and 6 are the right vector, now (0, 0, -1), and 2, 5 and 8 the third column,
    // now (1, 0, 0). With y unchanged they still form a rotation.
    camera_rotation[6] = -1;
    camera_rotation[2] = 1;
    camera_rotation[8] = 0;
    const float on_the_right[3] = {0, 0, -10};
    rms(on_the_right, "right.raw", right);
    EXPECT_GT(m->pan, 32000);
    EXPECT_GT(right[1], 2 * right[0]);
}

TEST_F(engine_voice_scene, FiringsStepThroughBiasRemapAndWeights)
{
    open_readback();
    std::vector<int16_t> four_cycles(4000, 1000);
    write_data("step/four.raw", sound_test::raw_bytes(four_cycles));
    // The remap list 3, 0 ends at -1, and the 4 splits the 4000 samples into cycles of 1000, so
    // cycle 3 starts at sample 3000.
    std::string table = write_data("step/remap.soundtable", "SOUNDTABLE 1 1\n0\n0\n3 0 -1 4 @step/four.raw\n");
    write_data("step/bike.braap", "bias 100 -100\nsoundtable " + table + "\n");
    rider *r = add_bike("crf450(2013)");
    engine_voice *v = voice_for(r, "@step/bike.png");
    read_audio_block(audio_out);
    hold_rpm(r, 6000);
    // Matching last_rpm to the held speed leaves no change of rpm between updates, so the expected
    // frequency can start from a flat 6000.
    v->last_rpm = 6000;
    for (int k = 0; k < 6; k++) {
        SCOPED_TRACE(k);
        next_update_fires(v);
        int32_t before = v->write_pos;
        update_engine_voice(r, v, r->slot, 1.0f);
        ASSERT_EQ(v->write_pos, (before + 1) % engine_ring_size);
        ASSERT_EQ(v->firing_count, k + 1);
        // bias 100, -100, 100, ... before the scale; four-stroke, half a firing a turn.
        float rpm = 6000.0f + (k % 2 ? -100.0f : 100.0f);
        // 6100 rpm gives 50.83 Hz and 5900 gives 49.17.
        EXPECT_NEAR(v->frequency, rpm * 0.5f / 60, 1e-3);
        // A one-cell table: all the weight in grain 3.
        EXPECT_EQ(v->grains[0].weight + v->grains[1].weight + v->grains[2].weight, 0.0f);
        EXPECT_EQ(v->grains[3].weight, 1.0f);
        // Firing k + 1 plays remap[(k + 1) mod 2]: cycles 0 and 3 in turn, 1000 samples each.
        EXPECT_EQ(v->grains[3].pos, (k % 2 ? 3000u : 0u) * 1024u);
        // At 50.83 Hz a cycle of 1000 samples advances 1.1527 samples per output sample; times
        // 1024 that is 1180.3, cut to 1180.
        EXPECT_EQ(v->grains[3].step, (int32_t)(v->frequency / 44100 * 1000 * 1024));
    }
}

TEST_F(engine_voice_scene, EqualTorquesGiveLoadOneAtOrAbove)
{
    open_readback();
    std::vector<int16_t> cycle(512, 8000);
    write_data("load/c.raw", sound_test::raw_bytes(cycle));
    std::string table = write_data("load/t.soundtable", "SOUNDTABLE 1 2\n0\n0 1\n-1 1 @load/c.raw\n-1 1 @load/c.raw\n");
    rider *r = add_bike("crf450(2013)");
    hold_rpm(r, 6000);
    r->throttle = 0.5f;
    float torque = engine_torque(r);
    struct {
        float torques;
        // Grain 3 carries load 1 and grain 1 load 0: an engine torque at or above the shared
        // threshold goes to 3, while a threshold one higher than the torque leaves it at 1.
        int loaded_grain;
    } cases[] = {{torque, 3}, {torque - 1, 3}, {torque + 1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.torques);
        char text[256];
        // Nine significant digits bring a float back exactly, so the equal case is still equal
        // after the trip through text.
        snprintf(text, sizeof text, "lowtorque %.9g\nhightorque %.9g\npipe 3\nsoundtable %s\n", c.torques, c.torques,
                 table.c_str());
        write_data("load/bike.braap", text);
        engine_voice *v = voice_for(r, "@load/bike.png");
        read_audio_block(audio_out);
        for (int k = 0; k < 3; k++) {
            next_update_fires(v);
            update_engine_voice(r, v, r->slot, 1.0f);
        }
        for (int g = 0; g < 4; g++)
            EXPECT_EQ(v->grains[g].weight, g == c.loaded_grain ? 1.0f : 0.0f) << g;
        for (int f = 0; f < 20; f++) {
            update_engine_voice(r, v, r->slot, 1.0f);
            read_audio_block(audio_out);
        }
        // Equal torques leave a range of zero; dividing by it could put NaN or infinity in the
        // ring.
        for (float s : v->ring)
            ASSERT_TRUE(std::isfinite(s));
        release_engine_voice(v);
    }
}

TEST_F(engine_voice_scene, AStallLongerThanTheRingGoesOnAtWritePos)
{
    open_readback();
    rider *r = add_bike("crf450(2013)");
    engine_voice *v = voice_for(r, nullptr);
    for (int f = 0; f < 40; f++) {
        hold_rpm(r, 5000);
        update_engine_voice(r, v, r->slot, 1.0f);
        read_audio_block(audio_out);
        read_audio_block(audio_out);
    }
    // More than 32768 samples played with no update.
    for (int b = 0; b < 110; b++)
        read_audio_block(audio_out);
    // 110 blocks are 75900 output samples, 0.86 s, or about 37900 at 44100 Hz: more than one lap
    // of the ring. Both values are read before the update moves write_pos.
    int32_t start = v->write_pos;
    int32_t position = get_sound_position(v->sound);
    // The distance is taken modulo the ring, so a full lap lost in the stall does not show. With
    // 32768 samples, start 30000 and position 1000: 5410 - 30000 = -24590, wrapped to 8178, which
    // is under the 8820 one update writes at most.
    int32_t needed = ((position + 4410 - start) % engine_ring_size + engine_ring_size) % engine_ring_size;
    update_engine_voice(r, v, r->slot, 1.0f);
    int32_t written = std::min(needed, 8820);
    EXPECT_EQ(v->write_pos, (start + written) % engine_ring_size);
    const uint8_t *data = ((const mixer_voice *)v->sound)->block->data;
    for (int32_t i = 0; i < written; i++) {
        int32_t k = (start + i) % engine_ring_size;
        // Unsigned 8-bit with silence at 127: 0.5 becomes 190.5, rounded to 191, and 1.2 becomes
        // 279.4, clamped to 255.
        long expected = std::clamp(std::lround(v->ring[k] * 127.0f + 127.0f), 0l, 255l);
        ASSERT_EQ(data[k], expected) << i;
    }
}

TEST_F(engine_voice_scene, NoSoundWithoutAnOutput)
{
    // The voice is made before an output is open, so it has no mixer voice and looking up its slot
    // gives null.
    rider *r = add_bike("kx125");
    engine_voice *v = voice_for(r, nullptr);
    EXPECT_EQ(v->sound, nullptr);
    EXPECT_EQ(get_engine_voice(r->slot), nullptr);
    update_engine_voice(r, v, r->slot, 1.0f); // nothing to play into
    EXPECT_EQ(v->write_pos, 11025);
    open_readback();
    v = voice_for(r, nullptr);
    EXPECT_EQ(get_engine_voice(r->slot), v);
    const mixer_voice *m = (const mixer_voice *)v->sound;
    // The voice is already looping at this point, so it stays at volume 0 until the first update
    // sets its level.
    EXPECT_EQ(m->volume, 0);
    EXPECT_TRUE(m->flags & voice_loop);
    EXPECT_TRUE(m->flags & voice_playing);
    EXPECT_EQ(v->volume_factor, 1.0f);
    update_engine_voice(r, v, r->slot, 1.0f);
    EXPECT_GT(m->volume, 0);
    set_engine_volume_factor(v, 0.0f);
    update_engine_voice(r, v, r->slot, 1.0f);
    EXPECT_EQ(m->volume, 0) << "a replay rider whose frames ran out is silent";
    release_engine_voice(v);
    EXPECT_EQ(v->sound, nullptr);
    EXPECT_EQ(get_engine_voice(r->slot), nullptr);
}

} // namespace
