// Plain and gzip streams, backups, renames and replacing saves.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Only a read of 0 ends the loop, so a stream that never ran dry would hang the calling test here.
// The size of 700 makes large files arrive over many calls, which exercises reads that start and
// stop in the middle of a stream.
std::string read_all(stream *s)
{
    std::string data;
    char chunk[700];
    size_t got;
    while ((got = stream_read(s, chunk, sizeof chunk)) > 0)
        data.append(chunk, got);
    return data;
}

// The text depends only on size, so a shorter sample is a prefix of a longer one. The factor 7919
// scatters the line numbers (0, 7919, 15838, and 2944 for i = 13), which keeps the lines from
// being plain repeats. The final resize cuts the last line to hit the size exactly.
std::string sample_text(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; i++)
        text += "line " + std::to_string(i * 7919 % 100003) + " of the sample\n";
    text.resize(size);
    return text;
}

TEST(stream, write_then_read_back_plain)
{
    kr_test::temp_dir dir;
    std::string path = dir.file("new/sub/out.txt");
    stream *s = open_file(path.c_str(), "w");
    ASSERT_NE(s, nullptr) << "missing folders are created";
    // Success is reported as 1 here, not as the character written, which is what the C library's
    // putc would return.
    EXPECT_EQ(stream_putc(s, 'A'), 1);
    EXPECT_GE(stream_puts(s, "bc\n"), 0);
    // "42", a space, "1.50" and the line break make 2 + 1 + 4 + 1 = 8 characters.
    EXPECT_EQ(stream_printf(s, "%d %.2f\n", 42, 1.5), 8);
    EXPECT_EQ(stream_write(s, "xyz", 3), 3u);
    EXPECT_EQ(stream_flush(s), 0);
    EXPECT_EQ(close_file(s), 1);
    EXPECT_EQ(kr_test::read_file(path), "Abc\n42 1.50\nxyz");

    s = open_file(path.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // Peeking must leave the byte in place, so the stream_getc that follows has to deliver the
    // same 'A'.
    EXPECT_EQ(stream_peekc(s), 'A');
    EXPECT_EQ(stream_getc(s), 'A');
    char line[8];
    EXPECT_STREQ(stream_gets(s, line, sizeof line), "bc\n");
    // A size of 4 leaves room for three characters and the terminator, so the line is cut after
    // "42 " and the next call goes on with "1.50\n".
    EXPECT_STREQ(stream_gets(s, line, 4), "42 ");
    EXPECT_STREQ(stream_gets(s, line, sizeof line), "1.50\n");
    EXPECT_EQ(stream_peekc(s), 'x');
    char bytes[10];
    EXPECT_EQ(stream_read(s, bytes, sizeof bytes), 3u) << "the pushed-back byte counts";
    EXPECT_EQ(std::string(bytes, 3), "xyz");
    EXPECT_EQ(stream_getc(s), -1);
    EXPECT_EQ(stream_gets(s, line, sizeof line), nullptr);
    // The stream has already hit its end, so the seek must also clear that state. Offset 4 is just
    // past "Abc\n", on the '4' of "42".
    EXPECT_TRUE(stream_seek(s, 4));
    EXPECT_EQ(stream_getc(s), '4');
    EXPECT_FALSE(stream_seek(s, -1));
    EXPECT_EQ(close_file(s), 1);

    EXPECT_EQ(open_file(dir.file("missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(open_file(dir.path().c_str(), "rb"), nullptr) << "a folder is no file";
}

// A full disk: every write is taken into the buffer, and only the flush at
// the close finds no room.
TEST(stream, closing_reports_bytes_that_never_reached_the_file)
{
    // On Linux /dev/full opens normally but refuses the bytes with a "no space" error, so no real
    // disk has to be filled.
    stream *s = open_file("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_printf(s, "%s\n", "lost"), 5);
    EXPECT_EQ(close_file(s), 0);

    // A failed flush the writer did not look at is still seen at the close.
    s = open_file("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "lost");
    stream_flush(s);
    EXPECT_EQ(close_file(s), 0);

    // A null stream counts as a failed close, so a caller that tests only this result also notices
    // an open that failed.
    EXPECT_EQ(close_file(nullptr), 0);
}

TEST(stream, numbered_backups)
{
    kr_test::temp_dir dir;
    std::string path = dir.file("a.txt");
    // Opening with "~" first saves the present contents under the next number. Round 1 finds no
    // file and makes no backup, and round n stores version n - 1, so four rounds leave three
    // backups.
    for (int version = 1; version <= 4; version++) {
        stream *s = open_file(path.c_str(), "~w");
        ASSERT_NE(s, nullptr);
        stream_printf(s, "version %d", version);
        close_file(s);
    }
    EXPECT_EQ(kr_test::read_file(path), "version 4");
    EXPECT_EQ(kr_test::read_file(path + ".~1~"), "version 1");
    EXPECT_EQ(kr_test::read_file(path + ".~2~"), "version 2");
    EXPECT_EQ(kr_test::read_file(path + ".~3~"), "version 3");
    EXPECT_FALSE(std::filesystem::exists(path + ".~4~"));

    // A gap is filled: the first free number is taken.
    std::filesystem::remove(path + ".~2~");
    stream *s = open_file(path.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    close_file(s);
    // The open alone made this backup, as nothing was written to the stream. Number 2 now holds
    // newer contents than number 3, so the numbers do not tell the age of a backup once one has
    // been removed.
    EXPECT_EQ(kr_test::read_file(path + ".~2~"), "version 4");

    std::string big = sample_text(200000);
    dir.write("big.bin", big);
    s = open_file(dir.file("big.bin").c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    close_file(s);
    EXPECT_EQ(kr_test::read_file(dir.file("big.bin.~1~")), big) << "copied across several chunks";
}

// POSIX rename silently replaces an existing target, so rename_file has to refuse a taken name
// itself. The refused call must also leave "old" in place, since the second rename still needs it.
TEST(stream, rename_never_replaces)
{
    kr_test::temp_dir dir;
    dir.write("old", "old");
    dir.write("taken", "taken");
    EXPECT_EQ(rename_file(dir.file("old").c_str(), dir.file("taken").c_str()), 0);
    EXPECT_EQ(kr_test::read_file(dir.file("taken")), "taken");
    EXPECT_EQ(rename_file(dir.file("old").c_str(), dir.file("free").c_str()), 1);
    EXPECT_EQ(kr_test::read_file(dir.file("free")), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("old")));
}

TEST(stream, replacing_save_commits_or_keeps_the_old_file)
{
    kr_test::temp_dir dir;
    std::string path = dir.file("track/heights");
    dir.write("track/heights", "old contents");

    // Text written to this stream stays out of the target until commit_file. Ending the stream
    // with close_file instead abandons the save, and the result is 0 even though no write failed.
    stream *s = open_replacing_file(path.c_str(), "w");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "half written");
    EXPECT_EQ(kr_test::read_file(path), "old contents") << "nothing changes before the commit";
    EXPECT_EQ(close_file(s), 0) << "nothing was saved";
    EXPECT_EQ(kr_test::read_file(path), "old contents") << "an abandoned save leaves the old file";

    s = open_replacing_file(path.c_str(), "w");
    ASSERT_NE(s, nullptr);
    stream_printf(s, "new contents");
    // commit_file also ends the stream, so no close_file follows it.
    EXPECT_EQ(commit_file(s), 1);
    EXPECT_EQ(kr_test::read_file(path), "new contents");

    // Neither the folder nor an old file exists, and nothing is written, yet the commit must still
    // produce an empty file.
    s = open_replacing_file(dir.file("fresh/file").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(commit_file(s), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.file("fresh/file")));

    // The walk covers the whole folder, so it would also find a temporary file left by the
    // abandoned save above.
    int leftovers = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.path()))
        leftovers += entry.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(leftovers, 0) << "no temporary files stay behind";
}

TEST(stream, a_set_of_replacing_saves_replaces_all_or_none)
{
    kr_test::temp_dir dir;
    dir.write("set/a", "old a");
    dir.write("set/c/inside", "x"); // a folder where c would go: its move fails
    // Each call opens three replacing streams in the order a, b, last and leaves them uncommitted.
    // That order matters, because commit_files reports a failure as an index into this array.
    auto open_set = [&](const char *last) {
        std::vector<stream *> files;
        for (const char *name : {"a", "b", last}) {
            files.push_back(open_replacing_file(dir.file(std::string("set/") + name).c_str(), "wb"));
            EXPECT_NE(files.back(), nullptr) << name;
            stream_printf(files.back(), "new %s", name);
        }
        return files;
    };
    // Directory iteration has no fixed order, so the names are sorted to make two listings
    // comparable.
    auto names = [&] {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir.file("set")))
            found.push_back(entry.path().lexically_relative(dir.file("set")).string());
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = names();

    // The first two files could be moved into place, but "c" is a folder that is not empty. So the
    // commit has to bring back the old "a" and take away the new "b", and it reports index 2. The
    // streams are not closed here after a failure either, as commit_files finishes them.
    std::vector<stream *> files = open_set("c");
    int32_t failed = -1;
    EXPECT_EQ(commit_files(files.data(), 3, &failed), 0);
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(kr_test::read_file(dir.file("set/a")), "old a");
    EXPECT_EQ(names(), before) << "b stays absent, nothing is left over";

    files = open_set("d");
    EXPECT_EQ(commit_files(files.data(), 3, &failed), 1);
    EXPECT_EQ(kr_test::read_file(dir.file("set/a")), "new a");
    EXPECT_EQ(kr_test::read_file(dir.file("set/b")), "new b");
    EXPECT_EQ(kr_test::read_file(dir.file("set/d")), "new d");
    // The first listing is a, c and c/inside, so 3 + 2 = 5 names are expected.
    EXPECT_EQ(names().size(), before.size() + 2); // b and d, no temporaries or old copies
}

// gzip fixtures are made by the real gzip; the header fields it cannot write
// (FEXTRA, FCOMMENT, FHCRC) are spliced in and checked by gzip itself.
std::string gzip_file(const kr_test::temp_dir &dir, const std::string &name, const std::string &data)
{
    // gzip replaces the plain file with name.gz, so a later open of the bare name finds no such
    // file and must fall back. The path goes to the shell in single quotes and must not contain
    // one itself.
    dir.write(name, data);
    std::string path = dir.file(name);
    EXPECT_EQ(kr_test::run_command("gzip -f -9 '" + path + "'"), 0);
    return kr_test::read_file(path + ".gz");
}

TEST(stream, gzip_fallback_with_every_header_field)
{
    kr_test::temp_dir dir;
    std::string data = sample_text(5000);
    std::string packed = gzip_file(dir, "plain", data);
    // The fixed part of a gzip header is 10 bytes long. The flag byte is at index 3, and the
    // optional fields start at index 10.
    ASSERT_GT(packed.size(), 10u);
    ASSERT_TRUE(packed[3] & 8) << "gzip stores the file name";

    // Insert FEXTRA before the name and FCOMMENT after it; add FHCRC.
    size_t name_end = packed.find('\0', 10) + 1;
    // A little-endian length of 5 is followed by five bytes. The zero among them shows that the
    // field is skipped by its length and not up to a terminator. The literal is split because
    // "\x00ab" would be read as one long hex escape, and the size 7 is given because of the zeros.
    std::string extra("\x05\x00" "ab\0cd", 7);
    std::string comment("a comment\0", 10);
    // The format fixes the order of the optional fields as extra, name, comment, header CRC. The
    // two CRC bytes are not computed from the header, so the stream must skip them without
    // checking.
    std::string spliced = packed.substr(0, 10) + extra + packed.substr(10, name_end - 10) + comment +
                          std::string("\x12\x34", 2) + packed.substr(name_end);
    spliced[3] = (char)(packed[3] | 4 | 16 | 2);
    dir.write("fields.gz", spliced);
    // gzip itself checks the header CRC, so only the variant without it is verified by it.
    std::string checked = spliced;
    checked[3] = (char)(packed[3] | 4 | 16);
    // With the name "plain" and its terminator the offset is 10 + 7 + 6 + 10 = 33, where the two
    // CRC bytes sit just before the compressed data.
    checked.erase(10 + extra.size() + (name_end - 10) + comment.size(), 2);
    dir.write("checked.gz", checked);
    ASSERT_EQ(kr_test::run_command("gzip -dc '" + dir.file("checked.gz") + "' > '" + dir.file("checked.out") + "'"), 0);
    ASSERT_EQ(kr_test::read_file(dir.file("checked.out")), data);

    for (const char *name : {"plain", "fields", "checked"}) {
        stream *s = open_file(dir.file(name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->gzip, 1);
        char buffer[5000];
        EXPECT_EQ(stream_read(s, buffer, sizeof buffer), 5000u) << "more than one window at once";
        EXPECT_EQ(std::string(buffer, 5000), data) << name;
        EXPECT_EQ(stream_getc(s), -1);
        EXPECT_FALSE(stream_seek(s, 0)) << "gzip streams cannot seek";
        close_file(s);
    }

    // Opened by its own name, a .gz file is delivered as it is.
    stream *s = open_file(dir.file("plain.gz").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(read_all(s), packed);
    close_file(s);

    // The fallback is for reading only.
    EXPECT_EQ(open_file(dir.file("plain").c_str(), "r+"), nullptr);
}

// A number cut in two by a window edge would come out as two wrong values and break the count. The
// text has 13890 bytes, so there are many numbers that an edge could fall on.
TEST(stream, gzip_formatted_reading_across_windows)
{
    kr_test::temp_dir dir;
    std::string data;
    for (int i = 0; i < 3000; i++)
        data += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    gzip_file(dir, "numbers", data);
    stream *s = open_file(dir.file("numbers").c_str(), "r");
    ASSERT_NE(s, nullptr);
    int32_t value, expected = 0;
    while (stream_scanf(s, "%d", &value) == 1)
        ASSERT_EQ(value, expected++);
    // The loop also stops quietly on an early end of the data, which only this check would reveal.
    EXPECT_EQ(expected, 3000);
    close_file(s);
}

TEST(stream, damaged_gzip_ends_instead_of_hanging)
{
    kr_test::temp_dir dir;
    std::string data = sample_text(100000);
    std::string packed = gzip_file(dir, "whole", data);

    // The trailer is the last 8 bytes, the CRC and the length. In the corrupt case bytes 40 to 239
    // are overwritten and the size stays the same. The header ends at byte 16, after "whole" and
    // its terminator, so the damage hits only compressed data.
    struct damage {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"truncated", packed.substr(0, packed.size() / 2)},
        {"no_trailer", packed.substr(0, packed.size() - 8)},
        {"corrupt", packed.substr(0, 40) + std::string(200, '\xff') + packed.substr(240)},
    };
    for (const damage &c : cases) {
        dir.write(std::string(c.name) + ".gz", c.bytes);
        stream *s = open_file(dir.file(c.name).c_str(), "rb");
        ASSERT_NE(s, nullptr) << c.name;
        std::string got = read_all(s);
        EXPECT_LE(got.size(), data.size()) << c.name;
        // Overwritten data may still decode to wrong bytes before the error shows, so for that
        // case only the length is checked.
        if (std::string(c.name) != "corrupt") {
            EXPECT_EQ(got, data.substr(0, got.size())) << c.name << ": what arrives is right";
        }
        if (std::string(c.name) == "no_trailer") {
            EXPECT_EQ(got, data) << "the trailer is never read";
        }
        EXPECT_EQ(stream_getc(s), -1) << c.name;
        close_file(s);
    }

    // Broken headers fail the open.
    const std::string headers[] = {
        "", std::string("\x1f\x8b", 2), std::string("\x1f\x8c\x08\0\0\0\0\0\0\x03", 10),
        std::string("\x1f\x8b\x07\0\0\0\0\0\0\x03", 10), std::string("\x1f\x8b\x08\x20\0\0\0\0\0\x03", 10),
        std::string("\x1f\x8b\x08\x08\0\0\0\0\0\x03name-without-end", 26),
        std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\x00", 12)};
    // In order: an empty file, a header cut after the magic bytes, a wrong magic byte, a method
    // other than 8, a reserved flag, a name without its terminator, and an extra field that claims
    // 255 bytes but has none. Three of them are 10 bytes long, so the size printed on failure does
    // not always tell which one it was.
    for (const std::string &header : headers) {
        dir.write("bad.gz", header);
        EXPECT_EQ(open_file(dir.file("bad").c_str(), "rb"), nullptr) << header.size();
    }
}

} // namespace
