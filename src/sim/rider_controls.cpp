// Rider controls, setup values and accessors: the setters clamp, the setup
// step converts workshop units.
#include "sim/sim.h"

#include "sim/setup_math.h"

#include "track/track.h"

#include <cmath>
#include <cstring>

namespace {

// Turns player input and workshop values into clamped rider fields, and judges from gate times
// whether a rider has finished. apply_bike_controls passes one tick's input to the input setters,
// and apply_bike_setup passes the global bike_setup to the setup setters, partly by way of
// apply_setup_value. Several setup setters scale from r->spec, and the mass split writes to ODE
// bodies, so the spec must be filled and the bodies made before a setup is applied. On/off choices
// share the bits of option_flags. The sticky-dab state belongs to the file, not to a rider, so it
// fits one local player.
void set_flag(rider *r, uint8_t bit, int32_t on)
{
    r->option_flags = on ? (uint8_t)(r->option_flags | bit) : (uint8_t)(r->option_flags & ~bit);
}

bool crashed(const rider *r) { return r->crash_countdown > 0; }

// Lower the gear past slots the bike does not have.
void settle_gear(rider *r, int32_t gear)
{
    // The index is bounded before the loop reads gear_ratios with it.
    gear = gear < 0 ? 0 : gear > gear_slot_count - 1 ? gear_slot_count - 1 : gear;
    // A ratio of 0 or less marks a slot the bike lacks. With ratios up to slot 5 only, a request
    // for 6 ends at 5. Slot 0 ends the search whatever its ratio.
    while (gear > 0 && r->spec.gear_ratios[gear] <= 0)
        gear--;
    r->gear = gear;
}

// The previous dab input and the sticky-dab toggle of the local player.
float last_dab_input;
int32_t dab_toggle;

} // namespace

// The values are matched to the fields by position, so a field added to bike_setup_values needs
// its value at the same place here. Angles are in degrees and become radians in apply_setup_value.
// An adjustment of 50 is the middle of its range: damping then equals the spec's own, and spring
// rate, preload and oil level lie halfway between the spec's limits.
const bike_setup_values default_bike_setup = {
    20, 80, 35, 32,   // leveling, roll damping, roll limit angle, roll limit factor
    45, 75, 400, 0,   // steering damping, strength, max force, direct steering
    40, 2,            // slow damping speed, factor
    0.25f, 2,         // landing damping falloff, factor
    10, 50, 5,        // full lock speed, restricted lock speed, restricted lock angle
    1, 1, 0, 0,       // arcade Yes, front Antilock, rear Normal, stop wheelies No
    1, 1, 0, 1,       // auto shift Yes, auto dab Yes, sticky dab No, reversed steering Yes
    5000, 250, 250,   // auto clutch rpms, braking torques
    20,               // max dab speed, mph
    0, 0,             // sprocket adjustments
    50, 50, 50, 50, 50, // fork
    50, 50, 50, 50,     // shock
    50, 50, 50, 50,     // rider springs and damping
    0.33f,              // rider mass distribution
};

// The live copy. Most changes here reach a rider through apply_bike_setup, but sticky_dab and
// reverse_steering are read by apply_bike_controls on each call and act at once.
bike_setup_values bike_setup = default_bike_setup;

// Throttle, dab, back-up and lean become 0 when set during a crash, while clutch, brakes and
// steering keep following the input. The zero is stored by the call itself, so a value set before
// the crash stays until the setter runs again.
void set_rider_throttle(rider *r, float v) { r->throttle = crashed(r) ? 0 : clamp_float(v, 0, 1); }
void set_rider_clutch(rider *r, float v) { r->clutch = clamp_float(v, 0, 1); }
void set_rider_front_brake(rider *r, float v) { r->front_brake = clamp_float(v, 0, 1); }
void set_rider_rear_brake(rider *r, float v) { r->rear_brake = clamp_float(v, 0, 1); }
void set_rider_steer(rider *r, float v) { r->steer = clamp_float(v, -1, 1); }
void set_rider_dab(rider *r, float v) { r->dab = crashed(r) ? 0 : clamp_float(v, 0, 1); }
void set_rider_back_up(rider *r, float v) { r->back_up = crashed(r) ? 0 : clamp_float(v, 0, 1); }
void set_rider_lean(rider *r, float v) { r->lean = crashed(r) ? 0 : clamp_float(v, -1, 1); }

// Acts on a change of the shift input, not on its level: a held lever moves one gear, and a call
// with 0 must come before the same direction counts again. During a crash it returns before
// last_shift is updated, so a lever first pulled then and still held afterwards shifts on the
// first call after the crash.
void shift_rider_gear(rider *r, int32_t step)
{
    if (crashed(r) || step == r->last_shift || step < -1 || step > 1)
        return;
    r->last_shift = step;
    settle_gear(r, r->gear + step);
}

void set_rider_gear(rider *r, int32_t gear) { settle_gear(r, gear); }

void set_rider_leveling(rider *r, float v) { r->leveling = clamp_float(v, 0, 200); }
void set_rider_roll_damping(rider *r, float v) { r->roll_damping = clamp_float(v, 0, 200); }
// Takes radians; the workshop's degrees are converted before the call.
void set_rider_roll_limit_angle(rider *r, float v)
{
    r->roll_limit_angle = clamp_float(v, 0, (float)M_PI);
}
void set_rider_roll_limit_factor(rider *r, float v) { r->roll_limit_factor = clamp_float(v, 0, 64); }
void set_rider_steering_damping(rider *r, float v) { r->steering_damping = clamp_float(v, 0, 100); }
void set_rider_steering_strength(rider *r, float v) { r->steering_strength = clamp_float(v, 0, 200); }
void set_rider_max_steering_force(rider *r, float v)
{
    r->max_steering_force = clamp_float(v, 0, 1000);
}
void set_rider_direct_steering(rider *r, float v) { r->direct_steering = clamp_float(v, 0, 1); }
void set_rider_slow_damping_speed(rider *r, float v) { r->slow_damping_speed = clamp_float(v, 0, 100); }
void set_rider_slow_damping_factor(rider *r, float v)
{
    r->slow_damping_factor = clamp_float(v, 1, 10);
}
void set_rider_land_damping_falloff(rider *r, float v)
{
    r->land_damping_falloff = clamp_float(v, 0, 1);
}
void set_rider_land_damping_factor(rider *r, float v) { r->land_damping_factor = clamp_float(v, 1, 3); }
void set_rider_full_lock_speed(rider *r, float v) { r->full_lock_speed = at_least(v, 1); }
void set_rider_restricted_lock_speed(rider *r, float v)
{
    r->restricted_lock_speed = at_least(v, 1);
}
// Takes radians like the roll limit angle, but has no range limit.
void set_rider_restricted_lock(rider *r, float v) { r->restricted_lock = finite_or_zero(v); }
void set_rider_auto_clutch_rpms(rider *r, float v) { r->auto_clutch_rpms = clamp_float(v, 0, 5000); }
void set_rider_brake_torque(rider *r, float v) { r->brake_torque = clamp_float(v, 0, 500); }
void set_rider_rear_brake_torque(rider *r, float v) { r->rear_brake_torque = clamp_float(v, 0, 500); }
// Takes feet per second, unlike the setup value, which is in mph.
void set_rider_max_dab_speed(rider *r, float v)
{
    r->max_dab_speed = clamp_float(v, 7, dab_speed_low + 15);
}

// Packs a two-bit mode into bits 1 and 2 of option_flags and leaves the neighbouring options
// alone. Mode 3 sets both bits, mode 2 only the upper one.
void set_rider_stop_wheelies(rider *r, int32_t mode)
{
    r->option_flags = (uint8_t)((r->option_flags & ~option_stop_wheelies_mask) | ((mode & 3) << 1));
}
void set_rider_front_antilock(rider *r, int32_t on) { set_flag(r, option_front_antilock, on); }
void set_rider_rear_antilock(rider *r, int32_t on) { set_flag(r, option_rear_antilock, on); }
void set_rider_auto_shift(rider *r, int32_t on) { set_flag(r, option_auto_shift, on); }
void set_rider_auto_dab(rider *r, int32_t on) { set_flag(r, option_auto_dab, on); }
void set_rider_arcade(rider *r, int32_t on) { set_flag(r, option_arcade, on); }
void set_rider_air_steering(rider *r, int32_t on) { set_flag(r, option_air_steering, on); }
// Returns the packed mode, not the menu choice: a setup of Yes (1) reads back as 3.
int32_t rider_stop_wheelies(const rider *r) { return (r->option_flags >> 1) & 3; }
int32_t rider_front_antilock(const rider *r) { return (r->option_flags & option_front_antilock) != 0; }
int32_t rider_rear_antilock(const rider *r) { return (r->option_flags & option_rear_antilock) != 0; }
int32_t rider_auto_shift(const rider *r) { return (r->option_flags & option_auto_shift) != 0; }
int32_t rider_auto_dab(const rider *r) { return (r->option_flags & option_auto_dab) != 0; }
int32_t rider_arcade(const rider *r) { return (r->option_flags & option_arcade) != 0; }
int32_t rider_air_steering(const rider *r) { return (r->option_flags & option_air_steering) != 0; }

// The final drive is rear teeth over front teeth: 50 over 13 gives about 3.85, and one tooth less
// in front gives about 4.17. Holding both counts to at least 3 keeps a large negative adjustment
// from dividing by zero or turning the ratio negative.
void set_rider_sprockets(rider *r, float front_adjust, float rear_adjust)
{
    r->final_drive = fmaxf(r->spec.rear_sprocket + finite_or_zero(rear_adjust), 3) /
                     fmaxf(r->spec.front_sprocket + finite_or_zero(front_adjust), 3);
}

// Compression and rebound are multiples (0 to 2) of the spec's damping, while spring, preload and
// oil are positions from 0 to 1 between the spec's minimum and maximum. Results are computed from
// the spec, not from the current fields, so repeated calls do not add up.
void set_rider_fork(rider *r, float compression, float rebound, float spring, float preload,
                    float oil)
{
    const bike_spec &s = r->spec;
    r->fork_compression = clamp_float(compression, 0, 2) * s.fork_compression_damping;
    r->fork_rebound = clamp_float(rebound, 0, 2) * s.fork_rebound_damping;
    r->fork_spring = lerp_clamped(s.fork_spring_min, s.fork_spring_max, spring);
    r->fork_preload = lerp_clamped(s.fork_preload_min, s.fork_preload_max, preload);
    r->fork_oil_level = lerp_clamped(s.fork_oil_level_min, s.fork_oil_level_max, oil);
}

void set_rider_shock(rider *r, float compression, float rebound, float spring, float preload)
{
    const bike_spec &s = r->spec;
    r->shock_compression = clamp_float(compression, 0, 2) * s.shock_compression_damping;
    r->shock_rebound = clamp_float(rebound, 0, 2) * s.shock_rebound_damping;
    r->shock_spring = lerp_clamped(s.shock_spring_min, s.shock_spring_max, spring);
    r->shock_preload = lerp_clamped(s.shock_preload_min, s.shock_preload_max, preload);
}

void set_rider_springs(rider *r, float yspring, float zspring)
{
    r->rider_yspring = clamp_float(yspring, 0, 1);
    r->rider_zspring = clamp_float(zspring, 0, 1);
}

void set_rider_spring_damping(rider *r, float ydamping, float zdamping)
{
    r->rider_ydamping = clamp_float(ydamping, 0, 1);
    r->rider_zdamping = clamp_float(zdamping, 0, 1);
}

// Splits the rider's mass between torso and frame without changing the total. For a rider of 180,
// a bike of 220 and x = 0.33, the torso gets 59.4 and the frame 120.6 + 220 = 340.6. Both bodies
// must exist, and the frame's box size sets its inertia.
void set_rider_mass_distribution(rider *r, float x)
{
    const bike_spec &s = r->spec;
    x = clamp_float(x, 0.33f, 0.5f);
    dMass m;
    dMassSetBoxTotal(&m, (1 - x) * s.rider_mass + s.bike_mass, s.frame_size[0], s.frame_size[1],
                     s.frame_size[2]);
    dBodySetMass(r->bodies[body_frame], &m);
    dMassSetSphereTotal(&m, x * s.rider_mass, 1);
    dBodySetMass(r->bodies[body_torso], &m);
}

void set_rider_personality(rider *r, const char *name)
{
    // Starts at row 1, so a computer rider cannot be given the human row by its name.
    for (int i = 1; i < personality_count; i++) {
        if (name && strcmp(personalities[i].name, name) == 0) {
            r->personality = i;
            return;
        }
    }
    log_printf("auto pilot personality '%s' not found\n", name ? name : "");
    // An unknown or null name falls back to row 1 rather than leaving the old choice in place.
    r->personality = 1;
}

float rider_throttle(const rider *r) { return r->throttle; }
float rider_clutch(const rider *r) { return r->clutch; }
int32_t rider_gear(const rider *r) { return r->gear; }
float rider_leveling(const rider *r) { return r->leveling; }
float rider_max_steering_force(const rider *r) { return r->max_steering_force; }
float rider_direct_steering(const rider *r) { return r->direct_steering; }
float rider_slow_damping_speed(const rider *r) { return r->slow_damping_speed; }
float rider_slow_damping_factor(const rider *r) { return r->slow_damping_factor; }
float rider_roll_damping(const rider *r) { return r->roll_damping; }
float rider_roll_limit_angle(const rider *r) { return r->roll_limit_angle; }
float rider_roll_limit_factor(const rider *r) { return r->roll_limit_factor; }
float rider_steering_damping(const rider *r) { return r->steering_damping; }
float rider_steering_strength(const rider *r) { return r->steering_strength; }
float rider_rev_limit(const rider *r) { return r->spec.rev_limit; }
dBodyID rider_frame_body(const rider *r) { return r->bodies[body_frame]; }
dBodyID rider_torso_body(const rider *r) { return r->bodies[body_torso]; }
const char *rider_bike_name(const rider *r) { return r->spec.name; }
const char *rider_bike_class(const rider *r) { return r->spec.bike_class; }
const char *rider_number(const rider *r) { return r->number; }
const char *rider_texture_name(const rider *r) { return get_texture_name(r->body_texture.texture); }
const char *rider_head_texture_name(const rider *r)
{
    return get_texture_name(r->head_texture.texture);
}
const char *rider_bike_texture_name(const rider *r)
{
    return get_texture_name(r->bike_texture.texture);
}
const char *rider_wheel_texture_name(const rider *r)
{
    return get_texture_name(r->wheel_texture.texture);
}

// Tick at which the rider took gate n, counted from 0, or -1 when n lies outside the recorded
// gates. Callers must handle the -1 before using it as a time.
int32_t rider_gate_tick(const rider *r, int32_t n)
{
    if (n < 0 || n >= r->gate_ticks.count)
        return -1;
    return ((const int32_t *)r->gate_ticks.data)[n];
}

// Counts only motion along the frame's long axis, so sideways sliding adds nothing and rolling
// backwards gives a negative speed.
float rider_forward_speed_mph(const rider *r)
{
    dBodyID frame = r->bodies[body_frame];
    const dReal *R = dBodyGetRotation(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    double along = R[2] * v[0] + R[6] * v[1] + R[10] * v[2]; // the frame's z axis
    // The bike faces down its negative z axis, hence the sign. The factor 15/22 turns feet per
    // second into mph: 44 ft/s gives 30.
    return (float)(-along * 15.0 / 22.0);
}

bool rider_stopped_unfinished(const rider *r) { return r->stopped && !r->finished; }

// A rider is done once the latest lap he completed ended at or after the tick at which the leader
// completed the final lap. Lapped riders therefore finish at their own next lap end, without
// riding the full distance. It changes nothing; check_rider_finished stores the result.
int32_t rider_finish_reached(const rider *r)
{
    if (r->finished)
        return 1;
    // Nothing to judge without standings or laps.
    if (standings_count <= 0 || normal_lap_length <= 0 || first_lap_length < 0)
        return 0;
    // Relies on the standings being sorted, with the leader in entry 0.
    int32_t leader_slot = standings[0].slot;
    if (leader_slot < 0 || leader_slot >= rider_slot_count || !riders[leader_slot])
        return 0;
    // Index of the last gate of the final lap: a first lap of 10 gates, normal laps of 12 and
    // final_lap 3 give 10 + 24 - 1 = 33. The 64-bit arithmetic keeps a huge lap count from
    // overflowing before the range check below.
    int64_t finish_gate =
        final_lap == 0 ? 0
                       : (int64_t)first_lap_length + (int64_t)(final_lap - 1) * normal_lap_length - 1;
    if (finish_gate < 0 || finish_gate > INT32_MAX || standings[0].gates_passed < finish_gate)
        return 0;
    int32_t finish_tick = rider_gate_tick(riders[leader_slot], (int32_t)finish_gate);
    if (finish_tick == -1)
        return 0;
    // Last gate of the rider's latest full lap: with the same laps, 25 gates passed give 10 + 12 *
    // 1 - 1 = 21. Before the first lap is complete, gate 0 is used.
    int32_t lap_gate = 0;
    if (r->gates_passed >= first_lap_length)
        lap_gate = first_lap_length +
                   normal_lap_length * ((r->gates_passed - first_lap_length) / normal_lap_length) - 1;
    int32_t tick = rider_gate_tick(r, lap_gate);
    // An equal tick counts as finished, which is how the leader himself qualifies. A missing gate
    // gives -1, which is below the finish tick, so that rider rides on.
    return tick < finish_tick ? 0 : 1;
}

// Latches the result: from then on rider_finish_reached returns 1 at once, so this returns 1 on
// each later call too, not just at the moment of finishing.
int32_t check_rider_finished(rider *r)
{
    if (!rider_finish_reached(r))
        return 0;
    r->finished = 1;
    return 1;
}

// Expects one call per tick, because the clutch moves by a fixed share of tick_length each time.
void apply_bike_controls(rider *r, const controls *c)
{
    set_rider_steer(r, bike_setup.reverse_steering ? -c->steer : c->steer);
    set_rider_front_brake(r, c->front_brake);
    set_rider_rear_brake(r, c->rear_brake);
    set_rider_throttle(r, c->throttle);
    float dab = c->dab;
    // With sticky dab off, neither the stored input nor the toggle changes, so the toggle keeps
    // its last state until the option is used again.
    if (bike_setup.sticky_dab) {
        // Each press across 0.5 puts the feet down or up.
        if (last_dab_input < 0.5f && c->dab >= 0.5f)
            dab_toggle = !dab_toggle;
        last_dab_input = c->dab;
        dab = dab_toggle ? 1.0f : 0.0f;
    }
    // A crash forces the stored dab to 0 but leaves the toggle alone, so a sticky dab returns once
    // the crash is over.
    set_rider_dab(r, dab);
    set_rider_back_up(r, c->back_up);
    set_rider_lean(r, c->lean);
    // A lever pulled beyond 7/8 disengages fully; engaging takes a quarter second.
    float target = clamp_float(1 - c->clutch * 8.0f / 7.0f, 0, 1);
    // Here 1 is fully engaged. A lever at 0.5 gives a target of about 0.43. Disengaging jumps
    // straight to the target, while engaging rises by 4/128 = 1/32 per call, so the full way takes
    // 32 ticks.
    float clutch = target > r->clutch ? r->clutch + 4 * (float)tick_length : target;
    set_rider_clutch(r, clutch);
    shift_rider_gear(r, c->shift > 0.5f ? 1 : c->shift < -0.5f ? -1 : 0);
}

// Applies one workshop value by its number. The slider table is indexed by setup_value, so the
// enum, this table and the list in apply_bike_setup must keep the same order.
void apply_setup_value(rider *r, setup_value which, float value)
{
    const float radians_per_degree = 0.017453292519943295f;
    // Values in bike_setup's order: the slider setters, then the choices.
    static void (*const sliders[setup_arcade])(rider *, float) = {
        set_rider_leveling,           set_rider_roll_damping,         set_rider_roll_limit_angle,
        set_rider_roll_limit_factor,  set_rider_steering_damping,     set_rider_steering_strength,
        set_rider_max_steering_force, set_rider_direct_steering,      set_rider_slow_damping_speed,
        set_rider_slow_damping_factor, set_rider_land_damping_falloff, set_rider_land_damping_factor,
        set_rider_full_lock_speed,    set_rider_restricted_lock_speed, set_rider_restricted_lock,
    };
    // The choices arrive as floats too and are cut to whole numbers.
    int32_t option = (int32_t)value;
    switch (which) {
    case setup_roll_limit_angle:
    case setup_restricted_lock:
        // 35 degrees become about 0.611 radians before the setter clamps them.
        sliders[which](r, value * radians_per_degree);
        break;
    case setup_arcade:
        // The server's ban wins over the rider's own choice.
        set_rider_arcade(r, option && !arcade_disabled);
        break;
    case setup_front_brake:
        set_rider_front_antilock(r, option == 1);
        break;
    case setup_rear_brake:
        set_rider_rear_antilock(r, option == 1);
        break;
    case setup_stop_wheelies: {
        // Translates the menu position into the two-bit mode; a position outside the menu counts
        // as No.
        static const int32_t modes[3] = {0, 3, 2}; // No, Yes, Front Only
        set_rider_stop_wheelies(r, option >= 0 && option < 3 ? modes[option] : 0);
        break;
    }
    case setup_auto_shift:
        set_rider_auto_shift(r, option);
        break;
    case setup_auto_dab:
        set_rider_auto_dab(r, option);
        break;
    default:
        // The bound keeps the index inside the slider table; a number that is neither a slider nor
        // a case above is ignored.
        if (which >= 0 && which < setup_arcade)
            sliders[which](r, value);
        break;
    }
}

void apply_bike_setup(rider *r)
{
    const bike_setup_values &b = bike_setup;
    // Must follow the order of setup_value, since the loop below uses the position as the number.
    const float values[setup_value_count] = {
        b.leveling,          b.roll_damping,        b.roll_limit_angle,     b.roll_limit_factor,
        b.steering_damping,  b.steering_strength,   b.max_steering_force,   b.direct_steering,
        b.slow_damping_speed, b.slow_damping_factor, b.land_damping_falloff, b.land_damping_factor,
        b.full_lock_speed,   b.restricted_lock_speed, b.restricted_lock,
        (float)b.arcade,     (float)b.front_brake,  (float)b.rear_brake,   (float)b.stop_wheelies,
        (float)b.auto_shift, (float)b.auto_dab,
    };
    for (int32_t k = 0; k < setup_value_count; k++)
        apply_setup_value(r, (setup_value)k, values[k]);
    set_rider_auto_clutch_rpms(r, b.auto_clutch_rpms);
    set_rider_brake_torque(r, b.brake_torque);
    set_rider_rear_brake_torque(r, b.rear_brake_torque);
    // From mph to feet per second (22/15): 20 mph become about 29.3.
    set_rider_max_dab_speed(r, b.max_dab_speed * 1.4666667f);
    set_rider_sprockets(r, b.front_sprocket_adjustment, b.rear_sprocket_adjustment);
    // Damping adjustments act as powers of two: 0 halves the spec's value, 50 keeps it and 100
    // doubles it, which just meets the setter's upper limit of 2. The other adjustments are
    // percentages scaled to 0..1.
    set_rider_fork(r, exp2f(b.fork_compression_adjustment * 0.02f - 1),
                   exp2f(b.fork_rebound_adjustment * 0.02f - 1),
                   b.fork_spring_rate_adjustment * 0.01f, b.fork_preload_adjustment * 0.01f,
                   b.fork_oil_level_adjustment * 0.01f);
    set_rider_shock(r, exp2f(b.shock_compression_adjustment * 0.02f - 1),
                    exp2f(b.shock_rebound_adjustment * 0.02f - 1),
                    b.shock_spring_rate_adjustment * 0.01f, b.shock_preload_adjustment * 0.01f);
    set_rider_springs(r, b.rider_yspring * 0.01f, b.rider_zspring * 0.01f);
    set_rider_spring_damping(r, b.rider_ydamping * 0.01f, b.rider_zdamping * 0.01f);
    set_rider_mass_distribution(r, b.rider_mass_distribution);
}
