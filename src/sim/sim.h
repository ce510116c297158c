// Bike simulation: the catalogue, bikes on ODE, rider records, contacts, crashes, roost.
#pragma once

#include "core/core.h"
