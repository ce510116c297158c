// The bulldozer in play: the console makes and removes it, the player's
// controls drive it in its own view, and every restart ends it.
#pragma once

#include <cstdint>

struct controls;
struct dozer;

/// The console's "toggledozer": offline with a track loaded, a bulldozer on
/// the ground under the watched rider (else the free camera) and its view,
/// or, when one exists, its removal and the rider view.
int toggle_dozer(const char *args, const char *line);

/// Destroys the bulldozer, if any, and clears dozer_vehicle.
void remove_dozer();

/// One tick of the player's controls on the bulldozer: throttle and back-up
/// drive it, steer turns it, lean moves the blade and a shift press selects
/// the next or previous blade mode.
void drive_dozer_with_controls(dozer *d, const controls *c);
