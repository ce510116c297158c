// Stand-ins until the bike simulation lands.
#include "sim/sim.h"

int32_t roost_density = 1000;
float erosion_amount;


// Stand-ins until the race control lands.
int32_t start_ready_tick = 640;
int32_t halfway_lap;
int32_t client_slot = no_slot;
uint32_t slot_last_tick[rider_slot_count];
int32_t is_rider_out_of_contention(const rider *) { return 0; }
