// The editor over a furnished track: particle slots and flaggers before the
// file billboards, a starting-gate statue before three statues sharing a
// model and one of another, decals of two images, timing gates with their
// laps, and ground that is flat left of x = 64 and slopes up beyond it.
// Textures and models need a GL context: the tests are skipped without one.
#pragma once

#include "editor_fixture.h"

#include "core/model.h"
#include "core/texture.h"
#include "track/track_fixture.h"

#include <GL/gl.h>

#include <algorithm>
#include <set>

namespace editor_test {

inline float slope_height(int32_t i, int32_t)
{
    return i <= 64 ? 0.0f : 0.5f * (float)(i - 64);
}

/// A .qm model of one triangle.
inline std::string triangle_model()
{
    return "QM1\n32 1 1 1 1 3 1\n"
           "0 0 0 0 1 0 0 0\n"
           "1 0 0 0 1 0 1 0\n"
           "0 0 1 0 1 0 0 1\n"
           "0 1 2\n";
}

inline std::string grey_ppm()
{
    std::string text = "P6\n4 4\n255\n";
    text.append(4 * 4 * 3, (char)120);
    return text;
}

class objects : public editor {
protected:
    static inline window *gl_window = nullptr;
    static constexpr int32_t decal_a = 11, decal_b = 12;

    static void SetUpTestSuite() { gl_window = open_gl_window("Kestrun editor test", 64, 48, 32, 8, 24, 0, 0); }
    static void TearDownTestSuite()
    {
        if (gl_window) {
            glFinish();
            close_gl_window(gl_window);
        }
        gl_window = nullptr;
    }

    objects() : editor(slope_height), folder_("objects") {}

    void SetUp() override
    {
        if (!gl_window)
            GTEST_SKIP() << "no display for a GL window";
        folder_.write("rock1.qm", triangle_model());
        folder_.write("9pine.qm", triangle_model());
        folder_.write("rock.ppm", grey_ppm());
        folder_.write("pine.ppm", grey_ppm());
        folder_.write("oak.ppm", grey_ppm());
        folder_.write("flag.ppm", grey_ppm());
        folder_.write("rock.shp", "1\n0 0 0 1 1 100 10\n");
        const std::string at = folder_.at_name() + "/";

        // Particle slots and flaggers, then the file's billboards.
        for (int32_t k = 0; k < 4; k++)
            add_billboard(0, 0, 0, 0, 0, nullptr);
        add_billboard(20, 0, 20, 6, 0.5f, (at + "flag.ppm").c_str());
        add_billboard(22, 0, 20, 6, 0.5f, (at + "flag.ppm").c_str());
        first_file_billboard = billboards.count;
        add_billboard(30, 1, 40, 10, 0.5f, (at + "pine.ppm").c_str());
        add_billboard(60, 0, 40, 8, 0.5f, ("#ff8000#" + at + "oak.ppm").c_str());

        // A starting gate, then the file's statues.
        add_statue(10, 0, 10, 0, (at + "9pine.qm").c_str(), nullptr, nullptr);
        first_file_statue = statues.count;
        add_statue(20, 0, 60, 0.5f, (at + "9pine.qm").c_str(), nullptr, nullptr);
        for (int32_t k = 0; k < 3; k++)
            add_statue(30.0f + 10.0f * (float)k, 0, 80, 0.25f, (at + "rock1.qm").c_str(), (at + "rock.ppm").c_str(),
                       (at + "rock.shp").c_str());
        rebuild_statue_grid();

        for (int32_t k = 0; k < 3; k++)
            ground_decal(20.0f + 10.0f * (float)k, 100, k == 1 ? decal_b : decal_a);
        rebuild_decal_grid(t());

        // Gates 0..3; gate 3 is in no lap.
        checkpoints = (checkpoint *)xmalloc(4 * sizeof(checkpoint));
        const float gates[4][7] = {{40, 5, 30, 1, 0, 0, 10}, {50, 0, 30.2f, 0, 0, 1, 6},
                                   {80, 0, 30, 0, 0, -1, 0.2f}, {100, 0, 30, 1, 0, 0, 5}};
        for (int32_t k = 0; k < 4; k++) {
            checkpoints[k] = checkpoint{{gates[k][0], gates[k][1], gates[k][2]},
                                        {gates[k][3], gates[k][4], gates[k][5]},
                                        gates[k][6],
                                        0};
        }
        checkpoint_count = 4;
        lap_sequence = (int32_t *)xmalloc(6 * sizeof(int32_t));
        const int32_t laps[6] = {0, 1 + not_switch_point, 2, not_switch_point, 1, 2};
        std::copy(laps, laps + 6, lap_sequence);
        first_lap_length = normal_lap_length = 3;
        read_edinfo(t());
    }
    void TearDown() override
    {
        free(checkpoints);
        checkpoints = nullptr;
        free(lap_sequence);
        lap_sequence = nullptr;
        checkpoint_count = first_lap_length = normal_lap_length = 0;
        first_file_billboard = first_file_statue = 0;
    }

    int32_t ground_decal(float x, float z, int32_t texture, float angle = 0.3f)
    {
        decal d{};
        d.texture = texture;
        d.x = x;
        d.z = z;
        d.size = 4;
        d.aspect = 1;
        d.angle = angle;
        d.sin_angle = std::sin(angle);
        d.cos_angle = std::cos(angle);
        growable_append(&t()->decals, &d);
        return t()->decals.count - 1;
    }

    billboard &bb(int32_t k) { return ((billboard *)billboards.data)[k]; }
    statue &st(int32_t k) { return ((statue *)statues.data)[k]; }
    decal &dc(int32_t k) { return ((decal *)t()->decals.data)[k]; }
    int32_t decal_total() { return t()->decals.count; }

    /// A press at (x, z), then the pointer led along the given points, one
    /// tick each, and the release.
    void drag(float x, float z, const std::vector<std::array<float, 2>> &path = {})
    {
        point_at(x, z);
        key(menu_keys.key_select, 1);
        for (const auto &p : path) {
            point_at(p[0], p[1]);
            update_editor();
        }
        key(menu_keys.key_select, 0);
    }
    void press_at(float x, float z) { drag(x, z); }
    int typed(int32_t character, float x, float z)
    {
        point_at(x, z);
        return key(character);
    }

    /// Every decal is found exactly once by a query of the whole terrain.
    ::testing::AssertionResult grid_holds_each_decal_once()
    {
        int32_t count = 0;
        const float W = t()->world_width;
        const int32_t *found = query_decals(t(), 0, 0, W, W, &count);
        std::vector<int32_t> seen(found, found + count);
        std::vector<int32_t> expected;
        for (int32_t k = 0; k < decal_total(); k++)
            expected.push_back(k);
        if (seen == expected)
            return ::testing::AssertionSuccess();
        std::string text;
        for (int32_t k : seen)
            text += std::to_string(k) + " ";
        return ::testing::AssertionFailure() << "grid holds " << text << "for " << decal_total() << " decals";
    }

    std::string texture_name(int32_t texture)
    {
        const char *name = get_texture_name((uint32_t)texture);
        return name ? name : "";
    }

    track_test::track_folder folder_;
    track_test::object_arrays objects_;
};

} // namespace editor_test
