// The settings of the front end and their built-in defaults.
#include "game/settings.h"

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Keeps the front end's option values in one table indexed by setting id, beside a table of key
// bindings, and changes or reads them in groups. A static object fills both tables while the
// program's statics are constructed, and calling reset_settings fills them again. Numbers and
// choices share one double per setting, a choice being the index into its option list. The two
// preset functions overwrite groups of entries from constant tables. The handling values reach
// bike_setup only through copy_settings_to_bike_setup, so a caller has to run it after a change
// that the bike should feel.
int32_t xres = 640;
int32_t yres = 480;
int32_t draw_fps;
int32_t draw_time;
int32_t draw_ping = 1;
int32_t draw_render_stats;
int32_t spy_mode;
const char *config_track = "rabbithill";
// Each entry holds up to 127 characters and the terminator, the same limit as the Server field.
char server_history[server_history_count][128];

int32_t lineup_rotation;
// When nonzero, seek_replay goes forward by stepping the race tick by tick instead of jumping to a
// file position.
int32_t accurate_skip;
int32_t shader_capable;
int32_t fbo_available;

// Indexed by setting_id. Some code counts on consecutive ids: the forty gates from
// setting_gate_first and the fifteen handling values from setting_leveling.
setting settings[setting_count];
control_binding control_bindings[binding_count];

namespace {

// The race server the Server field starts with.
constexpr char default_server_name[] = "localhost";

// The position in an option list is the stored value, so reordering a list changes what existing
// values mean. Here the index doubles as a 0 or 1 flag.
const char *const no_yes[] = {"No", "Yes"};
const char *const skills[] = {"Novice", "Amateur", "Expert"};
// reset_settings refers to Human and Robot by their indices 1 and 2.
const char *const gate_options[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
const char *const fixed_video_modes[] = {"Default Fullscreen", "Windowed"};
const char *const playback_modes[] = {"Playback Only", "Race Against"};
// Index k stands for a side of 32 << k texels, so the default 1 is 64x64 and the High Detail
// preset's 3 is 256x256.
const char *const texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *const compress_options[] = {"No", "Yes", "Always"};
// The graphics presets hold indices into this list: 0, 2, 4 and 4 select Software,
// Hardware/Direct, Shaders/Direct and Shaders/Direct.
const char *const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                      "Shaders/Direct"};
const char *const brake_options[] = {"Normal", "Antilock"};
const char *const wheelie_options[] = {"No", "Yes", "Front Only"};
// A list of one, so that a gear or graphics setting at index 0 has a valid text after a reset.
const char *const default_variant[] = {"default"};
const char *const bike_names[] = {
    "450sxf(2013)", "crf450(2013)", "kx450f(2013)", "rmz450(2013)", "yz450f(2013)", "350sxf(2013)",
    "450sxf(2011)", "crf450(2011)", "kx450f(2011)", "rmz450(2011)", "yz450f(2011)", "350sxf(2011)",
    "250sx(2012)", "cr250(2007)", "kx250(2006)", "rm250(2008)", "yz250(2012)", "250sxf(2013)",
    "crf250(2013)", "kx250f(2013)", "rmz250(2013)", "yz250f(2013)", "250sxf(2009)", "crf250(2009)",
    "kx250f(2009)", "rmz250(2009)", "yz250f(2009)", "crf250(2008)", "kx250f(2008)", "rmz250(2008)",
    "yz250f(2008)", "crf250(2007)", "kx250f(2007)", "rmz250(2007)", "yz250f(2007)", "yz250f_se(2006)",
    "125sx", "cr125", "kx125", "rm125", "yz125", "rs50cr", "rs50kx", "rs50rm", "rs50yz",
};

// The settings keep pointers to these buffers, so they need static storage. "slot39" takes 7 bytes
// with its terminator and "Gate 40" takes 8, within the sizes given.
char gate_keys[40][8];
char gate_labels[40][12];
// Each text buffer is one byte larger than the max_len passed for it in reset_settings (63, 3 and
// 127), which leaves room for the terminator.
char name_text[64];
char number_text[4];
char server_text[128];

// The option count is deduced from the array, so it can't differ from the list. Only the pointer
// is stored; the array has to outlive the setting, as the static lists above do.
template <size_t N> setting choice(const char *key, const char *label, const char *const (&options)[N], int32_t current)
{
    // Value initialization clears the fields that a choice doesn't use, so nothing of an earlier
    // setting remains when the result is assigned over it.
    setting s{};
    s.key = key;
    s.label = label;
    s.kind = setting_choice;
    s.value = current;
    s.options = options;
    s.option_count = (int32_t)N;
    return s;
}

// The starting value is stored as given, without a check against min and max, so the caller has to
// pass one in range.
setting slider(const char *key, const char *label, double value, double min, double max, double step)
{
    setting s{};
    s.key = key;
    s.label = label;
    s.kind = setting_slider;
    s.value = value;
    s.min = min;
    s.max = max;
    s.step = step;
    return s;
}

// The setting points at the caller's buffer and doesn't own it; max_len has to be less than the
// buffer's size.
setting text_field(const char *key, const char *label, char *buffer, int32_t max_len, int32_t insert_mode,
                   const char *value)
{
    setting s{};
    s.key = key;
    s.label = label;
    s.kind = setting_text;
    s.text = buffer;
    s.max_len = max_len;
    s.insert_mode = insert_mode;
    // Comes last, so that the setting passed on already has its buffer and length limit.
    set_text_field(&s, value);
    return s;
}

// The identifier of a binding, the label shown for it and the name of the key it starts with.
struct binding_default {
    const char *key, *label, *key_name;
};

// Row i is copied to control_bindings[i], so the rows have to stay in the order of the binding
// ids. A row too many doesn't compile, but a missing one leaves null pointers at the end.
const binding_default binding_defaults[binding_count] = {
    {"throttle_key", "Throttle", "x"},      {"front_brake_key", "Front Brake", "c"},
    {"rear_brake_key", "Rear Brake", "v"},  {"left_key", "Left", "left"},
    {"right_key", "Right", "right"},        {"clutch_key", "Clutch", "z"},
    {"upshift_key", "Upshift", "up"},       {"downshift_key", "Downshift", "down"},
    {"dab_key", "Sit/Dab", "right ctrl"},   {"back_up_key", "Back up", "b"},
    {"lean_forward_key", "Lean Forward", "n"}, {"lean_backward_key", "Lean Backward", "m"},
    {"pause_key", "Pause", "pause"},        {"step_key", "Step", "."},
    {"rewind_key", "Rewind", "\\"},         {"skip_key", "Skip", "/"},
    {"prev_key", "Previous Bike", "["},     {"next_key", "Next Bike", "]"},
    {"console_key", "Chat", "t"},           {"screenshot_key", "Screenshot", "s"},
};

// Fifteen handling values for stability levels 0 to 5, in the order of
// setting_leveling .. setting_restricted_lock.
const float stability_presets[15][6] = {
    {20, 20, 20, 20, 20, 20},       // leveling
    {40, 50, 60, 70, 75, 80},       // roll_damping
    {90, 45, 45, 40, 35, 35},       // roll_limit_angle
    {0, 5, 10, 32, 32, 32},         // roll_limit_factor
    {45, 45, 45, 45, 45, 45},       // steering_damping
    {75, 75, 75, 75, 75, 75},       // steering_strength
    {1, 1, 1, 1, 1, 0},             // direct_steering
    {400, 400, 400, 400, 400, 400}, // max_steering_force
    {40, 40, 40, 40, 40, 40},       // slow_damping_speed
    {1, 1, 1.5f, 2, 2, 2},          // slow_damping_factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}, // land_damping_falloff
    {1, 1.5f, 2, 2, 2, 2},          // land_damping_factor
    {10, 10, 10, 10, 10, 10},       // full_lock_speed
    {50, 50, 50, 50, 50, 50},       // restricted_lock_speed
    {45, 15, 10, 5, 5, 5},          // restricted_lock
};
// apply_stability_presets writes row r to setting_leveling + r. This pins the number of ids in the
// range but not their order, which has to be kept in step with the rows by hand.
static_assert(setting_restricted_lock - setting_leveling == 14);

// The twelve graphics settings and their four columns (Compatibility, High
// FPS, Normal, High Detail); choices as option indices.
struct graphics_preset {
    setting_id id;
    double columns[4];
};
// Held as doubles like the setting values, so matching_graphics_preset can compare them directly.
// A new row needs the array size changed too.
const graphics_preset graphics_presets[12] = {
    {setting_ground_detail, {70, 50, 70, 90}},
    {setting_ground_texture_detail, {9, 7, 9, 10}},
    {setting_ground_texture_dim, {1, 1, 2, 3}},
    {setting_ground_mipmaps, {1, 1, 1, 1}},
    {setting_texture_compress, {0, 1, 1, 0}},
    {setting_render_texture, {0, 2, 4, 4}},
    {setting_use_shader, {1, 0, 1, 1}},
    {setting_model_detail, {50, 25, 50, 75}},
    {setting_model_texture_detail, {9, 7, 9, 10}},
    {setting_lens_flare, {1, 0, 1, 1}},
    {setting_reflections, {1, 0, 1, 1}},
    {setting_roost_density, {1000, 0, 1000, 1000}},
};

// Its constructor runs during static initialization. Within one source file that follows the order
// of definition, so this object has to stay below the tables and buffers that reset_settings uses.
struct settings_defaults {
    settings_defaults() { reset_settings(); }
} install_defaults;

} // namespace

// Cuts the stored double to an integer. The index isn't checked against the option count, so
// callers that index a list with it test the range themselves, as selected_track_dir does.
int32_t choice_index(int32_t id)
{
    return (int32_t)settings[id].value;
}

// Gives an empty string, not null, when the setting has no option list or its index is outside the
// list; the Track setting is in that state right after a reset.
const char *choice_text(int32_t id)
{
    const setting &s = settings[id];
    int32_t index = (int32_t)s.value;
    if (!s.options || index < 0 || index >= s.option_count)
        return "";
    return s.options[index];
}

// Gives null while there is no track list or when the index is outside it, so callers have to test
// the result.
const char *selected_track_dir()
{
    int32_t index = choice_index(setting_track);
    return track_dirs && index >= 0 && index < track_count ? track_dirs[index] : nullptr;
}

// Replaces whole entries, not just their values: option lists, ranges and the texts in the shared
// buffers go back to the built-in ones too. Lists put into the table from outside have to be put
// there again afterwards.
void reset_settings()
{
    setting *s = settings;
    s[setting_record] = choice("record", "Record Demo", no_yes, 0);
    s[setting_skill] = choice("skill", "Robot Skill", skills, 0);
    s[setting_minutes] = slider("minutes", "Minutes", 0, 0, 60, 1);
    s[setting_laps] = slider("laps", "Laps", 5, 0, 50, 1);
    for (int i = 0; i < 40; i++) {
        snprintf(gate_keys[i], sizeof gate_keys[i], "slot%02d", i);
        snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
        int gate = i + 1;
        // The default line-up is the human at gate 20 with robots at gates 18, 19, 21, 22 and 23,
        // the rest empty. For i = 19 the gate is 20 and the option 1; for i = 17 it is gate 18 and
        // option 2.
        int option = gate == 20 ? 1 : (gate >= 18 && gate <= 23) ? 2 : 0;
        s[setting_gate_first + i] = choice(gate_keys[i], gate_labels[i], gate_options, option);
    }
    s[setting_ghost_fade_distance] = slider("ghost_fade_distance", "Ghost Fade Distance", 10, 0, 40, 1);
    s[setting_time_trial_abort] = choice("time_trial_abort", "Backing Up Aborts Attempt", no_yes, 1);
    s[setting_video_mode] = choice("video_mode", "Video Mode", fixed_video_modes, 0);
    s[setting_server_name] = text_field("server_name", "Server", server_text, 127, 1, default_server_name);
    s[setting_playback_mode] = choice("playback_mode", "Playback Mode", playback_modes, 0);
    // The track list isn't known here, so the entry starts with no options and an option_count of
    // 0. Until they are set, choice_text gives an empty string and start_series_event finds no
    // track index in range.
    s[setting_track] = setting{};
    s[setting_track].label = "Track";
    s[setting_track].kind = setting_choice;

    // The defaults of the twelve preset settings equal the Compatibility column of
    // graphics_presets, so matching_graphics_preset gives 0 after a reset. Changing one of them
    // here alone makes it give -1.
    s[setting_ground_detail] = slider("ground_detail", "Ground Geometric Detail", 70, 0, 100, 1);
    s[setting_ground_texture_detail] = slider("ground_texture_detail", "Ground Texture Levels", 9, 0, 10, 1);
    s[setting_ground_texture_dim] = choice("ground_texture_dim", "Ground Texture Resolution", texture_dims, 1);
    s[setting_ground_mipmaps] = choice("ground_mipmaps", "Enable Ground Mipmaps", no_yes, 1);
    s[setting_texture_compress] = choice("texture_compress", "Compress Textures", compress_options, 0);
    s[setting_render_texture] = choice("render_texture", "Terrain Rendering Method", render_methods, 0);
    s[setting_use_fbo] = choice("use_fbo", "Use Framebuffer Objects", no_yes, 1);
    s[setting_use_shader] = choice("use_shader", "Use Shader Programs", no_yes, 1);
    s[setting_roost_density] = slider("roost_density", "Roost Density", 1000, 0, 1000, 10);
    s[setting_lens_flare] = choice("lens_flare", "Enable Lens Flares", no_yes, 1);
    s[setting_reflections] = choice("reflections", "Enable Reflections", no_yes, 1);
    s[setting_hide_rider] = choice("hide_rider", "Hide 1st Person Rider", no_yes, 0);
    s[setting_rigid_camera] = choice("rigid_camera", "Rigid 3rd person camera", no_yes, 0);
    s[setting_model_detail] = slider("model_detail", "Model Geometric Detail", 50, 0, 100, 1);
    s[setting_model_texture_detail] = slider("model_texture_detail", "Model Texture Detail", 9, 0, 10, 1);
    s[setting_fov] = slider("fov", "Field Of View", 110, 10, 170, 1);
    s[setting_first_person_height] = slider("first_person_height", "1st Person Height", 0, 0, 1, 0.03125);
    s[setting_first_person_angle] = slider("first_person_angle", "1st Person Angle", 0, 0, 40, 1);
    s[setting_third_person_height] = slider("third_person_height", "3rd Person Height", 5, 0, 20, 1);
    s[setting_third_person_distance] = slider("third_person_distance", "3rd Person Distance", 10, 5, 40, 1);
    s[setting_volume] = slider("volume", "Volume", 10, 0, 10, 1);

    s[setting_bike] = choice("bike", "Bike", bike_names, 0);
    s[setting_name] = text_field("name", "Name", name_text, 63, 1, "Joe Motocross");
    // Three characters at most, as many as a replay keeps of a rider's number.
    s[setting_number] = text_field("number", "Number", number_text, 3, 0, "999");
    s[setting_rider_texture] = choice("rider_texture", "Riding Gear", default_variant, 0);
    s[setting_head_texture] = choice("head_texture", "Helmet", default_variant, 0);
    s[setting_bike_texture] = choice("bike_texture", "Bike Graphics", default_variant, 0);
    s[setting_wheel_texture] = choice("wheel_texture", "Wheel Graphics", default_variant, 0);
    // Full stability corresponds to level 5 of stability_presets, whose values the handling
    // sliders further down start with.
    s[setting_stability] = slider("stability", "Stability", 100, 0, 100, 1);
    s[setting_arcade] = choice("arcade", "Arcade Physics", no_yes, 1);
    s[setting_front_brake] = choice("front_brake", "Front Brake", brake_options, 1);
    s[setting_rear_brake] = choice("rear_brake", "Rear Brake", brake_options, 0);
    s[setting_stop_wheelies] = choice("stop_wheelies", "Stop Wheelies", wheelie_options, 0);
    s[setting_auto_shift] = choice("auto_shift", "Automatic Shifting", no_yes, 1);
    s[setting_auto_dab] = choice("auto_dab", "Dab When Stopped", no_yes, 1);
    s[setting_sticky_dab] = choice("sticky_dab", "Sticky Sit/Dab", no_yes, 0);
    s[setting_reverse_steering] = choice("reverse_steering", "Reversed Steering", no_yes, 1);
    s[setting_lean_indicator] = choice("lean_indicator", "Lean Indicator", no_yes, 1);
    s[setting_auto_clutch_rpms] = slider("auto_clutch_rpms", "Auto Clutch RPMs", 5000, 0, 5000, 100);
    s[setting_brake_torque] = slider("brake_torque", "Braking Torque (Front)", 250, 0, 500, 10);
    s[setting_rear_brake_torque] = slider("rear_brake_torque", "Braking Torque (Rear)", 250, 0, 500, 10);
    s[setting_max_dab_speed] = slider("max_dab_speed", "Max Dab Speed (MPH)", 20, 5, 20, 1);

    // Both sprocket settings are offsets around 0, from two below to two above.
    s[setting_front_sprocket_adjustment] = slider("front_sprocket_adjustment", "Countershaft Sprocket", 0, -2, 2, 1);
    s[setting_rear_sprocket_adjustment] = slider("rear_sprocket_adjustment", "Rear Sprocket", 0, -2, 2, 1);
    // These share one range and start at its middle, so they are listed with just their ids and
    // names, and the loop below makes the sliders.
    struct {
        setting_id id;
        const char *key, *label;
    } const halves[] = {
        {setting_fork_compression_adjustment, "fork_compression_adjustment", "Fork Compression Damping"},
        {setting_fork_rebound_adjustment, "fork_rebound_adjustment", "Fork Rebound Damping"},
        {setting_fork_spring_rate_adjustment, "fork_spring_rate_adjustment", "Fork Spring Rate"},
        {setting_fork_preload_adjustment, "fork_preload_adjustment", "Fork Preload"},
        {setting_fork_oil_level_adjustment, "fork_oil_level_adjustment", "Fork Oil Level"},
        {setting_shock_compression_adjustment, "shock_compression_adjustment", "Shock Compression Damping"},
        {setting_shock_rebound_adjustment, "shock_rebound_adjustment", "Shock Rebound Damping"},
        {setting_shock_spring_rate_adjustment, "shock_spring_rate_adjustment", "Shock Spring Rate"},
        {setting_shock_preload_adjustment, "shock_preload_adjustment", "Shock Preload"},
        {setting_rider_yspring, "rider_yspring", "Rider Vertical Spring"},
        {setting_rider_ydamping, "rider_ydamping", "Rider Vertical Damping"},
        {setting_rider_zspring, "rider_zspring", "Rider Forward Spring"},
        {setting_rider_zdamping, "rider_zdamping", "Rider Forward Damping"},
    };
    for (const auto &h : halves)
        s[h.id] = slider(h.key, h.label, 50, 0, 100, 1);
    // Starts at the lower end of its range, unlike the sliders above, so it can only be raised
    // from the default.
    s[setting_rider_mass_distribution] =
        slider("rider_mass_distribution", "Rider Mass Distribution", 0.33, 0.33, 0.5, 0.01);

    // These fifteen defaults are the last column of stability_presets, the one that a stability of
    // 100 selects. Changing either side alone would make the starting values differ from what
    // apply_stability_presets(100) sets.
    s[setting_leveling] = slider("leveling", "Leveling", 20, 0, 100, 1);
    s[setting_roll_damping] = slider("roll_damping", "Roll Damping", 80, 0, 100, 1);
    s[setting_roll_limit_angle] = slider("roll_limit_angle", "Roll Limit Angle", 35, 0, 180, 1);
    s[setting_roll_limit_factor] = slider("roll_limit_factor", "Roll Limit Factor", 32, 0, 64, 1);
    s[setting_steering_damping] = slider("steering_damping", "Steering Damping", 45, 0, 100, 1);
    s[setting_steering_strength] = slider("steering_strength", "Steering Strength", 75, 0, 100, 1);
    s[setting_direct_steering] = slider("direct_steering", "Direct Steering", 0, 0, 1, 0.125);
    s[setting_max_steering_force] = slider("max_steering_force", "Max Steering Force", 400, 0, 1000, 5);
    s[setting_slow_damping_speed] = slider("slow_damping_speed", "Slow Damping Speed", 40, 0, 100, 1);
    s[setting_slow_damping_factor] = slider("slow_damping_factor", "Slow Damping Factor", 2, 1, 10, 0.25);
    s[setting_land_damping_falloff] = slider("land_damping_falloff", "Landing Damping Falloff", 0.25, 0, 0.5, 0.0625);
    s[setting_land_damping_factor] = slider("land_damping_factor", "Landing Damping Factor", 2, 1, 3, 0.25);
    s[setting_full_lock_speed] = slider("full_lock_speed", "Full Lock Speed", 10, 1, 100, 1);
    s[setting_restricted_lock_speed] = slider("restricted_lock_speed", "Restricted Lock Speed", 50, 1, 100, 1);
    s[setting_restricted_lock] = slider("restricted_lock", "Restricted Lock Angle", 5, 0, 45, 0.125);

    for (int i = 0; i < binding_count; i++) {
        control_binding &b = control_bindings[i];
        // Cleared first, so that whatever was bound before is gone and only the default key name
        // and axis range remain.
        b = control_binding{};
        b.key = binding_defaults[i].key;
        b.label = binding_defaults[i].label;
        b.key_name = binding_defaults[i].key_name;
        b.axis_min = 0.0f;
        b.axis_max = 1.0f;
    }
}

// Blends linearly between the two nearest levels of stability_presets and writes the fifteen
// handling settings, overwriting values set by hand. It doesn't touch the Stability setting itself
// or bike_setup.
void apply_stability_presets(int32_t stability)
{
    // Maps 0 to 100 onto levels 0 to 5, 20 points a level; values outside are held at the ends.
    float x = std::clamp((float)stability * 5 * 0.01f, 0.0f, 5.0f);
    // Stops at 4 because column level + 1 is read below. A stability of 100 thus gives level 4
    // with f = 1, which is column 5 exactly.
    int level = std::clamp((int)std::floor(x), 0, 4);
    float f = x - (float)level;
    for (int row = 0; row < 15; row++) {
        const float *column = stability_presets[row];
        // At a stability of 50, x is 2.5, so level is 2 and f is 0.5: roll_damping lies halfway
        // between 60 and 70, at 65, and roll_limit_factor halfway between 10 and 32, at 21.
        settings[setting_leveling + row].value = column[level] + f * (column[level + 1] - column[level]);
    }
}

// The column has to be 0 to 3 and isn't checked, so the -1 of matching_graphics_preset must not be
// passed on. Settings outside the table, such as the framebuffer option, keep their values.
void apply_graphics_preset(int32_t column)
{
    for (const graphics_preset &p : graphics_presets)
        settings[p.id].value = p.columns[column];
}

// Copies the handling, control and suspension settings one by one into the global bike_setup. The
// raw slider positions are taken over without scaling. Stability isn't among them: it acts only
// through the handling values that apply_stability_presets derives from it.
void copy_settings_to_bike_setup()
{
    // Narrows the stored double to the float that sliders are passed on as; choices go through
    // choice_index and arrive as whole numbers.
    auto value = [](setting_id id) { return (float)settings[id].value; };
    bike_setup_values &b = bike_setup;
    b.leveling = value(setting_leveling);
    b.roll_damping = value(setting_roll_damping);
    b.roll_limit_angle = value(setting_roll_limit_angle);
    b.roll_limit_factor = value(setting_roll_limit_factor);
    b.steering_damping = value(setting_steering_damping);
    b.steering_strength = value(setting_steering_strength);
    b.max_steering_force = value(setting_max_steering_force);
    b.direct_steering = value(setting_direct_steering);
    b.slow_damping_speed = value(setting_slow_damping_speed);
    b.slow_damping_factor = value(setting_slow_damping_factor);
    b.land_damping_falloff = value(setting_land_damping_falloff);
    b.land_damping_factor = value(setting_land_damping_factor);
    b.full_lock_speed = value(setting_full_lock_speed);
    b.restricted_lock_speed = value(setting_restricted_lock_speed);
    b.restricted_lock = value(setting_restricted_lock);
    b.arcade = choice_index(setting_arcade);
    b.front_brake = choice_index(setting_front_brake);
    b.rear_brake = choice_index(setting_rear_brake);
    b.stop_wheelies = choice_index(setting_stop_wheelies);
    b.auto_shift = choice_index(setting_auto_shift);
    b.auto_dab = choice_index(setting_auto_dab);
    b.sticky_dab = choice_index(setting_sticky_dab);
    b.reverse_steering = choice_index(setting_reverse_steering);
    b.auto_clutch_rpms = value(setting_auto_clutch_rpms);
    b.brake_torque = value(setting_brake_torque);
    b.rear_brake_torque = value(setting_rear_brake_torque);
    b.max_dab_speed = value(setting_max_dab_speed);
    b.front_sprocket_adjustment = value(setting_front_sprocket_adjustment);
    b.rear_sprocket_adjustment = value(setting_rear_sprocket_adjustment);
    b.fork_compression_adjustment = value(setting_fork_compression_adjustment);
    b.fork_rebound_adjustment = value(setting_fork_rebound_adjustment);
    b.fork_spring_rate_adjustment = value(setting_fork_spring_rate_adjustment);
    b.fork_preload_adjustment = value(setting_fork_preload_adjustment);
    b.fork_oil_level_adjustment = value(setting_fork_oil_level_adjustment);
    b.shock_compression_adjustment = value(setting_shock_compression_adjustment);
    b.shock_rebound_adjustment = value(setting_shock_rebound_adjustment);
    b.shock_spring_rate_adjustment = value(setting_shock_spring_rate_adjustment);
    b.shock_preload_adjustment = value(setting_shock_preload_adjustment);
    b.rider_yspring = value(setting_rider_yspring);
    b.rider_ydamping = value(setting_rider_ydamping);
    b.rider_zspring = value(setting_rider_zspring);
    b.rider_zdamping = value(setting_rider_zdamping);
    b.rider_mass_distribution = value(setting_rider_mass_distribution);
}

// Finds the preset that the current graphics settings amount to, comparing values instead of
// remembering which one was applied. It therefore also recognizes a preset set up by hand, and
// stops matching once one of the twelve values is moved.
int32_t matching_graphics_preset()
{
    for (int32_t column = 0; column < 4; column++) {
        bool all = true;
        // Exact comparison of doubles works because the table holds small whole numbers, which a
        // double represents exactly. With ground_detail at 71 no column matches.
        for (const graphics_preset &p : graphics_presets)
            all = all && settings[p.id].value == p.columns[column];
        if (all)
            return column;
    }
    // No column agrees in all twelve values: a custom mix.
    return -1;
}
