// Lines files of remembered racing lines, read into a store of four segments.
#include "fuzz_support.h"

#include "autopilot/autopilot.h"

#include <cstdlib>

namespace {

// A store of 2 + 2 segments, made once by reading timing gates as a track load does.
bool make_store()
{
    static const char gates[] = "checkpoints:\n10 [0 0 0] [1 0 0]\n10 [20 0 0] [1 0 0]\n"
                                "firstlap:\n0 1\nnormallap:\n0 1\n";
    const char *path = kr_fuzz::write_input((const uint8_t *)gates, sizeof gates - 1, ".gates");
    return path && read_timing_gates(path) && segment_lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = make_store();
    if (!ready)
        return 0;
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    stream *s = open_file(path, "rb");
    if (!s)
        return 0;
    read_lines_stream(s);
    close_file(s);
    prune_lines();
    empty_line_store();
    return 0;
}
