// .shp collision shapes.
#pragma once

#include "core/core.h"
