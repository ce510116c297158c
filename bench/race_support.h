// What the race benchmarks share: the sample track's race set up once, a
// grid larger than the roster, and the controls of a ride kept on a tape to
// hand back in.
#pragma once

#include "bench_support.h"
#include "game/game.h"
#include "game/main_state.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "sim/sim.h"
#include "track/track.h"

#include <cstring>
#include <string>
#include <vector>

namespace bench {

/// The game data, a user folder of the run's own, rabbithill chosen and the
/// world made; once per run. False when the sample data is not there.
inline bool sample_race_ready = false;

inline bool set_up_sample_race()
{
    if (sample_race_ready)
        return true;
    if (!find_game_data("rabbithill/lines_novice") || use_temporary_user_folder().empty())
        return false;
    build_file_index();
    if (!discover_tracks())
        return false;
    int32_t track = find_track_index("rabbithill");
    if (track < 0)
        return false;
    settings[setting_track].value = track;
    create_world();
    sample_race_ready = true;
    return true;
}

/// Past the roster's 80 robots, computer riders up to `count` are made here
/// and put on the grid like the others.
inline void fill_grid_past_roster(int32_t count)
{
    for (int32_t slot = 80; slot < count; slot++) {
        rider *r = create_bike(bike_specs[slot % bike_spec_count]->name, slot, "1", nullptr, nullptr, nullptr, nullptr);
        grid_place place = starting_grid_place(slot);
        place_bike_on_ground(r, place.x, place.z, place.heading);
        set_rider_personality(r, "steady");
        riders[slot] = r;
        rider_kinds[slot] = 2;
    }
}

/// A race of `count` computer riders restarted at `seed` (recorded when
/// `record`); past the roster's 80 robots the extra riders join the grid.
inline void start_grid_race(int32_t count, int32_t seed, int32_t record)
{
    std::vector<int32_t> codes(rider_slot_count, 0);
    for (int32_t k = 0; k < count && k < 80; k++)
        codes[(size_t)k] = 2;
    race_tick = seed;
    restart_race(codes.data(), 0, record, 0, 1000, 0);
    fill_grid_past_roster(count);
}

/// What the auto pilot hands one bike in one tick.
struct recorded_controls {
    float throttle, clutch, front_brake, rear_brake, steer, dab;
    int32_t gear;
    uint8_t option_flags;
};

inline recorded_controls record_of(const rider *r)
{
    return {r->throttle, r->clutch, r->front_brake, r->rear_brake, r->steer, r->dab, r->gear, r->option_flags};
}

/// Hands recorded controls back in. Behind the gate and at the launch the
/// auto pilot picks the gear; after that automatic shifting does, as in the
/// recorded race.
inline void hand_in(rider *r, const recorded_controls &c)
{
    set_rider_throttle(r, c.throttle);
    set_rider_clutch(r, c.clutch);
    set_rider_front_brake(r, c.front_brake);
    set_rider_rear_brake(r, c.rear_brake);
    set_rider_steer(r, c.steer);
    set_rider_dab(r, c.dab);
    r->option_flags = c.option_flags;
    if (!(c.option_flags & option_auto_shift))
        set_rider_gear(r, c.gear);
}

} // namespace bench
