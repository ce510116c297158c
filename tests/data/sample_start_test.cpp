// The program started on the sample data finds it and logs no missing file.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(SampleStart, FindsTheDataWithoutMissingFiles)
{
    if (!getenv("DISPLAY"))
        GTEST_SKIP() << "no display for the game window";
    kr_test::temp_dir home;
    std::string data = std::string(KR_BINARY_DIR) + "/data";
    // The game runs until it is told to quit; a few seconds cover the start-up.
    kr_test::run_command("cd '" + home.path() + "' && XDG_DATA_HOME='" + home.path() + "' KR_HOME='" + data +
                         "' ASAN_OPTIONS=detect_leaks=0 timeout -s INT 8 '" + KR_BINARY_DIR +
                         "/kestrun' --nosound > out.txt 2>&1");
    std::string log = kr_test::read_file(home.path() + "Kestrun/lastlog.txt") + kr_test::read_file(home.file("out.txt"));
    ASSERT_NE(log.find("GL_RENDERER"), std::string::npos) << log;
    for (const char *bad : {"Can't find game data", "Can't load", "No tracks found", "missing shape"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
}

} // namespace
