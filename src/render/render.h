// Rendering: projection and cameras, the scene, bikes and riders, statues,
// lens flares, the loading screen, terrain level of detail.
#pragma once

#include "core/core.h"
#include "gl/gl.h"
#include "render/widgets.h"

struct terrain;
struct rider;
struct controls;
struct dxBody;
struct statue;

// ---------------------------------------------------------------------------
// Settings read here, set by the start-up, the command line and the game
// from the menus' values.

/// Low-quality drawing: flat shading, no sky box (--fugly).
extern int32_t fugly;
/// The processor has MMX (set at start-up, cleared by --nommx).
extern int32_t has_mmx;
/// The first-person view prints the camera each frame.
extern int32_t print_orientation;
/// Field of view in degrees of every camera but the keyframe camera.
extern float fov;
/// Blend from the low to the high first-person eye point (0..1).
extern float first_person_height;
/// Downward pitch of the first-person view, degrees.
extern float first_person_angle;
/// Chase camera height above and distance from its target, ft.
extern float third_person_height;
extern float third_person_distance;
/// The chase camera follows the bike's heading only.
extern int32_t rigid_camera;
/// Offline, replay riders fade out within this distance of the local rider (ft).
extern float ghost_fade_distance;
/// The watched rider is drawn without a body in the first-person view.
extern int32_t hide_rider;
/// Lens flares are drawn.
extern int32_t lens_flare;
/// "Model Geometric Detail" (0..100): statues beyond 20 d^2 ft are culled at 10 or less.
extern float model_detail;
/// Window of the billboard texture-batching reorder (console "bbopt").
extern int32_t billboard_optimize_lookahead;

// ---------------------------------------------------------------------------
// Projection and cameras.

/// Viewport, projection and the 2-D half extents for a window of that size
/// and a field of view in degrees (horizontal up to 4:3, wider windows keep
/// the vertical extent of 4:3); the modelview is left selected and the identity.
void set_projection(float width, float height, float field_of_view);
/// A depth-buffer value as the fraction (distance - near) / (far - near)
/// between the lighting's planes.
float depth_to_distance(float depth);
/// Camera rotation (row by row) of a pitch and a yaw in radians.
void rotation_from_angles(float out[9], float pitch, float yaw);
/// The rotation matrix (row by row) of a unit quaternion.
void rotation_from_quaternion(float out[9], float w, float x, float y, float z);

/// Loads the modelview with a camera rotation (its transpose), before the
/// translation by minus the eye.
void load_camera_rotation(const float rotation[9]);
/// Look-at camera from `eye` to `target`; camera_velocity becomes 0.
void draw_scene_look_at(const float eye[3], const float target[3]);
/// First-person camera on an ODE body of the watched rider.
void draw_first_person_view(dxBody *body, int32_t slot);
/// Keyframe camera, or the free camera when keys are off or absent.
void draw_keyframe_camera();
/// The keyframe camera's view at race_tick: 1 from the keys, 0 the free
/// camera's (with the fov setting).
int32_t keyframe_camera_view(float eye[3], float rotation[9], float *field_of_view);
/// The chase camera's eye and target for any body: `centre` in its
/// coordinates, behind it along its -z axis or its motion.
void body_chase_camera_eye(dxBody *body, const float centre[3], float eye[3], float target[3]);
/// The chase camera on a body (the bulldozer's chassis).
void draw_body_chase_camera(dxBody *body, const float centre[3]);
/// The chase camera's eye and target for the rider.
void chase_camera_eye(rider *r, const float centre[3], float eye[3], float target[3]);
/// Chase camera on the local rider, orbit camera on any other, looking at
/// `centre` in the bike frame's coordinates.
void draw_chase_camera(rider *r, const float centre[3]);
void draw_orbit_camera(rider *r, const float centre[3]);
/// Per tick: the controls move the orbit camera.
void control_orbit_camera(const controls *c);
/// Per tick: the controls fly the free camera; with dab held it tracks
/// `watched` (may be null). `paused` stops the tracking's feed-forward.
void control_free_camera(const controls *c, rider *watched, int32_t paused);

/// One keyframe of the keyframe camera (36 bytes).
struct camera_key {
    float position[3];
    float quaternion[4]; ///< x, y, z, w
    float fov;           ///< degrees
    int32_t tick;
};
constexpr int32_t camera_key_size = 36;
static_assert(sizeof(camera_key) == camera_key_size);
/// Keyframes sorted by tick; made at start-up, freed at shutdown.
extern growable_array camera_keys;
/// The keyframe camera is used in view 4 when there are keys.
extern int32_t keyframe_camera_on;
/// Inserts a key after the keys of equal or smaller tick.
void insert_camera_key(const camera_key *key);
/// A key of the free camera's view at `tick` with the field of view `fov`.
camera_key free_camera_key(int32_t tick, float field_of_view);

/// Free camera: eye (ft), pitch and yaw (radians), their rates (rad/s) and
/// speed (ft/s); all zero at start, kept for the run.
extern float free_camera_position[3];
extern float free_camera_angles[2];
extern float free_camera_yaw_rate;
extern float free_camera_pitch_rate;
extern float free_camera_speed;
/// Orbit camera around a watched rider that is not the local player.
extern float orbit_angle;
extern float orbit_distance;
extern float orbit_height;

// ---------------------------------------------------------------------------
// The scene.

/// One complete 3-D frame of the race world from the eye with the camera
/// rotation and field of view; `watched_slot` is the rider seen from the
/// inside or -1.
void draw_scene(const float eye[3], const float rotation[9], float field_of_view, int32_t watched_slot);
/// Light 0 as the sun of the track's lighting, with the light model's
/// ambient (the modelview holds the world transform).
void set_sun_light();
/// Material alpha of rider and statue drawing (1 but for faded riders).
extern float rider_alpha;
/// Statue and billboard texture binds, and billboards drawn, this frame.
extern int32_t texture_switches;
extern int32_t billboards_drawn;

/// Sorts `count` indices by their 32-bit keys, ascending and stable: four
/// byte passes alternating between `order` and `scratch` (each `count` long);
/// the result ends in `order`.
void radix_sort_keys(int32_t *order, int32_t *scratch, const int32_t *keys, int32_t count);
/// 1 when two billboards' bottom edges, seen from the eye, overlap on
/// screen: the edges run from a1 to a2 and from b1 to b2 (x and z relative
/// to the eye).
int32_t billboard_edges_overlap(const float a1[2], const float a2[2], const float b1[2], const float b2[2]);
/// Sort key of a distance along the back axis (1/1024 ft, offset 2^24),
/// clamped into 0..2^31 - 1.
int32_t billboard_key(double distance);
/// The start flagger's texture slot (1..5) and walk progress (0..1) at
/// race time t (s) with the ready time T0 (s).
int32_t start_flagger_texture(double t, double t0, float walk_time, float *progress);
/// Fade factor of a replay rider at distance d from the local rider.
float ghost_fade_factor(float d, float fade_distance);

// ---------------------------------------------------------------------------
// Bikes and riders.

/// A body pose: position and rotation row by row.
struct body_pose {
    float position[3];
    float rotation[9];
};
/// Bone poses of the rider's body model: translations 9 x 3, rotations 9 x 9.
constexpr int32_t rider_bone_count = 9;

/// Draws one rider: 0 any rider but the watched one, 1 the watched one
/// without a body, 2 the watched one.
void draw_rider(rider *r, int32_t kind, const float eye[3]);
/// Pushes the matrix and multiplies it by the body's transform; returns
/// the body's position and rotation (row by row). The caller pops.
void push_body_transform(dxBody *body, float position[3], float rotation[9]);
/// The middle joint of a two-bone limb from `root` towards `target`,
/// bending towards `hint`; always finite.
void solve_two_bone_ik(float out[3], const float root[3], const float target[3], float len1, float len2,
                       const float hint[3]);
/// The torso as drawn this frame: tilted back when the shoulders are near
/// the bars (a copy; the body itself is never moved).
body_pose drawn_torso_pose(const rider *r);
/// Bones 2, 0, 3, 1: arms from the shoulders to the grips.
void pose_rider_arms(const rider *r, const body_pose *torso, float translations[][3], float rotations[][9]);
/// Bones 6, 4, 7, 5: legs from the hips to the feet.
void pose_rider_legs(const rider *r, const body_pose *torso, float translations[][3], float rotations[][9]);
/// Bone 8: the pelvis.
void pose_rider_pelvis(const rider *r, const body_pose *torso, float translations[][3], float rotations[][9]);
/// The helmet's position and rotation (row by row), looking where the rider goes.
void compute_head_transform(const rider *r, const body_pose *torso, float position[3], float rotation[9]);
/// Binds a part's texture and, with shaders, its maps and program.
void bind_part_textures(uint32_t texture, uint32_t normal_map, uint32_t specular_map);
/// With shaders, the reflective pass's normal map and program.
void bind_detail_texture(uint32_t normal_map);
/// Inside a quad batch: a marker on the ground at `point`.
void draw_ground_marker(const float point[3], const float colour[3], float offset);

// ---------------------------------------------------------------------------
// Statues, lens flares and the loading screen.

/// Both statue passes, lit and reflective.
void draw_statues(const float eye[3]);
/// One statue; `special` 0 draws its ordinary parts, 1 its reflective ones.
void draw_statue(statue *s, const float eye[3], int32_t special);
/// The lens flares' visibility test against the finished picture and their drawing.
void draw_lens_flares(const float eye[3], const float rotation[9]);
/// An opaque textured rectangle at z = 0.
void draw_textured_quad(uint32_t texture, float x0, float y0, float x1, float y1);
/// One loading frame with the message (projection set by the caller).
void draw_loading_screen(const char *message);
/// The loading screen's picture (2:1).
extern uint32_t splash_texture;

// ---------------------------------------------------------------------------
// Terrain.

/// Per frame before the terrain is drawn: the terrain textures' upkeep.
void update_terrain_textures(terrain *t);
/// The terrain for the view the scene gave the record.
void draw_terrain(terrain *t);
/// Sets has_mmx from the processor.
void detect_mmx();
