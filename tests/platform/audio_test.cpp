// The audio drivers: dsound and waveout over SDL's dummy and disk drivers,
// readback recordings measured with sox.
#include "platform/audio_local.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

// Environment for one test: SDL audio driver, platform options and a log file.
struct audio_fixture : ::testing::Test {
    kr_test::temp_dir dir;
    // Null while nothing is open. Tests assign it from open_audio or open_audio_readback, and
    // TearDown closes whatever is left.
    audio_output *output = nullptr;

    // Call this before opening audio, since the driver, options and log path come from the
    // environment. A test may call it again, after closing the output, to run another
    // configuration.
    void use(const char *sdl_driver, const char *options)
    {
        setenv("SDL_AUDIODRIVER", sdl_driver, 1);
        setenv("SDL_DISKAUDIOFILE", dir.file("disk.raw").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1); // the disk device takes sound faster than real time
        setenv("VELK_OPTIONS", options, 1);
        reset_options_for_tests();
        setenv("VELK_LOGFILE", dir.file("log.txt").c_str(), 1);
        reset_log_for_tests();
    }
    std::string log() { return kr_test::read_file(dir.file("log.txt")); }
    void close()
    {
        // May be reached with a null output, when a test has already closed it or the open failed.
        close_audio(output);
        output = nullptr;
    }
    void TearDown() override
    {
        close();
        // The variables go before the two resets, so the next test does not pick up this one's
        // options or log path.
        for (const char *name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY", "VELK_OPTIONS", "VELK_LOGFILE"})
            unsetenv(name);
        reset_options_for_tests();
        reset_log_for_tests();
    }
};

bool is_playing(sound *s)
{
    // The waveout thread changes voices while it mixes, so the flags are read under its mutex. The
    // cast holds only for sounds of the mixer, that is of the waveout and readback outputs.
    std::lock_guard lock(audio_mutex);
    return ((mixer_voice *)s)->flags & voice_playing;
}

TEST(dsound_levels, amplitude_to_millibels_edges)
{
    // Halving the amplitude costs 2000 * log10(2), about 602 millibels: 0x4000 gives -602 and
    // 0x2000 gives -1204. Values from 0x7fff up give 0, while zero and negative values give the
    // floor of -10000.
    struct {
        int32_t amplitude, millibels;
    } cases[] = {{0x7fff, 0}, {0x8000, 0}, {0x7fffffff, 0}, {0, -10000}, {-1, -10000},
                 {-0x7fffffff, -10000}, {0x4000, -602}, {0x3fff, -603}, {0x2000, -1204}};
    for (auto c : cases)
        EXPECT_EQ(amplitude_to_millibels(c.amplitude), c.millibels) << c.amplitude;
    // Checks each neighbouring pair in the range, so no rounding step can make a louder amplitude
    // come out quieter.
    for (int32_t a = 1; a <= 0x7fff; a++)
        ASSERT_LE(amplitude_to_millibels(a - 1), amplitude_to_millibels(a)) << a;
}

TEST_F(audio_fixture, dsound_volume_and_pan_attenuations)
{
    use("dummy", "[waveout:no]");
    output = open_audio(nullptr);
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(current_audio_driver, &dsound_driver);
    uint8_t data[64];
    memset(data, 200, sizeof data);
    sound *s = create_sound(output, 64, data, 0);
    ASSERT_NE(s, nullptr);
    // The volume attenuation applies to both sides, and the pan's sign picks the side that is
    // turned down further: negative the right, positive the left.
    struct {
        int32_t volume, pan, volume_millibels, pan_millibels;
    } cases[] = {
        {0x7fff, 0, -603, 0},             // centred: half amplitude on both sides
        {0x7fff, -0x8000, 0, -10000},     // full left: the right side silent
        {0x7fff, 0x7fff, 0, 10000},       // full right
        {0x7fff, 0x4000, -250, 603},      // (0x2000 + 0x4000) * 0x7fff / 0x8000 = 0x5fff
        {0, 0, -10000, 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(set_sound_volume(s, c.volume), 1);
        EXPECT_EQ(set_sound_pan(s, c.pan), 1);
        int32_t volume, pan;
        get_dsound_attenuation(s, &volume, &pan);
        EXPECT_EQ(volume, c.volume_millibels) << c.volume << " " << c.pan;
        EXPECT_EQ(pan, c.pan_millibels) << c.volume << " " << c.pan;
    }

    // Only sounds made at the default rate change rate, within the device's range.
    EXPECT_EQ(set_sound_rate(s, 44100), 1);
    EXPECT_EQ(set_sound_rate(s, 50), 0);
    // An explicit rate at creation, unlike the 0 of s, makes the sound refuse later changes, even
    // to a rate the device supports.
    sound *fixed = create_sound(output, 64, data, 44100);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(set_sound_rate(fixed, 22050), 0);
    EXPECT_EQ(create_sound(output, 0, data, 0), nullptr);
    EXPECT_EQ(create_sound(output, 64, data, 10), nullptr);

    uint8_t ring[3] = {1, 2, 3};
    // Three bytes at offset 63 of a 64-byte sound run past its end, and the write must still
    // succeed.
    EXPECT_EQ(write_sound(s, 3, ring, 63), 1);
    sound *copy = duplicate_sound(s);
    ASSERT_NE(copy, nullptr);
    // The original is freed first, so the copy has to play without it.
    free_sound(s);
    EXPECT_EQ(play_sound(copy), 1);
    EXPECT_EQ(stop_sound(copy), 1);
    free_sound(copy);
    free_sound(fixed);
}

std::vector<int16_t> read_samples16(const std::string &path)
{
    std::string bytes = kr_test::read_file(path);
    // An odd last byte is dropped, so the copy never reads past the end of the file's contents.
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST_F(audio_fixture, dsound_plays_through_the_disk_device)
{
    use("disk", "[waveout:no]");
    output = open_audio(nullptr);
    ASSERT_NE(output, nullptr);
    // A constant at centre, then a ramp on the left at the default 22050 Hz,
    // which the 44100 Hz device steps through exactly twice per byte.
    uint8_t constant[100], ramp[256];
    memset(constant, 255, sizeof constant);
    for (int i = 0; i < 256; i++)
        ramp[i] = (uint8_t)i;
    sound *centre = create_sound(output, 100, constant, 0);
    sound *left = create_sound(output, 256, ramp, 0);
    ASSERT_TRUE(centre && left);
    set_sound_loop(centre, 1);
    set_sound_loop(left, 1);
    set_sound_volume(centre, 0x7fff);
    set_sound_pan(left, -0x8000);
    // The constant has to start first. The search below takes the first frame whose sides differ
    // as the start of the ramp, and the constant must already be on both sides by then.
    play_sound(centre);
    play_sound(left);
    // Until a second of the 44100 Hz stereo device has reached the file.
    std::string disk_file = dir.file("disk.raw");
    for (int i = 0; i < 600 && (!std::filesystem::exists(disk_file) || std::filesystem::file_size(disk_file) < 176400);
         i++)
        sleep_for(0, 5000);
    free_sound(centre);
    free_sound(left);
    // The recording is read only after the device is closed, when nothing more is written to the
    // file.
    close();
    std::vector<int16_t> samples = read_samples16(disk_file);

    // Centre at -603 mB: gain round(65536 * 10^(-603 / 2000)) = 32733.
    int16_t half = (int16_t)((127 * 32733) >> 8);
    // Skips silence and the frames where the constant plays alone, as both sides are equal there.
    // The ramp's first byte, 0, pulls the left side far down and ends the search. Steps of two
    // keep start on a left sample.
    size_t start = 0;
    while (start + 1 < samples.size() && samples[start] == samples[start + 1])
        start += 2;
    ASSERT_LT(start + 2 * 1200, samples.size()) << "too little sound recorded";
    // Each ramp byte lasts two frames, so a pass takes 512 frames and 1200 frames cover two loop
    // points. Frame 0 is -32768 + 16238 = -16530 on the left.
    for (size_t k = 0; k < 1200; k++) {
        int32_t expected = (int32_t)(k / 2 % 256 - 128) * 256 + half;
        // Near the top of the ramp the sum passes the 16-bit range: 127 * 256 + 16238 = 48750 must
        // be clipped, not wrapped. The constant is positive, so the lower end needs no limit.
        expected = expected > 32767 ? 32767 : expected;
        ASSERT_EQ(samples[start + 2 * k], expected) << k;
        ASSERT_EQ(samples[start + 2 * k + 1], half) << k;
    }
}

TEST_F(audio_fixture, waveout_options_and_log_lines)
{
    // The rows cover the defaults and both ends of each range: mixahead is held within 15 to 500,
    // and the rate within 8000 to 192000.
    struct {
        const char *options, *rate_line, *mixahead_line;
    } cases[] = {
        {"[dsnd:no]", "Waveout rate: 22050\n", "Waveout mixahead: 125\n"},
        {"[dsnd:no][sound-mixahead:10]", "Waveout rate: 22050\n", "Waveout mixahead: 15\n"},
        {"[dsnd:no][sound-mixahead:1000][sound-rate:0]", "Waveout rate: 8000\n", "Waveout mixahead: 500\n"},
        {"[dsnd:no][sound-rate:1000000]", "Waveout rate: 192000\n", "Waveout mixahead: 125\n"},
    };
    for (auto c : cases) {
        use("dummy", c.options);
        output = open_audio(nullptr);
        ASSERT_NE(output, nullptr) << c.options;
        EXPECT_EQ(current_audio_driver, &waveout_driver);
        // Closed before the log is read, because the last two expected lines are written during
        // closing.
        close();
        std::string text = log();
        for (const char *line : {"Opening waveOut audio...\n", c.rate_line, "Waveout channels: 16\n", c.mixahead_line,
                                 "Audio opened!\n", "Audio thread begin\n", "Closing audio\n", "Audio thread end\n"})
            EXPECT_NE(text.find(line), std::string::npos) << c.options << ": " << line << text;
    }
    // Relies on the row with rate 1000000 being the last one run.
    EXPECT_NE(log().find("Waveout rate 1000000 out of range, using 192000\n"), std::string::npos);

    // With both drivers switched off there is nothing to fall back on, so the open fails and no
    // driver stays current.
    use("dummy", "[dsnd:no][waveout:no]");
    EXPECT_EQ(open_audio(nullptr), nullptr);
    EXPECT_EQ(current_audio_driver, nullptr);
}

TEST_F(audio_fixture, waveout_close_stops_the_thread_first)
{
    use("dummy", "[dsnd:no][sound-mixahead:10]");
    output = open_audio(nullptr);
    ASSERT_NE(output, nullptr);
    // Goes to the driver directly for a second open, which must be refused while the first output
    // keeps working.
    EXPECT_EQ(waveout_driver.open(nullptr), nullptr);
    EXPECT_NE(log().find("Audio already open\n"), std::string::npos);
    std::vector<uint8_t> data(2205, 255);
    sound *s = create_sound(output, (int32_t)data.size(), data.data(), 0);
    set_sound_loop(s, 1);
    play_sound(s);
    // The position moves only when the thread mixes, so this waits for it to start, with a limit
    // on the tries.
    for (int i = 0; i < 200 && get_sound_position(s) == 0; i++)
        sleep_for(0, 5000);
    EXPECT_GT(get_sound_position(s), 0); // the thread mixes
    free_sound(s);
    close();
    std::string text = log();
    size_t closing = text.find("Closing audio\n"), ended = text.find("Audio thread end\n");
    // Must come before the comparison: npos is the largest value, so a missing end line would
    // otherwise pass as coming later.
    ASSERT_NE(ended, std::string::npos);
    EXPECT_LT(closing, ended);
    EXPECT_EQ(text.find("Timeout"), std::string::npos);
    waveout_driver.close(nullptr);
    EXPECT_NE(log().find("Can't close audio, not open\n"), std::string::npos);
}

TEST_F(audio_fixture, waveout_resets_a_stalled_device)
{
    // The disk device takes one buffer every 1.2 s: the one queued fragment
    // waits longer than a second, so the thread resets the queue.
    use("disk", "[dsnd:no][sound-mixahead:10]");
    // Replaces the short delay that use has set, and has to come before the device is opened to
    // take effect.
    setenv("SDL_DISKAUDIODELAY", "1200", 1);
    output = open_audio(nullptr);
    ASSERT_NE(output, nullptr);
    int64_t start = get_clock_microseconds();
    // Stops as soon as the message appears, or after three seconds, so a missing reset fails the
    // test instead of hanging it.
    while (get_clock_microseconds() - start < 3000000 && log().find("Audio thread: Timeout") == std::string::npos)
        sleep_for(0, 5000);
    close();
    EXPECT_TRUE(std::regex_search(log(), std::regex("Audio thread: Timeout on fragment [0-9]+\n"))) << log();
}

// The frames of a stereo 8-bit stream that are not silent on both sides.
std::vector<uint8_t> sounding_frames(const uint8_t *bytes, size_t count)
{
    std::vector<uint8_t> frames;
    // 128 is silence in unsigned 8-bit sound. A frame with either side sounding is kept whole, so
    // left and right stay paired, and recordings with different amounts of silence around the
    // sound can be compared.
    for (size_t i = 0; i + 1 < count; i += 2)
        if (bytes[i] != 128 || bytes[i + 1] != 128) {
            frames.push_back(bytes[i]);
            frames.push_back(bytes[i + 1]);
        }
    return frames;
}

// One non-looping sound, resampled at creation and played at another rate.
sound *start_test_sound(audio_output *output)
{
    std::vector<uint8_t> data(3000);
    const uint8_t values[4] = {40, 200, 60, 220};
    for (size_t i = 0; i < data.size(); i++)
        data[i] = values[(i / 7 + i / 13) % 4]; // never silent at levels 16 and 7
    sound *s = create_sound(output, (int32_t)data.size(), data.data(), 11025);
    // Volume and pan together give the two levels: the left is (0x4000 + 0x1800) * 0x6000 / 0x8000
    // = 0x4200, which is level 16 in steps of 0x400. The right is 0x2800 * 0x6000 / 0x8000 =
    // 0x1e00, level 7.
    set_sound_volume(s, 0x6000);
    set_sound_pan(s, -0x3000);
    set_sound_rate(s, 30000);
    play_sound(s);
    return s;
}

TEST_F(audio_fixture, waveout_output_matches_the_readback_mix)
{
    use("disk", "[dsnd:no][sound-rate:22050]");
    output = open_audio(nullptr);
    ASSERT_NE(output, nullptr);
    sound *s = start_test_sound(output);
    for (int i = 0; i < 400 && is_playing(s); i++)
        sleep_for(0, 5000);
    EXPECT_FALSE(is_playing(s));
    // Everything queued by then (at most 125 ms, plus the device's and the
    // file's buffers) has reached the file once 8192 more frames have.
    std::string disk_file = dir.file("disk.raw");
    // Taken once the voice has ended; the wait for 16384 more bytes is 8192 frames of two 8-bit
    // samples.
    uintmax_t finished_at = std::filesystem::file_size(disk_file);
    for (int i = 0; i < 600 && std::filesystem::file_size(disk_file) < finished_at + 16384; i++)
        sleep_for(0, 5000);
    free_sound(s);
    close();
    std::string disk = kr_test::read_file(disk_file);
    std::vector<uint8_t> played = sounding_frames((const uint8_t *)disk.data(), disk.size());

    // The same sound at the same rate, now mixed block by block on this thread. Equal results show
    // that neither the thread nor the fragment size alters the mix.
    output = open_audio_readback(nullptr, 22050, 22050 / 64);
    ASSERT_NE(output, nullptr);
    s = start_test_sound(output);
    std::vector<uint8_t> mixed;
    // Reading a block is what moves the sound on, so the loop ends by itself. The last block is
    // partly silence, which sounding_frames removes.
    while (is_playing(s)) {
        const uint8_t *block = read_audio_block(output);
        std::vector<uint8_t> frames = sounding_frames(block, 2 * (22050 / 64));
        mixed.insert(mixed.end(), frames.begin(), frames.end());
    }
    free_sound(s);
    // 6000 resampled bytes at 30000 / 22050 per frame: about 4410 frames.
    EXPECT_GT(mixed.size(), 2u * 4400);
    EXPECT_EQ(played.size(), mixed.size());
    EXPECT_TRUE(played == mixed);
}

bool have_sox()
{
    return kr_test::run_command("sox --version >/dev/null 2>&1") == 0;
}

double stat_value(const std::string &text, const char *name)
{
    // The name is used as part of a regular expression, so callers write \\s+ where sox pads its
    // labels with spaces. A missing value gives NAN, which fails any EXPECT_NEAR.
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(std::string(name) + ":\\s*(-?[0-9.]+)")))
        return NAN;
    return std::stod(m[1]);
}

TEST_F(audio_fixture, recorded_tone_has_its_frequency_and_level)
{
    if (!have_sox())
        GTEST_SKIP() << "sox not installed";
    use("dummy", "");
    // The recording format: 88320 Hz, 690 frames per block, one block a tick.
    output = open_audio_readback(nullptr, 88320, 690);
    ASSERT_NE(output, nullptr);
    // One period is 200 samples, and 88320 / 200 gives the frequency. The values run from 1 to 255
    // around the silent 128.
    std::vector<uint8_t> period(200); // 441.6 Hz
    for (int i = 0; i < 200; i++)
        period[i] = (uint8_t)std::lround(128 + 127 * std::sin(2 * M_PI * i / 200));
    sound *s = create_sound(output, 200, period.data(), 0);
    set_sound_loop(s, 1);
    set_sound_pan(s, -0x4000); // left level 23, right 7
    play_sound(s);
    std::ofstream file(dir.file("tone.raw"), std::ios::binary);
    // 128 blocks of 690 frames make 88320 frames, exactly one second.
    for (int tick = 0; tick < 128; tick++)
        file.write((const char *)read_audio_block(output), 690 * 2);
    // Flushes the recording to disk before sox opens it by name.
    file.close();
    free_sound(s);

    // Measures one channel, picked by remix and counted from 1. sox prints its statistics on the
    // error stream, so that is what goes to the file.
    auto measure = [&](int channel, const char *effects) {
        std::string command = "sox -t raw -r 88320 -e unsigned-integer -b 8 -c 2 " + dir.file("tone.raw") +
                              " -n remix " + std::to_string(channel) + effects + " stat 2>" + dir.file("stat.txt");
        EXPECT_EQ(kr_test::run_command(command), 0);
        return kr_test::read_file(dir.file("stat.txt"));
    };
    for (int channel = 1; channel <= 2; channel++) {
        // The level steps are noise to the zero-crossing estimate: filter them out.
        std::string filtered = measure(channel, " sinc -1500");
        EXPECT_NEAR(stat_value(filtered, "Rough\\s+frequency"), 441.6, 441.6 * 0.01) << filtered;
        // The peak is sample 255 through the level table: 126 * level / 32.
        std::string stat = measure(channel, "");
        // On the left 126 * 23 / 32 is cut to 90, on the right 126 * 7 / 32 to 27. Dividing by 128
        // matches the scale of sox, where full amplitude is 1.
        double peak = (channel == 1 ? 90 : 27) / 128.0;
        EXPECT_NEAR(stat_value(stat, "Maximum\\s+amplitude"), peak, 0.004) << stat;
        // A sine's RMS is its peak over the square root of 2; the 3 % allows for the coarse level
        // steps.
        EXPECT_NEAR(stat_value(stat, "RMS\\s+amplitude"), peak / std::sqrt(2.0), peak * 0.03) << stat;
    }
}

} // namespace
