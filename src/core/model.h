// .qm mesh models with bones and levels of detail.
#pragma once

#include "core/core.h"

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

struct model;
/// The cached model of that name (first part), or NULL.
model *load_model(const char *name);
/// The file name a model was loaded from.
const char *get_model_name(const model *m);
