// A player's walks through the built program: xdotool keys and pointer
// events on its window from the main menu to a race on the sample track,
// the menu over the race, and out through the exit page; a menu setting
// that survives a restart; through the setup pages to the configuration
// written at exit; through the track editor to its saves; and a bulldozer's
// trench saved from the editor.
#include "walk_fixture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

namespace {

TEST_F(walk, from_the_main_menu_to_a_race_and_out)
{
    start_game();
    if (HasFatalFailure())
        return;
    click_main_menu_row(0);  // New Race

    // Laps 5 -> 1; gates 18, 19, 21, 22, 23 Robot -> Empty; gate 20 Human -> Robot.
    keys(repeat("Down", 6) + repeat("Left", 4));
    keys(repeat("Down", 18) + "Left Left Down Left Left Down Right Down Left Left Down Left Left Down Left Left");
    keys(repeat("Up", 28) + "Return");  // Start
    ASSERT_TRUE(wait_for([&] { return log().find("texture memory used") != std::string::npos; }, 120)) << log();
    EXPECT_NE(log().find("Loading track..."), std::string::npos);
    pause(2);

    // The menu opens over the running race and closes again.
    keys("Escape");
    pause(1);
    keys("Escape");
    pause(1);

    // The computer rider rides its one lap to the end: the results list one rider.
    const std::string results_file = home.path() + "Kestrun/results.txt";
    std::string results;
    ASSERT_TRUE(wait_for(
        [&] {
            // Whole once its gate times follow the table.
            results = kr_test::read_file(results_file);
            return results.find("\r\n\r\n") != std::string::npos && results.size() > 2 &&
                   results.compare(results.size() - 2, 2, "\r\n") == 0;
        },
        200))
        << log();
    EXPECT_NE(results.find("|Laps=1|Track=rabbithill|"), std::string::npos) << results;
    std::vector<std::string> table;
    for (size_t at = results.find("\r\n") + 2; at < results.size();) {
        size_t end = results.find("\r\n", at);
        if (end == at || end == std::string::npos)
            break;
        table.push_back(results.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(table.size(), 2u) << results;  // the headings and one rider
    EXPECT_EQ(table[0].compare(0, 6, " No. |"), 0) << results;

    // Out through the exit page.
    keys("Escape");
    click_main_menu_row(8);  // Quit
    keys("x");
    ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
    EXPECT_EQ(status(), 0) << kr_test::read_file(home.file("out.txt"));
    std::string l = log();
    EXPECT_LT(l.find("Loading track..."), l.find("Deleting OpenGL context")) << l;
}

// A setting changed on a menu page is in the configuration written at exit
// as a plain key=value line, and the next start reads it back.
TEST_F(walk, a_menu_setting_survives_a_restart)
{
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        forget_run();
        start_game();
        if (HasFatalFailure())
            return;
        if (run == 0) {
            click_main_menu_row(0);  // New Race
            keys(repeat("Down", 6) + repeat("Left", 3));  // Laps 5 -> 2
            keys("Escape Escape");  // the menu closes over no race, then the main menu opens
        }
        click_main_menu_row(8);  // Quit
        keys("x");
        ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
        EXPECT_EQ(status(), 0);
        std::string config = kr_test::read_file(home.path() + "Kestrun/config");
        EXPECT_NE(config.find("\nlaps=2.000000\n"), std::string::npos) << config;
        EXPECT_NE(config.find("\nthrottle_key=(k)x\n"), std::string::npos) << config;
        size_t lines = 0;
        for (size_t at = 0; at < config.size(); at = config.find('\n', at) + 1, lines++) {
            size_t end = config.find('\n', at);
            ASSERT_NE(end, std::string::npos) << "the last line ends";
            std::string line = config.substr(at, end - at);
            ASSERT_NE(line.find('='), std::string::npos) << line;
            EXPECT_EQ(line.substr(0, line.find('=')).find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"),
                      std::string::npos)
                << line;
        }
        EXPECT_EQ(lines, 166u);
    }
}

// The lines of a key=value file that hold each key, in file order.
std::vector<std::string> values_of(const std::string &text, const std::string &key)
{
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, key.size() + 1, key + "=") == 0)
            out.push_back(line.substr(key.size() + 1));
    return out;
}

TEST_F(walk, through_the_setup_pages_to_the_configuration)
{
    start_game();
    if (HasFatalFailure())
        return;
    click_main_menu_row(5);  // Bike Setup
    // The pointer out of the way of every row, so that no hover moves the focus.
    xdotool("mousemove --window " + window_id + " 1 1");
    pause(0.5);

    keys(repeat("Down", 3) + "Right");  // Bike: one option on
    keys("Down " + repeat("Delete", 13));  // Name emptied
    xdotool("type --delay 80 Kim");
    keys("Down");
    xdotool("type --delay 80 42");  // over the Number's "999"
    keys(repeat("Down", 5) + "Left");  // Stability 100 -> 99
    keys(repeat("Up", 10) + "Return");  // Back to Main Menu

    keys(repeat("Down", 6) + "Return");  // Graphics/Sound Setup
    keys(repeat("Down", 3) + "Return");  // Use High FPS Settings
    keys(repeat("Up", 3) + "Return");

    keys(repeat("Down", 7) + "Return");  // Customize Controls
    keys("Down Return");  // Throttle waits for a key
    keys("q");
    keys("Up Return");

    keys(repeat("Down", 8) + "Return");  // Quit
    pause(0.5);
    keys("x");
    ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
    EXPECT_EQ(status(), 0) << kr_test::read_file(home.file("out.txt"));

    const std::string config = kr_test::read_file(home.path() + "Kestrun/config");
    const struct {
        const char *key, *value;
    } expected[] = {
        {"bike", "crf450(2013)"},
        {"name", "Kim"},
        {"number", "429"},
        // Stability 99 is level 4, 0.95 of the way to level 5.
        {"stability", "99.000000"},
        {"leveling", "20.000000"},
        {"roll_damping", "79.750000"},
        {"roll_limit_angle", "35.000000"},
        {"roll_limit_factor", "32.000000"},
        {"direct_steering", "0.050000"},
        {"max_steering_force", "400.000000"},
        {"slow_damping_factor", "2.000000"},
        {"land_damping_falloff", "0.250000"},
        {"land_damping_factor", "2.000000"},
        {"restricted_lock", "5.000000"},
        // The High FPS column.
        {"ground_detail", "50.000000"},
        {"ground_texture_detail", "7.000000"},
        {"ground_texture_dim", "64x64"},
        {"ground_mipmaps", "Yes"},
        {"texture_compress", "Yes"},
        {"render_texture", "Hardware/Direct"},
        {"use_shader", "No"},
        {"model_detail", "25.000000"},
        {"model_texture_detail", "7.000000"},
        {"lens_flare", "No"},
        {"reflections", "No"},
        {"roost_density", "0.000000"},
        {"throttle_key", "(k)Q"},
        {"front_brake_key", "(k)c"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(values_of(config, e.key), std::vector<std::string>{e.value}) << e.key << "\n" << config;
}

// The regular files of a folder by name.
std::map<std::string, std::string> folder_files(const std::string &folder)
{
    std::map<std::string, std::string> out;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(folder, error))
        if (entry.is_regular_file())
            out[entry.path().filename().string()] = kr_test::read_file(entry.path().string());
    return out;
}

// A saved track's heights as netpbm decodes its terrain.png, scaled to the
// range of its terrain.hf; `step` is one quantisation step.
struct saved_heights {
    int size = 0;
    float cell = 0, step = 0;
    std::vector<float> h;
};

saved_heights decode_heights(const std::map<std::string, std::string> &files, const std::string &scratch)
{
    saved_heights out;
    auto hf = files.find("terrain.hf"), png = files.find("terrain.png");
    int n = 0;
    float low = 0, high = 0;
    if (hf == files.end() || png == files.end() ||
        sscanf(hf->second.c_str(), "%d %f %f %f", &n, &out.cell, &low, &high) != 4)
        return out;
    FILE *f = fopen(scratch.c_str(), "wb");
    if (!f)
        return out;
    fwrite(png->second.data(), 1, png->second.size(), f);
    fclose(f);
    if (kr_test::run_command("pngtopnm '" + scratch + "' > '" + scratch + ".pgm'") != 0)
        return out;
    const std::string pgm = kr_test::read_file(scratch + ".pgm");
    int width = 0, height = 0, maxval = 0, header = 0;
    if (sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &header) != 3 || maxval != 65535 ||
        width != height || pgm.size() != (size_t)header + 1 + 2 * (size_t)width * height)
        return out;
    out.size = width;
    out.step = (high - low) / 65535;
    const unsigned char *v = (const unsigned char *)pgm.data() + header + 1;
    for (size_t k = 0; k < (size_t)width * height; k++)
        out.h.push_back(low + (float)(v[2 * k] << 8 | v[2 * k + 1]) * out.step);
    return out;
}

// With --editor: Tab, Save, a Raise stroke, its undo and the stroke again,
// each saved into the user folder; the shipped track stays as it was, and a
// next start saves the same track back.
TEST_F(walk, through_the_track_editor_to_its_saves)
{
    if (kr_test::run_command("command -v pngtopnm > /dev/null") != 0)
        GTEST_SKIP() << "no pngtopnm";
    const std::string shipped = data_digest();
    ASSERT_NE(shipped.find("./rabbithill/terrain.png"), std::string::npos);

    const std::string folder = home.path() + "Kestrun/rabbithill/";
    auto changed_at = [&] {
        std::error_code error;
        return std::filesystem::last_write_time(folder + "statues", error);
    };
    // Statues are the last track file a save writes.
    auto save = [&] {
        const auto before = changed_at();
        keys("s");
        EXPECT_TRUE(wait_for([&] { return changed_at() != before; }, 30)) << log();
        pause(1);
        return folder_files(folder);
    };
    auto quit = [&] {
        keys("Escape");
        click_main_menu_row(8);  // Quit
        keys("x");
        ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
        EXPECT_EQ(status(), 0) << kr_test::read_file(home.file("out.txt"));
    };

    start_game("--editor --track rabbithill");
    if (HasFatalFailure())
        return;
    keys("Escape");  // the main menu closes over the track
    keys("Tab");     // the editor
    const int px = width / 2 + 48, py = height / 2 - 32;
    auto press = [&] {
        xdotool("mousemove --window " + window_id + " " + std::to_string(px) + " " + std::to_string(py));
        pause(0.3);
        xdotool("mousedown 1");
        pause(0.5);
        xdotool("mouseup 1");
        pause(0.3);
    };
    const auto first = save();
    press();
    keys("BackSpace");
    const auto second = save();
    press();
    const auto third = save();
    quit();
    if (HasFatalFailure())
        return;
    for (const char *name : {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
                             "billboards", "timing_gates", "statues"})
        EXPECT_EQ(first.count(name), 1u) << name;
    EXPECT_TRUE(second == first);

    // The default brush: Zoom 1, Radius 64 pixels, Focus 0.5, Strength 3.
    const saved_heights before = decode_heights(first, home.file("first.png"));
    const saved_heights after = decode_heights(third, home.file("third.png"));
    ASSERT_GT(before.size, 0);
    ASSERT_EQ(after.size, before.size);
    const float W = (float)(before.size - 1) * before.cell, p = W / 2 / (float)height;
    const float R = 64 * p, Ri = R * 0.5f, A = 8;
    const float x = (float)(px - width / 2) * p + W / 2, z = (float)(py - height / 2) * p + W / 2;
    const float tolerance = before.step + after.step;
    int inside = 0, beyond = 0;
    for (int i = 0; i < before.size; i++)
        for (int j = 0; j < before.size; j++) {
            const float d = std::hypot((float)j * before.cell - x, (float)i * before.cell - z);
            const size_t k = (size_t)i * before.size + j;
            if (d < Ri * 0.99f) {
                ASSERT_NEAR(after.h[k], before.h[k] + A, tolerance) << j << "," << i;
                inside++;
            } else if (d > R * 1.01f) {
                ASSERT_NEAR(after.h[k], before.h[k], tolerance) << j << "," << i;
                beyond++;
            }
        }
    EXPECT_GT(inside, 100);
    EXPECT_GT(beyond, 100000);

    // A next start reads the saved track from the user folder and saves it back.
    forget_run();
    start_game("--editor --track rabbithill");
    if (HasFatalFailure())
        return;
    keys("Escape");
    keys("Tab");
    auto again = save();
    quit();
    const saved_heights reread = decode_heights(again, home.file("again.png"));
    ASSERT_EQ(reread.size, after.size);
    for (size_t k = 0; k < after.h.size(); k++)
        ASSERT_NEAR(reread.h[k], after.h[k], after.step) << k;
    again.erase("terrain.png");
    auto last = third;
    last.erase("terrain.png");
    for (const auto &[name, contents] : last)
        EXPECT_TRUE(again[name] == contents) << name;
    EXPECT_EQ(again.size(), last.size());

    EXPECT_EQ(data_digest(), shipped);
}

// Typed on the console, a bulldozer appears by the starting gates; the
// blade lowered and the bulldozer driven, it cuts a trench that the editor
// saves into the user folder, leaving the game data alone.
TEST_F(walk, a_bulldozer_digs_a_trench_that_the_editor_saves)
{
    if (kr_test::run_command("command -v pngtopnm > /dev/null") != 0)
        GTEST_SKIP() << "no pngtopnm";
    auto hold = [&](const char *key, double seconds) {
        xdotool(std::string("keydown ") + key);
        pause(seconds);
        xdotool(std::string("keyup ") + key);
        pause(0.3);
    };
    const std::string shipped = data_digest();
    const auto shipped_track = folder_files(std::string(KR_BINARY_DIR) + "/data/rabbithill");
    const std::string folder = home.path() + "Kestrun/rabbithill/";

    start_game("--editor --track rabbithill");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(wait_for([&] { return log().find("texture memory used") != std::string::npos; }, 120)) << log();
    xdotool("mousemove --window " + window_id + " 1 1");
    keys("Escape t");
    xdotool("type --delay 80 /toggledozer");
    keys("Return Escape");
    ASSERT_TRUE(wait_for([&] { return log().find("Bulldozer ON") != std::string::npos; }, 10)) << log();
    hold("n", 1.2);  // the blade goes down
    hold("x", 3);
    keys("Tab Tab");  // the rider view, then the editor
    pause(1);
    keys("s");
    // Statues are the last track file a save writes.
    EXPECT_TRUE(wait_for([&] { return !kr_test::read_file(folder + "statues").empty(); }, 30)) << log();
    pause(1);
    keys("Escape");
    click_main_menu_row(8);  // Quit
    keys("x");
    ASSERT_TRUE(wait_for_exit(60)) << kr_test::read_file(home.file("out.txt"));
    EXPECT_EQ(status(), 0) << kr_test::read_file(home.file("out.txt"));
    EXPECT_EQ(data_digest(), shipped);

    const saved_heights before = decode_heights(shipped_track, home.file("shipped.png"));
    const saved_heights after = decode_heights(folder_files(folder), home.file("saved.png"));
    ASSERT_GT(before.size, 0);
    ASSERT_EQ(after.size, before.size);
    const int side = before.size;
    // The samples cut by more than 0.3 ft, and where they lie.
    int dug = 0, x0 = side, x1 = -1, z0 = side, z1 = -1;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++)
            if (after.h[(size_t)z * side + x] < before.h[(size_t)z * side + x] - 0.3f) {
                dug++;
                x0 = std::min(x0, x), x1 = std::max(x1, x), z0 = std::min(z0, z), z1 = std::max(z1, z);
            }
    ASSERT_GT(dug, 0) << "a trench";
    // It heads along -z from where it stood: about the blade's width, and long.
    const float width = (float)(x1 - x0) * before.cell, length = (float)(z1 - z0) * before.cell;
    EXPECT_GE(width, 10) << x0 << ".." << x1;
    EXPECT_LE(width, 18) << x0 << ".." << x1;
    EXPECT_GE(length, 15) << z0 << ".." << z1;
    int beside = 0, ahead = 0;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++)
            if (after.h[(size_t)z * side + x] > before.h[(size_t)z * side + x] + 0.1f) {
                beside += z >= z0 && z <= z1 && (x < x0 || x > x1);
                ahead += z < z0 && x >= x0 && x <= x1;
            }
    EXPECT_GT(beside, 0) << "soil beside the trench";
    EXPECT_GT(ahead, 0) << "soil ahead of it";
}

} // namespace
