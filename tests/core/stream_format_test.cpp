// The formatted reader: return values, stored values and what is consumed.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Reads on to the end, so it can be called once per stream and must come after the call under
// test. `c` is an int because stream_getc() signals the end with a negative value, which must stay
// distinct from a byte such as 0xFF.
std::string rest_of(stream *s)
{
    std::string rest;
    for (int c; (c = stream_getc(s)) >= 0;)
        rest += (char)c;
    return rest;
}

// One row of the table: an input, a call on it, and the three things to compare afterwards. `what`
// only labels a failure.
struct scan_case {
    const char *input;
    const char *what;
    // Runs one stream_scanf and describes what it stored.
    std::function<int(stream *, std::string &stored)> call;
    // The number of stored conversions, or -1 for a mismatched literal or an input that ends too
    // early.
    int result;
    const char *stored;
    // The bytes still unread after the call, which shows how far the reader went.
    const char *rest;
};

// %g drops trailing zeros, so 5.0 becomes "5" and the table can hold short texts. It keeps six
// significant digits, and an overflowed value prints as "inf".
std::string number(double v)
{
    char text[64];
    snprintf(text, sizeof text, "%g", v);
    return text;
}

// Expands to a function for scan_case::call. The variable starts at 7777, so that value in the
// table means the call stored nothing. The format must take a single int32_t pointer.
#define SCAN_INT(format)                                                                  \
    [](stream *s, std::string &out) {                                                     \
        int32_t v = 7777;                                                                 \
        int r = stream_scanf(s, format, &v);                                              \
        out = std::to_string(v);                                                          \
        return r;                                                                         \
    }
// The same with a float; number() turns the result into text.
#define SCAN_FLOAT(format)                                                                \
    [](stream *s, std::string &out) {                                                     \
        float v = 7777;                                                                   \
        int r = stream_scanf(s, format, &v);                                              \
        out = number(v);                                                                  \
        return r;                                                                         \
    }
// The buffer starts as "untouched" to show which bytes were written. %c adds no terminating zero,
// so reading "a" leaves "antouched", while %s and scan sets end the text. Widths of up to 63 leave
// room for the zero in the 64 bytes.
#define SCAN_TEXT(format)                                                                 \
    [](stream *s, std::string &out) {                                                     \
        char v[64] = "untouched";                                                         \
        int r = stream_scanf(s, format, v);                                               \
        out = v;                                                                          \
        return r;                                                                         \
    }

// Unlike the C library's scanf, a mismatched literal gives -1 even if values were stored: "1;2"
// with "%d," stores 1 and returns -1. An unsuitable character gives 0, and an input with nothing
// left gives -1. Worked values: 4294967297 is 2^32 + 1 and wraps to 1, octal 77 is 63, and a width
// counts the sign, so "%2d" on "-56" reads -5.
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
        // The input file is written anew for each row and opened afresh, so no position carries
        // over from one row to the next.
        dir.write("input", c.input);
        stream *s = open_file(dir.file("input").c_str(), "rb");
        ASSERT_NE(s, nullptr);
        std::string stored;
        int result = c.call(s, stored);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(stored, c.stored) << c.what;
        // Checked last because rest_of() empties the stream.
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
    // The result is 6 because the three %n directives store a position but are not counted. 70000
    // does not fit in 16 bits and wraps to 70000 - 65536 = 4464. The positions are 5 after
    // "70000", 19 after "3.75" and 25 after "name" and the blank that follows it. %hn must write
    // only 16 bits, hence the int16_t.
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
        // The tolerance is relative, a little under two steps of double precision, so it suits
        // 6.02e23 as well as 1.5e-10.
        EXPECT_NEAR(mine, reference, std::fabs(reference) * 4e-16) << text;
        close_file(s);
    }
}

// Reads one text as float, double and long double.
struct three_sizes {
    // One return value per size, in the order float, double, long double; 1 means the value was
    // read.
    int results[3];
    float f;
    double d;
    long double ld;
};

// Each size reads the text from a freshly opened file, so every value is rounded straight from the
// decimal digits and not from a wider result.
three_sizes read_three(kr_test::temp_dir &dir, const std::string &text)
{
    three_sizes out = {{0, 0, 0}, 0, 0, 0};
    const char *formats[3] = {"%f", "%lf", "%Lf"};
    // Passed on as untyped pointers, so the order here must match `formats`: a wrong pairing would
    // write the wrong number of bytes.
    void *targets[3] = {&out.f, &out.d, &out.ld};
    for (int k = 0; k < 3; k++) {
        dir.write("input", text);
        stream *s = open_file(dir.file("input").c_str(), "rb");
        // A file that cannot be opened leaves the result at 0, which the checks for 1 in the
        // caller then report.
        if (!s)
            continue;
        out.results[k] = stream_scanf(s, formats[k], targets[k]);
        close_file(s);
    }
    return out;
}

// Compares bytes because == treats -0 and 0 as equal. There is no version for long double, since
// that type can contain padding bytes with no defined content.
bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }
bool same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST(stream_scanf, values_round_to_the_nearest_as_the_c_library_rounds)
{
    kr_test::temp_dir dir;
    const std::string zeros(5000, '0');
    std::string long_digits;
    // Makes 3000 digits, far more than a long double can hold. The k / 13 term shifts the pattern,
    // so it does not simply repeat every ten digits: k = 1 gives 7, and k = 13 gives (91 + 1) % 10
    // = 2.
    for (int k = 0; k < 3000; k++)
        long_digits += (char)('0' + (k * 7 + k / 13) % 10);
    // The texts sit at places where rounding is easily wrong: around the largest values, and just
    // above or below half of the smallest one, where the result is either that value or 0. Others
    // have long runs of digits that the exponent cancels: 1 with 5000 zeros and e-5000 is exactly
    // 1. The last one is 0 in spite of an exponent too large for 32 bits.
    const std::string texts[] = {
        "3.40282347e+38", "3.4028235e38", "-3.40282347e+38", "-3.4028235e38",
        "340282346638528859811704183484516925440.000000", // %f of the largest float
        "3.4028236e38",                                    // past the largest float's rounding range
        "1.79769313486231571e+308", "1.7976931348623158e308", "-1.7976931348623158e308",
        "1.7976931348623157e308", "1.7976931348623159e308", "1.18973149535723176502e+4932",
        "1.4e-45", "7.1e-46", "4.9406564584124654e-324", "2.4703282292062328e-324", "2.47032822920623272e-324",
        "1e-400", "0.1", "1e40", "123456789012345678901234567890", "0.000000000000000000000000000123",
        "1" + zeros + "e-5000", "-0." + zeros + "1e5001", long_digits + "e-2990", "0." + long_digits,
        long_digits + "." + long_digits, "0" + zeros + ".5", "-0", "00.000e99999999999",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        three_sizes got = read_three(dir, text);
        EXPECT_EQ(got.results[0], 1);
        EXPECT_EQ(got.results[1], 1);
        EXPECT_EQ(got.results[2], 1);
        EXPECT_TRUE(same_bits(got.f, strtof(text.c_str(), nullptr))) << got.f;
        EXPECT_TRUE(same_bits(got.d, strtod(text.c_str(), nullptr))) << got.d;
        EXPECT_EQ(got.ld, strtold(text.c_str(), nullptr));
    }
    // The named cases, spelled out.
    EXPECT_EQ(read_three(dir, "3.40282347e+38").f, FLT_MAX);
    // -3.4028235e38 is slightly beyond -FLT_MAX, but -FLT_MAX is the nearest float, so it must not
    // become infinity. 1e39 and -1e309 are too far out and do.
    EXPECT_EQ(read_three(dir, "-3.4028235e38").f, -FLT_MAX);
    EXPECT_EQ(read_three(dir, "1.79769313486231571e+308").d, DBL_MAX);
    EXPECT_EQ(read_three(dir, "-1.7976931348623158e308").d, -DBL_MAX);
    EXPECT_TRUE(std::isinf(read_three(dir, "1e39").f));
    EXPECT_TRUE(std::isinf(read_three(dir, "-1e309").d));
    three_sizes one = read_three(dir, "1" + zeros + "e-5000");
    EXPECT_EQ(one.f, 1.0f);
    EXPECT_EQ(one.d, 1.0);
    EXPECT_EQ(one.ld, 1.0L);
}

TEST(stream_scanf, what_the_writer_prints_reads_back_as_itself)
{
    kr_test::temp_dir dir;
    std::vector<float> floats = {FLT_MAX, -FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 0.1f, 1.0f / 3.0f};
    std::vector<double> doubles = {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, 0.1, 1.0 / 3.0};
    // Bit patterns spread over every exponent, finite ones only.
    uint64_t x = 88172645463325252ull;
    // Shifts and exclusive-ors step x through pseudo-random values from a fixed start, so each run
    // tests the same numbers. The float takes the upper 32 bits and the double all 64. Patterns
    // for infinity and NaN are dropped, and the loop runs until both lists hold 400.
    while (floats.size() < 400 || doubles.size() < 400) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        uint32_t bits32 = (uint32_t)(x >> 32);
        float f;
        double d;
        memcpy(&f, &bits32, sizeof f);
        memcpy(&d, &x, sizeof d);
        if (std::isfinite(f) && floats.size() < 400)
            floats.push_back(f);
        if (std::isfinite(d) && doubles.size() < 400)
            doubles.push_back(d);
    }
    stream *out = open_file(dir.file("values").c_str(), "w");
    ASSERT_NE(out, nullptr);
    // Nine significant digits identify any float and seventeen any double, so those forms must
    // read back exactly. Each value is written a second time in another form to exercise the
    // writer further.
    for (float f : floats)
        stream_printf(out, "%.9g %f\n", f, f);
    for (double d : doubles)
        stream_printf(out, "%.17g %.18g\n", d, d);
    close_file(out);
    stream *in = open_file(dir.file("values").c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Values come back in the order in which they were written, floats first. A failed read ends
    // the test, since the values after it would no longer line up.
    for (float f : floats) {
        float a = 0, b = 0;
        ASSERT_EQ(stream_scanf(in, " %f %f", &a, &b), 2);
        EXPECT_TRUE(same_bits(a, f)) << f;
        // %f keeps six decimals: exact for large values, rounded for tiny ones.
        if (std::fabs(f) >= 1e6f) {
            // From one million up, %f prints at least seven digits before the point and six after
            // it, which is more than the nine needed.
            EXPECT_TRUE(same_bits(b, f)) << f;
        }
    }
    for (double d : doubles) {
        double a = 0, b = 0;
        ASSERT_EQ(stream_scanf(in, " %lf %lf", &a, &b), 2);
        EXPECT_TRUE(same_bits(a, d)) << d;
        EXPECT_TRUE(same_bits(b, d)) << d;
    }
    close_file(in);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
// "%y" does not exist, so the call stops there and returns the one conversion made so far. The
// "%d" after it is not reached and b keeps its 0. The warnings are switched off around this test
// because the compiler would object to the format.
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
    // Skips three comment lines, including one with nothing after the "#" and two with blanks in
    // front.
    EXPECT_EQ(stream_skip_comments(s), 0);
    EXPECT_EQ(stream_read_int(s), 12);
    // INT_MIN marks the absence of a number. The letter stays unread, as the next call shows, and
    // the end of the input gives the same INT_MIN.
    EXPECT_EQ(stream_read_int(s), INT_MIN);
    EXPECT_EQ(stream_getc(s), 'x');
    EXPECT_EQ(stream_read_int(s), INT_MIN);
    close_file(s);

    // A "#" later in the line does not make it a comment: the skipper must stop at the first other
    // character and leave it unread.
    dir.write("input", "P6 # not a comment line\n");
    s = open_file(dir.file("input").c_str(), "rb");
    stream_skip_comments(s);
    EXPECT_EQ(stream_getc(s), 'P');
    close_file(s);
}

} // namespace
