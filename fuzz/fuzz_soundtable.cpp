// Sound tables: keys, remap lists, cycle counts and the recordings they name.
#include "fuzz_support.h"

#include "sound/sound_local.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

// A game-data folder holding one recording, "@s.raw", for the inputs to name.
bool make_game_data()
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
    for (int i = 0; i < 64; i++) {
        int16_t v = (int16_t)(i * 1000 - 32000);
        fwrite(&v, sizeof v, 1, f);
    }
    fclose(f);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = make_game_data();
    if (!ready)
        return 0;
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    load_sound_table(path);
    // Tables are kept by name: free them so that the next input is read.
    free_engine_sound_tables();
    return 0;
}
