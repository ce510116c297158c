// The software mixer, mostly through the readback driver: exact output bytes.
#include "platform/audio_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Both lie 72 away from the silent value 128, so they give equal and opposite results: at level
// 15, 71 * 15 / 32 = 33 and -33.
constexpr uint8_t high = 200, low = 56;

// Builds the tables on every call, so a test can ask for a value before an output has been opened.
int level_value(int level, uint8_t sample)
{
    build_mixer_level_tables();
    return mixer_level_table[level][sample];
}

// Turns a signed sum into the unsigned output byte, where 128 is silence: 59 becomes 187. The cast
// wraps outside -128..127, so this is for sums that do not clamp.
uint8_t out8(int value)
{
    return (uint8_t)(value + 128);
}

// A readback output at `rate` Hz with `frames` per block, closed at the end.
struct readback_fixture : ::testing::Test {
    audio_output *output = nullptr;
    // Holds the sounds that TearDown frees. A test that frees one itself has to take it out of
    // here first.
    std::vector<sound *> sounds;

    // The options are set and reset before the output is opened, so that a voice budget given here
    // is in force from the first block.
    void open(int32_t rate, int32_t frames, const char *options = "")
    {
        setenv("VELK_OPTIONS", options, 1);
        reset_options_for_tests();
        output = open_audio_readback(nullptr, rate, frames);
        ASSERT_NE(output, nullptr);
    }
    // Rate 0 takes the data at the output's own rate, so one byte is one frame and the tests can
    // count positions directly.
    sound *make(const std::vector<uint8_t> &data, int32_t rate = 0)
    {
        sound *s = create_sound(output, (int32_t)data.size(), data.data(), rate);
        EXPECT_NE(s, nullptr);
        sounds.push_back(s);
        return s;
    }
    // The next block as (left, right) byte pairs.
    std::vector<uint8_t> block(int32_t frames)
    {
        // Two bytes make a frame, left then right. The count must not exceed the block size given
        // to open, or the copy reads past the block.
        const uint8_t *b = read_audio_block(output);
        return std::vector<uint8_t>(b, b + 2 * frames);
    }
    void TearDown() override
    {
        // Sounds belong to the output, so they go before it is closed.
        for (sound *s : sounds)
            free_sound(s);
        close_audio(output);
        unsetenv("VELK_OPTIONS");
        reset_options_for_tests();
    }
};

std::vector<uint8_t> frames_of(const std::vector<std::pair<uint8_t, uint8_t>> &pairs)
{
    std::vector<uint8_t> bytes;
    for (auto [l, r] : pairs) {
        bytes.push_back(l);
        bytes.push_back(r);
    }
    return bytes;
}

TEST(mixer_tables, level_tables_edges)
{
    // One is taken off the distance from 128 before scaling. 255 is 127 away: 126 * 31 / 32 = 122.
    // 0 is 128 away: 127 * 31 / 32 = 123, and the sign is put back afterwards, which rounds
    // towards zero on both sides.
    EXPECT_EQ(level_value(31, 255), 122);
    EXPECT_EQ(level_value(31, 0), -123);
    EXPECT_EQ(level_value(15, 0), -59); // floor(127 * 15 / 32)
    EXPECT_EQ(level_value(15, 255), 59);
    EXPECT_EQ(level_value(31, 130), 0); // (2 - 1) * 31 / 32
    EXPECT_EQ(level_value(15, 125), 0);  // -(3 - 1) * 15 / 32
    EXPECT_EQ(level_value(16, 125), -1);
    for (int level = 0; level < mixer_levels; level++) {
        EXPECT_EQ(level_value(level, 128), 0);
        EXPECT_EQ(level_value(level, 129), 0);
        // The factor 8 just spreads the samples over the byte range; level 0 must silence them,
        // loud or soft.
        EXPECT_EQ(level_value(0, (uint8_t)(level * 8)), 0);
    }
}

TEST_F(readback_fixture, volume_and_pan_give_levels)
{
    open(22050, 4);
    // Values outside the range act like its ends: volume 0x10000 gives the levels of 0x7fff, and
    // pan -0x9000 those of -0x8000. Pan divides the loudness between the sides, from 31 and 0 at
    // one end to 15 and 15 in the centre.
    struct {
        int32_t volume, pan, left, right;
    } cases[] = {
        {0x7fff, 0, 15, 15},      {0x7fff, -0x8000, 31, 0}, {0x7fff, 0x7fff, 0, 31},
        {0x4000, 0, 7, 8},        {0x7fff, -0x9000, 31, 0}, {0x7fff, 0x9000, 0, 31},
        {-5, 0, 0, 0},            {0x10000, 0, 15, 15},     {0x7fff, -0x4000, 23, 7},
    };
    sound *s = make({high});
    // The sound handle is a mixer_voice underneath, so the levels can be read straight after the
    // setters without mixing a block.
    mixer_voice *v = (mixer_voice *)s;
    EXPECT_EQ(v->left.level, 15); // a new sound: full volume, centre
    EXPECT_EQ(v->right.level, 15);
    for (auto c : cases) {
        set_sound_volume(s, c.volume);
        set_sound_pan(s, c.pan);
        EXPECT_EQ(v->left.level, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(v->right.level, c.right) << c.volume << " " << c.pan;
    }
}

TEST_F(readback_fixture, exact_bytes_at_centre_and_full_pan)
{
    open(22050, 4);
    // Four bytes for a block of four frames: a looping voice is back at sample 0 when the next
    // block starts, so equal blocks prove the wrap.
    sound *centre = make({255, 0, high, low});
    set_sound_loop(centre, 1);
    play_sound(centre);
    std::vector<uint8_t> expected;
    for (uint8_t s : {255, 0, 200, 56})
        for (int channel = 0; channel < 2; channel++)
            expected.push_back(out8(level_value(15, s)));
    EXPECT_EQ(block(4), expected);
    EXPECT_EQ(block(4), expected); // looped

    set_sound_pan(centre, -0x8000);
    // The level change waits for the crossing after sample 0 (255): one frame
    // at the old levels on both sides, then left at 31 and right silent.
    EXPECT_EQ(block(4), frames_of({{out8(59), out8(59)},
                                   {out8(level_value(31, 0)), 128},
                                   {out8(level_value(31, high)), 128},
                                   {out8(level_value(31, low)), 128}}));
}

TEST_F(readback_fixture, voice_budget_hears_the_loudest_nodes)
{
    // Budget 4 and three centred voices: six nodes, walked left, right, left,
    // right, so the third voice is not heard on either side.
    open(22050, 2, "[sound-channels:4]");
    for (int i = 0; i < 3; i++) {
        sound *s = make({160, 160});
        set_sound_loop(s, 1);
        play_sound(s);
    }
    // Sample 160 at level 15 gives 31 * 15 / 32 = 14. Two voices make 28, so the byte is 156; a
    // third would show as 170.
    uint8_t two = out8(2 * level_value(15, 160));
    EXPECT_EQ(block(2), frames_of({{two, two}, {two, two}}));

    // A louder voice takes the budget first.
    sound *loud = make({160, 160});
    set_sound_loop(loud, 1);
    set_sound_volume(loud, 0x7fff);
    set_sound_pan(loud, -0x4000); // left 23, right 7
    play_sound(loud);
    // The second voice's right node loses the budget: it keeps its old level
    // for one block, as it never crosses 128, then falls silent.
    uint8_t left = out8(level_value(23, 160) + 2 * level_value(15, 160));
    // Left is 22 + 2 * 14 = 50, byte 178. The budget of four goes to the left node at 23, then to
    // left, right and left at 15, so the right side ends up with a single voice.
    EXPECT_EQ(block(2), frames_of({{left, two}, {left, two}}));
    // One voice of 14 on the right gives the byte 142.
    uint8_t one = out8(level_value(15, 160));
    EXPECT_EQ(block(2), frames_of({{left, one}, {left, one}}));
}

TEST(mixer_direct, seventeen_mono_voices_with_budget_sixteen)
{
    int32_t left[8];
    uint8_t out[8];
    // The braces zero the fields not set below, so stereo and sixteen_bit stay 0 and a frame is a
    // single byte. The accumulator and the output need room for the 8 frames.
    mixer m{};
    m.output = out;
    m.left_accumulator = left;
    m.voice_budget = 16;
    m.rate = 22050;
    m.frames = 8;
    // A single looped byte is a constant signal, so the frames of the block must all be equal.
    uint8_t data[1] = {255};
    std::vector<mixer_voice *> voices;
    for (int i = 0; i < 17; i++) {
        mixer_voice *v = mixer_create_sound(&m, 1, data, 0);
        mixer_set_volume(v, 1025); // mono: everything on the left node, level 1
        EXPECT_EQ(v->left.level, 1);
        mixer_set_loop(v, 1);
        mixer_play(v);
        voices.push_back(v);
    }
    mix_block(&m);
    // 255 at level 1 gives 126 / 32 = 3. Sixteen voices make 48 and the byte 176; a seventeenth
    // would give 179.
    for (uint8_t byte : out)
        EXPECT_EQ(byte, out8(16 * level_value(1, 255)));
    // The looping voices are still linked, and the lists are not tied to the mixer passed in, so
    // they are emptied before the voices are freed and the local mixer goes away.
    mixer_unlink_all();
    for (mixer_voice *v : voices)
        mixer_free_sound(v);
}

TEST(mixer_direct, output_clamps_in_eight_and_sixteen_bits)
{
    for (int sixteen = 0; sixteen < 2; sixteen++) {
        int32_t left[2], right[2];
        // Sized for two stereo frames of 16 bits; the 8-bit round fills just the first four bytes.
        int16_t out[4];
        mixer m{};
        m.output = out;
        m.left_accumulator = left;
        m.right_accumulator = right;
        m.voice_budget = 16;
        m.stereo = 1;
        m.rate = 8000;
        m.frames = 2;
        m.sixteen_bit = sixteen;
        uint8_t up[1] = {255}, down[1] = {0};
        mixer_voice *voices[4];
        // Left: 2 x 122 = 244; right: 2 x -123 = -246.
        for (int i = 0; i < 4; i++) {
            voices[i] = mixer_create_sound(&m, 1, i < 2 ? up : down, 0);
            // Full pan puts one pair at level 31 on the left and the other on the right, so the
            // two sides overflow in opposite directions within one block.
            mixer_set_pan(voices[i], i < 2 ? -0x8000 : 0x7fff);
            mixer_set_loop(voices[i], 1);
            mixer_play(voices[i]);
        }
        mix_block(&m);
        if (sixteen) {
            // The sum is cut to 127 either way and then scaled by 256: 244 gives 32512 and -246
            // gives -32512.
            EXPECT_EQ(out[0], 127 * 256);
            EXPECT_EQ(out[1], -127 * 256);
        } else {
            // In 8 bits the lower limit is one further out: -128 becomes byte 0, while 127 becomes
            // 255.
            const uint8_t *bytes = (const uint8_t *)out;
            EXPECT_EQ(bytes[0], 255);
            EXPECT_EQ(bytes[1], 0);
            EXPECT_EQ(bytes[2], 255);
            EXPECT_EQ(bytes[3], 0);
        }
        mixer_unlink_all();
        for (mixer_voice *v : voices)
            mixer_free_sound(v);
    }
}

TEST_F(readback_fixture, volume_change_waits_for_the_zero_crossing)
{
    // Twelve frames against a wave of sixteen bytes, so block borders and crossings fall in
    // different places.
    open(22050, 12);
    std::vector<uint8_t> wave(16, high);
    std::fill(wave.begin() + 8, wave.end(), low);
    sound *s = make(wave);
    set_sound_loop(s, 1);
    play_sound(s);
    block(12); // positions 0..11
    set_sound_volume(s, 0x4000); // levels 15 -> 7 left, 8 right
    // The block starts in the low half-wave: its rest at the old level, then
    // the new level from the crossing on.
    std::vector<std::pair<uint8_t, uint8_t>> expected;
    for (int i = 0; i < 4; i++)
        expected.push_back({out8(level_value(15, low)), out8(level_value(15, low))});
    // Positions 0..7 after the wrap. The sides now differ, 71 * 7 / 32 = 15 and 71 * 8 / 32 = 17,
    // giving the bytes 143 and 145.
    for (int i = 0; i < 8; i++)
        expected.push_back({out8(level_value(7, high)), out8(level_value(8, high))});
    EXPECT_EQ(block(12), frames_of(expected));

    // Stopping also waits for the crossing, then the voice leaves the lists.
    stop_sound(s);
    std::vector<uint8_t> tail = block(12);
    for (int i = 0; i < 12; i++) // the low half-wave, 8..15, up to the end of the data
        EXPECT_EQ(tail[2 * i], i < 8 ? out8(level_value(7, low)) : 128) << i;
    // A voice that has left the lists reports position 0, not the place where it stopped.
    EXPECT_EQ(get_sound_position(s), 0);
    EXPECT_EQ(block(12), std::vector<uint8_t>(24, 128));
}

TEST_F(readback_fixture, restart_waits_for_the_crossing_then_starts_over)
{
    open(22050, 8);
    // Six high bytes, six low ones and a tail of 255. The crossing at 12 is where the restart can
    // happen; a voice that ran on instead would play the louder tail, 122 in place of 68.
    std::vector<uint8_t> data(20, 255);
    std::fill(data.begin(), data.begin() + 6, high);
    std::fill(data.begin() + 6, data.begin() + 12, low);
    sound *s = make(data);
    set_sound_pan(s, -0x8000);
    play_sound(s);
    block(8); // positions 0..7
    EXPECT_EQ(get_sound_position(s), 8);
    play_sound(s);
    // The position reads 0 at once, although the next block still plays 8..11 first.
    EXPECT_EQ(get_sound_position(s), 0); // restart pending
    std::vector<uint8_t> b = block(8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(b[2 * i], out8(level_value(31, i < 4 ? low : high))) << i; // 8..11, then 0..3
    EXPECT_EQ(get_sound_position(s), 4);
}

TEST_F(readback_fixture, non_looping_voice_ends_and_leaves_the_lists)
{
    open(22050, 8);
    // Ten bytes in blocks of eight: the voice ends two frames into the second block, and the rest
    // must be silence.
    std::vector<uint8_t> data(10, 255);
    sound *s = make(data);
    set_sound_pan(s, -0x8000);
    play_sound(s);
    block(8);
    std::vector<uint8_t> b = block(8);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(b[2 * i], i < 2 ? out8(122) : 128) << i;
    EXPECT_EQ(get_sound_position(s), 0);
    // The end of the data clears the flag without a stop_sound call, and the next play_sound
    // starts over.
    EXPECT_EQ(((mixer_voice *)s)->flags & voice_playing, 0u);
    EXPECT_EQ(block(8), std::vector<uint8_t>(16, 128));
    play_sound(s); // plays again from the start
    EXPECT_EQ(block(8)[0], out8(122));
}

// Positions after each frame, from the fixed-point rule: whole bytes
// rate / out per frame, and (rate mod out) * (2^31 / out) * 2 of 2^32.
std::vector<int32_t> expected_positions(uint32_t rate, uint32_t out, int frames, int32_t length)
{
    // At rate 48000 and output 22050, whole is 2 and part is 3900 * 97391 * 2 = 759649800. The
    // remainder is below out, so the product stays under 2^31 and doubling it still fits 32 bits.
    uint32_t whole = rate / out, part = (rate % out) * (0x80000000u / out) * 2u;
    std::vector<int32_t> positions;
    int64_t position = 0;
    uint32_t fraction = 0;
    for (int i = 0; i < frames; i++) {
        uint32_t next = fraction + part;
        // The unsigned sum wraps at 2^32; a result smaller than the old fraction is therefore the
        // carry into the whole position.
        position += whole + (next < fraction);
        fraction = next;
        position %= length;
        positions.push_back((int32_t)position);
    }
    return positions;
}

TEST_F(readback_fixture, resampling_positions_follow_the_fixed_point_step)
{
    // One frame per block, so the position can be read after every single step.
    open(22050, 1);
    std::vector<uint8_t> data(1000, 255);
    struct {
        int32_t rate;
        int frames;
    } cases[] = {{11025, 40}, {48000, 40}, {22050, 5}, {7, 3}, {100000, 30}};
    for (auto c : cases) {
        sound *s = make(data);
        set_sound_loop(s, 1);
        set_sound_rate(s, c.rate);
        play_sound(s);
        std::vector<int32_t> positions;
        for (int i = 0; i < c.frames; i++) {
            block(1);
            positions.push_back(get_sound_position(s));
        }
        EXPECT_EQ(positions, expected_positions((uint32_t)c.rate, 22050, c.frames, 1000)) << c.rate;
        stop_sound(s);
        block(1);
    }
    // Half rate: the fraction step is just under 2^31, so sample 0 is heard
    // three times before the position moves on.
    EXPECT_EQ(expected_positions(11025, 22050, 6, 1000), (std::vector<int32_t>{0, 0, 1, 1, 2, 2}));
}

TEST_F(readback_fixture, silent_voices_advance_by_whole_samples)
{
    // With a budget of 0 no node is mixed, yet the voices must keep time as if heard. The looping
    // one moves 100 * 33075 / 22050 = 150 bytes a block, exactly its length.
    open(22050, 100, "[sound-channels:0]");
    std::vector<uint8_t> data(150, 255);
    sound *looping = make(data);
    set_sound_loop(looping, 1);
    set_sound_rate(looping, 33075); // 1.5 samples a frame
    play_sound(looping);
    sound *once = make(data);
    play_sound(once);
    // The data is 255 throughout, so a voice mixed by mistake would show in these bytes.
    EXPECT_EQ(block(100), std::vector<uint8_t>(200, 128));
    EXPECT_EQ(get_sound_position(looping), 0); // 150 samples, wrapped
    EXPECT_EQ(get_sound_position(once), 100);
    block(100);
    EXPECT_EQ(get_sound_position(looping), 0);
    EXPECT_EQ(((mixer_voice *)once)->flags & voice_playing, 0u); // ran past its end
    set_sound_rate(looping, 22051);
    block(100);
    EXPECT_EQ(get_sound_position(looping), 100); // 100 * 22051 / 22050 whole samples
}

TEST_F(readback_fixture, creation_resamples_by_nearest_sample)
{
    open(5, 1);
    sound *s = make({10, 20, 30}, 2); // 3 * 5 / 2 = 7 bytes
    sample_block *b = ((mixer_voice *)s)->block;
    ASSERT_EQ(b->length, 7);
    // Byte k comes from source index k * 3 / 7, rounded down: 0, 0, 0, 1, 1, 2, 2.
    EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + 7), (std::vector<uint8_t>{10, 10, 10, 20, 20, 30, 30}));

    sound *down = make({1, 2, 3, 4, 5, 6, 7}, 15); // 7 * 5 / 15 = 2 bytes: k * 7 / 2
    b = ((mixer_voice *)down)->block;
    ASSERT_EQ(b->length, 2);
    EXPECT_EQ(b->data[0], 1);
    EXPECT_EQ(b->data[1], 4);

    uint8_t one = 1;
    // Three refusals: no data, a result of 1 * 5 / 6 = 0 bytes, and a negative rate.
    EXPECT_EQ(create_sound(output, 0, &one, 0), nullptr);
    EXPECT_EQ(create_sound(output, 1, &one, 6), nullptr); // resamples to nothing
    EXPECT_EQ(create_sound(output, 1, &one, -1), nullptr);
}

TEST_F(readback_fixture, write_sound_is_a_ring_write)
{
    open(22050, 4);
    sound *s = make(std::vector<uint8_t>(1000, 0));
    sample_block *b = ((mixer_voice *)s)->block;
    // The pattern repeats after 251 bytes, which divides neither 500 nor 1000, so data shifted by
    // such an amount does not match by chance.
    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(i % 251);
    // More bytes than the buffer holds: the first 500 are overwritten by later ones, and the
    // survivors start at 200 + 500 = 700.
    EXPECT_EQ(write_sound(s, 1500, bytes.data(), 200), 1);
    // The last 1000 bytes start at offset 700: 300 up to the end, 700 from 0.
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(b->data[(700 + i) % 1000], bytes[500 + i]) << i;

    // Offsets are taken modulo the length and come out non-negative: -2001 + 3000 = 999, and
    // 2147483647 leaves 647. From 999 the second byte lands at 0.
    struct {
        int32_t offset, start;
    } offsets[] = {{-1, 999}, {-2001, 999}, {2147483647, 647}, {999, 999}};
    for (auto c : offsets) {
        std::fill(b->data, b->data + 1000, 0);
        uint8_t two[2] = {7, 8};
        write_sound(s, 2, two, c.offset);
        EXPECT_EQ(b->data[c.start], 7) << c.offset;
        EXPECT_EQ(b->data[(c.start + 1) % 1000], 8) << c.offset;
    }
}

TEST_F(readback_fixture, duplicates_share_data_and_settings)
{
    open(22050, 2);
    sound *s = make({255, 255});
    set_sound_loop(s, 1);
    set_sound_pan(s, -0x8000);
    play_sound(s);
    sound *copy = duplicate_sound(s);
    mixer_voice *v = (mixer_voice *)copy;
    EXPECT_EQ(v->block, ((mixer_voice *)s)->block);
    EXPECT_EQ(v->block->references, 2);
    EXPECT_EQ(v->left.level, 31);
    // The copy takes over the pan and the loop flag but not the playing state, so it stays silent
    // until it is played itself.
    EXPECT_EQ(v->flags & (voice_playing | voice_restart | voice_finished), 0u);
    EXPECT_NE(v->flags & voice_loop, 0u);

    uint8_t zero[2] = {0, 0};
    // Writing through the copy changes the shared block. Hearing these zeros after the original is
    // freed shows that the block lives on while one reference remains.
    write_sound(copy, 2, zero, 0);
    free_sound(s);
    // Without this TearDown would free the original a second time.
    sounds.erase(sounds.begin());
    play_sound(copy);
    sounds.push_back(copy);
    EXPECT_EQ(block(2)[0], out8(level_value(31, 0)));
}

TEST(audio_wrappers, do_nothing_without_a_driver)
{
    // Only an address is needed: with no driver the wrappers must return before they look at what
    // it points to.
    uint8_t data[4] = {1, 2, 3, 4};
    sound *s = (sound *)data; // never touched
    EXPECT_EQ(update_audio(nullptr), 0);
    EXPECT_EQ(read_audio_block(nullptr), nullptr);
    EXPECT_EQ(create_sound(nullptr, 4, data, 0), nullptr);
    EXPECT_EQ(duplicate_sound(s), nullptr);
    EXPECT_EQ(play_sound(s), 0);
    EXPECT_EQ(stop_sound(s), 0);
    EXPECT_EQ(set_sound_rate(s, 1), 0);
    EXPECT_EQ(set_sound_volume(s, 1), 0);
    EXPECT_EQ(set_sound_pan(s, 1), 0);
    EXPECT_EQ(set_sound_loop(s, 1), 0);
    EXPECT_EQ(get_sound_position(s), 0);
    EXPECT_EQ(write_sound(s, 4, data, 0), 0);
    free_sound(s);
    close_audio((audio_output *)data);
    EXPECT_EQ(open_audio_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(open_audio_readback(nullptr, 88320, 0), nullptr);
    // The two refused opens must not leave a driver selected, or the next open would be turned
    // away.
    EXPECT_EQ(current_audio_driver, nullptr);
}

TEST_F(readback_fixture, one_output_at_a_time)
{
    open(88320, 690);
    // The open output blocks a second one of either kind, and the refusals must leave the first in
    // working order.
    EXPECT_EQ(open_audio_readback(nullptr, 88320, 690), nullptr);
    EXPECT_EQ(open_audio(nullptr), nullptr);
    EXPECT_EQ(update_audio(output), 1);
}

} // namespace
