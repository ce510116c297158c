// What the server's reliable messages do: other riders' gate times, and its
// text commands (arcade off, the out-of-contention test, upload answers).
#include "net/net_local.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr int64_t gate_record_size = 12;

// White space as the C locale has it, whatever the locale.
const char *skip_blanks(const char *p)
{
    while (is_blank(*p))
        p++;
    return p;
}

// "%f" after `name`: blanks, then one number in the C locale's syntax.
// Only a finite number counts: NaN would make every comparison of the
// out-of-contention test false.
bool read_number_after(const char *text, const char *name, double *out)
{
    size_t n = strlen(name);
    if (strncmp(text, name, n) != 0)
        return false;
    const char *p = skip_blanks(text + n);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    const char *end = p + strlen(p);
    float value = 0;
    std::from_chars_result r;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        r = std::from_chars(p + 2, end, value, std::chars_format::hex);
    else
        r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec != std::errc() || !std::isfinite(value))
        return false;
    *out = negative ? -(double)value : (double)value;
    return true;
}

void disable_arcade()
{
    arcade_disabled = 1;
    if (net_hooks.arcade_setting && net_hooks.arcade_setting())
        console_print("Arcade physics disabled");
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        if (riders[slot] && rider_kinds[slot] == 0)
            set_rider_arcade(riders[slot], 0);
}

} // namespace

void apply_gate_times(const uint8_t *record, int32_t length)
{
    if (length < 9 || get_u32(record + 1) != race_session)
        return;
    uint32_t count = get_u32(record + 5);
    for (int64_t k = 0; k < count && 9 + gate_record_size * (k + 1) <= length; k++) {
        const uint8_t *g = record + 9 + gate_record_size * k;
        uint32_t slot = get_u32(g);
        uint32_t gate = get_u32(g + 4);
        int32_t tick = server_tick_value(get_u32(g + 8));
        if (slot >= (uint32_t)rider_slot_count || (int32_t)slot == client_slot || !riders[slot])
            continue;
        // A gate beyond any track's run would only ask for memory.
        if (gate > max_server_gate)
            continue;
        rider *r = riders[slot];
        if (net_hooks.store_gate_tick)
            net_hooks.store_gate_tick(r, (int32_t)gate, tick);
        if (net_hooks.rewind_gates)
            net_hooks.rewind_gates(r, (int32_t)gate + 1);
    }
    if (net_hooks.update_standings)
        net_hooks.update_standings();
}

void handle_server_command(const char *text)
{
    double value;
    if (strcmp(text, "no_arcade") == 0) {
        disable_arcade();
    } else if (read_number_after(text, "off_course_bias", &value)) {
        off_course_bias = value;
    } else if (read_number_after(text, "off_course_scale", &value)) {
        off_course_scale = value;
    } else if (strcmp(text, "sendready") == 0) {
        upload_ready = 1;
    } else {
        const char *p = skip_blanks(text);
        if (strncmp(p, "senddenied", 10) == 0 && (p[10] == 0 || is_blank(p[10]))) {
            console_print("Send file denied");
            upload_ready = 0;
            if (upload_file)
                end_file_upload();
        }
    }
}
