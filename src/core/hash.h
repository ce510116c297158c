// RIPEMD-160, the MT19937 random generator and the working-set request.
#pragma once

#include "core/core.h"

// ---------------------------------------------------------------------------
// RIPEMD-160.

struct ripemd160_state {
    uint32_t h[5];
    /// Written by ripemd160_final.
    uint8_t digest[20];
    /// Bytes hashed so far, as a 64-bit count in two words.
    uint32_t count_low;
    uint32_t count_high;
    uint8_t block[64];
    /// Bytes waiting in `block`.
    int32_t block_fill;
};

/// Start a digest.
void ripemd160_init(ripemd160_state *state);
/// Append `length` bytes.
void ripemd160_update(ripemd160_state *state, const void *bytes, size_t length);
/// Pad, compress and store the 20-byte digest in state->digest.
void ripemd160_final(ripemd160_state *state);
/// The compression function over one block of sixteen little-endian words.
void ripemd160_compress(ripemd160_state *state, const uint32_t words[16]);

/// 1 when `text` holds the 40 hexadecimal digits (either case) of `digest`.
int digest_matches_hex(const char *text, const uint8_t digest[20]);

// ---------------------------------------------------------------------------
// MT19937, the program's one random generator.

constexpr int32_t random_state_size = 624;

/// The generator's words; all zero until seeded. Reseeded at every race restart.
extern uint32_t random_state[random_state_size];
/// Position of the next word (624 right after seeding).
extern int32_t random_index;

/// Seed the generator (the standard MT19937 initialisation).
void seed_random(uint32_t seed);
/// The next word of the standard MT19937 sequence.
uint32_t random_u32();

/// State of the small 15-bit generator (the C library's classic rand); 1 at start.
extern uint32_t random15_state;
/// Seed the 15-bit generator.
void seed_random15(uint32_t seed);
/// The next value of the 15-bit generator, 0..32767.
uint32_t random15();

// ---------------------------------------------------------------------------
// Working set.

/// The range asked for with `physical_bytes` of memory: 1 and the minimum and
/// maximum, or 0 below 64 MB (left alone).
int working_set_range(uint64_t physical_bytes, uint32_t *minimum, uint32_t *maximum);

/// Log the working-set range for this machine and the outcome of the request
/// (Linux has no unprivileged request, so it is reported as failed).
void set_working_set();
