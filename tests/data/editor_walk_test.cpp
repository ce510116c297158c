// The track editor driven through the built program as a player would: a
// gradient shaped, a statue copied and a copy deleted, Save and the POV-Ray
// export, and the same files saved again at the next start.
#include "walk_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

namespace {

// A click at a pixel of the window, and the pointer moved there.
struct editor_walk : walk {
    void point_at_pixel(double x, double y)
    {
        xdotool("mousemove --window " + window_id + " " + std::to_string((int)std::lround(x)) + " " +
                std::to_string((int)std::lround(y)));
        pause(0.4);
    }
    void click_at(double x, double y)
    {
        point_at_pixel(x, y);
        xdotool("click 1");
        pause(0.4);
    }
};

// The files of a folder by name.
std::map<std::string, std::string> files_of(const std::string &folder)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files[entry.path().filename().string()] = kr_test::read_file(entry.path().string());
    return files;
}

// "[ x y z ] angle model texture shape" records of a statues file.
struct statue_line {
    float x, y, z, angle;
    std::string names;
};
std::vector<statue_line> statue_lines(const std::string &text)
{
    std::vector<statue_line> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        statue_line s{};
        char names[3][256];
        if (sscanf(line.c_str(), " [ %f %f %f ] %f %255s %255s %255s", &s.x, &s.y, &s.z, &s.angle, names[0], names[1],
                   names[2]) == 7) {
            s.names = std::string(names[0]) + " " + names[1] + " " + names[2];
            out.push_back(s);
        }
    }
    return out;
}

// The editor on the sample track, driven as a player would: a gradient made
// and given a curved point, a statue picked and copied, a second copy picked
// and deleted, 'd' once more with nothing selected, then Save and 'p'. The
// next start saves the same files again, byte for byte.
TEST_F(editor_walk, a_gradient_and_one_statue_copy_are_saved_and_saved_again)
{
    const std::string user = home.path() + "Kestrun/rabbithill/";
    const std::vector<statue_line> shipped =
        statue_lines(kr_test::read_file(std::string(KR_BINARY_DIR) + "/data/rabbithill/statues"));
    ASSERT_GT(shipped.size(), 10u);
    std::map<std::string, std::string> first_save;
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        forget_run();
        start_game("--editor --track=rabbithill");
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(wait_for([&] { return log().find("Loading track") != std::string::npos; }, 120)) << log();
        pause(2);
        const double away_x = width * 0.8, away_y = height * 0.8;
        point_at_pixel(away_x, away_y);
        keys("Escape"); // the main menu the game starts with
        keys("Tab");
        pause(1);
        const double unit = height / 64.0;
        auto row = [&](int k) { click_at(10 * unit, (1.5 * k + 1) * unit); };
        auto typed = [&](const std::string &names) {
            point_at_pixel(away_x, away_y);
            keys(names);
        };
        if (run == 0) {
            // Zoom 1 on a 1024 ft track: the window height spans 512 ft.
            const double feet = height / 512.0;
            const double cx = width / 2, cy = height / 2;
            typed("7");                              // Gradient Placement
            row(24);                                 // New Gradient, from the view's centre 50 ft along +x
            typed("8");                              // Gradient Edit
            click_at(cx + 25 * feet, cy - 5 * feet); // a point 25 ft along, 5 ft up
            row(24);                                 // Segment Type: Curve
            row(13);                                 // Statues
            typed("Up");                             // the view 128 ft north: centre (512, 384)
            const statue_line &s = shipped[0];
            const double sx = (s.x - 512) * feet + cx, sy = (s.z - 384) * feet + cy;
            click_at(sx, sy); // picks the first statue of the file
            point_at_pixel(sx, sy + 20 * feet);
            keys("d");
            point_at_pixel(sx, sy + 40 * feet);
            keys("d");
            click_at(sx, sy + 40 * feet); // picks the second copy
            keys("x");
            keys("d"); // nothing is selected: no copy
            keys("s");
            keys("p");
        } else {
            typed("s");
        }
        keys("Escape");
        click_main_menu_row(8); // Quit
        keys("x");
        ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
        EXPECT_EQ(status(), 0) << kr_test::read_file(home.file("out.txt"));
        std::map<std::string, std::string> saved = files_of(user);
        if (run == 0) {
            first_save = saved;
            continue;
        }
        for (const auto &file : first_save)
            EXPECT_TRUE(saved[file.first] == file.second) << file.first;
        EXPECT_EQ(saved.size(), first_save.size());
    }

    // The gradient with its three points, the middle one curved.
    float x0, z0, x1, z1, t[3], h[3];
    int type[3];
    const std::string edinfo = first_save["edinfo"];
    ASSERT_EQ(sscanf(edinfo.c_str(), "add_gradient %f %f %f %f\nadd_point %d %f %f\nadd_point %d %f %f\n"
                                     "add_point %d %f %f\n",
                     &x0, &z0, &x1, &z1, &type[0], &t[0], &h[0], &type[1], &t[1], &h[1], &type[2], &t[2], &h[2]),
              13)
        << edinfo;
    EXPECT_EQ(std::count(edinfo.begin(), edinfo.end(), '\n'), 4) << edinfo;
    EXPECT_NEAR(x0, 512, 1);
    EXPECT_NEAR(z0, 512, 1);
    EXPECT_FLOAT_EQ(x1, x0 + 50);
    EXPECT_FLOAT_EQ(z1, z0);
    EXPECT_EQ(type[0], 0);
    EXPECT_EQ(type[1], 1);
    EXPECT_EQ(type[2], 0);
    EXPECT_NEAR(t[1], 25, 2);
    EXPECT_NEAR(h[1], 5, 2);
    EXPECT_FLOAT_EQ(t[2], 50);

    // The statues of the file and one copy 20 ft south of the first.
    const std::vector<statue_line> saved = statue_lines(first_save["statues"]);
    ASSERT_EQ(saved.size(), shipped.size() + 1);
    for (size_t k = 0; k < shipped.size(); k++) {
        // The picked statue follows the pointer to its pixel.
        const float reach = k == 0 ? 1.5f : 0.001f;
        EXPECT_NEAR(saved[k].x, shipped[k].x, reach) << k;
        EXPECT_NEAR(saved[k].z, shipped[k].z, reach) << k;
        EXPECT_NEAR(saved[k].angle, shipped[k].angle, 1e-5f) << k;
        EXPECT_EQ(saved[k].names, shipped[k].names) << k;
    }
    EXPECT_NEAR(saved.back().x, shipped[0].x, 1.5f);
    EXPECT_NEAR(saved.back().z, shipped[0].z + 20, 1.5f);
    EXPECT_EQ(saved.back().names, shipped[0].names);
    EXPECT_NE(first_save["track.pov"].find("#declare ground = height_field"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::string(KR_BINARY_DIR) + "/data/rabbithill/track.pov"));
}

} // namespace
