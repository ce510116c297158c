// The sample tracks' racing lines: the scripted rider races each track as a
// player with --learn would, through the race's own restart and tick, until
// every stored segment holds a line it learned.
#include "sample_data/sample_data.h"
#include "sample_data/scripted_rider.h"
#include "sample_data/track_layout.h"

#include "autopilot/autopilot.h"
#include "core/core.h"
#include "game/game.h"
#include "game/main_state.h"
#include "game/settings.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int32_t race_laps = 4;
// Racing allowed per track before the tool gives up: 15 minutes.
constexpr int32_t tick_budget = 128 * 60 * 15;
// A rider that passes no gate for this long starts a new race.
constexpr int32_t stuck_ticks = 128 * 45;

bool every_segment_has_a_line()
{
    int32_t segments = first_lap_segments + normal_lap_segments;
    for (int32_t k = 0; k < segments; k++) {
        bool used = false;
        for (int32_t j = 0; j < lines_per_segment && !used; j++)
            used = segment_lines[k * lines_per_segment + j].count > 0;
        if (!used)
            return false;
    }
    return true;
}

// An environment variable put back as it was.
struct saved_variable {
    const char *name;
    bool was_set;
    std::string value;
    explicit saved_variable(const char *n) : name(n)
    {
        const char *v = getenv(n);
        was_set = v != nullptr;
        value = v ? v : "";
    }
    ~saved_variable()
    {
        if (was_set)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
};

// Races on the selected track until its store is full, then writes it as the
// track's three lines files. -1 for a track without a store, else 1 or 0.
int learn_track(const std::string &folder, const char *dir, const std::vector<lap_point> &lap,
                const std::vector<lap_stretch> &rough)
{
    int32_t lineup_codes[rider_slot_count] = {1};
    int32_t used_ticks = 0;
    bool full = false;
    race_tick = 0;
    while (!full && used_ticks < tick_budget) {
        restart_race(lineup_codes, 0, 0, 0, race_laps, 0);
        rider *r = riders[0];
        if (!track_dir || strcmp(track_dir, dir) != 0 || !r)
            return 0;
        if (!segment_lines)
            return -1;
        full = every_segment_has_a_line();
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        scripted_rider driver;
        start_scripted_rider(&driver, lap, rough, static_cast<float>(p[0]), static_cast<float>(p[2]));
        int32_t gates = r->gates_passed, last_gate_tick = race_tick;
        while (!full && !r->finished && used_ticks < tick_budget && race_tick - last_gate_tick < stuck_ticks) {
            controls c;
            drive_scripted_rider(&driver, r, &c);
            apply_bike_controls(r, &c);
            step_race();
            used_ticks++;
            if (r->gates_passed != gates) {
                gates = r->gates_passed;
                last_gate_tick = race_tick;
                full = every_segment_has_a_line();
            }
        }
    }
    if (!full)
        return 0;
    for (const char *name : lines_files)
        if (!write_lines_file((folder + dir + "/" + name).c_str()))
            return 0;
    return 1;
}

} // namespace

int write_sample_lines(const std::string &folder)
{
    std::error_code error;
    std::string home = folder + ".stage-home/";
    fs::remove_all(home, error);
    fs::create_directories(home, error);
    int ok = 1;
    {
        // The data folder just written as the game data, a user folder of its own.
        saved_variable game_data("KR_HOME"), user_data("XDG_DATA_HOME");
        setenv("KR_HOME", folder.c_str(), 1);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        reset_file_index_for_tests();
        build_file_index();

        int32_t saved_learning = line_learning, saved_practice = practice_mode;
        bike_setup_values saved_setup = bike_setup;
        char **saved_dirs = track_dirs, **saved_titles = track_titles;
        int32_t saved_count = track_count;
        line_learning = 1;
        practice_mode = 0;
        reset_settings();
        // The race restart copies the setup settings into the bike: the
        // scripted rider rides without arcade help.
        settings[setting_arcade].value = 0;
        bike_setup = default_bike_setup;
        create_world();

        struct sample_track {
            const char *dir, *title;
            std::vector<lap_point> lap;
            std::vector<lap_stretch> rough;
        };
        const sample_track tracks[] = {
            {test_track_dir, test_track_title, test_track_lap(), {}},
            {playable_track_dir, playable_track_title, playable_lap(), playable_rough_stretches()},
        };
        for (const sample_track &t : tracks) {
            // The "Track" choice offers this track alone.
            char *dirs[1] = {const_cast<char *>(t.dir)}, *titles[1] = {const_cast<char *>(t.title)};
            track_dirs = dirs;
            track_titles = titles;
            track_count = 1;
            settings[setting_track].options = titles;
            settings[setting_track].option_count = 1;
            settings[setting_track].value = 0;
            if (learn_track(folder, t.dir, t.lap, t.rough) == 0) {
                ok = 0;
                break;
            }
        }

        end_race_session();
        close_world();
        track_dir = nullptr;
        track_dirs = saved_dirs;
        track_titles = saved_titles;
        track_count = saved_count;
        reset_settings();
        bike_setup = saved_setup;
        line_learning = saved_learning;
        practice_mode = saved_practice;
    }
    reset_file_index_for_tests();
    fs::remove_all(home, error);
    return ok;
}
