// The races the menus start: restart_race is wrapped at link time, so a
// test can see each call and keep it from running.
#pragma once

#include "sim/race.h"

#include <cstdint>
#include <string>

struct captured_race {
    bool has_entrants;
    int32_t entrants[rider_slot_count];
    int32_t playback, record, time_limit, laps, skill;
    std::string playback_file;  // the replay named while the restart ran
};

/// While set, calls are recorded and the real restart is not run.
extern bool capture_races;
extern int32_t captured_race_count;
extern captured_race last_captured_race;
