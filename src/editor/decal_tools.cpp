// The Decals mode: picking, moving and turning decals, painting copies along
// a stroke in one of five orientations, and deleting. Every change goes
// through the terrain's decal grid, so the textures under it are remade.
#include "editor/editor_local.h"
#include "core/hash.h"
#include "track/track.h"

#include <cmath>

namespace {

constexpr float pi = 3.14159265358979f;

// Orientation choice values.
enum decal_orientation_value : int32_t { orient_copy, orient_random, orient_flow, orient_flow2, orient_uphill };

bool has_decal_list()
{
    return editor_terrain && editor_terrain->decals.data;
}

decal *decal_list()
{
    return (decal *)editor_terrain->decals.data;
}

int32_t decal_count()
{
    return has_decal_list() ? editor_terrain->decals.count : 0;
}

bool valid_decal(int32_t index)
{
    return index >= 0 && index < decal_count();
}

bool same_kind(const decal &a, const decal &b)
{
    return a.image == b.image && a.texture == b.texture;
}

// With "Hide different" Yes only decals of the selected one's kind are
// considered, and none without a selection.
bool considered(int32_t index)
{
    if (hide_different.value == 0)
        return true;
    return valid_decal(selected_decal) && same_kind(decal_list()[index], decal_list()[selected_decal]);
}

void decal_handle(const decal &d, float out[2])
{
    rotation_handle(d.x, d.z, d.sin_angle, d.cos_angle, out);
}

// Uniform in [-pi, pi).
float random_angle()
{
    return (float)random15() / 32768.0f * 2.0f * pi - pi;
}

void set_angle(decal &d, float angle)
{
    d.angle = angle;
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
}

// Decal `removed` has left the list and the grid: the later ones move down
// an index in the grid as in the list. The textures under them stay as
// they are, which rebuilding the grid would remake.
void renumber_grid_after_removal(terrain *t, int32_t removed)
{
    for (growable_array &cell : t->decal_grid) {
        int32_t *entries = (int32_t *)cell.data;
        for (int32_t k = 0; k < cell.count; k++)
            if (entries[k] > removed)
                entries[k] -= 1;
    }
}

} // namespace

void pick_decal()
{
    if (!has_decal_list())
        return;
    float P[2];
    pointer_world(P);
    for (int32_t k = 0; k < decal_count(); k++)
        if (considered(k) && within_pick(decal_list()[k].x, decal_list()[k].z, P)) {
            editor_handle = 1;
            selected_decal = k;
            return;
        }
    for (int32_t k = 0; k < decal_count(); k++) {
        float handle[2];
        decal_handle(decal_list()[k], handle);
        if (considered(k) && within_pick(handle[0], handle[1], P)) {
            editor_handle = 2;
            selected_decal = k;
            return;
        }
    }
    editor_handle = 0;
    place_decal_copy(0);
}

void decal_drag()
{
    if (!valid_decal(selected_decal))
        return;
    terrain *t = editor_terrain;
    float P[2];
    pointer_world(P);
    decal &d = decal_list()[selected_decal];
    if (editor_handle == 1) {
        if (std::fabs(P[0] - d.x) >= 0.001f || std::fabs(P[1] - d.z) >= 0.001f) {
            remove_decal_from_grid(t, selected_decal);
            d.x = P[0];
            d.z = P[1];
            add_decal_to_grid(t, selected_decal);
        }
    } else if (editor_handle == 2) {
        const float angle = std::atan2(d.x - P[0], d.z - P[1]);
        if (std::fabs(angle - d.angle) >= 0.001f) {
            remove_decal_from_grid(t, selected_decal);
            set_angle(d, angle);
            add_decal_to_grid(t, selected_decal);
        }
    } else {
        const float s = (float)decal_spacing.value * d.size;
        float reach = ground_distance(P[0], P[1], d.x, d.z);
        if ((int32_t)decal_orientation.value == orient_flow2) {
            const float tail_x = d.x - s * 0.5f * d.sin_angle, tail_z = d.z - s * 0.5f * d.cos_angle;
            reach = std::fmin(reach, ground_distance(P[0], P[1], tail_x, tail_z));
        }
        if (reach > s)
            place_decal_copy(0);
    }
}

void place_decal_copy(int32_t step)
{
    if (!valid_decal(selected_decal))
        return;
    terrain *t = editor_terrain;
    float P[2];
    pointer_world(P);
    const decal D = decal_list()[selected_decal];
    const float s = (float)decal_spacing.value * D.size;
    decal copy = D;
    if (step) {
        const float dx = P[0] - D.x, dz = P[1] - D.z, length = std::sqrt(dx * dx + dz * dz);
        // On the decal itself the pointer gives no direction to step in.
        if (!(length > 0.0f))
            return;
        copy.x = D.x + dx / length * s;
        copy.z = D.z + dz / length * s;
    } else {
        copy.x = P[0];
        copy.z = P[1];
    }
    switch ((int32_t)decal_orientation.value) {
    case orient_copy:
        break;
    case orient_random:
        set_angle(copy, random_angle());
        break;
    case orient_flow:
        set_angle(copy, std::atan2(-(P[0] - D.x), -(P[1] - D.z)));
        break;
    case orient_flow2: {
        // The copy continues the chain: its front end meets D's tail.
        const float tail_x = D.x - s * 0.5f * D.sin_angle, tail_z = D.z - s * 0.5f * D.cos_angle;
        set_angle(copy, std::atan2(-(P[0] - tail_x), -(P[1] - tail_z)));
        const float ex = s * 0.5f * copy.sin_angle, ez = s * 0.5f * copy.cos_angle;
        copy.x = step ? tail_x - ex : P[0] + ex;
        copy.z = step ? tail_z - ez : P[1] + ez;
        break;
    }
    case orient_uphill: {
        float n[3];
        terrain_triangle_normal(t, copy.x, copy.z, n);
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const float nx = length > 0.0f ? n[0] / length : 0.0f, nz = length > 0.0f ? n[2] / length : 0.0f;
        set_angle(copy, nx * nx + nz * nz >= 1.0f / 1024.0f ? std::atan2(nx, nz) : random_angle());
        break;
    }
    default:
        break;
    }
    if (!growable_append(&t->decals, &copy))
        return;
    selected_decal = t->decals.count - 1;
    add_decal_to_grid(t, selected_decal);
}

void delete_decals(float radius)
{
    if (!has_decal_list())
        return;
    terrain *t = editor_terrain;
    float P[2];
    pointer_world(P);
    const bool had_selection = valid_decal(selected_decal);
    const bool hide = hide_different.value != 0;
    if (hide && !had_selection)
        return;
    const decal selection = had_selection ? decal_list()[selected_decal] : decal{};
    bool selection_removed = false;
    // From the end, so that the indices still to visit stay as they are.
    for (int32_t k = decal_count() - 1; k >= 0; k--) {
        const decal &d = decal_list()[k];
        if ((hide && !same_kind(d, selection)) || !(ground_distance(d.x, d.z, P[0], P[1]) < radius))
            continue;
        remove_decal_from_grid(t, k);
        growable_remove(&t->decals, k);
        renumber_grid_after_removal(t, k);
        if (selected_decal == k) {
            selected_decal = -1;
            selection_removed = true;
        } else if (selected_decal > k) {
            selected_decal -= 1;
        }
    }
    if (selection_removed) {
        int32_t chosen = -1;
        for (int32_t k = decal_count() - 1; k >= 0 && chosen < 0; k--)
            if (same_kind(decal_list()[k], selection))
                chosen = k;
        if (chosen < 0)
            chosen = decal_count() > 0 ? decal_count() - 1 : 0;
        selected_decal = chosen;
    }
}
