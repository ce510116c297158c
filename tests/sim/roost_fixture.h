// Roost and erosion on a real bike: the particle billboards of a loaded
// track, a tile with the tileinfo defaults, and the race tick's order of
// emitting, stepping the world, eroding and moving the particles.
#pragma once

#include "riding_fixture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace sim_test {

/// The particle type that a tileinfo "roost" line starts from.
inline particle_type default_particle_type()
{
    particle_type p = {};
    p.kind = 1;
    p.count = 10;
    p.dig = 1;
    p.slip_threshold = 4;
    p.slow_angle = (float)M_PI / 2;
    p.fast_angle = (float)M_PI / 16;
    p.slow_speed = 0;
    p.fast_speed = 64;
    p.size = 0.25f;
    p.grow = 4;
    p.drag = 0.5f;
    p.vscale = 1;
    p.randomize = 15;
    p.r = p.g = p.b = p.a = 255;
    p.fade_a = -2;
    return p;
}

inline erosion_settings default_erosion() { return {1, 50, 150, 2, 4, 0.25f, 10, 15}; }

class roost : public riding {
protected:
    float saved_erosion = 0;
    int32_t saved_density = 0;

    void SetUp() override
    {
        riding::SetUp();
        saved_erosion = erosion_amount;
        saved_density = roost_density;
        erosion_amount = 0;
        roost_density = 1000;
        seed_random(5489);
        // The particle slots that a track load makes first, shown as drawn so
        // that hiding them is seen.
        growable_free(&billboards);
        growable_init(&billboards, sizeof(billboard));
        for (int32_t k = 0; k < particle_billboards; ++k) {
            billboard b = {};
            b.height = b.width_factor = 1;
            b.texture = 77;
            growable_append(&billboards, &b);
        }
        use_tile_defaults();
        reset_roost_particles();
    }
    void TearDown() override
    {
        reset_roost_particles(); // no particle keeps a type of the test's terrain
        growable_free(&billboards);
        erosion_amount = saved_erosion;
        roost_density = saved_density;
        riding::TearDown();
    }
    void use_ground(int32_t n, float cell, const std::function<float(float, float)> &height)
    {
        riding::use_ground(n, cell, height);
        use_tile_defaults();
        reset_roost_particles();
    }
    /// Tile 0 (the whole ground) with one default particle type and default erosion.
    void use_tile_defaults()
    {
        terrain &t = *ground->record;
        for (int32_t k = 0; k < tile_table_size; ++k) {
            for (auto &p : t.particle_types[k]) p = particle_type{};
            t.particle_types[k][0] = default_particle_type();
            t.erosion[k] = default_erosion();
        }
    }
    particle_type *tile_types() { return ground->record->particle_types[0]; }
    erosion_settings &tile_erosion() { return ground->record->erosion[0]; }

    static std::vector<particle *> active()
    {
        std::vector<particle *> list;
        for (particle *p = particles_active; p && list.size() <= particle_pool_size; p = p->next)
            list.push_back(p);
        return list;
    }
    static int free_count()
    {
        int n = 0;
        for (particle *p = particles_free; p && n <= particle_pool_size; p = p->next) ++n;
        return n;
    }
    static billboard &slot(int32_t k) { return ((billboard *)billboards.data)[k]; }
    static bool finite_particles()
    {
        for (particle *p : active())
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(p->position[k]) || !std::isfinite(p->velocity[k])) return false;
        return true;
    }
    bool finite_heights() const
    {
        for (float h : ground->heights)
            if (!std::isfinite(h)) return false;
        return true;
    }

    /// Every body of the bike moving at v, the wheels turning at the given
    /// spin about the axle (negative: rolling forward, towards -z).
    static void set_motion(rider *r, const float v[3], float front_spin, float rear_spin)
    {
        for (int i = 0; i < rider_body_count; ++i) {
            dBodySetLinearVel(r->bodies[i], v[0], v[1], v[2]);
            dBodySetAngularVel(r->bodies[i], 0, 0, 0);
        }
        dBodySetAngularVel(r->bodies[body_front_wheel], front_spin, 0, 0);
        dBodySetAngularVel(r->bodies[body_rear_wheel], rear_spin, 0, 0);
    }

    /// One race tick in the race's order: tyre contacts, roost, the world
    /// step, erosion, the rider physics, the particles.
    void race_tick_step(const std::function<void(rider *)> &controls = nullptr)
    {
        for (rider *r : bikes) collide_rider_with_statues(r);
        for (rider *r : bikes) emit_roost(r, 1);
        step();
        if (erosion_amount > 0)
            for (rider *r : bikes) apply_erosion(r);
        for (rider *r : bikes) {
            if (controls) controls(r);
            update_rider_physics(r, 1);
        }
        step_particles();
        race_tick += 1;
        for (rider *r : bikes) ASSERT_TRUE(finite_state(r)) << "tick " << race_tick;
        ASSERT_TRUE(finite_particles()) << "tick " << race_tick;
    }
    void race_ticks(int ticks, const std::function<void(rider *)> &controls = nullptr)
    {
        for (int k = 0; k < ticks && !HasFatalFailure(); ++k) race_tick_step(controls);
    }
};

} // namespace sim_test
