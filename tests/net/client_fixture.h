// The race-server client against the in-process test race server, both
// stepped on one clock: each tick advances game_clock by 1/128 s, steps the
// server, runs the client step and, once the server's clock runs, the race
// tick's counter.
#pragma once

#include "net/net.h"
#include "sim/riding_fixture.h"
#include "track/track.h"

#include "console_log.h"
#include "race_server.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net_test {

using test_server::bytes;

inline int32_t restart_count;
inline std::vector<std::vector<int32_t>> restart_tables;

// The race restart the start-up would install: riders for the server's table.
inline void restart_stub(const int32_t *entrants, int32_t, int32_t)
{
    restart_count++;
    restart_tables.emplace_back(entrants, entrants + rider_slot_count);
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        if (riders[slot])
            destroy_bike(riders[slot]);
        riders[slot] = nullptr;
        rider_kinds[slot] = 1;
        if (entrants[slot] == 1 || entrants[slot] == 5) {
            riders[slot] = create_bike("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
            rider_kinds[slot] = entrants[slot] == 1 ? 0 : 1;
        }
    }
    race_tick = 0;
}

inline void rider_info_stub(slot_rider_info *out)
{
    out->bike = "kx125";
    out->number = "7";
    out->name = "Tester";
}

/// What the gate-time hooks were asked, in order: 's' store (slot, gate,
/// tick), 'r' rewind (slot, gates), 'u' update_standings.
struct gate_call {
    char kind;
    int32_t slot, n, tick;
    bool operator==(const gate_call &) const = default;
};
inline std::vector<gate_call> gate_calls;
/// The "Arcade Physics" setting the hook reports.
inline int32_t arcade_setting_value = 1;

inline int32_t slot_of(const rider *r)
{
    for (int32_t slot = 0; slot < rider_slot_count; slot++)
        if (riders[slot] == r)
            return slot;
    return -1;
}
inline void store_gate_stub(rider *r, int32_t n, int32_t tick) { gate_calls.push_back({'s', slot_of(r), n, tick}); }
inline void rewind_gates_stub(rider *r, int32_t n) { gate_calls.push_back({'r', slot_of(r), n, 0}); }
inline void update_standings_stub() { gate_calls.push_back({'u', 0, 0, 0}); }
inline int32_t arcade_setting_stub() { return arcade_setting_value; }

inline char *fixture_tracks[] = {(char *)"rabbithill", (char *)"other"};

class client_session : public sim_test::riding {
protected:
    test_server::config config;
    std::unique_ptr<test_server::server> server;
    char address[64] = {};
    console_log log;

    void SetUp() override
    {
        riding::SetUp();
        reset_network_client();
        fixed_files = 1;
        fake_lag = 0;
        fake_loss = 0;
        clear_fake_queue();
        track_dirs = fixture_tracks;
        track_count = 2;
        for (int32_t k = 0; k < 20; k++)
            config.digest[k] = (uint8_t)(0xa0 + k);
        memcpy(track_hash, config.digest.data(), 20);
        for (int32_t slot = 0; slot < rider_slot_count; slot++) {
            riders[slot] = nullptr;
            rider_kinds[slot] = 1;
            slot_states[slot] = 0;
            slot_last_tick[slot] = 0;
        }
        reset_frame_history();
        last_info_slot = no_slot;  // a session before may have left its riders' last slot
        net_hooks = {restart_stub,     rider_info_stub,        nullptr,
                     store_gate_stub,  rewind_gates_stub,      update_standings_stub,
                     arcade_setting_stub};
        gate_calls.clear();
        arcade_setting_value = 1;
        restart_count = 0;
        restart_tables.clear();
        server_password = nullptr;
        game_clock = 100.0;
        time_limit = 0;
        race_laps = 1;
    }
    void TearDown() override
    {
        if (net_socket != -1)
            reset_network_client();
        for (rider *&r : riders) {
            if (r)
                destroy_bike(r);
            r = nullptr;
        }
        net_hooks = {};
        track_dirs = nullptr;
        track_count = 0;
        server.reset();
        riding::TearDown();
    }
    void start()
    {
        server = std::make_unique<test_server::server>(config);
        snprintf(address, sizeof address, "127.0.0.1:%d", server->port());
        server_address = address;
    }
    /// One tick on the shared clock.
    void tick()
    {
        game_clock += 1.0 / 128;
        server->step(game_clock);
        run_network_client();
        if (net_socket != -1 && server_tick >= 1)
            race_tick++;
        server->step(game_clock);
    }
    /// Ticks until `done` holds, at most `limit` ticks; false when it never did.
    bool run_until(const std::function<bool()> &done, int32_t limit = 2000)
    {
        for (int32_t k = 0; k < limit; k++) {
            if (done())
                return true;
            tick();
        }
        return done();
    }
    void run(int32_t ticks)
    {
        for (int32_t k = 0; k < ticks; k++)
            tick();
    }
    /// Types of the client's datagrams the server took in, in order.
    std::vector<int32_t> received_types() const
    {
        std::vector<int32_t> out;
        for (const auto &d : server->received)
            out.push_back(d.data.empty() ? -1 : d.data[0]);
        return out;
    }
    /// The first datagram of `type` the server took in.
    bytes first_of(uint8_t type) const
    {
        for (const auto &d : server->received)
            if (!d.data.empty() && d.data[0] == type)
                return d.data;
        return {};
    }
    /// A scripted rider with a name, standing still.
    void add_still_rider(uint32_t slot, const std::string &name)
    {
        test_server::scripted_rider r;
        r.slot = slot;
        r.info = "kx125||||\n" + std::to_string(slot % 100) + "\n" + name;
        r.line = [slot](int32_t, test_server::rider_pose &p) {
            p.chassis[0] = 100 + slot;
            p.chassis[2] = 100;
        };
        server->add_rider(r);
    }
};

/// A datagram from a list of bytes.
inline bytes datagram(std::initializer_list<int> values)
{
    bytes b;
    for (int v : values)
        b.push_back((uint8_t)v);
    return b;
}

/// Little-endian bytes of a 32-bit value, appended.
inline void append_u32(bytes &b, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        b.push_back((uint8_t)(v >> (8 * k)));
}

/// Hand a datagram to the client's handler as if it came from the server.
inline void deliver(const bytes &b)
{
    uint8_t data[1024] = {};
    size_t n = b.size() < 1023 ? b.size() : 1023;
    memcpy(data, b.data(), n);
    handle_server_datagram(data, (int32_t)n);
}

} // namespace net_test
