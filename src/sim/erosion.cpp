// Erosion: the tyres' pushes on the ground, queued per rider, move dirt from
// under the tyre to a point behind it once the bike has passed.
#include "sim/sim.h"
#include "sim/roost_math.h"
#include "sim/terrain_walk.h"
#include "track/track.h"

#include <cmath>

using namespace contact_math;

float erosion_amount;

namespace {

constexpr int32_t samples_per_tick = 4;
// The bike digs only where it has been: 10 ft on, the sample is applied.
constexpr float clear_distance2 = 100.0f;

int32_t next_index(int32_t i) { return (i + 1) % erosion_ring_size; }

bool finite2(float a, float b) { return std::isfinite(a) && std::isfinite(b); }

void erode_at(terrain *t, const erosion_sample &s)
{
    if (!finite2(s.x, s.z) || !finite2(s.fx, s.fz))
        return;
    const erosion_settings &e = t->erosion[tile_under(t, s.x, s.z)];
    float force = std::sqrt(s.fx * s.fx + s.fz * s.fz);
    if (!(force > 0.0f))
        return;
    float dx = s.fx / force, dz = s.fz / force;
    float distance = ramp(force, e.lower, e.upper) * e.displacement;
    // Against the ground's force on the wheel: behind a driving tyre.
    float tx = s.x - dx * distance, tz = s.z - dz * distance;
    if (!finite2(tx, tz))
        return;
    float h0 = terrain_height(t, s.x, s.z), h1 = terrain_height(t, tx, tz);
    if (h1 - h0 > distance * e.max_slope)
        return; // dirt is not pushed up a steep slope
    float amount = erosion_amount / 2048.0f * e.depth;
    deform_terrain(t, s.x, s.z, e.radius, -amount);
    deform_terrain(t, tx, tz, e.radius, amount);
}

} // namespace

void queue_erosion_samples(rider *r, const wheel_contact *w)
{
    const terrain *t = track_terrain;
    if (!t || !t->heights || !t->tile_map)
        return;
    if (!(w->depth > 0.0f) || next_index(r->erosion_tail) == r->erosion_head)
        return;
    const erosion_settings &e = t->erosion[tile_under(t, w->point[0], w->point[2])];
    const dReal *v = dBodyGetLinearVel(w->body);
    float speed = length(vec3{(float)v[0], (float)v[1], (float)v[2]});
    float u = ramp(speed, e.off_speed, e.on_speed);
    erosion_sample &s = r->erosion_ring[r->erosion_tail];
    s.x = w->point[0];
    s.z = w->point[2];
    s.fx = u * (float)w->feedback.f1[0];
    s.fz = u * (float)w->feedback.f1[2];
    // A weak push stays unqueued, to be overwritten by the next one.
    float f2 = s.fx * s.fx + s.fz * s.fz;
    if (f2 > e.lower * e.lower && f2 > 1.0f / 1024.0f)
        r->erosion_tail = next_index(r->erosion_tail);
}

void apply_erosion(rider *r)
{
    terrain *t = track_terrain;
    if (!t || !t->heights || !t->tile_map)
        return;
    queue_erosion_samples(r, &r->front_contact);
    queue_erosion_samples(r, &r->rear_contact);
    const dReal *frame = dBodyGetPosition(r->bodies[body_frame]);
    for (int32_t k = 0; k < samples_per_tick && r->erosion_head != r->erosion_tail; ++k) {
        const erosion_sample &s = r->erosion_ring[r->erosion_head];
        float dx = s.x - (float)frame[0], dz = s.z - (float)frame[2];
        if (dx * dx + dz * dz < clear_distance2)
            break;
        r->erosion_head = next_index(r->erosion_head);
        erode_at(t, s);
    }
}
