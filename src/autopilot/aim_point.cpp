// The point towards which the dab help turns a slow bike.
#include "autopilot/autopilot.h"

#include "sim/race.h"

void rider_aim_point(rider *r, float out[3], int32_t depth)
{
    fallback_aim_point(r, out, depth);
}
