// The one non-blocking UDP socket to the race server, and the fake network
// of --fake-lag and --fake-loss. The only file that includes socket headers.
#include "net/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Resolves the server's address, opens a non-blocking IPv4 UDP socket and moves single datagrams
// through it. Reads go through read_datagram, which passes straight to the socket or, with fake
// lag or loss set, first empties the socket into a queue and hands packets out once they are old
// enough. A failed socket call returns -1 and leaves its error name in socket_error_text, which is
// null when there was simply nothing to read.
socket_address server_sockaddr;
const char *socket_error_text;

namespace {

// Nothing to start on this system, but the flag keeps start and shutdown paired.
int32_t sockets_started;
// socket_error_text may point here, so an unlisted error's number lasts only until the next one is
// recorded.
char error_scratch[32];

void start_sockets()
{
    sockets_started = 1;
}

sockaddr_in to_sockaddr(const socket_address *a)
{
    sockaddr_in s;
    memset(&s, 0, sizeof s);
    s.sin_family = AF_INET;
    // Copied without conversion: the port in a socket_address is already in network byte order, as
    // resolve_address and receive_packet store it.
    s.sin_port = a->port;
    memcpy(&s.sin_addr, a->host, 4);
    return s;
}

// The fake network's queue: slots in arrival order, the rest free.
constexpr int32_t lag_slot_count = 1024;
struct lag_slot {
    double arrival;
    uint8_t data[1024];
    int32_t length;
    socket_address sender;
};
lag_slot lag_slots[lag_slot_count];
// Always a permutation of the addresses in `lag_slots` once filled: the first `lag_count` entries
// wait for delivery. Moving pointers spares copying the kilobyte buffers.
lag_slot *lag_queue[lag_slot_count];
int32_t lag_count;
bool lag_queue_filled;

} // namespace

int split_server_address(const char *text, char *host, size_t host_size, int32_t *port)
{
    size_t length = strlen(text);
    if (length + 1 > host_size)
        return 0;
    memcpy(host, text, length + 1);
    char *colon = strrchr(host, ':');
    if (!colon)
        return 1;
    // Read as "%d" would, but a value outside 1..65535 is not a port.
    const char *p = colon + 1;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    int64_t value = 0;
    int32_t digits = 0;
    while (*p >= '0' && *p <= '9') {
        // Growth stops at six digits, so a long run of digits can't overflow, yet the value is
        // already beyond 65535 and gets refused below.
        if (value < 100000)
            value = value * 10 + (*p - '0');
        p++;
        digits++;
    }
    if (negative)
        value = -value;
    // Still a success, with the colon left in the host and `port` untouched: "host:2000" gives
    // "host" and 2000, while "host:99999" stays whole and keeps the caller's port.
    if (digits == 0 || value < 1 || value > 65535)
        return 1;
    *colon = 0;
    *port = (int32_t)value;
    return 1;
}

int resolve_address(socket_address *out, const char *text, int32_t default_port)
{
    start_sockets();
    memset(out, 0, sizeof *out);
    char host[1024];
    int32_t port = default_port;
    if (!split_server_address(text, host, sizeof host, &port))
        return 0;
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast and the four-byte copy
    // below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return 0;
    const sockaddr_in *a = (const sockaddr_in *)found->ai_addr;
    out->length = (int32_t)sizeof(sockaddr_in);
    out->family = AF_INET;
    out->port = htons((uint16_t)port);
    memcpy(out->host, &a->sin_addr, 4);
    freeaddrinfo(found);
    return 1;
}

int32_t open_udp_socket()
{
    socket_error_text = nullptr;
    start_sockets();
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        record_socket_error();
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    // Without O_NONBLOCK the loop in read_datagram, which runs until a receive fails, would hang
    // on an empty socket.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Recorded before close, which may itself change errno.
        record_socket_error();
        close(s);
        return -1;
    }
    return s;
}

int32_t send_packet(int32_t socket, const void *bytes, int32_t length, const socket_address *to)
{
    socket_error_text = nullptr;
    sockaddr_in address = to_sockaddr(to);
    ssize_t sent = sendto(socket, bytes, (size_t)length, 0, (const sockaddr *)&address, sizeof address);
    if (sent < 0) {
        record_socket_error();
        return -1;
    }
    return (int32_t)sent;
}

int32_t receive_packet(int32_t socket, void *buffer, int32_t size, socket_address *from)
{
    socket_error_text = nullptr;
    sockaddr_storage address;
    socklen_t address_length = sizeof address;
    // An empty datagram gives 0, distinct from the -1 of a failure or an empty socket. One longer
    // than `size` is cut, and the rest is lost.
    ssize_t got = recvfrom(socket, buffer, (size_t)size, 0, (sockaddr *)&address, &address_length);
    if (got < 0) {
        record_socket_error();
        return -1;
    }
    memset(from, 0, sizeof *from);
    from->length = (int32_t)address_length;
    if (address.ss_family == AF_INET && address_length >= sizeof(sockaddr_in)) {
        const sockaddr_in *a = (const sockaddr_in *)&address;
        from->family = AF_INET;
        from->port = a->sin_port;
        memcpy(from->host, &a->sin_addr, 4);
    }
    return (int32_t)got;
}

void close_socket(int32_t socket)
{
    // Accepts the -1 of a failed open_udp_socket.
    if (socket >= 0)
        close(socket);
}

void shutdown_sockets()
{
    sockets_started = 0;
}

const char *socket_error_name(int32_t error, char *scratch, size_t scratch_size)
{
    struct name {
        int32_t error;
        const char *text;
    };
    // These texts are literals and stay valid; only an unlisted error is written into the caller's
    // scratch.
    static const name names[] = {
        {EBADF, "WSAEBADF"},
        {EACCES, "WSAEACCES"},
        {EFAULT, "WSAEFAULT"},
        {EINVAL, "WSAEINVAL"},
        {EMFILE, "WSAEMFILE"},
        {ENFILE, "WSAEMFILE"},
        {EINPROGRESS, "WSAEINPROGRESS"},
        {EALREADY, "WSAEALREADY"},
        {ENOTSOCK, "WSAENOTSOCK"},
        {EDESTADDRREQ, "WSAEDESTADDRREQ"},
        {EMSGSIZE, "WSAEMSGSIZE"},
        {EPROTOTYPE, "WSAEPROTOTYPE"},
        {ENOPROTOOPT, "WSAENOPROTOOPT"},
        {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
        {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
        {EOPNOTSUPP, "WSAEOPNOTSUPP"},
        {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
        {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
        {EADDRINUSE, "WSAEADDRINUSE"},
        {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
        {ENETDOWN, "WSAENETDOWN"},
        {ENETUNREACH, "WSAENETUNREACH"},
        {ENETRESET, "WSAENETRESET"},
        {ECONNABORTED, "WSAECONNABORTED"},
        {ECONNRESET, "WSAECONNRESET"},
        {ENOBUFS, "WSAENOBUFS"},
        {EISCONN, "WSAEISCONN"},
        {ENOTCONN, "WSAENOTCONN"},
        {ESHUTDOWN, "WSAESHUTDOWN"},
        {ETOOMANYREFS, "WSAETOOMANYREFS"},
        {ETIMEDOUT, "WSAETIMEDOUT"},
        {ECONNREFUSED, "WSAECONNREFUSED"},
        {ELOOP, "WSAELOOP"},
        {ENAMETOOLONG, "WSAENAMETOOLONG"},
        {EHOSTDOWN, "WSAEHOSTDOWN"},
        {EHOSTUNREACH, "WSAEHOSTUNREACH"},
        {ENOTEMPTY, "WSAENOTEMPTY"},
        {EUSERS, "WSAEUSERS"},
        {EDQUOT, "WSAEDQUOT"},
        {ESTALE, "WSAESTALE"},
        {EREMOTE, "WSAEREMOTE"},
        {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
        {ECANCELED, "WSAECANCELLED"},
    };
    // Not errors for a non-blocking socket.
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return nullptr;
    for (const name &n : names)
        if (n.error == error)
            return n.text;
    snprintf(scratch, scratch_size, "%d", error);
    return scratch;
}

void record_socket_error()
{
    // Must run directly after the failing call, before anything else can change errno.
    socket_error_text = socket_error_name(errno, error_scratch, sizeof error_scratch);
}

int32_t fake_queue_count()
{
    return lag_count;
}

void clear_fake_queue()
{
    lag_count = 0;
    // Makes the next read through the fake network rebuild the pointer table; packets still
    // waiting are dropped.
    lag_queue_filled = false;
}

int32_t read_datagram(int32_t socket, uint8_t *buffer, socket_address *from)
{
    // The caller's buffer must hold this many bytes on either path. Queue slots take 1024, so a
    // full one is cut by a byte when handed out.
    constexpr int32_t largest = 1023;
    if (fake_lag <= 0 && fake_loss <= 0)
        return receive_packet(socket, buffer, largest, from);

    if (!lag_queue_filled) {
        for (int32_t k = 0; k < lag_slot_count; k++)
            lag_queue[k] = &lag_slots[k];
        lag_count = 0;
        lag_queue_filled = true;
    }
    // Empties the socket on each call so that arrival times stay close to the real ones. With all
    // slots taken it stops reading, and further packets wait in the system's own buffer.
    while (lag_count < lag_slot_count) {
        lag_slot *slot = lag_queue[lag_count];
        int32_t got = receive_packet(socket, slot->data, (int32_t)sizeof slot->data, &slot->sender);
        if (got < 0)
            break;
        slot->length = got;
        slot->arrival = game_clock;
        // The threshold grows by 327 per unit of loss: at 10, draws below 3270 drop the packet. At
        // 0 no unsigned draw is below it, so lag alone loses nothing.
        if (random15() < (uint32_t)fake_loss * 327u)
            continue;  // dropped: the slot is used again
        lag_count++;
    }
    // Testing the first entry is enough, since the queue is in arrival order. The comparison is
    // strict: with loss but zero lag, a packet read now is held until the clock moves on.
    if (lag_count == 0 || !(game_clock > lag_queue[0]->arrival + fake_lag))
        return -1;
    lag_slot *oldest = lag_queue[0];
    int32_t length = oldest->length < largest ? oldest->length : largest;
    memcpy(buffer, oldest->data, (size_t)length);
    *from = oldest->sender;
    // Close the gap, then put the freed slot behind the waiting ones: A B C becomes B C A with a
    // count of 2. Without writing A back, C would be listed twice and the next receive would
    // overwrite a packet still waiting.
    memmove(lag_queue, lag_queue + 1, sizeof lag_queue[0] * (size_t)(lag_count - 1));
    lag_queue[lag_count - 1] = oldest;
    lag_count--;
    return length;
}
