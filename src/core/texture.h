// The texture manager: caching, generations, animations and links.
#pragma once

#include "core/core.h"
