// Race-server datagrams into the client's handler, from any client state.
// Input: a state byte, a flags byte, then datagrams each led by a 16-bit
// length. The race restart is a stub; nothing is sent. Two stand-in riders
// (slots 100 and 101, local players) take the reliable channel's gate times
// and commands; the gate hooks abort on a gate or tick out of range.
#include "net/net.h"
#include "track/track.h"

#include <cstdint>
#include <cstdlib>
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

rider stand_ins[2];

bool stand_in(const rider *r)
{
    return r == &stand_ins[0] || r == &stand_ins[1];
}

void store_gate_stub(rider *r, int32_t n, int32_t tick)
{
    if (!stand_in(r) || n < 0 || (uint32_t)n > max_server_gate || tick < 0)
        abort();
}

void rewind_gates_stub(rider *r, int32_t n)
{
    if (!stand_in(r) || n < 1 || (uint32_t)n > max_server_gate + 1)
        abort();
}

void update_standings_stub() {}

int32_t arcade_setting_stub()
{
    return 1;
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
    net_hooks.store_gate_tick = store_gate_stub;
    net_hooks.rewind_gates = rewind_gates_stub;
    net_hooks.update_standings = update_standings_stub;
    net_hooks.arcade_setting = arcade_setting_stub;
    for (int32_t k = 0; k < 2; k++) {
        riders[100 + k] = &stand_ins[k];
        rider_kinds[100 + k] = 0;
    }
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
    if (reliable_list_length(reliable_reorder) >= reliable_reorder_window)
        abort();
    reset_network_client();
    riders[100] = riders[101] = nullptr;
    return 0;
}
