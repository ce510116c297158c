// Fonts and text drawing.
#pragma once

#include "core/core.h"
