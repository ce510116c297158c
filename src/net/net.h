// Multiplayer client: UDP transport, the race-server client, reliable channel, frame history.
#pragma once

#include "core/core.h"
