// .qm mesh models: chains of parts with materials, optional bones and levels
// of detail, cached by name with generations; drawing and the POV-Ray export.
#pragma once

#include "core/core.h"

struct stream;

// Settings read here, set by the start-up and the command line.
/// Draw models with the shader programs.
extern int32_t use_shader;
/// Draw models and terrain in immediate mode (--novertexarrays).
extern int32_t no_vertex_arrays;
/// Level-of-detail tuning: distance factor and bias in ft.
extern float lod_scale;
extern float lod_bias;
/// Special (reflective) parts enabled.
extern int32_t reflections;

/// Most bones the skinning shader holds; models with more are drawn unskinned.
constexpr int32_t max_skinning_bones = 10;
/// Largest counts accepted from a file.
constexpr int32_t max_model_vertices = 1 << 20;
constexpr int32_t max_model_triangles = 1 << 21;
constexpr int32_t max_model_bones = 256;

/// Shininess values that mark special (reflective) and self-lit parts.
constexpr float special_shininess = -1.0f;
constexpr float self_lit_shininess = -2.0f;

/// One part of a model: one heap block holding the record, its arrays and
/// the file name. Skinned parts keep the current pose followed by the rest
/// pose in positions, normals and tangents (6 floats per vertex each).
struct model {
    char *name;
    /// Next part of the same model (NULL for the last).
    model *next;
    /// Meaningful on the first part.
    int32_t generation;
    /// On the first part: 1 when any part is special.
    int32_t has_special_parts;
    uint32_t display_list;
    int32_t vertex_count, triangle_count, bone_count;
    float red, green, blue, alpha, shininess;
    float *positions, *normals, *tangents;
    float *texture_coordinates;
    /// Skinned parts only (else NULL): 4 weights and 4 bone indices per vertex.
    float *bone_weights;
    int32_t *bone_indices;
    int32_t *triangles;
    /// First part: level-of-detail distance (0 on the model itself) and the
    /// next coarser level.
    float lod_distance;
    model *next_lod;
};

/// First parts of the cached models; created at the first load.
extern growable_array model_cache;
/// The current generation, advanced by race restart with texture_generation.
extern int32_t model_generation;

/// The cached model of that name (first part), or NULL. "@" names pick up
/// their "_lod<n>" variants from the file index.
model *load_model(const char *name);

/// Read one .qm file, uncached, with display lists; NULL when unreadable.
model *read_model_file(const char *name);

/// Parse a whole .qm stream (no GL); NULL when the first part is malformed.
model *parse_model(stream *s, const char *name);

/// One part (no GL); NULL when any number is missing or out of range.
model *read_model_part(stream *s, const char *name, int32_t bone_count);

/// Per-vertex tangents from positions and texture coordinates.
void compute_part_tangents(model *part);

/// Compile the display lists of a model's parts as the settings ask.
void compile_model_lists(model *first);

/// Draw the non-special parts of the level of detail chosen for `position`
/// (modelview already set). `rotation` is 3 x 3 row-major; bone arrays hold
/// `bone_count` centres and translations (3 floats) and rotations (9 floats).
void draw_model(model *m, const float eye[3], const float position[3], const float rotation[9],
                const float *bone_centres, const float *bone_translations, const float *bone_rotations,
                int32_t bone_count);
void draw_model_rigid(model *m, const float eye[3], const float position[3], const float rotation[9]);

/// The special parts, with reflection coordinates when shaders are off.
void draw_model_special(model *m, const float eye[3], const float position[3], const float rotation[9],
                        const float *bone_centres, const float *bone_translations, const float *bone_rotations,
                        int32_t bone_count);
void draw_model_special_rigid(model *m, const float eye[3], const float position[3], const float rotation[9]);

/// The level of detail drawn for a model at `position` (from camera_position).
model *choose_model_lod(model *m, const float position[3]);

/// True when reflections are on and the model has special parts.
bool model_uses_special_parts(const model *m);

/// Skin a part on the CPU into its current pose (shaders off, matching count).
void skin_part(model *part, const float *bone_centres, const float *bone_translations, const float *bone_rotations,
               int32_t bone_count);

/// Reflection texture coordinates of a special part seen from `eye`.
void compute_reflection_coordinates(model *part, const float eye[3], const float position[3],
                                    const float rotation[9]);

/// Draw one part and count it; the two ways without a display list; the
/// triangles as line loops.
void draw_part(model *part);
void draw_part_arrays(model *part);
void draw_part_immediate(model *part);
void draw_part_lines(model *part);

/// The model's file name.
const char *get_model_name(const model *m);

/// One part as a POV-Ray mesh2 block.
void write_model_povray(const model *part, stream *s);

/// Free a model's parts with their display lists (levels of detail too).
void free_model_parts(model *first);

/// Free the models of older race generations.
void purge_models();
