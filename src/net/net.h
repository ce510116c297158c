// Multiplayer client: UDP transport, the race-server client, reliable channel, frame history.
#pragma once

#include "core/core.h"
#include "sim/race.h"
#include "sim/sim.h"

// ---------------------------------------------------------------------------
// Client settings, set by the command line and the start-up.

/// Race server to connect to ("--connect"), or NULL. Forgotten by the disconnect reset.
extern const char *server_address;
/// Password for the race server, or NULL. Only its digest ever leaves the program.
extern const char *server_password;
/// Seconds each received datagram is held back (0..1).
extern double fake_lag;
/// Percent of received datagrams dropped (0..100).
extern int32_t fake_loss;
/// 1 when the seven collision-shape files are the shipped ones (the start-up checks).
extern int32_t fixed_files;
/// The address the menus connect to; `server_address` points at it then.
extern char connect_address[128];

// ---------------------------------------------------------------------------
// Steps of the race control the client needs; the start-up fills them, an
// empty one is skipped.

/// Texts of one rider's information; NULL for none.
struct slot_rider_info {
    const char *bike, *body_graphics, *bike_graphics, *wheel_graphics, *head_graphics, *number;
    const char *name;
};

struct net_hook_table {
    /// A server race: restart with `slot_states` as entrants, no playback, the
    /// "Record Demo" setting, the given length and skill 0.
    void (*restart_server_race)(const int32_t *entrants, int32_t time_limit, int32_t laps);
    /// The rider page's bike, graphics, number and name (NULL texts for none).
    void (*local_rider_info)(slot_rider_info *out);
    /// 1 while the list chooser or the Bike Setup page is open.
    int32_t (*rider_info_page_open)();
    /// Gate times from the server: the tick of gate `n`, then the rider's
    /// gates cut to `n`, then the standings refreshed.
    void (*store_gate_tick)(rider *r, int32_t n, int32_t tick);
    void (*rewind_gates)(rider *r, int32_t n);
    void (*update_standings)();
    /// 1 when the "Arcade Physics" setting is Yes.
    int32_t (*arcade_setting)();
};
extern net_hook_table net_hooks;

// ---------------------------------------------------------------------------
// UDP transport.

/// The server's address: a length (16) and an IPv4 socket address.
struct socket_address {
    int32_t length;
    uint16_t family;  ///< 2 for IPv4
    uint16_t port;    ///< network byte order
    uint8_t host[4];
    uint8_t zero[8];
};
/// Where the client sends; cleared by each resolve.
extern socket_address server_sockaddr;
/// Name of the last socket error, or NULL; cleared at the start of every socket call.
extern const char *socket_error_text;
/// Default port of a server text without one.
constexpr int32_t default_server_port = 19800;

/// Split "host[:port]": the host text (at most `host_size` - 1 characters)
/// and the port after the last ':' when that reads as a number in 1..65535,
/// else the whole text and `port` unchanged. 0 when the host does not fit.
int split_server_address(const char *text, char *host, size_t host_size, int32_t *port);
/// Resolve a server text (first IPv4 address); 1, or 0 when it cannot be resolved.
int resolve_address(socket_address *out, const char *text, int32_t default_port);
/// A non-blocking UDP socket, or -1 with the error recorded.
int32_t open_udp_socket();
/// Bytes sent, or -1 with the error recorded.
int32_t send_packet(int32_t socket, const void *bytes, int32_t length, const socket_address *to);
/// One datagram of at most `size` bytes: its length, or -1 (no datagram, or an
/// error with its text recorded).
int32_t receive_packet(int32_t socket, void *buffer, int32_t size, socket_address *from);
void close_socket(int32_t socket);
/// Once at program exit.
void shutdown_sockets();
/// `socket_error_text` from errno, named after the Winsock constant of that meaning.
void record_socket_error();
/// The name `record_socket_error` gives an errno value; NULL for "try again" and "interrupted".
const char *socket_error_name(int32_t error, char *scratch, size_t scratch_size);
/// One received datagram of at most 1023 bytes, through the fake network while
/// `fake_lag` or `fake_loss` is set: its length, or -1 when none is available.
int32_t read_datagram(int32_t socket, uint8_t *buffer, socket_address *from);
/// Datagrams waiting in the fake network.
int32_t fake_queue_count();
/// Empty the fake network's queue.
void clear_fake_queue();

// ---------------------------------------------------------------------------
// Race-server client.

/// 0 contacting, 3 identifying, 5 and 7 taking the riders, 9 waiting for the
/// clock, 11 racing, 14 a new race announced, 15 failed.
extern int32_t client_state;
/// `game_clock` when the state's message last went out.
extern double resend_time;
/// The cookie of the server's hello.
extern uint32_t client_cookie;
/// The server's race session; 0 = none yet.
extern uint32_t race_session;
/// The server race's length, laps and gate-drop tick.
extern int32_t net_time_limit;
extern int32_t net_laps;
extern int32_t net_start_tick;
/// The server race's track folder (one of `track_dirs`) and its digest.
extern const char *server_track_name;
extern uint8_t server_track_hash[20];
/// The local rider's grid position; 160 = not racing (warm-up or watching).
extern int32_t net_start_position;
/// The last slot whose rider information arrived; 160 = none.
extern int32_t last_info_slot;
/// Per slot: 0 free, 1 the local rider, 5 a remote rider whose information arrived.
extern int32_t slot_states[rider_slot_count];
/// What the server told of each slot's rider; NULL texts when nothing.
extern slot_rider_info slot_riders[rider_slot_count];
/// Per slot ping in ticks.
extern int32_t slot_pings[rider_slot_count];
/// The client's estimate of the server's race tick; the newest server tick received.
extern int32_t server_tick;
extern uint32_t last_server_tick;
/// The local rider's gate count last reported to the server.
extern int32_t reported_gates;
/// Set when the bike, name, number or gear changed: the rider information is sent again.
extern int32_t rider_info_changed;

/// One client step per tick.
void run_network_client();
/// Read and handle every waiting datagram from the server.
void receive_server_packets();
/// Handle one datagram from the server (`length` <= 1023; `data` has room for a terminator).
void handle_server_datagram(uint8_t *data, int32_t length);
/// The local rider's information text into `buffer` (`size` bytes, terminated); its length.
int32_t build_rider_info(char *buffer, int32_t size);
/// Store a rider information text as the slot's texts.
void parse_rider_info(int32_t slot, const char *text);
/// Send the disconnect message; prints "Disconnecting\n" or the send error.
void send_disconnect();
/// Send the restart request; prints "Requesting restart\n" or the send error.
void send_restart_request();
/// Close the socket and reset the client as on a server disconnect.
void reset_network_client();
/// The password check of the identification: the first four digest bytes of
/// the password and the cookie, reversed, as a little-endian word.
uint32_t password_check(const char *password, uint32_t cookie);

// ---------------------------------------------------------------------------
// Reliable channel and uploads.

/// Subtypes of reliable messages.
constexpr int32_t reliable_rider_info = 3;
constexpr int32_t reliable_chat = 19;
constexpr int32_t reliable_gate_times = 21;
constexpr int32_t reliable_command = 24;
/// Largest payload the client queues (a message of at most 484 bytes).
constexpr int32_t reliable_payload_size = 470;
/// Stored incoming messages: numbers from `reliable_recv_seq` up to this far
/// ahead are kept, once each; beyond it they are dropped unacknowledged.
constexpr int32_t reliable_reorder_window = 256;
/// Highest gate index taken from the server's gate times.
constexpr uint32_t max_server_gate = 65535;

/// One numbered message of either direction, exactly as sent or received.
struct reliable_message {
    double send_time;  ///< game_clock of the next send; 0 = the next step
    reliable_message *next;
    uint32_t number;
    int32_t length;
    uint8_t message[1024];  ///< up to 1023 bytes and a terminator
};
/// Outgoing messages in the order queued; only the first is on the wire.
extern reliable_message *reliable_queue;
/// Incoming messages that came ahead of their turn, by number.
extern reliable_message *reliable_reorder;
/// Number of the next outgoing message and of the next one to deliver;
/// both 0 after the disconnect reset.
extern uint32_t reliable_send_seq;
extern uint32_t reliable_recv_seq;

/// Queue a numbered message of `subtype` with its payload (at most
/// `reliable_payload_size` bytes are taken); "Not connected to server" and
/// nothing queued when there is no socket.
void queue_reliable_message(int32_t subtype, const void *payload, int32_t length);
/// Send the first queued message when its send time has passed; again 0.5 s later.
void send_reliable_head();
/// A server message 17: acknowledge it and deliver in number order.
void receive_reliable(const uint8_t *data, int32_t length);
/// A server message 18: the first queued message is done when it carries `number`.
void acknowledge_reliable(uint32_t number);
/// Free both lists and end any upload; both numbers 0.
void reset_reliable_channel();
/// Nodes in a list.
int32_t reliable_list_length(const reliable_message *list);

/// Subtype 21 from the server (`record` at the subtype byte, `length` bytes):
/// other riders' gate times into their gates, then the standings.
void apply_gate_times(const uint8_t *record, int32_t length);
/// Subtype 24 from the server: "no_arcade", "off_course_bias %f",
/// "off_course_scale %f", "sendready", "senddenied".
void handle_server_command(const char *text);

/// The file being uploaded, or NULL.
extern stream *upload_file;
/// 1 once the server accepted the upload ("sendready").
extern int32_t upload_ready;
/// game_clock at which the next part may go.
extern double upload_part_time;
/// "namefile " and the file's name, sent after the last part; empty when none.
extern char upload_command[1024];

/// The console's sendfile: `line` is the whole line, its first word the command.
void start_file_upload(const char *line);
/// Each client step: the next part of a running upload every 0.25 s, then its name.
void upload_step();
/// Close the upload file and forget the upload.
void end_file_upload();

// ---------------------------------------------------------------------------
// Frame history of networked riders.

constexpr int32_t frame_history_length = 128;
/// The last 128 frames seen per slot and their race ticks (-1 = empty).
extern uint8_t frame_history[rider_slot_count][frame_history_length][bike_frame_size];
extern int32_t frame_history_ticks[rider_slot_count][frame_history_length];
/// Index of each slot's newest entry.
extern int32_t frame_history_head[rider_slot_count];

/// Every ring empty.
void reset_frame_history();
/// Add the frame of `tick` unless the newest entry already is for it.
void push_frame_history(int32_t slot, int32_t tick, const uint8_t *frame);
/// The slot's state frame (39 bytes) at `tick`, from the frames received.
void bike_frame_at_tick(int32_t slot, uint8_t *out, int32_t tick);
/// Blend two frames field by field (weight 0 = older .. 1 = newer).
void interpolate_bike_frames(uint8_t *out, const uint8_t *older, const uint8_t *newer, float t);
