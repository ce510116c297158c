// Image codecs: PNG, PPM, PGM, Q6 and Q7.
#pragma once

#include "core/core.h"
