// The object tools of the Timing Gate, Billboards and Statues modes: picking,
// moving and turning gates and statues, painting billboards along a stroke,
// copying, interpolating and deleting. The objects are the track's own
// records; their writers save them.
#include "editor/editor_local.h"
#include "core/model.h"
#include "core/shape.h"
#include "core/texture.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr float pi = 3.14159265358979f;
/// Statues at or above this angle turn to face the camera.
constexpr float camera_facing_angle = 3.25f;

// With no terrain loaded, editing counts as locked.
bool editing_locked()
{
    return !editor_terrain || editor_terrain->locked;
}

void mark_modified()
{
    if (editor_terrain)
        editor_terrain->modified = 1;
}

// A name of a cache entry copied out, since loading the copy may move the
// cache (NULL stays NULL).
const char *copy_name(std::string &buffer, const char *name)
{
    if (!name)
        return nullptr;
    // The result points into `buffer`, so the caller must keep that string alive and unchanged
    // while the name is in use.
    buffer = name;
    return buffer.c_str();
}

// After removing element `removed`, a selection index moves down when it
// lay after it and becomes -1 when it was the one removed.
void follow_removal(int32_t *selection, int32_t removed)
{
    // With the selection at 5, removing 3 moves it to 4 so that it still means the same element.
    // Removing 5 clears it, and removing 7 leaves it alone.
    if (*selection == removed)
        *selection = -1;
    else if (*selection > removed)
        *selection -= 1;
}

// ---------------------------------------------------------------------------
// Timing gates.

checkpoint *selected_gate()
{
    if (!checkpoints || selected_checkpoint < 0 || selected_checkpoint >= checkpoint_count)
        return nullptr;
    return &checkpoints[selected_checkpoint];
}

// ---------------------------------------------------------------------------
// Billboards.

billboard *billboard_list()
{
    return (billboard *)billboards.data;
}

bool valid_billboard(int32_t index)
{
    return billboards.data && index >= 0 && index < billboards.count;
}

// The first billboard within `radius` of P (strictly closer with `strict`),
// searched once through the list, cyclically from the one after the
// selection; -1 when none.
int32_t find_billboard(const float P[2], float radius, bool strict)
{
    const int32_t count = billboards.data ? billboards.count : 0;
    for (int32_t k = 1; k <= count; k++) {
        // With four billboards and 2 selected the order is 3, 0, 1, 2, so the selection itself
        // comes last and repeated presses step through overlapping billboards. With -1 selected it
        // starts at 0. The sum is 64-bit so that it can't overflow.
        int32_t index = (int32_t)(((int64_t)selected_billboard + k) % count);
        if (index < 0)
            index += count;
        const billboard &b = billboard_list()[index];
        const float d = ground_distance(b.x, b.z, P[0], P[1]);
        if (strict ? d < radius : d <= radius)
            return index;
    }
    return -1;
}

// A copy of the selected billboard standing at P; it becomes the one placed last.
void place_billboard_copy(const float P[2])
{
    if (!valid_billboard(selected_billboard))
        return;
    // Copied by value, since adding to the list may move the storage that a reference would point
    // into.
    const billboard source = billboard_list()[selected_billboard];
    std::string name;
    const int32_t index = add_billboard(P[0], source.height_offset, P[1], source.height, source.width_factor,
                                        copy_name(name, source.texture ? get_texture_name((uint32_t)source.texture)
                                                                       : nullptr));
    if (!valid_billboard(index))
        return;
    billboard &b = billboard_list()[index];
    // The colour isn't among the arguments of add_billboard, so it is carried over afterwards.
    b.r = source.r;
    b.g = source.g;
    b.b = source.b;
    // The selection stays on the source, which goes on serving as the pattern for the stroke,
    // while billboard_drag measures its spacing from this new one.
    last_placed_billboard = index;
}

// ---------------------------------------------------------------------------
// Statues.

statue *statue_list()
{
    return (statue *)statues.data;
}

bool valid_statue(int32_t index)
{
    return statues.data && index >= 0 && index < statues.count;
}

// The statue grid cells a statue is filed in, x0, z0, x1, z1; none (-1)
// for one without a shape, which the grid leaves out.
void statue_cells(const statue &s, int32_t out[4])
{
    if (!s.shape) {
        out[0] = out[1] = out[2] = out[3] = -1;
        return;
    }
    // The cells of the square around the statue that its shape's radius spans. statue_drag
    // compares these before and after a move to see whether the grid must be rebuilt.
    const float r = get_shape_radius(s.shape);
    out[0] = statue_grid_cell(s.x - r);
    out[1] = statue_grid_cell(s.z - r);
    out[2] = statue_grid_cell(s.x + r);
    out[3] = statue_grid_cell(s.z + r);
}

void statue_handle(const statue &s, float out[2])
{
    // The sine goes to x and the cosine to z, matching the order in which statue_drag hands x and
    // z to atan2.
    rotation_handle(s.x, s.z, std::sin(s.angle), std::cos(s.angle), out);
}

} // namespace

// ---------------------------------------------------------------------------
// Timing gates (mode 11).

bool gate_handle(const checkpoint &c, float out[2])
{
    // Only the ground part of the direction counts. It has to be normalised here because gate_drag
    // stores it at full length. A gate at (0, 0) with direction (3, 4) and radius 10 has its
    // handle at (6, 8).
    const float length = std::sqrt(c.direction[0] * c.direction[0] + c.direction[2] * c.direction[2]);
    // A direction with no ground part gives no handle, and `out` is left unset, so callers must
    // check the result first.
    if (!(length > 0.0f))
        return false;
    out[0] = c.position[0] + c.direction[0] / length * c.radius;
    out[1] = c.position[2] + c.direction[2] / length * c.radius;
    return true;
}

// Takes hold of a gate by its centre (handle 1) or its direction handle (handle 2). If neither is
// near the pointer, it only selects a gate whose area was pressed.
void gate_press()
{
    float P[2];
    pointer_world(P);
    for (int32_t k = 0; checkpoints && k < checkpoint_count; k++) {
        const checkpoint &c = checkpoints[k];
        float handle[2];
        // Gates are tried in list order, the centre before the handle, so an earlier gate's handle
        // wins over a later gate's centre.
        if (within_pick(c.position[0], c.position[2], P)) {
            selected_checkpoint = k;
            editor_handle = 1;
            return;
        }
        if (gate_handle(c, handle) && within_pick(handle[0], handle[1], P)) {
            selected_checkpoint = k;
            editor_handle = 2;
            return;
        }
    }
    editor_handle = 0;
    selected_checkpoint = -1;
    // Runs only after the handles of all gates have missed, so a large gate area doesn't hide a
    // handle lying inside it. The handle stays 0, which means a drag afterwards moves nothing.
    for (int32_t k = 0; checkpoints && k < checkpoint_count; k++) {
        const checkpoint &c = checkpoints[k];
        const float dx = P[0] - c.position[0], dz = P[1] - c.position[2];
        // The area is the half disc in front of the gate: within the radius and on the side the
        // direction points to. A gate at (0, 0) facing +x with radius 10 is hit at (5, 3) but not
        // at (-5, 3).
        if (ground_distance(P[0], P[1], c.position[0], c.position[2]) <= c.radius &&
            dx * c.direction[0] + dz * c.direction[2] > 0.0f) {
            selected_checkpoint = k;
            return;
        }
    }
}

void gate_drag()
{
    checkpoint *c = selected_gate();
    if (!c || editing_locked())
        return;
    float P[2];
    pointer_world(P);
    if (editor_handle == 1) {
        c->position[0] = P[0];
        c->position[1] = 0.0f;
        c->position[2] = P[1];
        mark_modified();
    } else if (editor_handle == 2) {
        const float dx = P[0] - c->position[0], dz = P[1] - c->position[2];
        const float length = std::sqrt(dx * dx + dz * dz);
        // On the gate itself the pointer gives no direction: the old one stays.
        if (!(length > 0.0f))
            return;
        // One drag sets both facing and size: the direction is the raw offset to the pointer and
        // the radius is its length, which puts the handle under the pointer.
        c->direction[0] = dx;
        c->direction[1] = 0.0f;
        c->direction[2] = dz;
        c->radius = length;
        mark_modified();
    }
}

// Looks through the first lap and the normal lap together. A gate can occur several times, once
// for each time it is passed, and its occurrences may differ.
const char *switch_point_text()
{
    bool plain = false, marked = false;
    for (int32_t k = 0; lap_sequence && selected_checkpoint >= 0 && k < first_lap_length + normal_lap_length; k++) {
        // An entry is either the gate's index or that index plus `not_switch_point`. For gate 3, a
        // 3 counts as a switch point and 3 + not_switch_point as none.
        if (lap_sequence[k] == selected_checkpoint)
            plain = true;
        else if (lap_sequence[k] == selected_checkpoint + not_switch_point)
            marked = true;
    }
    if (plain && marked)
        return "Switch Point: Mixed";
    if (plain)
        return "Switch Point: Yes";
    if (marked)
        return "Switch Point: No";
    return "Gate not referenced";
}

// ---------------------------------------------------------------------------
// Billboards (mode 12).

void billboard_press()
{
    float P[2];
    pointer_world(P);
    // A billboard under the pointer is selected; on empty ground a copy of the selected one is
    // placed, which begins a stroke.
    const int32_t found = find_billboard(P, editor_pick_radius(), false);
    if (found >= 0) {
        selected_billboard = found;
        // Clearing this keeps billboard_drag from painting after a press that only picked.
        last_placed_billboard = -1;
        const double offset = billboard_list()[found].height_offset;
        // The slider gets the offset limited to its range, while the billboard keeps its own
        // value.
        billboard_height.value = offset < billboard_height.min   ? billboard_height.min
                                 : offset > billboard_height.max ? billboard_height.max
                                                                 : offset;
        return;
    }
    place_billboard_copy(P);
}

void billboard_drag()
{
    if (!valid_billboard(selected_billboard) || !valid_billboard(last_placed_billboard))
        return;
    float P[2];
    pointer_world(P);
    const billboard &last = billboard_list()[last_placed_billboard];
    // The slider counts in billboard widths. A height of 10, a width factor of 0.5 and a slider
    // value of 2 give a spacing of 10 units.
    const float spacing = last.width_factor * last.height * (float)billboard_spacing.value;
    // The pointer must be far enough from the last copy and also from every other billboard, so a
    // stroke that crosses itself doesn't pile them up. The search is strict, so one standing
    // exactly at the spacing doesn't block.
    if (!(ground_distance(P[0], P[1], last.x, last.z) >= spacing) || find_billboard(P, spacing, true) >= 0)
        return;
    place_billboard_copy(P);
}

void delete_billboard()
{
    float P[2];
    pointer_world(P);
    const int32_t found = find_billboard(P, editor_pick_radius(), false);
    // Billboards before `first_file_billboard` can't be deleted here. The second test catches a
    // miss, which is -1.
    if (found < first_file_billboard || !valid_billboard(found))
        return;
    growable_remove(&billboards, found);
    // Two sort entries per billboard.
    if (billboard_order.count >= 2)
        billboard_order.count -= 2;
    // Both indices are adjusted, since either may lie after the removed element or be that
    // element.
    follow_removal(&selected_billboard, found);
    follow_removal(&last_placed_billboard, found);
}

const char *selected_billboard_texture_name()
{
    if (!valid_billboard(selected_billboard))
        return nullptr;
    const billboard &b = billboard_list()[selected_billboard];
    return b.texture ? get_texture_name((uint32_t)b.texture) : nullptr;
}

// ---------------------------------------------------------------------------
// Statues (mode 13).

void pick_statue()
{
    float P[2];
    pointer_world(P);
    const int32_t count = statues.data ? statues.count : 0;
    // All centres are tried before any rotation handle, so a statue can be grabbed even where a
    // neighbour's handle overlaps it.
    for (int32_t k = 0; k < count; k++)
        if (within_pick(statue_list()[k].x, statue_list()[k].z, P)) {
            editor_handle = 1;
            selected_statue = k;
            return;
        }
    for (int32_t k = 0; k < count; k++) {
        float handle[2];
        statue_handle(statue_list()[k], handle);
        if (within_pick(handle[0], handle[1], P)) {
            editor_handle = 2;
            selected_statue = k;
            return;
        }
    }
    editor_handle = 0;
    selected_statue = -1;
}

void statue_drag()
{
    if (!valid_statue(selected_statue) || editing_locked())
        return;
    float P[2];
    pointer_world(P);
    statue &s = statue_list()[selected_statue];
    if (editor_handle == 1) {
        int32_t before[4], after[4];
        // Must be taken before the position changes, as it is what the new cells are compared
        // with.
        statue_cells(s, before);
        s.x = P[0];
        s.z = P[1];
        snap_statue_to_terrain(&s);
        // The grid changes only when the statue enters other cells.
        statue_cells(s, after);
        if (!std::equal(before, before + 4, after))
            rebuild_statue_grid();
        mark_modified();
    } else if (editor_handle == 2 && s.angle < camera_facing_angle) {
        // Measured from the pointer towards the statue. The result lies between -pi and pi, below
        // the camera-facing limit of 3.25, so turning a statue can't make it face the camera.
        const float angle = std::atan2(s.x - P[0], s.z - P[1]);
        // An angle at or below -2 pi marks a statue that stands upright.
        s.angle = s.angle > -2.0f * pi ? angle : angle - 4.0f * pi;
        snap_statue_to_terrain(&s);
        mark_modified();
    }
}

// Deletes the first statue under the pointer, starting at `first_file_statue`; those before it are
// passed over. A negative start counts as 0.
void delete_statue()
{
    if (editing_locked() || !statues.data)
        return;
    float P[2];
    pointer_world(P);
    for (int32_t k = first_file_statue < 0 ? 0 : first_file_statue; k < statues.count; k++) {
        statue &s = statue_list()[k];
        if (!within_pick(s.x, s.z, P))
            continue;
        // The shape is freed with its statue and must go before the removal, which overwrites or
        // drops the record holding the pointer. The mesh and texture are not freed here.
        free(s.shape);
        s.shape = nullptr;
        growable_remove(&statues, k);
        follow_removal(&selected_statue, k);
        // Later statues have moved down by one, so the grid is built anew from the shortened list.
        rebuild_statue_grid();
        mark_modified();
        return;
    }
}

void place_statue_copy()
{
    if (!valid_statue(selected_statue) || editing_locked())
        return;
    float P[2];
    pointer_world(P);
    // A copy by value, so its fields stay valid while add_statue works on the list. The angle is
    // passed as stored, which carries over the upright and camera-facing marks.
    const statue source = statue_list()[selected_statue];
    std::string model_name, texture_name, shape_name;
    add_statue(P[0], source.height_offset, P[1], source.angle,
               copy_name(model_name, source.mesh ? get_model_name(source.mesh) : nullptr),
               copy_name(texture_name, source.texture ? get_texture_name((uint32_t)source.texture) : nullptr),
               copy_name(shape_name, source.shape ? get_shape_name(source.shape) : nullptr));
    rebuild_statue_grid();
    mark_modified();
}

// Spaces the statues after the selected one evenly along a straight line to the last in the list.
// The two ends stay where they are, and the ones between keep their angles.
void interpolate_statues()
{
    if (!valid_statue(selected_statue) || editing_locked())
        return;
    const int32_t first = selected_statue, last = statues.count - 1;
    // Without at least one statue between the ends there is nothing to move.
    if (last - first < 2)
        return;
    statue *list = statue_list();
    // The whole run is checked before anything moves, so a mismatch leaves every statue in place.
    for (int32_t k = first + 1; k <= last; k++)
        if (list[k].mesh != list[first].mesh || list[k].texture != list[first].texture) {
            set_editor_status("Bad match for interpolate!");
            return;
        }
    const float span = (float)(last - first);
    for (int32_t k = first + 1; k < last; k++) {
        // With statue 2 selected out of seven, the last is 6 and the span 4, so statue 3 goes a
        // quarter of the way and statue 5 three quarters.
        const float f = (float)(k - first) / span;
        list[k].x = list[first].x + f * (list[last].x - list[first].x);
        list[k].z = list[first].z + f * (list[last].z - list[first].z);
        list[k].y = 0.0f;
        snap_statue_to_terrain(&list[k]);
    }
    // Once after the loop is enough, since nothing inside it reads the grid cells.
    rebuild_statue_grid();
    mark_modified();
}
