// The reliable channel against the test race server: delivery in number
// order with one acknowledgement per copy, one message of ours in flight,
// resends, long runs under faults both ways, and the bounds of the store.
#include "client_fixture.h"

#include <cmath>

namespace net_test {
namespace {

using test_server::reliable_datagram;

class reliable_channel : public client_session {
protected:
    void SetUp() override
    {
        client_session::SetUp();
        config.cookie = 0x01020304;
        start();
        add_still_rider(50, "Still");
        ASSERT_TRUE(run_until([] { return client_state == 11; }));
        // Only the channel's traffic from here on.
        server->settings.state_interval = 1 << 30;
        run(8);
        log.skip();
    }
    void from_server(const bytes &m)
    {
        server->send_raw(0, m);
        receive_server_packets();
    }
    static bytes text(const std::string &t) { return bytes(t.begin(), t.end()); }
    /// Numbers of the client's datagrams of `type` as they came off the socket, from `from` on.
    std::vector<uint32_t> arrived_numbers(uint8_t type, size_t from = 0) const
    {
        std::vector<uint32_t> out;
        for (size_t k = from; k < server->arrived.size(); k++) {
            const bytes &d = server->arrived[k].data;
            if (!d.empty() && d[0] == type)
                out.push_back(test_server::get_u32(d, 9));
        }
        return out;
    }
    /// Chat lines the client queued, delivered at the server.
    std::vector<std::string> delivered_at_server(uint8_t subtype) const
    {
        std::vector<std::string> out;
        for (const test_server::reliable_record &r : server->clients[0].delivered)
            if (r.subtype == subtype)
                out.emplace_back(r.payload.begin(), r.payload.end());
        return out;
    }
};

TEST_F(reliable_channel, DeliversInNumberOrderAndAcknowledgesEveryCopy)
{
    struct row {
        const char *name;
        uint32_t first;
        std::vector<uint32_t> arrivals;
        std::vector<std::string> shown;
        uint32_t next;
    } rows[] = {
        {"5, 7, 6", 5, {5, 7, 6}, {"m5", "m6", "m7"}, 8},
        {"a second 7 while 6 is missing", 5, {5, 7, 7, 6}, {"m5", "m6", "m7"}, 8},
        {"below the next number", 5, {3}, {}, 5},
        {"a late copy of a delivered one", 5, {5, 6, 5}, {"m5", "m6"}, 7},
        {"far behind", 0, {2, 1, 0}, {"m0", "m1", "m2"}, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        reliable_recv_seq = r.first;
        size_t mark = server->arrived.size();
        log.skip();
        for (uint32_t n : r.arrivals)
            from_server(reliable_datagram(n, 19, text("m" + std::to_string(n))));
        run(2);
        EXPECT_EQ(log.lines(), r.shown);
        EXPECT_EQ(reliable_recv_seq, r.next);
        EXPECT_EQ(reliable_list_length(reliable_reorder), 0);
        EXPECT_EQ(arrived_numbers(18, mark), r.arrivals);
    }
    // An acknowledgement carries the header and the number.
    bytes ack;
    for (const auto &d : server->arrived)
        if (d.data[0] == 18)
            ack = d.data;
    EXPECT_EQ(ack, datagram({18, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0}));
}

TEST_F(reliable_channel, OneMessageIsInFlightAndGoesAgainEveryHalfSecond)
{
    server->settings.reliable.withhold_acks = true;
    size_t mark = server->arrived.size();
    for (const char *t : {"one", "two", "three"})
        queue_reliable_message(19, t, (int32_t)strlen(t));
    EXPECT_EQ(reliable_send_seq, 3u);
    EXPECT_EQ(reliable_list_length(reliable_queue), 3);
    run(128 * 2 + 10);
    // Only the first, five times in 2 s, every 0.5 s and one tick.
    std::vector<double> times;
    for (size_t k = mark; k < server->arrived.size(); k++) {
        const bytes &d = server->arrived[k].data;
        if (d[0] != 17)
            continue;
        EXPECT_EQ(test_server::get_u32(d, 9), 0u);
        times.push_back(server->arrived[k].time);
    }
    ASSERT_EQ(times.size(), 5u);
    for (size_t k = 1; k < times.size(); k++)
        EXPECT_DOUBLE_EQ(times[k] - times[k - 1], 0.5 + 1.0 / 128);
    // As laid out: header, number, subtype, the text.
    bytes first;
    for (size_t k = mark; k < server->arrived.size() && first.empty(); k++)
        if (server->arrived[k].data[0] == 17)
            first = server->arrived[k].data;
    EXPECT_EQ(first, datagram({17, 0, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0, 19, 'o', 'n', 'e'}));

    // An acknowledgement of another number changes nothing; the right one
    // lets the next message go at the next step.
    for (uint32_t wrong : {1u, 2u, 99u, 0xffffffffu})
        from_server(datagram({18, (int)wrong, (int)(wrong >> 8), (int)(wrong >> 16), (int)(wrong >> 24)}));
    EXPECT_EQ(reliable_list_length(reliable_queue), 3);
    EXPECT_EQ(reliable_queue->number, 0u);
    from_server(datagram({18, 0, 0, 0, 0}));
    EXPECT_EQ(reliable_list_length(reliable_queue), 2);
    size_t before = server->arrived.size();
    tick();
    EXPECT_EQ(arrived_numbers(17, before), std::vector<uint32_t>{1});
}

TEST_F(reliable_channel, WrongAcknowledgementsKeepTheMessageGoing)
{
    server->settings.reliable.wrong_acks = true;
    queue_reliable_message(19, "hello", 5);
    run(128 * 3);
    EXPECT_EQ(reliable_list_length(reliable_queue), 1);
    EXPECT_GE(arrived_numbers(17).size(), 5u);
    // The server took it once, however often it came.
    EXPECT_EQ(delivered_at_server(19), std::vector<std::string>{"hello"});
    server->settings.reliable.wrong_acks = false;
    run(128);
    EXPECT_EQ(reliable_list_length(reliable_queue), 0);
}

TEST_F(reliable_channel, AThousandMessagesEachWayUnderFaultsArriveOnceInOrder)
{
    test_server::fault_knobs faults;
    faults.drop_percent = 15;
    faults.duplicate_percent = 15;
    faults.delay_min_ms = 0;
    faults.delay_max_ms = 40;
    faults.reorder_percent = 20;
    server->settings.reliable.to_client = faults;
    server->settings.reliable.to_server = faults;
    server->settings.reliable.relay_chat = false;
    size_t arrived_mark = server->arrived.size();
    constexpr int32_t count = 1000;
    std::vector<std::string> ours, theirs;
    for (int32_t k = 0; k < count; k++) {
        ours.push_back("c" + std::to_string(k));
        theirs.push_back("s" + std::to_string(k));
        queue_reliable_message(19, ours.back().data(), (int32_t)ours.back().size());
        server->send_text(0, theirs.back());
    }
    std::vector<std::string> shown;
    bool done = run_until(
        [&] {
            for (const std::string &line : log.lines())
                shown.push_back(line);
            log.skip();
            return server->clients[0].delivered.size() == (size_t)count && shown.size() >= (size_t)count &&
                   server->clients[0].unacknowledged.empty() && !reliable_queue;
        },
        128 * 600);
    ASSERT_TRUE(done) << server->clients[0].delivered.size() << " at the server, " << shown.size() << " here";
    EXPECT_EQ(delivered_at_server(19), ours);
    EXPECT_EQ(shown, theirs);
    EXPECT_EQ(reliable_recv_seq, (uint32_t)count);
    EXPECT_EQ(reliable_list_length(reliable_queue), 0);

    // What left the client: numbers never going back, each new one only
    // after the server had acknowledged the one before, copies of one
    // number 0.5 s and a tick apart.
    std::map<uint32_t, double> first_ack;
    for (const auto &d : server->sent)
        if (d.data[0] == 18 && !first_ack.count(test_server::get_u32(d.data, 1)))
            first_ack[test_server::get_u32(d.data, 1)] = d.time;
    uint32_t last = 0;
    double last_time = -1;
    int32_t resends = 0;
    for (size_t k = arrived_mark; k < server->arrived.size(); k++) {
        const auto &a = server->arrived[k];
        if (a.data[0] != 17)
            continue;
        uint32_t n = test_server::get_u32(a.data, 9);
        ASSERT_GE(n, last);
        if (n == last && last_time >= 0) {
            EXPECT_DOUBLE_EQ(a.time - last_time, 0.5 + 1.0 / 128) << n;
            resends++;
        } else if (n > 0) {
            ASSERT_EQ(n, last + 1);
            ASSERT_TRUE(first_ack.count(n - 1)) << n;
            EXPECT_LE(first_ack[n - 1], a.time) << n;
        }
        last = n;
        last_time = a.time;
    }
    EXPECT_EQ(last, (uint32_t)count - 1);
    EXPECT_GT(resends, 50);  // the faults did bite
}

TEST_F(reliable_channel, NumbersFarAheadAreNeitherStoredNorAcknowledged)
{
    size_t mark = server->arrived.size();
    // 10^5 numbers ahead of the next one: the first 255 are kept.
    for (uint32_t n = 1; n <= 100000; n++) {
        uint8_t m[7] = {17, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(n >> 16), (uint8_t)(n >> 24), 19, 'x'};
        uint8_t buffer[1024];
        memcpy(buffer, m, sizeof m);
        handle_server_datagram(buffer, sizeof m);
        if (n % 64 == 0)
            server->step(game_clock);  // take in the acknowledgements as they come
    }
    EXPECT_LE(reliable_list_length(reliable_reorder), reliable_reorder_window);
    EXPECT_EQ(reliable_list_length(reliable_reorder), reliable_reorder_window - 1);
    run(2);
    std::vector<uint32_t> acks = arrived_numbers(18, mark);
    ASSERT_EQ(acks.size(), (size_t)reliable_reorder_window - 1);
    EXPECT_EQ(acks.back(), (uint32_t)reliable_reorder_window - 1);

    // The missing first one lets the stored ones through; the channel goes on.
    log.skip();
    from_server(reliable_datagram(0, 19, text("first")));
    EXPECT_EQ(reliable_recv_seq, (uint32_t)reliable_reorder_window);
    EXPECT_EQ(reliable_list_length(reliable_reorder), 0);
    EXPECT_EQ(log.count("x"), reliable_reorder_window - 1);
    from_server(reliable_datagram(reliable_reorder_window, 19, text("next")));
    EXPECT_TRUE(log.has("next"));
    queue_reliable_message(19, "still here", 10);
    run(16);
    EXPECT_EQ(delivered_at_server(19), std::vector<std::string>{"still here"});
    EXPECT_EQ(reliable_list_length(reliable_queue), 0);
}

TEST_F(reliable_channel, ALongMessageOutOfOrderIsDeliveredWhole)
{
    // 1023 bytes each: the number only at its end.
    std::string command = "off_course_bias" + std::string(999, ' ') + "7.5";
    ASSERT_EQ(command.size(), 1017u);
    from_server(reliable_datagram(1, 24, text(command)));
    EXPECT_EQ(off_course_bias, 10.0);
    // Gate times whose one applicable record is the last that fits.
    // It claims one record more than it holds whole.
    std::vector<std::array<uint32_t, 3>> records(84, {160, 0, 0});
    records.back() = {50, 2, 4321};
    bytes gates(8);
    test_server::put_u32(gates, 0, race_session);
    test_server::put_u32(gates, 4, 85);
    for (const auto &r : records)
        for (uint32_t v : r)
            test_server::put_u32(gates, gates.size(), v);
    gates.push_back(50);
    bytes g = reliable_datagram(2, 21, gates);
    ASSERT_EQ(g.size(), 1023u);
    from_server(g);
    EXPECT_EQ(reliable_list_length(reliable_reorder), 2);
    gate_calls.clear();
    from_server(reliable_datagram(0, 19, text("go")));
    EXPECT_EQ(reliable_recv_seq, 3u);
    EXPECT_EQ(off_course_bias, 7.5);
    EXPECT_EQ(gate_calls, (std::vector<gate_call>{{'s', 50, 2, 4321}, {'r', 50, 3, 0}, {'u', 0, 0, 0}}));
}

TEST_F(reliable_channel, NothingIsQueuedWithoutASocketAndTheResetEmptiesBoth)
{
    queue_reliable_message(19, "a", 1);
    from_server(reliable_datagram(3, 19, text("early")));
    EXPECT_EQ(reliable_list_length(reliable_queue), 1);
    EXPECT_EQ(reliable_list_length(reliable_reorder), 1);
    reset_network_client();
    EXPECT_EQ(reliable_queue, nullptr);
    EXPECT_EQ(reliable_reorder, nullptr);
    EXPECT_EQ(reliable_send_seq, 0u);
    EXPECT_EQ(reliable_recv_seq, 0u);
    log.skip();
    queue_reliable_message(19, "b", 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Not connected to server"});
    EXPECT_EQ(reliable_queue, nullptr);
}

TEST_F(reliable_channel, ChatComesBackAsNameAndText)
{
    queue_reliable_message(19, "hello all", 9);
    ASSERT_TRUE(run_until([&] { return log.has("Tester: hello all"); }, 256));
}

} // namespace
} // namespace net_test
