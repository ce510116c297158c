// Stand-ins until the computer riders land.
#include "autopilot/autopilot.h"
#include "sim/sim.h"

int32_t practice_mode;

// Without lines a computer rider waits behind the gate, held on its brakes.
void update_autopilot(rider *r)
{
    set_rider_throttle(r, 0);
    set_rider_clutch(r, 0);
    set_rider_front_brake(r, 1);
    set_rider_rear_brake(r, 1);
    set_rider_steer(r, 0);
    set_rider_dab(r, 1);
}
