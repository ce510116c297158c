// PPM, PGM, Q6 and Q7 headers and pixel data.
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Big declared sizes are refused sooner, so that each run stays short.
    max_image_pixels = 512 * 512;
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    uint8_t *pixels = nullptr;
    int32_t width, height;
    if (stream *s = open_file(path, "rb")) {
        if (read_rgb_image(s, &pixels, &width, &height))
            free(pixels);
        close_file(s);
    }
    if (stream *s = open_file(path, "rb")) {
        if (read_pgm(s, &pixels, &width, &height))
            free(pixels);
        close_file(s);
    }
    if (load_image_rgba(path, &pixels, &width, &height))
        free(pixels);
    return 0;
}
