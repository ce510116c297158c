// The bulldozer on a terrain loaded from a track folder made on the fly
// (texture method 1, no window), in an ODE world with the contact group,
// ticked in the race's order: blade, contacts, world step, group emptied.
#pragma once

#include "sim_fixture.h"
#include "track/track_fixture.h"

#include "sim/dozer_local.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace sim_test {

/// Texture lists: dirt and grass alone, or with the fourteen dirt-grass
/// transitions (masks 0001 .. 1110, tiles 2 .. 15).
inline std::string plain_tiles() { return "dirt.png\ngrass.png\n"; }
inline std::string transition_tiles()
{
    std::string list = plain_tiles();
    for (int mask = 1; mask <= 14; mask++) {
        char name[32];
        snprintf(name, sizeof name, "dirt-grass-%d%d%d%d.png\n", (mask >> 3) & 1, (mask >> 2) & 1, (mask >> 1) & 1,
                 mask & 1);
        list += name;
    }
    return list;
}

class dozer_scene : public ode_scene {
protected:
    std::unique_ptr<track_test::track_folder> folder;
    terrain *t = nullptr;
    dozer *d = nullptr;
    terrain *saved_terrain = nullptr;

    void SetUp() override
    {
        ode_scene::SetUp();
        saved_terrain = track_terrain;
        track_lighting = default_lighting;
    }
    void TearDown() override
    {
        if (d)
            destroy_dozer(d);
        if (t)
            free_terrain(t);
        track_terrain = saved_terrain;
        folder.reset();
        ode_scene::TearDown();
    }

    /// A flat terrain of 2^n tiles per side at `height`, all of tile `tile`,
    /// shading 0 as loaded: loaded into the program's record.
    void load_flat(int32_t n, float cell, float height, const std::string &tiles = plain_tiles(),
                   uint8_t tile = 1)
    {
        folder = std::make_unique<track_test::track_folder>("dozer");
        const int32_t samples = (1 << (n + 1)) + 1, side = 1 << n;
        char hf[96];
        snprintf(hf, sizeof hf, "%d %g %g %g\n", n, (double)cell, (double)height, (double)height);
        folder->write("terrain.hf", hf);
        std::string shading = "P6\n" + std::to_string(samples) + " " + std::to_string(samples) + "\n255\n";
        shading.append((size_t)samples * samples * 3, '\0');
        folder->write("shading.ppm", shading);
        folder->write("texturelist", tiles);
        folder->write("tilemap", std::string((size_t)side * side, (char)tile));
        t = &terrain_storage;
        ASSERT_EQ(load_terrain(t, folder->at_name().c_str(), 1), 1);
        track_terrain = t;
    }

    float &height(int32_t i, int32_t j) { return t->heights[(size_t)j * t->samples + i]; }
    uint8_t tile(int32_t tx, int32_t tz) const { return t->tile_map[(size_t)tz * ((size_t)1 << t->size_exponent) + tx]; }
    std::vector<float> heights() const { return std::vector<float>(t->heights, t->heights + (size_t)t->samples * t->samples); }
    double height_sum() const
    {
        double sum = 0;
        for (size_t k = 0; k < (size_t)t->samples * t->samples; k++)
            sum += t->heights[k];
        return sum;
    }

    /// A bulldozer heading along -z with the blade level (tilt 0): its edge
    /// runs from x - 6 to x + 6 at height `line_y` and depth z `line_z`.
    void place_blade(float x, float line_y, float line_z)
    {
        d = create_dozer();
        ASSERT_NE(d, nullptr);
        d->blade_tilt = d->blade_target = 0;
        translate_dozer(d, x, line_y, line_z + 7);
    }

    /// A bulldozer at rest on the ground at (x, z), lifted as a player's is.
    void place_on_ground(float x, float z)
    {
        d = create_dozer();
        ASSERT_NE(d, nullptr);
        translate_dozer(d, x, terrain_height(t, x, z), z);
    }

    /// One tick as the race runs it.
    void tick()
    {
        update_dozer_blade(d);
        step_dozer(d);
        step();
    }
    void ticks(int32_t n)
    {
        for (int32_t k = 0; k < n; k++)
            tick();
    }

    const dReal *chassis_position() const { return dBodyGetPosition(dozer_chassis_body(d)); }
    /// The chassis's heading in the ground plane, radians from -z towards -x (left).
    double heading() const
    {
        const dReal *R = dBodyGetRotation(dozer_chassis_body(d));
        return std::atan2(R[2], R[10]);
    }
};

} // namespace sim_test
