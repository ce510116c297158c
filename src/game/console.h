// The console line of page 16: its editor with a history and a scroll-back,
// and the lines it runs: commands after '/' or '\', chat otherwise.
#pragma once

#include <cstdint>

constexpr int32_t console_history_size = 100;
constexpr int32_t console_history_length = 120;

/// Line 0 is the line being edited, lines 1 and up the submitted lines,
/// newest first. Kept for the run.
extern char console_history[console_history_size][console_history_length];
/// Lines in use, line 0 included (1 .. 100).
extern int32_t console_history_count;
/// The history line now in the input field (0 = the line being edited).
extern int32_t console_history_pos;
/// game_clock of the last chat line let through (0 at start).
extern double last_chat_time;

/// Run one finished line: 1 when it was consumed (stored in the history and
/// cleared), 0 when it stays in the input field unchanged.
int run_console_line(const char *line);

/// A key of the free camera's view at race_tick, after the keys of equal tick.
void add_camera_keyframe();

/// Remove the camera key nearest race_tick (the earlier of two equally near;
/// with fewer than two keys, all of them).
void delete_camera_keyframe();
