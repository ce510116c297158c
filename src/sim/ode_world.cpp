// The simulation's one ODE world and its per-tick joint group.
#include "sim/sim.h"

dWorldID ode_world;
dJointGroupID contact_group;
