// Gradients: height profiles along an axis on the ground, their evaluation,
// the panel's gradient actions and the pointer in Gradient Placement and
// Gradient Edit.
#include "editor/editor_local.h"
#include "track/track.h"

#include <cmath>
#include <cstring>

namespace {

// The list stores its records by value in one growable block, so a pointer taken from here can go
// stale once another gradient is appended.
gradient *gradient_list()
{
    return (gradient *)gradients.data;
}

// Both arrays are emptied together because entry k of the types belongs to point k. Only the
// counts change; the storage stays for the appends that follow.
void clear_profile(gradient *g)
{
    g->points.count = 0;
    g->segment_types.count = 0;
}

// Points are expected in order of rising t, since nothing here sorts them and the evaluation walks
// them as they stand.
void append_point(gradient *g, float t, float height, uint8_t type)
{
    const gradient_point p{t, height};
    growable_append(&g->points, &p);
    growable_append(&g->segment_types, &type);
}

// Insert one element at `index` (0..count), moving the later ones up.
void growable_insert(growable_array *a, int32_t index, const void *element)
{
    // The append is there to make room for one more element; the value it writes at the end is
    // overwritten by the shift, or by the final copy when `index` is the old count.
    if (!growable_append(a, element))
        return;
    // Read after the append, which may have moved the storage.
    char *base = (char *)a->data;
    const size_t size = (size_t)a->element_size;
    // The count already includes the new element. Inserting at 1 into three elements makes it 4,
    // so 4 - 1 - 1 = 2 elements move up. The ranges overlap, hence memmove.
    memmove(base + ((size_t)index + 1) * size, base + (size_t)index * size, (size_t)(a->count - 1 - index) * size);
    memcpy(base + (size_t)index * size, element, size);
}

void remove_point(gradient *g, int32_t index)
{
    growable_remove(&g->points, index);
    growable_remove(&g->segment_types, index);
}

// True while the profile holds at most two points, all at height zero, which includes an empty
// one. Placement uses this to decide whether the axis may still be stretched freely, as there is
// no shape yet that a new length would spoil.
bool is_fresh(const gradient *g)
{
    const int32_t count = gradient_point_count(g);
    if (count > 2)
        return false;
    for (int32_t k = 0; k < count; k++)
        if (gradient_points(g)[k].height != 0.0f)
            return false;
    return true;
}

// A segment of no length has no slope rather than an infinite one.
float segment_slope(const gradient *g, int32_t segment)
{
    // Needs a point after `segment`, so the callers pass at most the point count minus 2.
    const gradient_point *p = gradient_points(g);
    const float run = p[segment + 1].t - p[segment].t;
    return run != 0.0f ? (p[segment + 1].height - p[segment].height) / run : 0.0f;
}

// The height between a point's neighbours, straight across, at its t.
float neighbour_line(const gradient *g, int32_t k)
{
    // Only valid for inner points, 1 to count - 2, because both neighbours are read.
    const gradient_point *p = gradient_points(g);
    const float run = p[k + 1].t - p[k - 1].t;
    const float f = run != 0.0f ? (p[k].t - p[k - 1].t) / run : 0.0f;
    return p[k - 1].height + (p[k + 1].height - p[k - 1].height) * f;
}

float round_to(float v, float grid)
{
    // Rounds to the nearest multiple, halves upwards: 1.3 on a grid of 0.5 gives floor(2.6 + 0.5)
    // = 3, so 1.5. A grid of zero turns the rounding off and also avoids the division.
    return grid != 0.0f ? std::floor(v / grid + 0.5f) * grid : v;
}

} // namespace

float gradient_axis_length(const gradient *g)
{
    return ground_distance(g->x1, g->z1, g->x0, g->z0);
}

// The index is checked on each call, so a stale or cleared selection gives a null pointer, which
// the actions and evaluators below treat as nothing to do.
gradient *selected_gradient_record()
{
    if (selected_gradient < 0 || selected_gradient >= gradients.count)
        return nullptr;
    return gradient_list() + selected_gradient;
}

gradient_point *gradient_points(const gradient *g)
{
    return (gradient_point *)g->points.data;
}

uint8_t *gradient_types(const gradient *g)
{
    return (uint8_t *)g->segment_types.data;
}

int32_t gradient_point_count(const gradient *g)
{
    return g->points.count;
}

// ---------------------------------------------------------------------------
// The record and the panel's actions.

void new_gradient()
{
    if (!editor_terrain)
        return;
    gradient g{};
    float start[2];
    // The new axis starts at the ground under the middle of the window and runs 50 units along +x.
    screen_to_world(window_width / 2, window_height / 2, start);
    g.x0 = start[0];
    g.z0 = start[1];
    g.x1 = start[0] + 50.0f;
    g.z1 = start[1];
    growable_init(&g.points, sizeof(gradient_point));
    growable_init(&g.segment_types, sizeof(uint8_t));
    if (!gradients.data)
        growable_init(&gradients, sizeof(gradient));
    // The record is copied into the list along with the pointers to its two arrays, so the list
    // owns them from here on. Only when the append fails do they have to be freed here.
    if (!growable_append(&gradients, &g)) {
        growable_free(&g.points);
        growable_free(&g.segment_types);
        return;
    }
    selected_gradient = gradients.count - 1;
    // Works on the selected record, so the selection must be set first. It gives the profile its
    // two end points, at t = 0 and t = 50.
    flatten_gradient();
}

// Resets the profile to a level line spanning the present axis. The point selection is dropped
// because its index may no longer exist.
void flatten_gradient()
{
    gradient *g = selected_gradient_record();
    if (!g)
        return;
    clear_profile(g);
    append_point(g, 0.0f, 0.0f, segment_line);
    append_point(g, gradient_axis_length(g), 0.0f, segment_line);
    selected_point = -1;
}

void copy_gradient()
{
    const int32_t source = selected_gradient;
    if (!selected_gradient_record()) {
        set_editor_status("No gradient selected");
        return;
    }
    new_gradient();
    // On success the new record is last in the list and selected, so an unchanged selection means
    // that no record was made.
    if (selected_gradient == source)
        return;
    // Both pointers are taken only now, since adding the record may have moved the list.
    const gradient *from = gradient_list() + source;
    gradient *to = gradient_list() + selected_gradient;
    const float dx = from->x1 - from->x0, dz = from->z1 - from->z0;
    const float length = std::sqrt(dx * dx + dz * dz);
    // A gradient with no axis has no side to move the copy to.
    const float sx = length > 0.0f ? 10.0f * dz / length : 0.0f;
    const float sz = length > 0.0f ? -10.0f * dx / length : 0.0f;
    to->x0 = from->x0 + sx;
    to->z0 = from->z0 + sz;
    to->x1 = from->x1 + sx;
    to->z1 = from->z1 + sz;
    // Removes the two level points that the new record started with before the source's points are
    // copied over.
    clear_profile(to);
    for (int32_t k = 0; k < gradient_point_count(from); k++) {
        const gradient_point p = gradient_points(from)[k];
        append_point(to, p.t, p.height, gradient_types(from)[k]);
    }
}

void apply_segment_type()
{
    gradient *g = selected_gradient_record();
    if (!g || selected_point < 0 || selected_point >= gradient_point_count(g))
        return;
    // The entry of a point describes the segment that starts there. The last point has an entry
    // too, but the evaluation doesn't read it, as no segment follows.
    gradient_types(g)[selected_point] = (uint8_t)segment_type_choice.value;
}

void set_gradient_from_terrain()
{
    gradient *g = selected_gradient_record();
    if (!g || !editor_terrain)
        return;
    const terrain *t = editor_terrain;
    const float length = gradient_axis_length(g), c = t->cell_size;
    const float dx = g->x1 - g->x0, dz = g->z1 - g->z0;
    clear_profile(g);
    for (int32_t k = 0;; k++) {
        // One sample per terrain cell, strictly before the end; the end itself is added after the
        // loop. A length of 50 with cells of 8 samples 0, 8, up to 48, then 50. With no axis the
        // loop stops at once, before dividing by the length.
        const float s = (float)k * c;
        if (!(s < length))
            break;
        const float f = s / length;
        append_point(g, s, editor_mesh_height_at(t, t->size_exponent, g->x0 + f * dx, g->z0 + f * dz),
                     segment_curve);
    }
    append_point(g, length, editor_mesh_height_at(t, t->size_exponent, g->x1, g->z1), segment_curve);

    // Points on the straight line between their neighbours go, and so does
    // the curve before them.
    for (int32_t k = gradient_point_count(g) - 2; k >= 1; k--)
        if (std::fabs(gradient_points(g)[k].height - neighbour_line(g, k)) < 1.0f / 1024.0f) {
            // Once the point and its own entry are gone, segment k - 1 reaches to the next
            // remaining point, so its type is the one to set.
            remove_point(g, k);
            gradient_types(g)[k - 1] = segment_line;
        }
    // Inside a curve, points the curve passes close to anyway.
    for (int32_t k = gradient_point_count(g) - 2; k >= 1; k--) {
        const uint8_t *types = gradient_types(g);
        // Both adjoining segments must be curves, so the ends of the straight stretches found
        // above are kept. The tolerance here is wider, 1/16 against 1/1024.
        if (types[k - 1] == segment_curve && types[k] == segment_curve &&
            std::fabs(gradient_points(g)[k].height - neighbour_line(g, k)) < 0.0625f)
            remove_point(g, k);
    }
    selected_point = -1;
}

void free_gradients()
{
    // The profiles are reached through the list, so they must be freed before it.
    for (int32_t k = 0; k < gradients.count; k++) {
        growable_free(&gradient_list()[k].points);
        growable_free(&gradient_list()[k].segment_types);
    }
    growable_free(&gradients);
    selected_gradient = -1;
    selected_point = -1;
}

// ---------------------------------------------------------------------------
// Profile evaluation.

float gradient_point_slope(int32_t i)
{
    const gradient *g = selected_gradient_record();
    if (!g)
        return 0.0f;
    const int32_t count = gradient_point_count(g);
    if (count < 2 || i < 0 || i >= count)
        return 0.0f;
    // An end point has one segment only and takes its slope.
    if (i == 0)
        return segment_slope(g, 0);
    if (i == count - 1)
        return segment_slope(g, count - 2);
    // Where a curve meets a straight segment it takes that segment's slope, so the two join
    // without a kink. Between two straight segments the earlier one decides. Between two curves
    // the slopes are averaged: 0.2 and 0.6 give 0.4.
    const uint8_t *types = gradient_types(g);
    if (types[i - 1] != segment_curve)
        return segment_slope(g, i - 1);
    if (types[i] != segment_curve)
        return segment_slope(g, i);
    return (segment_slope(g, i - 1) + segment_slope(g, i)) * 0.5f;
}

// The cubic over segment i at fraction f, 0 to 1, which meets both end heights and has the slope
// of gradient_point_slope at both ends.
float gradient_curve_value(int32_t i, float f)
{
    const gradient *g = selected_gradient_record();
    if (!g || i < 0 || i >= gradient_point_count(g))
        return 0.0f;
    const gradient_point *p = gradient_points(g);
    // The last point starts no segment, so its height stands for any f.
    if (i == gradient_point_count(g) - 1)
        return p[i].height;
    const float h0 = p[i].height, h1 = p[i + 1].height, L = p[i + 1].t - p[i].t;
    // Slopes are per unit of t, while the cubic runs over f, so they are scaled by the segment's
    // length.
    const float a = gradient_point_slope(i) * L, b = gradient_point_slope(i + 1) * L;
    // At f = 0 this is h0 and at f = 1 the terms add up to h1. With heights 0 and 1 and level
    // ends, f = 0.25 gives 3 * 0.0625 - 2 * 0.015625 = 0.15625.
    return h0 + a * f + (3.0f * (h1 - h0) - 2.0f * a - b) * f * f + (a + b + 2.0f * (h0 - h1)) * f * f * f;
}

float gradient_profile_value(float t)
{
    const gradient *g = selected_gradient_record();
    if (!g)
        return 0.0f;
    const int32_t count = gradient_point_count(g);
    if (count == 0)
        return 0.0f;
    const gradient_point *p = gradient_points(g);
    // Outside the profile the height of the nearer end point holds.
    if (t < p[0].t)
        return p[0].height;
    for (int32_t i = 0; i + 1 < count; i++)
        if (p[i].t <= t && t < p[i + 1].t) {
            const float f = (t - p[i].t) / (p[i + 1].t - p[i].t);
            if (gradient_types(g)[i] == segment_curve)
                return gradient_curve_value(i, f);
            return p[i].height + (p[i + 1].height - p[i].height) * f;
        }
    return p[count - 1].height;
}

float linear_gradient_value(float x, float z)
{
    const gradient *g = selected_gradient_record();
    if (!g || gradient_point_count(g) == 0)
        return 0.0f;
    const float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    const float length = std::sqrt(ax * ax + az * az);
    // A gradient with no axis measures no distance along it.
    const float t = length > 0.0f ? ((x - g->x0) * ax + (z - g->z0) * az) / length : 0.0f;
    return gradient_profile_value(t);
}

float radial_gradient_value(float x, float z)
{
    const gradient *g = selected_gradient_record();
    if (!g || gradient_point_count(g) == 0)
        return 0.0f;
    const float dx = x - g->x0, dz = z - g->z0;
    const float ax = g->x1 - g->x0, az = g->z1 - g->z0;
    const float along = dx * ax + dz * az;
    float r;
    // With no axis the dot product is zero, so this branch is taken and the division by the length
    // below isn't reached.
    if (along >= 0.0f) {
        r = std::sqrt(dx * dx + dz * dz);
    } else {
        // Behind the start the profile runs on as a ridge along the axis line.
        const float length = std::sqrt(ax * ax + az * az);
        const float ux = ax / length, uz = az / length;
        // Taking out the part along the axis leaves the distance to the axis line. From a start at
        // (0, 0) with the axis along +x, (3, 4) has r = 5 but (-3, 4) has r = 4.
        const float s = dx * ux + dz * uz;
        const float px = dx - s * ux, pz = dz - s * uz;
        r = std::sqrt(px * px + pz * pz);
    }
    return gradient_profile_value(r);
}

// ---------------------------------------------------------------------------
// Gradient Placement (mode 9).

void gradient_placement_press()
{
    gradient *g = selected_gradient_record();
    if (!g)
        return;
    float P[2];
    pointer_world(P);
    // The start is tested first, so it wins where both ends lie within reach of the pointer.
    if (within_pick(g->x0, g->z0, P)) {
        editor_handle = 1;
        return;
    }
    if (within_pick(g->x1, g->z1, P)) {
        editor_handle = 2;
        return;
    }
    // Only the ends of the selected gradient can be dragged. A press on another gradient selects
    // it without taking hold, and where several match, the last in the list wins.
    editor_handle = 0;
    for (int32_t k = 0; k < gradients.count; k++) {
        const gradient &other = gradient_list()[k];
        if (within_pick(other.x0, other.z0, P) || within_pick(other.x1, other.z1, P)) {
            selected_gradient = k;
            selected_point = -1;
        }
    }
}

void gradient_placement_drag()
{
    gradient *g = selected_gradient_record();
    if (!g || editor_handle == 0)
        return;
    float P[2];
    pointer_world(P);
    // While the profile is fresh either end moves alone, and the profile is fitted to the new
    // length on release. Otherwise the start carries the whole gradient along, and the end can
    // only turn about it.
    const bool fresh = is_fresh(g);
    if (editor_handle == 1) {
        if (fresh) {
            g->x0 = P[0];
            g->z0 = P[1];
        } else {
            const float dx = P[0] - g->x0, dz = P[1] - g->z0;
            g->x0 += dx;
            g->z0 += dz;
            g->x1 += dx;
            g->z1 += dz;
        }
    } else if (editor_handle == 2) {
        if (fresh) {
            g->x1 = P[0];
            g->z1 = P[1];
            return;
        }
        const float dx = P[0] - g->x0, dz = P[1] - g->z0;
        const float length = std::sqrt(dx * dx + dz * dz);
        // On the start the pointer gives no direction: the end stays.
        if (!(length > 0.0f))
            return;
        const int32_t count = gradient_point_count(g);
        const float t_last = count ? gradient_points(g)[count - 1].t : 0.0f;
        // The end stays at the distance of the last profile point, so the axis keeps matching the
        // profile. With the start at (0, 0), a last t of 100 and the pointer at (30, 40), the end
        // goes to (60, 80).
        g->x1 = g->x0 + dx / length * t_last;
        g->z1 = g->z0 + dz / length * t_last;
    }
}

void gradient_placement_release()
{
    gradient *g = selected_gradient_record();
    // The drag changed only the axis, so the second point's t has to be brought up to its new
    // length.
    if (g && is_fresh(g))
        flatten_gradient();
}

// ---------------------------------------------------------------------------
// Gradient Edit (mode 10): the profile graph has its origin at the start,
// t along +x and height along -z.

void gradient_edit_pick()
{
    gradient *g = selected_gradient_record();
    if (!g)
        return;
    float P[2];
    pointer_world(P);
    const int32_t count = gradient_point_count(g);
    const gradient_point *p = gradient_points(g);
    // Existing points are tried before a new one is inserted. The panel's type choice follows the
    // picked point, so applying it unchanged alters nothing.
    for (int32_t k = 0; k < count; k++)
        if (within_pick(g->x0 + p[k].t, g->z0 - p[k].height, P)) {
            selected_point = k;
            editor_handle = 1;
            segment_type_choice.value = gradient_types(g)[k];
            return;
        }
    editor_handle = 0;
    if (count < 2)
        return;
    for (int32_t k = 1; k < count; k++)
        if (g->x0 + p[k - 1].t < P[0] && P[0] < g->x0 + p[k].t) {
            const gradient_point inserted{P[0] - g->x0, g->z0 - P[1]};
            // Both halves of the split segment keep its type. The new point takes the pointer's
            // height, not the profile's, and is held at once so that the drag can go on with it.
            const uint8_t type = gradient_types(g)[k - 1];
            growable_insert(&g->points, k, &inserted);
            growable_insert(&g->segment_types, k, &type);
            selected_point = k;
            editor_handle = 1;
            return;
        }
}

void gradient_edit_drag()
{
    gradient *g = selected_gradient_record();
    if (!g || editor_handle != 1)
        return;
    const int32_t count = gradient_point_count(g), k = selected_point;
    if (k < 0 || k >= count)
        return;
    float P[2];
    pointer_world(P);
    const float grid = (float)granularity_slider.value;
    const float t = round_to(P[0] - g->x0, grid), h = round_to(g->z0 - P[1], grid);
    gradient_point *p = gradient_points(g);
    // The end points move only in height, so the profile keeps its start and its length.
    if (k == 0 || k == count - 1) {
        p[k].height = h;
        return;
    }
    // The test uses the rounded t, so a point that snaps onto a neighbour's t counts as dragged
    // past it.
    if (p[k - 1].t < t && t < p[k + 1].t) {
        p[k].t = t;
        p[k].height = h;
        return;
    }
    // An inner point dragged to or past a neighbour is deleted. Letting go of the handle stops the
    // rest of the drag from moving whichever point now has this index.
    remove_point(g, k);
    editor_handle = 0;
    selected_point = -1;
}
