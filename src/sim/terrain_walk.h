// The terrain triangles under a wheel or a sphere (private to sim).
#pragma once

#include "track/track.h"

#include <ode/ode.h>

#include <cmath>
#include <cstdint>

/// Columns i0 <= i < i1 and rows j0 <= j < j1 of the cells under a bounding square.
struct cell_range {
    int32_t i0, i1, j0, j1;
};

/// The cells under the square of half-size `extent` around (x, z). False, and
/// nothing to visit, when the centre is not finite or lies more than one
/// terrain width outside the terrain: a body that far away has no ground, and
/// its cell numbers would not fit the loop.
inline bool contact_cell_range(const terrain *t, float x, float z, float extent, cell_range *out)
{
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(extent) || extent < 0.0f)
        return false;
    float w = t->world_width;
    if (x < -w || x > 2.0f * w || z < -w || z > 2.0f * w || extent > w)
        return false;
    float inverse = 1.0f / t->cell_size;
    out->i0 = (int32_t)std::floor((x - extent) * inverse);
    out->i1 = (int32_t)std::ceil((x + extent) * inverse);
    out->j0 = (int32_t)std::floor((z - extent) * inverse);
    out->j1 = (int32_t)std::ceil((z + extent) * inverse);
    return true;
}

inline void terrain_vertex(const terrain *t, int32_t p, int32_t q, float out[3])
{
    int32_t s = t->samples;
    int32_t cp = p < 0 ? 0 : (p > s - 1 ? s - 1 : p);
    int32_t cq = q < 0 ? 0 : (q > s - 1 ? s - 1 : q);
    out[0] = (float)p * t->cell_size;
    out[1] = t->heights[cq * s + cp];
    out[2] = (float)q * t->cell_size;
}

/// The four corners of cell (i, j): (i, j), (i, j+1), (i+1, j), (i+1, j+1).
inline void cell_corners(const terrain *t, int32_t i, int32_t j, float corners[4][3])
{
    terrain_vertex(t, i, j, corners[0]);
    terrain_vertex(t, i, j + 1, corners[1]);
    terrain_vertex(t, i + 1, j, corners[2]);
    terrain_vertex(t, i + 1, j + 1, corners[3]);
}

inline void copy_vertex(float out[3], const float in[3])
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

/// The two triangles of a cell from its corners, each wound so that its
/// normal points up, split along the same diagonal as the ground-height query.
inline void corner_triangles(int32_t i, int32_t j, const float c[4][3], float tris[2][3][3])
{
    if (((i ^ j) & 1) == 0) {
        copy_vertex(tris[0][0], c[0]);
        copy_vertex(tris[0][1], c[1]);
        copy_vertex(tris[0][2], c[3]);
        copy_vertex(tris[1][0], c[3]);
        copy_vertex(tris[1][1], c[2]);
        copy_vertex(tris[1][2], c[0]);
    } else {
        copy_vertex(tris[0][0], c[0]);
        copy_vertex(tris[0][1], c[1]);
        copy_vertex(tris[0][2], c[2]);
        copy_vertex(tris[1][0], c[3]);
        copy_vertex(tris[1][1], c[2]);
        copy_vertex(tris[1][2], c[1]);
    }
}

/// The two triangles of cell (i, j).
inline void cell_triangles(const terrain *t, int32_t i, int32_t j, float tris[2][3][3])
{
    float corners[4][3];
    cell_corners(t, i, j, corners);
    corner_triangles(i, j, corners, tris);
}

/// How a search treats a cell: not at all, with the kernel's face cases only
/// (its boundary case cannot give depth there), or in full.
enum cell_treatment { cell_skip, cell_face_only, cell_full };

/// Slack, in feet, that a culled cell keeps beyond the body, far more than the
/// rounding of the kernels near `scale` (the size of the coordinates).
inline float cull_margin(float scale)
{
    return 1.0f / 32.0f + std::fabs(scale) * (1.0f / 65536.0f);
}

/// The deepest of the cells' triangles (rows, then columns, ascending; first
/// triangle, then second; the earlier wins a tie): 1 with its point, its
/// normal pointed up and its depth, else 0. `search.treat(corners, i, j)`
/// says how to treat a cell and `search.depth(triangle, face_only, point,
/// normal)` measures a triangle; a skipped cell must hold no triangle the
/// full measure would give a depth, so that culling never changes the result.
void fix_normal_up(float n[3]);
template <class Search>
int deepest_triangle(const terrain *t, const cell_range &range, const Search &search, float point[3],
                     float normal[3], float *depth)
{
    float best = 0.0f, best_point[3] = {}, best_normal[3] = {};
    float corners[4][3], tris[2][3][3];
    bool culling = contact_culling != 0;
    for (int32_t j = range.j0; j < range.j1; ++j) {
        for (int32_t i = range.i0; i < range.i1; ++i) {
            cell_corners(t, i, j, corners);
            cell_treatment treatment = culling ? search.treat(corners, i, j) : cell_full;
            if (treatment == cell_skip) continue;
            corner_triangles(i, j, corners, tris);
            for (int k = 0; k < 2; ++k) {
                float p[3], n[3];
                float d = search.depth(tris[k], treatment == cell_face_only, p, n);
                if (d > best) {
                    best = d;
                    for (int c = 0; c < 3; ++c) {
                        best_point[c] = p[c];
                        best_normal[c] = n[c];
                    }
                }
            }
        }
    }
    if (!(best > 0.0f)) return 0;
    fix_normal_up(best_normal);
    for (int c = 0; c < 3; ++c) {
        point[c] = best_point[c];
        normal[c] = best_normal[c];
    }
    *depth = best;
    return 1;
}

/// A ground contact normal never points down: a downward normal is laid
/// flat, or made vertical when it was nearly vertical; then normalised.
inline void fix_normal_up(float n[3])
{
    if (n[1] < 0.0f) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0f / 1024.0f) {
            n[1] = 0.0f;
        } else {
            n[0] = 0.0f;
            n[1] = 1.0f;
            n[2] = 0.0f;
        }
    }
    float l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (!(l2 > 0.0f) || !std::isfinite(l2)) {
        n[0] = 0.0f;
        n[1] = 1.0f;
        n[2] = 0.0f;
        return;
    }
    float inv = 1.0f / std::sqrt(l2);
    n[0] *= inv;
    n[1] *= inv;
    n[2] *= inv;
}

/// Tile-map index of the tile under (x, z): border tiles beyond the edges,
/// tile 0 for a position that is not finite.
inline int32_t tile_under(const terrain *t, float x, float z)
{
    int32_t tiles = 1 << t->size_exponent;
    float inverse = 1.0f / (2.0f * t->cell_size);
    float fx = x * inverse, fz = z * inverse;
    if (!std::isfinite(fx)) fx = 0.0f;
    if (!std::isfinite(fz)) fz = 0.0f;
    float high = (float)(tiles - 1);
    fx = fx < 0.0f ? 0.0f : (fx > high ? high : fx);
    fz = fz < 0.0f ? 0.0f : (fz > high ? high : fz);
    return t->tile_map[(int32_t)fz * tiles + (int32_t)fx];
}

/// Soft-contact ERP and CFM of a spring k and damper c over one tick.
void soft_contact_parameters(float k, float c, float *erp, float *cfm);

/// The surface mode of the program's soft contacts: soft ERP and CFM with
/// the friction pyramid on both directions.
constexpr int soft_contact_mode = dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;

/// One contact joint in contact_group, attached to (first, second), with the
/// given surface and geometry; the first body is pushed along the normal.
/// With `fdir1` the mode should hold dContactFDir1.
dJointID add_contact_joint(dBodyID first, dBodyID second, const dSurfaceParameters &surface,
                           const float point[3], const float normal[3], float depth,
                           const float *fdir1 = nullptr);

/// Tyre friction of a tile at a sliding speed (ft/s), from its curve.
float tile_friction(const terrain *t, int32_t tile, float speed);
/// Rolling resistance (value at no sinking, value at the full tube) of a tile at a ground speed.
void tile_roll_resistance(const terrain *t, int32_t tile, float speed, float *at_surface,
                          float *at_full_depth);
