// MT19937, one word per call, and the small 15-bit generator for
// simulated packet loss, tile variants and random orientations.
#include "core/core.h"

// Two generators that share no state: random_u32 renews one word of this table per call instead of
// the whole table at once, and random15 steps a single word. Call seed_random before the first
// random_u32, since an all-zero table gives nothing but zeros.
uint32_t random_state[random_state_size];
int32_t random_index;

void seed_random(uint32_t seed)
{
    random_state[0] = seed;
    for (int32_t i = 1; i < random_state_size; i++)
        random_state[i] = 1812433253u * (random_state[i - 1] ^ random_state[i - 1] >> 30) + (uint32_t)i;
    random_index = random_state_size;
}

uint32_t random_u32()
{
    if (random_index > random_state_size - 1)
        random_index = 0;
    int32_t a = random_index;
    uint32_t y = (random_state[a] & 0x80000000u) | (random_state[(a + 1) % random_state_size] & 0x7fffffffu);
    random_state[a] = random_state[(a + 397) % random_state_size] ^ y >> 1 ^ ((y & 1) ? 0x9908b0dfu : 0u);
    uint32_t z = random_state[a];
    z ^= z >> 11;
    z ^= z << 7 & 0x9d2c5680u;
    z ^= z << 15 & 0xefc60000u;
    z ^= z >> 18;
    random_index++;
    return z;
}

uint32_t random15_state = 1;

void seed_random15(uint32_t seed)
{
    random15_state = seed;
}

uint32_t random15()
{
    // The product wraps modulo 2^32. Bits 16 to 30 are returned because the low bits repeat
    // quickly; from state 1 the new state is 2745024 and the result is 41.
    random15_state = random15_state * 214013u + 2531011u;
    return random15_state >> 16 & 0x7fffu;
}
