// What the client's files share among themselves.
#pragma once

#include "net/net.h"

/// Print one formatted message through the message sink.
void net_print(const char *format, ...) __attribute__((format(printf, 1, 2)));
/// Forget every slot's rider information.
void clear_slot_rider_info();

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
