// The reliable channel inside messages 17 and 18: numbered messages each
// way, one of ours in flight and sent again every 0.5 s until acknowledged,
// the server's delivered strictly in number order.
#include "net/net_local.h"

#include <cstring>

reliable_message *reliable_queue;
reliable_message *reliable_reorder;
uint32_t reliable_send_seq;
uint32_t reliable_recv_seq;

namespace {

constexpr double resend_interval = 0.5;
// Server message 17: type, number, subtype, payload.
constexpr int32_t server_header = 5;
// Client message 17: type, slot, cookie, number, subtype, payload.
constexpr int32_t client_header = 13;

void free_list(reliable_message *&list)
{
    while (list) {
        reliable_message *next = list->next;
        free(list);
        list = next;
    }
}

reliable_message *new_node()
{
    reliable_message *node = (reliable_message *)xmalloc(sizeof(reliable_message));
    memset(node, 0, sizeof *node);
    return node;
}

// A send that fails is reported and otherwise forgotten: resends and the
// server's own resends cover it.
void send_or_report(const uint8_t *bytes, int32_t length)
{
    if (send_packet(net_socket, bytes, length, &server_sockaddr) < 0 && socket_error_text)
        console_printf("sendto error (%.100s)", socket_error_text);
}

void send_acknowledgement(uint32_t number)
{
    uint8_t m[13];
    put_header(m, 18);
    put_u32(m + 9, number);
    send_or_report(m, sizeof m);
}

// One server message in its turn: `message` is the whole datagram.
void deliver(const uint8_t *message, int32_t length)
{
    if (length <= server_header)
        return;
    uint8_t copy[1024];
    int32_t n = length < 1023 ? length : 1023;
    memcpy(copy, message, (size_t)n);
    copy[n] = 0;
    const uint8_t *record = copy + server_header;
    const char *text = (const char *)record + 1;
    switch (record[0]) {
    case reliable_chat:
        console_print(text);
        break;
    case reliable_gate_times:
        apply_gate_times(record, n - server_header);
        break;
    case reliable_command:
        handle_server_command(text);
        break;
    default:
        break;  // other subtypes only use up their number
    }
}

// Keep a message that came early, once, in number order.
void store_early(uint32_t number, const uint8_t *data, int32_t length)
{
    reliable_message **at = &reliable_reorder;
    while (*at && (*at)->number < number)
        at = &(*at)->next;
    if (*at && (*at)->number == number)
        return;  // a second copy: the first one is delivered in its turn
    reliable_message *node = new_node();
    node->number = number;
    node->length = length;
    memcpy(node->message, data, (size_t)length);
    node->next = *at;
    *at = node;
}

// Deliver the stored messages whose turn has come.
void drain_reorder()
{
    while (reliable_reorder && reliable_reorder->number <= reliable_recv_seq) {
        reliable_message *node = reliable_reorder;
        reliable_reorder = node->next;
        if (node->number == reliable_recv_seq) {
            reliable_recv_seq++;
            deliver(node->message, node->length);
        }
        free(node);
    }
}

} // namespace

int32_t reliable_list_length(const reliable_message *list)
{
    int32_t n = 0;
    for (; list; list = list->next)
        n++;
    return n;
}

void queue_reliable_message(int32_t subtype, const void *payload, int32_t length)
{
    if (net_socket == -1) {
        console_print("Not connected to server");
        return;
    }
    if (length < 0)
        length = 0;
    if (length > reliable_payload_size)
        length = reliable_payload_size;
    reliable_message *node = new_node();
    node->number = reliable_send_seq++;
    put_header(node->message, 17);
    put_u32(node->message + 9, node->number);
    node->message[client_header] = (uint8_t)subtype;
    if (length > 0)
        memcpy(node->message + client_header + 1, payload, (size_t)length);
    node->length = client_header + 1 + length;
    reliable_message **end = &reliable_queue;
    while (*end)
        end = &(*end)->next;
    *end = node;
}

void send_reliable_head()
{
    reliable_message *head = reliable_queue;
    if (!head || !(head->send_time < game_clock))
        return;
    head->send_time = game_clock + resend_interval;
    send_or_report(head->message, head->length);
}

void acknowledge_reliable(uint32_t number)
{
    reliable_message *head = reliable_queue;
    if (!head || head->number != number)
        return;
    reliable_queue = head->next;
    free(head);
}

void receive_reliable(const uint8_t *data, int32_t length)
{
    if (length < server_header + 1 || length > 1023)
        return;
    uint32_t number = get_u32(data + 1);
    // Far ahead of what we deliver: not kept, so not acknowledged either;
    // the server sends it again when its turn is nearer.
    if ((uint64_t)number >= (uint64_t)reliable_recv_seq + reliable_reorder_window)
        return;
    send_acknowledgement(number);
    if (number < reliable_recv_seq)
        return;
    if (number > reliable_recv_seq) {
        store_early(number, data, length);
        return;
    }
    reliable_recv_seq++;
    deliver(data, length);
    drain_reorder();
}

void reset_reliable_channel()
{
    free_list(reliable_queue);
    free_list(reliable_reorder);
    reliable_send_seq = 0;
    reliable_recv_seq = 0;
    end_file_upload();
}
