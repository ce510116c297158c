// RIPEMD-160, the MT19937 random generator and the working-set request.
#pragma once

#include "core/core.h"
