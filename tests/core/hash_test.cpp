// RIPEMD-160 against the published vectors, MT19937 against the standard
// library's generator, and the working-set range.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Writes the high four bits of a byte first, so 0x9c becomes "9c" and 20 bytes give 40 digits.
std::string hex(const uint8_t digest[20])
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 20; i++) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 15];
    }
    return text;
}

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int i = 0; i < times; i++)
        all += text;
    return all;
}

// The digest of `data` fed in pieces of `piece` bytes (0: in one call).
std::string ripemd160(const std::string &data, size_t piece = 0)
{
    ripemd160_state state;
    ripemd160_init(&state);
    if (piece == 0) {
        ripemd160_update(&state, data.data(), data.size());
    } else {
        // The last piece is cut to what is left: 7 bytes in pieces of 3 go in as 3, 3 and 1. For
        // empty data the loop makes no call at all, which tests init followed directly by final.
        for (size_t at = 0; at < data.size(); at += piece)
            ripemd160_update(&state, data.data() + at, std::min(piece, data.size() - at));
    }
    // The digest is read from the state, so final has to run first.
    ripemd160_final(&state);
    return hex(state.digest);
}

TEST(ripemd160, published_vectors_whole_and_in_pieces)
{
    struct {
        std::string message;
        const char *digest;
    } vectors[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {repeated("1234567890", 8),
         "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
    };
    for (const auto &v : vectors) {
        // RIPEMD-160 works on 64-byte blocks. Pieces of 63, 64 and 65 bytes stop just short of a
        // block, fill it exactly or spill over into the next one.
        for (size_t piece : {0, 1, 3, 7, 63, 64, 65})
            EXPECT_EQ(ripemd160(v.message, piece), v.digest) << v.message.size() << " bytes in pieces of " << piece;
    }
    std::string million(1000000, 'a');
    EXPECT_EQ(ripemd160(million), "52783243c1697bdbe16d37f97f68f08325dc1528");
    // 4097 is 64 blocks and one byte, so each further call starts one byte later within a block.
    EXPECT_EQ(ripemd160(million, 4097), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

TEST(ripemd160, padding_boundaries_match_openssl)
{
    // Lengths where the length field just fits, just does not, or fills a block.
    kr_test::temp_dir dir;
    // Padding adds a marker byte and an 8-byte length. 55 + 9 fills one block of 64 exactly, while
    // 56 needs a second one; 119 and 120 are the same pair one block later.
    for (size_t length : {55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        std::string data;
        for (size_t i = 0; i < length; i++)
            data += (char)('a' + i % 26);
        dir.write("data", data);
        ASSERT_EQ(kr_test::run_command("openssl dgst -ripemd160 -r '" + dir.file("data") + "' | cut -c1-40 > '" +
                                       dir.file("digest") + "'"),
                  0);
        std::string reference = kr_test::read_file(dir.file("digest")).substr(0, 40);
        EXPECT_EQ(ripemd160(data), reference) << length;
        EXPECT_EQ(ripemd160(data, 5), reference) << length;
    }
}

TEST(ripemd160, digest_matches_hex)
{
    ripemd160_state state;
    ripemd160_init(&state);
    ripemd160_update(&state, "abc", 3);
    ripemd160_final(&state);
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", state.digest), 1);
    EXPECT_EQ(digest_matches_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", state.digest), 1);
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", state.digest), 0);
    // 39 digits, all of them matching, so the length has to be checked as well.
    EXPECT_EQ(digest_matches_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bf", state.digest), 0) << "too short";
    EXPECT_EQ(digest_matches_hex("", state.digest), 0);
    // This string has the full 40 characters, so it is the "x" that must be refused, not the
    // length.
    EXPECT_EQ(digest_matches_hex("0x8208f7e05d987a9b044a8e98c6b087f15a0bfc", state.digest), 0);
}

TEST(random, matches_the_standard_generator)
{
    for (uint32_t seed : {5489u, 0u, 1u, 19650218u, 0xffffffffu, 123456789u}) {
        std::mt19937 reference(seed);
        seed_random(seed);
        // 624 is the size of the state in words, so this index means that all are used up and the
        // next draw has to refresh them.
        EXPECT_EQ(random_index, 624);
        // 2000 outputs need four fills of 624 words, so the refresh is compared as well as the
        // first batch.
        for (int i = 0; i < 2000; i++)
            ASSERT_EQ(random_u32(), reference()) << "seed " << seed << " output " << i;
    }
    // The standard's check value: the 10000th output for the default seed.
    seed_random(5489);
    uint32_t value = 0;
    for (int i = 0; i < 10000; i++)
        value = random_u32();
    EXPECT_EQ(value, 4123659995u);
}

TEST(random, unseeded_state_gives_zeros)
{
    // Zeroed words stay zero through the generator's shifts and exclusive ors. Starting at index
    // 0, 1300 draws pass the refresh at 624 and at 1248. The state is left zeroed, so a later user
    // has to seed it again.
    for (uint32_t &word : random_state)
        word = 0;
    random_index = 0;
    for (int i = 0; i < 1300; i++)
        ASSERT_EQ(random_u32(), 0u);
}

// In MiB, 4096 of memory gives a range of 1024 to 2016, and 512 gives 480 for both ends. 64 is the
// smallest amount accepted, with a maximum of 32; one byte less returns 0.
TEST(working_set, range)
{
    uint32_t minimum = 0, maximum = 0;
    ASSERT_EQ(working_set_range(4294967296u, &minimum, &maximum), 1);
    EXPECT_EQ(minimum, 1073741824u);
    EXPECT_EQ(maximum, 2113929216u);
    ASSERT_EQ(working_set_range(536870912u, &minimum, &maximum), 1);
    EXPECT_EQ(minimum, 503316480u);
    EXPECT_EQ(maximum, 503316480u);
    EXPECT_EQ(working_set_range(67108863u, &minimum, &maximum), 0);
    ASSERT_EQ(working_set_range(67108864u, &minimum, &maximum), 1);
    EXPECT_EQ(maximum, 33554432u);
}

TEST(working_set, request_is_logged_as_failed)
{
    kr_test::temp_dir dir;
    unsetenv("VELK_LOGFILE");
    reset_log_for_tests();
    // The logged text itself chooses the log file: nothing else here points the log to log.txt,
    // which is read below.
    log_printf("VELK_LOGFILE=%s", dir.file("log.txt").c_str());
    set_working_set();
    // The log is closed before it is read back, so that buffered lines are in the file.
    close_log();
    reset_log_for_tests();
    std::string log = kr_test::read_file(dir.file("log.txt"));
    EXPECT_NE(log.find("] Setting working set range to "), std::string::npos) << log;
    EXPECT_NE(log.find("] Working set update failed\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("successfully"), std::string::npos) << "Linux cannot grant the request";
}

} // namespace
