// .braap engine descriptions, then two frames of the voice they make,
// synthesised into the readback driver.
#include "fuzz_support.h"

#include "sim/race.h"
#include "sim/sim.h"
#include "sound/sound_local.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The first input builds the scene once, and later inputs share it; if the scene fails, inputs are
// ignored. Each input is written to a scratch file, a voice is set up from it for the shared bike,
// updated and read back over two frames, then released. Engine voice 0 is reused, so the release
// must come before the next input's setup.
rider *bike;

// A game-data folder with a recording and a table naming it ("@t.soundtable"),
// an ODE world with one bike, and the readback driver.
bool make_scene()
{
    const char *shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string folder = std::string(shm) + "/kestrun-fuzz-data-" + std::to_string(getpid());
    mkdir(folder.c_str(), 0755);
    static std::string made;
    made = folder;
    atexit([] { std::filesystem::remove_all(made); });
    setenv("KR_HOME", folder.c_str(), 1);
    FILE *f = fopen((folder + "/s.raw").c_str(), "wb");
    if (!f)
        return false;
    for (int i = 0; i < 256; i++) {
        // A sawtooth from -32000 to 31000 that repeats every 64 samples, so the values stay within
        // 16 bits and 256 samples hold four cycles.
        int16_t v = (int16_t)((i % 64) * 1000 - 32000);
        fwrite(&v, sizeof v, 1, f);
    }
    fclose(f);
    f = fopen((folder + "/t.soundtable").c_str(), "wb");
    if (!f)
        return false;
    fputs("SOUNDTABLE 2 2\n1000 8000\n0 1\n-1 1 @s.raw\n3 1 -1 4 @s.raw\n-1 2 @s.raw\n-1 1 @s.raw\n", f);
    fclose(f);
    dInitODE2(0);
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    bike = create_bike("kx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
    audio_out = open_audio_readback(nullptr, 88320, 690);
    return bike && audio_out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = make_scene();
    if (!ready)
        return 0;
    const char *path = kr_fuzz::write_input(data, size, ".braap");
    if (!path)
        return 0;
    std::string graphics = path;
    // Swaps the last six characters, the length of .braap, for .png; write_input was given that
    // suffix, so the path ends in it.
    graphics.replace(graphics.size() - 6, 6, ".png");
    engine_voice *voice = &engine_voices[0];
    init_engine_voice(voice, bike, graphics.c_str());
    for (int frame = 0; frame < 2; frame++) {
        bike->engine_speed = (float)(frame * 300);
        update_engine_voice(bike, voice, 0, 1.0f);
        read_audio_block(audio_out);
        read_audio_block(audio_out);
    }
    release_engine_voice(voice);
    return 0;
}
