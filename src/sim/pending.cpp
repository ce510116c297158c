// Stand-ins until the bike simulation lands.
#include "sim/sim.h"

int32_t roost_density = 1000;
float erosion_amount;

void apply_bike_controls(rider *, const controls *) {}
dBodyID rider_torso_body(const rider *) { return nullptr; }
void translate_bike(rider *, float, float, float) {}
int collide_rider_with_terrain(rider *) { return 0; }
