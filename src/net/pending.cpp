// Stand-ins until the multiplayer client lands.
#include "net/net.h"

const char *server_address;
const char *server_password;
double fake_lag;
int32_t fake_loss;

int32_t server_tick;
int32_t net_start_position = 160;
slot_rider_info slot_riders[rider_slot_count];
const char *server_track_name;
int32_t net_start_tick;
void bike_frame_at_tick(int32_t, uint8_t *out, int32_t)
{
    for (int k = 0; k < 39; k++)
        out[k] = 0;
}
void run_network_client() {}
void send_disconnect() {}
void reset_network_client() {}
void shutdown_sockets() {}

int32_t client_state;
uint32_t client_cookie;
int32_t slot_states[rider_slot_count];
int32_t slot_pings[rider_slot_count];
int32_t rider_info_changed;
char connect_address[128];
void send_restart_request() {}
