// RIPEMD-160 message digest.
#include "core/core.h"

#include <cstring>

namespace {

// Word order and rotations of the left and right lines, five rounds of 16.
const uint8_t left_words[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
const uint8_t right_words[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
const uint8_t left_shifts[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
const uint8_t right_shifts[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
const uint32_t left_constants[5] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xa953fd4e};
const uint32_t right_constants[5] = {0x50a28be6, 0x5c4dd124, 0x6d703ef3, 0x7a6d76e9, 0x00000000};

// n must be 1 to 31, since a shift by 0 would make the other shift 32, which is undefined. The
// callers pass 5 to 15.
uint32_t rotate(uint32_t x, int n)
{
    return x << n | x >> (32 - n);
}

uint32_t round_function(int round, uint32_t x, uint32_t y, uint32_t z)
{
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

void compress_block(ripemd160_state *state, const uint8_t *block)
{
    uint32_t words[16];
    // Words are built byte by byte, lowest first, so the result depends on neither the machine's
    // byte order nor the alignment of block: bytes 1, 2, 3, 4 give 0x04030201.
    for (int i = 0; i < 16; i++)
        words[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
                   (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    ripemd160_compress(state, words);
}

} // namespace

// Must run before the first update and again before a state is reused, because ripemd160_final
// leaves the chaining words and the counts changed.
void ripemd160_init(ripemd160_state *state)
{
    state->h[0] = 0x67452301;
    state->h[1] = 0xefcdab89;
    state->h[2] = 0x98badcfe;
    state->h[3] = 0x10325476;
    state->h[4] = 0xc3d2e1f0;
    state->count_low = 0;
    state->count_high = 0;
    state->block_fill = 0;
}

// Mixes one block of already decoded words into h. It leaves the counts and the buffered block
// alone, so a direct caller gets no padding or length handling.
void ripemd160_compress(ripemd160_state *state, const uint32_t words[16])
{
    uint32_t a = state->h[0], b = state->h[1], c = state->h[2], d = state->h[3], e = state->h[4];
    // Both lines start from the same chaining value and stay separate until the sums after the
    // loop.
    uint32_t ar = a, br = b, cr = c, dr = d, er = e;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rotate(a + round_function(round, b, c, d) + words[left_words[j]] +
                                left_constants[round],
                            left_shifts[j]) + e;
        a = e;
        e = d;
        d = rotate(c, 10);
        c = b;
        b = t;
        t = rotate(ar + round_function(4 - round, br, cr, dr) + words[right_words[j]] +
                       right_constants[round],
                   right_shifts[j]) + er;
        ar = er;
        er = dr;
        dr = rotate(cr, 10);
        cr = br;
        br = t;
    }
    // The new h[0] waits in t because the old h[0] is still needed for h[4]. Each of the other
    // lines reads an h word that has not been overwritten yet, so their order matters.
    uint32_t t = state->h[1] + c + dr;
    state->h[1] = state->h[2] + d + er;
    state->h[2] = state->h[3] + e + ar;
    state->h[3] = state->h[4] + a + br;
    state->h[4] = state->h[0] + b + cr;
    state->h[0] = t;
}

// Input may come in pieces of any size; a partial block waits in state->block. Feeding 100 bytes
// to a new state compresses one block and leaves 36 buffered.
void ripemd160_update(ripemd160_state *state, const void *bytes, size_t length)
{
    const uint8_t *in = (const uint8_t *)bytes;
    // The byte count is kept as two 32-bit halves; adding in 64 bits carries from the low half
    // into the high one.
    uint64_t count = ((uint64_t)state->count_high << 32 | state->count_low) + length;
    state->count_low = (uint32_t)count;
    state->count_high = (uint32_t)(count >> 32);
    while (length > 0) {
        // block_fill is below 64 on entry to each pass, so at least one byte is taken and the loop
        // ends.
        size_t take = 64 - (size_t)state->block_fill;
        if (take > length)
            take = length;
        memcpy(state->block + state->block_fill, in, take);
        state->block_fill += (int32_t)take;
        in += take;
        length -= take;
        if (state->block_fill == 64) {
            compress_block(state, state->block);
            state->block_fill = 0;
        }
    }
}

// Pads with one 0x80 byte, zeros and the length in bits, then writes the digest. The padding goes
// through h as well, so no more data can be added afterwards.
void ripemd160_final(ripemd160_state *state)
{
    uint32_t bits_low = state->count_low << 3;
    // Times 8 turns bytes into bits; the top three bits of the low half move into the high half.
    uint32_t bits_high = state->count_high << 3 | state->count_low >> 29;
    uint8_t *block = state->block;
    int32_t fill = state->block_fill;
    block[fill++] = 0x80;
    // The length needs bytes 56 to 63. With 55 bytes buffered the marker makes fill 56 and all
    // fits in one block; with 56 it makes 57, so this block is zero-filled and the length goes
    // into another.
    if (fill > 56) {
        memset(block + fill, 0, (size_t)(64 - fill));
        compress_block(state, block);
        fill = 0;
    }
    memset(block + fill, 0, (size_t)(56 - fill));
    for (int i = 0; i < 4; i++) {
        block[56 + i] = (uint8_t)(bits_low >> (8 * i));
        block[60 + i] = (uint8_t)(bits_high >> (8 * i));
    }
    compress_block(state, block);
    state->block_fill = 0;
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            state->digest[4 * i + k] = (uint8_t)(state->h[i] >> (8 * k));
}

// Compares 40 hex digits of either case with the digest and returns 1 on a match. Text after the
// 40th digit is not looked at.
int digest_matches_hex(const char *text, const uint8_t digest[20])
{
    auto hex = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < 20; i++) {
        // A text that is too short stops here or at the low digit: its terminator is no hex digit,
        // so nothing beyond it is read.
        int high = hex(text[2 * i]);
        if (high < 0)
            return 0;
        int low = hex(text[2 * i + 1]);
        if (low < 0 || (high << 4 | low) != digest[i])
            return 0;
    }
    return 1;
}
