// Rendering: GL extensions, shader programs, cameras, the scene, terrain level of detail.
#pragma once

#include "core/core.h"
