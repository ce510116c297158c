// Stand-ins until roost lands.
#include "sim/sim.h"

// Gives the simulation's calls empty bodies, so they change no state.
int32_t roost_density = 1000;
float erosion_amount;

void emit_roost(rider *, int) {}
void apply_erosion(rider *) {}
void step_particles() {}
void reset_roost_particles() {}
