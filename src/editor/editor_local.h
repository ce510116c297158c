// The track editor's own state: the globals every editor file shares, the
// tool panel's widgets, the undo ring, gradients and the steps one editor
// file calls in another.
#pragma once

#include "editor/editor.h"
#include "render/widgets.h"

struct terrain;
struct stream;
struct checkpoint;

// ---------------------------------------------------------------------------
// Tools and panel widgets.

enum editor_mode : int32_t {
    tool_raise,
    tool_lower,
    tool_smooth,
    tool_smudge,
    tool_snap,
    tool_linear_paint,
    tool_linear_add,
    tool_radial_paint,
    tool_radial_add,
    tool_gradient_placement,
    tool_gradient_edit,
    tool_timing_gate,
    tool_billboards,
    tool_statues,
    tool_tilemap,
    tool_decals,
    tool_count
};

/// Panel widget numbers, in the order of the hit-rectangle list.
enum editor_widget : int32_t {
    widget_mode_first = 0, // the 16 mode buttons, 0..15
    widget_submode = 16,
    widget_save,
    widget_zoom,
    widget_strength,
    widget_focus,
    widget_radius,
    widget_billboard_spacing,
    widget_billboard_height,
    widget_new_gradient,
    widget_copy_gradient,
    widget_segment_type,
    widget_granularity,
    widget_set_from_terrain,
    widget_flatten,
    widget_set_switch_point,
    widget_clear_switch_point,
    widget_tile,
    widget_decal_spacing,
    widget_orientation,
    widget_hide_different,
    editor_widget_count
};

/// SubMode choice values.
enum editor_submode_value : int32_t { submode_assign, submode_raise_only, submode_lower_only };

/// The panel's widget records; values persist from one track to the next.
extern button mode_buttons[tool_count];
extern setting editor_submode;
extern button save_button;
extern setting editor_zoom, editor_strength, editor_brush_focus, editor_radius;
extern setting billboard_spacing, billboard_height;
extern button new_gradient_button, copy_gradient_button;
extern setting segment_type_choice, granularity_slider;
extern button set_from_terrain_button, flatten_button;
extern button set_switch_point_button, clear_switch_point_button;
extern setting tile_slider;
extern setting decal_spacing, decal_orientation, hide_different;
/// The hit rectangle of every widget in widget order, NULL-terminated.
extern widget_rect *const editor_widget_rects[editor_widget_count + 1];

// ---------------------------------------------------------------------------
// Gradients.

struct gradient_point {
    float t;      ///< distance from the start along the axis, feet
    float height; ///< feet
};

/// Segment types: the type of point i shapes the segment from i to i + 1.
constexpr uint8_t segment_line = 0;
constexpr uint8_t segment_curve = 1;

/// A height profile along a straight axis on the ground.
struct gradient {
    float x0, z0;            ///< axis start, feet
    float x1, z1;            ///< axis end
    growable_array points;   ///< of gradient_point, t strictly increasing
    growable_array segment_types; ///< of uint8_t, one per point
};

// ---------------------------------------------------------------------------
// Editor state, made by read_edinfo and released by free_editor_data.

constexpr int32_t undo_ring_size = 8;
/// editor_drag holds this plus the widget number while a widget is held.
constexpr int32_t drag_widget = 0x10000;

/// One state of the terrain kept for undo.
struct undo_entry {
    uint8_t *shading;       ///< S x S RGB
    uint8_t *normal_shadow; ///< S x S RGB, only when the terrain has one
    float *heights;         ///< S x S
};

/// The terrain being edited (track_terrain); NULL without editor data.
extern terrain *editor_terrain;
/// Heights at the last undo snapshot; strokes compute against them.
extern float *editor_base_heights;
/// 1 when the terrain changed since the last snapshot.
extern int32_t undo_snapshot_pending;
/// World x, z at the centre of the window.
extern float editor_view_centre[2];
/// 0 none, 1 a stroke with the primary button, drag_widget + widget.
extern int32_t editor_drag;
/// The secondary button is held.
extern int32_t editor_panning;
/// Pointer position (pixels) at the last pan step.
extern float editor_pan_anchor[2];
/// Ticks since the stroke began.
extern int32_t editor_tick_count;
/// Current tool, 0..15.
extern int32_t editor_tool;
/// What a press grabbed: 0 nothing, 1 the object or start, 2 the second handle.
extern int32_t editor_handle;
/// Timing gate of the switch-point buttons and gate dragging, -1 none.
extern int32_t selected_checkpoint;
/// Of gradient.
extern growable_array gradients;
extern int32_t selected_gradient, selected_point;
extern int32_t selected_billboard, last_placed_billboard;
extern int32_t selected_statue;
extern int32_t selected_decal;
/// Trailing point of a Smudge stroke.
extern float smudge_point[2];
/// Panel widget under the pointer, -1 none.
extern int32_t editor_focus;
/// Pointer position when editor_focus was last computed.
extern int32_t editor_last_pointer[2];
extern undo_entry undo_ring[undo_ring_size];
/// Ring entry written next, and the number of valid entries.
extern int32_t undo_index, undo_levels;
/// The status line at the bottom of the panel.
extern char editor_status[64];

// ---------------------------------------------------------------------------
// Shared steps (editor_state.cpp).

void set_editor_status(const char *text);
/// World units the window height shows: W / 2^Zoom.
float editor_view_height();
/// World units per pixel.
float editor_pixel_size();
/// Marker unit u = max(1, view height x 0.01); the pick radius is u / 2.
float editor_marker_unit();
float editor_pick_radius();
/// Brush radius R = Radius x pixel size, and the inner radius R x Focus.
float editor_brush_radius();
float editor_inner_radius();
/// Brush amount A = 2^Strength.
float editor_amount();
/// Distance of two ground points in x and z.
float ground_distance(float ax, float az, float bx, float bz);
/// The point (x, z) lies within the pick radius of P.
bool within_pick(float x, float z, const float P[2]);
/// The rotation handle of an object at (x, z) turned by an angle of this
/// sine and cosine: 4 marker units behind it.
void rotation_handle(float x, float z, float sin_angle, float cos_angle, float out[2]);
/// Pointer pixels to world x, z (screen up is -z).
void screen_to_world(int32_t px, int32_t py, float out[2]);
/// The pointer's world point.
void pointer_world(float out[2]);
/// Copy the heights (and the shading) into the ring when they changed since
/// the last snapshot; the caller sets the status.
void take_undo_snapshot();
/// Backspace: step back one state of the ring.
void undo_terrain_edit();

// ---------------------------------------------------------------------------
// Input (editor_input.cpp).

/// Act on the panel widget editor_focus for a key.
void activate_editor_widget(int32_t key);
/// Save every track file the editor changes; status "Saved!" or "Save failed!".
void save_edited_track();
/// Recompute editor_focus when the pointer moved.
void update_editor_focus();
/// While a widget is held: act on it again with the drag key when the
/// pointer is still over it (a slider follows the pointer).
void activate_held_widget();

// ---------------------------------------------------------------------------
// Brushes (brush_strokes.cpp).

/// The samples Snap changes with the pointer at world P: columns block[0]
/// to block[2], rows block[1] to block[3], in the grid. Returns k, the
/// block being 2^k samples a side before the grid's edge cuts it.
int32_t snap_block(const terrain *t, const float P[2], int32_t block[4]);

/// Height of the base surface simplified to `level` (0..n) at sample
/// (column j, row i).
float editor_mesh_height(const terrain *t, int32_t level, int32_t j, int32_t i);
/// The same at a world point.
float editor_mesh_height_at(const terrain *t, int32_t level, float x, float z);
/// Give neighbour tile (tx, tz) the material m at the corners in the mask.
void match_tile_corners(terrain *t, int32_t tx, int32_t tz, int32_t m, int32_t mask);

// ---------------------------------------------------------------------------
// Gradients (gradients.cpp). Each works on selected_gradient and does
// nothing (or gives 0) without one.

/// The selected gradient, or NULL.
gradient *selected_gradient_record();
/// Length of a gradient's axis, feet.
float gradient_axis_length(const gradient *g);
/// Points of a gradient and their count.
gradient_point *gradient_points(const gradient *g);
uint8_t *gradient_types(const gradient *g);
int32_t gradient_point_count(const gradient *g);
/// Append a gradient from the window centre 50 ft along +x, select it, flatten it.
void new_gradient();
/// Points (0, 0) and (axis length, 0), both Line.
void flatten_gradient();
void copy_gradient();
void set_gradient_from_terrain();
float gradient_point_slope(int32_t i);
float gradient_curve_value(int32_t segment, float fraction);
float gradient_profile_value(float t);
float linear_gradient_value(float x, float z);
float radial_gradient_value(float x, float z);
/// Mode 9 press, drag and release with a grabbed handle.
void gradient_placement_press();
void gradient_placement_drag();
void gradient_placement_release();
/// Mode 10 press and drag.
void gradient_edit_pick();
void gradient_edit_drag();
/// The Segment Type choice changed: the selected point takes it.
void apply_segment_type();
/// Free every gradient's arrays and the list.
void free_gradients();

// ---------------------------------------------------------------------------
// Object tools (object_tools.cpp, decal_tools.cpp).

/// A gate's direction handle, at its radius along its direction; false
/// when the direction has no length.
bool gate_handle(const checkpoint &c, float out[2]);
/// Mode 11: the press picks a gate or its direction handle; the drag moves
/// the gate or sets its direction and radius.
void gate_press();
void gate_drag();
/// The panel's report of the selected gate's lap entries.
const char *switch_point_text();
/// Mode 12: pick or copy, paint copies along the stroke, delete one.
void billboard_press();
void billboard_drag();
void delete_billboard();
/// Texture name of the selected billboard; NULL without one.
const char *selected_billboard_texture_name();
/// Mode 13: pick a statue or its rotation handle, move or turn it, delete
/// the file statue under the pointer, copy the selected one to the pointer
/// ('d'), spread the statues after it evenly towards the last ('i').
void pick_statue();
void statue_drag();
void delete_statue();
void place_statue_copy();
void interpolate_statues();
/// Mode 15: pick a decal or its rotation handle, else paint; move, turn or
/// paint along the stroke; a copy of the selected decal at the pointer
/// (`step` 0) or one spacing step toward it (`step` 1); delete the decals
/// within `radius` ft of the pointer.
void pick_decal();
void decal_drag();
void place_decal_copy(int32_t step);
void delete_decals(float radius);

// ---------------------------------------------------------------------------
// Files (editor_files.cpp).

/// The height range the track's terrain.png holds its samples in: the
/// range it was read with, or written with by the last save.
extern float terrain_file_range[2];
/// Take the terrain record's range as the file's (after a load or a save).
void note_terrain_file_range();
/// Read the track's edinfo into the gradient list.
void read_edinfo_file();
/// Write the track's edinfo; 1 on success.
int write_edinfo();
/// Write the track's track.pov into the user folder; 1 on success.
int export_pov_scene();
/// A name as a POV-Ray identifier: its base name without the extension,
/// non-alphanumerics as '_', a leading digit after '_'.
void write_pov_identifier(stream *s, const char *name);

// ---------------------------------------------------------------------------
// Drawing (editor_drawing.cpp, editor_panel.cpp).

/// The tool panel over the picture; P is the pointer's world point.
void draw_editor_panel(const float P[2]);
