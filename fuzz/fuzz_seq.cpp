// Texture animation (.seq) and link files after their first token.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
