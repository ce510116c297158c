// Race control and front end: main, start-up and shutdown, the main loop,
// races, replays, menus, the HUD, configuration and the console.
#pragma once

#include "core/core.h"

/// The program's entry point (called from main); returns the exit code.
int kestrun_main(int argc, char **argv);
