// The built program run on an X server of its own (so that no other test's
// window takes its events), driven with xdotool keys and pointer events.
#pragma once

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

struct walk : ::testing::Test {
    /// The X server's screen, "WxHxD".
    std::string screen = "1024x768x24";
    kr_test::temp_dir home;
    std::string display;  // "DISPLAY=:n " for every command
    std::string window_id;
    int width = 0, height = 0;

    void SetUp() override
    {
        if (kr_test::run_command("command -v xdotool > /dev/null && command -v Xvfb > /dev/null") != 0)
            GTEST_SKIP() << "no xdotool or Xvfb";
        kr_test::run_command("(Xvfb -displayfd 3 -screen 0 " + screen + " -nolisten tcp 3> '" + home.file("display") +
                             "' > /dev/null 2>&1 & echo $! > '" + home.file("xvfb") + "')");
        ASSERT_TRUE(wait_for([&] { return kr_test::read_file(home.file("display")).find('\n') != std::string::npos; },
                             30));
        std::string number = kr_test::read_file(home.file("display"));
        display = "DISPLAY=:" + number.substr(0, number.find('\n')) + " ";
    }
    void TearDown() override
    {
        // A walk that failed half-way leaves the game running: end it.
        if (!kr_test::read_file(home.file("pid")).empty() && kr_test::read_file(home.file("status")).empty())
            kr_test::run_command("kill -KILL $(cat '" + home.file("pid") + "') 2> /dev/null; sleep 1");
        if (!kr_test::read_file(home.file("xvfb")).empty())
            kr_test::run_command("kill $(cat '" + home.file("xvfb") + "') 2> /dev/null");
    }

    std::string log() { return kr_test::read_file(home.path() + "Kestrun/lastlog.txt"); }
    /// 1 while the started program runs.
    bool running() { return kr_test::read_file(home.file("status")).empty(); }
    /// The program's exit status once it has ended.
    bool wait_for_exit(double seconds) { return wait_for([&] { return !running(); }, seconds); }
    int status() { return std::stoi(kr_test::read_file(home.file("status"))); }
    /// An md5 listing of every file of the game data, to show it untouched.
    std::string data_digest()
    {
        const std::string data = std::string(KR_BINARY_DIR) + "/data";
        kr_test::run_command("cd '" + data + "' && find . -type f | LC_ALL=C sort | xargs md5sum > '" +
                             home.file("data.md5") + "'");
        return kr_test::read_file(home.file("data.md5"));
    }
    /// Forget an ended run, so that the next start is watched afresh.
    void forget_run()
    {
        kr_test::run_command("rm -f '" + home.file("status") + "' '" + home.file("pid") + "' '" + home.path() +
                             "Kestrun/lastlog.txt'");
    }

    static bool wait_for(const std::function<bool()> &condition, double seconds)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    static void pause(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }

    /// The program without sound, with these options and redirections,
    /// started in the user folder; back once its window shows.
    void start_game(const std::string &arguments = "", const std::string &output = "> out.txt 2>&1")
    {
        std::string data = std::string(KR_BINARY_DIR) + "/data";
        // The status file appears when the program ends.
        kr_test::run_command("cd '" + home.path() + "' && (" + display + "XDG_DATA_HOME='" + home.path() +
                             "' KR_HOME='" + data + "' ASAN_OPTIONS=detect_leaks=0 '" + KR_BINARY_DIR +
                             "/kestrun' --nosound " + arguments + " " + output +
                             " & echo $! > pid; wait $!; echo $? > status)"
                             " > /dev/null 2>&1 &");
        ASSERT_TRUE(wait_for([&] { return log().find("GL_EXTENSIONS") != std::string::npos; }, 120)) << log();
        ASSERT_EQ(kr_test::run_command(display + "timeout 60 xdotool search --sync --onlyvisible --name '^Kestrun$'"
                                                 " > '" + home.file("window") + "'"),
                  0);
        window_id = kr_test::read_file(home.file("window"));
        window_id = window_id.substr(0, window_id.find('\n'));
        kr_test::run_command(display + "xdotool getwindowgeometry --shell " + window_id + " > '" +
                             home.file("geometry") + "'");
        std::string g = kr_test::read_file(home.file("geometry"));
        sscanf(g.c_str() + g.find("WIDTH="), "WIDTH=%d", &width);
        sscanf(g.c_str() + g.find("HEIGHT="), "HEIGHT=%d", &height);
        ASSERT_GT(width, 0) << g;
        ASSERT_GT(height, 0) << g;
        pause(2);  // the first frames of the main menu
    }

    // The centre of a left-column row of the main menu, whose page is 32
    // units tall and centred in the window; row 0's line ends 4.5 units down.
    void click_main_menu_row(int row)
    {
        bool wide = width * 3 > height * 4;
        double unit = wide ? height / 32.0 : 0.75 * width / 32.0;
        double left = wide ? (width - height * 4.0 / 3) / 2 : 0;
        double top = wide ? 0 : (height - 0.75 * width) / 2;
        int x = (int)(left + 5 * unit);
        int y = (int)(top + (4.0 + 1.375 * row) * unit);
        xdotool("mousemove --window " + window_id + " " + std::to_string(x) + " " + std::to_string(y));
        pause(0.5);
        xdotool("click 1");
        pause(0.5);
    }
    void keys(const std::string &names)
    {
        xdotool("key --delay 80 " + names);
        pause(0.3);
    }
    void xdotool(const std::string &arguments)
    {
        ASSERT_EQ(kr_test::run_command(display + "xdotool " + arguments), 0) << arguments;
    }
    static std::string repeat(const std::string &key, int times)
    {
        std::string out;
        for (int i = 0; i < times; i++)
            out += key + " ";
        return out;
    }
};

