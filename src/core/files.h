// Search folders, the file index and .saf archives.
#pragma once

#include "core/core.h"
