// Ground queries against planes worked out independently, and hand cases.
#include "track/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

// A small in-memory terrain: only the fields the queries read.
struct test_field {
    // The vector owns the samples and t->heights is a bare pointer into its buffer, so the vector
    // must keep its size once the constructor has run.
    std::vector<float> heights;
    terrain *t;
    // The product is taken in size_t, so a large sample count does not overflow int32_t.
    explicit test_field(int32_t samples, float cell)
        : heights((size_t)samples * samples, 0.0f), t(new terrain())
    {
        t->samples = samples;
        t->cell_size = cell;
        // A row of n samples spans n - 1 cells: 9 samples at 2 ft make a field 16 ft wide.
        t->world_width = (float)(samples - 1) * cell;
        t->heights = heights.data();
    }
    ~test_field() { delete t; }
    // Rows run along z and columns along x, so at(1, 0) is heights[1] and at(0, 1) is
    // heights[samples].
    float &at(int32_t i, int32_t j) { return heights[(size_t)j * t->samples + i]; }
};

// Height of the plane through three points (x, y, z) at (x, z), in double.
double plane_height(const double p[3][3], double x, double z)
{
    // The normal is the cross product of two edges, and the plane equation is then solved for y.
    // Its sign cancels in nx / ny and nz / ny, so the corners may come in either winding. For
    // (0,0,0), (1,1,0), (1,0,1) the normal is (1, -1, -1), and at (0.75, 0.25) the height is 0 -
    // (0.75 - 0.25) / -1 = 0.5. The corners must not lie in one line seen from above, or ny is 0.
    double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1], az = p[1][2] - p[0][2];
    double bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1], bz = p[2][2] - p[0][2];
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    return p[0][1] - (nx * (x - p[0][0]) + nz * (z - p[0][2])) / ny;
}

// The triangle of the chequerboard split holding (x, z), found geometrically:
// which side of the cell's diagonal the point lies on.
void triangle_corners(test_field &f, double x, double z, double p[3][3])
{
    double c = f.t->cell_size;
    // Corner i + 1 is read as well, so x and z must stay inside the last cell. With 9 samples at 2
    // ft and x at most 15.999, i is at most 7 and i + 1 is the last sample.
    int i = (int)std::floor(x / c), j = (int)std::floor(z / c);
    // u and v are the position within the cell, from 0 up to but not including 1.
    double u = x / c - i, v = z / c - j;
    int corners[3][2];
    // The diagonal flips with the parity of i + j, so cells sharing an edge are mirror images:
    // cell (0, 0) is split from (0, 0) to (1, 1), cell (1, 0) from (2, 0) to (1, 1).
    if ((i + j) % 2 == 0) {
        // diagonal (i, j)-(i+1, j+1): below it u > v
        if (u >= v) {
            int k[3][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}};
            std::copy(&k[0][0], &k[0][0] + 6, &corners[0][0]);
        } else {
            int k[3][2] = {{i, j}, {i, j + 1}, {i + 1, j + 1}};
            std::copy(&k[0][0], &k[0][0] + 6, &corners[0][0]);
        }
    } else {
        // diagonal (i+1, j)-(i, j+1)
        if (u + v <= 1.0) {
            int k[3][2] = {{i, j}, {i + 1, j}, {i, j + 1}};
            std::copy(&k[0][0], &k[0][0] + 6, &corners[0][0]);
        } else {
            // The four corner lists do not share one winding. Here the cross product points up,
            // while in the other half of this cell it points down, so a caller that needs the
            // direction has to fix the sign itself.
            int k[3][2] = {{i + 1, j + 1}, {i + 1, j}, {i, j + 1}};
            std::copy(&k[0][0], &k[0][0] + 6, &corners[0][0]);
        }
    }
    // Grid indices become world positions, with x and z scaled by the cell size and the height
    // taken unscaled.
    for (int k = 0; k < 3; k++) {
        p[k][0] = corners[k][0] * c;
        p[k][1] = f.at(corners[k][0], corners[k][1]);
        p[k][2] = corners[k][1] * c;
    }
}

TEST(TerrainQueries, HeightAndNormalFollowTheTrianglePlanes)
{
    test_field f(9, 2.0f);
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(-5.0f, 5.0f);
    for (float &h : f.heights)
        h = height(random);
    // The upper bound stops just short of the 16 ft width, because triangle_corners has no
    // clamping of its own.
    std::uniform_real_distribution<float> coordinate(0.0f, 15.999f);
    int below = 0, above = 0;
    for (int n = 0; n < 4000; n++) {
        float x = coordinate(random), z = coordinate(random);
        double p[3][3];
        triangle_corners(f, x, z, p);
        double expected = plane_height(p, x, z);
        EXPECT_NEAR(terrain_height(f.t, x, z), expected, 1e-4) << x << ", " << z;

        // This normal is left unnormalised on purpose, since terrain_triangle_normal is expected
        // to return the raw cross product. With 2 ft cells its y component is 2 * 2 = 4 whatever
        // the heights are.
        double ax = p[1][0] - p[0][0], ay = p[1][1] - p[0][1], az = p[1][2] - p[0][2];
        double bx = p[2][0] - p[0][0], by = p[2][1] - p[0][1], bz = p[2][2] - p[0][2];
        double n3[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        // Half of the corner lists give a downward normal, so it is turned to point up before the
        // comparison.
        if (n3[1] < 0)
            for (double &v : n3)
                v = -v;
        float normal[3];
        terrain_triangle_normal(f.t, x, z, normal);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(normal[k], n3[k], 1e-3) << k;
        (std::fmod(x / 2.0f, 1.0f) > std::fmod(z / 2.0f, 1.0f) ? below : above)++;
    }
    // The counters guard the random test itself: of 4000 points, more than 1000 must fall on each
    // side of u = v, so neither half goes nearly untested.
    EXPECT_GT(below, 1000);
    EXPECT_GT(above, 1000);
}

TEST(TerrainQueries, HandCases)
{
    test_field f(3, 1.0f);
    // Cell (0, 0) has even parity, so its lower triangle has heights 0, 1, 0 and the height there
    // is u - v, giving 0.75 - 0.25 = 0.5. The upper triangle does not touch the raised sample and
    // stays at 0.
    f.at(1, 0) = 1.0f;
    EXPECT_FLOAT_EQ(terrain_height(f.t, 0.75f, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(terrain_height(f.t, 0.25f, 0.75f), 0.0f);
    // The diagonal runs between two zero samples; both sides meet it there.
    EXPECT_FLOAT_EQ(terrain_height(f.t, 0.5f, 0.5f), 0.0f);
    // Just below the diagonal the plane gives 0.5001 - 0.4999 = 0.0002, well within the tolerance,
    // so a jump across the diagonal would show.
    EXPECT_NEAR(terrain_height(f.t, 0.5001f, 0.4999f), 0.0f, 1e-3);

    // Exactly at every sample.
    test_field g(5, 1.5f);
    // The formula is not symmetric in i and j: (1, 0) holds 7 and (0, 1) holds 1, so swapped
    // indices would fail.
    for (int32_t j = 0; j < 5; j++)
        for (int32_t i = 0; i < 5; i++)
            g.at(i, j) = (float)(i * 7 + j * j);
    // The loop reaches x = 4 * 1.5 = 6, the far edge, where there is no further cell to
    // interpolate into.
    for (int32_t j = 0; j < 5; j++)
        for (int32_t i = 0; i < 5; i++)
            EXPECT_FLOAT_EQ(terrain_height(g.t, i * 1.5f, j * 1.5f), g.at(i, j));

    // Outside, the border samples continue.
    EXPECT_FLOAT_EQ(terrain_height(g.t, -1000.0f, 3.0f), g.at(0, 2));
    EXPECT_FLOAT_EQ(terrain_height(g.t, 3.0f, 1000.0f), g.at(2, 4));
    // z = 2.25 lies midway between rows 1 and 2. Both points are left of the field, so both must
    // give the border's value, (1 + 4) / 2 = 2.5.
    EXPECT_FLOAT_EQ(terrain_height(g.t, -1000.0f, 2.25f), terrain_height(g.t, -0.1f, 2.25f));
}

TEST(TerrainQueries, NonFiniteAndHugeCoordinatesStayOnTheField)
{
    test_field f(5, 1.0f);
    // Each height spells its own indices, 10 * j + i, so a wrong sample shows which one was read.
    for (int32_t j = 0; j < 5; j++)
        for (int32_t i = 0; i < 5; i++)
            f.at(i, j) = (float)(i + 10 * j);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A coordinate that is not finite falls back to index 0. This holds for +inf too, which does
    // not go to the far border.
    EXPECT_FLOAT_EQ(terrain_height(f.t, nan, 2.0f), f.at(0, 2));
    EXPECT_FLOAT_EQ(terrain_height(f.t, 2.0f, nan), f.at(2, 0));
    EXPECT_FLOAT_EQ(terrain_height(f.t, inf, 2.0f), f.at(0, 2));
    // Finite values clamp to the nearer border even when they exceed the range of int32_t, so 1e30
    // gives the last column, 4, and -1e30 gives row 0.
    EXPECT_FLOAT_EQ(terrain_height(f.t, 1e30f, -1e30f), f.at(4, 0));
    EXPECT_FLOAT_EQ(terrain_height(f.t, -3e9f, 4.0f), f.at(0, 4));
    float normal[3];
    terrain_triangle_normal(f.t, nan, -inf, normal);
    EXPECT_TRUE(std::isfinite(normal[0]) && std::isfinite(normal[1]) && std::isfinite(normal[2]));
    EXPECT_TRUE(std::isfinite(terrain_mean_height(f.t, nan, 1e30f, 1.0f)));
}

TEST(TerrainQueries, FlatGround)
{
    test_field f(9, 2.5f);
    for (float &h : f.heights)
        h = 3.0f;
    float normal[3];
    terrain_triangle_normal(f.t, 4.1f, 7.3f, normal);
    EXPECT_FLOAT_EQ(normal[0], 0.0f);
    // The triangle normal is not of unit length: on flat ground its y component is the cell area,
    // 6.25.
    EXPECT_FLOAT_EQ(normal[1], 2.5f * 2.5f);
    EXPECT_FLOAT_EQ(normal[2], 0.0f);
    // The pairs are (0, 8), (3, 5) and (8, 0): two corners, where some neighbours do not exist,
    // and one inner vertex.
    for (int32_t i : {0, 3, 8}) {
        terrain_vertex_normal(f.t, i, 8 - i, normal);
        EXPECT_FLOAT_EQ(normal[0], 0.0f);
        EXPECT_FLOAT_EQ(normal[1], 1.0f);
        EXPECT_FLOAT_EQ(normal[2], 0.0f);
    }
    EXPECT_FLOAT_EQ(terrain_height(f.t, 11.0f, 0.1f), 3.0f);
    EXPECT_FLOAT_EQ(terrain_mean_height(f.t, 5.0f, 5.0f, 4.0f), 3.0f);
}

TEST(TerrainQueries, VertexNormalOfATiltedPlane)
{
    // h = 0.5 x + 0.25 z: normal along (-0.5, 1, -0.25).
    test_field f(7, 2.0f);
    // The factor 2.0 is the cell size, turning indices into feet so that the slopes are 0.5 and
    // 0.25 per foot.
    for (int32_t j = 0; j < 7; j++)
        for (int32_t i = 0; i < 7; i++)
            f.at(i, j) = 0.5f * i * 2.0f + 0.25f * j * 2.0f;
    float normal[3];
    terrain_vertex_normal(f.t, 3, 3, normal);
    double length = std::sqrt(0.25 + 1.0 + 0.0625);
    EXPECT_NEAR(normal[0], -0.5 / length, 1e-5);
    EXPECT_NEAR(normal[1], 1.0 / length, 1e-5);
    EXPECT_NEAR(normal[2], -0.25 / length, 1e-5);
}

TEST(TerrainQueries, Orientation)
{
    test_field f(9, 1.0f);
    // terrain_orientation takes no terrain and reads the global one, so the test swaps its own in.
    // The old pointer has to be put back before f is destroyed, and EXPECT macros let the test run
    // on to that line.
    terrain *saved = track_terrain;
    track_terrain = f.t;
    float m[9];
    // An angle of 5 is not applied as a yaw: cos 5 is about 0.28, yet the identity is expected
    // here.
    terrain_orientation(m, 3.0f, 3.0f, 5.0f);
    for (int k = 0; k < 9; k++)
        EXPECT_FLOAT_EQ(m[k], k % 4 == 0 ? 1.0f : 0.0f);

    // Flat ground: a yaw about y.
    float a = 0.7f;
    terrain_orientation(m, 3.0f, 3.0f, a);
    // The matrix is stored by rows, so a column is m[k], m[k + 3], m[k + 6], and the up column is
    // m[1], m[4], m[7].
    const float yaw[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(m[k], yaw[k], 1e-6) << k;

    // A slope: the up column is the ground normal; -7 ignores it.
    for (int32_t j = 0; j < 9; j++)
        for (int32_t i = 0; i < 9; i++)
            f.at(i, j) = 0.5f * (float)i;
    // The ground rises 0.5 per foot along x, so the normal is (-0.5, 1, 0) / sqrt(1.25), about
    // (-0.447, 0.894, 0).
    terrain_orientation(m, 3.5f, 3.5f, a);
    double length = std::sqrt(1.25);
    EXPECT_NEAR(m[1], -0.5 / length, 1e-5);
    EXPECT_NEAR(m[4], 1.0 / length, 1e-5);
    EXPECT_NEAR(m[7], 0.0, 1e-5);
    // Columns stay orthonormal.
    for (int p = 0; p < 3; p++)
        for (int q = 0; q < 3; q++) {
            float dot = m[p] * m[q] + m[3 + p] * m[3 + q] + m[6 + p] * m[6 + q];
            EXPECT_NEAR(dot, p == q ? 1.0f : 0.0f, 1e-5);
        }
    terrain_orientation(m, 3.5f, 3.5f, -7.0f);
    // The angle -7 is still applied as a yaw in full, but the up column stays (0, 1, 0) although
    // the ground is sloped.
    const float yaw7[9] = {std::cos(-7.0f), 0, std::sin(-7.0f), 0, 1, 0, -std::sin(-7.0f), 0, std::cos(-7.0f)};
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(m[k], yaw7[k], 1e-6) << k;
    track_terrain = saved;
}

TEST(TerrainQueries, MeanHeight)
{
    test_field f(9, 1.0f);
    f.at(4, 4) = 10.0f;
    // r = 0 weighs the samples within one cell linearly: at (4.5, 4) the
    // samples (4, 4) and (5, 4) have weight 0.5 each.
    EXPECT_FLOAT_EQ(terrain_mean_height(f.t, 4.5f, 4.0f, 0.0f), 5.0f);
    // At a sample only that sample has weight 1; the 4 neighbours at 1 ft get 0.
    EXPECT_FLOAT_EQ(terrain_mean_height(f.t, 4.0f, 4.0f, 0.0f), 10.0f);
    // r = 1.5: the 3x3 block has weight 1 (d <= sqrt 2), the 12 samples at
    // distance 2 and sqrt 5 get 0.5 and 2.5 - sqrt 5.
    double w5 = 2.5 - std::sqrt(5.0);
    // A weight is r + 1 - d, limited to 0 and 1. The total is 9 + 2 + 8 * 0.264 = 13.11, so the
    // single raised sample gives about 0.763. The block's outer corners, at d = 2.83, are beyond
    // 2.5 and add nothing.
    double expected = 10.0 / (9 + 4 * 0.5 + 8 * w5);
    EXPECT_NEAR(terrain_mean_height(f.t, 4.0f, 4.0f, 1.5f), expected, 1e-5);
}

} // namespace
