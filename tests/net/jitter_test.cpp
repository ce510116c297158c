// A scripted rider's states through a jittery network: the frame history
// gives a frame on its line at every tick between its first and last state.
#include "client_fixture.h"

#include <cmath>

namespace net_test {
namespace {

constexpr double pi = 3.14159265358979;

// Moving, spinning, wheels going round and wrapping, the quaternion's sign
// flipped on every other state.
void line_pose(int32_t tick, test_server::rider_pose &p)
{
    double t = tick / 128.0;
    p.chassis[0] = 200 + 25 * t;
    p.chassis[1] = 40 + 2 * t;
    p.chassis[2] = 600 - 15 * t;
    double yaw = 1.5 * t;
    double sign = (tick / 4) % 2 ? -1 : 1;
    p.chassis_q[0] = sign * std::cos(yaw / 2);
    p.chassis_q[1] = 0;
    p.chassis_q[2] = sign * std::sin(yaw / 2);
    p.chassis_q[3] = 0;
    double roll = 0.3 * t;
    p.rider_q[0] = -sign * std::cos(roll / 2);
    p.rider_q[1] = -sign * std::sin(roll / 2);
    p.rider_q[2] = 0;
    p.rider_q[3] = 0;
    p.rider_offset[0] = 0.5 - 0.1 * t;
    p.rider_offset[1] = 1.5;
    p.rider_offset[2] = 0.2;
    // 1.3 turns a second, wrapped into -pi .. pi.
    double turn = std::fmod(8.0 * t, 2 * pi);
    p.front_wheel = turn - pi;
    p.rear_wheel = std::fmod(turn + 1.0, 2 * pi) - pi;
    p.steer = 0.2 * std::sin(0.1 * t);
    p.rpm = 5000 + 200 * t;
}

int64_t field(const uint8_t *f, int32_t at, int32_t n)
{
    int64_t v = 0;
    for (int32_t k = n - 1; k >= 0; k--)
        v = v << 8 | f[at + k];
    return v;
}

double angle_between(const uint8_t *a, const uint8_t *b)
{
    double dot = 0, la = 0, lb = 0;
    for (int32_t k = 0; k < 4; k++) {
        double x = 2.0 * field(a, 2 * k, 2) / 65535 - 1, y = 2.0 * field(b, 2 * k, 2) / 65535 - 1;
        dot += x * y;
        la += x * x;
        lb += y * y;
    }
    double c = std::fabs(dot) / std::sqrt(la * lb);
    return 2 * std::acos(std::fmin(1.0, c)) * 180 / pi;
}

TEST_F(client_session, AScriptedRiderStaysOnItsLineThroughJitter)
{
    config.warm_up = true;
    config.to_client = {10, 10, 0, 150, 10};
    config.to_server = {10, 10, 0, 150, 10};
    config.seed = 12345;
    start();
    test_server::scripted_rider r;
    r.slot = 40;
    r.info = "kx125||||\n4\nLine";
    r.line = line_pose;
    server->add_rider(r);
    ASSERT_TRUE(run_until([] { return client_state == 11; }, 4000));
    // Fewer ticks than the ring holds four-tick states for.
    run(400);
    int32_t first = INT32_MAX, last = -1, stored = 0;
    for (int32_t k = 0; k < frame_history_length; k++) {
        int32_t t = frame_history_ticks[40][k];
        if (t < 0)
            continue;
        stored++;
        first = std::min(first, t);
        last = std::max(last, t);
    }
    ASSERT_GT(stored, 40);
    EXPECT_LT(stored, 100);  // drops and late states leave gaps
    ASSERT_GT(last - first, 300);

    double worst_angle = 0;
    for (int32_t t = first; t <= last; t++) {
        SCOPED_TRACE(t);
        uint8_t got[bike_frame_size];
        bike_frame_at_tick(40, got, t);
        test_server::rider_pose p;
        line_pose(t, p);
        test_server::frame want = test_server::encode_pose(p, config.world_width, config.min_height);
        for (int32_t at : {0, 3, 6})
            EXPECT_LE(std::llabs(field(got, at, 3) - field(want.data(), at, 3)), 2) << at;
        for (int32_t at : {20, 22, 24, 37})
            EXPECT_LE(std::llabs(field(got, at, 2) - field(want.data(), at, 2)), 2) << at;
        EXPECT_LE(std::abs(got[17] - want[17]), 2);
        for (int32_t at : {34, 35}) {
            int32_t d = std::abs(got[at] - want[at]);
            EXPECT_LE(std::min(d, 256 - d), 2) << at;
        }
        EXPECT_EQ(got[36], want[36]);
        double a = std::max(angle_between(got + 9, want.data() + 9), angle_between(got + 26, want.data() + 26));
        worst_angle = std::max(worst_angle, a);
        EXPECT_LT(a, 0.1);
        if (HasFailure())
            break;
    }
    RecordProperty("worst_angle_degrees", std::to_string(worst_angle));
}

TEST_F(client_session, TwoClientsSeeEachOthersStates)
{
    start();
    ASSERT_TRUE(run_until([] { return client_state == 11; }, 4000));
    run(64);
    // A second client, made by hand on its own socket, joins with its states.
    ASSERT_EQ(server->clients.size(), 1u);
    test_server::client other;
    other.address = server->clients[0].address;
    other.address.sin_port = htons(1);  // never answered
    other.slot = 5;
    other.phase = 11;
    other.info = "kx125||||\n5\nOther";
    test_server::frame f{};
    f[0] = 0x42;
    other.states[race_tick] = f;
    server->clients.push_back(other);
    run(16);
    // Not announced to this client: no rider in slot 5, so nothing taken.
    EXPECT_EQ(slot_last_tick[5], 0);
    riders[5] = create_bike("kx125", 5, "1", nullptr, nullptr, nullptr, nullptr);
    rider_kinds[5] = 1;
    run(16);
    EXPECT_GT(slot_last_tick[5], 0);
    EXPECT_EQ(slot_pings[5], 20);
    EXPECT_EQ(frame_history[5][frame_history_head[5]][0], 0x42);
}

} // namespace
} // namespace net_test
