// Roost: dirt and spray thrown up by the tyres as particles, each drawn
// through its own billboard, in a fixed pool with an active and a free list.
#include "sim/sim.h"
#include "sim/contact_math.h"
#include "sim/roost_math.h"
#include "sim/terrain_walk.h"
#include "track/track.h"

#include <cmath>

using namespace contact_math;

static_assert(particle_pool_size == particle_billboards);

int32_t roost_density = 1000;

particle particle_pool[particle_pool_size];
particle *particles_active;
particle *particles_free;

namespace {

constexpr float front_spread = 0.3926991f; // pi / 8
constexpr float rear_spread = 6.2831853f;  // 2 pi
constexpr float locked_spread = 0.049087387f; // pi / 64

// Uniform in [0, 1) from 31 bits, and in [0, 1] from 24 bits.
double random_unit_open() { return (double)(random_u32() & 0x7fffffffu) / 2147483648.0; }
float random_unit_closed() { return (float)(random_u32() & 0xffffffu) / 16777215.0f; }

billboard *slot_of(const particle *p)
{
    if (!billboards.data || billboards.element_size != (int32_t)sizeof(billboard))
        return nullptr;
    if (p->slot < 0 || p->slot >= billboards.count)
        return nullptr;
    return (billboard *)billboards.data + p->slot;
}

uint8_t faded(uint8_t value, int8_t change)
{
    int32_t v = (int32_t)value + change;
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

vec3 wheel_velocity(const wheel_contact *w)
{
    const dReal *v = dBodyGetLinearVel(w->body);
    return {(float)v[0], (float)v[1], (float)v[2]};
}

// floor(count), plus one with the chance of its fraction, at most max_count.
int32_t particles_of(const particle_type &type, int32_t max_count)
{
    double u = random_unit_open();
    double whole = std::floor((double)type.count);
    if (!std::isfinite(whole))
        return 0;
    double n = whole + (u < (double)type.count - whole ? 1.0 : 0.0);
    if (n > (double)max_count)
        n = (double)max_count;
    return n > 0.0 ? (int32_t)n : 0;
}

// A random offset of up to half `amount` along each axis.
vec3 jitter(float amount)
{
    float r1 = random_unit_closed();
    float r2 = random_unit_closed();
    float r3 = random_unit_closed();
    return vec3{r1 - 0.5f, r2 - 0.5f, r3 - 0.5f} * amount;
}

// Spray diagonally up and to either side, as fast as the wheel moves along the ground.
void throw_splash(const wheel_contact *w, const particle_type &type, int32_t n)
{
    vec3 v = wheel_velocity(w), N = load(w->normal);
    vec3 along = v - N * dot(v, N);
    float L2 = length2(along);
    // A wheel standing still (every posed bike at rest) has no direction to spray in.
    if (!(L2 >= 1e-6f))
        return;
    float L = std::sqrt(L2);
    vec3 b = cross(N, along * (1.0f / L));
    float s = L * 0.70710678f;
    vec3 d1 = (b + N) * s, d2 = (N - b) * s;
    vec3 point = load(w->point);
    float h = (float)tick_length;
    for (int32_t i = 0; i < n; ++i) {
        vec3 d = ((race_tick ^ i) & 1) == 0 ? d1 : d2;
        // The particles of one tick are spread along the tick.
        vec3 position = point + d * ((float)i * h / (float)n);
        vec3 offset = jitter(type.randomize);
        float r4 = (float)random_unit_open();
        vec3 velocity = (d + offset) * (type.vscale * r4);
        float p[3], u[3];
        store(p, position);
        store(u, velocity);
        spawn_particle(p, u, &type);
    }
}

// Dirt leaves the tread behind and above the contact as a forward-rolling wheel turns.
void throw_roost(const wheel_contact *w, const particle_type &type, int32_t n, float spread)
{
    vec3 slide = load(w->velocity);
    if (!(length(slide) >= type.slip_threshold))
        return;
    float range;
    if (dot(wheel_velocity(w), slide) >= 0.0f) {
        range = locked_spread; // locked or skidding
    } else {
        const dReal *omega = dBodyGetAngularVel(w->body);
        float w2 = (float)(omega[0] * omega[0] + omega[1] * omega[1] + omega[2] * omega[2]);
        float f = ramp(w2, type.slow_speed * type.slow_speed, type.fast_speed * type.fast_speed);
        range = type.slow_angle + (type.fast_angle - type.slow_angle) * f;
        if (range > spread)
            range = spread;
    }
    const dReal *c = dBodyGetPosition(w->body);
    vec3 centre = {(float)c[0], (float)c[1], (float)c[2]};
    dVector3 a;
    dBodyVectorToWorld(w->body, w->axle[0], w->axle[1], w->axle[2], a);
    // A forward-rolling wheel turns about minus its axle (the axle points to the rider's right).
    vec3 turn = {(float)-a[0], (float)-a[1], (float)-a[2]};
    vec3 arm = load(w->point) - centre;
    float h = (float)tick_length;
    for (int32_t i = 0; i < n; ++i) {
        float theta = range * random_unit_closed();
        vec3 position = centre + rotate_about(arm, turn, theta);
        vec3 v = point_velocity(w->body, position);
        position = position + v * ((float)i * h / (float)n);
        vec3 offset = jitter(type.randomize);
        vec3 velocity = (v + offset) * type.vscale;
        float p[3], u[3];
        store(p, position);
        store(u, velocity);
        spawn_particle(p, u, &type);
    }
}

} // namespace

void emit_roost(rider *r, int use_contacts)
{
    int32_t n = roost_density / 100;
    if ((int32_t)(random_u32() % 100u) < roost_density % 100)
        n += 1;
    if (n <= 0)
        return;
    sample_wheel_contact(&r->front_contact, use_contacts, n, front_spread);
    sample_wheel_contact(&r->rear_contact, use_contacts, n, rear_spread);
}

void sample_wheel_contact(wheel_contact *w, int use_contacts, int32_t max_count, float spread)
{
    const terrain *t = track_terrain;
    if (!t || !t->heights || !t->tile_map)
        return;
    if (!use_contacts) {
        // A posed wheel is tested against the ground afresh.
        if (!wheel_terrain_first_hit(t, w, w->point, w->normal, &w->depth)) {
            w->depth = 0.0f;
            return;
        }
        store(w->velocity, point_velocity(w->body, load(w->point)));
    }
    if (!(w->depth > 0.0f))
        return;
    const particle_type *types = t->particle_types[tile_under(t, w->point[0], w->point[2])];
    for (int32_t k = 0; k < particle_types_per_tile && types[k].kind != 0; ++k) {
        int32_t n = particles_of(types[k], max_count);
        if (types[k].kind == 2)
            throw_splash(w, types[k], n);
        else if (types[k].kind == 1)
            throw_roost(w, types[k], n, spread);
    }
}

int spawn_particle(const float position[3], const float velocity[3], const particle_type *type)
{
    particle *p = particles_free;
    if (!p || !type)
        return 0;
    // Huge tile values can overflow; such a particle would only carry NaN into the scene.
    if (!finite(load(position)) || !finite(load(velocity)))
        return 0;
    particles_free = p->next;
    for (int k = 0; k < 3; ++k) {
        p->position[k] = position[k];
        p->velocity[k] = velocity[k];
    }
    p->type = type;
    if (billboard *b = slot_of(p)) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->height = type->size;
        b->texture = type->texture;
        b->r = type->r;
        b->g = type->g;
        b->b = type->b;
        b->a = type->a;
    }
    p->next = particles_active;
    particles_active = p;
    return 1;
}

void step_particles()
{
    const float h = (float)tick_length;
    const terrain *t = track_terrain;
    const bool ground = t && t->heights;
    // Moved in pool order, which the billboards share, so that memory is read
    // in sequence; the list's order decides nothing here. A node that is
    // done loses its type and is unlinked by the walk below.
    bool any_done = false;
    for (particle &node : particle_pool) {
        particle *p = &node;
        const particle_type *type = p->type;
        if (!type)
            continue; // free
        float slow = h * type->drag;
        for (int k = 0; k < 3; ++k) {
            p->position[k] += p->velocity[k] * h;
            p->velocity[k] -= p->velocity[k] * slow;
        }
        p->velocity[1] -= 32.0f * h;
        billboard *b = slot_of(p);
        bool done = !finite(load(p->position)) || !finite(load(p->velocity));
        if (!done && b) {
            b->x = p->position[0];
            b->y = p->position[1];
            b->z = p->position[2];
            b->height += h * type->grow;
            b->r = faded(b->r, type->fade_r);
            b->g = faded(b->g, type->fade_g);
            b->b = faded(b->b, type->fade_b);
            b->a = faded(b->a, type->fade_a);
        }
        // Only a falling particle lands: one thrown up out of the ground flies on.
        if (!done && ground && p->velocity[1] < 0.0f)
            done = terrain_height(t, p->position[0], p->position[2]) > p->position[1];
        if (done) {
            if (b)
                b->texture = 0;
            p->type = nullptr;
            any_done = true;
        }
    }
    if (!any_done)
        return;
    particle *previous = nullptr;
    for (particle *p = particles_active; p;) {
        particle *next = p->next;
        if (p->type) {
            previous = p;
        } else {
            if (previous)
                previous->next = next;
            else
                particles_active = next;
            p->next = particles_free;
            particles_free = p;
        }
        p = next;
    }
}

void reset_roost_particles()
{
    particles_active = nullptr;
    for (int32_t i = 0; i < particle_pool_size; ++i) {
        particle &p = particle_pool[i];
        p = particle{};
        p.slot = i;
        p.next = i + 1 < particle_pool_size ? &particle_pool[i + 1] : nullptr;
        if (billboard *b = slot_of(&p))
            b->texture = 0;
    }
    particles_free = &particle_pool[0];
}
