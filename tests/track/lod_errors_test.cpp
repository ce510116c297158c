// Level-of-detail errors: deviations against a brute-force barycentric
// search, the restriction margins, the detail scale and budgeted passes.
#include "track_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using track_test::memory_terrain;

namespace {

// Deterministic pseudo-random ground: the unsigned products wrap, ten bits of the hash divided by
// 64 give 0 to just under 16, and a slope of 0.05 per column is added. Two terrains built from it
// are identical, so their errors can be compared.
float rough(int32_t i, int32_t j)
{
    uint32_t v = (uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u;
    v = (v ^ (v >> 13)) * 0x5bd1e995u;
    return (float)((v >> 8) & 1023) / 64.0f + 0.05f * (float)i;
}

// Index of a level's first node when the levels are stored one after another from the root: the
// sum of the smaller powers of four, (4^level - 1) / 3. So base(0) = 0, base(1) = 1, base(2) = 5
// and base(6) = 1365.
int32_t base(int32_t level) { return (int32_t)((((int64_t)1 << (2 * level)) - 1) / 3); }

// Largest vertical distance of the node's samples from its two triangles,
// each sample placed in its triangle by a barycentric test.
double brute_deviation(memory_terrain &t, int32_t level, int32_t x, int32_t z)
{
    // A node's width in samples: with 129 samples, level 6 gives 128 >> 6 = 2, so even the finest
    // node has samples between its corners that can deviate.
    const int32_t side = (t->samples - 1) >> level;
    const int32_t x0 = x * side, z0 = z * side, x1 = x0 + side, z1 = z0 + side;
    // Corners as (column, row); same parity: diagonal (x1, z0)-(x0, z1).
    int32_t tri[2][3][2];
    // The diagonal alternates like a chessboard. Splitting a node along the other diagonal would
    // measure against triangles the terrain does not use.
    if (((x ^ z) & 1) == 0) {
        int32_t a[2][3][2] = {{{x0, z0}, {x1, z0}, {x0, z1}}, {{x1, z1}, {x1, z0}, {x0, z1}}};
        memcpy(tri, a, sizeof tri);
    } else {
        int32_t a[2][3][2] = {{{x1, z0}, {x0, z0}, {x1, z1}}, {{x0, z1}, {x0, z0}, {x1, z1}}};
        memcpy(tri, a, sizeof tri);
    }
    double worst = 0;
    for (int32_t j = z0; j <= z1; j++)
        for (int32_t i = x0; i <= x1; i++)
            for (auto &c : tri) {
                double ax = c[0][0], az = c[0][1], bx = c[1][0], bz = c[1][1], cx = c[2][0], cz = c[2][1];
                // The two legs from corner a are axis-aligned and of equal length, so det is plus
                // or minus side squared and never zero. u and v are the weights of corners b and
                // c.
                double det = (bx - ax) * (cz - az) - (cx - ax) * (bz - az);
                double u = ((i - ax) * (cz - az) - (cx - ax) * (j - az)) / det;
                double v = ((bx - ax) * (j - az) - (i - ax) * (bz - az)) / det;
                // The small tolerance keeps samples on an edge or the diagonal from being lost to
                // rounding. Such a sample is measured in both triangles, which does no harm to a
                // maximum.
                if (u < -1e-9 || v < -1e-9 || u + v > 1 + 1e-9)
                    continue;
                double ha = t.height(c[0][0], c[0][1]), hb = t.height(c[1][0], c[1][1]),
                       hc = t.height(c[2][0], c[2][1]);
                double plane = ha + u * (hb - ha) + v * (hc - ha);
                worst = std::fmax(worst, std::fabs(t.height(i, j) - plane));
            }
    return worst;
}

TEST(LodErrors, NodeErrorsFromDeviationsAndRestrictionMargins)
{
    memory_terrain t(6, 2.0f, rough);
    ASSERT_EQ(update_lod_errors(t.get(), INT32_MAX), 1);
    const float *e = t->lod_errors[0];
    const double W = t->world_width, scale = t->lod_error_scale;
    const int32_t n = 6;
    // From the finest level to the root. Stored errors are squares, hence the square roots taken
    // before comparing with lengths.
    for (int32_t l = n; l >= 0; l--) {
        const int32_t count = 1 << l;
        for (int32_t z = 0; z < count; z++)
            for (int32_t x = 0; x < count; x++) {
                // The node's own term: the deviation divided by the detail scale, plus half the
                // node's diagonal. The node is W / 2^l wide, so the half diagonal is that times
                // sqrt(0.5).
                double own = brute_deviation(t, l, x, z) / scale + W * std::sqrt(0.5) * std::ldexp(1.0, -l);
                double stored = e[base(l) + z * count + x];
                // The finest nodes have no children to cover, so their error must equal the own
                // term. Coarser nodes may exceed it and are only checked from below.
                if (l == n) {
                    ASSERT_NEAR(std::sqrt(stored), own, own * 1e-4) << x << " " << z;
                    continue;
                }
                ASSERT_GE(std::sqrt(stored), own * (1 - 1e-4));
                const int32_t fine = 2 * count;
                for (int32_t c = 0; c < 4; c++)
                    ASSERT_GE(stored, e[base(l + 1) + (2 * z + c / 2) * fine + 2 * x + c % 2]);
                // Each edge neighbour of the children lies at most sqrt(10)/2
                // child sizes from the centre: its error plus that distance.
                const int32_t around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
                for (const auto &o : around) {
                    int32_t nx = 2 * x + o[0], nz = 2 * z + o[1];
                    if (nx < 0 || nz < 0 || nx >= fine || nz >= fine)
                        continue;
                    double cell = t->cell_size;
                    // Centres in samples, then feet. At level 5 of 129 samples, x = 0 and nx = 2
                    // give 5 - 2 = 3 samples; with one sample across, the distance is sqrt(10),
                    // the farthest case.
                    double dx = ((2 * nx + 1) * (double)(t->samples - 1) / (2 * fine) -
                                 (2 * x + 1) * (double)(t->samples - 1) / (2 * count)) * cell;
                    double dz = ((2 * nz + 1) * (double)(t->samples - 1) / (2 * fine) -
                                 (2 * z + 1) * (double)(t->samples - 1) / (2 * count)) * cell;
                    // By the triangle inequality, any point on the plan within the neighbour's
                    // error of its centre is then also within this node's error of its own centre.
                    double need = std::hypot(dx, dz) + std::sqrt(e[base(l + 1) + nz * fine + nx]);
                    ASSERT_GE(std::sqrt(stored), need) << l << " " << x << " " << z;
                }
            }
    }
}

TEST(LodErrors, DoublingTheDetailDoublesTheDeviationTerm)
{
    memory_terrain coarse(6, 1.0f, rough), fine(6, 1.0f, rough);
    coarse->lod_error_scale = 0.125f / 50.0f;
    fine->lod_error_scale = 0.125f / 100.0f;
    update_lod_errors(coarse.get(), INT32_MAX);
    update_lod_errors(fine.get(), INT32_MAX);
    // The half diagonal does not depend on the detail scale, so it is taken off both errors first.
    // Here it is 128 * 0.7071 / 64, about 1.414 ft.
    const double half_diagonal = coarse->world_width * std::sqrt(0.5) / 64.0;
    for (int32_t k = base(6); k < base(7); k += 37) {
        double a = std::sqrt(coarse->lod_errors[0][k]) - half_diagonal;
        double b = std::sqrt(fine->lod_errors[0][k]) - half_diagonal;
        // Guards the comparison below: with no deviation both sides would be zero and the doubling
        // would hold trivially.
        ASSERT_GT(a, 0);
        EXPECT_NEAR(b, 2 * a, 1e-3 * b) << k;
    }
}

TEST(LodErrors, FlatGroundHasNoDeviation)
{
    memory_terrain t(6, 1.0f, [](int32_t, int32_t) { return 3.0f; });
    update_lod_errors(t.get(), INT32_MAX);
    const float half_diagonal = t->world_width * 0.70710678f / 64.0f;
    // Only the finest level is tested, since coarser nodes add margins for their children and
    // neighbours even on flat ground.
    for (int32_t k = base(6); k < base(7); k++)
        ASSERT_FLOAT_EQ(t->lod_errors[0][k], half_diagonal * half_diagonal);
}

TEST(LodErrors, AnEditShowsOnlyWhenTheResumedPassCompletes)
{
    memory_terrain t(7, 1.0f, rough);
    const size_t nodes = (size_t)base(8);
    ASSERT_EQ(update_lod_errors(t.get(), INT32_MAX), 1);
    EXPECT_EQ(update_lod_errors(t.get(), 8000), 1) << "current: nothing to do";
    std::vector<float> before(t->lod_errors[0], t->lod_errors[0] + nodes);

    for (int32_t j = 100; j < 140; j++)
        for (int32_t i = 30; i < 90; i++)
            t.height(i, j) += 25.0f * std::sin(0.3f * i) * std::cos(0.2f * j);
    note_terrain_height_change(t.get());
    int calls = 0;
    // A budgeted call returns 0 while its pass is unfinished and 1 once the array is current.
    while (update_lod_errors(t.get(), 8000) == 0) {
        calls++;
        ASSERT_EQ(std::vector<float>(t->lod_errors[0], t->lod_errors[0] + nodes), before)
            << "the complete array changed during the pass";
        // A second edit during the pass is seen by the pass after it.
        if (calls == 5) {
            t.height(200, 200) += 40.0f;
            note_terrain_height_change(t.get());
        }
        ASSERT_LT(calls, 10000);
    }
    // The pass must span more than ten calls, or the edit made at call 5 would not fall inside it.
    EXPECT_GT(calls, 10);
    EXPECT_EQ(update_lod_errors(t.get(), 8000), 0) << "the second edit starts another pass";
    while (update_lod_errors(t.get(), 8000) == 0)
        ;

    // The reference is computed in one unbudgeted call from the edited heights. Equality is exact,
    // so cutting a pass into slices may not change a single bit.
    memory_terrain fresh(7, 1.0f, [&](int32_t i, int32_t j) { return t.height(i, j); });
    update_lod_errors(fresh.get(), INT32_MAX);
    for (size_t k = 0; k < nodes; k++)
        ASSERT_EQ(t->lod_errors[0][k], fresh->lod_errors[0][k]) << k;
    EXPECT_NE(std::vector<float>(t->lod_errors[0], t->lod_errors[0] + nodes), before);
}

} // namespace
