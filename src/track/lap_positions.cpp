// Positions in a rider's run of gates: the first lap's entries once, then the
// normal lap's entries over and over.
#include "track/track.h"

// Maps a gate number, counted from 0 over the whole run, to an entry of lap_sequence, and answers
// questions about that entry or its lap. lap_sequence_index does the wrapping and gives -1 when no
// entry exists; with lengths 5 and 4, gate 9 becomes 5 + 4 % 4 = 5.
int32_t lap_sequence_index(int32_t g)
{
    if (!lap_sequence || g < 0)
        return -1;
    if (g < first_lap_length)
        return g;
    if (normal_lap_length <= 0)
        return -1;
    return first_lap_length + (g - first_lap_length) % normal_lap_length;
}

int32_t gate_checkpoint(int32_t g)
{
    int32_t index = lap_sequence_index(g);
    if (index < 0)
        return -1;
    int32_t entry = lap_sequence[index];
    // An entry at or above not_switch_point is a checkpoint plus that offset; a smaller one is the
    // checkpoint itself.
    if (entry >= not_switch_point)
        entry -= not_switch_point;
    return entry >= 0 && entry < checkpoint_count ? entry : -1;
}

bool is_switch_point(int32_t g)
{
    int32_t index = lap_sequence_index(g);
    return index >= 0 && lap_sequence[index] < not_switch_point;
}

bool is_lap_line(int32_t g)
{
    if (normal_lap_length <= 0)
        return false;
    int32_t after = g + 1 - first_lap_length;
    return after >= 0 && after % normal_lap_length == 0;
}

int32_t gate_lap(int32_t g)
{
    if (g < first_lap_length || normal_lap_length <= 0)
        return 0;
    return (g - first_lap_length) / normal_lap_length + 1;
}

int32_t lap_end_gate(int32_t n)
{
    return first_lap_length + (n - 1) * normal_lap_length - 1;
}

int32_t count_segment_gates(int32_t n)
{
    if (!lap_sequence || n <= 0)
        return 0;
    int32_t count = 0;
    if (n < first_lap_length || normal_lap_length <= 0) {
        int32_t end = n < first_lap_length ? n : first_lap_length;
        for (int32_t k = 0; k < end; k++)
            count += lap_sequence[k] < not_switch_point;
        return count;
    }
    int32_t beyond = n - first_lap_length;
    // Whole normal laps are multiplied, so only the unfinished lap is scanned.
    count = first_lap_segments + beyond / normal_lap_length * normal_lap_segments;
    for (int32_t k = 0; k < beyond % normal_lap_length; k++)
        count += lap_sequence[first_lap_length + k] < not_switch_point;
    return count;
}
