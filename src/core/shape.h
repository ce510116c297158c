// .shp collision shapes: sets of spheres with their own contact values.
#pragma once

#include "core/core.h"

struct stream;

/// One sphere of a shape, in file order. Lengths in feet in the body frame;
/// spring in lb/ft, damper in lb·s/ft.
struct shape_sphere {
    float centre[3];
    float radius;
    float friction;
    float spring;
    float damper;
};

/// A shape: one heap block holding this record, the spheres and the name.
/// Templates are cached and never freed; copies from `load_shape` belong to
/// the caller, who frees the one block and may move the copy's centres.
struct collision_shape {
    char *name;
    int32_t sphere_count;
    shape_sphere *spheres;
    /// The cached template this copy came from; NULL in a template.
    collision_shape *template_shape;
    /// Largest (|centre| + radius); 0 without spheres.
    float bounding_radius;
};

/// Templates by exact file name; created at the first load.
extern growable_array shape_cache;

/// Most spheres a shape file may hold; larger counts are refused.
constexpr int32_t max_shape_spheres = 65536;
/// Largest sphere radius accepted from a file, in feet.
constexpr float max_sphere_radius = 100.0f;

/// The cached template for this exact name, else read, cached and returned;
/// NULL when the file is missing or malformed (not remembered).
collision_shape *load_shape_template(const char *name);

/// A private copy of the template (one block the caller frees), or NULL.
collision_shape *load_shape(const char *name);

/// Read one shape from an open stream (no caching). NULL when malformed.
collision_shape *read_shape(stream *s, const char *name);

/// The shape's file name.
const char *get_shape_name(const collision_shape *shape);

/// The shape's bounding radius in feet.
float get_shape_radius(const collision_shape *shape);
