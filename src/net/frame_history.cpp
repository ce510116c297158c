// The last 128 state frames seen per slot, and a frame for any tick blended
// from them. Single precision throughout, so every client blends alike.
#include "net/net_local.h"

#include <cmath>
#include <cstring>

// One ring per slot, with frames and ticks sharing an index. Only the tick tells whether an entry
// is valid.
uint8_t frame_history[rider_slot_count][frame_history_length][bike_frame_size];
int32_t frame_history_ticks[rider_slot_count][frame_history_length];
int32_t frame_history_head[rider_slot_count];

namespace {

// A little-endian field of n bytes as its fraction v / (256^n - 1).
float read_fraction(const uint8_t *p, int32_t n)
{
    // Starts at the highest byte, so bytes 34 12 (hex) give 0x1234, or 4660 / 65535. Even the
    // 24-bit maximum fits a float exactly.
    uint32_t v = 0;
    for (int32_t k = n - 1; k >= 0; k--)
        v = v << 8 | p[k];
    float top = n == 1 ? 255.0f : n == 2 ? 65535.0f : 16777215.0f;
    return (float)v / top;
}

// Writes the low byte first and drops bits above n bytes, so callers scale the value to the field
// beforehand.
void write_field(uint8_t *p, int32_t n, uint32_t v)
{
    for (int32_t k = 0; k < n; k++)
        p[k] = (uint8_t)(v >> (8 * k));
}

float clamp01(float x)
{
    return x < 0.0f ? 0.0f : x > 1.0f ? 1.0f : x;
}

// A fraction field: blended, clamped and stored rounded down.
void blend_field(uint8_t *out, const uint8_t *a, const uint8_t *b, int32_t n, float t)
{
    // Must match the divisor in read_fraction. One-byte values 10 and 13 at t 0.5 give 11.5, which
    // is stored as 11.
    float top = n == 1 ? 255.0f : n == 2 ? 65535.0f : 16777215.0f;
    float x0 = read_fraction(a, n), x1 = read_fraction(b, n);
    float x = clamp01(x0 + (x1 - x0) * t);
    write_field(out, n, (uint32_t)std::floor(x * top));
}

// Four 16-bit components over [-1, 1], blended the short way round.
void blend_quaternion(uint8_t *out, const uint8_t *a, const uint8_t *b, float t)
{
    float qa[4], qb[4], q[4];
    float dot = 0.0f;
    for (int32_t k = 0; k < 4; k++) {
        // Maps 0 to -1 and 65535 to 1.
        qa[k] = 2.0f * (float)(a[2 * k] | a[2 * k + 1] << 8) / 65535.0f - 1.0f;
        qb[k] = 2.0f * (float)(b[2 * k] | b[2 * k + 1] << 8) / 65535.0f - 1.0f;
        dot += qa[k] * qb[k];
    }
    // A quaternion and its negative are the same rotation. When the two point apart, negating one
    // makes the blend take the shorter arc.
    if (dot < 0.0f)
        for (float &c : qa)
            c = -c;
    float length = 0.0f;
    for (int32_t k = 0; k < 4; k++) {
        q[k] = qa[k] + (qb[k] - qa[k]) * t;
        length += q[k] * q[k];
    }
    length = std::sqrt(length);
    for (int32_t k = 0; k < 4; k++) {
        // A straight blend shortens the quaternion, so it is scaled back to unit length; the test
        // avoids dividing by zero.
        float c = length > 0.0f ? q[k] / length : q[k];
        c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
        write_field(out + 2 * k, 2, (uint32_t)std::floor((c + 1.0f) / 2.0f * 65535.0f));
    }
}

// A wheel angle byte over one turn, blended across the wrap.
void blend_wheel(uint8_t *out, uint8_t va, uint8_t vb, float t)
{
    float a = (float)va / 255.0f, b = (float)vb / 255.0f;
    // A drop of more than an eighth of a turn counts as rolling up through the wrap, a rise of
    // more than seven eighths as rolling back. From 230 to 26 at t 0.25, a becomes -25/255, the
    // blend -12.25/255, and adding a turn stores 242.
    if (b < a - 0.125f)
        a -= 1.0f;
    else if (b > a + 0.875f)
        b -= 1.0f;
    float x = a + (b - a) * t;
    if (x < 0.0f)
        x += 1.0f;
    *out = (uint8_t)std::floor(clamp01(x) * 255.0f);
}

// Empty from the start, not tick 0.
struct empty_at_start {
    // Zero-filled ticks would pass for real entries of tick 0. This touches only this file's
    // zero-initialised arrays, so the start-up order of other files does not matter.
    empty_at_start() { reset_frame_history(); }
} history_start;

// Fallback when the ring cannot answer: the rider's present state, or zeros for an empty slot.
void live_frame(int32_t slot, uint8_t *out)
{
    if (riders[slot])
        encode_bike_frame(riders[slot], out);
    else
        memset(out, 0, bike_frame_size);
}

} // namespace

void reset_frame_history()
{
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        frame_history_head[slot] = 0;
        // Marking the ticks is enough; old frame bytes stay but are not used.
        for (int32_t k = 0; k < frame_history_length; k++)
            frame_history_ticks[slot][k] = -1;
    }
}

// Ticks must be pushed in rising order, because bike_frame_at_tick relies on it when walking back.
// Only the newest entry is checked for a duplicate.
void push_frame_history(int32_t slot, int32_t tick, const uint8_t *frame)
{
    if (slot < 0 || slot >= rider_slot_count)
        return;
    int32_t head = frame_history_head[slot];
    if (frame_history_ticks[slot][head] == tick)
        return;
    // The head moves before the write and wraps from 127 to 0, overwriting the oldest frame.
    head = (head + 1) % frame_history_length;
    frame_history_head[slot] = head;
    frame_history_ticks[slot][head] = tick;
    memcpy(frame_history[slot][head], frame, bike_frame_size);
}

// Finds the neighbours around the tick. With ticks 10, 14 and 18 stored, tick 16 blends 14 and 18
// at weight 0.5, tick 18 copies its own frame, and tick 20 repeats 18, since nothing is
// extrapolated.
void bike_frame_at_tick(int32_t slot, uint8_t *out, int32_t tick)
{
    if (slot < 0 || slot >= rider_slot_count) {
        memset(out, 0, bike_frame_size);
        return;
    }
    const int32_t *ticks = frame_history_ticks[slot];
    int32_t older = frame_history_head[slot];
    int32_t steps = 0;
    // The step limit ends the walk when every entry is at or after the tick. Empty entries, at -1,
    // stop it for ticks from 0 up.
    while (steps < frame_history_length && ticks[older] >= tick) {
        older = (older + frame_history_length - 1) % frame_history_length;
        steps++;
    }
    int32_t newer = (older + 1) % frame_history_length;
    int64_t t0 = ticks[older], t1 = ticks[newer];

    if (steps == 0) {
        if (t0 == -1)
            live_frame(slot, out);
        else
            memcpy(out, frame_history[slot][older], bike_frame_size);
        return;
    }
    if (steps == frame_history_length || (t0 == -1 && t1 == -1)) {
        live_frame(slot, out);
        return;
    }
    // Either the tick precedes the oldest stored frame, which is then used unchanged, or it
    // matches the newer one exactly.
    if (t0 == -1 || t1 <= tick) {
        memcpy(out, frame_history[slot][newer], bike_frame_size);
    } else if (t1 > t0 && tick > t0) {
        float weight = (float)((int64_t)tick - t0) / (float)(t1 - t0);
        interpolate_bike_frames(out, frame_history[slot][older], frame_history[slot][newer], weight);
    } else {
        memcpy(out, frame_history[slot][older], bike_frame_size);
    }
}

void interpolate_bike_frames(uint8_t *out, const uint8_t *a, const uint8_t *b, float t)
{
    // Built in a local buffer so that out may be the same memory as a or b.
    uint8_t result[bike_frame_size];
    // Copied as is, because decoding and rounding down again could change the stored values.
    if (t == 0.0f) {
        memmove(out, a, bike_frame_size);
        return;
    }
    for (int32_t k = 0; k < 3; k++)
        blend_field(result + 3 * k, a + 3 * k, b + 3 * k, 3, t);
    blend_quaternion(result + 9, a + 9, b + 9, t);
    for (int32_t k = 17; k < 20; k++)
        blend_field(result + k, a + k, b + k, 1, t);
    for (int32_t k = 0; k < 3; k++)
        blend_field(result + 20 + 2 * k, a + 20 + 2 * k, b + 20 + 2 * k, 2, t);
    blend_quaternion(result + 26, a + 26, b + 26, t);
    blend_wheel(result + 34, a[34], b[34], t);
    blend_wheel(result + 35, a[35], b[35], t);
    // Only the low four bits are blended, so 4 and 9 at t 0.5 give 6. The high four bits come from
    // a.
    float la = (float)(a[36] & 15), lb = (float)(b[36] & 15);
    result[36] = (uint8_t)((a[36] & 0xf0) | ((uint32_t)(la + (lb - la) * t) & 15));
    blend_field(result + 37, a + 37, b + 37, 2, t);
    memcpy(out, result, bike_frame_size);
}
