// The frame history of networked riders: lookups by tick and the blend of two frames.
#include "net/net.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using frame = std::array<uint8_t, bike_frame_size>;

frame filled(uint8_t v)
{
    frame f;
    f.fill(v);
    return f;
}

void put16(frame &f, int32_t at, uint32_t v)
{
    f[at] = (uint8_t)v;
    f[at + 1] = (uint8_t)(v >> 8);
}

uint32_t get16(const uint8_t *p)
{
    return (uint32_t)(p[0] | p[1] << 8);
}

// Quaternion fields as the frame stores them.
void put_quaternion(frame &f, int32_t at, const double q[4])
{
    for (int32_t k = 0; k < 4; k++)
        put16(f, at + 2 * k, (uint32_t)std::floor((q[k] + 1) / 2 * 65535));
}

double component(const uint8_t *p, int32_t k)
{
    return 2.0 * get16(p + 2 * k) / 65535.0 - 1.0;
}

frame at_tick(int32_t slot, int32_t tick)
{
    frame f;
    bike_frame_at_tick(slot, f.data(), tick);
    return f;
}

frame blend(const frame &a, const frame &b, float t)
{
    frame f;
    interpolate_bike_frames(f.data(), a.data(), b.data(), t);
    return f;
}

class frame_history_lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_frame_history();
        for (rider *&r : riders)
            r = nullptr;
    }
};

TEST_F(frame_history_lookup, BlendsBetweenEntriesAndNeverExtrapolates)
{
    frame a = filled(0x20), b = filled(0x60);
    push_frame_history(3, 100, a.data());
    push_frame_history(3, 108, b.data());
    EXPECT_EQ(at_tick(3, 104), blend(a, b, 0.5f));
    EXPECT_NE(at_tick(3, 104), a);
    EXPECT_EQ(at_tick(3, 108), b);
    EXPECT_EQ(at_tick(3, 120), b);
    EXPECT_EQ(at_tick(3, 101), blend(a, b, 0.125f));
    // Older than everything stored in a ring that is not full: the oldest entry.
    EXPECT_EQ(at_tick(3, 50), a);
    EXPECT_EQ(at_tick(3, 100), a);
}

TEST_F(frame_history_lookup, AFullRingAtOrAfterTheTickGivesTheLiveFrameOrZeros)
{
    for (int32_t k = 0; k < frame_history_length + 5; k++)
        push_frame_history(7, 1000 + k, filled((uint8_t)k).data());
    // Every entry at or after the tick: the live rider's frame, zeros without one.
    EXPECT_EQ(at_tick(7, 1004), filled(0));
    EXPECT_EQ(at_tick(7, 1005), filled(0));
    EXPECT_EQ(at_tick(7, 1006), filled(6));
    EXPECT_EQ(at_tick(7, 1000 + 132), filled(132));
    EXPECT_EQ(at_tick(9, 500), filled(0));  // an empty slot without a rider
    EXPECT_EQ(at_tick(-1, 5), filled(0));
    EXPECT_EQ(at_tick(rider_slot_count, 5), filled(0));
}

TEST_F(frame_history_lookup, TheSameTickIsStoredOnce)
{
    push_frame_history(2, 40, filled(1).data());
    int32_t head = frame_history_head[2];
    push_frame_history(2, 40, filled(2).data());
    EXPECT_EQ(frame_history_head[2], head);
    EXPECT_EQ(at_tick(2, 40), filled(1));
    push_frame_history(2, 44, filled(3).data());
    EXPECT_EQ(frame_history_head[2], (head + 1) % frame_history_length);
    reset_frame_history();
    EXPECT_EQ(frame_history_ticks[2][head], -1);
}

TEST(frame_blend, FieldsBlendByHandComputedValues)
{
    frame a{}, b{};
    // Chassis x from 0 to the far edge; y the other way.
    for (int32_t k = 0; k < 3; k++) {
        b[k] = 0xff;
        a[3 + k] = 0xff;
    }
    double identity[4] = {1, 0, 0, 0};
    put_quaternion(a, 9, identity);
    put_quaternion(b, 9, identity);
    put_quaternion(a, 26, identity);
    put_quaternion(b, 26, identity);
    a[17] = 0;
    b[17] = 255;
    put16(a, 20, 0);
    put16(b, 20, 65535);
    a[34] = 10;
    b[34] = 31;
    a[36] = 0x35;  // throttle 3, gear 5
    b[36] = 0x91;  // throttle 9, gear 1
    put16(a, 37, 1000);
    put16(b, 37, 3000);
    frame m = blend(a, b, 0.5f);
    EXPECT_EQ(m[0] | m[1] << 8 | m[2] << 16, 8388607);  // floor(0.5 x 16777215)
    EXPECT_EQ(m[3] | m[4] << 8 | m[5] << 16, 8388607);
    EXPECT_EQ(m[17], 127);
    EXPECT_EQ(get16(&m[20]), 32767u);
    EXPECT_EQ(m[34], 20);
    EXPECT_EQ(m[36], 0x33);  // high bits of the older, low bits blended
    EXPECT_NEAR((double)get16(&m[37]), 2000.0, 1.0);
    EXPECT_NEAR(component(&m[9], 0), 1.0, 1e-4);
    // Weight 0 is the older frame unchanged, even a frame no encoder makes.
    frame odd = filled(0x33);
    EXPECT_EQ(blend(odd, b, 0.0f), odd);
}

TEST(frame_blend, WheelAnglesTakeTheShortWayAcrossTheWrap)
{
    frame a = filled(0), b = filled(0);
    a[34] = 250;
    b[34] = 5;
    a[35] = 5;
    b[35] = 250;
    frame m = blend(a, b, 0.5f);
    EXPECT_TRUE(m[34] <= 2 || m[34] >= 253) << (int)m[34];
    EXPECT_TRUE(m[35] <= 2 || m[35] >= 253) << (int)m[35];
}

TEST(frame_blend, OppositeQuaternionsBlendToTheSameRotation)
{
    const double h = std::sqrt(0.5);
    double q[4] = {h, 0, h, 0};  // 90 degrees about y
    double minus_q[4] = {-h, 0, -h, 0};
    frame a = filled(0), b = filled(0);
    put_quaternion(a, 9, q);
    put_quaternion(b, 9, minus_q);
    put_quaternion(a, 26, minus_q);
    put_quaternion(b, 26, q);
    frame m = blend(a, b, 0.5f);
    for (int32_t at : {9, 26}) {
        double length = 0, dot = 0;
        for (int32_t k = 0; k < 4; k++) {
            double c = component(&m[at], k);
            length += c * c;
            dot += c * q[k];
        }
        EXPECT_NEAR(length, 1.0, 1e-3) << at;
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-3) << at;  // q or -q: one rotation
    }
}

} // namespace
