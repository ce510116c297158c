// Multiplayer client: UDP transport, the race-server client, reliable channel, frame history.
#pragma once

#include "core/core.h"
#include "sim/race.h"

// Client settings, set by the command line.
/// Race server to connect to ("--connect"), or NULL.
extern const char *server_address;
/// Password for the race server, or NULL.
extern const char *server_password;
/// Seconds each received datagram is held back (0..1).
extern double fake_lag;
/// Percent of received datagrams dropped (0..100).
extern int32_t fake_loss;

// ---------------------------------------------------------------------------
// Client state read by the main loop.

/// The client's estimate of the server's race tick.
extern int32_t server_tick;
/// The local rider's grid position; 160 = not racing.
extern int32_t net_start_position;
/// What the server told of each slot's rider; NULL texts when nothing.
struct slot_rider_info {
    const char *bike, *body_graphics, *bike_graphics, *wheel_graphics, *head_graphics, *number;
    const char *name;
};
extern slot_rider_info slot_riders[rider_slot_count];
/// The server race's track folder and gate-drop tick.
extern const char *server_track_name;
extern int32_t net_start_tick;
/// The slot's state frame (39 bytes) at `tick`, from the frames received.
void bike_frame_at_tick(int32_t slot, uint8_t *out, int32_t tick);
/// One client step per tick.
void run_network_client();
/// Send the disconnect message; prints "Disconnecting\n" or the send error.
void send_disconnect();
/// Close the socket and reset the client as on a server disconnect.
void reset_network_client();
/// Once at program exit.
void shutdown_sockets();

// ---------------------------------------------------------------------------
// Client state read by the multiplayer page.

/// 0 idle or contacting, 3 .. 9 joining, 11 racing, 14 restarting, 15 failed.
extern int32_t client_state;
/// The cookie of the server's hello.
extern uint32_t client_cookie;
/// Per slot: 0 free, 1 the local rider, 5 a remote rider whose information arrived.
extern int32_t slot_states[rider_slot_count];
/// Per slot ping in ticks.
extern int32_t slot_pings[rider_slot_count];
/// Set when the bike, name, number or gear changed: the rider information is sent again.
extern int32_t rider_info_changed;
/// The address the menus connect to; `server_address` points at it then.
extern char connect_address[128];
/// Send the restart request; prints "Requesting restart\n" or the send error.
void send_restart_request();
