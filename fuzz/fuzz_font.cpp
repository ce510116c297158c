// Font cells from marker pixels, text measuring with escapes and painting
// digits into a plate. The first two bytes give the image size.
#include "fuzz_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int32_t width = data[0] % 64 + 1, height = data[1] % 64 + 1;
    data += 2;
    size -= 2;
    size_t level = (size_t)width * height * 4;
    uint8_t *pixels = (uint8_t *)xmalloc(mip_chain_bytes(width, height, 4));
    memset(pixels, 0, level);
    memcpy(pixels, data, size < level ? size : level);
    std::string text(size > level ? (const char *)data + level : "", size > level ? size - level : 0);
    text = text.c_str();

    parse_font_image(&numbers_font, pixels, width, height, "0123456789");
    get_font_text_width(&numbers_font, text.c_str());
    uint8_t plate[16 * 8 * 4] = {};
    render_text_to_image(plate, 16, 8, 1.0f, 0.5f, 0.25f, 1.0f, text.c_str());
    free(numbers_font.pixels);
    numbers_font.pixels = nullptr;
    return 0;
}
