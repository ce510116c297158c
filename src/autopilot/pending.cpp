// Stand-ins until the computer riders land.
#include "autopilot/autopilot.h"

int32_t line_learning;
int32_t practice_mode;
line_slot *segment_lines;
int32_t *best_line_chains;
int32_t line_id_counter;

const personality personalities[personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"steady", 0, 0, 1.0f, 0.2f, 0.4f},
    {"charger", 2, 1, 10.0f, 0.2f, 0.4f}, {"sharp", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};
