// The UDP transport: server texts, sending and receiving, the error names
// and the fake network of --fake-lag and --fake-loss.
#include "net/net.h"

#include "console_log.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// A plain socket on 127.0.0.1 standing in for the server.
struct peer {
    // Created in the constructor and closed in the destructor, so the socket lives as long as the
    // fixture that holds the peer.
    int fd = -1;
    sockaddr_in address{};
    peer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 in the zeroed address lets the kernel pick a free port. getsockname then writes
        // the chosen port back into address, and as_record depends on that.
        bind(fd, (sockaddr *)&address, sizeof address);
        socklen_t n = sizeof address;
        getsockname(fd, (sockaddr *)&address, &n);
    }
    ~peer() { close(fd); }
    socket_address as_record() const
    {
        socket_address a{};
        a.length = 16;
        a.family = AF_INET;
        // sin_port is already in network byte order and is copied as it stands; a byte swap here
        // would send the client to the wrong port.
        a.port = address.sin_port;
        memcpy(a.host, &address.sin_addr, 4);
        return a;
    }
    // Waits for one datagram and answers `count` datagrams of `text` to its sender.
    void answer(const std::string &text, int32_t count = 1)
    {
        // The two-second limit turns a lost datagram into a failure instead of a hang. A failed
        // ASSERT leaves only this function, and the calling test goes on.
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        char buffer[64];
        sockaddr_in from{};
        socklen_t n = sizeof from;
        ASSERT_GT(recvfrom(fd, buffer, sizeof buffer, 0, (sockaddr *)&from, &n), 0);
        // The sender's address is kept, so later calls of send_more reach the same client socket
        // without another datagram from it.
        client = from;
        send_more(text, count);
    }
    void send_more(const std::string &text, int32_t count)
    {
        for (int32_t k = 0; k < count; k++)
            sendto(fd, text.data(), text.size(), 0, (const sockaddr *)&client, sizeof client);
    }
    // Zero until answer has taken a datagram; send_more has no usable destination before that.
    sockaddr_in client{};
};

class transport : public ::testing::Test {
protected:
    int32_t s = -1;
    socket_address to{};
    peer server;
    void SetUp() override
    {
        // Lag, loss and the fake queue are globals shared by the tests, so they are cleared before
        // the first send and again in TearDown. Otherwise one test's lag would hold back the next
        // one's datagrams. game_clock is not reset, so tests that depend on absolute times set it
        // themselves.
        fake_lag = 0;
        fake_loss = 0;
        clear_fake_queue();
        s = open_udp_socket();
        ASSERT_GE(s, 0);
        to = server.as_record();
        // The client's first datagram makes the peer learn its address.
        ASSERT_EQ(send_packet(s, "hi", 2, &to), 2);
    }
    void TearDown() override
    {
        close_socket(s);
        fake_lag = 0;
        fake_loss = 0;
        clear_fake_queue();
    }
    // Waits until the client socket has a datagram waiting.
    void wait_readable()
    {
        // Looks at the kernel socket only. A datagram that read_datagram has already moved into
        // the fake queue no longer makes the socket readable.
        pollfd p{s, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
    }
};

TEST(server_text, PortAfterTheLastColonOnlyWhenItIsAPort)
{
    struct row {
        const char *text;
        const char *host;
        int32_t port;
    } rows[] = {
        {"host:abc", "host:abc", 19800},
        {"host:", "host:", 19800},
        {"127.0.0.1:7000", "127.0.0.1", 7000},
        {"127.0.0.1:70000", "127.0.0.1:70000", 19800},
        {"127.0.0.1:0", "127.0.0.1:0", 19800},
        {"127.0.0.1:-5", "127.0.0.1:-5", 19800},
        {"127.0.0.1:65535", "127.0.0.1", 65535},
        {"race.host", "race.host", 19800},
        {"a:b:7001", "a:b", 7001},
        {"h:7002x", "h", 7002},
    };
    for (const row &r : rows) {
        char host[64];
        // Set afresh for each row, so a call that finds no valid port and leaves the value alone
        // meets the rows that expect 19800.
        int32_t port = 19800;
        ASSERT_EQ(split_server_address(r.text, host, sizeof host, &port), 1) << r.text;
        EXPECT_STREQ(host, r.host) << r.text;
        EXPECT_EQ(port, r.port) << r.text;
    }
    // Six characters and their terminator do not fit in four bytes, and the call must report 0
    // rather than return a shortened host.
    char small[4];
    int32_t port = 1;
    EXPECT_EQ(split_server_address("longer", small, sizeof small, &port), 0);
}

TEST(server_text, ResolvesNumericAddressesAndRefusesOthers)
{
    socket_address a;
    ASSERT_EQ(resolve_address(&a, "127.0.0.1:7000", 19800), 1);
    EXPECT_EQ(a.length, 16);
    EXPECT_EQ(a.family, AF_INET);
    EXPECT_EQ(ntohs(a.port), 7000);
    EXPECT_EQ(a.host[0], 127);
    EXPECT_EQ(a.host[3], 1);
    for (uint8_t z : a.zero)
        EXPECT_EQ(z, 0);
    // Without a port in the text the third argument supplies it; the port in the record is in
    // network order, hence ntohs.
    ASSERT_EQ(resolve_address(&a, "127.0.0.2", 19800), 1);
    EXPECT_EQ(ntohs(a.port), 19800);
    // The whole text as a host name resolves to nothing.
    EXPECT_EQ(resolve_address(&a, "127.0.0.1:70000", 19800), 0);
    EXPECT_EQ(resolve_address(&a, "no-such-host.invalid:abc", 19800), 0);
    // The record held a resolved address with length 16 from the success above, so a zero length
    // shows that a failed lookup clears it.
    EXPECT_EQ(a.length, 0);
}

TEST(socket_errors, NamedAfterTheirWinsockConstants)
{
    // Three kinds of result: a constant's name, null for the codes that only mean "try again", and
    // the decimal number for a code without a name.
    struct row {
        int32_t error;
        const char *name;
    } rows[] = {
        {ECONNREFUSED, "WSAECONNREFUSED"}, {ECONNRESET, "WSAECONNRESET"},   {EHOSTUNREACH, "WSAEHOSTUNREACH"},
        {EMSGSIZE, "WSAEMSGSIZE"},         {ENOTSOCK, "WSAENOTSOCK"},       {EADDRINUSE, "WSAEADDRINUSE"},
        {ENETUNREACH, "WSAENETUNREACH"},   {EBADF, "WSAEBADF"},             {ENOBUFS, "WSAENOBUFS"},
        {EAGAIN, nullptr},                 {EINTR, nullptr},                {EWOULDBLOCK, nullptr},
        {ENOENT, "2"},                     {12345, "12345"},
    };
    for (const row &r : rows) {
        char scratch[32];
        const char *name = socket_error_name(r.error, scratch, sizeof scratch);
        if (!r.name)
            EXPECT_EQ(name, nullptr) << r.error;
        else
            EXPECT_STREQ(name, r.name) << r.error;
    }
}

TEST_F(transport, WithoutLagOrLossADatagramComesStraightThrough)
{
    server.answer("ready");
    wait_readable();
    uint8_t buffer[1024];
    socket_address from;
    game_clock = 5.0;
    ASSERT_EQ(read_datagram(s, buffer, &from), 5);
    EXPECT_EQ(std::string((char *)buffer, 5), "ready");
    EXPECT_EQ(from.port, to.port);
    EXPECT_EQ(memcmp(from.host, to.host, 4), 0);
    EXPECT_EQ(fake_queue_count(), 0);
    // Nothing waiting: no datagram and no error text.
    EXPECT_EQ(read_datagram(s, buffer, &from), -1);
    EXPECT_EQ(socket_error_text, nullptr);
}

TEST_F(transport, LongDatagramsAreCutTo1023Bytes)
{
    server.answer(std::string(2000, 'x'));
    wait_readable();
    uint8_t buffer[1024];
    socket_address from;
    EXPECT_EQ(read_datagram(s, buffer, &from), 1023);
    // With a lag set, the first read at 1.0 moves the datagram into the fake queue and returns -1.
    // It is due at 1.01, so the read at 1.5 returns it, cut to the same 1023 bytes.
    fake_lag = 0.01;
    server.send_more(std::string(1500, 'y'), 1);
    wait_readable();
    game_clock = 1.0;
    EXPECT_EQ(read_datagram(s, buffer, &from), -1);
    game_clock = 1.5;
    EXPECT_EQ(read_datagram(s, buffer, &from), 1023);
}

TEST_F(transport, ALagOf200msReleasesAfter10Point2)
{
    fake_lag = 0.2;
    game_clock = 10.0;
    server.answer("late");
    wait_readable();
    uint8_t buffer[1024];
    socket_address from;
    EXPECT_EQ(read_datagram(s, buffer, &from), -1);
    EXPECT_EQ(fake_queue_count(), 1);
    // Read at 10.0 with a lag of 0.2, the datagram is due at 10.2. A read at exactly that time
    // still gets nothing; the clock has to pass it.
    for (double t : {10.1, 10.19, 10.2}) {
        game_clock = t;
        EXPECT_EQ(read_datagram(s, buffer, &from), -1) << t;
    }
    game_clock = 10.2001;
    ASSERT_EQ(read_datagram(s, buffer, &from), 4);
    EXPECT_EQ(std::string((char *)buffer, 4), "late");
    EXPECT_EQ(from.port, to.port);
    EXPECT_EQ(fake_queue_count(), 0);
}

TEST_F(transport, LossOf100PassesAbout0Point2Percent)
{
    fake_loss = 100;
    // A count of 0 sends nothing back, but the call still takes the datagram from SetUp and learns
    // the client's address for send_more.
    server.answer("x", 0);
    uint8_t buffer[1024];
    socket_address from;
    int32_t passed = 0, sent = 0;
    for (int32_t batch = 0; batch < 200; batch++) {
        server.send_more("x", 100);
        sent += 100;
        wait_readable();
        game_clock += 1.0;
        // Each batch arrives whole on the loopback; read until it is taken.
        for (int32_t tries = 0; tries < 1000; tries++) {
            while (read_datagram(s, buffer, &from) == 1)
                passed++;
            // A dropped datagram can end the inner loop while others still wait, so only an empty
            // socket ends the batch.
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 0) == 0)
                break;
        }
        // Moving the clock on and reading again collects whatever the fake queue still holds
        // before the next batch.
        game_clock += 1.0;
        while (read_datagram(s, buffer, &from) == 1)
            passed++;
    }
    // 68 of 32768 draws pass: 0.21 %.
    EXPECT_GE(passed, sent * 1 / 1000);
    // Of 20000 datagrams about 41 should pass; the limits of 20 and 80 leave room for chance.
    EXPECT_LE(passed, sent * 4 / 1000);
}

TEST_F(transport, AFailedSendPrintsTheErrorAndNoSuccessLine)
{
    console_log log;
    int32_t saved = net_socket;
    // A valid descriptor that is not a socket makes sendto fail with ENOTSOCK every time, without
    // relying on the network. The global is put back afterwards, and the fixture's own socket is
    // untouched.
    net_socket = open("/dev/null", O_WRONLY);
    server_sockaddr = to;
    send_disconnect();
    send_restart_request();
    close(net_socket);
    net_socket = saved;
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"sendto error (WSAENOTSOCK)", "sendto error (WSAENOTSOCK)"}));
}

} // namespace
