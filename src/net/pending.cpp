// Stand-ins until the reliable channel and uploads land.
#include "net/net.h"

void queue_reliable_message(int32_t, const void *, int32_t) {}
void send_reliable_head() {}
void receive_reliable(const uint8_t *, int32_t) {}
void acknowledge_reliable(uint32_t) {}
void upload_step() {}
// Without the client no upload can be queued.
void start_file_upload(const char *) { console_print("Not connected to server"); }
void reset_reliable_channel() {}
