// The configuration file and bike setup files: key=value lines, read into
// the settings' widgets and plain globals, written back in a fixed order.
// A value that would break a setting is refused and the setting keeps what
// it had; every skipped line is logged, never shown.
#include "game/config.h"

#include "game/game.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "render/render.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Moves settings between key=value text and memory. For reading, read_settings_lines splits a line
// at its first '=' and passes the pair to apply_config_pair, or straight to apply_setup_pair for a
// setup file; the pair_result that comes back decides what is logged. Writing goes the other way,
// through write_setting and fixed id lists. Both directions share the settings table, the plain
// globals and the control bindings. The written order matters on reading, because some keys also
// change other settings or rebuild graphics.
constexpr size_t line_size = 1024;

// Window sizes a window can open with; others end the start-up before the
// configuration could be rewritten.
constexpr int32_t min_window_size = 100;
constexpr int32_t max_window_size = 16384;

// The 52 setup keys in the order they are written.
const setting_id setup_order[] = {
    setting_bike, setting_name, setting_number, setting_rider_texture, setting_head_texture,
    setting_bike_texture, setting_wheel_texture, setting_stability,
    setting_leveling, setting_roll_damping, setting_roll_limit_angle, setting_roll_limit_factor,
    setting_steering_damping, setting_steering_strength, setting_max_steering_force,
    setting_direct_steering, setting_slow_damping_speed, setting_slow_damping_factor,
    setting_land_damping_falloff, setting_land_damping_factor, setting_full_lock_speed,
    setting_restricted_lock_speed, setting_restricted_lock,
    setting_arcade, setting_front_brake, setting_rear_brake, setting_stop_wheelies, setting_auto_shift,
    setting_auto_dab, setting_sticky_dab, setting_reverse_steering, setting_lean_indicator,
    setting_auto_clutch_rpms, setting_brake_torque, setting_rear_brake_torque, setting_max_dab_speed,
    setting_front_sprocket_adjustment, setting_rear_sprocket_adjustment,
    setting_fork_compression_adjustment, setting_fork_rebound_adjustment,
    setting_fork_spring_rate_adjustment, setting_fork_preload_adjustment,
    setting_fork_oil_level_adjustment, setting_shock_compression_adjustment,
    setting_shock_rebound_adjustment, setting_shock_spring_rate_adjustment,
    setting_shock_preload_adjustment, setting_rider_yspring, setting_rider_ydamping,
    setting_rider_zspring, setting_rider_zdamping, setting_rider_mass_distribution,
};
// Catches a key added to or dropped from the list, but not one listed twice in place of another.
static_assert(sizeof setup_order / sizeof setup_order[0] == 52);

// Graphics and camera settings, in the order they are written.
const setting_id graphics_order[] = {
    setting_ground_detail, setting_ground_texture_detail, setting_ground_texture_dim,
    setting_ground_mipmaps, setting_texture_compress, setting_render_texture, setting_use_shader,
    setting_roost_density, setting_lens_flare, setting_reflections, setting_hide_rider,
    setting_rigid_camera, setting_model_detail, setting_model_texture_detail, setting_fov,
    setting_first_person_height, setting_first_person_angle, setting_third_person_height,
    setting_third_person_distance, setting_volume, setting_playback_mode,
};

// Refused means the key is known but its value was not accepted; unknown means no setting, global
// or binding has that key. The two are logged differently.
enum pair_result { pair_taken, pair_refused, pair_unknown };

// Relies on the order of the ids: a setup setting declared outside this range would be skipped as
// unknown in setup files and by set_setup_value.
bool is_setup_setting(int32_t id)
{
    return id >= setting_bike && id <= setting_restricted_lock;
}

// A setting by its configuration key, or -1.
int32_t find_setting(const char *key)
{
    // Settings without a key are passed over, and if two share a key the lower id wins.
    for (int32_t id = 0; id < setting_count; id++)
        if (settings[id].key && strcmp(settings[id].key, key) == 0)
            return id;
    return -1;
}

// A slider, choice or text field from its text form.
pair_result set_from_text(setting *s, const char *value)
{
    switch (s->kind) {
    case setting_choice:
        return set_choice_by_name(s, value) ? pair_taken : pair_refused;
    case setting_slider:
        return set_slider_from_text(s, value) ? pair_taken : pair_refused;
    case setting_text:
        // Text has no wrong form here, so it counts as taken whatever it holds.
        set_text_field(s, value);
        return pair_taken;
    }
    return pair_refused;
}

pair_result apply_setup_pair(int32_t id, const char *value)
{
    setting *s = &settings[id];
    // Bike and stability need a further step after their value is set, and it runs only when the
    // value was accepted; the other setup keys go straight to set_from_text.
    if (id == setting_bike) {
        // The name is translated through alias_bike_name before the choice is looked up.
        if (!set_choice_by_name(s, alias_bike_name(value)))
            return pair_refused;
        rebuild_bike_graphics();
        return pair_taken;
    }
    if (id == setting_stability) {
        if (!set_slider_from_text(s, value))
            return pair_refused;
        // setup_order puts stability ahead of leveling, damping and the other handling keys, so
        // when a written file is read back their own values are applied after this call and stand.
        apply_stability_presets((int32_t)s->value);
        return pair_taken;
    }
    return set_from_text(s, value);
}

pair_result set_int_global(int32_t *global, const char *value, int32_t low, int32_t high)
{
    int32_t v;
    // Bounds are inclusive and the global is untouched on refusal: for xres "800" is taken and
    // "50" is refused. Text after the digits is ignored.
    if (!parse_int32(value, &v) || v < low || v > high)
        return pair_refused;
    *global = v;
    return pair_taken;
}

// The tests run from special to general: setup keys, plain numbers, keys with their own handling,
// other settings, bindings, then server history. A key that needs special handling must be tested
// before the general settings branch.
pair_result apply_config_pair(const char *key, const char *value)
{
    int32_t id = find_setting(key);
    if (id >= 0 && is_setup_setting(id))
        return apply_setup_pair(id, value);

    // Full int32 bounds mean that any number that parses is accepted.
    struct {
        const char *key;
        int32_t *global;
        int32_t low, high;
    } const numbers[] = {
        {"xres", &xres, min_window_size, max_window_size},
        {"yres", &yres, min_window_size, max_window_size},
        {"draw_fps", &draw_fps, INT32_MIN, INT32_MAX},
        {"draw_time", &draw_time, INT32_MIN, INT32_MAX},
        {"draw_ping", &draw_ping, INT32_MIN, INT32_MAX},
        {"spy", &spy_mode, INT32_MIN, INT32_MAX},
        {"billboard_optimize_lookahead", &billboard_optimize_lookahead, INT32_MIN, INT32_MAX},
        {"message_lines", &message_lines, INT32_MIN, INT32_MAX},
    };
    for (const auto &n : numbers)
        if (strcmp(key, n.key) == 0)
            return set_int_global(n.global, value, n.low, n.high);

    if (strcmp(key, "track") == 0) {
        // Kept apart from the Track choice; chosen_track_dir falls back on it when the file is
        // written.
        config_track = intern_string(value);
        return pair_taken;
    }
    // Accepted and dropped, so that a file holding this key causes no log line. write_config does
    // not write it back.
    if (strcmp(key, "ground_texture_distance") == 0)
        return pair_taken;
    if (id == setting_use_fbo) {
        // An older key: it picks the terrain method and is never written.
        if (!set_choice_by_name(&settings[id], value))
            return pair_refused;
        // Choice 0 selects "Hardware/Copy", any other index "Hardware/Direct". A render texture
        // line further down the file still overrides this.
        set_choice_by_name(&settings[setting_render_texture],
                           choice_index(setting_use_fbo) == 0 ? "Hardware/Copy" : "Hardware/Direct");
        return pair_taken;
    }
    if (id >= 0)
        return set_from_text(&settings[id], value);
    for (control_binding &b : control_bindings)
        if (strcmp(key, b.key) == 0)
            return parse_binding_value(&b, value) ? pair_taken : pair_refused;
    for (int32_t i = 0; i < server_history_count; i++) {
        char name[24];
        // Index 3 gives "server_name_hist03", the same form write_config uses; the two must stay
        // alike.
        snprintf(name, sizeof name, "server_name_hist%02d", (int)i);
        if (strcmp(key, name) == 0) {
            // A longer name is refused whole instead of being cut, and the entry keeps its old
            // text.
            if (strlen(value) > 126)
                return pair_refused;
            snprintf(server_history[i], sizeof server_history[i], "%s", value);
            return pair_taken;
        }
    }
    return pair_unknown;
}

bool is_blank(char c)
{
    // isspace is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    return isspace((unsigned char)c) != 0;
}

// Write errors stay on the stream; the commit that finishes it sees them.
void write_setting(stream *s, int32_t id)
{
    const setting &v = settings[id];
    switch (v.kind) {
    case setting_slider:
        // %f keeps six decimals, so 0.12345678 comes back as 0.123457.
        stream_printf(s, "%s=%f\n", v.key, v.value);
        break;
    case setting_choice:
        stream_printf(s, "%s=%s\n", v.key, choice_text(id));
        break;
    case setting_text:
        stream_printf(s, "%s=%s\n", v.key, v.text);
        break;
    }
}

// The track the Track choice shows, else the one the configuration named.
const char *chosen_track_dir()
{
    // When no track is selected, the name read from the configuration is written back and so
    // survives the rewrite.
    const char *dir = selected_track_dir();
    return dir ? dir : config_track ? config_track : "";
}

} // namespace

int parse_int32(const char *text, int32_t *out)
{
    const char *p = text;
    while (is_blank(*p))
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    // A sign alone, or no digit at all, is not a number.
    if (!isdigit((unsigned char)*p))
        return 0;
    int64_t v = 0;
    for (; isdigit((unsigned char)*p); p++) {
        v = v * 10 + (*p - '0');
        // One more than INT32_MAX is let through because -2147483648 is valid and its sign is
        // applied later. Leaving here also keeps v small enough that the multiplication by 10
        // cannot overflow 64 bits.
        if (v > (int64_t)INT32_MAX + 1)
            return 0;
    }
    if (negative)
        v = -v;
    // Now that the sign is known, 2147483648 without a minus is refused.
    if (v > INT32_MAX || v < INT32_MIN)
        return 0;
    *out = (int32_t)v;
    // Blanks and the sign count too: "  -12abc" returns 5, so a caller can go on from there.
    return (int)(p - text);
}

int set_setup_value(const char *key, const char *value)
{
    int32_t id = find_setting(key);
    if (id < 0 || !is_setup_setting(id))
        return 0;
    // The result is dropped: a refused value leaves the setting as it was, and the caller still
    // learns that the key was a setup key.
    apply_setup_pair(id, value);
    return 1;
}

int parse_binding_value(control_binding *b, const char *text)
{
    while (is_blank(*text))
        text++;
    float low = 0, high = 0;
    // "(-1,1)X" is an axis. "(k)space" also has both brackets, but no number follows the first
    // one, so it falls through to the key form.
    bool axis = text[0] == '(' && strchr(text, ')') && sscanf(text, "(%f,%f)", &low, &high) == 2;
    // Numbers that are not finite would make every control NaN.
    if (axis && (!std::isfinite(low) || !std::isfinite(high)))
        return 0;
    // Everything is cleared before the new form is set, so a binding holds a key or an axis and
    // not both. This must stay below the check above, which promises an unchanged binding on
    // failure.
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = nullptr;
    // The old axis has to be handed over before the pointer is cleared, or nothing would be left
    // to drop it by.
    drop_axis(b->axis);
    b->axis = nullptr;
    b->axis_min = 0.0f;
    b->axis_max = 1.0f;
    if (axis) {
        b->axis_min = low;
        b->axis_max = high;
        b->axis_name = intern_string(strchr(text, ')') + 1);
    } else {
        // The "(k)" mark is optional on reading. It lets a key name begin with a bracket: "(k)("
        // binds the key "(".
        b->key_name = intern_string(strncmp(text, "(k)", 3) == 0 ? text + 3 : text);
    }
    return 1;
}

void read_settings_lines(stream *s, int setup_only)
{
    const char *where = setup_only ? "setup" : "config";
    char line[line_size];
    while (stream_gets(s, line, sizeof line)) {
        // Only the first '=' splits the line, so a value may itself contain '='.
        char *equals = strchr(line, '=');
        if (!equals)
            continue;
        *equals = 0;
        const char *key = line;
        char *value = equals + 1;
        size_t length = strlen(value);
        // Both line end characters go, so files with CR LF ends read the same; trailing spaces
        // stay part of the value.
        while (length > 0 && (value[length - 1] == '\r' || value[length - 1] == '\n'))
            value[--length] = 0;
        pair_result result;
        if (setup_only) {
            int32_t id = find_setting(key);
            // Keys outside the setup range count as unknown here, so a setup file cannot change
            // the window size or the bindings.
            result = id >= 0 && is_setup_setting(id) ? apply_setup_pair(id, value) : pair_unknown;
        } else {
            result = apply_config_pair(key, value);
        }
        if (result == pair_refused)
            log_printf("Ignoring bad value for %.60s in %s\n", key, where);
        else if (result == pair_unknown)
            log_printf("Ignoring unknown key %.60s in %s\n", key, where);
    }
}

void read_config()
{
    stream *s = open_file("@config", "rb");
    // Having no file is not an error: the settings keep the values they already have.
    if (!s)
        return;
    read_settings_lines(s, 0);
    close_file(s);
}

void write_bike_setup(stream *s)
{
    for (setting_id id : setup_order)
        write_setting(s, id);
}

void write_config()
{
    // The old file stays whole until the new one is complete.
    stream *s = open_replacing_file("@config", "wb");
    if (!s) {
        log_printf("Can't save the configuration\n");
        return;
    }
    stream_printf(s, "xres=%d\nyres=%d\n", (int)xres, (int)yres);
    stream_printf(s, "draw_fps=%d\ndraw_time=%d\ndraw_ping=%d\n", (int)draw_fps, (int)draw_time, (int)draw_ping);
    stream_printf(s, "spy=%d\n", (int)spy_mode);
    stream_printf(s, "track=%s\n", chosen_track_dir());
    for (setting_id id : {setting_record, setting_skill, setting_minutes, setting_laps})
        write_setting(s, id);
    // The 40 gate settings must have consecutive ids starting at setting_gate_first.
    for (int32_t i = 0; i < 40; i++)
        write_setting(s, setting_gate_first + i);
    write_setting(s, setting_ghost_fade_distance);
    write_setting(s, setting_time_trial_abort);
    write_bike_setup(s);
    write_setting(s, setting_video_mode);
    write_setting(s, setting_server_name);
    for (int32_t i = 0; i < server_history_count; i++)
        stream_printf(s, "server_name_hist%02d=%s\n", (int)i, server_history[i]);
    for (setting_id id : graphics_order)
        write_setting(s, id);
    stream_printf(s, "billboard_optimize_lookahead=%d\n", (int)billboard_optimize_lookahead);
    stream_printf(s, "message_lines=%d\n", (int)message_lines);
    for (const control_binding &b : control_bindings) {
        // "(k)" is written even where reading would not need it, so a key name that looks like an
        // axis is still read back as a key. A control with neither name gets no line, and reading
        // the file then leaves its binding alone.
        if (b.key_name)
            stream_printf(s, "%s=(k)%s\n", b.key, b.key_name);
        else if (b.axis_name)
            stream_printf(s, "%s=(%f,%f)%s\n", b.key, (double)b.axis_min, (double)b.axis_max, b.axis_name);
    }
    // The writes above are not checked one by one, since a failure in any of them shows up here.
    if (!commit_file(s))
        log_printf("Can't save the configuration\n");
}
