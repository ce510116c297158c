// Fixtures for the simulation tests: an ODE world and terrains made in memory.
#pragma once

#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace sim_test {

/// A fresh ODE world with gravity (0, -32, 0) and an empty contact group,
/// installed as ode_world / contact_group for the test (ODE itself is set
/// up once per test program, ode_environment.cpp).
class ode_scene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ode_world = dWorldCreate();
        dWorldSetGravity(ode_world, 0, -32, 0);
        contact_group = dJointGroupCreate(0);
    }
    void TearDown() override
    {
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
    }
    /// One world step and the emptying of the contact group.
    void step()
    {
        dWorldStep(ode_world, 1.0 / 128.0);
        dJointGroupEmpty(contact_group);
    }
};

/// A terrain record with heights from `height(x, z)`, one tile kind (friction 1
/// at key 1, rolling resistance (5, 15) at key 1), n = size_exponent.
struct memory_terrain {
    std::unique_ptr<terrain> record = std::make_unique<terrain>();
    std::vector<float> heights;
    std::vector<uint8_t> tiles;

    memory_terrain(int32_t n, float cell, const std::function<float(float, float)> &height)
    {
        terrain &t = *record;
        int32_t tiles_per_side = 1 << n;
        t.size_exponent = n;
        t.samples = 2 * tiles_per_side + 1;
        t.cell_size = cell;
        t.tile_size = 2 * cell;
        t.world_width = 2.0f * tiles_per_side * cell;
        heights.resize((size_t)t.samples * t.samples);
        for (int32_t j = 0; j < t.samples; ++j)
            for (int32_t i = 0; i < t.samples; ++i)
                heights[(size_t)j * t.samples + i] = height(i * cell, j * cell);
        t.heights = heights.data();
        tiles.assign((size_t)tiles_per_side * tiles_per_side, 0);
        t.tile_map = tiles.data();
        t.tile_count = 1;
        for (int32_t k = 0; k < tile_table_size; ++k) {
            t.friction[k] = {};
            t.friction[k].values[0] = 1.0f;
            t.friction[k].keys[0] = 1.0f;
            t.roll_resist[k] = {};
            t.roll_resist[k].values[0][0] = 5.0f;
            t.roll_resist[k].values[0][1] = 15.0f;
            t.roll_resist[k].keys[0] = 1.0f;
        }
    }
    terrain *get() { return record.get(); }
};

inline bool finite3(const dReal *v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

} // namespace sim_test
