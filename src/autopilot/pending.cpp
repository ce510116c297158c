// Stand-ins until the computer riders land.
#include "autopilot/autopilot.h"

int32_t line_learning;
int32_t practice_mode;
line_slot *segment_lines;
int32_t *best_line_chains;
int32_t line_id_counter;
