// A hostile server and a hostile host beside it: spoofed senders, truncated
// and oversized datagrams, slots and counts out of range, graphics names
// outside the game data and format texts. The client keeps running and
// takes none of it.
#include "client_fixture.h"

namespace net_test {
namespace {

int32_t list_length(const reliable_message *m)
{
    int32_t n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// A copy of the client's global state. The defaulted comparison takes in each member, so a field
// added here counts in every test that compares whole snapshots.
struct snapshot {
    int32_t state, slot, start_position, last_info, time_limit, laps, start, server, race, socket, restarts;
    uint32_t cookie, session, last_server;
    std::vector<int32_t> states, last_ticks, pings, heads;
    int32_t console;
    // What messages 17 and 18 change.
    uint32_t send_seq, recv_seq;
    int32_t queued, reordered;
    bool operator==(const snapshot &) const = default;
};

snapshot take_snapshot()
{
    // The braces fill the members in the order they are declared, so a new member needs its value
    // at the same place here. The four empty braces are the vectors, copied below.
    snapshot s{client_state, client_slot, net_start_position, last_info_slot, net_time_limit, net_laps,
               net_start_tick, server_tick, race_tick, net_socket, restart_count, client_cookie, race_session,
               last_server_tick, {}, {}, {}, {}, console_next, reliable_send_seq,
               reliable_recv_seq, list_length(reliable_queue), list_length(reliable_reorder)};
    s.states.assign(slot_states, slot_states + rider_slot_count);
    s.last_ticks.assign(slot_last_tick, slot_last_tick + rider_slot_count);
    s.pings.assign(slot_pings, slot_pings + rider_slot_count);
    s.heads.assign(frame_history_head, frame_history_head + rider_slot_count);
    return s;
}

class hostile_server : public client_session {
protected:
    void SetUp() override
    {
        client_session::SetUp();
        config.cookie = 0x11223344;
        start();
        add_still_rider(50, "Still");
        ASSERT_TRUE(run_until([] { return client_state == 11; }));
        run(32);
        // From here on only what the tests send arrives.
        server->settings.state_interval = 1 << 30;
        // Gives datagrams sent before the interval changed eight ticks to arrive, so that none
        // lands between two snapshots of a test.
        run(8);
    }
    // Sends and reads with no tick in between, so a difference between the snapshots around this
    // call comes from the datagram and not from the running game.
    void from_server(const bytes &m)
    {
        server->send_raw(0, m);
        receive_server_packets();
    }
    void from_elsewhere(const bytes &m)
    {
        server->send_spoofed(0, m);
        receive_server_packets();
    }
};

// A message of each type the client reads, whole, and the state that takes it.
struct message_case {
    uint8_t type;
    int32_t state;
    bytes whole;
};

std::vector<message_case> whole_messages()
{
    // Lays a message out as its type byte, then the 32-bit words, then the text without a
    // terminator.
    auto with = [](std::initializer_list<uint32_t> words, uint8_t type, const std::string &text = "") {
        bytes m = {type};
        for (uint32_t w : words)
            append_u32(m, w);
        m.insert(m.end(), text.begin(), text.end());
        return m;
    };
    bytes four = with({1, 0, 2, 900}, 4);
    // The type and four words take 17 bytes; 20 filler bytes follow, because the track name starts
    // at offset 37.
    four.resize(37, 0xa5);
    std::string name = "rabbithill";
    four.insert(four.end(), name.begin(), name.end());
    // A 17-byte head whose last word is the record count, then one record: slot 50 and ping 9 in
    // two bytes each, tick 8999 in four, and the frame.
    bytes eleven = with({1, 9000, 8990, 1}, 11);
    eleven.push_back(50);
    eleven.push_back(0);
    eleven.push_back(9);
    eleven.push_back(0);
    append_u32(eleven, 8999);
    eleven.resize(eleven.size() + bike_frame_size, 0x80);
    return {
        {1, 11, {1}},
        {2, 0, with({3, 99, 6}, 2)},
        {4, 3, four},
        {6, 5, with({1, 60}, 6, "kx125||||\n1\nX")},
        {8, 5, with({1, 0}, 8, "kx125||||\n1\nX")},
        {10, 11, with({1, 9000, 8990}, 10)},
        {11, 11, eleven},
        {13, 11, with({7}, 13)},
        {14, 11, with({5}, 14)},
        {15, 11, {15}},
        {16, 11, with({}, 16, "Go away %s%n")},
        {17, 11, with({0}, 17, "\x13text")},
        {18, 11, with({0}, 18)},
    };
}

TEST_F(hostile_server, DatagramsFromAnotherSenderAreDroppedUnread)
{
    for (const message_case &c : whole_messages()) {
        SCOPED_TRACE((int)c.type);
        // Puts the client in the state that takes this type, so the drop can't be put down to a
        // wrong state. The snapshot must come after this, as it holds the state too.
        client_state = c.state;
        snapshot before = take_snapshot();
        from_elsewhere(c.whole);
        EXPECT_EQ(take_snapshot(), before);
    }
}

TEST_F(hostile_server, MessagesShorterThanTheirFixedPartAreIgnored)
{
    bytes filler(1023, 0x5a);
    filler[0] = 12;  // a type the client ignores, filling the buffer
    for (const message_case &c : whole_messages()) {
        // The bytes a message must have before its variable part: 37 up to the track name, 17 up
        // to the first state record, 6 for type, number and subtype. Types not singled out here or
        // below have no variable part and need their whole size.
        int32_t fixed = c.type == 4 ? 37 : c.type == 11 ? 17 : c.type == 17 ? 6 : (int32_t)c.whole.size();
        // The type and two words; the rider text follows and may have any length.
        if (c.type == 6 || c.type == 8)
            fixed = 9;
        if (c.type == 16)
            fixed = 1;
        // Tries each length below the fixed part. Types whose fixed part is one byte give no
        // rounds; type 2, with 13 bytes, gives lengths 1 to 12.
        for (int32_t length = 1; length < fixed; length++) {
            SCOPED_TRACE(std::to_string(c.type) + " cut to " + std::to_string(length));
            client_state = c.state;
            // Sent again before each cut, so that what lies past the short message in the buffer
            // is filler and not the tail of an earlier case, which could pass for valid fields.
            from_server(filler);
            snapshot before = take_snapshot();
            from_server(bytes(c.whole.begin(), c.whole.begin() + length));
            EXPECT_EQ(take_snapshot(), before);
        }
    }
    // An empty datagram too.
    snapshot before = take_snapshot();
    from_server(bytes{});
    EXPECT_EQ(take_snapshot(), before);
}

TEST_F(hostile_server, IgnoredTypesAndOversizedDatagramsChangeNothing)
{
    for (uint8_t type : {0, 3, 5, 7, 9, 12, 19, 100, 255}) {
        snapshot before = take_snapshot();
        bytes m(40, 0xff);
        m[0] = type;
        from_server(m);
        EXPECT_EQ(take_snapshot(), before) << (int)type;
    }
    // 2000 bytes of a state message: read as its first 1023 bytes, whole records only.
    ASSERT_TRUE(riders[50]);  // the server's scripted rider
    // A state record is taken just for a slot that has a rider; without one the tick checked at
    // the end would not move.
    ASSERT_EQ(rider_kinds[50], 1);
    bytes m = {11};
    append_u32(m, race_session);
    append_u32(m, 20000);
    append_u32(m, 0);
    // Claims 4294967295 records, so the reader has to stop by the bytes it received and not by the
    // count.
    append_u32(m, 0xffffffff);
    while (m.size() < 2000) {
        size_t at = m.size();
        m.resize(at + 47, 0x40);
        m[at] = 50;
        m[at + 1] = 0;
        // Records start at 17 + 47k, and the division gives k back, so the ticks rise by one:
        // 0x3000, 0x3001 and so on. The newest tick then tells how many records were applied.
        m[at + 4] = (uint8_t)(at / 47);
        m[at + 5] = 0x30;  // ticks 0x3000..
        m[at + 6] = m[at + 7] = 0;
    }
    log.skip();
    from_server(m);
    // 17 + 21 x 47 is 1004, which leaves 19 of the 1023 bytes: too few for a record, hence the one
    // complaint.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"State packet too small"});
    // 21 whole records fit in 1023 bytes; the last of them is the newest applied.
    EXPECT_EQ(slot_last_tick[50], 0x3000 + (17 + 20 * 47) / 47);
}

TEST_F(hostile_server, SlotsBeyondTheTableAreIgnored)
{
    // The last value is -1 when read as signed, so a check against the upper bound alone would let
    // it through.
    for (uint32_t slot : {160u, 65535u, 0xffffffffu}) {
        SCOPED_TRACE(slot);
        // A hello.
        client_state = 0;
        bytes hello = {2};
        append_u32(hello, slot);
        append_u32(hello, 1);
        append_u32(hello, 6);
        snapshot before = take_snapshot();
        from_server(hello);
        EXPECT_EQ(take_snapshot(), before);
        // Rider information.
        client_state = 5;
        last_info_slot = no_slot;
        bytes info = {6};
        append_u32(info, race_session);
        append_u32(info, slot);
        std::string text = "kx125||||\n1\nX";
        info.insert(info.end(), text.begin(), text.end());
        // Taken anew, because the state and the last slot were just set by hand.
        before = take_snapshot();
        from_server(info);
        EXPECT_EQ(take_snapshot(), before);
        // A state record (its slot field holds 16 bits).
        client_state = 11;
        bytes state = {11};
        append_u32(state, race_session);
        append_u32(state, 0);
        append_u32(state, 0);
        append_u32(state, 1);
        state.push_back((uint8_t)slot);
        state.push_back((uint8_t)(slot >> 8));
        state.push_back(0);
        state.push_back(0);
        // A tick that stands out from those of the running race, so finding it in the table means
        // this record was stored.
        append_u32(state, 0x7fff0000);
        state.resize(state.size() + bike_frame_size, 0);
        from_server(state);
        // Searches the whole table, since a slot wrapped into range would leave the tick with some
        // other rider.
        for (int32_t s = 0; s < rider_slot_count; s++)
            EXPECT_NE(slot_last_tick[s], 0x7fff0000) << s;
    }
    client_state = 11;
}

TEST_F(hostile_server, AStartPositionBeyondTheTableIsTheWarmUp)
{
    client_state = 5;
    bytes m = {8};
    append_u32(m, race_session);
    append_u32(m, 0xffffffff);
    std::string text = "kx125||||\n1\nMe";
    m.insert(m.end(), text.begin(), text.end());
    from_server(m);
    EXPECT_EQ(net_start_position, no_slot);
    EXPECT_EQ(client_state, 9);
    EXPECT_EQ(restart_count, 2);
}

TEST_F(hostile_server, TextsArePrintedAsTheyStandAndGraphicsStayInTheGameData)
{
    client_state = 3;
    race_session = 0;
    bytes four = {4};
    append_u32(four, 9);
    append_u32(four, 0);
    append_u32(four, 1);
    append_u32(four, 0);
    four.resize(37, 0);
    std::string name = "%s%n%x";
    four.insert(four.end(), name.begin(), name.end());
    log.skip();
    from_server(four);
    // Had the name been used as a format, the printed line would differ from the bytes sent.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Can't find track '%s%n%x'"});
    EXPECT_EQ(client_state, 15);

    client_state = 5;
    // Set by hand to match the session number in the message below.
    race_session = 9;
    last_info_slot = no_slot;
    bytes six = {6};
    append_u32(six, 9);
    append_u32(six, 70);
    // The bike and four graphics names, then the number and the name on lines of their own. The
    // graphics try a climb out of the directory, an absolute path, a drive letter, and a climb
    // hidden behind a plausible first directory.
    std::string info = "%s%n|@../../x|/etc/passwd|C:x|@gfx/../../../etc/passwd\n%n%s\n%s%s%s%n";
    six.insert(six.end(), info.begin(), info.end());
    from_server(six);
    // The rider is still accepted; a refused graphics name just leaves its pointer null.
    EXPECT_EQ(slot_states[70], 5);
    EXPECT_STREQ(slot_riders[70].bike, "%s%n");
    EXPECT_EQ(slot_riders[70].body_graphics, nullptr);
    EXPECT_EQ(slot_riders[70].bike_graphics, nullptr);
    EXPECT_EQ(slot_riders[70].wheel_graphics, nullptr);
    EXPECT_EQ(slot_riders[70].head_graphics, nullptr);
    // The number keeps three characters, so "%n%s" ends as "%n%".
    EXPECT_STREQ(slot_riders[70].number, "%n%");
    EXPECT_STREQ(slot_riders[70].name, "%s%s%s%n");

    client_state = 11;
    bytes sixteen = {16};
    std::string text = "%s%n%s%n";
    sixteen.insert(sixteen.end(), text.begin(), text.end());
    log.skip();
    from_server(sixteen);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"%s%n%s%n"});
    EXPECT_EQ(client_state, 15);
}

TEST_F(hostile_server, FloodsOfStateMessagesKeepTheClientRunning)
{
    // Far-future ticks and huge pings in every record.
    ASSERT_TRUE(riders[50]);  // the server's scripted rider
    ASSERT_EQ(rider_kinds[50], 1);
    // An ordinary tick, one just below the signed maximum, one that is -16 when signed, and a step
    // back to a small one.
    for (uint32_t t : {1000u, 0x7ffffff0u, 0xfffffff0u, 5u}) {
        bytes m = {11};
        append_u32(m, race_session);
        append_u32(m, t);
        append_u32(m, t);
        append_u32(m, 1);
        m.push_back(50);
        m.push_back(0);
        m.push_back(0xff);
        m.push_back(0xff);
        append_u32(m, t);
        m.resize(m.size() + bike_frame_size, 0xff);
        from_server(m);
        uint8_t frame[bike_frame_size];
        // The result is not checked: the lookup has to cope with whatever ticks the ring now
        // holds.
        bike_frame_at_tick(50, frame, race_tick - 127);
    }
    run(32);
    EXPECT_NE(net_socket, -1);
}

TEST_F(hostile_server, ReliableFloodsLongCopiesAndBadValuesChangeNothing)
{
    using test_server::reliable_datagram;
    snapshot before = take_snapshot();
    size_t mark = server->arrived.size();
    // Far-future numbers, and 1023-byte copies ahead of their turn, over and over.
    uint32_t x = 12345;
    // A fixed nonzero seed makes the scattered numbers the same on each run; from zero the shifts
    // below would give zero for ever.
    for (int32_t round = 0; round < 40; round++) {
        for (int32_t k = 0; k < 100; k++) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The sum lies between 256 and 0xffffffff without overflowing, so each number is past
            // the window of 256 that starts at the next expected number, 0.
            from_server(reliable_datagram(256 + x % 0xffffff00u, 19, bytes(20, 'f')));
        }
        // 255 is the last number inside the window. It comes twice a round to try a duplicate of a
        // stored message.
        for (uint32_t n : {255u, 201u, 200u, 255u})
            from_server(reliable_datagram(n, 30, bytes(1017, (uint8_t)n)));
        server->step(game_clock);
    }
    // 160 copies were sent, but they carry three different numbers, and each is stored once.
    EXPECT_EQ(reliable_list_length(reliable_reorder), 3);
    for (const reliable_message *m = reliable_reorder; m; m = m->next) {
        EXPECT_EQ(m->length, 1023);
    }
    run(2);
    for (size_t k = mark; k < server->arrived.size(); k++) {
        if (server->arrived[k].data[0] == 18) {
            // The number sits behind the 9-byte header. One of 256 or more would mean that a
            // message beyond the window was acknowledged.
            EXPECT_LT(test_server::get_u32(server->arrived[k].data, 9), 256u);
        }
    }

    // In its turn: gates far beyond any run, and numbers that are not numbers.
    auto gates = [](uint32_t slot, uint32_t gate) {
        bytes p = {(uint8_t)race_session, (uint8_t)(race_session >> 8), 0, 0, 1, 0, 0, 0};
        for (uint32_t v : {slot, gate, 100u})
            for (int b = 0; b < 4; b++)
                p.push_back((uint8_t)(v >> (8 * b)));
        return p;
    };
    auto text = [](const std::string &t) { return bytes(t.begin(), t.end()); };
    // Nothing was delivered during the flood, so the channel still waits for 0 and these messages
    // are handled as they arrive.
    uint32_t n = 0;
    gate_calls.clear();
    for (uint32_t gate : {0x7fffffffu, 0xffffffffu, 65536u})
        from_server(reliable_datagram(n++, 21, gates(50, gate)));
    // Spellings of not-a-number and infinity; 1e400 is written as a plain number but overflows a
    // double.
    for (const char *command : {"off_course_bias nan", "off_course_scale NaN", "off_course_bias -nan",
                                "off_course_scale inf", "off_course_bias 1e400"})
        from_server(reliable_datagram(n++, 24, text(command)));
    // Each message still brings its closing 'u' call, but no 's' call, so no gate time was set.
    EXPECT_EQ(gate_calls, (std::vector<gate_call>(3, {'u', 0, 0, 0})));
    EXPECT_EQ(off_course_bias, 10.0);
    EXPECT_EQ(off_course_scale, 1.5);
    // The stored copies go in their turn.
    for (; n < 256; n++)
        from_server(reliable_datagram(n, 30, {}));
    // The loop fills the gaps from 8 up, and 200, 201 and 255 come out of the store as their turn
    // is reached.
    EXPECT_EQ(reliable_recv_seq, 256u);
    EXPECT_EQ(reliable_reorder, nullptr);
    run(32);
    snapshot after = take_snapshot();
    // Compares single fields, because ticks and the receive number have moved on by now.
    EXPECT_EQ(after.socket, before.socket);
    EXPECT_EQ(after.state, 11);
    EXPECT_EQ(after.session, before.session);
    EXPECT_EQ(after.states, before.states);
    EXPECT_EQ(after.restarts, before.restarts);
}

} // namespace
} // namespace net_test
