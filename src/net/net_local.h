// What the client's files share among themselves.
#pragma once

#include "net/net.h"

/// A blank as the C locale's isspace has it, whatever the locale.
inline bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Forget every slot's rider information.
void clear_slot_rider_info();
/// The 9-byte header of every client message but the first.
void put_header(uint8_t *out, uint8_t type);
/// Send to the server; prints `success` (may be NULL) when it went out, else
/// "sendto error (%.100s)".
void send_to_server(const uint8_t *bytes, int32_t length, const char *success);
/// A tick from the server as the client keeps it: 0 .. `max_server_tick`.
int32_t server_tick_value(uint32_t tick);
/// Highest server tick taken: the race tick and the ticks around it
/// (race_tick - 127, race_tick + 1) stay within int32 for years.
constexpr uint32_t max_server_tick = INT32_MAX / 2;

/// Little-endian fields of a datagram, unaligned.
inline void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
inline uint32_t get_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t get_u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}
