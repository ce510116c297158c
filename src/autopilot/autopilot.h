// Computer riders: the line store, line learning, best chains and the auto pilot.
#pragma once

#include "core/core.h"

// Settings read here, set by the command line.
/// 1 when learned racing lines are saved (--learn).
extern int32_t line_learning;
/// Every computer rider gets the tester personality (--practice).
extern int32_t practice_mode;
