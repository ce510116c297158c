// Stand-ins until the computer riders land.
#include "autopilot/autopilot.h"

int32_t practice_mode;
