// Stand-ins until the rest of the renderer lands.
#include "render/render.h"

int32_t fugly;
