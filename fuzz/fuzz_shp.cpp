// .shp collision shapes.
#include "fuzz_support.h"

#include <cstdlib>

// Writes each input to the scratch file, parses it as one shape and frees the result, null or not.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    stream *s = open_file(path, "rb");
    if (!s)
        return 0;
    collision_shape *shape = read_shape(s, "fuzz.shp");
    close_file(s);
    free(shape);
    return 0;
}
