// Configuration and bike setup lines: the first byte picks the reader (even:
// the whole configuration, odd: setup keys only), the rest is the file.
#include "fuzz_support.h"

#include "game/config.h"
#include "game/game.h"
#include "game/settings.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const char *path = kr_fuzz::write_input(data + 1, size - 1);
    if (!path)
        return 0;
    stream *s = open_file(path, "rb");
    if (!s)
        return 0;
    read_settings_lines(s, data[0] & 1);
    close_file(s);
    // Whatever was read, every slider stays a finite value in its range and
    // every choice names one of its options.
    for (const setting &v : settings) {
        // Sliders clamp in single precision (0.33 as a double lies below its float).
        float value = (float)v.value;
        if (v.kind == setting_slider && (!std::isfinite(value) || value < (float)v.min || value > (float)v.max))
            __builtin_trap();
        if (v.kind == setting_choice && v.options && (v.value < 0 || v.value >= v.option_count))
            __builtin_trap();
    }
    for (const control_binding &b : control_bindings)
        if (!std::isfinite(b.axis_min) || !std::isfinite(b.axis_max))
            __builtin_trap();
    if (xres < 100 || xres > 16384 || yres < 100 || yres > 16384)
        __builtin_trap();
    reset_settings();
    return 0;
}
