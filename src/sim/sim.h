// Bike simulation: the catalogue, bikes on ODE, rider records, contacts, crashes, roost.
#pragma once

#include "core/core.h"
#include "sim/race.h"

#include <ode/ode.h>

#include <cstdint>

// Settings read here, set by the start-up and the command line.
/// Roost particles per 100 emissions (0..1000).
extern int32_t roost_density;
/// Terrain erosion by the wheels (0..100, --erode).
extern float erosion_amount;

struct model;
struct collision_shape;

// ---------------------------------------------------------------------------
// Bike catalogue. Units: feet, slugs, seconds, radians, pounds-force; positions
// in the bike's rest frame (y up, facing -z, x to the rider's right).

constexpr int bike_spec_count = 45;
constexpr int torque_point_count = 50; // torque at 0, 500 ... 24500 rpm
constexpr int gear_slot_count = 6;

struct wheel_spec {
    float position[3];  ///< axle at rest, ft
    float torus_radius; ///< axle to the centre of the tyre's tube, ft
    float tube_radius;  ///< radius of the tyre's tube, ft
    float tyre_mass;    ///< slug
    float hub_radius;   ///< ft
    float hub_mass;     ///< slug
};

struct bike_spec {
    const char *name;       ///< unique model name, e.g. "crf450(2013)"
    const char *bike_class; ///< "450f", "250f", "250", "125" or "50"
    wheel_spec front_wheel;
    wheel_spec rear_wheel;
    float frame_position[3];
    float bike_mass;     ///< frame body without rider, slug
    float frame_size[3]; ///< width, height, length of the frame's mass box
    float fork_upper_position[3];
    float swingarm_position[3];
    float swingarm_pivot[3];
    float fork_lower_position[3];
    float fork_leg_spacing;
    float fork_leg_length;
    float fork_mass; ///< both legs together
    float fork_spring_min, fork_spring_max;       ///< lbf/ft, both legs
    float fork_preload_min, fork_preload_max;     ///< ft
    float fork_oil_level_min, fork_oil_level_max; ///< ft
    float fork_compression_damping;               ///< lbf per ft/s
    float fork_rebound_damping;
    float fork_travel; ///< ft; the slider runs from -travel to 0
    float swingarm_arm_mass; ///< one of the two arms
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression_damping, shock_rebound_damping;
    float swingarm_travel; ///< rad; the hinge runs from -travel to 0
    float linkage_ratio_extended, linkage_ratio_compressed;
    float primary_ratio;
    float front_sprocket, rear_sprocket; ///< teeth
    float gear_ratios[gear_slot_count];  ///< <= 0: the bike lacks that gear
    float engine_inertia;                ///< slug ft^2
    float clutch_stiffness;              ///< lbf ft per rad
    float clutch_damping;                ///< lbf ft per rad/s
    float closed_throttle_torque[torque_point_count]; ///< lbf ft
    float open_throttle_torque[torque_point_count];
    float shift_down_rpm, shift_up_rpm;
    float rev_limit;
    float rider_slide_direction[3];
    float torso_position[3];
    float rider_slide_min, rider_slide_max;
    float rider_mass;
    const char *frame_model, *frame_shape, *bike_texture;
    const char *fork_upper_model, *fork_upper_shape, *fork_lower_model, *fork_lower_shape;
    const char *swingarm_model, *swingarm_shape;
    const char *front_wheel_model, *front_wheel_shape, *rear_wheel_model, *rear_wheel_shape,
        *wheel_texture;
    const char *head_model, *head_texture;
    const char *body_model, *body_first_person_model, *rider_shape, *body_texture;
    const char *side_plates_model, *front_plate_model, *rider_plate_model;
    float head_point[3];
    float left_shoulder[3], right_shoulder[3];
    float left_hip[3], right_hip[3];
    float left_grip[3], right_grip[3]; ///< in the upper fork's frame
    float left_peg[3], right_peg[3];   ///< in the frame's frame
    float upper_arm_length, forearm_length, thigh_length, shin_length;
    const float (*pose_points)[3]; ///< the 9 bone centres of the body model
};

/// The catalogue, newest 450s first, ended by a null entry. Never written.
extern const bike_spec *const bike_specs[bike_spec_count + 1];
/// The 9 bone centres of the rider's body model, shared by every row.
extern const float rider_pose_points[9][3];

/// The row named exactly `name` (case-sensitive), or nullptr.
const bike_spec *find_bike_spec(const char *name);

/// Fork spring rate per leg in kgf/mm for the adjustment s (0..1, clamped).
float fork_spring_rate_display(const bike_spec *spec, float s);
/// Fork preload in mm for the adjustment s (0..1, clamped).
float fork_preload_display(const bike_spec *spec, float s);
/// Fork oil level in mm for the adjustment s (0..1, clamped).
float fork_oil_level_display(const bike_spec *spec, float s);
/// Shock spring rate in kgf/mm for the adjustment s (0..1, clamped).
float shock_spring_rate_display(const bike_spec *spec, float s);
/// Shock preload in mm for the adjustment s (0..1, clamped).
float shock_preload_display(const bike_spec *spec, float s);
/// Countershaft sprocket teeth.
float bike_front_sprocket(const bike_spec *spec);
/// Rear sprocket teeth.
float bike_rear_sprocket(const bike_spec *spec);

// ---------------------------------------------------------------------------
// The rider record: one bike with its rider.

/// The last ground contact of a tyre, a torus around the wheel body's axle.
struct wheel_contact {
    dBodyID body;
    float axle[3];      ///< in the wheel body's frame
    float major_radius; ///< wheel centre to the tube's centre, ft
    float minor_radius; ///< the tube's radius, ft
    float point[3];
    float velocity[3];
    float normal[3];
    float depth; ///< 0 when the last search found no contact
    dJointFeedback feedback;
};

/// A point particle: the crashed rider's feet.
struct limb_particle {
    float position[3];
    float velocity[3];
};

/// One queued erosion push: where, and the tyre's horizontal force.
struct erosion_sample {
    float x, z;
    float fx, fz;
};

constexpr int erosion_ring_size = 1024;
constexpr int rider_body_count = 7;
constexpr int rider_joint_count = 6;
constexpr int max_rider_number = 7; // characters of the race number
/// The lower dab-speed constant (ft/s); the dab speed tops out 15 above it.
constexpr float dab_speed_low = 15;

enum rider_body_index { body_frame, body_front_wheel, body_rear_wheel, body_fork_upper,
                        body_fork_lower, body_swingarm, body_torso };
enum rider_joint_index { joint_front_axle, joint_rear_axle, joint_steering, joint_fork,
                         joint_swingarm, joint_rider };

// option_flags bits
constexpr uint8_t option_air_steering = 1;
constexpr uint8_t option_stop_wheelies_mask = 6; // mode 0..3 in bits 1-2
constexpr uint8_t option_front_antilock = 8;
constexpr uint8_t option_rear_antilock = 16;
constexpr uint8_t option_auto_shift = 32;
constexpr uint8_t option_auto_dab = 64;
constexpr uint8_t option_arcade = 128;

/// A rider's texture group: the texture and its optional normal and specular maps.
struct rider_texture {
    uint32_t texture;
    uint32_t normal_map;
    uint32_t specular_map;
};

struct rider {
    bike_spec spec; ///< the chosen catalogue row; later code reads it here
    dBodyID bodies[rider_body_count];
    dJointID joints[rider_joint_count];
    dJointFeedback joint_feedback[rider_joint_count];
    wheel_contact front_contact, rear_contact;

    // Controls as applied.
    float throttle, clutch, front_brake, rear_brake, steer, dab, dab_blend, back_up, lean;

    // Drivetrain.
    int32_t gear;       ///< index into gear_ratios
    int32_t last_shift; ///< the last shift input: -1, 0 or 1
    float engine_angle; ///< at the rear wheel, kept in [-pi, pi]
    float engine_speed; ///< rad/s at the crankshaft
    float engine_inertia;
    float final_drive; ///< rear teeth / countershaft teeth after adjustments

    // Suspension settings.
    float fork_compression, fork_rebound, fork_spring, fork_preload, fork_oil_level;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;

    // Race data.
    int32_t gates_passed;
    growable_array gate_ticks; ///< int32 tick of each gate, -1 when not known

    // Line learning and the computer rider.
    growable_array sample_buffers[2]; ///< line_sample
    int32_t sample_dirty_bits;
    growable_array path; ///< line_sample
    int32_t pick_segment;
    int32_t path_index;
    int32_t last_advance_tick;
    int32_t retries;
    int32_t personality; ///< 0 = human
    float start_timer;
    float throttle_smooth;
    int32_t grip_limit_tick;
    int32_t picked_line_ids[4];

    float total_mass; ///< of the seven bodies, slug

    // Handling setup.
    float roll_damping, leveling, roll_limit_factor, roll_limit_angle;
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_damping_falloff, land_damping_factor;
    float auto_clutch_rpms;
    float brake_torque, rear_brake_torque; ///< lbf ft
    float max_dab_speed;                   ///< ft/s
    float full_lock_speed, restricted_lock_speed; ///< ft/s
    float restricted_lock;                        ///< rad

    // Graphics. Models and named textures belong to their caches; the shape
    // copies and the plate texture belong to the rider.
    model *frame_model, *fork_upper_model, *fork_lower_model, *swingarm_model;
    model *front_wheel_model, *rear_wheel_model;
    model *head_model, *body_model, *body_first_person_model;
    model *side_plates_model, *front_plate_model, *rider_plate_model;
    collision_shape *frame_shape, *fork_upper_shape, *fork_lower_shape, *swingarm_shape;
    collision_shape *front_wheel_shape, *rear_wheel_shape, *rider_shape;
    rider_texture bike_texture, wheel_texture, body_texture, head_texture;
    uint32_t plate_texture;
    uint32_t plate_texture_bytes; ///< what the plate's upload added to texture_memory

    char number[max_rider_number + 1];
    int32_t slot;
    int32_t rider_contact_tick;

    int32_t stopped;
    float land_damping;
    int32_t crash_countdown; ///< ticks; 0 = riding, 512 at a crash

    limb_particle crash_limbs[2];
    float torso_velocity_history[4][3];

    int32_t finished;
    float bump_timer; ///< ticks

    float saved_positions[rider_body_count][3];
    float saved_velocities[rider_body_count][3];
    float saved_angular_velocities[rider_body_count][3];

    erosion_sample erosion_ring[erosion_ring_size];
    int32_t erosion_head, erosion_tail;

    uint8_t option_flags;
};

/// Builds a rider on the bike `name` (an unknown name falls back to another
/// row, with a message) in `slot`, with race number `number` and the given
/// textures (null: the row's defaults). Never fails.
rider *create_bike(const char *name, int32_t slot, const char *number, const char *body_texture,
                   const char *head_texture, const char *bike_texture, const char *wheel_texture);
/// Destroys the rider's bodies and joints and frees everything it owns.
void destroy_bike(rider *r);
/// Puts every body at rest at its catalogue position and clears the race,
/// control and crash state.
void reset_bike_pose(rider *r);
/// The default setup values.
void init_rider_settings(rider *r);
/// A wheel's mass: a hub sphere and a ring of 16 tyre spheres about the x axle.
void set_wheel_mass(dBodyID body, const wheel_spec *wheel);
/// The model at `path`, or its variant for `texture_name`; null when missing.
model *load_bike_model(const char *path, const char *texture_name, int warn);
/// The normal map of `texture_name`, else of `fallback_name`; 0 without shaders.
uint32_t load_normal_map(const char *texture_name, const char *fallback_name);
/// The specular map of `texture_name`, else of `fallback_name`; 0 without shaders.
uint32_t load_specular_map(const char *texture_name, const char *fallback_name);
/// True when a texture name from outside (replays, the server) names game
/// data: an "@"-name in the file index, without ".." or an absolute path.
bool is_indexed_data_name(const char *name);

// ---------------------------------------------------------------------------
// Controls, setup values and accessors.

/// One tick of input for a bike.
struct controls {
    float steer;       ///< -1..1
    float throttle;    ///< 0..1
    float front_brake; ///< 0..1
    float rear_brake;  ///< 0..1
    float shift;       ///< > 0.5 up, < -0.5 down
    float clutch;      ///< lever 0..1, 1 = pulled in
    float dab;         ///< 0..1
    float back_up;     ///< 0..1
    float lean;        ///< -1..1
};

/// The bike setup as the setup pages hold it, in workshop units (sliders as
/// shown, choices as option indexes). Holds the built-in defaults until the
/// configuration or the menus change it.
struct bike_setup_values {
    float leveling, roll_damping, roll_limit_angle, roll_limit_factor; ///< angle in degrees
    float steering_damping, steering_strength, max_steering_force, direct_steering;
    float slow_damping_speed, slow_damping_factor;
    float land_damping_falloff, land_damping_factor;
    float full_lock_speed, restricted_lock_speed, restricted_lock; ///< lock angle in degrees
    int32_t arcade;           ///< No, Yes
    int32_t front_brake;      ///< Normal, Antilock
    int32_t rear_brake;       ///< Normal, Antilock
    int32_t stop_wheelies;    ///< No, Yes, Front Only
    int32_t auto_shift;       ///< No, Yes
    int32_t auto_dab;         ///< No, Yes
    int32_t sticky_dab;       ///< No, Yes
    int32_t reverse_steering; ///< No, Yes
    float auto_clutch_rpms, brake_torque, rear_brake_torque;
    float max_dab_speed; ///< mph
    float front_sprocket_adjustment, rear_sprocket_adjustment; ///< teeth
    float fork_compression_adjustment, fork_rebound_adjustment, fork_spring_rate_adjustment,
        fork_preload_adjustment, fork_oil_level_adjustment;    ///< 0..100
    float shock_compression_adjustment, shock_rebound_adjustment, shock_spring_rate_adjustment,
        shock_preload_adjustment;                               ///< 0..100
    float rider_yspring, rider_ydamping, rider_zspring, rider_zdamping; ///< 0..100
    float rider_mass_distribution; ///< 0.33..0.5
};

/// The built-in defaults of the bike setup.
extern const bike_setup_values default_bike_setup;
/// The current bike setup, read by apply_bike_setup and apply_bike_controls.
extern bike_setup_values bike_setup;

// Control setters: each clamps into its range; throttle, dab, back-up and
// lean are forced to 0 while the rider is crashed.
void set_rider_throttle(rider *r, float v);
void set_rider_clutch(rider *r, float v);
void set_rider_front_brake(rider *r, float v);
void set_rider_rear_brake(rider *r, float v);
void set_rider_steer(rider *r, float v);
void set_rider_dab(rider *r, float v);
void set_rider_back_up(rider *r, float v);
void set_rider_lean(rider *r, float v);
/// Shifts once per change of the input step (-1, 0, 1); skips absent gears.
void shift_rider_gear(rider *r, int32_t step);
/// Sets the gear directly, clamped to 0..5 and below absent gears.
void set_rider_gear(rider *r, int32_t gear);

// Setup setters: each clamps into its range.
void set_rider_leveling(rider *r, float v);
void set_rider_roll_damping(rider *r, float v);
void set_rider_roll_limit_angle(rider *r, float radians);
void set_rider_roll_limit_factor(rider *r, float v);
void set_rider_steering_damping(rider *r, float v);
void set_rider_steering_strength(rider *r, float v);
void set_rider_max_steering_force(rider *r, float v);
void set_rider_direct_steering(rider *r, float v);
void set_rider_slow_damping_speed(rider *r, float v);
void set_rider_slow_damping_factor(rider *r, float v);
void set_rider_land_damping_falloff(rider *r, float v);
void set_rider_land_damping_factor(rider *r, float v);
void set_rider_full_lock_speed(rider *r, float feet_per_second);
void set_rider_restricted_lock_speed(rider *r, float feet_per_second);
void set_rider_restricted_lock(rider *r, float radians);
void set_rider_auto_clutch_rpms(rider *r, float v);
void set_rider_brake_torque(rider *r, float v);
void set_rider_rear_brake_torque(rider *r, float v);
void set_rider_max_dab_speed(rider *r, float feet_per_second);

// Option flags.
void set_rider_stop_wheelies(rider *r, int32_t mode);
void set_rider_front_antilock(rider *r, int32_t on);
void set_rider_rear_antilock(rider *r, int32_t on);
void set_rider_auto_shift(rider *r, int32_t on);
void set_rider_auto_dab(rider *r, int32_t on);
void set_rider_arcade(rider *r, int32_t on);
void set_rider_air_steering(rider *r, int32_t on);
int32_t rider_stop_wheelies(const rider *r);
int32_t rider_front_antilock(const rider *r);
int32_t rider_rear_antilock(const rider *r);
int32_t rider_auto_shift(const rider *r);
int32_t rider_auto_dab(const rider *r);
int32_t rider_arcade(const rider *r);
int32_t rider_air_steering(const rider *r);

/// final_drive from the sprockets plus the adjustments (at least 3 teeth each).
void set_rider_sprockets(rider *r, float front_adjust, float rear_adjust);
/// Damping factors 0..2 of the row's damping; spring, preload, oil 0..1 of their ranges.
void set_rider_fork(rider *r, float compression, float rebound, float spring, float preload,
                    float oil);
/// Damping factors 0..2; spring and preload 0..1 of their ranges.
void set_rider_shock(rider *r, float compression, float rebound, float spring, float preload);
void set_rider_springs(rider *r, float yspring, float zspring);
void set_rider_spring_damping(rider *r, float ydamping, float zdamping);
/// Moves the share x of the rider's mass to the torso, the rest to the frame.
void set_rider_mass_distribution(rider *r, float x);
/// Computer-rider personality by name (entries 1..4); unknown names give 1.
void set_rider_personality(rider *r, const char *name);

// Getters.
float rider_throttle(const rider *r);
float rider_clutch(const rider *r);
int32_t rider_gear(const rider *r);
float rider_leveling(const rider *r);
float rider_max_steering_force(const rider *r);
float rider_direct_steering(const rider *r);
float rider_slow_damping_speed(const rider *r);
float rider_slow_damping_factor(const rider *r);
float rider_roll_damping(const rider *r);
float rider_roll_limit_angle(const rider *r);
float rider_roll_limit_factor(const rider *r);
float rider_steering_damping(const rider *r);
float rider_steering_strength(const rider *r);
float rider_rev_limit(const rider *r);
dBodyID rider_frame_body(const rider *r);
dBodyID rider_torso_body(const rider *r);
const char *rider_bike_name(const rider *r);
const char *rider_bike_class(const rider *r);
const char *rider_number(const rider *r);
/// The names under which the texture manager holds the rider's textures.
const char *rider_texture_name(const rider *r);
const char *rider_head_texture_name(const rider *r);
const char *rider_bike_texture_name(const rider *r);
const char *rider_wheel_texture_name(const rider *r);
/// The tick of gate n, or -1 when n is outside the array.
int32_t rider_gate_tick(const rider *r, int32_t n);
/// Speed along the bike's heading, mph.
float rider_forward_speed_mph(const rider *r);
/// True when stopped and not finished.
bool rider_stopped_unfinished(const rider *r);
/// 1 when the rider has finished (the first lap line after the leader finished).
int32_t check_rider_finished(rider *r);
/// The same judgement without marking the rider (for drawing).
int32_t rider_finish_reached(const rider *r);

/// Hands one tick of the player's controls to the bike.
void apply_bike_controls(rider *r, const controls *c);
/// Pushes bike_setup into the rider.
void apply_bike_setup(rider *r);

/// The setup values that reach a rider each through a setter of its own, so
/// that a setup page can change one of them alone.
enum setup_value : int32_t {
    setup_leveling, setup_roll_damping, setup_roll_limit_angle, setup_roll_limit_factor,
    setup_steering_damping, setup_steering_strength, setup_max_steering_force, setup_direct_steering,
    setup_slow_damping_speed, setup_slow_damping_factor, setup_land_damping_falloff,
    setup_land_damping_factor, setup_full_lock_speed, setup_restricted_lock_speed, setup_restricted_lock,
    setup_arcade, setup_front_brake, setup_rear_brake, setup_stop_wheelies, setup_auto_shift,
    setup_auto_dab,
    setup_value_count
};
/// Pushes one setup value, in bike_setup's units (degrees, option indexes),
/// into the rider, converted as apply_bike_setup converts it.
void apply_setup_value(rider *r, setup_value which, float value);

#include "sim/contacts.h"

// ---------------------------------------------------------------------------
// Bike state frame: the pose, controls and engine speed of a bike in 39
// bytes, for replays and the race server. Multi-byte fields little-endian.

constexpr int32_t bike_frame_size = 39;
/// The older form, read from version-4 replays only.
constexpr int32_t old_bike_frame_size = 26;

/// Writes the live bike as a version-5 frame; positions span the loaded terrain.
void encode_bike_frame(const rider *r, uint8_t out[bike_frame_size]);
/// Poses all seven bodies from a frame of `version` (4: the 26-byte form, any
/// other value: 39 bytes) and restores the drive and crash state. With
/// frames > 0 once the race has started (race_tick > 0) the bodies get the
/// velocities of the change over `frames` ticks since the last decode; with 0
/// their velocities stay. Refreshes saved_positions.
void decode_bike_frame(rider *r, const uint8_t *frame, int32_t version, int32_t frames);
/// The world-space angular velocity (rad/s) that turns orientation q0 into
/// q1 in one tick; 0 when they are equal.
void angular_velocity_between(double out[3], const dReal *q0, const dReal *q1);

// ---------------------------------------------------------------------------
// Whole-bike pose helpers.

/// Floats of a pose snapshot: position and quaternion of each body, throttle, rpm.
constexpr int32_t pose_snapshot_size = rider_body_count * 7 + 2;

/// Move all seven bodies of the bike together.
void translate_bike(rider *r, float dx, float dy, float dz);
/// dBodyDisable / dBodyEnable on all seven bodies (posed riders are disabled).
void disable_bike_bodies(rider *r);
void enable_bike_bodies(rider *r);
/// Gives every body the rotation about (ax, ay, az) by `angle` (replacing its
/// own) and turns its position about the world origin: for rest-pose bikes.
void orient_bike(rider *r, float ax, float ay, float az, float angle);
/// Moves a networked bike on from its last decoded pose by the chassis
/// velocity over `frames` ticks, lifted when the rear tyre would sink.
void extrapolate_bike(rider *r, int32_t frames);
/// Keeps each body's velocities (saved_velocities, saved_angular_velocities).
void save_bike_velocities(rider *r);
/// Gives each body the kept velocities back.
void restore_bike_velocities(rider *r);
/// The pose of all bodies, throttle and rpm as floats.
void write_pose_snapshot(const rider *r, float out[pose_snapshot_size]);
/// Poses the bike from a snapshot (with the implied velocities once the race
/// has started); throttle clamped, 0 while crashed.
void apply_pose_snapshot(rider *r, const float snapshot[pose_snapshot_size]);

// ---------------------------------------------------------------------------
// Roost particles and terrain erosion.

struct particle_type;

constexpr int32_t particle_pool_size = 2000;

/// One flying roost particle. Node i of the pool draws through billboard i,
/// the i-th of the particle billboards that the track load makes first.
struct particle {
    float position[3]; ///< ft
    float velocity[3]; ///< ft/s
    int32_t slot;      ///< billboard index
    const particle_type *type;
    particle *next;
};

/// The fixed pool and its two lists, relinked by every race restart.
extern particle particle_pool[particle_pool_size];
extern particle *particles_active;
extern particle *particles_free;

/// Both wheels of one rider throw roost; `use_contacts` for riders simulated
/// here, whose tyre contacts this tick filled.
void emit_roost(rider *r, int use_contacts);
/// One wheel throws up to `max_count` particles of each type of the tile it
/// touches; roost leaves the tread within `spread` rad behind the contact.
/// Without `use_contacts` the wheel's contact is found afresh.
void sample_wheel_contact(wheel_contact *w, int use_contacts, int32_t max_count, float spread);
/// Takes a free node and shows its billboard: 1, or 0 when the pool is empty
/// (or the position or velocity is not finite). Allocates nothing.
int spawn_particle(const float position[3], const float velocity[3], const particle_type *type);
/// Moves the roost particles one tick; those falling into the ground, or
/// whose motion stopped being finite, go back to the free list.
void step_particles();
/// Every particle back to the free list in pool order, their billboards hidden (restart).
void reset_roost_particles();

/// Queues the wheel's push on the ground, scaled by its speed, in the rider's erosion ring.
void queue_erosion_samples(rider *r, const wheel_contact *w);
/// Queues both wheels, then digs at up to 4 queued samples that the bike
/// has left 10 ft behind: dirt moves against the ground's force on the tyre.
void apply_erosion(rider *r);

// ---------------------------------------------------------------------------
// The bulldozer: eight skid-steered wheels in two rows of four under a
// chassis, and a blade in front that digs, pushes, fills or smooths the
// ground and paints it with the first tile. Feet, slugs, seconds, radians.

constexpr int32_t dozer_wheel_count = 8;

/// Blade modes.
enum dozer_blade_mode : int32_t {
    blade_dig_and_push = 0, ///< the dug soil goes ahead of the blade
    blade_dig = 1,          ///< the dug soil is gone
    blade_fill = 2,         ///< the ground is raised to the blade
    blade_smooth = 3,       ///< the ground under the blade becomes its local mean
};

struct dozer {
    /// Wheel 2i is the left wheel of row i (x = -5), 2i + 1 the right one (x = +5).
    dBodyID wheels[dozer_wheel_count];
    dBodyID chassis;
    /// Hinge k holds the chassis (first body) and wheel k.
    dJointID wheel_joints[dozer_wheel_count];
    float turn;         ///< rad/s taken from the left wheels and added to the right
    float blade_tilt;   ///< -1..1, the rise of the blade's reach before normalising
    float blade_target; ///< the tilt the blade drifts to while the bulldozer moves
    float blade_rate;   ///< tilt change per second
    int32_t blade_mode; ///< dozer_blade_mode
};

/// A bulldozer in ode_world at rest at the origin (chassis 2 ft up), blade
/// tilted 0.5, motors at rest; null when memory is exhausted.
dozer *create_dozer();
/// Destroys its bodies and joints and frees it.
void destroy_dozer(dozer *d);
/// Back to the creation pose at rest, with the control values of a new one.
void reset_dozer(dozer *d);
/// Moves all nine bodies by the offset (ft).
void translate_dozer(dozer *d, float dx, float dy, float dz);
/// The chassis body, which the bulldozer's camera follows.
dBodyID dozer_chassis_body(const dozer *d);
/// Drives the wheel motors at `speed` rad/s, less `turn` on the left and
/// plus it on the right: positive speeds roll it blade first, positive turns
/// turn it left.
void drive_dozer(dozer *d, float speed);
/// Stores the turn; it takes effect at the next drive_dozer.
void set_dozer_turn(dozer *d, float turn);
void set_dozer_blade_target(dozer *d, float tilt);
/// Tilt change per second; 0 stops the manual change.
void set_dozer_blade_rate(dozer *d, float rate);
void set_dozer_blade_mode(dozer *d, int32_t mode);
/// One tick of the blade's drift towards its target and of the manual rate.
void update_dozer_blade(dozer *d);
/// One tick of the bulldozer against track_terrain: the wheels' contact
/// joints in contact_group for the next world step, and the blade's work
/// on the heights and tiles.
void step_dozer(dozer *d);

#include "sim/physics.h"
