// Stand-ins until the bike simulation lands.
#include "sim/sim.h"

int32_t roost_density = 1000;
float erosion_amount;

