// The scripted rider: pure pursuit of the centre line for the lean, a speed
// limit from the curvature ahead for throttle and brakes.
#include "sample_data/scripted_rider.h"

#include "sim/race.h"
#include "sim/sim.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float gravity = 32.0f;
// Kept well inside what the tyres and the rider's balance allow.
constexpr float top_speed = 45.0f, cornering_grip = 0.5f, braking = 10.0f;
constexpr float jump_speed = 32.0f, whoops_speed = 24.0f;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The turn radius of the centre line at each point, from its neighbours 8 ft away.
std::vector<float> turn_radii(const std::vector<lap_point> &lap)
{
    size_t n = lap.size();
    std::vector<float> radius(n);
    for (size_t i = 0; i < n; i++) {
        const lap_point &a = lap[(i + n - 4) % n], &b = lap[i], &c = lap[(i + 4) % n];
        float ax = b.x - a.x, az = b.z - a.z, bx = c.x - b.x, bz = c.z - b.z;
        float cross = ax * bz - az * bx;
        float sides = std::hypot(ax, az) * std::hypot(bx, bz) * std::hypot(c.x - a.x, c.z - a.z);
        radius[i] = std::fabs(cross) < 1e-4f ? 1e4f : sides / (2 * std::fabs(cross));
    }
    return radius;
}

// The lean that one unit of steer asks of the bike when it steers by lean.
float lean_per_steer(const rider *r, float v)
{
    const float two_pi = 6.2831853f;
    float v2 = v * v, top = r->max_dab_speed * r->max_dab_speed, limit = r->roll_limit_angle;
    if (v2 == 0)
        return 0;
    if (v2 >= top)
        return two_pi;
    if (v2 <= 225) {
        float t = 1 - clampf(v2 / top, 0, 1);
        return (1 - t * t * t * t) * limit;
    }
    return limit + (two_pi - limit) * clampf((v2 - 225) / (top - 225), 0, 1);
}

} // namespace

void start_scripted_rider(scripted_rider *d, std::vector<lap_point> lap, const std::vector<lap_stretch> &rough,
                          float x, float z)
{
    d->lap = std::move(lap);
    std::vector<float> radius = turn_radii(d->lap);
    d->speed_limit.assign(d->lap.size(), top_speed);
    for (size_t i = 0; i < d->lap.size(); i++) {
        float v = std::min(top_speed, std::sqrt(cornering_grip * gravity * radius[i]));
        for (const lap_stretch &s : rough)
            if (d->lap[i].s > s.start && d->lap[i].s < s.end)
                v = std::min(v, s.jump ? jump_speed : whoops_speed);
        d->speed_limit[i] = v;
    }
    float best = 1e30f;
    for (size_t i = 0; i < d->lap.size(); i++) {
        float dx = d->lap[i].x - x, dz = d->lap[i].z - z;
        if (dx * dx + dz * dz < best) {
            best = dx * dx + dz * dz;
            d->index = static_cast<int32_t>(i);
        }
    }
}

void drive_scripted_rider(scripted_rider *d, const rider *r, controls *out)
{
    *out = controls{};
    int32_t n = static_cast<int32_t>(d->lap.size());
    dBodyID frame = r->bodies[body_frame];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame), *R = dBodyGetRotation(frame);
    float speed = static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    float px = static_cast<float>(p[0]), pz = static_cast<float>(p[2]);

    // Progress along the lap: the nearest point a little behind or ahead of the last.
    float best = 1e30f;
    int32_t nearest = d->index;
    for (int32_t k = -10; k <= 40; k++) {
        int32_t i = ((d->index + k) % n + n) % n;
        float dx = d->lap[static_cast<size_t>(i)].x - px, dz = d->lap[static_cast<size_t>(i)].z - pz;
        if (dx * dx + dz * dz < best) {
            best = dx * dx + dz * dz;
            nearest = i;
        }
    }
    d->index = nearest;

    if (race_tick <= start_tick) {
        out->front_brake = 1;
        out->rear_brake = 1;
        out->dab = 1;
        return;
    }

    // Pure pursuit of a point about a second ahead: the turn's curvature, and
    // the lean that turn needs at this speed (positive leans left).
    float fx = static_cast<float>(-R[2]), fz = static_cast<float>(-R[10]);
    float heading = std::hypot(fx, fz);
    fx /= heading;
    fz /= heading;
    float look = clampf(10.0f + 0.8f * speed, 12.0f, 80.0f);
    const lap_point &target = d->lap[static_cast<size_t>((nearest + static_cast<int32_t>(look / 2)) % n)];
    float tx = target.x - px, tz = target.z - pz;
    float lateral = tx * -fz + tz * fx, ahead = tx * fx + tz * fz;
    float curvature = 2 * lateral / (lateral * lateral + ahead * ahead);
    float lean = clampf(-std::atan(speed * speed * curvature / gravity), -0.7f, 0.7f);
    float per_steer = lean_per_steer(r, speed);
    float steer = per_steer > 0 ? clampf(-lean / per_steer, -1, 1) : 0;
    out->steer = bike_setup.reverse_steering ? -steer : steer;

    // The fastest speed from which every point of the next 120 ft can still be reached braking.
    float wanted = top_speed;
    for (int32_t k = 0; k < 60; k++) {
        float limit = d->speed_limit[static_cast<size_t>((nearest + k) % n)];
        wanted = std::min(wanted, std::sqrt(limit * limit + 2 * braking * 2.0f * static_cast<float>(k)));
    }
    float error = wanted - speed;
    out->throttle = clampf(0.4f + error * 0.15f, 0, 1);
    if (error < -2) {
        out->throttle = 0;
        out->front_brake = clampf((-error - 2) * 0.2f, 0, 0.8f);
        out->rear_brake = out->front_brake * 0.5f;
    }
}
