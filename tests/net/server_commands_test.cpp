// What the server's reliable messages do: gate times into the hooks of the
// race, and the text commands.
#include "client_fixture.h"

#include "net/net_local.h"

namespace net_test {
namespace {

// Checks what the client does with gate times and text commands, first by calling apply_gate_times
// and handle_server_command directly and then once through the test server. The fixture sets up
// session 7 with the local rider in slot 3 and network riders in slots 1 and 5, and the tables are
// to be read against those numbers. Hook calls collect in gate_calls and messages in log, so the
// row loops clear or skip them before they act.
class server_messages : public client_session {
protected:
    void SetUp() override
    {
        client_session::SetUp();
        client_slot = 3;
        race_session = 7;
        for (int32_t slot : {1, 3, 5}) {
            riders[slot] = create_bike("kx125", slot, "1", nullptr, nullptr, nullptr, nullptr);
            rider_kinds[slot] = slot == 3 ? 0 : 1;
        }
        log.skip();
    }
};

// Subtype 21 with its session and count, then records; `extra` bytes after.
bytes gate_times(uint32_t session, uint32_t count, std::vector<std::array<uint32_t, 3>> records, size_t extra = 0)
{
    bytes m = {21};
    append_u32(m, session);
    // The count is written as given and not taken from the records, so a test can claim more than
    // the message holds.
    append_u32(m, count);
    for (const auto &r : records)
        for (uint32_t v : r)
            append_u32(m, v);
    // Eleven extra bytes are one short of a 12-byte record, which checks that a partial record at
    // the end is not read as one.
    m.resize(m.size() + extra, 0x11);
    return m;
}

TEST_F(server_messages, GateTimesGoToTheOtherRidersOnly)
{
    using calls = std::vector<gate_call>;
    // A message of the right session ends with one 'u' call even when its records are all skipped;
    // a wrong session or a cut header gives no call at all.
    const gate_call standings{'u', 0, 0, 0};
    // A taken record gives two calls: 's' with its slot, gate and tick, then 'r' with the next
    // gate, so {1, 4, 900} becomes s 1 4 900 and r 1 5 0. Slot 0x10001 has 1 in its low 16 bits,
    // so it would hit a present rider if it were narrowed before the range check.
    struct row {
        const char *name;
        bytes message;
        calls expected;
    } rows[] = {
        {"one record", gate_times(7, 1, {{1, 4, 900}}), {{'s', 1, 4, 900}, {'r', 1, 5, 0}, standings}},
        {"an older session", gate_times(6, 1, {{1, 4, 900}}), {}},
        {"a newer session", gate_times(8, 1, {{1, 4, 900}}), {}},
        {"slot 160, the local slot, an empty slot", gate_times(7, 3, {{160, 1, 2}, {3, 1, 2}, {4, 1, 2}}), {standings}},
        {"slots far beyond", gate_times(7, 2, {{0xffffffff, 1, 2}, {0x10001, 1, 2}}), {standings}},
        {"gates beyond any run",
         gate_times(7, 3, {{1, 65536, 2}, {1, 0x7fffffff, 2}, {1, 0xffffffff, 2}}),
         {standings}},
        {"the last gate taken", gate_times(7, 1, {{5, 65535, 10}}), {{'s', 5, 65535, 10}, {'r', 5, 65536, 0}, standings}},
        {"no records", gate_times(7, 0, {}), {standings}},
        {"a count beyond the datagram",
         gate_times(7, 0xffffffff, {{1, 0, 100}, {5, 1, 200}}, 11),
         {{'s', 1, 0, 100}, {'r', 1, 1, 0}, {'s', 5, 1, 200}, {'r', 5, 2, 0}, standings}},
        {"records in order, the skipped among them",
         gate_times(7, 3, {{5, 2, 300}, {3, 9, 9}, {1, 0, 50}}),
         {{'s', 5, 2, 300}, {'r', 5, 3, 0}, {'s', 1, 0, 50}, {'r', 1, 1, 0}, standings}},
        {"a tick beyond the clock's range",
         gate_times(7, 1, {{1, 0, 0xfffffff0}}),
         {{'s', 1, 0, (int32_t)max_server_tick}, {'r', 1, 1, 0}, standings}},
        {"too short for a count", bytes{21, 7, 0, 0, 0, 9, 0}, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        gate_calls.clear();
        apply_gate_times(r.message.data(), (int32_t)r.message.size());
        EXPECT_EQ(gate_calls, r.expected);
    }
}

TEST_F(server_messages, CommandsAsTheServerSendsThem)
{
    // Numbers are read as a prefix: 1,5 gives 1 and trailing words are ignored, while a value that
    // is not finite or not a number leaves the old one. no_arcade and sendready must match to the
    // last character, but senddenied may have blanks around it and words after it.
    struct row {
        const char *text;
        double bias, scale;
        int32_t disabled, ready;
        std::vector<std::string> lines;
    } rows[] = {
        {"no_arcade", 10, 1.5, 1, 0, {"Arcade physics disabled"}},
        {"no_arcade ", 10, 1.5, 0, 0, {}},
        {" no_arcade", 10, 1.5, 0, 0, {}},
        {"NO_ARCADE", 10, 1.5, 0, 0, {}},
        {"off_course_bias 12.5", 12.5, 1.5, 0, 0, {}},
        {"off_course_bias   -3", -3, 1.5, 0, 0, {}},
        {"off_course_bias\t0.25 and more", 0.25, 1.5, 0, 0, {}},
        {"off_course_bias4", 4, 1.5, 0, 0, {}},
        {"off_course_bias 1,5", 1, 1.5, 0, 0, {}},  // the C locale's point only
        {"off_course_bias 0x10", 16, 1.5, 0, 0, {}},
        {"off_course_bias +2e1", 20, 1.5, 0, 0, {}},
        {"off_course_bias", 10, 1.5, 0, 0, {}},
        {"off_course_bias x", 10, 1.5, 0, 0, {}},
        {"off_course_bias nan", 10, 1.5, 0, 0, {}},
        {"off_course_bias NAN(1)", 10, 1.5, 0, 0, {}},
        {"off_course_bias inf", 10, 1.5, 0, 0, {}},
        {"off_course_bias -infinity", 10, 1.5, 0, 0, {}},
        {"off_course_bias 1e999", 10, 1.5, 0, 0, {}},
        {"off_course_scale 2.25", 10, 2.25, 0, 0, {}},
        {"off_course_scale nan", 10, 1.5, 0, 0, {}},
        {"off_course_scale -inf", 10, 1.5, 0, 0, {}},
        {"sendready", 10, 1.5, 0, 1, {}},
        {"sendready ", 10, 1.5, 0, 0, {}},
        {"senddenied", 10, 1.5, 0, 0, {"Send file denied"}},
        {"   senddenied  for now", 10, 1.5, 0, 0, {"Send file denied"}},
        {"\tsenddenied\n", 10, 1.5, 0, 0, {"Send file denied"}},
        {"senddeniedx", 10, 1.5, 0, 0, {}},
        {"", 10, 1.5, 0, 0, {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        // Back to the defaults before each row, so 10 and 1.5 in the table mean the command
        // changed nothing.
        off_course_bias = 10;
        off_course_scale = 1.5;
        arcade_disabled = 0;
        upload_ready = 0;
        log.skip();
        handle_server_command(r.text);
        EXPECT_EQ(off_course_bias, r.bias);
        EXPECT_EQ(off_course_scale, r.scale);
        EXPECT_EQ(arcade_disabled, r.disabled);
        EXPECT_EQ(upload_ready, r.ready);
        EXPECT_EQ(log.lines(), r.lines);
    }
    // "senddenied" takes back an accepted upload.
    upload_ready = 1;
    handle_server_command("senddenied");
    EXPECT_EQ(upload_ready, 0);
}

TEST_F(server_messages, NoArcadeTurnsEveryLocalPlayersArcadeOff)
{
    // A second local rider beside slot 3, to show that the command goes by the rider's kind and
    // not by client_slot alone.
    riders[8] = create_bike("kx125", 8, "1", nullptr, nullptr, nullptr, nullptr);
    rider_kinds[8] = 0;
    for (int32_t slot : {1, 3, 5, 8})
        set_rider_arcade(riders[slot], 1);
    log.skip();
    handle_server_command("no_arcade");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Arcade physics disabled"});
    EXPECT_EQ(rider_arcade(riders[3]), 0);
    EXPECT_EQ(rider_arcade(riders[8]), 0);
    EXPECT_EQ(rider_arcade(riders[1]), 1);  // the network's riders are not ours to set
    EXPECT_EQ(rider_arcade(riders[5]), 1);

    // With the setting at No nothing is said, and arcade stays off.
    arcade_disabled = 0;
    arcade_setting_value = 0;
    // Arcade is put back on so that the 0 expected below must come from the command.
    set_rider_arcade(riders[3], 1);
    log.skip();
    handle_server_command("no_arcade");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(arcade_disabled, 1);
    EXPECT_EQ(rider_arcade(riders[3]), 0);
}

TEST_F(client_session, CommandsAndGateTimesArriveThroughTheChannelAndTheResetUndoesThem)
{
    start();
    add_still_rider(50, "Still");
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    ASSERT_TRUE(riders[50]);
    server->send_command(0, "no_arcade");
    server->send_command(0, "off_course_bias 4.5");
    server->send_command(0, "off_course_scale 3");
    server->send_command(0, "off_course_bias nan");
    server->send_gate_times(0, server->session, {{50, 0, 900}, {0, 0, 1}});
    server->send_gate_times(0, server->session + 1, {{50, 5, 5}});
    // Four commands and two gate messages were sent, so 6 means the client has taken them all; the
    // nan must then have left 4.5 in place.
    ASSERT_TRUE(run_until([] { return reliable_recv_seq == 6; }, 512));
    EXPECT_EQ(arcade_disabled, 1);
    EXPECT_EQ(off_course_bias, 4.5);
    EXPECT_EQ(off_course_scale, 3.0);
    EXPECT_EQ(log.count("Arcade physics disabled"), 1);
    // The single 'u' shows that the message for the next session was dropped whole; the record for
    // slot 0 gave no calls either.
    EXPECT_EQ(gate_calls, (std::vector<gate_call>{{'s', 50, 0, 900}, {'r', 50, 1, 0}, {'u', 0, 0, 0}}));
    reset_network_client();
    EXPECT_EQ(arcade_disabled, 0);
    EXPECT_EQ(off_course_bias, 10.0);
    EXPECT_EQ(off_course_scale, 1.5);
}

} // namespace
} // namespace net_test
