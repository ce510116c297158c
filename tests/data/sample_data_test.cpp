// The sample game data: its digests agree with the build settings, and the
// tool writes the same bytes on every run.
#include "sample_data/sample_data.h"
#include "core/files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

// Checks the generator from both ends: the archive left by the build is parsed and digested, and a
// fresh run of the writer is compared with the built folder file by file. The fixture makes that
// fresh copy before each of its tests and keeps the writer's result for them to check. The digest
// test and the refusal test do without the fixture.
std::string built_data() { return std::string(KR_BINARY_DIR) + "/data/"; }

// The members of a .saf archive, parsed here independently of the program.
std::map<std::string, std::string> archive_members(const std::string &bytes)
{
    std::map<std::string, std::string> members;
    // Kept in header order, since the contents follow in that order while the map sorts by name.
    // The lines "3 a", "2 b" and "-" followed by "xxxyy" give a = "xxx" and b = "yy".
    std::vector<std::pair<std::string, size_t>> entries;
    size_t pos = 0;
    for (;;) {
        size_t end = bytes.find('\n', pos);
        // A header with no closing "-" line gives an empty map, which the caller's lookups then
        // report as a missing member.
        if (end == std::string::npos)
            return {};
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (line == "-")
            break;
        size_t blank = line.find(' ');
        entries.push_back({line.substr(blank + 1), std::strtoul(line.c_str(), nullptr, 10)});
    }
    for (const auto &[name, size] : entries) {
        members[name] = bytes.substr(pos, size);
        pos += size;
    }
    return members;
}

class SampleData : public ::testing::Test {
protected:
    void SetUp() override { written = write_sample_data((folder.path() + "data").c_str()); }
    std::string fresh() const { return folder.path() + "data/"; }
    kr_test::temp_dir folder;
    int written = 0;
};

TEST(SampleDataDigests, MatchTheBuildSettings)
{
    std::string pack = kr_test::read_file(built_data() + "zzzz.saf");
    // Must hold first, because the digest below reads exactly this many bytes from the buffer.
    ASSERT_GE(pack.size(), 1048576u);
    // The program's own setting, as start-up compares it.
    EXPECT_EQ(digest_hex(pack.data(), 1048576), data_pack_digest);

    std::map<std::string, std::string> members = archive_members(pack);
    // Joined in the order of the list, which the digest depends on.
    std::string shapes;
    for (const char *name : {"generic_frame.shp", "generic_fork_upper.shp", "generic_fork_lower.shp",
                             "generic_swingarm.shp", "front_wheel.shp", "rear_wheel.shp", "generic_rider.shp"}) {
        ASSERT_TRUE(members.count(name)) << name;
        shapes += members[name];
    }
    EXPECT_EQ(digest_hex(shapes.data(), shapes.size()), KR_FIXED_FILES_DIGEST);
}

TEST_F(SampleData, SameBytesAsTheBuiltFolder)
{
    ASSERT_EQ(written, 1);
    ASSERT_TRUE(fs::exists(built_data() + "zzzz.saf")) << "the build writes " << built_data();
    // The walk covers only the fresh folder, so a file that exists only in the built one shows up
    // as a difference between the two counts.
    size_t files = 0;
    for (const auto &entry : fs::recursive_directory_iterator(fresh())) {
        if (!entry.is_regular_file())
            continue;
        std::string name = entry.path().lexically_relative(fresh()).generic_string();
        EXPECT_TRUE(kr_test::read_file(fresh() + name) == kr_test::read_file(built_data() + name)) << name;
        files++;
    }
    size_t built = 0;
    for (const auto &entry : fs::recursive_directory_iterator(built_data()))
        built += entry.is_regular_file();
    EXPECT_EQ(files, built);
}

} // namespace

namespace {

TEST(SampleDataFolder, RefusesAFolderOfOtherFiles)
{
    kr_test::temp_dir folder;
    folder.write("notes.txt", "mine");
    EXPECT_EQ(write_sample_data(folder.path().c_str()), 0);
    EXPECT_EQ(kr_test::read_file(folder.file("notes.txt")), "mine");
}

} // namespace
