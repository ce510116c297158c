// Texture animation (.seq) and link files after their first token.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Frames of a sequence are images: keep their size small enough that
    // one input decodes in well under the time-out.
    max_image_pixels = 512 * 512;
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    if (stream *s = open_file(path, "rb")) {
        free_texture_animation(read_texture_animation(s));
        close_file(s);
    }
    if (stream *s = open_file(path, "rb")) {
        char target[1024];
        read_link_target(s, target, sizeof target);
        close_file(s);
    }
    return 0;
}
