// The editor's state: the panel's widgets, the view and brush sizes, the undo
// ring, and the set-up and release around a loaded terrain.
#include "editor/editor_local.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The order must match editor_submode_value, as the choice is stored as an index.
const char *const submode_options[] = {"Assign", "Raise Only", "Lower Only"};
// The order must match segment_line (0) and segment_curve (1).
const char *const segment_options[] = {"Line", "Curve"};
const char *const orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
const char *const hide_options[] = {"No", "Yes"};

// Fills the record by position, so the arguments must follow the field order of `setting`. A
// slider has no option list.
constexpr setting slider(const char *label, double value, double step, double low, double high)
{
    return setting{nullptr, label, setting_slider, value, step, low, high, nullptr, 0, nullptr, 0, 0, 0, {}, 0, 0};
}

// N is deduced from the array, so the option count follows the list when an entry is added.
template <int32_t N> constexpr setting choice(const char *label, const char *const (&options)[N])
{
    return setting{nullptr, label, setting_choice, 0, 0, 0, 0, options, N, nullptr, 0, 0, 0, {}, 0, 0};
}

} // namespace

// Indexed by editor_mode, so the labels must stay in that order.
button mode_buttons[tool_count] = {
    {"Raise", {}},
    {"Lower", {}},
    {"Smooth", {}},
    {"Smudge", {}},
    {"Snap", {}},
    {"Gradient Linear Paint", {}},
    {"Gradient Linear Add", {}},
    {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}},
    {"Gradient Placement", {}},
    {"Gradient Edit", {}},
    {"Timing Gate", {}},
    {"Billboards", {}},
    {"Statues", {}},
    {"Tilemap Edit", {}},
    {"Decals", {}},
};
setting editor_submode = choice("SubMode", submode_options);
button save_button = {"Save", {}};
// An exponent of two: at 1 the window height shows half the world width, at -3 eight times it, and
// at 8 a 256th.
setting editor_zoom = slider("Zoom", 1, 0.125, -3, 8);
// Also an exponent: the default 3 gives an amount of 8, and the range runs from 1/32 to 32.
setting editor_strength = slider("Strength", 3, 0.25, -5, 5);
setting editor_brush_focus = slider("Focus", 0.5, 0.03125, 0, 1);
// Measured in pixels, so the brush keeps its size on screen while its size on the ground changes
// with the zoom.
setting editor_radius = slider("Radius", 64, 1, 1, 128);
setting billboard_spacing = slider("Spacing", 1, 0.25, 0.25, 1000);
setting billboard_height = slider("Height", 0, 0.25, -50, 50);
button new_gradient_button = {"New Gradient", {}};
button copy_gradient_button = {"Copy Gradient", {}};
setting segment_type_choice = choice("Segment Type", segment_options);
setting granularity_slider = slider("Granularity", 0, 0.0625, 0, 1);
button set_from_terrain_button = {"Set From Terrain", {}};
button flatten_button = {"Flatten", {}};
button set_switch_point_button = {"Set AI Switch Point", {}};
button clear_switch_point_button = {"Clear AI Switch Point", {}};
// The upper limit here is a placeholder until read_edinfo sets it to the terrain's last plain
// tile.
setting tile_slider = slider("Tile", 0, 1, 0, 255);
setting decal_spacing = slider("Spacing", 0.75, 0.0625, 0.25, 4);
setting decal_orientation = choice("Orientation", orientation_options);
setting hide_different = choice("Hide different", hide_options);

// Must follow editor_widget exactly, because the panel indexes it by widget number. A new widget
// needs an entry at the same place in both lists.
widget_rect *const editor_widget_rects[editor_widget_count + 1] = {
    &mode_buttons[0].rect,  &mode_buttons[1].rect,  &mode_buttons[2].rect,  &mode_buttons[3].rect,
    &mode_buttons[4].rect,  &mode_buttons[5].rect,  &mode_buttons[6].rect,  &mode_buttons[7].rect,
    &mode_buttons[8].rect,  &mode_buttons[9].rect,  &mode_buttons[10].rect, &mode_buttons[11].rect,
    &mode_buttons[12].rect, &mode_buttons[13].rect, &mode_buttons[14].rect, &mode_buttons[15].rect,
    &editor_submode.rect,   &save_button.rect,      &editor_zoom.rect,      &editor_strength.rect,
    &editor_brush_focus.rect, &editor_radius.rect,  &billboard_spacing.rect, &billboard_height.rect,
    &new_gradient_button.rect, &copy_gradient_button.rect, &segment_type_choice.rect,
    &granularity_slider.rect, &set_from_terrain_button.rect, &flatten_button.rect,
    &set_switch_point_button.rect, &clear_switch_point_button.rect, &tile_slider.rect,
    &decal_spacing.rect,    &decal_orientation.rect, &hide_different.rect, nullptr,
};

terrain *editor_terrain;
// Owned here: allocated by read_edinfo and released by free_editor_data.
float *editor_base_heights;
int32_t undo_snapshot_pending;
float editor_view_centre[2];
int32_t editor_drag;
int32_t editor_panning;
float editor_pan_anchor[2];
int32_t editor_tick_count;
int32_t editor_tool;
int32_t editor_handle;
int32_t selected_checkpoint = -1;
growable_array gradients;
int32_t selected_gradient = -1, selected_point = -1;
int32_t selected_billboard, last_placed_billboard = -1;
int32_t selected_statue;
int32_t selected_decal;
float smudge_point[2];
int32_t editor_focus = -1;
// No pointer reading matches this, so the first event computes the focus.
int32_t editor_last_pointer[2] = {INT32_MIN, INT32_MIN};
// The buffers stay null until read_edinfo allocates them for the terrain's size.
undo_entry undo_ring[undo_ring_size];
int32_t undo_index, undo_levels;
char editor_status[64] = "OK";

// Text longer than 63 characters is cut. Passing it through "%s" keeps a percent sign in the text
// literal.
void set_editor_status(const char *text)
{
    snprintf(editor_status, sizeof editor_status, "%s", text);
}

// ---------------------------------------------------------------------------
// View and brush sizes.

namespace {

// Gives 0 without a terrain, which makes the view height 0 too.
float world_width()
{
    return editor_terrain ? editor_terrain->world_width : 0.0f;
}

// A window not opened yet has no height; one pixel keeps the sizes finite.
int32_t window_pixels_high()
{
    return window_height > 0 ? window_height : 1;
}

} // namespace

// A world 4096 wide at zoom 1 gives 2048.
float editor_view_height()
{
    return world_width() / std::exp2((float)editor_zoom.value);
}

float editor_pixel_size()
{
    return editor_view_height() / (float)window_pixels_high();
}

// The floor of 1 takes over once the view is less than 100 high, so markers and the pick radius
// don't shrink away when zoomed in.
float editor_marker_unit()
{
    return std::max(1.0f, editor_view_height() * 0.01f);
}

float editor_pick_radius()
{
    return editor_marker_unit() * 0.5f;
}

float editor_brush_radius()
{
    return (float)editor_radius.value * editor_pixel_size();
}

float editor_inner_radius()
{
    return editor_brush_radius() * (float)editor_brush_focus.value;
}

float editor_amount()
{
    return std::exp2((float)editor_strength.value);
}

float ground_distance(float ax, float az, float bx, float bz)
{
    const float dx = ax - bx, dz = az - bz;
    return std::sqrt(dx * dx + dz * dz);
}

bool within_pick(float x, float z, const float P[2])
{
    return ground_distance(x, z, P[0], P[1]) <= editor_pick_radius();
}

// The angle's forward direction is (sin, cos) in x and z, and the handle lies opposite. At angle 0
// with a marker unit of 10 it is at z - 40.
void rotation_handle(float x, float z, float sin_angle, float cos_angle, float out[2])
{
    const float reach = 4.0f * editor_marker_unit();
    out[0] = x - reach * sin_angle;
    out[1] = z - reach * cos_angle;
}

// Both axes divide by the window height, as a pixel covers the same distance across and down. With
// a view of 2000 in a window 1000 high, 100 pixels right of the centre is 200 further along x.
void screen_to_world(int32_t px, int32_t py, float out[2])
{
    const float view = editor_view_height(), high = (float)window_pixels_high();
    out[0] = (float)(px - window_width / 2) / high * view + editor_view_centre[0];
    out[1] = (float)(py - window_height / 2) / high * view + editor_view_centre[1];
}

void pointer_world(float out[2])
{
    screen_to_world(mouse_x, mouse_y, out);
}

// ---------------------------------------------------------------------------
// The undo ring.

namespace {

// Widened before multiplying, so a large grid can't overflow 32-bit arithmetic.
size_t sample_count(const terrain *t)
{
    return (size_t)t->samples * (size_t)t->samples;
}

// The entry's buffers must already hold this terrain's sample count. The normal shadow is copied
// when both sides have one.
void store_entry(undo_entry *e, const terrain *t)
{
    const size_t n = sample_count(t);
    memcpy(e->heights, t->heights, n * sizeof(float));
    memcpy(e->shading, t->shading, 3 * n);
    if (e->normal_shadow && t->normal_shadow)
        memcpy(e->normal_shadow, t->normal_shadow, 3 * n);
}

} // namespace

// Does nothing unless a change is pending, so repeated calls don't fill the ring with equal
// states. The terrain's heights also become the base the next stroke works from.
void take_undo_snapshot()
{
    terrain *t = editor_terrain;
    if (!undo_snapshot_pending || !t || !editor_base_heights)
        return;
    undo_snapshot_pending = 0;
    memcpy(editor_base_heights, t->heights, sample_count(t) * sizeof(float));
    store_entry(&undo_ring[undo_index], t);
    // undo_index moves past the entry just written. Once eight are valid, the next write replaces
    // the oldest and the count stays at 8, which leaves seven steps back.
    undo_index = (undo_index + 1) % undo_ring_size;
    undo_levels = std::min(undo_levels + 1, undo_ring_size);
}

void undo_terrain_edit()
{
    terrain *t = editor_terrain;
    // Stores an unsaved edit first, so the newest entry is the terrain as it stands and the one
    // before it is the state to return to.
    take_undo_snapshot();
    set_editor_status("OK");
    if (!t || !editor_base_heights)
        return;
    // One entry is just the current state, so going back needs two.
    if (undo_levels < 2) {
        set_editor_status("No more undo levels!");
        return;
    }
    // Drops the newest entry, then reads the one before it without removing it. With A and B in
    // entries 0 and 1, undo_index goes from 2 to 1 and entry 0, A, is restored. Adding the ring
    // size before the modulo keeps the index from going negative.
    undo_levels -= 1;
    undo_index = (undo_index + undo_ring_size - 1) % undo_ring_size;
    const undo_entry &e = undo_ring[(undo_index + undo_ring_size - 1) % undo_ring_size];
    const size_t n = sample_count(t);
    // The base heights go back along with the terrain, or the next stroke would compute from the
    // undone state.
    memcpy(editor_base_heights, e.heights, n * sizeof(float));
    memcpy(t->heights, e.heights, n * sizeof(float));
    memcpy(t->shading, e.shading, 3 * n);
    if (e.normal_shadow && t->normal_shadow)
        memcpy(t->normal_shadow, e.normal_shadow, 3 * n);
    undo_snapshot_pending = 0;
    note_terrain_height_change(t);
    // The rectangle covers the whole grid, since an undo may change samples anywhere.
    invalidate_terrain_textures(t, 0, 0, t->samples - 1, t->samples - 1);
    set_editor_status("Undo!");
}

// ---------------------------------------------------------------------------
// Set-up and release.

namespace {

// Tiles from index 0 on that are their own material at every corner.
int32_t count_plain_tiles(const terrain *t)
{
    int32_t count = 0;
    while (count < t->tile_count && count < tile_table_size) {
        const uint32_t code = (uint32_t)t->tile_codes[count];
        if ((int32_t)((code >> 8) & 0xff) != count || (int32_t)((code >> 16) & 0xff) != count)
            break;
        count++;
    }
    return count;
}

} // namespace

// Old data is released before the check, so a terrain without heights or shading leaves the editor
// with no terrain. The terrain is borrowed, not owned.
void read_edinfo(terrain *t)
{
    free_editor_data();
    if (!t || !t->heights || !t->shading)
        return;
    editor_terrain = t;
    editor_drag = 0;
    editor_panning = 0;
    editor_tick_count = 0;
    editor_tool = tool_raise;
    editor_handle = 0;
    selected_checkpoint = -1;
    selected_gradient = -1;
    selected_point = -1;
    // Must come before read_edinfo_file, which fills this list.
    growable_init(&gradients, sizeof(gradient));
    editor_view_centre[0] = editor_view_centre[1] = t->world_width / 2;
    selected_billboard = 0;
    last_placed_billboard = -1;
    selected_statue = 0;
    selected_decal = 0;
    editor_focus = -1;
    editor_last_pointer[0] = editor_last_pointer[1] = INT32_MIN;

    const size_t n = sample_count(t);
    for (undo_entry &e : undo_ring) {
        e.shading = (uint8_t *)xmalloc(3 * n);
        // A null pointer here marks a terrain without a normal shadow, and the copying steps test
        // for it.
        e.normal_shadow = t->normal_shadow ? (uint8_t *)xmalloc(3 * n) : nullptr;
        e.heights = (float *)xmalloc(n * sizeof(float));
    }
    undo_index = 0;
    undo_levels = 0;

    editor_base_heights = (float *)xmalloc(n * sizeof(float));
    // Forces a first snapshot of the loaded terrain, the state the earliest undo returns to. It
    // needs editor_terrain, the base heights and the ring buffers in place.
    undo_snapshot_pending = 1;
    take_undo_snapshot();
    set_editor_status("OK");

    // With 5 plain tiles the slider ends at 4, and with none at 0. The value is clamped because it
    // persists from the previous track and may exceed the new limit.
    tile_slider.max = std::max(0, count_plain_tiles(t) - 1);
    tile_slider.value = std::clamp(tile_slider.value, tile_slider.min, tile_slider.max);

    read_edinfo_file();
}

// Also runs at the start of read_edinfo, when nothing may be allocated yet; freeing null buffers
// is harmless.
void free_editor_data()
{
    free(editor_base_heights);
    editor_base_heights = nullptr;
    for (undo_entry &e : undo_ring) {
        free(e.shading);
        free(e.normal_shadow);
        free(e.heights);
        // Clears the freed pointers, so a second call doesn't free them again.
        e = undo_entry{};
    }
    free_gradients();
    // Just forgets the terrain; its memory is not freed here.
    editor_terrain = nullptr;
    editor_drag = 0;
    editor_panning = 0;
    undo_snapshot_pending = 0;
    undo_index = undo_levels = 0;
}
