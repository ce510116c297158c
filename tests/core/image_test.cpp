/*
 * Checks the core image code: mip chain sizes and averaging, the PPM, PGM, Q6 and Q7 readers, and
 * PNG reading and writing. Expected values are either worked out by hand or taken from outside
 * decoders, which run as shell commands, write a scratch file and have it parsed into an
 * rgba_picture for a byte-by-byte comparison. Input files are written into a temporary directory
 * or come from the test data directory. Readers hand back buffers made with malloc, with level 0
 * first and the smaller levels behind it, and the test frees them after a successful read. Error
 * text and console lines are global state, so a test resets or samples them before the call it
 * checks.
 */
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A decoded picture from a real decoder: RGBA, 8 bits per sample.
struct rgba_picture {
    // Rows run from the top, four bytes per pixel, so pixel (x, y) starts at 4 * (y * width + x).
    int width = 0, height = 0;
    // Taken from the PNG's own bytes by png_has_alpha, not from the pixels: both decoders deliver
    // an alpha value even for files that have none. parse_pam leaves it alone.
    bool has_alpha = false;
    std::vector<uint8_t> pixels;
};

// Parse netpbm's PAM output (pngtopam -alphapam), widened to RGBA.
bool parse_pam(const std::string &data, rgba_picture *out, int *maxval_out = nullptr,
               std::vector<uint16_t> *raw = nullptr)
{
    // The samples start right after this marker, and the 7 used below is the length of "ENDHDR\n".
    size_t end = data.find("ENDHDR\n");
    if (data.compare(0, 3, "P7\n") != 0 || end == std::string::npos)
        return false;
    int width = 0, height = 0, depth = 0, maxval = 0;
    char tuple[64] = "";
    size_t pos = 3;
    while (pos < end) {
        size_t eol = data.find('\n', pos);
        // Each header line is tried against each pattern. sscanf leaves its variable untouched
        // when the literal word does not match, so the fields may come in any order and an absent
        // one stays 0.
        std::string line = data.substr(pos, eol - pos);
        sscanf(line.c_str(), "WIDTH %d", &width);
        sscanf(line.c_str(), "HEIGHT %d", &height);
        sscanf(line.c_str(), "DEPTH %d", &depth);
        sscanf(line.c_str(), "MAXVAL %d", &maxval);
        sscanf(line.c_str(), "TUPLTYPE %63s", tuple);
        pos = eol + 1;
    }
    const uint8_t *p = (const uint8_t *)data.data() + end + 7;
    int bytes = maxval > 255 ? 2 : 1;
    // The remaining bytes must match the header exactly, because the loop below walks p through
    // them with no further bounds check. A 32 x 32 picture of depth 4 needs 4096 bytes at maxval
    // 255 and 8192 at 65535.
    if (data.size() - (end + 7) != (size_t)width * height * depth * bytes)
        return false;
    out->width = width;
    out->height = height;
    out->pixels.assign((size_t)width * height * 4, 0);
    if (raw)
        raw->clear();
    for (size_t i = 0; i < (size_t)width * height; i++) {
        int v[4];
        for (int c = 0; c < depth; c++, p += bytes) {
            // PAM stores two-byte samples with the high byte first: bytes 0x12 0x34 give 0x1234,
            // whose kept high byte is 0x12. At maxval 15 a sample of 5 becomes 5 * 255 / 15 = 85.
            int sample = bytes == 2 ? p[0] << 8 | p[1] : p[0];
            // raw collects the first channel before any scaling, which for grey files is the exact
            // sample value that the 16-bit tests need.
            if (raw && c == 0)
                raw->push_back((uint16_t)sample);
            // 16-bit samples keep their high byte; low depths scale up.
            v[c] = bytes == 2 ? sample >> 8 : sample * 255 / maxval;
        }
        uint8_t *o = &out->pixels[4 * i];
        // Depth 1 and 2 are grey and grey with alpha, so the one grey value is copied to all three
        // colours. Depth 3 and 4 are RGB and RGBA. Without an alpha channel the pixel is opaque.
        if (depth <= 2) {
            o[0] = o[1] = o[2] = (uint8_t)v[0];
            o[3] = depth == 2 ? (uint8_t)v[1] : 255;
        } else {
            o[0] = (uint8_t)v[0];
            o[1] = (uint8_t)v[1];
            o[2] = (uint8_t)v[2];
            o[3] = depth == 4 ? (uint8_t)v[3] : 255;
        }
    }
    if (maxval_out)
        *maxval_out = maxval;
    return true;
}

// Whether the PNG has an alpha channel or a tRNS chunk, from its own bytes.
bool png_has_alpha(const std::string &path)
{
    std::string data = kr_test::read_file(path);
    // A PNG begins with an 8-byte signature, the IHDR length and name (8 bytes), width and height
    // (8) and the bit depth (1), which puts the colour type at byte 25. Its bit 4 is set for types
    // 4 and 6, the two with an alpha channel. Palette, grey and RGB files can get transparency
    // from a tRNS chunk instead.
    return data.size() > 25 && ((data[25] & 4) || data.find("tRNS") != std::string::npos);
}

// scratch is a path prefix. The decoder's output goes to scratch.pam, which the next call with the
// same prefix overwrites, so the result has to be parsed before then, as is done here. has_alpha
// is read from the PNG because -alphapam adds an alpha channel to opaque pictures too. Returns
// false if the command fails or its output does not parse.
bool decode_with_netpbm(const std::string &png, const std::string &scratch, rgba_picture *out,
                        int *maxval = nullptr, std::vector<uint16_t> *raw = nullptr)
{
    std::string pam = scratch + ".pam";
    if (kr_test::run_command("pngtopam -alphapam '" + png + "' > '" + pam + "' 2>/dev/null") != 0)
        return false;
    out->has_alpha = png_has_alpha(png);
    return parse_pam(kr_test::read_file(pam), out, maxval, raw);
}

// RGBA as ImageMagick decodes it (16-bit samples, high byte kept). Unlike
// pngtopam it honours the transparent colour of RGB files; its colours may be
// gamma-corrected, so only its alpha is used.
bool decode_with_imagemagick(const std::string &png, const std::string &scratch, int width, int height,
                             rgba_picture *out)
{
    std::string raw = scratch + ".rgba";
    if (kr_test::run_command("convert '" + png + "' -depth 16 'rgba:" + raw + "' 2>/dev/null") != 0)
        return false;
    std::string data = kr_test::read_file(raw);
    // Raw RGBA output has no header, so the caller must supply the dimensions, and this size is
    // the one check on them: four samples of two bytes are 8 bytes per pixel.
    if (data.size() != (size_t)width * height * 8)
        return false;
    out->width = width;
    out->height = height;
    out->has_alpha = png_has_alpha(png);
    out->pixels.resize((size_t)width * height * 4);
    // Sample i lies at bytes 2 * i and 2 * i + 1, and the first of the two is kept.
    for (size_t i = 0; i < out->pixels.size(); i++)
        out->pixels[i] = (uint8_t)data[2 * i];
    return true;
}

// Compare our level 0 (3 or 4 channels) with a real decoder's RGBA.
::testing::AssertionResult same_pixels(const uint8_t *ours, int channels, const rgba_picture &theirs)
{
    // ours carries no size, so callers must have compared width, height and channels before this
    // loop. With 3 channels the decoder's alpha is not looked at. The first difference ends the
    // comparison and is the one reported.
    for (size_t i = 0; i < (size_t)theirs.width * theirs.height; i++)
        for (int c = 0; c < channels; c++)
            if (ours[i * channels + c] != theirs.pixels[4 * i + c])
                return ::testing::AssertionFailure()
                       << "pixel " << i << " channel " << c << ": " << (int)ours[i * channels + c]
                       << " != " << (int)theirs.pixels[4 * i + c];
    return ::testing::AssertionSuccess();
}

std::string pngsuite(const std::string &name)
{
    return kr_test::testdata_dir() + "/png/pngsuite/" + name;
}

// Run a reader over a stream of the given file.
template <typename F> int with_stream(const std::string &path, F reader)
{
    // A file that cannot be opened gives -1, so a test expecting 0 from a reader fails if the
    // reader did not run at all. Buffers the reader allocates outlive the stream and are left to
    // the caller.
    stream *s = open_file(path.c_str(), "rb");
    if (!s)
        return -1;
    int result = reader(s);
    close_file(s);
    return result;
}

// ---------------------------------------------------------------------------
// Mip chains.

TEST(mips, chain_sizes_end_at_one_by_one)
{
    // In all four cases the total holds one pixel more than the levels down to 1 x 1: a single
    // RGBA pixel counts 4 bytes for itself and 4 beyond. Code that looks for the last level from
    // the end of the buffer has to step over that extra pixel.
    EXPECT_EQ(mip_chain_bytes(1, 1, 4), 4u + 4u);
    EXPECT_EQ(mip_chain_bytes(4, 1, 4), (4u + 2u + 1u) * 4u + 4u);
    // 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1: a side that has reached 1 stays there while the other
    // keeps halving.
    EXPECT_EQ(mip_chain_bytes(8, 2, 3), (16u + 4u + 2u + 1u) * 3u + 3u);
    // Halving rounds down, so 5 x 3 is followed by 2 x 1 and then 1 x 1.
    EXPECT_EQ(mip_chain_bytes(5, 3, 1), 15u + 2u + 1u + 1u);
}

TEST(mips, transparent_pixels_do_not_darken_the_colour)
{
    // One opaque red pixel and three fully transparent black ones.
    uint8_t block[4 * 4 + 8] = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The smaller level is written directly behind its source, so the 2 x 2 RGBA block fills bytes
    // 0 to 15 and the result starts at byte 16.
    downsample_image(block, 2, 2, 4, 0);
    // Colours are weighted by alpha: 255 * 255 / 255 = 255, where a plain average would give 63
    // and a dark fringe. Alpha itself is averaged, 255 / 4 = 63.
    EXPECT_EQ(block[16], 255);
    EXPECT_EQ(block[17], 0);
    EXPECT_EQ(block[18], 0);
    EXPECT_EQ(block[19], 63);
    // With this flag the result takes the largest alpha of the block, 255, in place of the
    // average. The colour weighting does not change.
    downsample_image(block, 2, 2, 4, mip_max_alpha);
    EXPECT_EQ(block[16], 255);
    EXPECT_EQ(block[19], 255);
}

TEST(mips, opaque_and_clear_blocks_use_the_plain_average)
{
    uint8_t opaque[16 + 8] = {10, 20, 30, 255, 11, 21, 31, 255, 12, 22, 32, 255, 14, 24, 34, 255};
    downsample_image(opaque, 2, 2, 4, 0);
    // Equal alphas make the weighted and the plain average agree: 47 / 4 = 11 after rounding down.
    EXPECT_EQ(opaque[16], (10 + 11 + 12 + 14) / 4);
    EXPECT_EQ(opaque[19], 255);
    // With all alphas 0 the weights add up to 0 and cannot serve as a divisor, so the colour falls
    // back to the plain average, 127 / 4 = 31 for blue.
    uint8_t clear[16 + 8] = {10, 20, 30, 0, 11, 21, 31, 0, 12, 22, 32, 0, 14, 24, 34, 0};
    downsample_image(clear, 2, 2, 4, 0);
    EXPECT_EQ(clear[18], (30 + 31 + 32 + 34) / 4);
    EXPECT_EQ(clear[19], 0);
    // Alpha-weighted: (200 * 100 + 0 * 50) / 150.
    uint8_t pair[8 + 8] = {200, 0, 0, 100, 0, 0, 0, 50};
    // A single row is reduced by averaging horizontal neighbours, here two pixels into one. The
    // weighted red is 20000 / 150 = 133, the alpha (100 + 50) / 2 = 75, or 100 when the largest
    // alpha is kept.
    downsample_row(pair, pair + 8, 1, 0);
    EXPECT_EQ(pair[8], 200 * 100 / 150);
    EXPECT_EQ(pair[11], 75);
    downsample_row(pair, pair + 8, 1, mip_max_alpha);
    EXPECT_EQ(pair[11], 100);
}

TEST(mips, rows_columns_and_odd_edges)
{
    // 4 x 1 RGB: 2 x 1 then 1 x 1.
    uint8_t row[(4 + 2 + 1) * 3 + 3] = {0, 0, 0, 10, 10, 10, 20, 20, 20, 31, 31, 31};
    build_mips_rgb(row, 4, 1);
    // Offsets are in bytes: level 0 takes 12, the 2 x 1 level starts at 12 and the 1 x 1 level at
    // 18. The values are (0 + 10) / 2 = 5, (20 + 31) / 2 = 25 and (5 + 25) / 2 = 15.
    EXPECT_EQ(row[12], 5);
    EXPECT_EQ(row[15], 25);
    EXPECT_EQ(row[18], 15);
    // 1 x 3 grey column: the odd last row is dropped.
    uint8_t column[3 + 1 + 1] = {100, 50, 255};
    build_mip_chain(column, 1, 3, 1, 0);
    EXPECT_EQ(column[3], 75);
    // 3 x 3 grey: only the top-left 2 x 2 block counts.
    uint8_t square[9 + 1 + 1] = {4, 8, 200, 12, 16, 200, 200, 200, 200};
    build_mip_chain(square, 3, 3, 1, 0);
    // (4 + 8 + 12 + 16) / 4 = 10. Any of the 200s leaking in from the odd row or column would
    // raise it.
    EXPECT_EQ(square[9], 10);
}

// ---------------------------------------------------------------------------
// PPM, PGM, Q6, Q7.

TEST(netpbm, binary_ppm_scales_by_its_maximum)
{
    kr_test::temp_dir dir;
    std::string data = "P6\n# made by hand\n2 1\n15\n";
    // The length is given because the data holds a zero byte, which would otherwise end the
    // string. With a maximum of 15 a sample v becomes v * 255 / 15: 15 gives 255, 8 gives 136 and
    // 1 gives 17.
    data += std::string("\x0f\x08\x00\x01\x02\x03", 6);
    dir.write("max15.ppm", data);
    uint8_t *pixels = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(with_stream(dir.file("max15.ppm"), [&](stream *s) { return read_rgb_image(s, &pixels, &w, &h); }), 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 136);
    EXPECT_EQ(pixels[2], 0);
    EXPECT_EQ(pixels[3], 17);
    // Level 1 (1 x 1) follows level 0.
    EXPECT_EQ(pixels[6], (255 + 17) / 2);
    free(pixels);
}

TEST(netpbm, files_made_by_netpbm_read_as_netpbm_decodes_them)
{
    kr_test::temp_dir dir;
    // A colour picture with comments in its header, in binary and plain form.
    ASSERT_EQ(kr_test::run_command("cd '" + dir.path() +
                                   "' && ppmpat -g2 -randomseed=7 37 23 > a.ppm 2>/dev/null"
                                   " && pnmtoplainpnm a.ppm > plain.ppm && pgmramp -lr 37 23 > a.pgm"
                                   " && pnmtoplainpnm a.pgm > plain.pgm"
                                   " && pamtopnm -assume < /dev/null > /dev/null 2>&1; true"),
              0);
    std::string binary_ppm = kr_test::read_file(dir.file("a.ppm"));
    // The shell command ends in "; true", so its status does not show whether the tools worked.
    // Here a missing or short a.ppm is noticed, before the subtraction below relies on the size.
    // The size must exceed the 2553 sample bytes because a header comes first.
    ASSERT_GT(binary_ppm.size(), 37u * 23u * 3u);
    // The samples are the last 37 * 23 * 3 bytes of a binary file, so they can be taken from the
    // end without parsing the header.
    std::string expected_rgb = binary_ppm.substr(binary_ppm.size() - 37 * 23 * 3);
    std::string binary_pgm = kr_test::read_file(dir.file("a.pgm"));
    std::string expected_grey = binary_pgm.substr(binary_pgm.size() - 37 * 23);
    // Comment lines between the header fields.
    std::string plain = kr_test::read_file(dir.file("plain.ppm"));
    // The comments go in after the magic line, ahead of the dimensions, and plain.ppm is rewritten
    // with them.
    plain.insert(plain.find('\n') + 1, "# comment one\n#two\n");
    dir.write("plain.ppm", plain);

    // Binary and plain form must give the same bytes. The comparison covers level 0 alone, since
    // the buffer goes on with the smaller levels.
    for (const char *name : {"a.ppm", "plain.ppm"}) {
        uint8_t *pixels = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(with_stream(dir.file(name), [&](stream *s) { return read_rgb_image(s, &pixels, &w, &h); }), 1)
            << name;
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(0, memcmp(pixels, expected_rgb.data(), expected_rgb.size())) << name;
        free(pixels);
    }
    for (const char *name : {"a.pgm", "plain.pgm"}) {
        uint8_t *pixels = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(with_stream(dir.file(name), [&](stream *s) { return read_pgm(s, &pixels, &w, &h); }), 1) << name;
        EXPECT_EQ(w, 37);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(0, memcmp(pixels, expected_grey.data(), expected_grey.size())) << name;
        free(pixels);
    }
}

TEST(netpbm, header_errors_leave_their_message)
{
    // pgm chooses the reader, and error is the exact message it must leave. Negative, zero,
    // unreadable and too large dimensions share one message with a bad maximum. 16384 x 16384 is
    // refused although its 805306368 bytes of RGB would still fit a signed 32-bit integer, so the
    // size limit is tighter than that.
    struct {
        const char *text;
        bool pgm;
        const char *error;
    } cases[] = {
        {"P6\n-4 4\n255\n", false, "Can't get PPM dimensions"},
        {"P6\n4 4\n0\n", false, "Can't get PPM dimensions"},
        {"P6\nx 4\n255\n", false, "Can't get PPM dimensions"},
        {"P6\n0 4\n255\n", false, "Can't get PPM dimensions"},
        {"P6\n100000 100000\n255\n", false, "Can't get PPM dimensions"},
        {"P6\n16384 16384\n255\n", false, "Can't get PPM dimensions"},
        {"P4\n1 1\n", true, "Can't parse PGM header"},
        {"P5\n3\n", true, "Can't get PGM dimensions"},
        {"P2\n4 4 -3\n", true, "Can't get PGM dimensions"},
    };
    kr_test::temp_dir dir;
    for (const auto &c : cases) {
        dir.write("x", c.text);
        // image_error is global and keeps its text between calls. Cleared here, it cannot pass a
        // case on the message of the one before.
        image_error[0] = 0;
        uint8_t *pixels = nullptr;
        int32_t w, h;
        int ok = with_stream(dir.file("x"), [&](stream *s) {
            return c.pgm ? read_pgm(s, &pixels, &w, &h) : read_rgb_image(s, &pixels, &w, &h);
        });
        EXPECT_EQ(ok, 0) << c.text;
        EXPECT_STREQ(image_error, c.error) << c.text;
    }
    stream *s = open_file(dir.file("x").c_str(), "rb");
    uint8_t *pixels;
    int32_t w, h;
    // read_ppm gets the magic as an argument. The stream still holds the last case, so a message
    // about the header rather than the dimensions shows that the magic is checked first.
    EXPECT_EQ(read_ppm("P5", s, &pixels, &w, &h), 0);
    EXPECT_STREQ(image_error, "Can't parse PPM header");
    close_file(s);
    // An empty file has no magic: nothing is reported.
    dir.write("empty", "");
    image_error[0] = 0;
    EXPECT_EQ(with_stream(dir.file("empty"), [&](stream *st) { return read_pgm(st, &pixels, &w, &h); }), 0);
    EXPECT_STREQ(image_error, "");
}

TEST(netpbm, missing_text_samples_count_as_minus_one)
{
    // A plain PPM that ends early: every missing sample is -1, stored as byte 255 / 1.
    kr_test::temp_dir dir;
    dir.write("cut.ppm", "P3\n300 200\n255\n10 20");
    uint8_t *pixels = nullptr;
    int32_t w, h;
    ASSERT_EQ(with_stream(dir.file("cut.ppm"), [&](stream *s) { return read_rgb_image(s, &pixels, &w, &h); }), 1);
    EXPECT_EQ(pixels[0], 10);
    EXPECT_EQ(pixels[1], 20);
    EXPECT_EQ(pixels[2], 255);
    // Byte 179999 is the last of level 0, which shows that the missing samples are filled in to
    // the very end.
    EXPECT_EQ(pixels[300 * 200 * 3 - 1], 255);
    free(pixels);
}

TEST(netpbm, short_binary_data_reads_as_zero)
{
    kr_test::temp_dir dir;
    // The header promises 6 samples and 2 follow. Missing binary samples become 0, unlike missing
    // text samples, which become 255, so the two paths must not be merged without care.
    dir.write("short.pgm", "P5 3 2 255\n\x07\x09");
    uint8_t *pixels = nullptr;
    int32_t w, h;
    ASSERT_EQ(with_stream(dir.file("short.pgm"), [&](stream *s) { return read_pgm(s, &pixels, &w, &h); }), 1);
    EXPECT_EQ(pixels[0], 7);
    EXPECT_EQ(pixels[1], 9);
    for (int i = 2; i < 6; i++)
        EXPECT_EQ(pixels[i], 0);
    free(pixels);
}

std::string q_file(const char *magic, int w, int h, const std::string &residuals)
{
    // The comment line makes each file built here also test comment skipping. Residuals are
    // appended as a std::string, so zero bytes in them survive if the caller built the string with
    // an explicit length.
    return std::string(magic) + "\n# comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + residuals;
}

TEST(q_image, predictive_decoding)
{
    kr_test::temp_dir dir;
    std::string tens;
    for (int i = 0; i < 4; i++)
        tens += std::string("\x0a\x00\x00", 3);
    dir.write("q6", q_file("Q6", 2, 2, tens));
    uint8_t *pixels = nullptr;
    int32_t w, h;
    ASSERT_EQ(with_stream(dir.file("q6"), [&](stream *s) { return read_rgb_image(s, &pixels, &w, &h); }), 1);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 2);
    // Each residual is added to left + above - above-left, channel by channel, with missing
    // neighbours taken as 0. Red runs 0 + 10 = 10, then 10 + 10 = 20, then 10 + 10 = 20 in the
    // second row, and last 20 + 20 - 10 + 10 = 40.
    EXPECT_EQ(pixels[0], 10);
    EXPECT_EQ(pixels[3], 20);
    EXPECT_EQ(pixels[6], 20);
    EXPECT_EQ(pixels[9], 40);
    EXPECT_EQ(pixels[1], 0);
    // Level 1 starts after the 12 bytes of level 0: 90 / 4 = 22.
    EXPECT_EQ(pixels[12], (10 + 20 + 20 + 40) / 4);
    free(pixels);

    // Read as RGBA, a Q6 image is opaque.
    stream *s = open_file(dir.file("q6").c_str(), "rb");
    char magic[16];
    // read_q_image expects the magic to have been consumed already and passed in, so it is read by
    // hand. The limit of 15 leaves room for the terminating zero in the 16 bytes.
    ASSERT_EQ(stream_scanf(s, "%15s", magic), 1);
    ASSERT_EQ(read_q_image(magic, s, &pixels, &w, &h, 4), 1);
    close_file(s);
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[4 * 3 + 0], 40);
    EXPECT_EQ(pixels[4 * 3 + 3], 255);
    free(pixels);
}

TEST(q_image, q7_zeros_clamping_and_missing_data)
{
    kr_test::temp_dir dir;
    // Q7 stores four residuals per pixel, so 3 x 2 pixels take 24 bytes. Read as RGB they give the
    // 18 bytes checked below.
    dir.write("zero.q7", q_file("Q7", 3, 2, std::string(24, '\0')));
    uint8_t *pixels = nullptr;
    int32_t w, h;
    ASSERT_EQ(with_stream(dir.file("zero.q7"), [&](stream *s) { return read_rgb_image(s, &pixels, &w, &h); }), 1);
    for (int i = 0; i < 18; i++)
        EXPECT_EQ(pixels[i], 0);
    free(pixels);

    // Prediction above + left - above-left is clamped: 250 + 250 - 0 -> 255.
    // Row 0: 0, 250 (residual 250). Row 1: 250 (residual 250), then 255 + 3.
    std::string r;
    // Appends one pixel whose first residual is v and whose other three are 0, so that the
    // prediction can be followed in one channel.
    auto px = [&](int v) { r += std::string(1, (char)v) + std::string(3, '\0'); };
    px(0);
    px(250);
    px(250);
    px(3);
    dir.write("clamp.q7", q_file("Q7", 2, 2, r));
    stream *s = open_file(dir.file("clamp.q7").c_str(), "rb");
    char magic[16];
    ASSERT_EQ(stream_scanf(s, "%15s", magic), 1);
    ASSERT_EQ(read_q_image(magic, s, &pixels, &w, &h, 4), 1);
    close_file(s);
    // The prediction is clamped but the sum with the residual wraps: 255 + 3 = 258 is stored as 2.
    // Without the clamp 500 + 3 would be stored as 247.
    EXPECT_EQ(pixels[12], (uint8_t)(255 + 3));
    EXPECT_EQ(pixels[15], 0);
    free(pixels);

    // The end of the file reads as residuals of 255: 255, 254 (= 255 + 255), ...
    dir.write("cut.q6", q_file("Q6", 2, 1, ""));
    ASSERT_EQ(with_stream(dir.file("cut.q6"), [&](stream *st) { return read_rgb_image(st, &pixels, &w, &h); }), 1);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[3], 254);
    free(pixels);

    // A negative width, a missing height, a zero width and a size that is too large must all
    // return 0. pixels is not freed after these.
    for (const char *bad : {"Q6\n-2 2\n", "Q6\n2\n", "Q7\n0 5\n", "Q7\n99999 99999\n"}) {
        dir.write("bad.q", bad);
        EXPECT_EQ(with_stream(dir.file("bad.q"), [&](stream *st) { return read_rgb_image(st, &pixels, &w, &h); }), 0)
            << bad;
    }
}

// ---------------------------------------------------------------------------
// PNG.

TEST(png, pngsuite_reads_as_a_real_decoder_reads_it)
{
    kr_test::temp_dir dir;
    int compared = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kr_test::testdata_dir() + "/png/pngsuite")) {
        std::string path = entry.path().string();
        if (entry.path().extension() != ".png")
            continue;
        rgba_picture expected, magick;
        ASSERT_TRUE(decode_with_netpbm(path, dir.file("x"), &expected)) << path;
        uint8_t *pixels = nullptr;
        int32_t w = 0, h = 0, channels = 0;
        char *text = nullptr;
        ASSERT_EQ(read_png_texture(path.c_str(), &pixels, &w, &h, &channels, &text), 1) << path;
        // netpbm ignores the transparent colour of RGB files; ImageMagick does not.
        std::string data = kr_test::read_file(path);
        // Colour type 2 has no alpha bit, so has_alpha can come from a tRNS chunk alone here. The
        // alpha bytes, at 3, 7, 11 and so on, are replaced by ImageMagick's, and the colours stay
        // netpbm's.
        if (data[25] == 2 && expected.has_alpha) {
            ASSERT_TRUE(decode_with_imagemagick(path, dir.file("x"), expected.width, expected.height, &magick));
            for (size_t i = 3; i < expected.pixels.size(); i += 4)
                expected.pixels[i] = magick.pixels[i];
        }
        EXPECT_EQ(w, expected.width) << path;
        EXPECT_EQ(h, expected.height) << path;
        EXPECT_EQ(channels, expected.has_alpha ? 4 : 3) << path;
        // A failed EXPECT does not stop the test, so this condition keeps same_pixels from
        // indexing a buffer of another size.
        if (w == expected.width && h == expected.height && channels == (expected.has_alpha ? 4 : 3)) {
            EXPECT_TRUE(same_pixels(pixels, channels, expected)) << path;
        }
        free(pixels);
        free(text);
        compared++;
    }
    // Guards against a missing or thinned-out picture directory, with which the loop would pass
    // without having tested much.
    EXPECT_GE(compared, 50);
}

TEST(png, palette_with_transparency_is_rgba)
{
    uint8_t *pixels = nullptr;
    int32_t w, h, channels;
    char *text = nullptr;
    ASSERT_EQ(read_png_texture(pngsuite("ftbbn3p08.png").c_str(), &pixels, &w, &h, &channels, &text), 1);
    EXPECT_EQ(channels, 4);
    free(pixels);
    free(text);
}

TEST(png, every_colour_type_depth_and_interlace_from_imagemagick)
{
    kr_test::temp_dir dir;
    // An odd width makes rows end inside a byte at low depths: 19 pixels of 1 bit fill 3 bytes
    // with 5 bits left over. It also gives interlacing passes of uneven size.
    ASSERT_EQ(kr_test::run_command("cd '" + dir.path() +
                                   "' && convert -size 19x13 plasma:fractal -seed 3 -alpha set -channel A "
                                   "-evaluate set 60% +channel src.png 2>/dev/null"),
              0);
    // PNG allows depths below 8 for grey (type 0) and palette (type 3) files, and 16 for all types
    // but the palette.
    struct {
        const char *type;
        int depth;
    } variants[] = {{"0", 1}, {"0", 2}, {"0", 4}, {"0", 8}, {"0", 16}, {"2", 8}, {"2", 16}, {"3", 8},
                    {"4", 8}, {"4", 16}, {"6", 8}, {"6", 16}};
    int made = 0;
    for (const auto &v : variants) {
        for (const char *interlace : {"None", "PNG"}) {
            std::string name = std::string("c") + v.type + "d" + std::to_string(v.depth) + interlace + ".png";
            // Types 0 and 2 have no alpha channel, so the source's 60% alpha is switched off for
            // them. The expected channel count still comes from the file that was actually
            // written.
            std::string command = "cd '" + dir.path() + "' && convert src.png " +
                                  (std::string(v.type) == "0" || std::string(v.type) == "2" ? "-alpha off " : "") +
                                  "-define png:color-type=" + v.type + " -define png:bit-depth=" +
                                  std::to_string(v.depth) + " -interlace " + interlace + " " + name +
                                  " 2>/dev/null";
            ASSERT_EQ(kr_test::run_command(command), 0) << command;
            rgba_picture expected;
            ASSERT_TRUE(decode_with_netpbm(dir.file(name), dir.file("x"), &expected)) << name;
            uint8_t *pixels = nullptr;
            int32_t w = 0, h = 0, channels = 0;
            char *text = nullptr;
            ASSERT_EQ(read_png_texture(dir.file(name).c_str(), &pixels, &w, &h, &channels, &text), 1) << name;
            ASSERT_EQ(w, 19);
            ASSERT_EQ(h, 13);
            ASSERT_EQ(channels, expected.has_alpha ? 4 : 3) << name;
            EXPECT_TRUE(same_pixels(pixels, channels, expected)) << name;
            free(pixels);
            free(text);
            made++;
        }
    }
    // 12 variants, each with and without interlacing.
    EXPECT_EQ(made, 24);
}

TEST(png, damaged_files_fail_cleanly_or_read)
{
    int files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(kr_test::testdata_dir() + "/png/crashers")) {
        std::string path = entry.path().string();
        uint8_t *pixels = nullptr;
        int32_t w = 0, h = 0, channels = 0;
        char *text = nullptr;
        // Either outcome is accepted for a damaged file. What must hold is that the call returns
        // and that a reported success comes with dimensions within the limits.
        if (read_png_texture(path.c_str(), &pixels, &w, &h, &channels, &text)) {
            EXPECT_TRUE(image_size_ok(w, h)) << path;
            free(pixels);
            free(text);
        }
        // The other two loaders get the same file, as they hand back their own buffers, and these
        // too are freed on success alone.
        uint16_t *samples = nullptr;
        if (read_png_gray16(path.c_str(), &samples, &w, &h))
            free(samples);
        if (load_image_rgba(path.c_str(), &pixels, &w, &h))
            free(pixels);
        files++;
    }
    EXPECT_GT(files, 10);
}

TEST(png, truncated_file_is_an_error)
{
    kr_test::temp_dir dir;
    std::string whole = kr_test::read_file(pngsuite("basn2c08.png"));
    // The three cuts hit different stages. 40 bytes hold the signature and the IHDR chunk (8 + 25
    // = 33) and just 7 bytes of the next chunk. Leaving off 20 bytes removes the 12-byte IEND
    // chunk and the 8 bytes before it, so damage at the very end must count as an error too.
    for (size_t cut : {whole.size() / 2, whole.size() - 20, (size_t)40}) {
        dir.write("cut.png", whole.substr(0, cut));
        uint8_t *pixels = nullptr;
        int32_t w, h, channels;
        char *text = nullptr;
        EXPECT_EQ(read_png_texture(dir.file("cut.png").c_str(), &pixels, &w, &h, &channels, &text), 0) << cut;
        uint16_t *samples = nullptr;
        EXPECT_EQ(read_png_gray16(dir.file("cut.png").c_str(), &samples, &w, &h), 0) << cut;
    }
    dir.write("not.png", "P6 1 1 255 abc");
    uint8_t *pixels = nullptr;
    int32_t w, h, channels;
    char *text = nullptr;
    EXPECT_EQ(read_png_texture(dir.file("not.png").c_str(), &pixels, &w, &h, &channels, &text), 0);
    EXPECT_EQ(read_png_texture(dir.file("missing.png").c_str(), &pixels, &w, &h, &channels, &text), 0);
}

TEST(png, gray16_keeps_16_bit_samples_and_widens_8_bit)
{
    kr_test::temp_dir dir;
    for (const char *name : {"basn0g16.png", "basn0g08.png", "basn0g04.png"}) {
        rgba_picture expected;
        int maxval = 0;
        std::vector<uint16_t> raw;
        ASSERT_TRUE(decode_with_netpbm(pngsuite(name), dir.file("x"), &expected, &maxval, &raw));
        uint16_t *samples = nullptr;
        int32_t w, h;
        ASSERT_EQ(read_png_gray16(pngsuite(name).c_str(), &samples, &w, &h), 1) << name;
        ASSERT_EQ((size_t)w * h, raw.size());
        for (size_t i = 0; i < raw.size(); i++) {
            // 16-bit samples must arrive unchanged. Others are first scaled to 8 bits and then
            // multiplied by 257, which repeats the byte in both halves: a 4-bit 5 gives 85 and
            // then 21845, and 255 reaches 65535.
            uint16_t want = maxval == 65535 ? raw[i] : (uint16_t)(raw[i] * 255 / maxval * 257);
            ASSERT_EQ(samples[i], want) << name << " sample " << i;
        }
        free(samples);
    }
    // Colour and alpha files become one grey sample each.
    for (const char *name : {"basn2c08.png", "basn6a16.png", "basn3p04.png"}) {
        uint16_t *samples = nullptr;
        int32_t w, h;
        EXPECT_EQ(read_png_gray16(pngsuite(name).c_str(), &samples, &w, &h), 1) << name;
        EXPECT_EQ(w, 32);
        free(samples);
    }
}

// The PNG with a tRNS chunk of `alphas` put right after its PLTE chunk.
std::string with_transparency(const std::string &png, const std::string &alphas)
{
    // The name is preceded by the 4-byte length of the chunk, hence the check for at least 4 bytes
    // in front. A file without a palette gives an empty string.
    size_t plte = png.find("PLTE");
    if (plte == std::string::npos || plte < 4)
        return "";
    const uint8_t *b = (const uint8_t *)png.data() + plte - 4;
    // The length is stored high byte first and counts the data alone. With the name at byte 37 and
    // a palette of two colours (6 bytes), the next chunk starts at 37 + 4 + 6 + 4 = 51. PNG wants
    // tRNS after PLTE and before the image data, so that is the place for it.
    size_t length = (size_t)b[0] << 24 | (size_t)b[1] << 16 | (size_t)b[2] << 8 | b[3];
    size_t after = plte + 4 + length + 4; // type, data, CRC
    std::string chunk = "tRNS" + alphas;
    // A PNG chunk's CRC covers its name and data but not its length, so it is computed before the
    // length is put in front.
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)chunk.data(), (uInt)chunk.size());
    std::string out = png.substr(0, after);
    // Writes the length high byte first: two alphas give the bytes 0, 0, 0, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(alphas.size() >> shift & 0xff);
    out += chunk;
    for (int shift = 24; shift >= 0; shift -= 8)
        out += (char)(crc >> shift & 0xff);
    return out + png.substr(after);
}

TEST(png, gray16_reads_palettes_with_transparency_as_their_colours)
{
    // Palettes of 1, 2, 4 and 8 bits, once with a tRNS chunk: the alpha it
    // brings is dropped and the grey of the colours stays.
    kr_test::temp_dir dir;
    for (const char *name : {"basn3p01.png", "basn3p02.png", "basn3p04.png", "basn3p08.png"}) {
        SCOPED_TRACE(name);
        uint16_t *opaque = nullptr, *clear = nullptr;
        int32_t w = 0, h = 0, cw = 0, ch = 0;
        ASSERT_EQ(read_png_gray16(pngsuite(name).c_str(), &opaque, &w, &h), 1);
        // Palette entry 0 becomes fully transparent and entry 1 gets alpha 128, while entries
        // without a value stay opaque. Two values fit even the 1-bit palette. The explicit length
        // is needed because the first byte is zero.
        dir.write("t.png", with_transparency(kr_test::read_file(pngsuite(name)), std::string("\0\200", 2)));
        // The status is that of grep, so the check fails unless pngcheck lists the inserted chunk.
        ASSERT_EQ(kr_test::run_command("pngcheck -v '" + dir.file("t.png") + "' | grep -q tRNS"), 0);
        ASSERT_EQ(read_png_gray16(dir.file("t.png").c_str(), &clear, &cw, &ch), 1);
        ASSERT_EQ(cw, w);
        ASSERT_EQ(ch, h);
        EXPECT_EQ(0, memcmp(opaque, clear, (size_t)w * h * 2));
        // And as a texture the same file is RGBA.
        uint8_t *pixels = nullptr;
        int32_t tw, th, channels = 0;
        char *text = nullptr;
        ASSERT_EQ(read_png_texture(dir.file("t.png").c_str(), &pixels, &tw, &th, &channels, &text), 1);
        EXPECT_EQ(channels, 4);
        free(pixels);
        free(text);
        free(opaque);
        free(clear);
    }
    // Palette files with transparency from outside: each pixel the grey of its
    // colour as netpbm decodes it, by the default weights (6968, 23434, 2366)
    // / 32768 of the reduction to grey.
    for (const char *name : {"ftbbn3p08.png", "ftbgn3p08.png", "ftbwn3p08.png", "ftp1n3p08.png"}) {
        SCOPED_TRACE(name);
        rgba_picture colours;
        ASSERT_TRUE(decode_with_netpbm(pngsuite(name), dir.file("x"), &colours));
        uint16_t *samples = nullptr;
        int32_t w = 0, h = 0;
        ASSERT_EQ(read_png_gray16(pngsuite(name).c_str(), &samples, &w, &h), 1);
        ASSERT_EQ(w, colours.width);
        ASSERT_EQ(h, colours.height);
        int mismatches = 0;
        for (size_t i = 0; i < (size_t)w * h; i++) {
            const uint8_t *p = &colours.pixels[4 * i];
            // The weights add up to 32768, so equal channels would give the same value by the
            // formula. Pure red gives 6968 * 255 >> 15 = 54, expected as 54 * 257 = 13878.
            int grey = p[0] == p[1] && p[1] == p[2] ? p[0] : (6968 * p[0] + 23434 * p[1] + 2366 * p[2]) >> 15;
            // Reports at most five pixels, so one wrong weight does not flood the output with a
            // line per pixel.
            if (samples[i] != grey * 257 && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << i << ": " << samples[i] << " != " << grey * 257;
        }
        free(samples);
    }
}

TEST(png, written_gray16_and_rgb_pass_pngcheck_and_decode_back)
{
    kr_test::temp_dir dir;
    const int w = 33, h = 17;
    std::vector<uint16_t> heights((size_t)w * h);
    // The factor is odd, so the 561 values are all different modulo 65536 (7, 40510, 15477, ...)
    // and use both bytes. Swapped bytes or shifted rows would show up.
    for (size_t i = 0; i < heights.size(); i++)
        heights[i] = (uint16_t)(i * 40503u + 7);
    std::string gray = dir.file("heights.png");
    ASSERT_EQ(write_png_gray16(gray.c_str(), heights.data(), w, h), 1);
    EXPECT_EQ(kr_test::run_command("pngcheck -q '" + gray + "' > /dev/null"), 0);
    uint16_t *back = nullptr;
    int32_t bw, bh;
    ASSERT_EQ(read_png_gray16(gray.c_str(), &back, &bw, &bh), 1);
    ASSERT_EQ(bw, w);
    ASSERT_EQ(bh, h);
    // Reading back with our own code could hide an error shared by writer and reader, so netpbm
    // decodes the same file next.
    EXPECT_EQ(0, memcmp(back, heights.data(), heights.size() * 2));
    free(back);
    rgba_picture decoded;
    int maxval = 0;
    std::vector<uint16_t> raw;
    ASSERT_TRUE(decode_with_netpbm(gray, dir.file("x"), &decoded, &maxval, &raw));
    EXPECT_EQ(maxval, 65535);
    EXPECT_EQ(raw, heights);

    std::vector<uint8_t> screen((size_t)w * h * 3);
    // i * 7 alone would repeat every 256 bytes; i / 5 breaks that pattern, so misplaced rows are
    // noticed.
    for (size_t i = 0; i < screen.size(); i++)
        screen[i] = (uint8_t)(i * 7 + i / 5);
    std::string shot = dir.file("shot.png");
    ASSERT_EQ(write_png_rgb(shot.c_str(), screen.data(), w, h), 1);
    EXPECT_EQ(kr_test::run_command("pngcheck -q '" + shot + "' > /dev/null"), 0);
    ASSERT_TRUE(decode_with_netpbm(shot, dir.file("x"), &decoded));
    // The buffer's last row is the image's top row.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(decoded.pixels[((size_t)y * w + x) * 4 + c], screen[((size_t)(h - 1 - y) * w + x) * 3 + c]);

    // The directory is not created and the width is 0, so the call has two reasons to return 0,
    // and the result does not tell which one was met.
    EXPECT_EQ(write_png_rgb(dir.file("no/such\0dir").c_str(), screen.data(), 0, h), 0);
}

TEST(png, options_text_from_chunks_and_info_file)
{
    kr_test::temp_dir dir;
    std::string png = dir.file("t.png");
    ASSERT_EQ(kr_test::run_command("convert -size 4x4 xc:red -set comment 'first' '" + png + "' 2>/dev/null"), 0);
    uint8_t *pixels = nullptr;
    int32_t w, h, channels;
    char *text = nullptr;
    ASSERT_EQ(read_png_texture(png.c_str(), &pixels, &w, &h, &channels, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(strstr(text, "first"), nullptr);
    free(pixels);
    free(text);
    // The settings file is named after the whole picture name with ".info" added. Its text follows
    // the text from the chunks in the one string returned.
    dir.write("t.png.info", "[compress]\n");
    ASSERT_EQ(read_png_texture(png.c_str(), &pixels, &w, &h, &channels, &text), 1);
    ASSERT_NE(text, nullptr);
    std::string all = text;
    EXPECT_GT(all.find("[compress]"), all.find("first"));
    free(pixels);
    free(text);

    // No chunks and no .info file: no text.
    std::vector<uint8_t> rgb(4 * 4 * 3, 9);
    ASSERT_EQ(write_png_rgb(dir.file("plain.png").c_str(), rgb.data(), 4, 4), 1);
    // Starts out non-null to prove that the reader itself sets the pointer to null. It points to a
    // literal, so it must not reach free.
    text = (char *)"unchanged";
    ASSERT_EQ(read_png_texture(dir.file("plain.png").c_str(), &pixels, &w, &h, &channels, &text), 1);
    EXPECT_EQ(text, nullptr);
    free(pixels);
}

TEST(png, max_alpha_marker_changes_the_chain)
{
    kr_test::temp_dir dir;
    std::string png = dir.file("a.png");
    // Top-left pixel opaque, the rest fully transparent.
    ASSERT_EQ(kr_test::run_command("convert -size 2x2 xc:none -fill red -draw 'point 0,0' '" + png +
                                   "' 2>/dev/null"),
              0);
    uint8_t *pixels = nullptr;
    int32_t w, h, channels;
    char *text = nullptr;
    ASSERT_EQ(read_png_texture(png.c_str(), &pixels, &w, &h, &channels, &text), 1);
    ASSERT_EQ(channels, 4);
    // The 1 x 1 level starts at byte 16, after four RGBA pixels. Its alpha is 255 / 4 = 63, and
    // the red stays 255 because the transparent pixels have no weight.
    EXPECT_EQ(pixels[16 + 3], 63);
    EXPECT_EQ(pixels[16 + 0], 255);
    free(pixels);
    free(text);
    // The marker in the settings text makes the reader keep the largest alpha of a block, so the
    // same picture now ends in 255.
    dir.write("a.png.info", "[mip_max_alpha]");
    ASSERT_EQ(read_png_texture(png.c_str(), &pixels, &w, &h, &channels, &text), 1);
    EXPECT_EQ(pixels[16 + 3], 255);
    free(pixels);
    free(text);
}

TEST(png, custom_mip_levels_are_cut_from_the_picture)
{
    kr_test::temp_dir dir;
    // The custom layout is one and a half times as high as wide: 64 rows for level 0 and 32 below
    // it for the smaller levels. The reader then reports a height of 64.
    const int w = 64, ph = 96;
    // Each pixel encodes its own position in the picture.
    std::vector<uint8_t> picture((size_t)w * ph * 3);
    for (int y = 0; y < ph; y++)
        for (int x = 0; x < w; x++) {
            // write_png_rgb takes the bottom row first, so the rows are filled in reverse for row
            // y of the PNG to hold y. Both coordinates stay below 256 and fit a byte.
            uint8_t *p = &picture[((size_t)(ph - 1 - y) * w + x) * 3];  // bottom row first
            p[0] = (uint8_t)x;
            p[1] = (uint8_t)y;
            p[2] = 7;
        }
    std::string png = dir.file("m.png");
    ASSERT_EQ(write_png_rgb(png.c_str(), picture.data(), w, ph), 1);
    dir.write("m.png.info", "[mip_custom]");
    uint8_t *pixels = nullptr;
    int32_t rw, rh, channels;
    char *text = nullptr;
    ASSERT_EQ(read_png_texture(png.c_str(), &pixels, &rw, &rh, &channels, &text), 1);
    EXPECT_EQ(rw, 64);
    EXPECT_EQ(rh, 64);
    // Level 1 (32 x 32) sits at row 64, column 0; level 2 (16 x 16) at row 64, column 32;
    // level 3 (8 x 8) at row 80, column 32.
    const uint8_t *level1 = pixels + 64 * 64 * 3;
    EXPECT_EQ(level1[0], 0);
    EXPECT_EQ(level1[1], 64);
    // The last pixel of level 1 is column 31 of row 64 + 31 = 95 in the picture.
    EXPECT_EQ(level1[(31 * 32 + 31) * 3 + 0], 31);
    EXPECT_EQ(level1[(31 * 32 + 31) * 3 + 1], 95);
    const uint8_t *level2 = level1 + 32 * 32 * 3;
    EXPECT_EQ(level2[0], 32);
    EXPECT_EQ(level2[1], 64);
    const uint8_t *level3 = level2 + 16 * 16 * 3;
    EXPECT_EQ(level3[0], 32);
    EXPECT_EQ(level3[1], 80);
    free(pixels);
    free(text);

    // 64 x 100 cannot hold custom levels: warned, and a normal chain is built.
    std::vector<uint8_t> odd((size_t)64 * 100 * 3, 50);
    ASSERT_EQ(write_png_rgb(dir.file("odd.png").c_str(), odd.data(), 64, 100), 1);
    dir.write("odd.png.info", "[mip_custom]");
    // Sampled before the call, so that the comparison afterwards shows that a line was added.
    int before = console_next;
    ASSERT_EQ(read_png_texture(dir.file("odd.png").c_str(), &pixels, &rw, &rh, &channels, &text), 1);
    EXPECT_EQ(rh, 100);
    EXPECT_NE(console_next, before);
    // console_lines is used as a ring of 1000 with console_next as the next slot to fill. Adding
    // 999 modulo 1000 steps back by one and also works at slot 0, where it gives 999.
    EXPECT_NE(strstr(console_lines[(console_next + 999) % 1000], "Invalid height for custom MIP map"), nullptr);
    // The chain ends in the 1 x 1 level and one extra pixel, 3 bytes each, hence 6 bytes back from
    // the end. A picture of 50s averages to 50 on all levels.
    EXPECT_EQ(pixels[mip_chain_bytes(64, 100, 3) - 6], 50);  // the 1 x 1 level
    free(pixels);
    free(text);
}

TEST(png, load_image_rgba_widens_rgb_and_reads_q_images)
{
    kr_test::temp_dir dir;
    std::vector<uint8_t> rgb(4 * 2 * 3, 200);
    // One value for the whole picture, so the writer's row order has no influence on the result.
    ASSERT_EQ(write_png_rgb(dir.file("f.png").c_str(), rgb.data(), 4, 2), 1);
    uint8_t *pixels = nullptr;
    int32_t w, h;
    ASSERT_EQ(load_image_rgba(dir.file("f.png").c_str(), &pixels, &w, &h), 1);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(pixels[4 * i], 200);
        EXPECT_EQ(pixels[4 * i + 3], 255);
    }
    // Room for the chain, which the caller builds.
    build_mips_rgba(pixels, w, h);
    free(pixels);

    // A single pixel has no neighbours to predict from, so its residuals are its colour, and the
    // alpha is filled in as 255.
    dir.write("f.q6", q_file("Q6", 1, 1, "\x05\x06\x07"));
    ASSERT_EQ(load_image_rgba(dir.file("f.q6").c_str(), &pixels, &w, &h), 1);
    EXPECT_EQ(pixels[0], 5);
    EXPECT_EQ(pixels[3], 255);
    free(pixels);
    dir.write("f.txt", "hello");
    EXPECT_EQ(load_image_rgba(dir.file("f.txt").c_str(), &pixels, &w, &h), 0);
}

} // namespace
