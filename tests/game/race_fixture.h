// A whole race without a window: the built sample data as the game data, a
// temporary user folder, the start-up's ODE world, races restarted and run
// tick by tick through restart_race and step_race.
#pragma once

#include "game/game.h"
#include "game/main_state.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "autopilot/autopilot.h"
#include "net/net.h"
#include "sim/sim.h"
#include "support/test_support.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace race_test {

/// The sample data that the build writes.
inline std::string sample_data_dir()
{
    return std::string(KR_BINARY_DIR) + "/data";
}

/// Entrant codes: `codes` in slots 0, 1, ..., the rest empty.
inline std::vector<int32_t> lineup_of(std::vector<int32_t> codes)
{
    codes.resize(rider_slot_count, 0);
    return codes;
}

// Each rider's tick at every gate it has passed, riders in slot order.
using gate_table = std::vector<std::vector<int32_t>>;
inline gate_table gate_ticks()
{
    gate_table all;
    for (rider *r : riders) {
        if (!r)
            continue;
        std::vector<int32_t> ticks;
        for (int32_t g = 0; g < r->gates_passed; g++)
            ticks.push_back(rider_gate_tick(r, g));
        all.push_back(ticks);
    }
    return all;
}

/// Controls that ride a bike towards its next gate (the dab help's aim
/// point): steering by the angle to it, `throttle` open, no brakes.
inline controls drive_to_next_gate(rider *r, float throttle = 0.5f, float steer_sign = 1.0f)
{
    float aim[3];
    rider_aim_point(r, aim, 0);
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    const dReal *R = dBodyGetRotation(r->bodies[body_frame]);
    // The bike faces its -z axis.
    double fx = -R[2], fz = -R[10];
    double tx = aim[0] - p[0], tz = aim[2] - p[2];
    double left = fz * tx - fx * tz;  // > 0 when the target lies to the left
    double angle = std::atan2(left, fx * tx + fz * tz);
    controls c{};
    c.steer = (float)std::clamp(steer_sign * angle * 2.0, -1.0, 1.0);
    c.throttle = throttle;
    return c;
}

class race_fixture : public ::testing::Test {
protected:
    kr_test::temp_dir home;

    void SetUp() override
    {
        setenv("KR_HOME", sample_data_dir().c_str(), 1);
        setenv("XDG_DATA_HOME", home.path().c_str(), 1);
        reset_file_index_for_tests();
        build_file_index();
        // The track list is made once per program: its arrays live as long as it.
        static const int tracks = discover_tracks();
        ASSERT_GT(tracks, 0) << "no sample tracks in " << sample_data_dir();
        reset_settings();
        settings[setting_track].options = track_titles;
        settings[setting_track].option_count = track_count;
        select_track("rabbithill");
        create_world();
        track_dir = nullptr;
        race_tick = 0;
        net_socket = -1;
        client_slot = no_slot;
        memset(slot_last_tick, 0, sizeof slot_last_tick);
        results_written = 0;
        entered_series = entered_event = -1;
        practice_mode = 0;
        clear_console_lines();
    }

    void TearDown() override
    {
        net_socket = -1;
        client_slot = no_slot;
        net_start_position = no_slot;
        end_race_session();
        track_dir = nullptr;
        standings_count = 0;
        close_world();
        reset_file_index_for_tests();
        unsetenv("KR_HOME");
    }

    /// Selects the track folder `dir` in the "Track" choice.
    void select_track(const char *dir)
    {
        int32_t k = find_track_index(dir);
        if (k >= 0)
            settings[setting_track].value = k;
    }

    /// A race with these entrant codes (slot 0 first); `laps` laps, or
    /// `limit` ticks and then `laps` more.
    void restart(std::vector<int32_t> codes, int32_t laps = 3, int32_t limit = 0, int32_t record = 0,
                 int32_t skill = 0)
    {
        std::vector<int32_t> all = lineup_of(std::move(codes));
        restart_race(all.data(), 0, record, limit, laps, skill);
    }

    /// `ticks` race ticks.
    void run(int32_t ticks)
    {
        for (int32_t k = 0; k < ticks; k++)
            step_race();
    }

    /// The bike moved so that its front wheel is `beyond` ft past position
    /// g's gate, as high above the ground as before; then one tick.
    void put_through(rider *r, int32_t g, float beyond = 1.0f)
    {
        const checkpoint &c = checkpoints[gate_checkpoint(g)];
        float x = c.position[0] + c.direction[0] * beyond, z = c.position[2] + c.direction[2] * beyond;
        const dReal *p = dBodyGetPosition(r->bodies[body_front_wheel]);
        float dy = terrain_height(track_terrain, x, z) - terrain_height(track_terrain, (float)p[0], (float)p[2]);
        translate_bike(r, x - (float)p[0], dy, z - (float)p[2]);
        step_race();
    }

    /// A file in the user folder.
    std::string user_file(const std::string &name) const { return home.path() + "Kestrun/" + name; }
    /// Writes a file into the user folder (which the "@" names look in first).
    void write_user_file(const std::string &name, const std::string &contents) const
    {
        home.write("Kestrun/" + name, contents);
    }

    /// Position of a rider's frame body.
    static const dReal *frame_position(const rider *r) { return dBodyGetPosition(r->bodies[body_frame]); }

    /// True when some console line holds `text`.
    static bool printed(const char *text)
    {
        for (const auto &line : console_lines)
            if (strstr(line, text))
                return true;
        return false;
    }

    /// How many console lines hold `text`.
    static int printed_count(const char *text)
    {
        int n = 0;
        for (const auto &line : console_lines)
            n += strstr(line, text) != nullptr;
        return n;
    }
};

} // namespace race_test
