// Race restart and teardown: every rider torn down, the lines remembered
// and reloaded, the track loaded when it changed, one rider per entrant on
// the starting grid, the race length and the replay files.
#include "game/dozer_control.h"
#include "game/race_control.h"
#include "game/settings.h"

#include "autopilot/autopilot.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdio>
#include <cstring>

// Tears down the running race and builds the next one from a list of entrant codes. restart_race
// records the old race while its riders and standings still exist, then destroys the riders, picks
// and loads the track, turns each slot's code into an identity and a bike, and finally sets up
// gates, standings and camera. A slot number indexes riders, rider_kinds and engine_voices alike,
// so these are filled and cleared together. The time trial reset and the end of the session reuse
// the same teardown.
int32_t lineup[rider_slot_count];
int32_t viewed_slot;
int32_t time_trial_mode;
int32_t results_written;
int32_t false_start_hold;
float start_point[3];
float start_gate_drop[max_start_gates];
int32_t force_reload;
int32_t best_lap_ticks;
int32_t last_lap_ticks;

namespace {

// Entrant codes.
constexpr int32_t code_replay = 0;
constexpr int32_t code_player = 1;
// The roster cursor deals these riders out in slot order, so the same code in two slots gives two
// different robots.
constexpr int32_t code_robot = 2;
// Asks for a roster row whose bike name contains "125"; the row at the cursor rides when no later
// one does.
constexpr int32_t code_robot_125 = 3;
constexpr int32_t code_robot_250 = 4;
constexpr int32_t code_remote = 5;
// Codes from here on carry a rider number: 1042 asks for number 42. They are tested with >=, so
// the other codes must stay below 1000.
constexpr int32_t code_numbered_robot = 1000;

constexpr int32_t never_picked = -1000000;

// Who the rider of a slot is.
struct identity {
    // While false the slot stays empty: build_rider returns before it creates a bike.
    bool present = false;
    // 0 is the local player, 1 a rider posed from a recording or the network, 2 a computer rider.
    int32_t kind = 1;
    // Borrowed text. For a numbered robot it points into the buffer of build_rider, so an identity
    // must not outlive that call.
    const char *number = nullptr;
    const char *bike = nullptr;
    const char *body = nullptr, *head = nullptr, *bike_graphics = nullptr, *wheels = nullptr;
    const char *personality = nullptr;
};

// What building the riders of one restart walks through.
struct build_state {
    bool server_table;
    // Moves on only once a robot's bike exists, so a robot whose bike could not be created is
    // offered to the next robot slot.
    int32_t next_robot;  // position in roster_order
    int32_t next_replay; // recorded rider
};

identity robot_identity(const robot &row)
{
    identity who;
    who.present = true;
    who.kind = 2;
    who.number = row.number;
    who.bike = row.bike;
    who.body = row.body_graphics;
    who.head = row.head_graphics;
    who.bike_graphics = row.bike_graphics;
    who.wheels = row.wheel_graphics;
    who.personality = row.personality;
    return who;
}

// Brings the first later row that matches to the cursor; the cursor's own row
// stays when none does.
template <typename Match> void bring_forward(int32_t next, Match match)
{
    // Runs from the end down to next + 1, so of several matches the one furthest from the cursor
    // is taken. Rows before the cursor are already riding and stay untouched, and a swap keeps
    // each robot in the order exactly once.
    for (int32_t k = roster_size - 1; k > next; k--)
        if (match(robot_roster[roster_order[k]])) {
            int32_t t = roster_order[k];
            roster_order[k] = roster_order[next];
            roster_order[next] = t;
            return;
        }
}

// Fills in the rider for a code, taking data from the settings, the server's slot table, the
// roster or the recording. A code with no source left returns an identity that is not present.
// number_text is the caller's buffer and is written only for numbered robots.
identity slot_identity(int32_t slot, int32_t code, build_state *b, char *number_text, size_t number_size)
{
    identity who;
    if (code == code_player) {
        who.present = true;
        who.kind = 0;
        // With a server table even the local rider is described by the table's entry for the slot,
        // not by the settings.
        if (b->server_table) {
            const slot_rider_info &info = slot_riders[slot];
            who.number = info.number;
            who.bike = info.bike;
            who.body = info.body_graphics;
            who.head = info.head_graphics;
            who.bike_graphics = info.bike_graphics;
            who.wheels = info.wheel_graphics;
        } else {
            who.number = settings[setting_number].text;
            who.bike = choice_text(setting_bike);
            who.body = selected_graphics_path(0);
            who.head = selected_graphics_path(1);
            who.bike_graphics = selected_graphics_path(2);
            who.wheels = selected_graphics_path(3);
        }
        return who;
    }
    if (code == code_robot || code == code_robot_125 || code == code_robot_250 || code >= code_numbered_robot) {
        // Past the roster's last robot the slot stays empty.
        if (b->next_robot >= roster_size)
            return who;
        if (code == code_robot_125 || code == code_robot_250) {
            const char *size = code == code_robot_125 ? "125" : "250";
            bring_forward(b->next_robot, [size](const robot &row) { return strstr(row.bike, size) != nullptr; });
        }
        if (code >= code_numbered_robot) {
            snprintf(number_text, number_size, "%d", code - code_numbered_robot);
            bring_forward(b->next_robot,
                          [number_text](const robot &row) { return strcmp(row.number, number_text) == 0; });
        }
        who = robot_identity(robot_roster[roster_order[b->next_robot]]);
        // The requested number wins even when no roster row has it: code 1007 finds no "7" in a
        // roster of 20 to 99, so the robot at the cursor rides as number 7.
        if (code >= code_numbered_robot)
            who.number = number_text;
        return who;
    }
    if (code == code_remote) {
        const slot_rider_info &info = slot_riders[slot];
        who.present = true;
        who.kind = 1;
        who.number = info.number;
        who.bike = info.bike;
        who.body = info.body_graphics;
        who.head = info.head_graphics;
        who.bike_graphics = info.bike_graphics;
        who.wheels = info.wheel_graphics;
        return who;
    }
    if (code == code_replay && b->next_replay < replay_rider_count) {
        // Slots with code 0 use up the recorded riders in order; when these run out, or nothing is
        // being played, the slot stays empty.
        const replay_rider &recorded = replay_riders[b->next_replay++];
        who.present = true;
        who.kind = 1;
        who.number = recorded.number;
        who.bike = recorded.bike;
        who.body = recorded.body_graphics;
        who.head = recorded.head_graphics;
        who.bike_graphics = recorded.bike_graphics;
        who.wheels = recorded.wheel_graphics;
    }
    return who;
}

grid_place server_grid_place(int32_t slot, int32_t code)
{
    if (code != code_player)
        return grid_place{25.0f + 25.0f * (float)slot, 25.0f, 0.0f};  // posed from the network
    if (net_start_position != no_slot)
        return starting_grid_place(net_start_position);
    // Warm-up: the first row of gate 0, or the middle of the terrain.
    if (start_gate_count > 0) {
        // The offset follows (sin a, cos a), so an angle of 0 moves the rider 0.625 along +z.
        float a = start_gate_angles[0];
        return grid_place{start_gate_positions[0][0] + 0.625f * std::sin(a),
                          start_gate_positions[0][2] + 0.625f * std::cos(a), a};
    }
    float half = track_terrain ? track_terrain->world_width / 2 : 0.0f;
    return grid_place{half, half, 0.0f};
}

void build_rider(int32_t slot, int32_t code, build_state *b)
{
    // Cleared first, so that each early return below leaves a consistent empty slot.
    riders[slot] = nullptr;
    rider_kinds[slot] = 1;
    char number_text[16];
    identity who = slot_identity(slot, code, b, number_text, sizeof number_text);
    if (!who.present)
        return;
    grid_place place = b->server_table ? server_grid_place(slot, code) : starting_grid_place(slot);

    rider *r = create_bike(alias_bike_name(who.bike ? who.bike : ""), slot, who.number ? who.number : "",
                           who.body, who.head, who.bike_graphics, who.wheels);
    if (!r)
        return;
    riders[slot] = r;
    rider_kinds[slot] = who.kind;
    init_engine_voice(&engine_voices[slot], r, who.bike_graphics);
    place_bike_on_ground(r, place.x, place.z, place.heading);

    dBodyID frame = r->bodies[body_frame];
    if (who.kind == 0) {
        // Read after the bike has been placed, because hold_false_start measures the distance
        // moved from this point.
        const dReal *p = dBodyGetPosition(frame);
        for (int k = 0; k < 3; k++)
            start_point[k] = (float)p[k];
        false_start_hold = 0;
    }
    // Riders of kind 1 follow recorded or received poses; with enabled bodies the world step would
    // move them as well.
    if (who.kind == 1)
        disable_bike_bodies(r);
    else
        enable_bike_bodies(r);
    if (who.kind == 2) {
        set_rider_personality(r, practice_mode ? "tester" : who.personality);
        b->next_robot++;
    }
}

} // namespace

void remove_riders(int32_t first)
{
    for (int32_t slot = first; slot < rider_slot_count; slot++) {
        // The voice was set up with the rider's pointer, so it is released before the bike is
        // destroyed.
        release_engine_voice(&engine_voices[slot]);
        if (riders[slot])
            destroy_bike(riders[slot]);
        riders[slot] = nullptr;
        rider_kinds[slot] = 1;
    }
}

// A null entrants starts a time trial; otherwise it must hold rider_slot_count codes, since the
// whole array is copied. When the track fails to load the function returns early, with no riders
// and no standings.
void restart_race(const int32_t *entrants, int32_t playback, int32_t record, int32_t limit, int32_t laps,
                  int32_t skill)
{
    // A time trial has no entrants and therefore never uses the server's table, even with an open
    // connection.
    bool server_table = entrants && net_socket != -1;
    // Has to come before the riders and standings are cleared, since the event is recorded from
    // them.
    update_points_series();
    show_loading_message("Resetting...");

    // The roster's order for this race; the ending race's length seeds it.
    for (int32_t k = 0; k < roster_size; k++)
        roster_order[k] = k;
    // Must precede the reset of race_tick to 0 below, or each race would get the same seed.
    seed_random((uint32_t)race_tick);
    for (int32_t k = roster_size - 1; k >= 1; k--) {
        // j is always below k, so each step really swaps two rows; at k = 1 it can only be 0.
        // Ending the loop at 1 also keeps the divisor from being zero.
        int32_t j = (int32_t)((random_u32() >> 16) % (uint32_t)k);
        int32_t t = roster_order[k];
        roster_order[k] = roster_order[j];
        roster_order[j] = t;
    }

    show_loading_message("Remembering lines...");
    if (track_dir) {
        remember_lines();
        close_replay_reader();
    }
    close_replay_writer();
    close_replay_reader();
    // Keeps the previous recording's riders from filling empty slots when no new recording is
    // opened.
    replay_rider_count = 0;

    show_loading_message("Cleaning up...");
    log_printf("Deallocating bikes\n");
    remove_riders(0);
    remove_dozer();
    standings_count = 0;
    log_printf("Finished deallocating bikes\n");

    race_tick = 0;
    time_limit = limit;
    race_laps = laps;
    start_ready_tick = (int32_t)(5 / tick_length);
    double u = (double)(random_u32() & 0x7fffffffu) / 2147483648.0;
    // u lies in 0 to just under 1, so the gate drops between 13 and 15 seconds: ticks 1664 to 1919
    // at 128 ticks a second.
    start_tick = (int32_t)((13 + 2 * u) / tick_length);
    if (server_table)
        start_tick = net_start_tick;
    time_trial_mode = entrants == nullptr;

    const char *chosen = nullptr;
    // When the recording cannot be opened, the choice falls through to the server's track or the
    // selected one.
    if (playback && open_replay_reader())
        chosen = replay_track;
    else if (server_table)
        chosen = server_track_name;
    else
        chosen = selected_track_dir();
    // The loaded track is kept when its name matches, unless a reload is forced or, with a server
    // table, its terrain has been modified.
    if (!track_dir || !chosen || strcmp(chosen, track_dir) != 0 ||
        (server_table && track_terrain && track_terrain->modified) || force_reload) {
        force_reload = 0;
        free_track();
        texture_generation++;
        model_generation++;
        texture_memory = 0;
        track_dir = chosen ? intern_string(chosen) : nullptr;
        if (!track_dir || !load_track()) {
            // With no track_dir the next restart tries to load again, whatever is chosen then.
            track_dir = nullptr;
            return;
        }
    }
    if (server_table && track_terrain)
        track_terrain->locked = 1;
    // An old race's hit must not hold a gate of this one.
    for (int32_t k = 0; k < statues.count; k++)
        ((statue *)statues.data)[k].last_hit_tick = -1;

    // A copy, because duplicate players are removed and a lone robot may be added below without
    // touching the caller's list.
    int32_t codes[rider_slot_count];
    if (entrants) {
        memcpy(codes, entrants, sizeof codes);
    } else {
        memset(codes, 0, sizeof codes);
        codes[0] = code_player;
        last_lap_ticks = best_lap_ticks = 0;
        // 38400 ticks at 128 a second, well past the latest possible start_tick, so the start
        // counts as over.
        race_tick = (int32_t)(300 / tick_length);  // under way at once
    }

    int32_t first = 0;
    while (first < rider_slot_count && codes[first] == 0)
        first++;
    // With no codes and no recorded riders a single robot is entered, so that the track is not
    // empty.
    if (first < rider_slot_count)
        viewed_slot = first;
    else if (replay_rider_count == 0)
        codes[0] = code_robot;
    else
        viewed_slot = 0;
    bool player_seen = false;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        if (codes[slot] != code_player)
            continue;
        // Only the first player slot keeps its code; a later one becomes 0 and may then take a
        // recorded rider.
        if (player_seen)
            codes[slot] = 0;
        else
            viewed_slot = slot;
        player_seen = true;
    }

    load_lines(skill);
    show_loading_message("Analyzing lines...");
    prune_lines();
    analyze_lines();

    show_loading_message("Loading bikes...");
    build_state b{server_table, 0, 0};
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        build_rider(slot, codes[slot], &b);

    if (record)
        open_replay_writer();
    reset_roost_particles();
    // race_tick has gone back to 0, so ticks stored during the last race would lie in the future.
    if (segment_lines) {
        int32_t slots = (first_lap_segments + normal_lap_segments) * lines_per_segment;
        for (int32_t k = 0; k < slots; k++)
            segment_lines[k].last_picked = never_picked;
    }

    char text[64];
    // The shift turns bytes into whole megabytes: 52428800 becomes 50.
    snprintf(text, sizeof text, "%d MB texture memory used\n", (int)(texture_memory >> 20));
    console_print(text);
    purge_textures();
    purge_models();

    // A played replay's header has set the length: it ends where its race ended.
    if (time_limit == 0) {
        // Rounded up: 5 laps give lap 3, 4 laps give lap 2.
        halfway_lap = (race_laps + 1) / 2;
        final_lap = race_laps;
    } else {
        halfway_lap = final_lap = 1000000;
    }
    for (int32_t k = 0; k < start_gate_count; k++)
        start_gate_drop[k] = 1;
    if (time_trial_mode)
        reset_time_trial_bike();
    // Stores the starting pose; step_race adds the later ticks after its own step.
    if (replay_out)
        write_replay_tick();
    if (replay_in)
        read_replay_tick();

    results_written = 0;
    update_standings();
    // Falls back to the leader when the viewed slot has no rider, for instance because its bike
    // could not be created.
    if ((viewed_slot < 0 || viewed_slot >= rider_slot_count || !riders[viewed_slot]) && standings_count > 0)
        viewed_slot = standings[0].slot;
    dJointGroupEmpty(contact_group);

    rider *watched = viewed_slot >= 0 && viewed_slot < rider_slot_count ? riders[viewed_slot] : nullptr;
    if (watched && rider_kinds[viewed_slot] == 0) {
        copy_settings_to_bike_setup();
        apply_bike_setup(watched);
    }
    if (watched) {
        const dReal *p = dBodyGetPosition(watched->bodies[body_frame]);
        free_camera_position[0] = (float)p[0];
        free_camera_position[1] = (float)p[1] + 5;
        free_camera_position[2] = (float)p[2];
    }
    set_working_set();
}

// Puts the player shortly before the line where timed laps begin, so that no full first lap is
// needed. Without checkpoints or a lap sequence the rider stays on the grid.
void reset_time_trial_bike()
{
    close_replay_reader();
    close_replay_writer();
    replay_rider_count = 0;
    remove_riders(1);
    rider *r = riders[0];
    if (!r || checkpoint_count <= 0 || !lap_sequence)
        return;
    // With a first_lap_length of 12 the rider starts with 10 gates passed, while lap timing starts
    // from gate 11. Very short first laps are clamped to 0.
    int32_t n = first_lap_length - 2 > 0 ? first_lap_length - 2 : 0;
    int32_t c = gate_checkpoint(n);
    if (c < 0)
        return;
    const checkpoint &gate = checkpoints[c];
    // The rider faces against the checkpoint's direction vector: (0, 0, -1) gives heading 0.
    float heading = std::atan2(-gate.direction[0], -gate.direction[2]);
    place_bike_on_ground(r, gate.position[0], gate.position[2], heading);
    // The bike has just been moved, so contacts from its old place must not act on it in the next
    // step.
    dJointGroupEmpty(contact_group);
    rewind_gates(r, n);
    last_lap_ticks = 0;
    update_standings();
}

// The series and the lines are saved first, while riders, standings and track still exist; the
// track is freed last.
void end_race_session()
{
    update_points_series();
    if (track_dir)
        remember_lines();
    log_printf("Deallocating bikes\n");
    remove_riders(0);
    remove_dozer();
    standings_count = 0;
    log_printf("Finished deallocating bikes\n");
    close_replay_reader();
    close_replay_writer();
    if (track_dir)
        free_track();
}
