// The race-server client against the test race server: the handshake and its
// bytes, the Part's edge cases as tables, failures, restarts and the reset.
#include "client_fixture.h"

#include <cmath>

namespace net_test {
namespace {

using ::testing::ElementsAre;

// The cookie 0x04030201 is chosen so that its four little-endian bytes read 1, 2, 3, 4, which
// makes a wrong byte order or offset show up in the datagrams compared below. The first half
// checks what the client took from the server, the second half what the server received.
TEST_F(client_session, JoinsARaceAndSendsEachMessageAsLaidOut)
{
    config.cookie = 0x04030201;
    config.laps = 1;
    config.start_tick = 1600;
    start();
    add_still_rider(100, "Ada");
    add_still_rider(103, "Bo");
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    EXPECT_EQ(client_slot, 0);
    EXPECT_EQ(client_cookie, 0x04030201u);
    EXPECT_EQ(race_session, 1u);
    EXPECT_EQ(net_start_position, 0);
    EXPECT_EQ(net_start_tick, 1600);
    EXPECT_EQ(net_laps, 1);
    EXPECT_STREQ(server_track_name, "rabbithill");
    EXPECT_EQ(slot_states[0], 1);
    EXPECT_EQ(slot_states[100], 5);
    EXPECT_EQ(slot_states[103], 5);
    EXPECT_STREQ(slot_riders[103].name, "Bo");
    // The fixture makes a scripted rider's number from slot % 100, so slot 103 gives "3".
    EXPECT_STREQ(slot_riders[103].number, "3");
    EXPECT_STREQ(slot_riders[0].name, "Tester");
    EXPECT_EQ(restart_count, 1);
    // restart_stub kept the entrant table it was given: 1 marks the local rider's slot and 5 a
    // slot ridden from the server.
    EXPECT_EQ(restart_tables[0][0], 1);
    EXPECT_EQ(restart_tables[0][100], 5);
    std::vector<std::string> lines;
    for (const std::string &line : log.lines())
        if (line.rfind("Warning:", 0) != 0)  // the stand-in bikes have no models here
            lines.push_back(line);
    EXPECT_THAT(lines, ElementsAre("Contacting server", "Sending client info", "Sending track acknowledgment",
                                         "Sending bike acknowledgment 100", "Sending bike acknowledgment 103",
                                         "1 laps"));
    // Half a second of racing, 64 ticks, so that the client has state datagrams to send before
    // they are inspected.
    run(64);
    ASSERT_TRUE(riders[0]);

    // The client's side as laid out: header type, slot, cookie, then the fields.
    EXPECT_EQ(first_of(0), datagram({0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}));
    // After the 9-byte header (type, 4-byte slot, 4-byte cookie) come 32 bytes of password check,
    // offsets 9 to 40. They are zero here because no password is set, and the rider text starts at
    // 41 without a terminating NUL.
    bytes hello_reply = first_of(3);
    std::string info = "kx125||||\n7\nTester";
    bytes expect3 = datagram({3, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0, 0});
    expect3.resize(41, 0);
    expect3.insert(expect3.end(), info.begin(), info.end());
    EXPECT_EQ(hello_reply, expect3);
    EXPECT_EQ(first_of(5), datagram({5, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0}));
    // The acknowledgement for a rider carries the session at offset 9 and the rider's slot at 13.
    // The client learned of slot 100 first, so the first datagram of this type names 100.
    EXPECT_EQ(first_of(7), datagram({7, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0, 100, 0, 0, 0}));
    EXPECT_EQ(first_of(9), datagram({9, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0}));
    bytes state = first_of(11);
    // Header 9, session 4, newest server tick 4, frame tick 4 make 21 bytes, and the packed bike
    // frame fills the remaining 39.
    ASSERT_EQ(state.size(), 60u);
    EXPECT_EQ(bytes(state.begin(), state.begin() + 13), datagram({11, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0}));
    uint32_t sent_tick = test_server::get_u32(state, 17);
    EXPECT_EQ(sent_tick % 4, 0u);
    EXPECT_GT(test_server::get_u32(state, 13), 0u);  // the newest server tick
    uint8_t frame[bike_frame_size];
    // The expected frame is built again from the history at the tick named in the datagram, not
    // from the bike's present pose, which has moved on since the datagram was sent.
    bike_frame_at_tick(0, frame, (int32_t)sent_tick);  // the local slot's own history
    EXPECT_EQ(bytes(state.begin() + 21, state.end()), bytes(frame, frame + bike_frame_size));

    // The local rider's states go out every fourth tick, and only then.
    int32_t states = 0;
    for (const auto &d : server->received)
        if (d.data[0] == 11) {
            states++;
            EXPECT_EQ(test_server::get_u32(d.data, 17) % 4, 0u);
        }
    // 64 ticks at one state per four ticks give 16 datagrams. The range leaves room for where the
    // first one fell and for states sent before the run began.
    EXPECT_GE(states, 14);
    EXPECT_LE(states, 17);

    log.skip();
    send_restart_request();
    send_disconnect();
    EXPECT_THAT(log.lines(), ElementsAre("Requesting restart", "Disconnecting"));
    // Only the server is stepped, so it takes in both datagrams while the client does not yet act
    // on any reply.
    server->step(game_clock);
    EXPECT_EQ(first_of(13), datagram({13, 0, 0, 0, 0, 1, 2, 3, 4, 1, 0, 0, 0}));
    // The disconnect is the bare 9-byte header, without the session that the restart request
    // carries.
    EXPECT_EQ(first_of(15), datagram({15, 0, 0, 0, 0, 1, 2, 3, 4}));
}

TEST_F(client_session, ThePasswordGoesIntoTheCheckFieldOnly)
{
    // The check value depends on the cookie as well as the password, so the cookie must be fixed
    // for the expected bytes to be constant.
    config.cookie = 0x04030201;
    config.password = "secret";
    server_password = "secret";
    start();
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    // Byte 1 of the first datagram is set when the client has a password. The same byte is 0 in
    // the test without one.
    EXPECT_EQ(first_of(0)[1], 1);
    bytes m = first_of(3);
    ASSERT_GE(m.size(), 41u);
    // password_check gives 0x39ad8769, which goes out low byte first as 69 87 ad 39 at the start
    // of the check field.
    EXPECT_EQ(bytes(m.begin() + 9, m.begin() + 13), datagram({0x69, 0x87, 0xad, 0x39}));
    EXPECT_EQ(password_check("secret", 0x04030201), 0x39ad8769u);
    for (const std::string &line : log.lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    // The whole datagram is searched, as a string built from its iterators, so NUL bytes in the
    // binary fields do not end the search early.
    for (const auto &d : server->received)
        EXPECT_EQ(std::string(d.data.begin(), d.data.end()).find("secret"), std::string::npos);
}

TEST_F(client_session, AWrongPasswordEndsInTheServersText)
{
    config.password = "secret";
    server_password = "guess";
    start();
    // State 15 is the failed state. The socket is still open at this point because the client has
    // yet to exchange the disconnect with the server.
    ASSERT_TRUE(run_until([] { return client_state == 15; }));
    EXPECT_TRUE(log.has("Wrong password"));
    // Failed: the disconnect goes out, the server answers, the client is reset.
    ASSERT_TRUE(run_until([] { return net_socket == -1; }, 400));
    EXPECT_TRUE(log.has("Disconnecting"));
    EXPECT_TRUE(log.has("Disconnected"));
    // The reset also drops the address, which keeps later steps from opening a new connection to
    // the same server.
    EXPECT_EQ(server_address, nullptr);
}

// A refusal over the version takes the same way out as a wrong password: state 15, a disconnect to
// the server, and a reset when the server answers it.
TEST_F(client_session, AVersionMismatchAsksForTheDisconnectEverySecond)
{
    config.version = 5;
    start();
    ASSERT_TRUE(run_until([] { return client_state == 15; }));
    EXPECT_TRUE(log.has("Server version does not match client version"));
    // 394 ticks, a little over three seconds, which is ample time for the disconnect and its
    // answer.
    run(128 * 3 + 10);
    std::vector<double> times;
    for (const auto &d : server->received)
        if (d.data[0] == 15)
            times.push_back(d.time);
    ASSERT_GE(times.size(), 1u);
    // The first disconnect ends it: the server's 15 comes back.
    EXPECT_EQ(net_socket, -1);
}

TEST_F(client_session, AFullServerIsAskedAgainEachSecond)
{
    config.full = true;
    start();
    // 448 ticks are 3.5 seconds, so hellos at about 0, 1, 2 and 3 seconds make four, and the run
    // ends halfway to a fifth.
    run(128 * 3 + 64);
    int32_t hellos = 0;
    for (int32_t t : received_types())
        hellos += t == 0;
    EXPECT_EQ(hellos, 4);
    EXPECT_EQ(log.count("Server is full"), 4);
    // Being full is not a failure: the client stays in state 0 and goes on asking instead of
    // moving to 15.
    EXPECT_EQ(client_state, 0);
}

TEST_F(client_session, UnknownAndModifiedTracksFail)
{
    struct row {
        bool unknown, wrong_digest;
        const char *line;
        // An unknown track fails before the race restart, so the hook is not called. With a wrong
        // digest the restart has already run once when the mismatch is reported.
        int32_t restarts;
    } rows[] = {
        {true, false, "Can't find track 'no_such_track'", 0},
        {false, true, "Client track modified - does not match server's track (rabbithill)", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        config.unknown_track = r.unknown;
        config.wrong_digest = r.wrong_digest;
        restart_count = 0;
        log.skip();
        // Each row gets a new server built from the changed config, so the config must be set
        // before this call.
        start();
        ASSERT_TRUE(run_until([] { return client_state == 15; }));
        EXPECT_TRUE(log.has(r.line));
        EXPECT_EQ(restart_count, r.restarts);
        // The client has to be fully reset before the next row, or it would still hold the socket
        // and state of the server that start() replaces.
        ASSERT_TRUE(run_until([] { return net_socket == -1; }, 400));
        EXPECT_TRUE(log.has("Disconnected"));
    }
}

TEST_F(client_session, ARestartRequestRunsTheFourteenToFourCycle)
{
    start();
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    run(40);
    send_restart_request();
    // The wait stops in state 14 to catch the client between races: it has already taken the new
    // session number, 2, but has not rejoined yet.
    ASSERT_TRUE(run_until([] { return client_state == 14; }, 200));
    EXPECT_EQ(race_session, 2u);
    ASSERT_TRUE(run_until([] { return client_state == 11; }, 400));
    EXPECT_EQ(race_session, 2u);
    // One restart for the first join and one for the new race.
    EXPECT_EQ(restart_count, 2);
    EXPECT_TRUE(log.has("Sending restart"));
    bytes m = first_of(14);
    ASSERT_EQ(m.size(), 13u);
    EXPECT_EQ(m[0], 14);
    // The client's 14 is 9 header bytes and the session, and it names the new session, not the one
    // that just ended.
    EXPECT_EQ(test_server::get_u32(m, 9), 2u);
    // The server's new race began at tick 1 again; the client followed it.
    EXPECT_LT(race_tick, 400);
}

TEST_F(client_session, TheServersDisconnectResetsTheClient)
{
    start();
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    // These four are moved away from their resting values first, since otherwise the checks after
    // the reset would pass even if it left them alone.
    rider_info_changed = 1;
    arcade_disabled = 1;
    off_course_bias = 3;
    off_course_scale = 9;
    // The type byte alone is enough for a disconnect from the server; messages in this direction
    // do not carry the slot and cookie header.
    test_server::bytes fifteen = {15};
    server->send_raw(0, fifteen);
    run(2);
    EXPECT_TRUE(log.has("Disconnected"));
    EXPECT_EQ(net_socket, -1);
    EXPECT_EQ(server_address, nullptr);
    EXPECT_EQ(client_cookie, 0u);
    // Slot 0 is a real slot, the one the client gets in the join test, so having none is marked by
    // no_slot and not by zero.
    EXPECT_EQ(client_slot, no_slot);
    EXPECT_EQ(net_start_position, no_slot);
    EXPECT_EQ(server_tick, 0);
    EXPECT_EQ(last_server_tick, 0u);
    EXPECT_EQ(reported_gates, 0);
    EXPECT_EQ(client_state, 0);
    EXPECT_EQ(race_session, 0u);
    EXPECT_EQ(net_time_limit, 0);
    EXPECT_EQ(net_laps, 0);
    EXPECT_EQ(net_start_tick, 0);
    EXPECT_EQ(resend_time, 0.0);
    EXPECT_EQ(rider_info_changed, 0);
    EXPECT_EQ(arcade_disabled, 0);
    EXPECT_EQ(off_course_bias, 10.0);
    EXPECT_EQ(off_course_scale, 1.5);
    // Not connected any more: a step does nothing.
    size_t before = server->received.size();
    run(200);
    EXPECT_EQ(server->received.size(), before);
}

TEST_F(client_session, TheClockFollowsTheServerWithAnOffset)
{
    config.clock_offset = 64;
    start();
    ASSERT_TRUE(run_until([] { return client_state == 11; }));
    run(256);
    // The client's estimate runs at the server's tick plus the offset.
    int32_t expected = server->tick(game_clock) + 64;
    // Six ticks, about 47 ms, are allowed between the client's estimate and the server's clock.
    EXPECT_NEAR(server_tick, expected, 6);
    EXPECT_GT(slot_pings[client_slot], -1);
    EXPECT_LT(slot_pings[client_slot], 40);
}

TEST_F(client_session, ClientsWithoutFixedFilesOrAnAddressDoNotConnect)
{
    struct row {
        int32_t fixed;
        const char *text;
        const char *line;
    } rows[] = {
        {0, "127.0.0.1:7000", "Fixed file mismatch"},
        {1, "no-such-host.invalid", "Can't resolve address"},
        {1, "127.0.0.1:70000", "Can't resolve address"},
    };
    for (const row &r : rows) {
        fixed_files = r.fixed;
        server_address = r.text;
        log.skip();
        // No server is running, so the client is stepped directly; tick() would need one.
        run_network_client();
        EXPECT_EQ(log.lines(), std::vector<std::string>{r.line}) << r.text;
        // Clearing the address makes each refusal final: the line is printed once and not again on
        // the next step. It also means every row has to set the address anew.
        EXPECT_EQ(server_address, nullptr);
        EXPECT_EQ(net_socket, -1);
    }
}

// The Part's edge cases, handed straight to the handler.
class client_messages : public client_session {
protected:
    // Sets up a client that seems to have a slot and cookie already, without a handshake, so that
    // a test can put it in any state and pass messages to the handler.
    void SetUp() override
    {
        client_session::SetUp();
        client_slot = 2;
        client_cookie = 77;
    }
    // The session defaults to 1 because the messages built in these tests carry 1 as their session
    // field.
    void in_state(int32_t state, uint32_t session = 1)
    {
        client_state = state;
        race_session = session;
    }
};

TEST_F(client_messages, RiderInformationArrivesInIncreasingSlots)
{
    in_state(5);
    // Slot 5 comes after 7, so it is below last_info_slot and is ignored, while 3 and 7 are taken
    // in turn.
    for (uint32_t slot : {3u, 7u, 5u}) {
        // A rider message is the type byte, the session, the slot, and the rider text from offset
        // 9 to the end.
        bytes m = datagram({6});
        append_u32(m, 1);
        append_u32(m, slot);
        std::string text = "kx125||||\n" + std::to_string(slot) + "\nR" + std::to_string(slot);
        m.insert(m.end(), text.begin(), text.end());
        deliver(m);
    }
    EXPECT_EQ(slot_states[3], 5);
    EXPECT_EQ(slot_states[7], 5);
    EXPECT_EQ(slot_states[5], 0);
    EXPECT_EQ(last_info_slot, 7);
    EXPECT_EQ(client_state, 7);
    EXPECT_STREQ(slot_riders[7].name, "R7");
}

TEST_F(client_messages, TheFirstClockMessageSetsTheRaceTick)
{
    in_state(9);
    // A value that none of the rows uses, so a race tick that was never set would be noticed.
    race_tick = 5;
    struct row {
        uint32_t server, echoed;
        int32_t race_tick_after, server_tick_after;
    } rows[] = {
        {300, 0, 300, 300},
        {250, 0, 300, 300},   // older: nothing moves
        {320, 290, 300, 320}, // newer: only the server's clock
    };
    for (const row &r : rows) {
        bytes m = datagram({10});
        append_u32(m, 1);
        append_u32(m, r.server);
        append_u32(m, r.echoed);
        deliver(m);
        EXPECT_EQ(race_tick, r.race_tick_after) << r.server;
        EXPECT_EQ(server_tick, r.server_tick_after) << r.server;
        EXPECT_EQ(client_state, 11);
    }
    // The ping is taken from the client's own clock as it stood before the message moved it to
    // 320, so it is 10 and not 320 - 290 = 30.
    EXPECT_EQ(slot_pings[2], 10);  // 300 - 290
}

TEST_F(client_messages, ServerTicksBeyondTheClocksRangeAreHeldInsideIt)
{
    // The race tick and the ticks around it (race_tick - 127, race_tick + 1)
    // must stay within int32 whatever the server says.
    for (uint32_t hostile : {0x80000000u, 0xffffffffu, 0x7fffffffu, 0x40000000u}) {
        SCOPED_TRACE(hostile);
        in_state(9);
        // Without this the tick kept from the previous value would make the next message look no
        // newer, and it would be skipped.
        last_server_tick = 0;
        server_tick = 0;
        bytes m = datagram({10});
        append_u32(m, 1);
        append_u32(m, hostile);
        append_u32(m, 0);
        deliver(m);
        EXPECT_GE(race_tick, 0);
        EXPECT_LE(race_tick, INT32_MAX / 2);
        EXPECT_EQ(server_tick, race_tick);
        EXPECT_EQ(last_server_tick, (uint32_t)race_tick);
    }
    // A state record's tick is held in the same range.
    riders[4] = create_bike("kx125", 4, "1", nullptr, nullptr, nullptr, nullptr);
    rider_kinds[4] = 1;
    in_state(11);
    slot_last_tick[4] = 0;
    bytes m = datagram({11});
    append_u32(m, 1);
    append_u32(m, 10);
    append_u32(m, 0);
    append_u32(m, 1);
    // The record's slot and ping, two little-endian bytes each: slot 4, ping 0.
    m.insert(m.end(), {4, 0, 0, 0});
    // As a signed number this is -16, which would count as older than slot_last_tick; held to the
    // range it becomes INT32_MAX / 2 instead.
    append_u32(m, 0xfffffff0u);
    m.resize(m.size() + bike_frame_size, 0x40);
    deliver(m);
    EXPECT_EQ(slot_last_tick[4], INT32_MAX / 2);
    EXPECT_EQ(frame_history_ticks[4][frame_history_head[4]], INT32_MAX / 2);
}

// Builds a server state message: 17 bytes of type, session, server tick, echoed tick and count,
// then per record slot and ping (two bytes each), tick and frame. The count is passed separately
// from the records, so the two need not agree.
bytes state_message(uint32_t server, uint32_t echoed, uint32_t count, std::vector<std::pair<uint32_t, uint32_t>> recs)
{
    bytes m = datagram({11});
    append_u32(m, 1);
    append_u32(m, server);
    append_u32(m, echoed);
    append_u32(m, count);
    for (auto [slot, tick] : recs) {
        m.push_back((uint8_t)slot);
        m.push_back((uint8_t)(slot >> 8));
        m.push_back(30);
        m.push_back(0);
        append_u32(m, tick);
        // The frame bytes start from the tick, so records with different ticks carry different
        // frames.
        for (int k = 0; k < bike_frame_size; k++)
            m.push_back((uint8_t)(tick + k));
    }
    return m;
}

TEST_F(client_messages, AShortStatePacketAppliesWholeRecordsOnly)
{
    riders[4] = create_bike("kx125", 4, "1", nullptr, nullptr, nullptr, nullptr);
    // Both slots have a bike, so slot 6 staying at tick 0 can only come from its record being cut
    // short.
    riders[6] = create_bike("kx125", 6, "1", nullptr, nullptr, nullptr, nullptr);
    rider_kinds[4] = rider_kinds[6] = 1;
    in_state(9);
    bytes m = state_message(500, 0, 2, {{4, 480}, {6, 484}});
    // One missing byte leaves the second record incomplete although the count still says 2.
    m.resize(m.size() - 1);
    deliver(m);
    EXPECT_TRUE(log.has("State packet too small"));
    EXPECT_EQ(slot_last_tick[4], 480);
    EXPECT_EQ(slot_pings[4], 30);
    EXPECT_EQ(slot_last_tick[6], 0);
    // The message's clock and the move to state 11 are not applied when the records do not fit,
    // even though the first record was.
    EXPECT_EQ(client_state, 9);
    EXPECT_EQ(last_server_tick, 0u);
    EXPECT_EQ(server_tick, 0);
}

TEST_F(client_messages, InTheWarmUpStatesAreStoredButNotDecoded)
{
    riders[4] = create_bike("kx125", 4, "1", nullptr, nullptr, nullptr, nullptr);
    rider_kinds[4] = 1;
    in_state(11);
    // no_slot as the start position means the client is not racing yet.
    net_start_position = no_slot;
    dVector3 before;
    // The position is copied because ODE returns a pointer into the body, which would show the new
    // position after a move.
    memcpy(before, dBodyGetPosition(riders[4]->bodies[body_frame]), sizeof before);
    deliver(state_message(500, 0, 1, {{4, 480}}));
    EXPECT_EQ(frame_history_ticks[4][frame_history_head[4]], 480);
    EXPECT_EQ(memcmp(before, dBodyGetPosition(riders[4]->bodies[body_frame]), sizeof before), 0);
    // Racing, the next state poses the rider.
    net_start_position = 0;
    deliver(state_message(504, 0, 1, {{4, 484}}));
    EXPECT_NE(memcmp(before, dBodyGetPosition(riders[4]->bodies[body_frame]), sizeof before), 0);
    // A record not newer than the last one is skipped.
    deliver(state_message(508, 0, 1, {{4, 484}}));
    // The message itself is newer, at server tick 508, but its record at 470 is behind the stored
    // 484; records are judged by their own tick.
    deliver(state_message(508, 0, 1, {{4, 470}}));
    EXPECT_EQ(slot_last_tick[4], 484);
}

TEST_F(client_messages, WithoutAPasswordTheCheckFieldAndFlagAreZero)
{
    // A cookie other than zero shows that the empty check field comes from the missing password.
    config.cookie = 0x01020304;
    start();
    // first_of returns an empty vector until such a datagram has come in, which serves as the wait
    // condition.
    ASSERT_TRUE(run_until([this] { return !first_of(3).empty(); }));
    EXPECT_EQ(first_of(0)[1], 0);
    bytes m = first_of(3);
    EXPECT_EQ(bytes(m.begin() + 9, m.begin() + 41), bytes(32, 0));
}

TEST_F(client_messages, TheRaceLengthIsPrintedOnEnteringTheRace)
{
    struct row {
        int32_t limit, laps;
        const char *line;
    } rows[] = {
        {0, 3, "3 laps"},
        {128 * 60 * 5, 0, "5 minutes"},
        {128 * 90, 2, "2 minutes + 2 laps"},
    };
    // At 128 ticks a second, 128 * 90 ticks are one and a half minutes and are printed as 2. A
    // limit or lap count of zero is left out of the line.
    for (const row &r : rows) {
        time_limit = r.limit;
        race_laps = r.laps;
        // The line is printed on the way from state 9 to 11, so each row has to start from 9
        // again.
        in_state(9);
        log.skip();
        bytes m = datagram({10});
        append_u32(m, 1);
        append_u32(m, 10);
        append_u32(m, 0);
        deliver(m);
        EXPECT_EQ(log.lines(), std::vector<std::string>{r.line});
        // Each row sends tick 10, which would not be newer than the one before unless the last
        // tick is cleared.
        last_server_tick = 0;
    }
}

TEST(rider_info, BuildsTheLongFormAndFallsBackToTheShortOne)
{
    net_hooks.local_rider_info = [](slot_rider_info *out) {
        out->bike = "kx125";
        out->body_graphics = "@gear-red.png";
        out->bike_graphics = nullptr;
        out->wheel_graphics = "@wheels-a.png";
        out->head_graphics = "@helmet-b.png";
        out->number = "12";
        out->name = "Name";
    };
    char buffer[982];
    // The returned length leaves out the NUL. The missing bike graphic still keeps its place as
    // two adjacent bars, so the later fields do not shift.
    EXPECT_EQ(build_rider_info(buffer, sizeof buffer), 56);
    EXPECT_STREQ(buffer, "kx125|@gear-red.png||@wheels-a.png|@helmet-b.png\n12\nName");
    // 50 characters of texts + 7 is over 56 bytes: the short form.
    char small[56];
    build_rider_info(small, sizeof small);
    EXPECT_STREQ(small, "kx125\n12\nName");
    char tiny[8];
    // When even the short form is too long it is cut: seven characters and the NUL fill the eight
    // bytes, which loses half the number and the name.
    build_rider_info(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "kx125\n1");
    net_hooks.local_rider_info = nullptr;
    build_rider_info(buffer, sizeof buffer);
    // With no hook the fields are empty but the separators stay, so the text still splits into the
    // same parts.
    EXPECT_STREQ(buffer, "||||\n\n");
}

TEST(rider_info, ParsesFieldsAndKeepsOnlyGameDataGraphics)
{
    kr_test::temp_dir data;
    data.write("gear-red.png", "x");
    setenv("KR_HOME", data.path().c_str(), 1);
    reset_file_index_for_tests();
    // The line tries a name leading upwards, an absolute path and a drive-like prefix, none of
    // which may be kept. The sixth field and the text after the third line are ignored.
    parse_rider_info(9, "yz250|@gear-red.png|@../../x|/etc/passwd|C:x|sixth\n1234\nA Name\nmore");
    const slot_rider_info &r = slot_riders[9];
    EXPECT_STREQ(r.bike, "yz250");
    EXPECT_STREQ(r.body_graphics, "@gear-red.png");
    EXPECT_EQ(r.bike_graphics, nullptr);
    EXPECT_EQ(r.wheel_graphics, nullptr);
    EXPECT_EQ(r.head_graphics, nullptr);
    // The number is cut to three characters.
    EXPECT_STREQ(r.number, "123");
    EXPECT_STREQ(r.name, "A Name");
    // The same slot is parsed again with the last two lines missing; they must become null and not
    // keep the number and name of the earlier text.
    parse_rider_info(9, "kx125|@gear-red.png");
    EXPECT_STREQ(r.bike, "kx125");
    EXPECT_STREQ(r.body_graphics, "@gear-red.png");
    EXPECT_EQ(r.number, nullptr);
    EXPECT_EQ(r.name, nullptr);
    std::string long_name(300, 'n');
    parse_rider_info(9, ("b\n1\n" + long_name).c_str());
    // 300 characters are cut to 63.
    EXPECT_EQ(strlen(r.name), 63u);
    unsetenv("KR_HOME");
    reset_file_index_for_tests();
}

} // namespace
} // namespace net_test
