// The rider physics step: suspension, steering, drivetrain and brakes, dab
// help, crashes and recovery, and the collision tests that start crashes.
#pragma once

#include <ode/ode.h>

#include <cstdint>

struct rider;
struct collision_shape;

// ---------------------------------------------------------------------------
// Rider physics step.

/// Once per tick after the world step: turns the controls and setup into
/// motors, soft joints and forces for the next step. `simulate` is false for
/// riders posed from the network or a replay, which get no forces at all.
void update_rider_physics(rider *r, int simulate);
/// Lean of a body from upright (radians, -pi/2..pi/2, positive leaning left).
float body_lean_angle(dBodyID body);
/// Pushes a body's horizontal velocity towards `target` with up to `strength` lb.
void push_body_velocity(dBodyID body, float strength, const float target[3]);
/// Torque about the steering axis: on the front wheel, and opposite on the frame.
void apply_steering_torque(rider *r, float torque);
/// The steering angle that points the front wheel where it travels; 0 below 1 ft/s.
float travel_steer_angle(const rider *r);
/// A steering rate command (-2/3..2/3) that turns the steering towards `target`.
float steering_motor_speed(const rider *r, float target);
/// Damps the wheel's rotation other than its spin, against the frame.
void apply_steering_damping(dBodyID wheel, dBodyID frame, float k);
/// Cancels on the frame the net force and torque that the joints' feedback
/// of the last step left on the bike.
void balance_joint_forces(rider *r);

// ---------------------------------------------------------------------------
// Drivetrain and brakes.

/// Engine speed in rpm.
float engine_rpm(const rider *r);
/// Engine torque (lbf ft) at the current rpm and throttle.
float engine_torque(const rider *r);
/// Automatic shifting, the clutch between engine and rear wheel, the brakes.
void update_drivetrain(rider *r);

// ---------------------------------------------------------------------------
// Dab help, crash and recovery.

/// Holds a slow bike up while the rider dabs, and turns it towards the line.
void apply_dab_help(rider *r);
/// Throws the rider off: the rider joint lets go, the feet fly free.
void start_crash(rider *r);
/// Starts a crash when the torso is torn from the bike or stopped too hard.
void detect_crash_separation(rider *r);
/// Pulls a crashed rider back onto the seat as the countdown runs out.
void recover_from_crash(rider *r);
/// Moves the crashed rider's feet and lowers the dab blend.
void update_crash_limbs(rider *r);
/// A soft joint that keeps two body points (each in its body's frame) within `limit` feet.
void tether_bodies(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3],
                   float limit);
/// Keeps a limb point within `limit` of a body point `centre` (world).
void limit_limb_distance(dBodyID body, const float centre[3], float limit, float point[3],
                         float velocity[3]);
/// Keeps a limb point on the positive side of the plane (origin, unit normal).
void limit_limb_plane(dBodyID body, const float origin[3], const float normal[3], float point[3],
                      float velocity[3]);
/// Where the feet are put (world): on the pegs, dabbing, or on the crash limbs,
/// with how far each has left its peg (weights may be null).
void compute_foot_targets(const rider *r, float left[3], float *left_weight, float right[3],
                          float *right_weight);

// ---------------------------------------------------------------------------
// Collision tests and crash detection. Masks of the rider's parts: frame 1, front wheel 2,
// rear wheel 4, fork upper 8, fork lower 16, swingarm 32, rider 64.

constexpr int32_t part_frame = 1, part_front_wheel = 2, part_rear_wheel = 4, part_fork_upper = 8,
                  part_fork_lower = 16, part_swingarm = 32, part_rider = 64;

/// Tyres and part shapes against the terrain; 1 when anything touched.
int collide_rider_with_terrain(rider *r);
/// For riders posed from outside: nothing. Returns 0.
int rider_tick_hook(rider *r);
/// Mask of the rider's parts that touch the shape; `test_front` only tests
/// the front tyre and fork.
int32_t collide_rider_with_shape(rider *r, collision_shape *shape, dBodyID body,
                                 const float position[3], const float rotation[9], int32_t mode,
                                 int test_front);
/// As collide_rider_with_shape with joints; a fast hit of the rider's body crashes him.
int32_t collide_rider_with_object(rider *r, collision_shape *shape, dBodyID body,
                                  const float position[3], const float rotation[9]);
/// Contacts between two riders, with the bump timers that follow.
void collide_riders(rider *a, rider *b, int test_front);
/// collide_riders for every pair (i, j), i before j, of the list, in that
/// order. While `rider_broad_phase` is 1 (the default) a sort and sweep of
/// the riders' bounds picks the pairs that can touch and the others are
/// skipped; at 0 every pair is tested. Both give the same contacts to the bit.
void collide_rider_list(rider *const *list, int32_t n, int test_front);
extern int32_t rider_broad_phase;
/// The terrain, then every statue of the grid cells near the rider.
void collide_rider_with_statues(rider *r);
/// collide_rider_with_statues for each rider of the list in order. With
/// workers running, the riders' terrain searches are spread over them while
/// the contacts are made here in the list's order, with the same result.
void collide_riders_with_statues(rider *const *list, int32_t n);
/// Stops the contact workers and starts threads - 1 new ones (at most 7), so
/// that `threads` threads search; 1 leaves the searches on the calling thread.
void start_contact_workers(int32_t threads);
/// The threads that search: the workers and the calling thread.
int32_t contact_threads();
/// The machine's cores, at most 8: the threads a race searches with.
int32_t default_contact_threads();
