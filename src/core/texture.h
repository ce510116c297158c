// The texture manager: caching, generations, animations and links.
#pragma once

#include "core/core.h"

// Settings read here, set by the start-up and the command line.
/// Top mip levels dropped from every texture (0..10; --texture-detail 0..4).
extern int32_t texture_detail;
/// Texture compression: 0 never, 1 when the options ask, 2 always.
extern int32_t texture_compress;
