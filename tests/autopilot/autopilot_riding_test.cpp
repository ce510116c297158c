// A computer rider riding paths made here on flat ground, with the whole
// physics: steady turns and a step across held by counter-steering.
#include "computer_rider_fixture.h"

#include <cmath>

namespace {

using autopilot_test::computer_rider;

class path_riding : public computer_rider {
protected:
    void SetUp() override
    {
        computer_rider::SetUp();
        start_tick = -2000; // long after the start
    }
    /// Distance in the ground plane from the frame to the path's polyline.
    static double off_path(const rider *b)
    {
        const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
        double best = 1e30;
        for (int32_t i = 0; i + 1 < b->path.count; i++) {
            const line_sample &a = point(b, i), &c = point(b, i + 1);
            double dx = c.x - a.x, dz = c.z - a.z, l2 = dx * dx + dz * dz;
            double t = l2 > 0 ? ((p[0] - a.x) * dx + (p[2] - a.z) * dz) / l2 : 0;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            best = std::fmin(best, std::hypot(p[0] - (a.x + dx * t), p[2] - (a.z + dz * t)));
        }
        return best;
    }
};

TEST_F(path_riding, holds_a_steady_turn_and_a_step_across_on_flat_ground)
{
    struct entry {
        const char *name;
        float radius; // 0: straight, the path 3 ft to the right
        float speed;
    };
    const entry table[] = {{"right, 80 ft at 30 ft/s", 80, 30}, {"left, 50 ft at 20 ft/s", -50, 20},
                           {"straight, 3 ft across at 30 ft/s", 0, 30}};
    for (const entry &e : table) {
        SCOPED_TRACE(e.name);
        rider *b = add_computer_rider(512, 700);
        b->gates_passed = 1;
        launch(b, -e.speed);
        b->last_advance_tick = race_tick;
        const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
        float x0 = (float)p[0], z0 = (float)p[2];
        float step = e.speed * 0.25f;
        for (int32_t k = 0; k < 160; k++) {
            if (e.radius == 0) {
                add_point(b, x0 + 3, z0 - step * (float)k, e.speed);
            } else {
                float a = step * (float)k / std::fabs(e.radius);
                add_point(b, x0 + e.radius * (1 - std::cos(a)), z0 - std::fabs(e.radius) * std::sin(a), e.speed);
            }
        }
        b->path_index = 1;
        double worst = 0, lean = 0;
        for (int32_t t = 0; t < 128 * 12 && !HasFatalFailure(); t++) {
            tick([](rider *r) { update_autopilot(r); });
            ASSERT_EQ(b->crash_countdown, 0) << "tick " << t;
            if (t >= 128 * 4) {
                worst = std::fmax(worst, off_path(b));
                lean += body_lean_angle(b->bodies[body_frame]);
            }
        }
        lean /= 128 * 8;
        EXPECT_LT(worst, 1.0);
        EXPECT_NEAR(speed(b), e.speed, 1.5);
        // Leaning into the turn (right is negative), about as far as the turn needs.
        double need = e.radius == 0 ? 0 : -std::atan(e.speed * e.speed / (32.0 * e.radius));
        EXPECT_NEAR(lean, need, 0.1);
        for (rider *r : bikes)
            destroy_bike(r);
        bikes.clear();
        r = nullptr;
    }
}

} // namespace
