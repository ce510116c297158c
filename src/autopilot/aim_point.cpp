// The point towards which the dab help turns a slow bike.
#include "autopilot/autopilot.h"

#include "sim/sim.h"
#include "track/track.h"

void rider_aim_point(rider *r, float out[3], int32_t depth)
{
    (void)depth;
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    for (int k = 0; k < 3; ++k) out[k] = (float)p[k];
    if (!lap_sequence || !checkpoints || checkpoint_count <= 0 || first_lap_length < 0)
        return;
    // The next gate's lap entry: the first lap once, then the normal lap over and over.
    int32_t index = r->gates_passed;
    if (index < 0) index = 0;
    if (index >= first_lap_length) {
        if (normal_lap_length <= 0) return;
        index = first_lap_length + (index - first_lap_length) % normal_lap_length;
    }
    int32_t entry = lap_sequence[index];
    if (entry >= not_switch_point) entry -= not_switch_point;
    if (entry < 0 || entry >= checkpoint_count) return;
    for (int k = 0; k < 3; ++k) out[k] = checkpoints[entry].position[k];
}
