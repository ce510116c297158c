// Stand-ins until the multiplayer client lands.
#include "net/net.h"

const char *server_address;
const char *server_password;
double fake_lag;
int32_t fake_loss;
