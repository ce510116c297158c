// Computer riders: the line store, line learning, best chains and the auto pilot.
#pragma once

#include "core/core.h"
