// The terrain record and the track-folder files it is loaded from and saved to.
#include "track/track.h"

terrain terrain_storage;
terrain *track_terrain = &terrain_storage;
