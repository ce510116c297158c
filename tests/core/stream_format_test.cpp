// The formatted reader: return values, stored values and what is consumed.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace {

std::string rest_of(stream *s)
{
    std::string rest;
    for (int c; (c = stream_getc(s)) >= 0;)
        rest += (char)c;
    return rest;
}

struct scan_case {
    const char *input;
    const char *what;
    // Runs one stream_scanf and describes what it stored.
    std::function<int(stream *, std::string &stored)> call;
    int result;
    const char *stored;
    const char *rest;
};

std::string number(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

#define SCAN_INT(format)                                                                  \
    [](stream *s, std::string &out) {                                                     \
        int32_t v = 7777;                                                                 \
        int r = stream_scanf(s, format, &v);                                              \
        out = std::to_string(v);                                                          \
        return r;                                                                         \
    }
#define SCAN_FLOAT(format)                                                                \
    [](stream *s, std::string &out) {                                                     \
        float v = 7777;                                                                   \
        int r = stream_scanf(s, format, &v);                                              \
        out = number(v);                                                                  \
        return r;                                                                         \
    }
#define SCAN_TEXT(format)                                                                 \
    [](stream *s, std::string &out) {                                                     \
        char v[64] = "untouched";                                                         \
        int r = stream_scanf(s, format, v);                                               \
        out = v;                                                                          \
        return r;                                                                         \
    }

const scan_case scan_cases[] = {
    // Literals: a mismatch returns -1 at once, even after conversions, and
    // leaves the mismatching byte unread.
    {"( 1 )", "bracket missing", SCAN_FLOAT("[ %f ]"), -1, "7777", "( 1 )"},
    {"[ 1 x", "closing bracket missing", SCAN_FLOAT("[ %f ]"), -1, "1", "x"},
    {"[ 1 ]", "bracketed float", SCAN_FLOAT("[ %f ]"), 1, "1", ""},
    {"[ 1 ] rest", "trailing blank skips", SCAN_FLOAT("[ %f ] "), 1, "1", "rest"},
    {"1;2", "literal after a conversion", SCAN_INT("%d,"), -1, "1", ";2"},
    {"", "literal at the end", SCAN_INT("x%d"), -1, "7777", ""},
    {"5%", "percent literal", SCAN_INT("%d%%"), 1, "5", ""},
    {"5x", "percent literal mismatch", SCAN_INT("%d%%"), -1, "5", "x"},
    // Integers.
    {"abc", "no digits", SCAN_INT("%d"), 0, "7777", "abc"},
    {"", "end of input", SCAN_INT("%d"), -1, "7777", ""},
    {"  \n ", "only white space", SCAN_INT("%d"), -1, "7777", ""},
    {"  -42 z", "negative", SCAN_INT("%d"), 1, "-42", " z"},
    {"+7", "plus sign", SCAN_INT("%d"), 1, "7", ""},
    {"-x", "lone sign is consumed", SCAN_INT("%d"), 0, "7777", "x"},
    {"12345", "width", SCAN_INT("%3d"), 1, "123", "45"},
    {"-56", "width counts the sign", SCAN_INT("%2d"), 1, "-5", "6"},
    {"-5", "width taken by the sign", SCAN_INT("%1d"), 0, "7777", "5"},
    {"4294967297", "wraps in 32 bits", SCAN_INT("%d"), 1, "1", ""},
    {"0x1A", "i with hex prefix", SCAN_INT("%i"), 1, "26", ""},
    {"0X1a", "i with upper-case X", SCAN_INT("%i"), 1, "26", ""},
    {"017", "i octal", SCAN_INT("%i"), 1, "15", ""},
    {"019", "i octal stops at 9", SCAN_INT("%i"), 1, "1", "9"},
    {"-12", "i decimal", SCAN_INT("%i"), 1, "-12", ""},
    {"0x1A", "x takes no prefix", SCAN_INT("%x"), 1, "0", "x1A"},
    {"ff", "x", SCAN_INT("%x"), 1, "255", ""},
    {"FFg", "X", SCAN_INT("%X"), 1, "255", "g"},
    {"778", "o", SCAN_INT("%o"), 1, "63", "8"},
    {"1 2", "suppressed", SCAN_INT("%*d %d"), 1, "2", ""},
    // Floats.
    {".5e1", "fraction and exponent", SCAN_FLOAT("%f"), 1, "5", ""},
    {"-2.25E+2,", "signed exponent", SCAN_FLOAT("%f"), 1, "-225", ","},
    {"1e-2x", "negative exponent", SCAN_FLOAT("%f"), 1, "0.01", "x"},
    {"-", "lone minus", SCAN_FLOAT("%f"), 0, "7777", ""},
    {"-q", "minus then letter", SCAN_FLOAT("%f"), 0, "7777", "q"},
    {".", "lone point converts", SCAN_FLOAT("%f"), 1, "0", ""},
    {"3.5.5", "one point only", SCAN_FLOAT("%f"), 1, "3.5", ".5"},
    {"1e40", "beyond float range", SCAN_FLOAT("%f"), 1, "inf", ""},
    {"   ", "float at the end", SCAN_FLOAT("%f"), -1, "7777", ""},
    // Words, characters and scan sets.
    {"  hello world", "word", SCAN_TEXT("%63s"), 1, "hello", " world"},
    {"abcdef", "word width", SCAN_TEXT("%3s"), 1, "abc", "def"},
    {"word  \n next", "word and blanks", SCAN_TEXT(" %63s "), 1, "word", "next"},
    {"  ", "word at the end", SCAN_TEXT("%63s"), -1, "untouched", ""},
    {"ab", "one character, no skip", SCAN_TEXT("%c"), 1, "antouched", "b"},
    {" ab", "character keeps blanks", SCAN_TEXT("%2c"), 1, " atouched", "b"},
    {"ab", "characters run out", SCAN_TEXT("%3c"), -1, "abtouched", ""},
    {"abcd", "range", SCAN_TEXT("%63[a-c]"), 1, "abc", "d"},
    {"line\nnext", "negated set", SCAN_TEXT("%63[^\n]"), 1, "line", "\nnext"},
    {"]a]b", "bracket first in set", SCAN_TEXT("%63[]a]"), 1, "]a]", "b"},
    {"^]x", "bracket after caret", SCAN_TEXT("%63[^]]"), 1, "^", "]x"},
    {"a-b", "dash before the bracket", SCAN_TEXT("%63[a-]"), 1, "a-", "b"},
    {"xyz", "nothing matches", SCAN_TEXT("%63[a-c]"), 0, "untouched", "xyz"},
    {"", "set at the end", SCAN_TEXT("%63[a-c]"), -1, "untouched", ""},
    {"aaaa", "set width", SCAN_TEXT("%2[a]"), 1, "aa", "aa"},
    {"# comment\nP6", "comment line", SCAN_TEXT(" %1[#]%*[^\n]"), 1, "#", "\nP6"},
    {"  P6", "no comment", SCAN_TEXT(" %1[#]%*[^\n]"), 0, "untouched", "P6"},
};

TEST(stream_scanf, table_of_cases)
{
    kr_test::temp_dir dir;
    for (const scan_case &c : scan_cases) {
        dir.write("input", c.input);
        stream *s = open_file(dir.file("input").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        std::string stored;
        int result = c.call(s, stored);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(rest_of(s), c.rest) << c.what;
        close_file(s);
    }
}

TEST(stream_scanf, sizes_counts_and_mixed_directives)
{
    kr_test::temp_dir dir;
    dir.write("input", "70000 1.25 2.5 3.75 name 9");
    stream *s = open_file(dir.file("input").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    int16_t small = 0;
    float f = 0;
    double d = 0;
    long double ld = 0;
    char word[16];
    int32_t n1 = -1, n2 = -1, last = 0;
    int16_t n3 = -1;
    EXPECT_EQ(stream_scanf(s, "%hd%n %f %lf %Lf%n %15s %hn%d", &small, &n1, &f, &d, &ld, &n2, word, &n3, &last), 6);
    EXPECT_EQ(small, (int16_t)70000);
    EXPECT_EQ(n1, 5);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(ld, 3.75L);
    EXPECT_EQ(n2, 19);
    EXPECT_STREQ(word, "name");
    EXPECT_EQ(n3, 25);
    EXPECT_EQ(last, 9);
    close_file(s);
}

TEST(stream_scanf, decimal_values_match_the_c_library)
{
    kr_test::temp_dir dir;
    const char *texts[] = {"0.1", "123.456", "-0.000123", "6.02e23", "1.5e-10", "98765.4321", "3.14159265358979"};
    for (const char *text : texts) {
        dir.write("input", text);
        stream *s = open_file(dir.file("input").c_str(), "rb");
        double mine = 0;
        ASSERT_EQ(stream_scanf(s, "%lf", &mine), 1);
        double reference = strtod(text, nullptr);
        EXPECT_NEAR(mine, reference, std::fabs(reference) * 4e-16) << text;
        close_file(s);
    }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
TEST(stream_scanf, unknown_conversion_ends_the_call)
{
    kr_test::temp_dir dir;
    dir.write("input", "5 6");
    stream *s = open_file(dir.file("input").c_str(), "rb");
    int32_t a = 0, b = 0;
    EXPECT_EQ(stream_scanf(s, "%d %y %d", &a, &b), 1);
    EXPECT_EQ(b, 0);
    close_file(s);
}
#pragma GCC diagnostic pop

TEST(stream_scanf, read_int_and_comments)
{
    kr_test::temp_dir dir;
    dir.write("input", "  # one\n#\n   # two\n12 x");
    stream *s = open_file(dir.file("input").c_str(), "rb");
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_read_int(s), 12);
    EXPECT_EQ(stream_read_int(s), INT_MIN);
    EXPECT_EQ(stream_getc(s), 'x');
    EXPECT_EQ(stream_read_int(s), INT_MIN);
    close_file(s);

    dir.write("input", "P6 # not a comment line\n");
    s = open_file(dir.file("input").c_str(), "rb");
    stream_skip_comments(s);
    EXPECT_EQ(stream_getc(s), 'P');
    close_file(s);
}

} // namespace
