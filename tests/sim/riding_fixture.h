// A whole bike riding on a terrain made in memory, ticked like the race tick:
// contacts, one world step, then the rider physics for the next step.
#pragma once

#include "sim_fixture.h"

#include "game/game.h"
#include "track/track.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace sim_test {

/// A shape copy in one malloc'd block (as load_shape makes it, so that
/// destroy_bike may free it) over a template that the caller keeps.
struct shape_template {
    collision_shape record = {};
    std::vector<shape_sphere> spheres;

    explicit shape_template(std::vector<shape_sphere> s) : spheres(std::move(s))
    {
        record.sphere_count = (int32_t)spheres.size();
        record.spheres = spheres.data();
        for (auto &sp : spheres) {
            double d = std::sqrt((double)sp.centre[0] * sp.centre[0] + (double)sp.centre[1] * sp.centre[1] +
                                 (double)sp.centre[2] * sp.centre[2]);
            record.bounding_radius = std::fmax(record.bounding_radius, (float)(d + sp.radius));
        }
    }
    collision_shape *copy() const
    {
        size_t bytes = sizeof(collision_shape) + spheres.size() * sizeof(shape_sphere);
        auto *c = (collision_shape *)malloc(bytes);
        *c = record;
        c->spheres = (shape_sphere *)(c + 1);
        memcpy(c->spheres, spheres.data(), spheres.size() * sizeof(shape_sphere));
        c->template_shape = const_cast<collision_shape *>(&record);
        return c;
    }
};

inline float flat_ground(float, float) { return 0.0f; }

class riding : public ode_scene {
protected:
    std::unique_ptr<memory_terrain> ground;
    terrain *saved_terrain = nullptr;
    std::vector<rider *> bikes;
    // Stand-in part shapes: a sphere around the torso, one around the frame.
    shape_template rider_shape{{{{0, 0, 0}, 1.0f, 0.8f, 5000, 500}}};
    shape_template frame_shape{{{{0, 0, 0}, 0.7f, 0.8f, 5000, 500}}};

    void SetUp() override
    {
        ode_scene::SetUp();
        saved_terrain = track_terrain;
        use_ground(7, 4.0f, flat_ground);
        race_tick = 0;
        start_tick = 0;
    }
    void TearDown() override
    {
        for (rider *r : bikes) destroy_bike(r);
        bikes.clear();
        track_terrain = saved_terrain;
        ode_scene::TearDown();
    }
    void use_ground(int32_t n, float cell, const std::function<float(float, float)> &height)
    {
        ground = std::make_unique<memory_terrain>(n, cell, height);
        track_terrain = ground->get();
    }
    /// A crf450(2013) (or `name`) at rest, its wheels `lift` above the ground at (x, z).
    rider *add_bike(float x, float z, float lift = 0.0f, const char *name = "crf450(2013)",
                    bool shapes = false)
    {
        rider *r = create_bike(name, (int32_t)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(r);
        if (shapes) {
            free(r->rider_shape);
            free(r->frame_shape);
            r->rider_shape = rider_shape.copy();
            r->frame_shape = frame_shape.copy();
        }
        float ground_y = terrain_height(track_terrain, x, z);
        float wheel_bottom = r->spec.rear_wheel.position[1] - r->spec.rear_wheel.torus_radius -
                             r->spec.rear_wheel.tube_radius;
        move_bike(r, x, ground_y + lift - wheel_bottom, z - r->spec.frame_position[2]);
        return r;
    }
    static void move_bike(rider *r, double dx, double dy, double dz)
    {
        translate_bike(r, (float)dx, (float)dy, (float)dz);
    }
    /// Every body's state is finite.
    static bool finite_state(const rider *r)
    {
        for (int i = 0; i < rider_body_count; ++i) {
            dBodyID b = r->bodies[i];
            if (!finite3(dBodyGetPosition(b)) || !finite3(dBodyGetLinearVel(b)) ||
                !finite3(dBodyGetAngularVel(b)))
                return false;
            const dReal *R = dBodyGetRotation(b);
            for (int k = 0; k < 12; ++k)
                if (!std::isfinite(R[k])) return false;
        }
        return true;
    }
    /// One race tick for every bike: contacts, the world step, the physics.
    void tick(const std::function<void(rider *)> &controls = nullptr)
    {
        for (rider *r : bikes) collide_rider_with_statues(r);
        for (size_t i = 0; i < bikes.size(); ++i)
            for (size_t j = i + 1; j < bikes.size(); ++j) collide_riders(bikes[i], bikes[j], 0);
        step();
        for (rider *r : bikes) {
            if (controls) controls(r);
            update_rider_physics(r, 1);
        }
        race_tick += 1;
        for (rider *r : bikes) ASSERT_TRUE(finite_state(r)) << "tick " << race_tick;
    }
    /// Ticks for `seconds`, stopping early at a failed check.
    void run(double seconds, const std::function<void(rider *)> &controls = nullptr)
    {
        int ticks = (int)(seconds * 128.0 + 0.5);
        for (int k = 0; k < ticks && !HasFatalFailure(); ++k) tick(controls);
    }
    static double speed(const rider *r) { return std::sqrt(dot3(dBodyGetLinearVel(r->bodies[body_frame]))); }
    static double dot3(const dReal *v) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }
    /// The sum of m v over the seven bodies.
    static void momentum(const rider *r, double out[3])
    {
        out[0] = out[1] = out[2] = 0;
        for (int i = 0; i < rider_body_count; ++i) {
            dMass m;
            dBodyGetMass(r->bodies[i], &m);
            const dReal *v = dBodyGetLinearVel(r->bodies[i]);
            for (int k = 0; k < 3; ++k) out[k] += m.mass * v[k];
        }
    }
    /// Every body moving along z at vz, the wheels rolling to match.
    static void launch(rider *r, double vz)
    {
        for (int i = 0; i < rider_body_count; ++i) dBodySetLinearVel(r->bodies[i], 0, 0, vz);
        // As if it had been moving so for a while: no sudden jolt of the torso.
        for (auto &v : r->torso_velocity_history) {
            v[0] = v[1] = 0.0f;
            v[2] = (float)vz;
        }
        dBodySetAngularVel(r->bodies[body_front_wheel],
                           vz / (r->spec.front_wheel.torus_radius + r->spec.front_wheel.tube_radius), 0, 0);
        dBodySetAngularVel(r->bodies[body_rear_wheel],
                           vz / (r->spec.rear_wheel.torus_radius + r->spec.rear_wheel.tube_radius), 0, 0);
    }
};

} // namespace sim_test
