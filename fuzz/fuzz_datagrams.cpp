// Race-server datagrams into the client's handler, from any client state.
// Input: a state byte, a flags byte, then datagrams each led by a 16-bit
// length. The race restart is a stub; no riders exist, nothing is sent.
#include "net/net.h"
#include "track/track.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

char track_name[] = "rabbithill";
char *tracks[] = {track_name};
int32_t restarts;

void restart_stub(const int32_t *, int32_t, int32_t)
{
    restarts++;
    race_tick = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const int32_t states[8] = {0, 3, 5, 7, 9, 11, 14, 15};
    reset_network_client();
    track_dirs = tracks;
    track_count = 1;
    net_hooks.restart_server_race = restart_stub;
    client_state = states[data[0] & 7];
    if (data[1] & 1)
        client_slot = data[1] >> 1 & 63;
    race_session = data[1] & 2 ? 1 : 0;
    net_start_position = data[1] & 4 ? 0 : no_slot;
    size_t at = 2;
    uint8_t buffer[1024];
    while (at + 2 <= size) {
        size_t length = (size_t)(data[at] | data[at + 1] << 8) % 1024;
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length > 1023)
            length = 1023;
        memcpy(buffer, data + at, length);
        at += length;
        handle_server_datagram(buffer, (int32_t)length);
        uint8_t frame[bike_frame_size];
        int64_t past = (int64_t)race_tick - 127;
        int32_t tick = past < INT32_MIN ? INT32_MIN : (int32_t)past;
        for (int32_t slot : {0, 1, 2, client_slot})
            bike_frame_at_tick(slot, frame, tick);
    }
    reset_network_client();
    return 0;
}
