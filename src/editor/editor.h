// Track editor: modes, brushes, gradients, object tools, overlays and its files.
#pragma once

#include "core/core.h"
