// Stand-ins until the multiplayer client lands.
#include "net/net.h"

const char *server_address;
const char *server_password;
double fake_lag;
int32_t fake_loss;

int32_t server_tick;
int32_t net_start_position = 160;
void run_network_client() {}
void send_disconnect() {}
void reset_network_client() {}
void shutdown_sockets() {}
