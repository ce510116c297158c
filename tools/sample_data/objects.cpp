// Track objects: the starting gate and the statues of the playable track.
#include "sample_data/mesh.h"
#include "sample_data/sample_data.h"

#include <cmath>

namespace {

std::string spheres_text(const std::vector<std::array<float, 4>> &spheres, float friction, float spring, float damper)
{
    std::string text = format_text("%d\n", static_cast<int>(spheres.size()));
    for (const auto &s : spheres)
        text += format_text("%.3f %.3f %.3f %.3f %.3f %.1f %.1f\n", s[0], s[1], s[2], s[3], friction, spring, damper);
    return text;
}

} // namespace

int write_start_gate(const std::string &folder)
{
    // The gate as it lies once dropped: a panel flat on the ground toward the
    // riders, hinged at its front edge on a low base; the race raises it by
    // tilting it 3 pi / 16 up toward them. Riders ride over a dropped gate,
    // and a raised one clears the front tyre of a bike on the grid.
    mesh gate;
    gate.column = 0;
    gate.box({0, 0.1f, 0.45f}, {1.6f, 0.04f, 0.4f});
    gate.column = 1;
    gate.box({0, 0.15f, 0.7f}, {1.3f, 0.01f, 0.1f}); // stripe
    gate.column = 2;
    gate.box({0, 0.03f, 0.0f}, {1.8f, 0.03f, 0.25f});
    gate.column = 3;
    for (float x : {-1.75f, 1.75f})
        gate.cylinder({x, 0, 0}, {x, 0.5f, 0}, 0.07f, 0.07f, 8);
    std::vector<uint8_t> texture = band_texture({{210, 30, 30}, {245, 245, 245}, {90, 90, 90}, {180, 180, 185}}, 128, 5);
    std::vector<std::array<float, 4>> panel;
    for (int k = -3; k <= 3; k++)
        panel.push_back({static_cast<float>(k) * 0.5f, 0.12f, 0.2f, 0.12f});
    int ok = write_file_text(folder + "startgate.qm", qm_text(gate, 20));
    ok = ok && write_ppm(folder + "startgate.ppm", texture.data(), 128, 128);
    ok = ok && write_file_text(folder + "startgate.shp", spheres_text(panel, 0.5f, 20000, 400));

    // A straw bale, 4 ft long across its own z.
    mesh bale;
    bale.column = 0;
    bale.box({0, 0.75f, 0}, {1.0f, 0.75f, 2.0f});
    bale.column = 1;
    for (float z : {-1.0f, 1.0f})
        bale.box({0, 0.75f, z}, {1.02f, 0.77f, 0.05f}); // twine
    texture = band_texture({{215, 185, 100}, {150, 110, 60}}, 128, 6, -1, 2);
    ok = ok && write_file_text(folder + "statues/haybale.qm", qm_text(bale, 2));
    ok = ok && write_png_rgb_top(folder + "statues/haybale.png", texture.data(), 128, 128);
    ok = ok && write_file_text(folder + "statues/haybale.shp",
                               spheres_text({{0, 0.75f, -1.3f, 0.8f}, {0, 0.75f, 0, 0.8f}, {0, 0.75f, 1.3f, 0.8f}},
                                            0.7f, 3000, 300));

    // A marquee for the paddock.
    mesh tent;
    tent.column = 0;
    tent.cylinder({0, 7, 0}, {0, 10, 0}, 8.0f, 0.5f, 12, false);
    tent.column = 1;
    tent.cylinder({0, 0, 0}, {0, 7, 0}, 7.6f, 7.6f, 12, false);
    tent.column = 2;
    for (int k = 0; k < 6; k++) {
        float a = static_cast<float>(k) * 1.0471976f;
        tent.cylinder({7.8f * std::cos(a), 0, 7.8f * std::sin(a)}, {7.8f * std::cos(a), 7.2f, 7.8f * std::sin(a)}, 0.1f,
                      0.1f, 6);
    }
    texture = band_texture({{240, 240, 240}, {30, 90, 200}, {120, 120, 120}}, 128, 7);
    ok = ok && write_file_text(folder + "statues/marquee.qm", qm_text(tent, 4));
    ok = ok && write_png_rgb_top(folder + "statues/marquee.png", texture.data(), 128, 128);
    return ok;
}
