/*
 * Calls to restart_race arrive at the wrapper here, which passes them on unchanged while
 * capture_races is unset, and otherwise copies the arguments over the previous last_captured_race
 * and starts no race.
 */
#include "race_capture.h"

#include "game/game.h"

#include <algorithm>

bool capture_races;
int32_t captured_race_count;
captured_race last_captured_race;

extern "C" {
// The linker's wrap option works on mangled names, so a change to restart_race's parameter types
// means renaming both functions.
void __real__Z12restart_racePKiiiiii(const int32_t *entrants, int32_t playback, int32_t record,
                                     int32_t time_limit, int32_t laps, int32_t skill);

void __wrap__Z12restart_racePKiiiiii(const int32_t *entrants, int32_t playback, int32_t record,
                                     int32_t time_limit, int32_t laps, int32_t skill)
{
    if (!capture_races) {
        __real__Z12restart_racePKiiiiii(entrants, playback, record, time_limit, laps, skill);
        return;
    }
    captured_race &r = last_captured_race;
    r.has_entrants = entrants != nullptr;
    std::fill(r.entrants, r.entrants + rider_slot_count, -1);
    if (entrants)
        std::copy(entrants, entrants + rider_slot_count, r.entrants);
    r.playback = playback;
    r.record = record;
    r.time_limit = time_limit;
    r.laps = laps;
    r.skill = skill;
    // A std::string must not be built from a null pointer, so null becomes an empty name.
    r.playback_file = playback_file ? playback_file : "";
    captured_race_count++;
}
}
