// Track and terrain: the track folder's files, the terrain record and its queries, statues.
#pragma once

#include "core/core.h"

struct model;
struct collision_shape;
struct stream;

// ---------------------------------------------------------------------------
// The terrain record.

constexpr int32_t tile_table_size = 256;
constexpr int32_t curve_points = 8;
constexpr int32_t particle_types_per_tile = 4;
constexpr int32_t ring_levels = 6;
constexpr int32_t ring_slots = 16;
constexpr int32_t decal_grid_cells = 64;
constexpr int32_t composition_buffer_size = 4 * 1024 * 1024;

/// Tyre friction against slip: `count` given points sorted by key, a key of 0
/// ends the list.
struct friction_curve {
    float values[curve_points];
    float keys[curve_points];
};

/// Rolling resistance: value pairs against keys, sorted by key, 0 ends.
struct roll_resist_curve {
    float values[curve_points][2];
    float keys[curve_points];
};

/// What a wheel throws up from one tile (64 bytes).
struct particle_type {
    int32_t kind; ///< 0 off, 1 particles, 2 particles with splash
    int32_t texture;
    float count, dig, slip_threshold, slow_angle, fast_angle, slow_speed, fast_speed;
    float size, grow, drag, vscale, randomize;
    uint8_t r, g, b, a;
    int8_t fade_r, fade_g, fade_b, fade_a; ///< colour change per tick
};
static_assert(sizeof(particle_type) == 64);

/// How wheels dig one tile.
struct erosion_settings {
    float depth, lower, upper, displacement, radius, max_slope, off_speed, on_speed;
};

/// A ground decal: a textured, rotated rectangle painted into the terrain textures.
struct decal {
    uint8_t *image; ///< method 1: the cached RGBA image, else NULL
    int32_t image_width, image_height;
    int32_t texture, normal_texture, specular_texture;
    float x, z;     ///< centre, feet
    float angle;    ///< radians
    float size;     ///< extent along (sin angle, cos angle), feet
    float aspect;   ///< extent along (cos angle, -sin angle) is aspect * size
    float sin_angle, cos_angle;
};

/// Error-update and drawing state of the terrain level-of-detail renderer.
struct terrain_lod_state {
    int32_t polygon_count;   ///< fan vertices emitted this frame
    int32_t triangle_count;  ///< triangles drawn this frame (perimeter points less one per fan)
    int32_t view_sign_bits;
    int32_t change_counter;  ///< 1 at load, +1 per height change
    int32_t finished_counter;///< counter of the last finished pass, negative while one runs
    int32_t budget;
    int32_t level, node_x, node_z, triangle, row;
    float running_max;
};

/// The loaded height field with its tiles, shading, decals and rendering state.
/// Every S x S array is stored row by row (element j * S + i), rows along z.
struct terrain {
    float *heights;                 ///< S x S, feet
    float *lod_errors[2];           ///< complete, under construction (squared)
    int32_t *shading_block_textures;///< B x B (methods 2 and 3)
    uint8_t *shading;               ///< S x S RGB, byte v is brightness 2v/255
    uint8_t *normal_shadow;         ///< S x S RGB (normal x, light, normal z), with normal_maps only
    uint8_t *shadows;               ///< S x S, 0 lit .. 255 full shadow
    uint8_t *tile_map;              ///< T x T tile-table indices
    uint8_t *split_bits;
    uint8_t *shading_block_dirty;   ///< one bit per shading block
    int32_t *far_tile_states;       ///< -1 must be made, 0 current, > 0 stale since that frame
    growable_array decals;          ///< of decal; data NULL when the track has no decals file
    growable_array decal_grid[decal_grid_cells];
    growable_array decal_merge_lists[2];
    int32_t ring_textures[ring_levels][ring_slots];
    int32_t ring_normal_textures[ring_levels][ring_slots];
    int32_t ring_specular_textures[ring_levels][ring_slots];
    int32_t *far_textures;          ///< F x F
    int32_t *far_normal_textures;   ///< F x F, with normal_maps only
    int32_t *far_specular_textures;
    int32_t ring_ready[ring_levels][ring_slots];
    int32_t ring_stamps[ring_levels][ring_slots];
    int32_t tile_draw_count;
    int32_t texture_size;           ///< edge of every generated terrain texture, pixels
    int32_t texture_mode;           ///< 1 CPU, 2 GPU copy, 3 GPU framebuffer; 0 unloaded
    uint32_t framebuffer;
    int32_t normal_maps;
    float world_width, cell_size, tile_size;
    float camera_position[3], view_direction[3];
    float lod_error_scale;
    float max_height, min_height;
    friction_curve friction[tile_table_size];
    roll_resist_curve roll_resist[tile_table_size];
    particle_type particle_types[tile_table_size][particle_types_per_tile];
    erosion_settings erosion[tile_table_size];
    float last_block_inverse_width;
    int32_t size_exponent;          ///< n: 2^n tiles per side
    int32_t samples;                ///< S = 2^(n+1) + 1
    int32_t camera_column, camera_row;
    int32_t tile_textures[tile_table_size];
    uint8_t *tile_images[tile_table_size];
    int32_t tile_image_widths[tile_table_size], tile_image_heights[tile_table_size];
    int32_t tile_codes[tile_table_size];
    int32_t tile_count;
    int32_t shading_blocks;         ///< B per side
    terrain_lod_state lod;
    uint8_t composition_buffer[composition_buffer_size];
    int32_t shading_upload_cursor;
    int32_t frame_counter;
    int32_t modified;               ///< set by every stored height change
    int32_t locked;                 ///< set by race restart; the editor refuses edits
};

/// The one terrain record, and the pointer every reader of the ground uses.
extern terrain terrain_storage;
extern terrain *track_terrain;

/// Load the track folder ("@" + track_dir) into the record with texture
/// method 1, 2 or 3. Returns 1, or 0 with the record left empty.
int load_terrain(terrain *t, const char *folder, int32_t requested_method);

/// Save the heights, shading, tile map and decals into track_dir in the user
/// folder (never the game data). 1 when every file was written and moved
/// into place, else 0.
int save_terrain(terrain *t);

/// Release everything load_terrain allocated and reset the record.
void free_terrain(terrain *t);

/// folder + "/" + name through open_file; NULL on failure, with
/// "Can't open '%.950s'" printed when the file is required.
stream *open_track_file(const char *folder, const char *name, const char *mode, int required);

/// A texture_size square RGB checker of the given square size, scaled by
/// brightness/255, with mips; 0 when it cannot be made.
int32_t make_checker_texture(terrain *t, int32_t square_size, int32_t brightness);

/// Per drawn frame: a budgeted error update and one shading block.
void refresh_terrain_lod(terrain *t);
/// The same without a budget; the next frame remakes every ring texture.
void refresh_terrain_lod_full(terrain *t);

/// Texture method for the "Terrain Rendering Method" choice index
/// (Software, Hardware/Copy, Hardware/Direct, Shaders/Copy, Shaders/Direct).
int32_t terrain_method_for_choice(int32_t choice);

// ---------------------------------------------------------------------------
// Terrain queries. None allocates; a non-finite coordinate counts as 0.

/// Ground height (feet) at (x, z) on the triangulated height field.
float terrain_height(const terrain *t, float x, float z);
/// The same routine under the names its callers use.
inline float terrain_height_sim(const terrain *t, float x, float z) { return terrain_height(t, x, z); }
inline float editor_terrain_height(const terrain *t, float x, float z) { return terrain_height(t, x, z); }

/// Normal of the triangle under (x, z), not normalised, y >= 0.
void terrain_triangle_normal(const terrain *t, float x, float z, float out[3]);

/// Unit normal at sample (column i, row j).
void terrain_vertex_normal(const terrain *t, int32_t i, int32_t j, float out[3]);

/// Rotation (row by row) for an object standing on track_terrain at (x, z),
/// turned by angle about the vertical; identity when angle >= 3.25.
void terrain_orientation(float out[9], float x, float z, float angle);

/// Weighted mean ground height within about r of (x, z).
float terrain_mean_height(const terrain *t, float x, float z, float r);

// ---------------------------------------------------------------------------
// Tile information.

/// Read a tileinfo file into the tile table. Always 1; problems are warnings.
int parse_tileinfo(terrain *t, stream *s);
/// Read a texturelist file into the tile table.
void parse_texturelist(terrain *t, stream *s);
/// Tile code of `name` against the tile names (see the tile table).
int32_t match_tile_name(const char *name, const char *const *names, int32_t count);
/// Reset every tile table entry to no tile with the default settings.
void reset_tile_table(terrain *t);

/// Corner bits of a tile code: bit 0 the corner at (max x, max z), bit 1
/// (min x, max z), bit 2 (max x, min z), bit 3 (min x, min z).
constexpr int32_t tile_corners = 4;
/// The material (a tile index) of each corner of a tile code: a corner whose
/// bit is set takes bits 8-15 of the code, the others bits 16-23.
void tile_corner_materials(int32_t code, int32_t materials[tile_corners]);
/// The first tile index whose corners have these materials, or -1.
int32_t find_tile_with_corners(const terrain *t, const int32_t materials[tile_corners]);
/// A tile's eight neighbours, each with the mask of its corners that touch it.
struct tile_neighbour {
    int32_t dx, dz, mask;
};
extern const tile_neighbour tile_neighbours[8];
/// The tile index that map tile (tx, tz) takes when its corners in `mask`
/// become `material`: the first tile with those corners and its own others.
/// -1 when the tile lies outside the map or no tile fits; with
/// `unless_matching` also when those corners have `material` already.
int32_t tile_meeting_corners(const terrain *t, int32_t tx, int32_t tz, int32_t material, int32_t mask,
                             bool unless_matching);
/// Stores height h at sample `index` unless the terrain is locked; a stored
/// height sets `modified` and widens `min_height` and `max_height` to it.
void store_terrain_height(terrain *t, size_t index, float h);

// ---------------------------------------------------------------------------
// Lighting.

struct lighting {
    float sun_vector[3];     ///< towards the sun, normalised
    float sun_color[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane;
    float far_plane;
    int32_t dynamic_lighting;
};

constexpr int32_t flare_elements = 8;

/// A lens flare: a point in the world or a direction, with up to 8 elements.
struct flare {
    float position[3];       ///< world position (point) or direction (vector)
    float screen_x, screen_y;///< written by the scene drawing
    float placement[flare_elements][2];
    float color[flare_elements][3];
    float half_size[flare_elements];
    int32_t texture[flare_elements];
    int32_t count;
    int32_t kind;            ///< 0 point, 1 vector
    float fade;              ///< 0 hidden
};

extern const lighting default_lighting;
/// The loaded track's light; set by read_lighting.
extern lighting track_lighting;
/// Sky-box faces north, east, south, west, up.
extern int32_t sky_textures[5];
extern int32_t sky_env_texture;
/// RGBA; changed only by a fog line.
extern float fog_color[4];
/// 0 = no fog.
extern float fog_density;
/// Of flare; made by read_lighting, freed by free_track.
extern growable_array flares;

/// Read a lighting file into the globals above and set the GL fog.
void read_lighting(const char *file_name);

// ---------------------------------------------------------------------------
// Timing gates.

constexpr int32_t max_start_gates = 160;
constexpr int32_t max_checkpoints = 256;
constexpr int32_t max_lap_entries = 256;
/// Added to a lap entry whose checkpoint is no AI switch point.
constexpr int32_t not_switch_point = 100000;

struct checkpoint {
    float position[3];
    float direction[3];
    float radius;
    int32_t flags; ///< 0 after reading; written each frame by the scene for the flaggers
};

/// Starting gates of the loaded track; reset by read_timing_gates.
extern int32_t start_gate_count;
extern float start_gate_positions[max_start_gates][3];
extern float start_gate_angles[max_start_gates];
extern int32_t start_gate_statues[max_start_gates];
/// Checkpoints and laps; NULL / 0 without a track or a usable timing_gates.
extern checkpoint *checkpoints;
extern int32_t checkpoint_count;
/// first_lap_length first-lap entries, then normal_lap_length entries.
extern int32_t *lap_sequence;
extern int32_t first_lap_length, normal_lap_length;
/// AI switch points in each lap.
extern int32_t first_lap_segments, normal_lap_segments;

/// Positions in a rider's run of gates count the first lap's entries, then
/// the normal lap's entries repeating. Without laps every answer is the
/// "none" value; nothing divides by a normal lap of no gates.
/// The lap_sequence index of position g; -1 when there is none.
int32_t lap_sequence_index(int32_t g);
/// The checkpoint of position g (marker removed); -1 when there is none.
int32_t gate_checkpoint(int32_t g);
/// Position g is an AI switch point.
bool is_switch_point(int32_t g);
/// Position g is the last gate of a lap.
bool is_lap_line(int32_t g);
/// The lap that position g belongs to: 0 in the first lap, then 1, 2, ...
int32_t gate_lap(int32_t g);
/// The position of the gate that ends lap n (n >= 1).
int32_t lap_end_gate(int32_t n);
/// AI switch points among the first n positions: the race segment a rider
/// is in after passing n gates.
int32_t count_segment_gates(int32_t n);

/// Read a timing_gates file; 0 when it cannot be opened.
int read_timing_gates(const char *file_name);
/// Write the user folder's track_dir + "/timing_gates"; 1 on success.
int save_timing_gates();

// ---------------------------------------------------------------------------
// Billboards, statues, the statue grid.

struct billboard {
    float x, y, z;        ///< bottom centre; y = ground + height offset
    float height;
    float height_offset;
    float width_factor;   ///< width = height * width factor
    int32_t sort_key;     ///< written by the scene's depth sort
    int32_t texture;
    uint8_t r, g, b, a;
};
static_assert(sizeof(billboard) == 36);

struct statue {
    model *mesh;              ///< NULL = none
    collision_shape *shape;   ///< private copy, NULL = none
    int32_t texture, normal_texture, specular_texture;
    float x, y, z;
    float height_offset;
    float angle;              ///< radians; >= 3.25 turns to face the camera
    float rotation[9];
    float face_value;         ///< 2^angle for camera-facing statues, else 0
    int32_t last_hit_tick;
};

struct flagger {
    int32_t billboard;
    int32_t normal_texture;
    int32_t warning_texture;
    int32_t checkpoints[4];   ///< -1 = none
};
static_assert(sizeof(flagger) == 28);

struct start_flagger_record {
    int32_t billboard;        ///< -1 = none
    int32_t textures[5];
    float start[3];
    float walk_off[3];
    float walk_time;          ///< seconds
};

struct lap_flagger_record {
    int32_t billboard;        ///< -1 = none
    int32_t textures[4];
};

constexpr int32_t statue_grid_size = 8;
constexpr int32_t particle_billboards = 2000;

/// Track objects; made by load_track, freed by free_track.
extern growable_array billboards;       ///< of billboard
extern growable_array billboard_order;  ///< of int32, two per billboard
extern growable_array statues;          ///< of statue
extern growable_array flaggers;         ///< of flagger
/// Objects before this index were not read from the billboards / statues files.
extern int32_t first_file_billboard, first_file_statue;
/// 8 x 8 cells of statue indices over the central three quarters of the terrain.
extern growable_array statue_grid[statue_grid_size * statue_grid_size];
extern growable_array statue_merge_lists[2];
extern start_flagger_record start_flagger;
extern lap_flagger_record lap_flagger;

/// Append a billboard standing on track_terrain; "#rrggbb#name" tints it.
int32_t add_billboard(float x, float height_offset, float z, float height, float width_factor,
                      const char *texture_name);
/// Write the user folder's track_dir + "/billboards" from first_file_billboard on.
int save_billboards();
/// Append a statue standing on track_terrain; each name may be NULL.
int32_t add_statue(float x, float height_offset, float z, float angle, const char *model_name,
                   const char *texture_name, const char *shape_name);
/// Recompute y and rotation from the ground under the statue.
void snap_statue_to_terrain(statue *s);
/// Write the user folder's track_dir + "/statues" from first_file_statue on.
int save_statues();
/// When name ends with suffix: load_texture of the name without it plus
/// replacement; else 0.
int32_t load_texture_variant(const char *name, const char *suffix, const char *replacement);
/// Grid cell (0..7) of a coordinate along x or z.
int32_t statue_grid_cell(float v);
void add_statue_to_grid(int32_t index);
void rebuild_statue_grid();
/// Statue indices, ascending and without duplicates, of the grid cells from
/// (x0, z0) to (x1, z1); valid until the next call.
const int32_t *statues_in_area(float x0, float z0, float x1, float z1, int32_t *count);
/// The statues a rider whose frame body is at (x, z) is tested against each
/// tick: those of the cells within 6 ft along x and z.
const int32_t *statues_near(float x, float z, int32_t *count);

// ---------------------------------------------------------------------------
// The loaded track.

/// Digest of the files that decide the racing surface.
extern uint8_t track_hash[20];
/// The HUD map (0 = none).
extern int32_t track_map_texture;

/// Load the folder of track_dir; 0 (with track_dir and track_title NULL)
/// when the terrain cannot be loaded.
int load_track();
/// Release everything load_track built.
void free_track();

/// "@" + track_dir + "/" + name, xmalloc'd ("@/" + name without a track).
char *track_file_name(const char *name);

/// Refuse names from track files that would leave the game data: absolute
/// paths and ".." components. Prints a message and returns 0 for those.
int is_game_data_name(const char *name);

// ---------------------------------------------------------------------------
// The loaded track and settings read here, set by the start-up and the command line.
/// Folder name of the loaded (or the next) track; NULL when none.
extern const char *track_dir;
/// Long name of the loaded track; NULL when none.
extern const char *track_title;
/// Terrain level-of-detail error factor (0.125 / ground detail, or --detail).
extern float ground_detail_scale;
/// Edge of a terrain texture in pixels (32..1024).
extern int32_t ground_texture_size;
/// Terrain textures get mip maps.
extern int32_t ground_mipmaps;
/// Terrain drawn with shader programs (normal maps).
extern int32_t terrain_shaders;
/// Tracks load their editor information (--editor).
extern int32_t editor_mode;
/// The "Terrain Rendering Method" choice: 0 Software, 1 Hardware/Copy,
/// 2 Hardware/Direct, 3 Shaders/Copy, 4 Shaders/Direct.
extern int32_t terrain_render_method;

// ---------------------------------------------------------------------------
// The line store: remembered racing lines, 45 per track segment.

constexpr int32_t lines_per_segment = 45;

/// One point of a remembered line.
struct line_sample {
    float x, y, z; ///< frame body position, feet
    float speed;   ///< ft/s, negative while neither wheel touches the ground
    float lean;    ///< radians
};

/// One remembered line; count 0 marks an empty slot.
struct line_slot {
    line_sample *samples;
    int32_t count;
    int32_t time1;       ///< ticks to the next switch point
    int32_t time2;       ///< ticks to the switch point after that
    int32_t tested;
    int32_t min1, min2;
    int32_t sum1, sum2;
    int32_t failures;
    int32_t last_picked; ///< race tick of the last pick; kept when emptied
    int32_t id;          ///< 0 for an empty slot
};

/// 45 slots per segment, segment-major; allocated with the timing gates,
/// freed with the track.
extern line_slot *segment_lines;
/// 3 line ids per segment.
extern int32_t *best_line_chains;
/// Pre-incremented for every line entering the store; 0 when it is allocated.
extern int32_t line_id_counter;

// ---------------------------------------------------------------------------
// Tracks found by the start-up.

/// Track folders and their titles, sorted by title (case ignored); the
/// items of the "Track" choice. Filled once by the start-up.
extern char **track_dirs;
extern char **track_titles;
extern int32_t track_count;

/// Index in track_dirs of the folder named exactly `dir`, or -1 (also for
/// NULL and before the start-up has found the tracks).
int32_t find_track_index(const char *dir);

// ---------------------------------------------------------------------------
// The terrain's render data, kept with the record: level-of-detail errors,
// the decal grid, texture invalidation, shading and deformation.

/// Finest terrain texture ring in use (0..10; 6 or more = far tiles only).
extern int32_t ground_texture_detail;

/// Level-of-detail errors, budgeted (2147483647 = no budget); 1 when the
/// complete array is current, 0 when the pass was suspended.
int update_lod_errors(terrain *t, int32_t budget);
/// Count one change of the heights: the next error pass starts over.
void note_terrain_height_change(terrain *t);

/// Origin of a 4-wide window of blocks of 2^(shift + 1) samples around a
/// camera sample, with `count` blocks per side: never below 0 nor above
/// count - 4 (0 when fewer than 4 blocks exist).
int32_t terrain_window_origin(int32_t camera_sample, int32_t shift, int32_t count);
/// Window origin (in blocks) of near ring `level` for the stored camera sample.
void ring_window(const terrain *t, int32_t level, int32_t *wx, int32_t *wz);
/// Blocks per side of near ring `level`: 2^(n - level).
int32_t ring_blocks(const terrain *t, int32_t level);
/// The current frame as a stamp of out-of-date areas (never 0).
int32_t terrain_frame_stamp(const terrain *t);
/// Stamp the far tiles and ring slots over the sample rectangle that are
/// current now (an existing stamp is kept).
void stamp_terrain_areas(terrain *t, int32_t x0, int32_t z0, int32_t x1, int32_t z1);
/// The sample rectangle changed: method 1 stamps the areas over it, methods
/// 2 and 3 mark the shading blocks over it for upload_shading_blocks.
void invalidate_terrain_textures(terrain *t, int32_t x0, int32_t z0, int32_t x1, int32_t z1);

/// Decal grid cell (0..7) of a coordinate along x or z, feet.
int32_t decal_grid_cell(const terrain *t, float v);
/// 1 when a decal can be drawn: every value finite, size and aspect not 0.
/// Others stay in the list but enter neither the grid nor a texture.
int decal_is_drawable(const decal *d);
/// Invalidate the textures under a decal and register it in the decal grid.
void add_decal_to_grid(terrain *t, int32_t decal_index);
/// Invalidate the textures under a decal and remove it from the grid.
void remove_decal_from_grid(terrain *t, int32_t decal_index);
/// Empty the grid and add every decal again in index order.
void rebuild_decal_grid(terrain *t);
/// Decal indices, ascending and without duplicates, of the grid cells over
/// the rectangle (feet); valid until the next query. NULL, 0 without decals.
const int32_t *query_decals(terrain *t, float x0, float z0, float x1, float z1, int32_t *count);
/// Stamp the far tiles and ring slots under a decal (all texture methods).
void invalidate_textures_under_decal(terrain *t, int32_t decal_index);

/// Re-shade samples i0..i1 x j0..j1 (clamped) from the sun and the shadows
/// and invalidate the textures over them.
void shade_terrain_rect(terrain *t, int32_t i0, int32_t j0, int32_t i1, int32_t j1);
/// Raise (amount > 0) or lower the ground within `radius` ft of (x, z) with
/// a smooth falloff; a locked terrain keeps its heights but is re-shaded.
void deform_terrain(terrain *t, float x, float z, float radius, float amount);
/// Re-upload up to n dirty shading blocks (all with n = 0; methods 2 and 3).
void upload_shading_blocks(terrain *t, int32_t n);

// ---------------------------------------------------------------------------
// Steps of the track load that belong to the layers above, filled in by the
// start-up; a NULL entry is skipped (tests, tools).

struct track_load_hooks {
    /// One loading frame with the message, drawn in a frame of the main window.
    void (*draw_loading_screen)(const char *message);
    /// The editor's set-up and edinfo, with --editor.
    void (*read_editor_data)(terrain *t);
    /// Release what read_editor_data set up.
    void (*free_editor_data)();
};
extern track_load_hooks track_hooks;
