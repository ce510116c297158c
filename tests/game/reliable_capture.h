// The reliable messages the game queues: queue_reliable_message is wrapped at
// link time, so a test sees each message instead of the client queueing it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct captured_message {
    int32_t subtype;
    std::string payload;
};

/// While set, messages are recorded here and the real queue is not called.
extern bool capture_reliable;
extern std::vector<captured_message> captured_messages;
