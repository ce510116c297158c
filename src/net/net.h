// Multiplayer client: UDP transport, the race-server client, reliable channel, frame history.
#pragma once

#include "core/core.h"

// Client settings, set by the command line.
/// Race server to connect to ("--connect"), or NULL.
extern const char *server_address;
/// Password for the race server, or NULL.
extern const char *server_password;
/// Seconds each received datagram is held back (0..1).
extern double fake_lag;
/// Percent of received datagrams dropped (0..100).
extern int32_t fake_loss;
