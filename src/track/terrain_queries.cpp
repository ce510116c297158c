// Height, normal, orientation and mean-height queries on the triangulated
// height field. Every wheel, sphere and particle asks these each tick: no
// allocation, one floor per axis.
#include "track/track.h"

#include <cmath>

namespace {

// A position in cells, with non-finite values taken as 0 and the rest kept
// within one cell of the samples: beyond that the surface no longer changes
// (both columns or rows clamp to the border), and floor() stays in range.
inline float clamp_cells(float f, int32_t samples)
{
    // Has to come first: NaN fails both comparisons below and would reach the conversion to an
    // integer cell index.
    if (!std::isfinite(f))
        return 0.0f;
    float high = (float)samples;
    if (f < -1.0f)
        return -1.0f;
    if (f > high)
        return high;
    return f;
}

inline int32_t clamp_index(int32_t i, int32_t samples)
{
    if (i < 0)
        return 0;
    if (i > samples - 1)
        return samples - 1;
    return i;
}

// Heights are stored row by row, j being the row. Indices outside the field read the nearest
// border sample, so callers may pass neighbours of a border sample unchecked.
inline float sample_at(const terrain *t, int32_t i, int32_t j)
{
    int32_t s = t->samples;
    return t->heights[clamp_index(j, s) * s + clamp_index(i, s)];
}

// The triangle of the cell under a point: its base corner, the corner one
// column away and the corner one row away, with the weights along each.
struct cell_triangle {
    int32_t base_i, base_j;
    int32_t x_i, x_j;
    int32_t z_i, z_j;
    // Both weights are at least 0 and their sum is at most 1; the base corner takes the remainder.
    float x_weight, z_weight;
};

// Cells are split along diagonals that alternate like a checkerboard. Column a holds the
// right-angled corner on row j, and du is the distance from that column. At 2.75 by 4.5 cells, i =
// 2 and j = 4 are both even, so a = 3, du = 0.25 and v = 0.5. The sum 0.75 picks base (3, 4), x
// corner (2, 4) and z corner (3, 5), with weights 0.25 and 0.5.
inline cell_triangle find_triangle(const terrain *t, float x, float z)
{
    float inverse = 1.0f / t->cell_size;
    float fx = clamp_cells(x * inverse, t->samples);
    float fz = clamp_cells(z * inverse, t->samples);
    float fi = std::floor(fx);
    float fj = std::floor(fz);
    int32_t i = (int32_t)fi;
    int32_t j = (int32_t)fj;
    float u = fx - fi;
    float v = fz - fj;
    int32_t a, b;
    float du;
    // The low bit also gives the right parity for index -1, which clamp_cells lets through.
    if (((i ^ j) & 1) == 0) {
        // Diagonal from (i, j) to (i + 1, j + 1): measure from column i + 1.
        a = i + 1;
        b = i;
        du = 1.0f - u;
    } else {
        a = i;
        b = i + 1;
        du = u;
    }
    cell_triangle tri;
    if (du + v <= 1.0f) {
        tri = {a, j, b, j, a, j + 1, du, v};
    } else {
        // The other half of the cell has its right angle at the opposite corner, so both weights
        // are measured back from there. On the diagonal itself both halves give the same height.
        tri = {b, j + 1, a, j + 1, b, j, 1.0f - du, 1.0f - v};
    }
    return tri;
}

// A zero vector is left as it is, which avoids dividing by zero; callers then get a result that is
// not of unit length.
inline void normalise(float v[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f) {
        float inverse = 1.0f / length;
        v[0] *= inverse;
        v[1] *= inverse;
        v[2] *= inverse;
    }
}

// out must not be the same array as a or b, since it is written while they are still being read.
inline void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

float terrain_height(const terrain *t, float x, float z)
{
    cell_triangle tri = find_triangle(t, x, z);
    float h0 = sample_at(t, tri.base_i, tri.base_j);
    float hx = sample_at(t, tri.x_i, tri.x_j);
    float hz = sample_at(t, tri.z_i, tri.z_j);
    return h0 + (hx - h0) * tri.x_weight + (hz - h0) * tri.z_weight;
}

// The result is not of unit length: its y component is the cell size squared. Callers that need a
// direction must normalise it.
void terrain_triangle_normal(const terrain *t, float x, float z, float out[3])
{
    cell_triangle tri = find_triangle(t, x, z);
    float c = t->cell_size;
    float h0 = sample_at(t, tri.base_i, tri.base_j);
    float ex[3] = {(float)(tri.x_i - tri.base_i) * c, sample_at(t, tri.x_i, tri.x_j) - h0, 0.0f};
    float ez[3] = {0.0f, sample_at(t, tri.z_i, tri.z_j) - h0, (float)(tri.z_j - tri.base_j) * c};
    cross(ex, ez, out);
    // The edges point left or right and up or down the rows depending on the triangle, so the
    // cross product can come out facing down.
    if (out[1] < 0.0f) {
        out[0] = -out[0];
        out[1] = -out[1];
        out[2] = -out[2];
    }
}

// Averages the normals of eight triangles fanned around the sample, whichever way the real cell
// diagonals run. Each is normalised first, so a steep, larger triangle counts no more than a flat
// one.
void terrain_vertex_normal(const terrain *t, int32_t i, int32_t j, float out[3])
{
    static const int32_t offsets[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0},
                                          {1, 1},   {0, 1},  {-1, 1}, {-1, 0}};
    float c = t->cell_size;
    float p0[3] = {(float)i * c, sample_at(t, i, j), (float)j * c};
    float around[8][3];
    for (int k = 0; k < 8; k++) {
        int32_t ni = i + offsets[k][0];
        int32_t nj = j + offsets[k][1];
        // Positions use the unclamped index, so beyond the border the ground continues level and
        // the triangles there keep their area.
        around[k][0] = (float)ni * c - p0[0];
        around[k][1] = sample_at(t, ni, nj) - p0[1];
        around[k][2] = (float)nj * c - p0[2];
    }
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 8; k++) {
        float n[3];
        // The offsets run around the sample in order; taking the next one first makes each normal
        // point up.
        cross(around[(k + 1) & 7], around[k], n);
        normalise(n);
        sum[0] += n[0];
        sum[1] += n[1];
        sum[2] += n[2];
    }
    normalise(sum);
    out[0] = sum[0];
    out[1] = sum[1];
    out[2] = sum[2];
}

void terrain_orientation(float out[9], float x, float z, float angle)
{
    if (angle >= 3.25f) {
        for (int k = 0; k < 9; k++)
            out[k] = (k % 4 == 0) ? 1.0f : 0.0f;
        return;
    }
    float f[3] = {std::cos(angle), 0.0f, -std::sin(angle)};
    float u[3] = {0.0f, 1.0f, 0.0f};
    if (angle > -2.0f * (float)M_PI) {
        const terrain *t = track_terrain;
        float h0 = terrain_height(t, x, z);
        float hx = terrain_height(t, x + 1.0f, z);
        float hz = terrain_height(t, x, z + 1.0f);
        // Uses the step as rounded in float, so the slope matches the points that were really
        // sampled.
        float dx = (x + 1.0f) - x;
        float dz = (z + 1.0f) - z;
        u[0] = -(hx - h0) * dz;
        u[1] = dx * dz;
        u[2] = -(hz - h0) * dx;
        normalise(u);
    }
    float s[3];
    cross(f, u, s);
    normalise(s);
    // Forward started out level; recomputing it from up and side makes it follow the slope and
    // keeps the three axes perpendicular.
    cross(u, s, f);
    normalise(u);
    for (int r = 0; r < 3; r++) {
        out[3 * r + 0] = f[r];
        out[3 * r + 1] = u[r];
        out[3 * r + 2] = s[r];
    }
}

// Weighted mean of the samples around a point: full weight inside r, falling linearly to 0 at one
// cell beyond. With r = 10 and a cell size of 4, a sample 12 away weighs (14 - 12) / 4 = 0.5. The
// cost grows with the square of r.
float terrain_mean_height(const terrain *t, float x, float z, float r)
{
    float c = t->cell_size;
    x = clamp_cells(x / c, t->samples) * c;
    z = clamp_cells(z / c, t->samples) * c;
    int32_t i0 = (int32_t)std::floor((x - r) / c);
    int32_t i1 = (int32_t)std::ceil((x + r) / c);
    int32_t j0 = (int32_t)std::floor((z - r) / c);
    int32_t j1 = (int32_t)std::ceil((z + r) / c);
    float outer = r + c;
    float total = 0.0f;
    float weight_sum = 0.0f;
    for (int32_t j = j0; j <= j1; j++) {
        for (int32_t i = i0; i <= i1; i++) {
            float dx = (float)i * c - x;
            float dz = (float)j * c - z;
            float d2 = dx * dx + dz * dz;
            float w;
            if (d2 < r * r)
                w = 1.0f;
            else if (d2 < outer * outer)
                w = (outer - std::sqrt(d2)) / c;
            else
                continue;
            total += w * sample_at(t, i, j);
            weight_sum += w;
        }
    }
    // Without any weighted sample the division would give NaN, so one corner sample stands for the
    // mean.
    if (weight_sum == 0.0f)
        return sample_at(t, i0, j0);
    return total / weight_sum;
}
