// Track and terrain: the track folder's files, the terrain record and its queries, statues.
#pragma once

#include "core/core.h"
