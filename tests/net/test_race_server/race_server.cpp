// The test race server: one socket on 127.0.0.1, clients by address, a race
// clock of 128 ticks a second, faults per direction and scripted riders.
#include "race_server.h"

#include "core/core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace test_server {

// Plays the server side of the race protocol over UDP, driven by step() and the time its caller
// passes in. Arriving datagrams go through the fault settings into one queue; those that are due
// reach handle(), whose answers mostly go back through the same queue. A client is found by its
// address and moves through phases 3, 5, 9 and 11 while it gets the track, the rider information
// and the clock; 15 means it has left, and its entry stays so that indices remain valid. Reliable
// messages wait in a list per client until acknowledged. Integers in the messages are
// little-endian.
void put_u32(bytes &b, size_t at, uint32_t v)
{
    // Grows the buffer when needed, so writing at b.size() appends, which send_gate_times relies
    // on.
    if (b.size() < at + 4)
        b.resize(at + 4);
    for (int k = 0; k < 4; k++)
        b[at + k] = (uint8_t)(v >> (8 * k));
}

void put_u16(bytes &b, size_t at, uint16_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = (uint8_t)v;
    b[at + 1] = (uint8_t)(v >> 8);
}

uint32_t get_u32(const bytes &b, size_t at)
{
    // A field beyond the end reads as 0, so callers check the size first where 0 could pass for a
    // real value.
    if (b.size() < at + 4)
        return 0;
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Hashes the password followed by the cookie's four bytes, so the same password gives another
// value for another cookie. A digest starting 01 02 03 04 gives 0x01020304.
uint32_t password_check_of(const std::string &password, uint32_t cookie)
{
    ripemd160_state s;
    ripemd160_init(&s);
    ripemd160_update(&s, password.data(), password.size());
    uint8_t c[4] = {(uint8_t)cookie, (uint8_t)(cookie >> 8), (uint8_t)(cookie >> 16), (uint8_t)(cookie >> 24)};
    ripemd160_update(&s, c, 4);
    ripemd160_final(&s);
    // Digest bytes 3, 2, 1, 0 at offsets 9 .. 12.
    return (uint32_t)s.digest[3] | (uint32_t)s.digest[2] << 8 | (uint32_t)s.digest[1] << 16 |
           (uint32_t)s.digest[0] << 24;
}

namespace {

// Rounds down: 0.5 of 65535 gives 32767. With a top of 254.999 the result ends at 254, so byte 255
// is never written for those fields.
uint32_t quantise(double fraction, double top)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    return (uint32_t)std::floor(fraction * top);
}

void put_field(frame &f, int at, int n, uint32_t v)
{
    for (int k = 0; k < n; k++)
        f[at + k] = (uint8_t)(v >> (8 * k));
}

bool same_address(const sockaddr_in &a, const sockaddr_in &b)
{
    return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

// Packs a pose into the 39-byte frame of the state messages. Height is measured from h0 but scaled
// by the world's width w like x and z, and values outside their range are clamped, not wrapped.
frame encode_pose(const rider_pose &p, double w, double h0)
{
    frame f{};
    put_field(f, 0, 3, quantise(p.chassis[0] / w, 16777215));
    put_field(f, 3, 3, quantise((p.chassis[1] - h0) / w, 16777215));
    put_field(f, 6, 3, quantise(p.chassis[2] / w, 16777215));
    for (int k = 0; k < 4; k++) {
        put_field(f, 9 + 2 * k, 2, quantise((std::clamp(p.chassis_q[k], -1.0, 1.0) + 1) / 2, 65535));
        put_field(f, 26 + 2 * k, 2, quantise((std::clamp(p.rider_q[k], -1.0, 1.0) + 1) / 2, 65535));
    }
    const double pi = 3.14159265358979;
    f[17] = (uint8_t)quantise((p.steer + pi / 4) / (pi / 2), 254.999);
    f[18] = (uint8_t)quantise(p.swingarm, 255);
    f[19] = (uint8_t)quantise(p.fork, 255);
    for (int k = 0; k < 3; k++)
        put_field(f, 20 + 2 * k, 2, quantise((p.rider_offset[k] + 16) / 32, 65535));
    f[34] = (uint8_t)quantise((p.front_wheel + pi) / (2 * pi), 254.999);
    f[35] = (uint8_t)quantise((p.rear_wheel + pi) / (2 * pi), 254.999);
    // Gear sits in bits 0 to 2, dab in bit 3, throttle in the upper four: gear 3 with dab and
    // throttle 5 gives 3 + 8 + 80 = 91. The clamps keep one part from spilling into the next.
    f[36] = (uint8_t)(std::clamp(p.gear, 0, 6) | (p.dab ? 8 : 0) | std::clamp(p.throttle_level, 0, 15) << 4);
    put_field(f, 37, 2, quantise(p.rpm / 32768, 65535));
    return f;
}

// A seed of 0 becomes 1 because xorshift never leaves 0. The second socket has a port of its own,
// from which send_spoofed sends.
server::server(const config &c) : settings(c), random_state_(c.seed ? c.seed : 1)
{
    for (int *fd : {&fd_, &spoof_fd_}) {
        *fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (*fd < 0)
            throw std::runtime_error("no socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from elsewhere
        if (bind(*fd, (sockaddr *)&a, sizeof a) < 0)
            throw std::runtime_error("no bind");
        // step() reads until recvfrom fails, so a blocking socket would hang it once nothing more
        // is waiting.
        fcntl(*fd, F_SETFL, fcntl(*fd, F_GETFL, 0) | O_NONBLOCK);
    }
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(fd_, (sockaddr *)&a, &n);
    port_ = ntohs(a.sin_port);
}

server::~server()
{
    close(fd_);
    close(spoof_fd_);
}

uint32_t server::random()
{
    // xorshift32: the server's faults repeat with the seed.
    uint32_t x = random_state_;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return random_state_ = x;
}

int32_t server::tick(double now) const
{
    if (session_start_ < 0)
        return 0;
    // Tick 1 begins at the start of the session, and 0 means no session yet; half a second in is
    // tick 65.
    return (int32_t)std::floor((now - session_start_) * 128.0) + 1;
}

int32_t server::find_client(const sockaddr_in &from) const
{
    // Clients that have left are passed over, so the same address can join again as a new client.
    for (size_t k = 0; k < clients.size(); k++)
        if (same_address(clients[k].address, from) && clients[k].phase != 15)
            return (int32_t)k;
    return -1;
}

void server::send_now(const sockaddr_in &to, const bytes &data, int fd)
{
    sendto(fd, data.data(), data.size(), 0, (const sockaddr *)&to, sizeof to);
}

void server::queue_with_faults(const fault_knobs &faults, const sockaddr_in &to, const bytes &data,
                               bool to_server, double now)
{
    // Messages 17 and 18 have their own fault settings in each direction, so the reliable channel
    // can be disturbed while the rest runs undisturbed, or the other way round.
    bool reliable = !data.empty() && (data[0] == 17 || data[0] == 18);
    const fault_knobs &k = !reliable ? faults : to_server ? settings.reliable.to_server : settings.reliable.to_client;
    if ((int32_t)(random() % 100) < k.drop_percent)
        return;
    int copies = (int32_t)(random() % 100) < k.duplicate_percent ? 2 : 1;
    // Each copy draws its own delay, so a duplicate may arrive before the first.
    for (int c = 0; c < copies; c++) {
        double delay = k.delay_min_ms;
        if (k.delay_max_ms > k.delay_min_ms)
            delay += (double)(random() % (uint32_t)(k.delay_max_ms - k.delay_min_ms + 1));
        // The extra 30 ms can let datagrams sent later overtake this one.
        if ((int32_t)(random() % 100) < k.reorder_percent)
            delay += 30;
        queue_.push_back({now + delay * 0.001, to, data, to_server});
    }
}

void server::send(const client &c, const bytes &data, double now)
{
    queue_with_faults(settings.to_client, c.address, data, false, now);
}

bytes reliable_datagram(uint32_t number, uint8_t subtype, const bytes &payload)
{
    bytes m(5);
    m[0] = 17;
    put_u32(m, 1, number);
    m.push_back(subtype);
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

void server::send_reliable(int32_t index, uint8_t subtype, const bytes &payload)
{
    client &c = clients.at(index);
    // Nothing is sent yet: the message waits for send_reliable_window, where a next_send of 0
    // counts as due. Resends reuse these bytes, so the number stays the same.
    c.unacknowledged.push_back({c.send_seq, reliable_datagram(c.send_seq, subtype, payload), 0});
    c.send_seq++;
}

void server::send_command(int32_t index, const std::string &text)
{
    send_reliable(index, 24, bytes(text.begin(), text.end()));
}

void server::send_text(int32_t index, const std::string &text)
{
    send_reliable(index, 19, bytes(text.begin(), text.end()));
}

void server::send_gate_times(int32_t index, uint32_t in_session, const std::vector<std::array<uint32_t, 3>> &records)
{
    bytes m(8);
    put_u32(m, 0, in_session);
    put_u32(m, 4, (uint32_t)records.size());
    for (const auto &r : records)
        for (uint32_t v : r)
            put_u32(m, m.size(), v);
    send_reliable(index, 21, m);
}

// The first `window` unacknowledged messages of each client, each again
// after the resend interval.
void server::send_reliable_window(double now)
{
    for (client &c : clients) {
        if (c.phase == 15)
            continue;
        int32_t n = 0;
        for (client::outgoing &o : c.unacknowledged) {
            // Messages waiting for their resend count too, so one past the window goes out only
            // after an earlier one is acknowledged.
            if (n++ >= settings.reliable.window)
                break;
            if (o.next_send <= now) {
                o.next_send = now + settings.reliable.resend_interval;
                send(c, o.data, now);
            }
        }
    }
}

// A client message 17: acknowledged (unless told otherwise) and delivered in order.
void server::take_reliable(client &c, const bytes &d, double now)
{
    reliable_seen++;
    uint32_t number = get_u32(d, 9);
    // Acknowledged before the number is compared, so a repeat of a delivered message is
    // acknowledged again in case the first acknowledgement was lost.
    if (!settings.reliable.withhold_acks) {
        bytes m(5);
        m[0] = 18;
        put_u32(m, 1, settings.reliable.wrong_acks ? number + 1 : number);
        send(c, m, now);
    }
    if (number < c.recv_seq)
        return;
    if (number > c.recv_seq) {
        // Held until the gap before it is filled; emplace keeps the first copy when a number comes
        // twice.
        c.early.emplace(number, d);
        return;
    }
    c.recv_seq++;
    deliver_reliable(c, d);
    // With 5 and 6 held, the arrival of 4 delivers 4, 5 and 6 in one go.
    while (!c.early.empty() && c.early.begin()->first <= c.recv_seq) {
        bytes next = c.early.begin()->second;
        uint32_t at = c.early.begin()->first;
        c.early.erase(c.early.begin());
        if (at == c.recv_seq) {
            c.recv_seq++;
            deliver_reliable(c, next);
        }
    }
}

void server::deliver_reliable(client &c, const bytes &d)
{
    reliable_record r;
    r.subtype = d[13];
    r.payload.assign(d.begin() + 14, d.end());
    c.delivered.push_back(r);
    int32_t index = (int32_t)(&c - clients.data());
    std::string text(r.payload.begin(), r.payload.end());
    auto starts = [&](const char *prefix) { return text.compare(0, strlen(prefix), prefix) == 0; };
    switch (r.subtype) {
    case 3:
        c.info = text;
        break;
    case 19: {
        if (!settings.reliable.relay_chat)
            break;
        // The name is the third line of the rider information.
        std::string name = c.info;
        // Cuts two lines off the front, so information with a bike, 50 and Ada on three lines
        // leaves Ada; with fewer lines the name is empty.
        for (int k = 0; k < 2; k++) {
            size_t at = name.find('\n');
            name = at == std::string::npos ? "" : name.substr(at + 1);
        }
        name = name.substr(0, name.find('\n'));
        for (size_t k = 0; k < clients.size(); k++)
            if (clients[k].phase != 15)
                send_text((int32_t)k, name + ": " + text);
        break;
    }
    case 21:
        // The slot sent on is the server's own for this client, not one read from the message; the
        // gate is at offset 4 and the tick at 8.
        if (settings.reliable.relay_gates && r.payload.size() >= 12)
            for (size_t k = 0; k < clients.size(); k++)
                if ((int32_t)k != index && clients[k].phase != 15)
                    send_gate_times((int32_t)k, session,
                                    {{c.slot, get_u32(r.payload, 4), get_u32(r.payload, 8)}});
        break;
    case 24:
        if (text == "sendfile") {
            c.uploading = !settings.reliable.deny_uploads;
            c.upload_data.clear();
            send_command(index, settings.reliable.deny_uploads ? "senddenied" : "sendready");
        } else if (starts("sendpart -") && c.uploading) {
            c.upload_data.insert(c.upload_data.end(), r.payload.begin() + 10, r.payload.end());
        } else if (starts("namefile ") && c.uploading) {
            c.uploads.push_back({text.substr(9), c.upload_data});
            c.uploading = false;
            c.upload_data.clear();
        }
        break;
    default:
        break;
    }
}

void server::send_raw(int32_t index, const bytes &data)
{
    send_now(clients.at(index).address, data, fd_);
}

void server::send_spoofed(int32_t index, const bytes &data)
{
    // Same target but from the second socket, so the datagram has another source port; like
    // send_raw it skips the queue, the faults and the sent list.
    send_now(clients.at(index).address, data, spoof_fd_);
}

void server::new_session(double now)
{
    // Restarts the clock and puts the clients back to phase 3; each gets the track again once it
    // answers message 14 with the new number. Their old states go because ticks start again from
    // 1.
    session++;
    session_start_ = now;
    last_state_tick_ = -1;
    for (client &c : clients) {
        if (c.phase == 15)
            continue;
        c.states.clear();
        c.phase = 3;
        bytes m(5);
        m[0] = 14;
        put_u32(m, 1, session);
        send(c, m, now);
    }
}

// Message 6 for the first rider after `after` (160 = none yet), else message 8.
void server::send_next_info(client &c, uint32_t after, double now)
{
    // Sorted by slot, so a message 7 that names one slot gets the next above it: with riders 100
    // and 101 the walk runs 160, 100, 101 and ends in message 8.
    std::map<uint32_t, std::string> others;
    for (const scripted_rider &r : riders_)
        others[r.slot] = r.info;
    for (const client &o : clients)
        if (&o != &c && o.phase != 15 && o.slot < 160 && !o.info.empty())
            others[o.slot] = o.info;
    for (const auto &[slot, info] : others) {
        if (after != 160 && slot <= after)
            continue;
        bytes m(9);
        m[0] = 6;
        put_u32(m, 1, session);
        put_u32(m, 5, slot);
        m.insert(m.end(), info.begin(), info.end());
        send(c, m, now);
        return;
    }
    bytes m(9);
    m[0] = 8;
    put_u32(m, 1, session);
    put_u32(m, 5, c.start_position);
    m.insert(m.end(), c.info.begin(), c.info.end());
    send(c, m, now);
    c.phase = 9;
}

void server::handle(const sockaddr_in &from, const bytes &d, double now)
{
    int32_t index = find_client(from);
    // Recorded before the checks, so refused datagrams are in the list too; an unknown sender has
    // index -1.
    received.push_back({now, index, d});
    if (d.empty())
        return;
    uint8_t type = d[0];
    if (type == 0) {
        if (d.size() != 13 || get_u32(d, 9) != 16)
            return;
        if (settings.full) {
            send_now(from, bytes{1}, fd_);
            return;
        }
        // A repeated message 0 from a known address skips this block and gets the same slot and
        // cookie again, so a lost answer does no harm.
        if (index < 0) {
            client c;
            c.address = from;
            // One above the highest slot of the clients still here, then past the scripted riders:
            // with 0 and 2 taken it is 3, and slot 1 stays free.
            c.slot = settings.first_client_slot;
            for (const client &o : clients)
                if (o.phase != 15 && o.slot >= c.slot)
                    c.slot = o.slot + 1;
            for (const scripted_rider &r : riders_)
                while (r.slot == c.slot)
                    c.slot++;
            c.cookie = settings.cookie ? settings.cookie : random();
            int32_t joined = 0;
            for (const client &o : clients)
                joined += o.phase != 15;
            c.start_position = settings.warm_up ? 160 : (uint32_t)joined;
            clients.push_back(c);
            index = (int32_t)clients.size() - 1;
            received.back().client = index;
        }
        // Taken only after push_back, which may move the elements.
        client &c = clients[index];
        bytes m(13);
        m[0] = 2;
        put_u32(m, 1, c.slot);
        put_u32(m, 5, c.cookie);
        put_u32(m, 9, settings.version);
        send(c, m, now);
        return;
    }
    if (index < 0 || d.size() < 9)
        return;
    client &c = clients[index];
    if (get_u32(d, 1) != c.slot || get_u32(d, 5) != c.cookie)
        return;  // not this client's header
    auto send_track = [&]() {
        if (session_start_ < 0)
            session_start_ = now;
        bytes m(37);
        m[0] = 4;
        put_u32(m, 1, session);
        put_u32(m, 5, settings.time_limit);
        put_u32(m, 9, settings.laps);
        put_u32(m, 13, settings.start_tick);
        std::array<uint8_t, 20> digest = settings.digest;
        if (settings.wrong_digest)
            digest[0] ^= 1;
        memcpy(m.data() + 17, digest.data(), 20);
        std::string name = settings.unknown_track ? "no_such_track" : settings.track;
        m.insert(m.end(), name.begin(), name.end());
        send(c, m, now);
        c.phase = 5;
    };
    switch (type) {
    case 3:
        if (d.size() < 41)
            return;
        if (!settings.password.empty() && get_u32(d, 9) != password_check_of(settings.password, c.cookie)) {
            std::string text = "Wrong password";
            bytes m{16};
            m.insert(m.end(), text.begin(), text.end());
            send(c, m, now);
            return;
        }
        c.info.assign(d.begin() + 41, d.end());
        send_track();
        break;
    case 5:
        if (d.size() >= 13 && get_u32(d, 9) == session && c.phase == 5)
            send_next_info(c, 160, now);
        break;
    case 7:
        if (d.size() >= 17 && get_u32(d, 9) == session && c.phase == 5)
            send_next_info(c, get_u32(d, 13), now);
        break;
    case 9:
        // Phase 11 passes too, so a client whose message 10 was lost can ask again.
        if (d.size() >= 13 && get_u32(d, 9) == session && c.phase >= 9 && c.phase != 15) {
            c.phase = 11;
            bytes m(13);
            m[0] = 10;
            put_u32(m, 1, session);
            put_u32(m, 5, (uint32_t)(tick(now) + settings.clock_offset));
            put_u32(m, 9, 0);
            send(c, m, now);
        }
        break;
    case 11:
        // That is 21 bytes of header and 39 of frame; a state of another size or for another
        // session is ignored.
        if (d.size() == 60 && get_u32(d, 9) == session && c.phase == 11) {
            uint32_t t = get_u32(d, 17);
            c.last_client_tick = t;
            frame f;
            memcpy(f.data(), d.data() + 21, 39);
            c.states[(int32_t)t] = f;
        }
        break;
    case 13:
        if (d.size() >= 13 && get_u32(d, 9) == 1) {
            c.restart_requests++;
            new_session(now);
        }
        break;
    case 14:
        if (d.size() >= 13 && get_u32(d, 9) == session)
            send_track();
        break;
    case 15:
        // Answered directly, past the faults; from phase 15 on find_client passes over this entry,
        // so a repeat gets no answer.
        send_now(c.address, bytes{15}, fd_);
        c.phase = 15;
        break;
    case 17:
        if (d.size() >= 14)
            take_reliable(c, d, now);
        break;
    case 18:
        if (d.size() >= 13) {
            uint32_t number = get_u32(d, 9);
            c.acknowledged.push_back(number);
            std::erase_if(c.unacknowledged, [&](const client::outgoing &o) { return o.number == number; });
        }
        break;
    default:
        break;
    }
}

void server::send_states(double now)
{
    int32_t t = tick(now);
    // Counted in ticks, so calling step() more often sends no more states.
    if (session_start_ < 0 || t - last_state_tick_ < settings.state_interval)
        return;
    last_state_tick_ = t;
    for (client &c : clients) {
        if (c.phase != 11)
            continue;
        struct record {
            uint32_t slot;
            uint16_t ping;
            uint32_t tick;
            frame f;
        };
        std::vector<record> records;
        for (const scripted_rider &r : riders_) {
            frame f{};
            if (r.line) {
                rider_pose p;
                r.line(t, p);
                f = encode_pose(p, settings.world_width, settings.min_height);
            } else {
                // Finds the newest recorded frame at or before t: with frames at 10 and 20, tick
                // 15 uses 10, and before 10 the rider is left out.
                auto it = r.recorded.upper_bound(t);
                if (it == r.recorded.begin())
                    continue;
                f = std::prev(it)->second;
            }
            records.push_back({r.slot, r.ping, (uint32_t)t, f});
        }
        // Relayed clients carry the tick of their own newest state, not t; rbegin is the newest
        // because the map is sorted by tick.
        if (settings.relay)
            for (const client &o : clients)
                if (&o != &c && o.phase == 11 && !o.states.empty())
                    records.push_back({o.slot, 20, (uint32_t)o.states.rbegin()->first, o.states.rbegin()->second});
        // Twenty-one records make 17 + 21 * 47 = 1004 bytes. Scripted riders come first, so
        // relayed clients are cut first.
        if (records.size() > 21)
            records.resize(21);
        bytes m(17);
        m[0] = 11;
        put_u32(m, 1, session);
        put_u32(m, 5, (uint32_t)(t + settings.clock_offset));
        put_u32(m, 9, c.last_client_tick);
        put_u32(m, 13, (uint32_t)records.size());
        for (const record &r : records) {
            size_t at = m.size();
            m.resize(at + 47);
            put_u16(m, at, (uint16_t)r.slot);
            put_u16(m, at + 2, r.ping);
            put_u32(m, at + 4, r.tick);
            memcpy(m.data() + at + 8, r.f.data(), 39);
        }
        send(c, m, now);
    }
}

void server::step(double now)
{
    uint8_t buffer[2048];
    for (;;) {
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ssize_t got = recvfrom(fd_, buffer, sizeof buffer, 0, (sockaddr *)&from, &n);
        if (got < 0)
            break;
        bytes d(buffer, buffer + got);
        // arrived holds what reached the socket, received what the faults let through to handle().
        arrived.push_back({now, find_client(from), d});
        queue_with_faults(settings.to_server, from, d, true, now);
    }
    // Everything due, in order of due time (equal times keep their order);
    // answers made on the way go out in the same step when they are due.
    for (;;) {
        // Sorted anew each round because handle() may have queued answers.
        std::stable_sort(queue_.begin(), queue_.end(),
                         [](const queued &a, const queued &b) { return a.due < b.due; });
        if (queue_.empty() || queue_.front().due > now)
            break;
        queued q = queue_.front();
        queue_.erase(queue_.begin());
        if (q.to_server) {
            handle(q.to, q.data, now);
        } else {
            send_now(q.to, q.data, fd_);
            sent.push_back({now, find_client(q.to), q.data});
        }
    }
    // These two queue after the loop above, so their datagrams leave at the next step even without
    // delay.
    send_reliable_window(now);
    send_states(now);
}

} // namespace test_server
