// .qm mesh models (parsing only, no GL).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = kr_fuzz::write_input(data, size);
    if (!path)
        return 0;
    stream *s = open_file(path, "rb");
    if (!s)
        return 0;
    model *m = parse_model(s, "fuzz.qm");
    close_file(s);
    if (m) {
        // Everything drawing reads must stay inside the part.
        for (model *part = m; part; part = part->next) {
            float eye[3] = {1, 2, 3}, position[3] = {0, 0, 0}, rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            compute_reflection_coordinates(part, eye, position, rotation);
        }
        free_model_parts(m);
    }
    return 0;
}
