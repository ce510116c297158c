// A race server for the tests: the server's side of the race-server
// protocol on 127.0.0.1, with faults, hostile datagrams and scripted riders.
// Its encoders and parsers are its own, written from the message layouts,
// so that a fault the client and this server shared would still show in the
// byte tables of the tests.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace test_server {

using bytes = std::vector<uint8_t>;
using frame = std::array<uint8_t, 39>;

/// Faults of one direction, drawn from the server's seeded generator.
struct fault_knobs {
    int32_t drop_percent = 0;
    int32_t duplicate_percent = 0;
    int32_t delay_min_ms = 0, delay_max_ms = 0;  ///< each datagram's delay, uniform
    int32_t reorder_percent = 0;                 ///< held back behind the next datagram
};

/// A bike's pose in world units, as a state frame holds it.
struct rider_pose {
    double chassis[3] = {0, 0, 0};
    double chassis_q[4] = {1, 0, 0, 0};  ///< w, x, y, z
    double steer = 0;                    ///< radians
    double swingarm = 0.5, fork = 0.5;   ///< fractions of their travel
    double rider_offset[3] = {0, 1.5, 0};
    double rider_q[4] = {1, 0, 0, 0};
    double front_wheel = 0, rear_wheel = 0;  ///< radians, -pi .. pi
    int32_t gear = 2, throttle_level = 8;
    bool dab = false;
    double rpm = 6000;
};

/// The 39-byte frame of a pose on a terrain of width `world_width` whose lowest point is `min_height`.
frame encode_pose(const rider_pose &pose, double world_width, double min_height);

/// A rider the server drives: a line (a pose for each tick) or recorded frames by tick.
struct scripted_rider {
    uint32_t slot = 0;
    std::string info;  ///< rider information text as sent in message 6
    std::function<void(int32_t tick, rider_pose &pose)> line;
    std::map<int32_t, frame> recorded;
    uint16_t ping = 12;
};

/// The server's side of the reliable channel (messages 17 and 18).
struct reliable_knobs {
    /// Faults of types 17 and 18 only; the other types take config's.
    fault_knobs to_client, to_server;
    int32_t window = 4;            ///< the server's messages in flight at once
    double resend_interval = 0.3;  ///< seconds before an unacknowledged message goes again
    bool withhold_acks = false;    ///< take the client's messages, acknowledge none
    bool wrong_acks = false;       ///< acknowledge each with its number + 1
    bool deny_uploads = false;     ///< "senddenied" instead of "sendready"
    bool relay_chat = true;        ///< chat lines back to every client as "name: text"
    bool relay_gates = true;       ///< gate crossings to the other clients
};

struct config {
    std::string track = "rabbithill";
    std::array<uint8_t, 20> digest{};
    double world_width = 1024, min_height = 0;
    uint32_t version = 6;
    bool full = false;
    bool unknown_track = false;   ///< message 4 names a track nobody has
    bool wrong_digest = false;    ///< message 4 carries a digest off by one bit
    std::string password;         ///< "" = none asked
    bool warm_up = false;         ///< start position 160 for everyone
    int32_t clock_offset = 0;     ///< ticks added to the server tick sent
    uint32_t time_limit = 0, laps = 1, start_tick = 1280;
    uint32_t first_client_slot = 0;
    uint32_t seed = 1;
    uint32_t cookie = 0;          ///< every client's cookie; 0 = drawn
    fault_knobs to_client, to_server;
    bool relay = true;            ///< each client's states go to the others
    int32_t state_interval = 4;   ///< ticks between state messages
    reliable_knobs reliable;
};

/// A reliable message one way: its subtype byte and payload.
struct reliable_record {
    uint8_t subtype = 0;
    bytes payload;
};

/// A file a client uploaded.
struct upload {
    std::string name;
    bytes data;
};

/// What the server knows of one client.
struct client {
    sockaddr_in address{};
    uint32_t slot = 160, cookie = 0;
    /// 0 greeted, 3 identified, 5 taking riders, 9 restarted, 11 racing, 15 gone.
    int32_t phase = 0;
    std::string info;
    uint32_t start_position = 160;
    uint32_t last_client_tick = 0;
    uint32_t session = 0;
    std::map<int32_t, frame> states;  ///< received rider states by tick
    int32_t restart_requests = 0;

    // The reliable channel.
    struct outgoing {
        uint32_t number;
        bytes data;
        double next_send;
    };
    uint32_t send_seq = 0, recv_seq = 0;
    std::vector<outgoing> unacknowledged;  ///< in number order; the first `window` are sent
    std::map<uint32_t, bytes> early;       ///< the client's messages ahead of their turn
    std::vector<reliable_record> delivered;  ///< the client's messages in their order
    std::vector<uint32_t> acknowledged;      ///< numbers the client acknowledged, as they came
    std::string chat_name;                   ///< the rider name of its information
    bool uploading = false;
    bytes upload_data;
    std::vector<upload> uploads;
};

/// One datagram the server took in (after the faults), with the client's index (-1 unknown).
struct received_datagram {
    double time;
    int32_t client;
    bytes data;
};

class server {
public:
    explicit server(const config &c);
    ~server();
    server(const server &) = delete;
    server &operator=(const server &) = delete;

    /// The port on 127.0.0.1 it listens on.
    uint16_t port() const { return port_; }
    /// Receive, answer and send what is due at `now` (seconds, any origin).
    void step(double now);
    /// The server's race tick at `now` (before the clock offset).
    int32_t tick(double now) const;
    /// Start a new race session: message 14 to every client.
    void new_session(double now);
    void add_rider(const scripted_rider &r) { riders_.push_back(r); }

    /// Queue a reliable message to a client; it goes out in the window and
    /// again until acknowledged.
    void send_reliable(int32_t client_index, uint8_t subtype, const bytes &payload);
    /// A command (subtype 24) or a text (subtype 19) to a client.
    void send_command(int32_t client_index, const std::string &text);
    void send_text(int32_t client_index, const std::string &text);
    /// Gate times (subtype 21) of {slot, gate index, tick} records in `session`.
    void send_gate_times(int32_t client_index, uint32_t session,
                         const std::vector<std::array<uint32_t, 3>> &records);

    /// Send raw bytes to a client at once: from the server's socket, or from a second one.
    void send_raw(int32_t client_index, const bytes &data);
    void send_spoofed(int32_t client_index, const bytes &data);

    config settings;
    std::vector<client> clients;
    std::vector<received_datagram> received;
    /// Every datagram as it came off the socket, before the faults.
    std::vector<received_datagram> arrived;
    /// Every datagram that went to a client, after the faults.
    std::vector<received_datagram> sent;
    uint32_t session = 1;
    /// Copies of message 17 taken in (after the faults).
    int32_t reliable_seen = 0;

private:
    struct queued {
        double due;
        sockaddr_in to;
        bytes data;
        bool to_server;
    };
    void handle(const sockaddr_in &from, const bytes &data, double now);
    void send(const client &c, const bytes &data, double now);
    void send_now(const sockaddr_in &to, const bytes &data, int fd);
    void queue_with_faults(const fault_knobs &k, const sockaddr_in &to, const bytes &data, bool to_server,
                           double now);
    void send_next_info(client &c, uint32_t after, double now);
    void send_states(double now);
    void take_reliable(client &c, const bytes &d, double now);
    void deliver_reliable(client &c, const bytes &d);
    void send_reliable_window(double now);
    int32_t find_client(const sockaddr_in &from) const;
    uint32_t random();

    int fd_ = -1, spoof_fd_ = -1;
    uint16_t port_ = 0;
    uint32_t random_state_;
    double session_start_ = -1;
    int32_t last_state_tick_ = -1;
    std::vector<queued> queue_;
    std::vector<scripted_rider> riders_;
};

/// Message layouts, built here field by field (little-endian, unaligned).
void put_u32(bytes &b, size_t at, uint32_t v);
void put_u16(bytes &b, size_t at, uint16_t v);
uint32_t get_u32(const bytes &b, size_t at);
/// The password check field's value for `password` and `cookie`.
uint32_t password_check_of(const std::string &password, uint32_t cookie);
/// A server message 17 with any number.
bytes reliable_datagram(uint32_t number, uint8_t subtype, const bytes &payload);

} // namespace test_server
