// Engine sound: .braap descriptions, sound tables and the per-rider engine voices.
#pragma once

#include "core/core.h"
