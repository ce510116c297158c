// Bike simulation: the catalogue, bikes on ODE, rider records, contacts, crashes, roost.
#pragma once

#include "core/core.h"

// Settings read here, set by the start-up and the command line.
/// Roost particles per 100 emissions (0..1000).
extern int32_t roost_density;
/// Terrain erosion by the wheels (0..100, --erode).
extern float erosion_amount;
