// PNG reading: as a texture (RGB/RGBA with mips and options text) and as
// 16-bit grey samples.
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Big declared sizes are refused sooner, so that each run stays short.
    max_image_pixels = 512 * 512;
    const char *path = kr_fuzz::write_input(data, size, ".png");
    if (!path)
        return 0;
    uint8_t *pixels = nullptr;
    int32_t width, height, channels;
    char *text = nullptr;
    if (read_png_texture(path, &pixels, &width, &height, &channels, &text)) {
        free(pixels);
        free(text);
    }
    uint16_t *samples = nullptr;
    if (read_png_gray16(path, &samples, &width, &height))
        free(samples);
    return 0;
}
