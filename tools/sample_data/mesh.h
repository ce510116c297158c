// A small mesh builder for the sample models, written as .qm text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using vec3 = std::array<float, 3>;

/// Texture columns: every part of a sample texture is a vertical band of one
/// material, so a primitive only picks its band (u) and spans v freely.
constexpr int texture_columns = 8;

struct mesh {
    /// Bones of a skinned (QM2) mesh, 0 for a rigid one.
    int bones = 0;
    /// The bone that vertices added next follow.
    int bone = 0;
    /// The texture column that vertices added next use (-1: whole texture).
    int column = 0;
    std::vector<float> vertices; ///< 8 floats each: position, normal, u, v
    std::vector<int> vertex_bones;
    std::vector<int> triangles;

    int vertex(vec3 p, vec3 n, float s, float t);
    /// A triangle wound so that its face agrees with its vertex normals.
    void triangle(int a, int b, int c);
    /// Two triangles per cell of a (rows + 1) x (columns + 1) vertex grid from `first`.
    void grid(int first, int rows, int columns);

    void box(vec3 centre, vec3 half);
    void ellipsoid(vec3 centre, vec3 radii, int rings = 8, int segments = 12);
    void cylinder(vec3 from, vec3 to, float radius_from, float radius_to, int segments = 10, bool caps = true);
    /// A ring around the x axis: tube of radius r at distance R from the centre.
    void torus(vec3 centre, float major, float minor, int segments = 24, int sides = 8, float width = 1.0f);
    /// A curved band around an axis along x through `centre`: radius r, from
    /// angle a0 to a1 (0 = straight up, positive toward -z), half-width in x.
    void arc_band(vec3 centre, float radius, float a0, float a1, float half_width, float thickness, int segments = 10);
    /// A flat four-cornered face (corners in order) showing the whole texture.
    void quad(vec3 a, vec3 b, vec3 c, vec3 d);
};

struct band_colour {
    uint8_t r, g, b;
};

/// A size x size RGB texture (rows top first) of vertical bands, one per
/// texture column, each a material with a little grain. `stripe_band` (or
/// -1) gets a white stripe down its middle; `grain_step` > 1 stretches the
/// grain across (straw).
std::vector<uint8_t> band_texture(const std::vector<band_colour> &bands, int size, uint32_t seed, int stripe_band = -1,
                                  int grain_step = 1);

/// One model part (shininess, colour) as a .qm file; QM2 when the mesh has bones.
std::string qm_text(const mesh &m, float shininess);
