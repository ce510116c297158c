// Search folders, the file index, .saf archives and "@" names.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using members = std::vector<std::pair<std::string, std::string>>;

// Builds the bytes of an archive: a "size name" line per member, a "-" line, then the members'
// data run together. {{"two", "a two"}} becomes "5 two\n-\na two". No offsets are stored, so a
// reader has to add up the sizes, and header and data must grow in the same order.
std::string saf(const members &list)
{
    std::string header, data;
    for (const auto &[name, bytes] : list) {
        header += std::to_string(bytes.size()) + " " + name + "\n";
        data += bytes;
    }
    return header + "-\n" + data;
}

// Reads byte by byte until stream_getc returns a negative value. The result is held in an int so
// that a 0xff byte is not taken for the end.
std::string read_all(stream *s)
{
    std::string data;
    for (int c; (c = stream_getc(s)) >= 0;)
        data += (char)c;
    return data;
}

// A user folder and a game-data folder of their own for each test.
class files : public ::testing::Test {
protected:
    kr_test::temp_dir dir;
    // Both paths end in a slash, so tests append relative names directly.
    std::string user, game;
    // Environment values from before the test, as name and value pairs that TearDown puts back.
    std::vector<std::pair<std::string, std::string>> saved;

    void SetUp() override
    {
        // HOME, VELK_LOGFILE and PATH are not set here, but single tests change them, so they are
        // saved as well.
        for (const char *name : {"XDG_DATA_HOME", "KR_HOME", "HOME", "VELK_LOGFILE", "PATH"}) {
            const char *value = getenv(name);
            // The one-byte string "\x01" marks a variable that was not set, which keeps it apart
            // from one that was set but empty.
            saved.emplace_back(name, value ? value : std::string("\x01"));
        }
        // The value has no trailing slash and no "Kestrun"; the code under test has to add both to
        // arrive at `user`.
        setenv("XDG_DATA_HOME", (dir.path() + "data").c_str(), 1);
        setenv("KR_HOME", (dir.path() + "game").c_str(), 1);
        user = dir.path() + "data/Kestrun/";
        game = dir.path() + "game/";
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(game);
        // The index outlives a test, so it is dropped once the new folders are in place.
        reset_file_index_for_tests();
    }

    void TearDown() override
    {
        for (const auto &[name, value] : saved) {
            if (value == "\x01")
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        reset_file_index_for_tests();
    }

    std::string open_and_read(const char *name)
    {
        stream *s = open_file(name, "rb");
        if (!s)
            return "<none>";
        std::string data = read_all(s);
        close_file(s);
        return data;
    }

    // The entries of archive `number` as "name@offset+size" lines.
    std::string archive_entries(int32_t number)
    {
        // The index has to be built before file_index is read. The listing keeps the index's own
        // order, so the expected strings check the sorting too.
        build_file_index();
        std::string listing;
        const file_index_entry *entries = (const file_index_entry *)file_index.data;
        for (int32_t i = 0; i < file_index.count; i++) {
            if (entries[i].number == number)
                listing += std::string(entries[i].relative_name) + "@" + std::to_string(entries[i].offset) +
                           "+" + std::to_string(entries[i].size) + "\n";
        }
        return listing;
    }
};

TEST_F(files, search_folders_and_join_path)
{
    // Backslashes have to come out as slashes, and the one at the end must not gain a second
    // slash.
    setenv("KR_HOME", (dir.path() + "game\\sub\\").c_str(), 1);
    reset_file_index_for_tests();
    EXPECT_EQ(std::string(get_search_folder(0)), user);
    EXPECT_EQ(std::string(get_search_folder(1)), dir.path() + "game/sub/");
    EXPECT_EQ(get_search_folder(2), nullptr);
    EXPECT_EQ(get_search_folder(-1), nullptr);

    // No user folder: the list starts with the game data.
    unsetenv("XDG_DATA_HOME");
    // HOME has to go as well, because it would otherwise supply a user folder.
    unsetenv("HOME");
    reset_file_index_for_tests();
    EXPECT_EQ(std::string(get_search_folder(0)), dir.path() + "game/sub/");
    EXPECT_EQ(get_search_folder(1), nullptr);

    // HOME stands in for XDG_DATA_HOME; no KR_HOME means the program's folder.
    setenv("HOME", (dir.path() + "home").c_str(), 1);
    unsetenv("KR_HOME");
    reset_file_index_for_tests();
    EXPECT_EQ(std::string(get_search_folder(0)), dir.path() + "home/.local/share/Kestrun/");
    // On Linux this link leads to the running executable. parent_path() drops the trailing slash,
    // so it is added again.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(std::string(get_search_folder(1)), program);

    // Joining adds no separator, so "a" and "b" give "ab". Backslashes become slashes and runs of
    // them shrink to one, even across the seam: "a/" and "/b" give "a/b".
    struct {
        const char *first, *second, *joined;
    } joins[] = {{"a", "b", "ab"}, {"a/", "/b", "a/b"}, {"C:\\x\\\\", "y", "C:/x/y"}, {"//a", "//", "/a/"}, {"", "", ""}};
    for (const auto &j : joins) {
        char *joined = join_path(j.first, j.second);
        EXPECT_STREQ(joined, j.joined);
        // The joined path is allocated with malloc and belongs to the caller.
        free(joined);
    }
    EXPECT_EQ(join_path(nullptr, "x"), nullptr);
    EXPECT_EQ(join_path("x", nullptr), nullptr);
}

TEST_F(files, archive_headers)
{
    struct {
        const char *what;
        std::string bytes;
        const char *entries;
    } cases[] = {
        {"one member", "5 a.txt\n-\nhello", "a.txt@10+5\n"},
        {"back to back", "1 a\n2 b\n-\nxyy", "a@10+1\nb@11+2\n"},
        {"slash runs", "3 dir//sub///x\n-\nabc", "dir/sub/x@17+3\n"},
        {"empty name", "12\n-\n", "@5+12\n"},
        {"strtol white space and sign, tab separator", "  +4\tb\n-\n", "b@9+4\n"},
        {"case and blanks kept", "1  Name \n-\n", " Name @11+1\n"},
        {"64-bit sizes", "3000000000 big\n2 after\n-\n", "after@3000000025+2\nbig@25+3000000000\n"},
        {"negative size", "-1 a\n-\n", ""},
        {"no end line", "5 a\n", ""},
        {"no number", "5 a\nzz\n-\n", ""},
        {"end line with a blank", "5 a\n- \n", ""},
        {"line without line feed", "5 a", ""},
        {"size overflows", "99999999999999999999 a\n-\n", ""},
        {"line too long", "1 " + std::string(1021, 'n') + "\n-\n", ""},
    };
    for (const auto &c : cases) {
        dir.write("game/a.saf", c.bytes);
        // The same file is rewritten for each case, so the index must be dropped or the previous
        // case's entries would be compared.
        reset_file_index_for_tests();
        EXPECT_EQ(archive_entries(2), c.entries) << c.what;
    }
    // The longest line that fits: 1022 characters and the line feed.
    dir.write("game/a.saf", "1 " + std::string(1020, 'n') + "\n-\nx");
    reset_file_index_for_tests();
    // 1022 characters, their line feed and the two bytes of "-\n" put the data at 1025. One more
    // name character, as in the last case above, and the archive is rejected.
    EXPECT_EQ(archive_entries(2), std::string(1020, 'n') + "@1025+1\n");
}

// Puts the same names in several places with different contents, so the text that comes back tells
// which source won.
TEST_F(files, lookup_order)
{
    dir.write("data/Kestrun/x", "user x");
    dir.write("game/x", "game x");
    dir.write("game/Sub/File.TXT", "mixed case");
    dir.write("tmp/file", "inflated file");
    // gzip replaces tmp/file with tmp/file.gz. The tmp folder is not searched, so the result can
    // be found only as a member of a.saf.
    ASSERT_EQ(kr_test::run_command("gzip -f '" + dir.file("tmp/file") + "'"), 0);
    dir.write("game/a.saf", saf({{"two", "a two"}, {"three", "a three"}, {"file.gz", kr_test::read_file(dir.file("tmp/file.gz"))}}));
    dir.write("game/b.saf", saf({{"two", "b two"}, {"FILE", "b FILE"}, {"four", "b four"}}));
    dir.write("data/Kestrun/three", "loose three");
    // The content is a valid archive, so nothing but the capital letters in the ending keeps
    // "upper" from being found.
    dir.write("game/u.SAF", saf({{"upper", "not a member"}}));
    dir.write("game/gz/only", "only compressed\n");
    // Leaves just gz/only.gz on disk, so "@gz/only" has to fall back to the compressed file and
    // inflate it.
    ASSERT_EQ(kr_test::run_command("gzip -f '" + game + "gz/only'"), 0);

    EXPECT_EQ(open_and_read("@x"), "user x");
    EXPECT_EQ(open_and_read("@gz/only"), "only compressed\n");
    EXPECT_EQ(open_and_read("@sub/file.txt"), "mixed case") << "found through the index";
    EXPECT_EQ(open_and_read("@two"), "a two") << "the archive earlier by name wins";
    EXPECT_EQ(open_and_read("@three"), "loose three") << "loose files win over members";
    // The member is stored as "four", so this also shows that case is ignored for members.
    EXPECT_EQ(open_and_read("@Four"), "b four");
    EXPECT_EQ(open_and_read("@upper"), "<none>") << ".SAF is not an archive";
    EXPECT_EQ(open_and_read("@missing"), "<none>");
    EXPECT_EQ(open_and_read("@file"), "inflated file") << "a.saf's file.gz comes before b.saf's FILE";

    char **names = list_file_names();
    std::vector<std::string> listed;
    // The list ends with a null pointer.
    for (int i = 0; names[i]; i++)
        listed.push_back(names[i]);
    // The order is by byte value, so capitals come before small letters. "x", "two" and "three"
    // exist twice but are listed once. Compressed files keep their ".gz", and archives are listed
    // next to their members.
    std::vector<std::string> expected = {"FILE", "Sub/File.TXT", "a.saf", "b.saf", "file.gz", "four",
                                         "gz/only.gz", "three", "two", "u.SAF", "x"};
    EXPECT_EQ(listed, expected);
}

TEST_F(files, gzip_member_and_member_limits)
{
    // The long run packs into far fewer bytes than the 3003 it inflates to, so packed and inflated
    // sizes cannot be confused.
    dir.write("tmp/packed", std::string(3000, 'z') + "end");
    ASSERT_EQ(kr_test::run_command("gzip -f '" + dir.file("tmp/packed") + "'"), 0);
    std::string packed = kr_test::read_file(dir.file("tmp/packed.gz"));
    // Members with the compressed one in the middle, so a read past its end would show.
    dir.write("game/m.saf", saf({{"first", "abc"}, {"Packed.gz", packed}, {"last", "tail"}}));
    // The header promises 10 bytes but 5 follow, so reading has to stop at the end of the archive.
    dir.write("game/n.saf", "10 runs_past\n-\nshort");

    EXPECT_EQ(open_and_read("@packed"), std::string(3000, 'z') + "end");
    EXPECT_EQ(open_and_read("@last"), "tail");
    EXPECT_EQ(open_and_read("@runs_past"), "short");

    stream *s = open_file("@first", "rb");
    ASSERT_NE(s, nullptr);
    char buffer[16];
    // The buffer has room for 16 bytes, but the member ends after 3. More would mean that bytes of
    // Packed.gz had leaked in.
    EXPECT_EQ(stream_read(s, buffer, sizeof buffer), 3u);
    EXPECT_EQ(stream_getc(s), -1);
    // Positions count from the member's start, not the archive's, and seeking works again after
    // the end was reached.
    EXPECT_TRUE(stream_seek(s, 0));
    EXPECT_EQ(read_all(s), "abc");
    EXPECT_TRUE(stream_seek(s, 2));
    EXPECT_EQ(stream_getc(s), 'c');
    // A position equal to the size is refused; for these 3 bytes the last valid one is 2.
    EXPECT_FALSE(stream_seek(s, 3));
    close_file(s);
}

TEST_F(files, writing_at_names_and_renames)
{
    // Writing to an "@" name goes to the user folder, and the missing folders new/deep are created
    // on the way.
    stream *s = open_file("@new/deep/file.txt", "w");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "written");
    close_file(s);
    EXPECT_EQ(kr_test::read_file(user + "new/deep/file.txt"), "written");

    dir.write("data/Kestrun/taken", "taken");
    // A rename onto an existing file is refused and leaves both files alone, which is why the next
    // rename can still use the same source.
    EXPECT_EQ(rename_file("@new/deep/file.txt", "@taken"), 0);
    EXPECT_EQ(rename_file("@new/deep/file.txt", "@moved"), 1);
    EXPECT_EQ(kr_test::read_file(user + "moved"), "written");
    EXPECT_EQ(kr_test::read_file(user + "taken"), "taken");

    s = open_replacing_file("@taken", "w");
    ASSERT_NE(s, nullptr);
    stream_puts(s, "replaced");
    // commit_file finishes the stream in place of close_file, and the new content then stands
    // under the old name.
    EXPECT_EQ(commit_file(s), 1);
    EXPECT_EQ(kr_test::read_file(user + "taken"), "replaced");

    // Backups of "@" names are kept beside the user folder's file.
    s = open_file("@taken", "~w");
    ASSERT_NE(s, nullptr);
    close_file(s);
    // Opening with "~w" has moved the previous content, "replaced", into the numbered backup,
    // although nothing was written to the new file.
    EXPECT_EQ(kr_test::read_file(user + "taken.~1~"), "replaced");
}

TEST_F(files, a_name_too_long_fails_instead_of_opening_a_cut_path)
{
    // Folders whose path, with the user folder in front, is exactly 511 characters.
    std::string relative;
    // Adds 201-character folders while the path stays below 511, which leaves 1 to 201 characters
    // for the file name, within the usual limit of 255. With a user folder of 60 characters the
    // path grows to 261, then 462, and the name gets 49.
    while (user.size() + relative.size() + 201 < 511)
        relative += std::string(200, 'd') + "/";
    relative += std::string(511 - user.size() - relative.size(), 'f');
    ASSERT_EQ(user.size() + relative.size(), 511u);
    dir.write("data/Kestrun/" + relative, "cut");
    EXPECT_EQ(open_and_read(("@" + relative).c_str()), "cut");
    EXPECT_EQ(open_and_read(("@" + relative + "longer").c_str()), "<none>");
}

TEST_F(files, the_scan_skips_fifos_and_link_loops)
{
    // The .saf ending makes the FIFO look like an archive whose header should be read, and opening
    // a FIFO for reading waits for a writer.
    ASSERT_EQ(mkfifo((game + "x.saf").c_str(), 0644), 0);
    std::filesystem::create_directories(game + "a/b");
    // This link leads back to a folder above itself, so a/b/up/b/up would go on without end. The
    // next one does the same through the game folder.
    std::filesystem::create_directory_symlink(game + "a", game + "a/b/up");
    std::filesystem::create_directory_symlink(game, game + "a/root");
    std::filesystem::create_symlink(game + "a/real", game + "linked");
    std::filesystem::create_symlink(game + "nowhere", game + "broken");
    dir.write("game/a/real", "real");

    // The scan would block on the FIFO or run forever in the loop.
    ASSERT_EQ(build_file_index(), 1);
    std::vector<std::string> listed;
    for (char **name = list_file_names(); *name; name++)
        listed.push_back(*name);
    // The link to a real file is listed like a file, while the FIFO, the broken link and anything
    // reached through the looping links are left out.
    EXPECT_EQ(listed, (std::vector<std::string>{"a/real", "linked"}));
    EXPECT_EQ(open_and_read("@linked"), "real");
}

// Compares check_data_pack with digests computed by openssl, then changes bytes on both sides of
// the 1 MiB limit to find out which ones count.
TEST_F(files, data_pack_check)
{
    reset_log_for_tests();
    unsetenv("VELK_LOGFILE");
    std::string pack;
    // 1100000 bytes is more than the 1048576 that are hashed, so there is a tail to change later.
    for (int i = 0; i < 1100000; i++)
        pack += (char)(i * 131 % 251);
    dir.write("game/zzzz.saf", pack);
    dir.write("tmp/head", pack.substr(0, 1048576));
    std::string digest_file = dir.file("tmp/digest");
    // With -r openssl prints the digest first, and cut keeps its 40 hex digits.
    ASSERT_EQ(kr_test::run_command("openssl dgst -ripemd160 -r '" + dir.file("tmp/head") + "' | cut -c1-40 > '" +
                                   digest_file + "'"),
              0);
    std::string digest = kr_test::read_file(digest_file).substr(0, 40);
    std::string upper = digest;
    for (char &c : upper)
        c = (char)toupper(c);

    const char *saved_digest = data_pack_digest;
    // The global borrows the string's buffer, so `upper` must stay alive and unchanged while the
    // checks run. Capitals show that case does not matter.
    data_pack_digest = upper.c_str();
    // Without a user folder, the check has to create it before it can write lastlog.txt there.
    std::filesystem::remove_all(dir.path() + "data");
    EXPECT_EQ(check_data_pack(), 1);
    EXPECT_TRUE(std::filesystem::exists(user + "lastlog.txt")) << "the user folder is made for the log";

    // Only the first MiB counts.
    pack[1048576] ^= 1;
    // The byte changed at 1048576 is the first one past the hashed part, so the pack still
    // matches. The one at 1000 lies inside it and breaks the match.
    dir.write("game/zzzz.saf", pack);
    EXPECT_EQ(check_data_pack(), 1);
    pack[1000] ^= 1;
    dir.write("game/zzzz.saf", pack);
    EXPECT_EQ(check_data_pack(), 0);

    // A short pack is hashed whole, and the user folder is searched too.
    std::filesystem::remove(game + "zzzz.saf");
    dir.write("data/Kestrun/zzzz.saf", "small pack");
    dir.write("tmp/small", "small pack");
    ASSERT_EQ(kr_test::run_command("openssl dgst -ripemd160 -r '" + dir.file("tmp/small") + "' | cut -c1-40 > '" +
                                   digest_file + "'"),
              0);
    digest = kr_test::read_file(digest_file).substr(0, 40);
    data_pack_digest = digest.c_str();
    EXPECT_EQ(check_data_pack(), 1);
    data_pack_digest = saved_digest;
    // The log lies in the temporary folder, so it is closed before that folder goes away.
    close_log();
    reset_log_for_tests();
}

TEST_F(files, open_user_folder_hands_the_path_to_the_browser_as_is)
{
    // A stand-in browser records its one argument.
    std::string bin = dir.path() + "bin";
    std::filesystem::create_directories(bin);
    std::string record = dir.path() + "opened";
    // Writes the argument count and the first argument to a ".new" file and then renames it, so
    // the waiting loop cannot see a half-written record.
    dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + record + ".new' && mv '" + record +
                                  ".new' '" + record + "'\n");
    // The script needs its execute bit to be found through PATH.
    chmod((bin + "/xdg-open").c_str(), 0755);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    // A shell would split or change this path at the blank, the quotes and $HOME, so it arrives
    // intact only if it is never parsed as a command.
    std::string odd = dir.path() + "it's a \"data\" $HOME";
    setenv("XDG_DATA_HOME", odd.c_str(), 1);
    reset_file_index_for_tests();

    open_user_folder();
    EXPECT_TRUE(std::filesystem::is_directory(odd + "/Kestrun")) << "the folder is created";
    // The browser may still be running when open_user_folder returns, so this waits for the record
    // for up to 500 times 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The 1 is the argument count, and the path comes without a trailing slash.
    EXPECT_EQ(kr_test::read_file(record), "1|" + odd + "/Kestrun");
}

} // namespace
