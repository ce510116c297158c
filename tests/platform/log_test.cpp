/*
 * Checks the log, the last-error text, the option reader and the clock through the platform
 * interface. The log keeps process-wide state that its first call settles, so the log tests share
 * a fixture that removes both log variables and resets that state before and after a test. The
 * tests that write a log close it before they read the file back. The option table sets
 * VELK_OPTIONS and resets the options before a lookup, and the clock tests compare readings within
 * loose bounds.
 */
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

struct log_fixture : ::testing::Test {
    kr_test::temp_dir dir;
    void SetUp() override
    {
        // An inherited variable would choose the file or its mode in place of the test's own call.
        unsetenv("VELK_LOGFILE");
        unsetenv("VELK_LOGFILE_FLAGS");
        reset_log_for_tests();
    }
    void TearDown() override { reset_log_for_tests(); }
};

TEST_F(log_fixture, naming_call_opens_file_with_stamped_lines)
{
    // A '%' in the folder name must not be read as a format.
    std::string name = dir.file("100%s.txt");
    log_printf("VELK_LOGFILE=%s", name.c_str());
    log_printf("hello %d\n", 42);
    close_log();
    std::string text = kr_test::read_file(name);
    // regex_match needs the whole file to fit, so the naming call must leave no line of its own
    // text besides the opening message.
    std::regex expected("\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] Logfile \"[^\"]*100%s.txt\" opened\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] VELK 0.31\n"
                        "\\[\\d+:\\d\\d:\\d\\d\\.\\d\\d\\] hello 42\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(log_fixture, environment_name_wins_and_double_angle_appends)
{
    std::string name = dir.file("env.txt");
    dir.write("env.txt", "old\n");
    setenv("VELK_LOGFILE", (">>" + name).c_str(), 1);
    log_printf("VELK_LOGFILE=%s", dir.file("ignored.txt").c_str());
    log_printf("new\n");
    close_log();
    std::string text = kr_test::read_file(name);
    // rfind with position 0 looks at the start only, so this asks whether the old text is still in
    // front.
    EXPECT_EQ(text.rfind("old\n", 0), 0u);
    EXPECT_NE(text.find("] new\n"), std::string::npos);
    EXPECT_EQ(kr_test::read_file(dir.file("ignored.txt")), "");
}

TEST_F(log_fixture, flags_variable_overrides_the_prefix_mode)
{
    std::string name = dir.file("flags.txt");
    dir.write("flags.txt", "old\n");
    setenv("VELK_LOGFILE", (">" + name).c_str(), 1);
    // The ">" prefix asks for a fresh file; the flag must win for "old" to survive.
    setenv("VELK_LOGFILE_FLAGS", "a", 1);
    log_printf("x\n");
    close_log();
    EXPECT_EQ(kr_test::read_file(name).rfind("old\n", 0), 0u);
}

TEST_F(log_fixture, no_naming_call_first_means_no_log_ever)
{
    // This call names no file and neither does the environment, which settles the log as off; the
    // naming call below comes too late.
    log_printf("first\n");
    std::string name = dir.file("late.txt");
    log_printf("VELK_LOGFILE=%s", name.c_str());
    log_printf("second\n");
    close_log();
    EXPECT_EQ(kr_test::read_file(name), "");
}

TEST_F(log_fixture, set_error_keeps_last_error)
{
    EXPECT_STREQ(get_last_error(), "Unknown");
    set_error("Can't create window!\n");
    EXPECT_STREQ(get_last_error(), "Can't create window!\n");
}

struct option_case {
    const char *options;
    const char *name;
    bool flag;
    int default_value;
    int expected;
};

TEST(options, table)
{
    // An unknown word or a text without digits gives the default, a number is read up to the first
    // other character, and the first of two equal names wins.
    const option_case cases[] = {
        {"[dsnd:maybe]", "dsnd", true, 1, 1},
        {"[dsnd:no]", "dsnd", true, 1, 0},
        {"[dsnd:off]", "dsnd", true, 1, 0},
        {"[threaded:yes]", "threaded", true, 0, 1},
        {"[threaded:on]", "threaded", true, 0, 1},
        {"", "threaded", true, 0, 0},
        {"[sound-rate:abc]", "sound-rate", false, 22050, 22050},
        {"[sound-rate:11025x]", "sound-rate", false, 22050, 11025},
        {"[sound-rate: -7]", "sound-rate", false, 22050, -7},
        {"[sound-rate:8000][sound-rate:9000]", "sound-rate", false, 22050, 8000},
        {"[other:1]", "sound-rate", false, 22050, 22050},
    };
    for (const option_case &c : cases) {
        setenv("VELK_OPTIONS", c.options, 1);
        reset_options_for_tests();
        int got = c.flag ? get_option_flag(c.name, c.default_value)
                         : get_option_number(c.name, c.default_value);
        EXPECT_EQ(got, c.expected) << c.options;
    }
    unsetenv("VELK_OPTIONS");
    reset_options_for_tests();
}

TEST(clock, sleep_for_waits_at_least_the_duration)
{
    int64_t start = get_clock_microseconds();
    sleep_for(0, 500);
    EXPECT_GE(get_clock_microseconds() - start, 500);
    start = get_clock_microseconds();
    // Negative durations must return at once; the bound of 100000 microseconds leaves room for a
    // busy machine.
    sleep_for(0, -5);
    sleep_for(-1, 0);
    EXPECT_LT(get_clock_microseconds() - start, 100000);
}

TEST(clock, seconds_and_microseconds_agree_with_the_64_bit_clock)
{
    int32_t s, us;
    EXPECT_EQ(get_clock_time(&s, &us), 1);
    EXPECT_GE(us, 0);
    EXPECT_LT(us, 1000000);
    int64_t total = get_clock_microseconds();
    // The two clocks are read one after the other, hence a tolerance of a full second.
    EXPECT_NEAR((double)total, (double)s * 1e6 + us, 1e6);
}

} // namespace
