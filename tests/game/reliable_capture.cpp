/*
 * Stands in for queue_reliable_message at link time: while capture_reliable is set, messages are
 * copied into captured_messages; otherwise they pass unchanged to the real queue.
 */
#include "reliable_capture.h"

bool capture_reliable;
std::vector<captured_message> captured_messages;

extern "C" {
void __real__Z22queue_reliable_messageiPKvi(int32_t subtype, const void *payload, int32_t length);

void __wrap__Z22queue_reliable_messageiPKvi(int32_t subtype, const void *payload, int32_t length)
{
    if (!capture_reliable) {
        __real__Z22queue_reliable_messageiPKvi(subtype, payload, length);
        return;
    }
    captured_messages.push_back({subtype, std::string((const char *)payload, (size_t)length)});
}
}
