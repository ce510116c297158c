// Replay files: the header and rider lines, then a few ticks of frames
// played into two replay riders and a seek back.
#include "fuzz_support.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

namespace {

// Sets up one race on the first input and keeps its world, terrain and bikes for later ones. Each
// input becomes the playback file, is read for 40 ticks if it opens, then gets a seek and is
// closed.
char track_name[] = "rabbithill";
char *fuzz_track_dirs[] = {track_name};
terrain fuzz_terrain;

void set_up_race()
{
    static bool ready = false;
    if (ready)
        return;
    ready = true;
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    fuzz_terrain.world_width = 1024.0f;
    fuzz_terrain.min_height = -20.0f;
    track_terrain = &fuzz_terrain;
    track_dirs = fuzz_track_dirs;
    track_count = 1;
    for (int32_t slot = 0; slot < rider_slot_count; ++slot)
        rider_kinds[slot] = 1;
    for (int32_t slot : {0, 2}) {
        riders[slot] = create_bike("crf450(2013)", slot, "1", nullptr, nullptr, nullptr, nullptr);
        disable_bike_bodies(riders[slot]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    set_up_race();
    const char *path = kr_fuzz::write_input(data, size, ".krdemo");
    if (!path)
        return 0;
    playback_file = path;
    // The shared tick still holds the previous input's count, so it goes back to 0 before the
    // reader opens.
    race_tick = 0;
    if (open_replay_reader()) {
        for (int t = 0; t < 40; ++t) {
            read_replay_tick();
            race_tick += 1;
        }
        seek_replay(-0.125);
        close_replay_reader();
    }
    // The pointer only borrows the scratch path, so it is cleared before the input ends.
    playback_file = nullptr;
    return 0;
}
