// The settings that the menus show and the configuration file saves: one
// table of sliders, choices and text fields by configuration key, and the
// twenty control bindings. These records are the menus' widgets.
#pragma once

#include "render/widgets.h"

#include <cstdint>

enum setting_id : int32_t {
    // Race and front end.
    setting_record, setting_skill, setting_minutes, setting_laps, setting_gate_first,
    setting_gate_last = setting_gate_first + 39,
    setting_ghost_fade_distance, setting_time_trial_abort, setting_video_mode, setting_server_name,
    setting_playback_mode, setting_track,
    // Graphics and sound.
    setting_ground_detail, setting_ground_texture_detail, setting_ground_texture_dim,
    setting_ground_mipmaps, setting_texture_compress, setting_render_texture, setting_use_fbo,
    setting_use_shader, setting_roost_density, setting_lens_flare, setting_reflections,
    setting_hide_rider, setting_rigid_camera, setting_model_detail, setting_model_texture_detail,
    setting_fov, setting_first_person_height, setting_first_person_angle,
    setting_third_person_height, setting_third_person_distance, setting_volume,
    // Bike setup, general.
    setting_bike, setting_name, setting_number, setting_rider_texture, setting_head_texture,
    setting_bike_texture, setting_wheel_texture, setting_stability, setting_arcade,
    setting_front_brake, setting_rear_brake, setting_stop_wheelies, setting_auto_shift,
    setting_auto_dab, setting_sticky_dab, setting_reverse_steering, setting_lean_indicator,
    setting_auto_clutch_rpms, setting_brake_torque, setting_rear_brake_torque, setting_max_dab_speed,
    // Suspension and gearing.
    setting_front_sprocket_adjustment, setting_rear_sprocket_adjustment,
    setting_fork_compression_adjustment, setting_fork_rebound_adjustment,
    setting_fork_spring_rate_adjustment, setting_fork_preload_adjustment,
    setting_fork_oil_level_adjustment, setting_shock_compression_adjustment,
    setting_shock_rebound_adjustment, setting_shock_spring_rate_adjustment,
    setting_shock_preload_adjustment, setting_rider_yspring, setting_rider_ydamping,
    setting_rider_zspring, setting_rider_zdamping, setting_rider_mass_distribution,
    // Advanced stability, in the order of the stability presets.
    setting_leveling, setting_roll_damping, setting_roll_limit_angle, setting_roll_limit_factor,
    setting_steering_damping, setting_steering_strength, setting_direct_steering,
    setting_max_steering_force, setting_slow_damping_speed, setting_slow_damping_factor,
    setting_land_damping_falloff, setting_land_damping_factor, setting_full_lock_speed,
    setting_restricted_lock_speed, setting_restricted_lock,
    setting_count
};

/// Every setting, indexed by `setting_id`.
extern setting settings[setting_count];

/// A choice's current option index.
int32_t choice_index(int32_t id);
/// A choice's current option text ("" when it has no options).
const char *choice_text(int32_t id);
/// The folder of the track the Track choice shows; NULL when none.
const char *selected_track_dir();

/// Put every setting back to its built-in default.
void reset_settings();

enum binding_id : int32_t {
    binding_throttle, binding_front_brake, binding_rear_brake, binding_left, binding_right,
    binding_clutch, binding_upshift, binding_downshift, binding_dab, binding_back_up,
    binding_lean_forward, binding_lean_backward,
    // The eight global keys.
    binding_pause, binding_step, binding_rewind, binding_skip, binding_previous_bike,
    binding_next_bike, binding_chat, binding_screenshot,
    binding_count
};

/// The twenty bindings, in the order the configuration writes them.
extern control_binding control_bindings[binding_count];

/// Set the fifteen advanced-stability sliders from the presets for a
/// Stability value 0..100 (100 = the level-5 column).
void apply_stability_presets(int32_t stability);

/// Set the twelve graphics settings to one preset column: 0 Compatibility
/// (the built-in default), 1 High FPS, 2 Normal, 3 High Detail.
void apply_graphics_preset(int32_t column);

/// Copy the setup settings into the sim's `bike_setup` in their own units
/// (sliders as shown, choices as option indexes); call it just before
/// `apply_bike_setup`.
void copy_settings_to_bike_setup();

/// The graphics preset column all twelve graphics settings equal (0..3), or
/// -1 when they match none.
int32_t matching_graphics_preset();
