// The race state shared by the simulation and the layers above it.
#include "sim/race.h"
#include "sim/sim.h"
#include "track/track.h"

// Holds the shared race state as plain globals and supplies the starting behaviour of the aim
// point hook. Globals without an initializer start at zero, so the world, the dozer and all rider
// slots are null until other code sets them.
dWorldID ode_world;
dJointGroupID contact_group;
int32_t arcade_disabled;
dozer *dozer_vehicle;

double tick_length = 1.0 / 128.0;
int32_t race_tick;
int32_t start_tick;
int32_t start_ready_tick = 640;
int32_t time_limit;
int32_t race_laps;
int32_t halfway_lap = 1000000;

rider *riders[rider_slot_count];
int32_t rider_kinds[rider_slot_count];
int32_t final_lap;
standings_entry standings[rider_slot_count];
int32_t standings_count;

const personality personalities[personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"steady", 0, 0, 1.0f, 0.2f, 0.4f},
    {"charger", 2, 1, 10.0f, 0.2f, 0.4f}, {"sharp", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

int32_t net_socket = -1;
int32_t client_slot = no_slot;
int32_t slot_last_tick[rider_slot_count];
double off_course_bias = 10;
double off_course_scale = 1.5;

void fallback_aim_point(rider *r, float out[3], int32_t depth)
{
    (void)depth;
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    // Written first, so that each early return below still leaves a valid point.
    for (int k = 0; k < 3; ++k) out[k] = (float)p[k];
    if (!lap_sequence || !checkpoints || checkpoint_count <= 0 || first_lap_length < 0)
        return;
    // The next gate's lap entry: the first lap once, then the normal lap over and over.
    int32_t index = r->gates_passed;
    if (index < 0) index = 0;
    // With a first lap of 10 gates and a normal lap of 12, 25 gates passed give 10 + 15 % 12 = 13.
    if (index >= first_lap_length) {
        if (normal_lap_length <= 0) return;
        index = first_lap_length + (index - first_lap_length) % normal_lap_length;
    }
    int32_t entry = lap_sequence[index];
    // Larger entries carry this offset on top of the checkpoint number.
    if (entry >= not_switch_point) entry -= not_switch_point;
    if (entry < 0 || entry >= checkpoint_count) return;
    for (int k = 0; k < 3; ++k) out[k] = checkpoints[entry].position[k];
}

void (*aim_point_hook)(rider *r, float out[3], int32_t depth) = fallback_aim_point;
