/*
 * Calls the core's console, allocation, naming, interning and sorting helpers directly and
 * compares their results with values worked out beforehand. The console tests write shared globals
 * such as console_next and game_clock themselves, so what they expect depends on those values
 * being set before the first print. The naming tests treat a returned string as the caller's to
 * free and a null as a refusal. The sort is compared with std::sort over several element sizes and
 * counts, and then by the exact order it gives equal keys.
 */
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

TEST(console, ring_wraps_and_lines_are_cut_at_127)
{
    // Starting at slot 998, "a" and "b" fill the last two slots and the index wraps from 999 to 0,
    // where "c" lands.
    clear_console_lines();
    console_next = 998;
    console_print("a");
    console_print("b");
    EXPECT_EQ(console_next, 0);
    console_print("c");
    EXPECT_STREQ(console_lines[998], "a");
    EXPECT_STREQ(console_lines[999], "b");
    EXPECT_STREQ(console_lines[0], "c");

    // "c" took slot 0, so this line goes to slot 1. At 127 characters it is kept whole, while the
    // 128 of the next one lose their last.
    std::string exact(127, 'x');
    console_print(exact.c_str());
    EXPECT_EQ(std::string(console_lines[1]), exact);
    std::string longer(128, 'y');
    console_print(longer.c_str());
    EXPECT_EQ(std::string(console_lines[2]), std::string(127, 'y'));
}

TEST(console, log_lines_end_in_one_newline_and_reset_colours)
{
    kr_test::temp_dir dir;
    // The path is set before the reset, so that the log opened afterwards is the one in this
    // test's folder.
    setenv("VELK_LOGFILE", dir.file("log.txt").c_str(), 1);
    unsetenv("VELK_LOGFILE_FLAGS");
    reset_log_for_tests();
    std::string long_line(300, 'z');
    console_print("plain");
    console_print("done\n");
    console_print("\033[31mred");
    console_print(long_line.c_str());
    // The log is closed before it is read back, so that no text is still waiting in a buffer.
    close_log();
    reset_log_for_tests();
    unsetenv("VELK_LOGFILE");
    std::string log = kr_test::read_file(dir.file("log.txt"));
    std::string body;  // the log without its stamps
    // Each line is cut after the first "] " and kept up to and including its newline. For "[12]
    // plain\n" text is 5 and end is 10, so 6 characters are added. This relies on every log line
    // ending in a newline.
    for (size_t at = 0; at < log.size();) {
        size_t end = log.find('\n', at);
        size_t text = log.find("] ", at) + 2;
        body += log.substr(text, end + 1 - text);
        at = end + 1;
    }
    // "done\n" gains no second newline, the coloured line gets its reset code before the newline,
    // and the 300 characters arrive whole although the console ring cuts at 127.
    EXPECT_EQ(body, "Logfile \"" + dir.file("log.txt") + "\" opened\nVELK 0.31\nplain\ndone\n\033[31mred\033[0m\n" +
                        long_line + "\n");
}

TEST(console, hud_count_caps_and_expires)
{
    hud_message_count = 0;
    message_lines = 5;
    // The clock is set by hand, so the expiry times can be compared exactly. Six prints against
    // message_lines of 5 leave the count at 5.
    game_clock = 10.0;
    for (int i = 0; i < 6; i++)
        console_print("m");
    EXPECT_EQ(hud_message_count, 5);
    EXPECT_DOUBLE_EQ(hud_message_expiry, 12.0);
    game_clock = 12.0;
    expire_hud_messages();
    EXPECT_EQ(hud_message_count, 5);  // not strictly past yet
    // Once the clock is past 12.0 a single message goes, not all five, and the next expiry is
    // counted from the current clock: 12.5 + 5 = 17.5.
    game_clock = 12.5;
    expire_hud_messages();
    EXPECT_EQ(hud_message_count, 4);
    EXPECT_DOUBLE_EQ(hud_message_expiry, 17.5);
}

TEST(xmalloc, out_of_memory_shows_the_box_and_exits_with_1)
{
    // This style starts the test program again for the child, so the variables set below are
    // already in its environment when the sanitizer's runtime starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The re-run child gets a null pointer from the allocator instead of a report.
    setenv("ASAN_OPTIONS", "allocator_may_return_null=1:detect_leaks=0", 1);
    setenv("KR_NO_MESSAGE_BOX", "1", 1);
    // The cast comes before the shift because an int cannot be shifted by 50 bits.
    EXPECT_EXIT(xmalloc((size_t)1 << 50), testing::ExitedWithCode(1), "Error: Out of virtual memory");
}

TEST(names, replace_name_suffix)
{
    char *s = replace_name_suffix("bikes/frame.png", ".png", "_norm.png");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "bikes/frame_norm.png");
    free(s);
    EXPECT_EQ(replace_name_suffix("frame.ppm", ".png", "_norm.png"), nullptr);
    // The suffix is longer than the whole name, so a comparison counted back from the end would
    // begin before the string.
    EXPECT_EQ(replace_name_suffix("a", "long.png", "x"), nullptr);
}

TEST(names, plain_file_names_stay_in_their_folder)
{
    struct name_case {
        const char *name;
        bool plain;
    };
    // Refused are an empty name, a leading dot, either slash, a colon and control characters
    // including 0x7f. Dots further in, spaces, brackets and bytes above 0x7f are accepted.
    const name_case cases[] = {
        {"race1.krdemo", true}, {"my race (2).krdemo", true}, {"a", true}, {"x..y", true},
        {"caf\xe9.krdemo", true}, {"", false}, {".hidden", false}, {"..", false},
        {"../x", false}, {"sub/x", false}, {"/etc/passwd", false}, {"a\\b", false},
        {"c:x", false}, {"tab\there", false}, {"line\n", false}, {"del\x7f", false},
    };
    for (const name_case &c : cases)
        EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
    EXPECT_FALSE(is_plain_file_name(nullptr));
}

// The word between two dashes of the variant's file name goes in front of the base's extension,
// which the suffix replaces. Null comes back when the second dash or the extension is missing;
// dashes and dots in folder names do not count.
TEST(names, build_variant_name)
{
    struct variant_case {
        const char *base, *variant, *suffix, *expected;
    } cases[] = {
        {"models/bike.qm", "skins/red-blue-x", ".qm", "models/bike-blue.qm"},
        {"models/bike.qm", "skins/red-blue", ".qm", nullptr},
        {"models/bike", "skins/red-blue-x", ".qm", nullptr},
        {"models.d/bike", "skins/red-blue-x", ".qm", nullptr},
        {"models/bike.qm", "a-b-c/plain", ".qm", nullptr},
        {"m/frame.png", "rider_body-green-3.png", ".foo", "m/frame-green.foo"},
    };
    for (const variant_case &c : cases) {
        char *got = build_variant_name(c.base, c.variant, c.suffix);
        if (c.expected) {
            ASSERT_NE(got, nullptr) << c.base << " " << c.variant;
            EXPECT_STREQ(got, c.expected);
        } else {
            EXPECT_EQ(got, nullptr) << c.base << " " << c.variant;
        }
        // Null results reach this too, which free accepts.
        free(got);
    }
}

TEST(intern, equal_texts_share_one_copy)
{
    // Two strings give two buffers with the same text, so equal pointers below can only come from
    // matching the contents.
    std::string a = "rabbithill", b = "rabbithill";
    const char *first = intern_string(a.c_str());
    EXPECT_EQ(first, intern_string(b.c_str()));
    EXPECT_NE(first, a.c_str());
    EXPECT_NE(first, intern_string("other"));
}

// With only unsigned char members there is no padding, so the record's size equals the N given to
// heap_sort as the element size.
template <int N> struct record {
    unsigned char key;
    unsigned char rest[N - 1];
};

template <int N> void check_heap_sort(int count)
{
    // The seed depends only on count and N, so a failing case repeats with the same data.
    std::mt19937 generator(count * 31 + N);
    std::vector<record<N>> items(count);
    for (auto &item : items) {
        // Only 50 key values exist, so the larger counts are sure to hold duplicates.
        item.key = (unsigned char)(generator() % 50);
        for (auto &b : item.rest)
            b = item.key;
    }
    // Only keys are compared with std::sort's result, since records with equal keys are identical.
    auto keys = [](const std::vector<record<N>> &v) {
        std::vector<int> k;
        for (auto &r : v)
            k.push_back(r.key);
        return k;
    };
    std::vector<int> expected = keys(items);
    std::sort(expected.begin(), expected.end());
    heap_sort(items.data(), count, N, [](const void *a, const void *b) {
        return (int)((const record<N> *)a)->key - (int)((const record<N> *)b)->key;
    });
    EXPECT_EQ(keys(items), expected);
    for (auto &item : items)  // whole elements moved, not just keys
        for (auto b : item.rest)
            EXPECT_EQ(b, item.key);
}

TEST(heap_sort, matches_std_sort_on_odd_element_sizes)
{
    for (int count : {0, 1, 2, 3, 7, 100, 1001}) {
        check_heap_sort<1>(count);
        check_heap_sort<3>(count);
        check_heap_sort<13>(count);
    }
}

} // namespace

namespace {

// Equal keys come out in the order this heap sort's sift gives, worked by hand.
TEST(heap_sort, equal_keys_follow_the_sift_order)
{
    struct item {
        int key;
        char tag;
    } items[] = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
    // The heap starts as a b c and equal keys do not sift. Swapping a to the end gives c b a, then
    // swapping the first two gives b c a.
    heap_sort(items, 3, sizeof(item), [](const void *a, const void *b) {
        return ((const item *)a)->key - ((const item *)b)->key;
    });
    EXPECT_EQ(std::string() + items[0].tag + items[1].tag + items[2].tag, "bca");
}

} // namespace
