// Gate times of other riders from the race server, through the client's
// reliable channel into the race's gates, standings and results.
#include "race_fixture.h"

#include <cstdio>

namespace {

using race_test::race_fixture;

// Builds server datagrams byte by byte, passes them to the client's handler and checks what
// reaches the riders' gate ticks, the standings and the results file. Messages must carry
// consecutive numbers, so next_number starts at 0 together with the reset channel and counts
// across a test. Each test sets client_slot after its restart to say which rider is our own.
class server_gate_times : public race_fixture {
protected:
    uint32_t next_number = 0;

    void SetUp() override
    {
        race_fixture::SetUp();
        install_hooks();
        reset_reliable_channel();
        race_session = 0;
    }
    void TearDown() override
    {
        reset_reliable_channel();
        net_hooks = {};
        race_fixture::TearDown();
    }
    /// A server message 17 of gate times {slot, gate, tick}, the next in turn.
    void from_server(const std::vector<std::array<uint32_t, 3>> &records, uint32_t session = 0)
    {
        // The header takes 14 bytes and a record 12, so at most 84 records fit.
        uint8_t m[1024] = {17};
        int32_t n = 0;
        // Writes the low byte first: 7777 goes out as 61 1e 00 00 in hex.
        auto put = [&](uint32_t v) {
            for (int b = 0; b < 4; b++)
                m[n++] = (uint8_t)(v >> (8 * b));
        };
        n = 1;
        put(next_number++);
        m[n++] = 21;
        put(session);
        put((uint32_t)records.size());
        for (const auto &r : records)
            for (uint32_t v : r)
                put(v);
        handle_server_datagram(m, n);
    }
};

TEST_F(server_gate_times, AnAppliedRecordLeavesItsGatesAndTickAndAFarGateAsksForNothing)
{
    restart({1, 2});
    client_slot = 0;
    rider *other = riders[1];
    ASSERT_TRUE(other);
    for (int32_t g = 0; g < 10; g++)
        store_gate_tick(other, g, start_tick + 100 * g);
    other->gates_passed = 10;
    // Zeroed so that the count of 2 below can only come from a refresh.
    standings_count = 0;

    from_server({{1, 3, 7777}});
    // A time for gate 3 means four gates passed, so the ten stored earlier are cut back to gates 0
    // to 3.
    EXPECT_EQ(get_gates_passed(other), 4);
    EXPECT_EQ(other->gate_ticks.count, 4);
    EXPECT_EQ(rider_gate_tick(other, 3), 7777);
    EXPECT_EQ(rider_gate_tick(other, 2), start_tick + 200);
    EXPECT_EQ(standings_count, 2);  // the standings were refreshed

    int32_t capacity = other->gate_ticks.capacity;
    // As signed numbers the first two are the largest int32 and -1, where adding one or comparing
    // signed would go wrong.
    for (uint32_t gate : {0x7fffffffu, 0xffffffffu, 65536u})
        from_server({{1, gate, 5}});
    EXPECT_EQ(other->gate_ticks.capacity, capacity);
    EXPECT_EQ(get_gates_passed(other), 4);

    // Our own gates are ours: the server's word on them changes nothing.
    riders[0]->gates_passed = 2;
    from_server({{0, 6, 100}});
    EXPECT_EQ(get_gates_passed(riders[0]), 2);
    // All five messages were taken in turn, including those whose records changed nothing.
    EXPECT_EQ(reliable_recv_seq, next_number);
}

TEST_F(server_gate_times, ARaceClosedByARemoteRidersGateTimesWritesExactlyThoseTimes)
{
    restart({1, 2}, 1);
    client_slot = 0;
    rider_kinds[1] = 1;  // driven by the network
    ASSERT_GT(first_lap_length, 0);
    int32_t gates = first_lap_length;
    // We finished first on the road but slower.
    for (int32_t g = 0; g < gates; g++)
        store_gate_tick(riders[0], g, start_tick + 900 + 800 * g);
    riders[0]->gates_passed = gates;
    riders[0]->finished = 1;
    // Later than our last gate, which is at start_tick + 800 * gates + 100.
    race_tick = start_tick + 800 * gates + 5000;

    std::vector<std::array<uint32_t, 3>> records;
    std::string line;
    for (int32_t g = 0; g < gates; g++) {
        uint32_t tick = (uint32_t)(start_tick + 37 + 611 * g);
        records.push_back({1, (uint32_t)g, tick});
        char time[32];
        // 128 ticks make a second: gate 0 at 37 ticks gives 0.289, padded to eight characters.
        snprintf(time, sizeof time, "%8.3f", (tick - start_tick) / 128.0);
        line += time;
        line += g + 1 < gates ? " " : "\r\n";
    }
    from_server(records);
    ASSERT_EQ(results_written, 1);
    EXPECT_EQ(final_standings[0].slot, 1);
    std::string written = kr_test::read_file(user_file("results.txt"));
    // The leading line break makes the gate count match as a whole line, not as the tail of a
    // longer number.
    std::string section = "\r\n" + std::to_string(gates) + "\r\n" + line;
    EXPECT_NE(written.find(section), std::string::npos) << written;
}

} // namespace
