// The race-server client: its states, the messages both ways, the resend
// timing and the clock kept in step with the server's.
#include "net/net_local.h"
#include "track/track.h"

#include <cstdio>
#include <cstring>

const char *server_address;
const char *server_password;
double fake_lag;
int32_t fake_loss;
int32_t fixed_files;
char connect_address[128];
net_hook_table net_hooks;

int32_t client_state;
double resend_time;
uint32_t client_cookie;
uint32_t race_session;
int32_t net_time_limit;
int32_t net_laps;
int32_t net_start_tick;
const char *server_track_name;
uint8_t server_track_hash[20];
// Starts as no_slot because 0 is a valid grid position and would make racing() true.
int32_t net_start_position = no_slot;
int32_t last_info_slot = no_slot;
int32_t slot_states[rider_slot_count];
int32_t slot_pings[rider_slot_count];
int32_t server_tick;
uint32_t last_server_tick;
int32_t reported_gates;
int32_t rider_info_changed;

namespace {

// Sent in the hello. server_version below is what the server's reply must carry, or the client
// gives up.
constexpr int32_t protocol_number = 16;
constexpr uint32_t server_version = 6;
// The server's message 13 carries a value that nothing reads.
uint32_t server_notice;

// Guards every use of client_slot as an array index, since it holds no_slot until the server
// assigns one.
bool slot_assigned()
{
    return client_slot >= 0 && client_slot < rider_slot_count;
}

bool racing()
{
    return net_start_position != no_slot;
}

// May be null even with a slot assigned, so callers must test the result.
rider *local_rider()
{
    return slot_assigned() ? riders[client_slot] : nullptr;
}

bool has_password()
{
    return server_password && server_password[0];
}

// The 9-byte header followed by the race session, a form shared by messages 5, 9 and 14.
void send_session_message(uint8_t type, const char *success)
{
    uint8_t m[13];
    put_header(m, type);
    put_u32(m + 9, race_session);
    send_to_server(m, sizeof m, success);
}

void send_hello()
{
    // Slot and cookie stay zero because the server hands them out in its reply. Byte 1 only says
    // whether a password will follow.
    uint8_t m[13] = {};
    m[0] = 0;
    m[1] = has_password() ? 1 : 0;
    put_u32(m + 9, protocol_number);
    send_to_server(m, sizeof m, "Contacting server\n");
}

void send_identification()
{
    // The 41 fixed bytes and 982 of text add up to 1023, the largest datagram the client handles.
    // Bytes 13 to 40 are sent as zero.
    uint8_t m[41 + 982] = {};
    put_header(m, 3);
    put_u32(m + 9, has_password() ? password_check(server_password, client_cookie) : 0);
    char info[982];
    int32_t n = build_rider_info(info, sizeof info);
    // The text goes without its terminator; the datagram length marks its end.
    memcpy(m + 41, info, (size_t)n);
    // The message carries the current information, so an earlier change need not be sent again
    // once racing.
    rider_info_changed = 0;
    send_to_server(m, 41 + n, "Sending client info\n");
}

// Sent in state 7, which is entered only after last_info_slot has received a real slot.
void send_bike_acknowledgment()
{
    uint8_t m[17];
    put_header(m, 7);
    put_u32(m + 9, race_session);
    put_u32(m + 13, (uint32_t)last_info_slot);
    char text[64];
    snprintf(text, sizeof text, "Sending bike acknowledgment %d\n", last_info_slot);
    send_to_server(m, sizeof m, text);
}

void send_rider_state()
{
    // The frame fills the 39 bytes after offset 21. The caller must have checked that the local
    // rider exists.
    uint8_t m[60];
    put_header(m, 11);
    put_u32(m + 9, race_session);
    put_u32(m + 13, last_server_tick);
    put_u32(m + 17, (uint32_t)race_tick);
    encode_bike_frame(riders[client_slot], m + 21);
    send_to_server(m, sizeof m, nullptr);
}

// Chooses the message that the current state repeats until the server's answer moves it on. State
// 11 has none, as racing traffic is sent separately.
void send_state_message()
{
    switch (client_state) {
    case 0: send_hello(); break;
    case 3: send_identification(); break;
    case 5: send_session_message(5, "Sending track acknowledgment\n"); break;
    case 7: send_bike_acknowledgment(); break;
    case 9: send_session_message(9, nullptr); break;
    case 14: send_session_message(14, "Sending restart\n"); break;
    // A failed client goes on sending the disconnect about once a second until the server's
    // message 15 resets it.
    case 15: send_disconnect(); break;
    default: break;
    }
}

void enter_state(int32_t state)
{
    client_state = state;
    // Zero makes the resend test in run_network_client pass at once, provided game_clock has
    // reached 1, so the new state's message need not wait a second.
    resend_time = 0;
}

// A zero time limit means laps only, zero laps means time only. The limit counts ticks, and adding
// 0.5 rounds to the nearest minute, so 599.8 seconds print as 10.
void print_race_length()
{
    if (time_limit == 0)
        console_printf("%d laps", race_laps);
    else if (race_laps == 0)
        console_printf("%d minutes", (int32_t)(tick_length * time_limit / 60 + 0.5));
    else
        console_printf("%d minutes + %d laps", (int32_t)(tick_length * time_limit / 60 + 0.5), race_laps);
}

// Subtracts in 64 bits and clamps, so that distant ticks cannot overflow the result.
int32_t tick_difference(int64_t a, int64_t b)
{
    int64_t d = a - b;
    return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : (int32_t)d;
}

void update_local_ping(uint32_t echoed)
{
    // Zero means no tick was echoed. With race_tick at 1200 and an echo of 1188 the ping is 12
    // ticks.
    if (echoed != 0)
        slot_pings[client_slot] = tick_difference(race_tick, echoed);
}

// Steps 2 and 3 of the clock update.
void follow_server_clock(uint32_t server)
{
    int32_t tick = server_tick_value(server);
    // The first server tick of a race sets the local clock outright; later ones leave race_tick
    // alone here.
    if (last_server_tick == 0)
        race_tick = tick;
    // Datagrams can arrive out of order, so an older tick must not pull the estimate back.
    if ((uint32_t)tick > last_server_tick) {
        last_server_tick = (uint32_t)tick;
        server_tick = tick;
    }
}

void enter_racing()
{
    // The state test makes the race length print once per race, although every clock or state
    // message calls this.
    if (client_state != 11) {
        print_race_length();
        enter_state(11);
    }
}

// Starts a new server race: stores its terms, finds the track locally and clears what the previous
// race left per slot.
void take_track(const uint8_t *data)
{
    race_session = get_u32(data + 1);
    net_time_limit = (int32_t)get_u32(data + 5);
    net_laps = (int32_t)get_u32(data + 9);
    net_start_tick = (int32_t)get_u32(data + 13);
    memcpy(server_track_hash, data + 17, 20);
    // The name can be read as a string because handle_server_datagram put a terminator after the
    // datagram.
    const char *name = (const char *)data + 37;
    int32_t listed = find_track_index(name);
    if (listed < 0) {
        console_printf("Can't find track '%.150s'\n", name);
        enter_state(15);
        return;
    }
    // Points into track_dirs and not at the received name, whose buffer is overwritten by the next
    // datagram.
    server_track_name = track_dirs[listed];
    enter_state(5);
    clear_slot_rider_info();
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        slot_states[slot] = 0;
        // Ticks left from the old race would make take_states reject the new race's lower ticks as
        // late.
        slot_last_tick[slot] = 0;
        slot_pings[slot] = 0;
    }
    net_start_position = no_slot;
    last_info_slot = no_slot;
    server_tick = 0;
    last_server_tick = 0;
    reported_gates = 0;
    reset_frame_history();
}

void take_local_rider(const uint8_t *data)
{
    // Set before the restart hook runs, because slot_states is handed to it as the list of
    // entrants.
    slot_states[client_slot] = 1;
    parse_rider_info(client_slot, (const char *)data + 9);
    uint32_t position = get_u32(data + 5);
    // A position beyond the table is no grid place: watch from the warm-up.
    net_start_position = position < (uint32_t)rider_slot_count ? (int32_t)position : no_slot;
    if (net_hooks.restart_server_race)
        net_hooks.restart_server_race(slot_states, net_time_limit, net_laps);
    enter_state(9);
    // A different digest replaces state 9, set just above, with 15, so the client disconnects
    // instead of racing on another track.
    if (memcmp(track_hash, server_track_hash, sizeof server_track_hash) != 0) {
        console_printf("Client track modified - does not match server's track (%.100s)\n",
                  server_track_name ? server_track_name : "");
        enter_state(15);
    }
}

// Applies the riders' records, then the server's clock. If the datagram ends before its count is
// reached, the records already taken stay applied but the clock and state are left alone.
void take_states(const uint8_t *data, int32_t length)
{
    uint32_t server = get_u32(data + 5);
    uint32_t echoed = get_u32(data + 9);
    uint32_t count = get_u32(data + 13);
    constexpr int64_t record_size = 47;
    for (uint32_t k = 0; k < count; k++) {
        // Two records need 17 + 2 * 47 = 111 bytes. The 64-bit sum keeps a huge count from
        // overflowing, and the datagram's length ends the loop.
        if ((int64_t)length < 17 + record_size * ((int64_t)k + 1)) {
            console_print("State packet too small");
            return;
        }
        // A record is slot, ping and tick in 8 bytes, then a 39-byte frame.
        const uint8_t *record = data + 17 + record_size * k;
        uint32_t slot = get_u16(record);
        uint32_t ping = get_u16(record + 2);
        int32_t tick = server_tick_value(get_u32(record + 4));
        const uint8_t *frame = record + 8;
        if (slot < (uint32_t)rider_slot_count && riders[slot] && rider_kinds[slot] == 1 &&
            tick > slot_last_tick[slot]) {
            // Outside the race the rider is not moved, but ping and frame history are still kept.
            if (racing())
                decode_bike_frame(riders[slot], frame, 5, tick_difference(tick, slot_last_tick[slot]));
            slot_pings[slot] = (int32_t)ping;
            slot_last_tick[slot] = tick;
            push_frame_history((int32_t)slot, tick, frame);
        }
        update_local_ping(echoed);
    }
    follow_server_clock(server);
    enter_racing();
}

// Shortest datagram of each server type that the client reads.
int32_t fixed_part(uint8_t type)
{
    // These minimums let the handlers read their fixed fields without further length checks.
    // Message 11, for example, needs its type byte and four words, 17 bytes. Types not listed are
    // dropped.
    switch (type) {
    case 1: return 1;
    case 2: return 13;
    case 4: return 37;
    case 6: return 9;
    case 8: return 9;
    case 10: return 13;
    case 11: return 17;
    case 13: return 5;
    case 14: return 5;
    case 15: return 1;
    case 16: return 1;
    case 17: return 6;
    case 18: return 5;
    default: return -1;
    }
}

} // namespace

void put_header(uint8_t *out, uint8_t type)
{
    // Type, slot and cookie, in 1, 4 and 4 bytes; message fields therefore start at offset 9.
    out[0] = type;
    put_u32(out + 1, (uint32_t)client_slot);
    put_u32(out + 5, client_cookie);
}

void send_to_server(const uint8_t *bytes, int32_t length, const char *success)
{
    // A failure is only printed, not returned. Messages tied to a state go out again through the
    // resend timer.
    if (send_packet(net_socket, bytes, length, &server_sockaddr) < 0) {
        console_printf("sendto error (%.100s)", socket_error_text ? socket_error_text : "");
        return;
    }
    if (success)
        console_print(success);
}

int32_t server_tick_value(uint32_t tick)
{
    // The clamp keeps the result from turning negative: 0xFFFFFFFF becomes 1073741823 where a
    // plain cast would give -1.
    return tick > max_server_tick ? (int32_t)max_server_tick : (int32_t)tick;
}

// The cookie is hashed after the password, so the same password gives a different value for
// another cookie. The password must not be null.
uint32_t password_check(const char *password, uint32_t cookie)
{
    ripemd160_state digest;
    ripemd160_init(&digest);
    ripemd160_update(&digest, password, strlen(password));
    uint8_t c[4];
    put_u32(c, cookie);
    ripemd160_update(&digest, c, 4);
    ripemd160_final(&digest);
    const uint8_t *d = digest.digest;
    // Digest bytes 01 02 03 04 (hex) give 0x01020304.
    uint8_t field[4] = {d[3], d[2], d[1], d[0]};
    return get_u32(field);
}

// Checks type and length, then acts only if the message fits the present state, so late or
// repeated datagrams are mostly ignored.
void handle_server_datagram(uint8_t *data, int32_t length)
{
    if (length < 1)
        return;
    data[length] = 0;  // texts run to the end of the datagram
    uint8_t type = data[0];
    int32_t need = fixed_part(type);
    if (need < 0 || length < need)
        return;
    // The word after the type is the session in most messages, but the acknowledged number in 18
    // and a plain value in 13.
    uint32_t session = length >= 5 ? get_u32(data + 1) : 0;
    bool same_session = session == race_session;

    switch (type) {
    case 1:
        console_print("Server is full\n");
        break;
    case 2: {
        uint32_t slot = get_u32(data + 1);
        // Only the first answer to the hello counts; a repeated one finds the state changed and
        // cannot replace slot and cookie.
        if (client_state != 0 || slot >= (uint32_t)rider_slot_count)
            break;
        client_slot = (int32_t)slot;
        client_cookie = get_u32(data + 5);
        if (get_u32(data + 9) != server_version) {
            console_print("Server version does not match client version\n");
            enter_state(15);
        } else {
            enter_state(3);
        }
        break;
    }
    case 4:
        // With no session yet any race is accepted; after an announcement only the session stored
        // from message 14 is.
        if (slot_assigned() && (client_state == 3 || client_state == 14) && (race_session == 0 || same_session))
            take_track(data);
        break;
    case 6: {
        uint32_t slot = get_u32(data + 5);
        if (!slot_assigned() || (client_state != 5 && client_state != 7) || !same_session)
            break;
        // Slots must arrive in rising order. After slot 4 a repeated 4 is dropped while 5 or 9 is
        // taken, and the timer repeats the acknowledgment.
        if (slot >= (uint32_t)rider_slot_count || (last_info_slot != no_slot && slot <= (uint32_t)last_info_slot))
            break;
        parse_rider_info((int32_t)slot, (const char *)data + 9);
        slot_states[slot] = 5;
        last_info_slot = (int32_t)slot;
        enter_state(7);
        break;
    }
    case 8:
        if (slot_assigned() && (client_state == 5 || client_state == 7) && same_session)
            take_local_rider(data);
        break;
    case 10:
        if (slot_assigned() && (client_state == 9 || client_state == 11) && same_session) {
            // The ping comes first because the first server tick overwrites race_tick, from which
            // it is measured.
            update_local_ping(get_u32(data + 9));
            follow_server_clock(get_u32(data + 5));
            enter_racing();
        }
        break;
    case 11:
        if (slot_assigned() && (client_state == 9 || client_state == 11) && same_session)
            take_states(data, length);
        break;
    case 13:
        if (slot_assigned() && (client_state == 9 || client_state == 11))
            server_notice = session;
        break;
    case 14:
        // Only a higher session number starts a new race, so a delayed announcement of an earlier
        // one has no effect.
        if (slot_assigned() && (client_state == 9 || client_state == 11) && session > race_session) {
            race_session = session;
            enter_state(14);
        }
        break;
    case 15:
        console_print("Disconnected\n");
        // Closes the socket, which also ends the loop in receive_server_packets.
        reset_network_client();
        break;
    case 16:
        console_print((const char *)data + 1);
        enter_state(15);
        break;
    case 17:
        receive_reliable(data, length);
        break;
    case 18:
        acknowledge_reliable(session);
        break;
    default:
        break;
    }
}

void receive_server_packets()
{
    // One byte larger than the longest datagram, leaving room for the terminator.
    static uint8_t data[1024];
    while (net_socket != -1) {
        socket_address from;
        int32_t length = read_datagram(net_socket, data, &from);
        if (length < 0) {
            // A negative length without an error text just means that nothing is waiting.
            if (socket_error_text)
                console_print(socket_error_text);
            return;
        }
        // Only the server may speak to the client.
        if (from.family != server_sockaddr.family || from.port != server_sockaddr.port ||
            memcmp(from.host, server_sockaddr.host, 4) != 0)
            continue;
        handle_server_datagram(data, length);
    }
}

// Connects on the first step with an address set, then on each tick receives before it sends, so
// replies reflect the newest server state. Failing to connect clears the address, which stops
// further attempts.
void run_network_client()
{
    if (!server_address)
        return;
    if (net_socket == -1) {
        if (!fixed_files) {
            console_print("Fixed file mismatch\n");
            server_address = nullptr;
            return;
        }
        if (!resolve_address(&server_sockaddr, server_address, default_server_port)) {
            console_print("Can't resolve address\n");
            server_address = nullptr;
            return;
        }
        net_socket = open_udp_socket();
        if (net_socket == -1) {
            console_print("Can't create socket\n");
            server_address = nullptr;
            return;
        }
        client_state = 0;
        // The hello goes out right below, so the timer starts now and repeats it a second later.
        resend_time = game_clock;
        send_hello();
    }

    // Advances the estimate between server messages; 0 means no server tick has arrived yet.
    if (server_tick > 0)
        server_tick++;

    rider *me = local_rider();
    if (racing() && me) {
        int32_t head = frame_history_head[client_slot];
        // Skips encoding when the newest entry is already for this tick.
        if (frame_history_ticks[client_slot][head] != race_tick) {
            uint8_t frame[bike_frame_size];
            encode_bike_frame(me, frame);
            push_frame_history(client_slot, race_tick, frame);
        }
    }

    receive_server_packets();
    // A disconnect message may have closed the socket while receiving.
    if (net_socket == -1)
        return;

    // Runs before the reliable send so that a newly queued part can leave in the same step.
    upload_step();
    send_reliable_head();

    if (client_state != 11 && game_clock >= resend_time + 1.0) {
        resend_time = game_clock;
        send_state_message();
    }

    if (client_state == 11) {
        // Fetched again because a message handled above may have restarted the race.
        me = local_rider();
        if (racing() && me && me->gates_passed != reported_gates) {
            reported_gates = me->gates_passed;
            uint8_t payload[12];
            put_u32(payload, race_session);
            // The gate index is one below the count: after three gates, index 2 and its tick are
            // reported.
            put_u32(payload + 4, (uint32_t)(reported_gates - 1));
            put_u32(payload + 8, (uint32_t)rider_gate_tick(me, reported_gates - 1));
            queue_reliable_message(21, payload, sizeof payload);
        }
        // State goes out on every fourth tick and is not resent; a later one replaces a lost one.
        if (racing() && me && race_tick % 4 == 0)
            send_rider_state();
        // The flag stays set while a rider page is open, so several edits go out as one message
        // after it closes.
        if (rider_info_changed && !(net_hooks.rider_info_page_open && net_hooks.rider_info_page_open())) {
            // At most 464 characters plus the terminator, which stays within the 470-byte reliable
            // payload.
            char info[465];
            int32_t n = build_rider_info(info, sizeof info);
            queue_reliable_message(3, info, n);
            rider_info_changed = 0;
        }
    }
}

void send_disconnect()
{
    uint8_t m[9];
    put_header(m, 15);
    send_to_server(m, sizeof m, "Disconnecting\n");
}

void send_restart_request()
{
    uint8_t m[13];
    put_header(m, 13);
    put_u32(m + 9, 1);
    send_to_server(m, sizeof m, "Requesting restart\n");
}

// Drops the connection locally without telling the server; send_disconnect does that. Per-slot
// states and pings are not cleared here but in take_track.
void reset_network_client()
{
    if (net_socket != -1)
        close_socket(net_socket);
    net_socket = -1;
    // Without this run_network_client would open a new connection on its next step.
    server_address = nullptr;
    client_cookie = 0;
    client_slot = no_slot;
    net_start_position = no_slot;
    server_tick = 0;
    last_server_tick = 0;
    reported_gates = 0;
    client_state = 0;
    // Also ends a running upload, whose parts could no longer be sent.
    reset_reliable_channel();
    race_session = 0;
    net_time_limit = 0;
    net_laps = 0;
    net_start_tick = 0;
    resend_time = 0;
    rider_info_changed = 0;
    // The server can change these three by command, so they return to their defaults when it is
    // gone.
    arcade_disabled = 0;
    off_course_bias = 10;
    off_course_scale = 1.5;
}
