// Reading .shp collision shapes, the template cache and private copies.
#include "core/core.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Turns text shape files into single-block records. read_shape parses and checks a file,
// load_shape_template keeps one shared record per name in this array, and load_shape duplicates
// that record for its caller. The array holds pointers, so growing it does not move the templates.
growable_array shape_cache;

namespace {

size_t shape_block_size(int32_t sphere_count, size_t name_length)
{
    // The order is record, spheres, name. The name comes last because characters need no
    // alignment; the 1 is for its terminator.
    return sizeof(collision_shape) + (size_t)sphere_count * sizeof(shape_sphere) + name_length + 1;
}

size_t shape_block_size(const collision_shape *shape)
{
    return shape_block_size(shape->sphere_count, strlen(shape->name));
}

// Point the record's fields into its own block.
void link_shape_block(collision_shape *shape, int32_t sphere_count)
{
    shape->sphere_count = sphere_count;
    shape->spheres = (shape_sphere *)(shape + 1);
    shape->name = (char *)(shape->spheres + sphere_count);
}

// A downloaded track's statue must not carry values that break the contact
// search: everything finite, radius within (0, 100] ft.
bool sphere_is_sane(const shape_sphere &s)
{
    for (float v : {s.centre[0], s.centre[1], s.centre[2], s.radius, s.friction, s.spring, s.damper})
        if (!std::isfinite(v))
            return false;
    return s.radius > 0.0f && s.radius <= max_sphere_radius;
}

float compute_bounding_radius(const collision_shape *shape)
{
    // The wider type keeps the squares of large centres from overflowing, as only the radius has
    // an upper limit. A centre of (3, 4, 0) with radius 2 reaches 7.
    long double largest = 0.0L;
    for (int32_t i = 0; i < shape->sphere_count; i++) {
        const shape_sphere &s = shape->spheres[i];
        long double x = s.centre[0], y = s.centre[1], z = s.centre[2];
        long double reach = sqrtl(x * x + y * y + z * z) + s.radius;
        if (reach > largest)
            largest = reach;
    }
    return (float)largest;
}

} // namespace

collision_shape *read_shape(stream *s, const char *name)
{
    int32_t count = 0;
    // The count is checked before it sizes the allocation. Zero is accepted and gives a shape
    // without spheres.
    if (stream_scanf(s, "%d", &count) != 1 || count < 0 || count > max_shape_spheres)
        return nullptr;

    size_t name_length = strlen(name);
    collision_shape *shape = (collision_shape *)xmalloc(shape_block_size(count, name_length));
    link_shape_block(shape, count);
    memcpy(shape->name, name, name_length + 1);
    shape->template_shape = nullptr;

    for (int32_t i = 0; i < count; i++) {
        shape_sphere &sphere = shape->spheres[i];
        if (stream_scanf(s, "%f", &sphere.centre[0]) != 1 || stream_scanf(s, "%f", &sphere.centre[1]) != 1 ||
            stream_scanf(s, "%f", &sphere.centre[2]) != 1 ||
            stream_scanf(s, "%f %f %f %f", &sphere.radius, &sphere.friction, &sphere.spring, &sphere.damper) != 4 ||
            !sphere_is_sane(sphere)) {
            // Spheres and name lie in the same block, so this one free releases everything read so
            // far.
            free(shape);
            return nullptr;
        }
    }
    shape->bounding_radius = compute_bounding_radius(shape);
    return shape;
}

collision_shape *load_shape_template(const char *name)
{
    // A null data pointer means the array has not been set up yet, so the first load does it.
    if (!shape_cache.data && !growable_init(&shape_cache, sizeof(collision_shape *)))
        fatal_out_of_memory();
    collision_shape **cached = (collision_shape **)shape_cache.data;
    for (int32_t i = 0; i < shape_cache.count; i++)
        if (strcmp(cached[i]->name, name) == 0)
            return cached[i];

    stream *s = open_file(name, "rb");
    if (!s)
        return nullptr;
    collision_shape *shape = read_shape(s, name);
    // The stream is closed before the result is looked at, so a malformed file does not leave it
    // open.
    close_file(s);
    if (shape && !growable_append(&shape_cache, &shape))
        fatal_out_of_memory();
    return shape;
}

collision_shape *load_shape(const char *name)
{
    collision_shape *templ = load_shape_template(name);
    if (!templ)
        return nullptr;
    size_t size = shape_block_size(templ);
    collision_shape *copy = (collision_shape *)xmalloc(size);
    memcpy((void *)copy, templ, size);
    // The byte copy brought over pointers into the template's block. Without relinking, moving the
    // copy's centres would move the template's, and so change later copies.
    link_shape_block(copy, templ->sphere_count);
    copy->template_shape = templ;
    return copy;
}

// The text lies inside the shape's block and goes away with it.
const char *get_shape_name(const collision_shape *shape)
{
    return shape->name;
}

// Computed once in read_shape and copied by load_shape; moving a copy's centres does not update
// it.
float get_shape_radius(const collision_shape *shape)
{
    return shape->bounding_radius;
}
