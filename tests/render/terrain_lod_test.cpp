// The level-of-detail renderer: split sets against the analytic radius on
// flat ground, no cracks along random camera walks, the full-detail mesh
// against a brute-force one, both drawing paths and the sample terrains.
#include "terrain_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

using terrain_test::loaded_terrain;
using terrain_test::set_view;
using terrain_test::track_description;
using terrain_test::track_folder;
using track_test::memory_terrain;

namespace {

// These height functions take sample indices and capture nothing, so the field table can hold them
// as plain function pointers. They suit memory_terrain only: sloped reaches 76.8 + 25.6 = 102.4 at
// sample (256, 256), while write_track clamps its heights to 0..1.
float flat(int32_t, int32_t) { return 0.0f; }
float sloped(int32_t i, int32_t j) { return 0.3f * (float)i + 0.1f * (float)j; }
// A broad wave of up to 8 either way plus per-sample noise. It depends on the indices alone, so
// each run and each terrain built from it gets the same ground.
float rough(int32_t i, int32_t j)
{
    // Unsigned arithmetic, because the products overflow for larger indices and must wrap round
    // with a defined result.
    uint32_t v = (uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u;
    v = (v ^ (v >> 13)) * 0x5bd1e995u;
    // Eight bits of the hash divided by 128 give noise from 0 to 255/128, just under 2, on top of
    // the wave.
    return 8.0f * std::sin(0.05f * (float)i) * std::cos(0.07f * (float)j) + (float)((v >> 8) & 255) / 128.0f;
}

// Sets the view state in the record only and leaves GL alone, so the tests without a GL fixture
// can use it; drawing tests need set_view. The direction is stored as given, without normalising.
void look(terrain *t, float x, float y, float z, float dx, float dy, float dz)
{
    t->camera_position[0] = x;
    t->camera_position[1] = y;
    t->camera_position[2] = z;
    t->view_direction[0] = dx;
    t->view_direction[1] = dy;
    t->view_direction[2] = dz;
}

// Asks terrain_node_split about each node of levels 0 to size_exponent, 2^l by 2^l nodes at level
// l, and collects the indices. The result describes the latest selection, so
// select_terrain_split_set has to run first.
std::set<int32_t> split_set(const terrain *t)
{
    std::set<int32_t> nodes;
    for (int32_t l = 0; l <= t->size_exponent; l++)
        for (int32_t z = 0; z < (1 << l); z++)
            for (int32_t x = 0; x < (1 << l); x++)
                if (terrain_node_split(t, l, x, z))
                    nodes.insert(terrain_node_index(l, x, z));
    return nodes;
}

// The windows of forced splits, worked out level by level from the camera
// sample: 4 x 4 nodes around it, widened by one where the finer window
// reaches the coarser one's edge.
std::set<int32_t> forced_windows(const terrain *t)
{
    std::set<int32_t> nodes;
    const int32_t n = t->size_exponent;
    // The coarsest levels are split completely. With n = 7 these are levels 0 and 1, 1 + 4 = 5
    // nodes; adding k to the index of node (0, 0) relies on a level's nodes being numbered
    // consecutively.
    for (int32_t l = 0; l <= n - 6; l++)
        for (int32_t k = 0; k < (1 << (2 * l)); k++)
            nodes.insert(terrain_node_index(l, 0, 0) + k);
    // The first node of level n - 5 is forced wherever the camera is. This needs n to be at least
    // 5, or the level would be negative.
    nodes.insert(terrain_node_index(n - 5, 0, 0));
    int32_t previous[2][2] = {};
    // Runs from the finest level to the coarser ones because each window is compared with the one
    // before it. A level n node spans 2 cells and each coarser level doubles that.
    for (int32_t l = n; l >= 1; l--) {
        const int32_t node_cells = 2 << (n - l), count = 1 << l;
        int32_t window[2][2];
        const int32_t camera[2] = {t->camera_column, t->camera_row};
        for (int a = 0; a < 2; a++) {
            // The node holding the camera less half a node, then one back.
            int32_t v = (int32_t)std::floor((camera[a] - node_cells / 2.0) / node_cells) - 1;
            // Keeps the window on the terrain. At level 7 of n = 7 and camera column 100, v =
            // floor(99 / 2) - 1 = 48, so nodes 48 to 51 are taken. At level 1, count - 4 is -2,
            // the start becomes 0 and the end is capped at 2.
            int32_t start = std::max(0, std::min(v, count - 4));
            int32_t end = std::min(start + 4, count);
            if (l < n && 2 * start == previous[a][0])
                start = std::max(start - 1, 0);
            if (l < n && 2 * end == previous[a][1])
                end = std::min(end + 1, count);
            window[a][0] = start;
            window[a][1] = end;
            previous[a][0] = start;
            previous[a][1] = end;
        }
        for (int32_t z = window[1][0]; z < window[1][1]; z++)
            for (int32_t x = window[0][0]; x < window[0][1]; x++)
                nodes.insert(terrain_node_index(l, x, z));
    }
    return nodes;
}

// Builds the expected split set from plain geometry, as the union of the forced windows and the
// nodes whose centre lies within their level's radius, and compares it with the renderer's
// selection.
TEST(TerrainLod, FlatGroundSplitsWithinTheAnalyticRadius)
{
    memory_terrain t(7, 1.0f, flat);
    ASSERT_EQ(update_lod_errors(t.get(), INT32_MAX), 1);
    const int32_t n = 7;
    const double W = t->world_width;
    // No deviation: the radius of level l is the largest of its half
    // diagonal and the next finer radius plus the restriction margin.
    double radius[8];
    // Filled from the finest level down to 0, as each radius needs the next finer one. For a width
    // of 256, radius[7] is 256 * 0.7071 / 128 = 1.41; for level 6 the half diagonal is 2.83 but
    // the margin sum is 3.17 + 1.41 = 4.58, so 4.58 is kept.
    radius[n] = W * std::sqrt(0.5) / 128;
    for (int32_t l = n - 1; l >= 0; l--)
        radius[l] = std::fmax(W * std::sqrt(0.5) * std::ldexp(1.0, -l),
                              std::ldexp(1.0, -(l + 1)) * W * std::sqrt(10.0) * 0.5004883 + radius[l + 1]);
    // The third camera is off the terrain, at x = -40, and the second is close to an edge, so the
    // clamping of the windows is tested too.
    const float cameras[][2] = {{100.3f, 61.7f}, {3.0f, 250.0f}, {-40.0f, 128.0f}, {128.5f, 128.5f}};
    for (const auto &c : cameras) {
        look(t.get(), c[0], 5.0f, c[1], 0, 0, -1);
        select_terrain_split_set(t.get());
        // Called after the selection because it reads camera_column and camera_row, which look
        // does not set.
        std::set<int32_t> expected = forced_windows(t.get());
        std::set<int32_t> ambiguous;
        for (int32_t l = 0; l <= n; l++) {
            // Half a node's side in cells, which equals world units here because the cell size is
            // 1. With 257 samples level 7 gives 256 >> 8 = 1, so node x has its centre at 2x + 1.
            const double h = (double)((t->samples - 1) >> (l + 1));
            for (int32_t z = 0; z < (1 << l); z++)
                for (int32_t x = 0; x < (1 << l); x++) {
                    double d = std::hypot((2 * x + 1) * h - c[0], (2 * z + 1) * h - c[1]);
                    // Within 0.1% of the radius, rounding could decide either way. Such nodes are
                    // taken out of both sets below, even if a window forces them, so they can't
                    // fail the comparison.
                    if (std::fabs(d - radius[l]) < 1e-3 * radius[l])
                        ambiguous.insert(terrain_node_index(l, x, z));
                    else if (d < radius[l])
                        expected.insert(terrain_node_index(l, x, z));
                }
        }
        std::set<int32_t> got = split_set(t.get());
        for (int32_t k : ambiguous) {
            got.erase(k);
            expected.erase(k);
        }
        EXPECT_EQ(got, expected) << "camera " << c[0] << " " << c[1];
        EXPECT_EQ(check_terrain_cracks(t.get()), 0);
    }
}

// Runs 150 camera positions for each of three height fields and four error scales. The generator
// is seeded anew for each terrain, so all of them see the same walk and a failure can be repeated
// from its message.
TEST(TerrainLod, NoCracksAlongRandomCameraWalks)
{
    struct field {
        const char *name;
        float (*height)(int32_t, int32_t);
    } fields[] = {{"flat", flat}, {"sloped", sloped}, {"rough", rough}};
    for (const field &f : fields)
        for (float scale : {0.125f / 70.0f, 0.125f / 5.0f, 0.125f / 100.0f, 1e-6f}) {
            memory_terrain t(7, 1.5f, f.height);
            t->lod_error_scale = scale;
            ASSERT_EQ(update_lod_errors(t.get(), INT32_MAX), 1);
            std::mt19937 random(5);
            std::uniform_real_distribution<float> step(-30.0f, 30.0f), jump(-100.0f, 500.0f);
            float x = 50, z = 50;
            for (int k = 0; k < 150; k++) {
                // Each 25th step, the first included, jumps to a new place between -100 and 500;
                // the others move at most 30 along each axis. This covers both small changes of
                // the split set and complete replacements, on and off the terrain.
                if (k % 25 == 0) {
                    x = jump(random);
                    z = jump(random);
                } else {
                    x += step(random);
                    z += step(random);
                }
                look(t.get(), x, 10.0f, z, 1, -0.2f, 0);
                select_terrain_split_set(t.get());
                ASSERT_EQ(check_terrain_cracks(t.get()), 0)
                    << f.name << " scale " << scale << " step " << k << " at " << x << " " << z;
            }
        }
}

// Gives these tests a suite of their own. Settings they change, such as no_vertex_arrays and
// ground_texture_detail, are put back by the inherited TearDown.
class terrain_lod_gl : public terrain_test::terrain_gl {};

// Full detail: every tile as the eight triangles around its centre sample,
// in the order the fans give them.
void draw_brute_force_mesh(const terrain *t)
{
    const int32_t S = t->samples;
    // Offsets of the perimeter samples in order round the centre. The first is repeated as the
    // ninth so that k + 1 closes the fan at k = 7.
    const int32_t around[9][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}};
    auto vertex = [&](int32_t i, int32_t j) {
        glVertex3f((float)i * t->cell_size, t->heights[(size_t)j * S + i], (float)j * t->cell_size);
    };
    glBegin(GL_TRIANGLES);
    // Centres are the odd samples, so tiles of 2 by 2 cells meet without overlapping: 257 samples
    // give 128 by 128 tiles.
    for (int32_t cz = 1; cz < S; cz += 2)
        for (int32_t cx = 1; cx < S; cx += 2)
            for (int32_t k = 0; k < 8; k++) {
                vertex(cx, cz);
                vertex(cx + around[k][0], cz + around[k][1]);
                vertex(cx + around[k + 1][0], cz + around[k + 1][1]);
            }
    glEnd();
}

std::vector<float> depth_image()
{
    std::vector<float> depth((size_t)window_width * window_height);
    glReadPixels(0, 0, window_width, window_height, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    return depth;
}

TEST_F(terrain_lod_gl, FullDetailEqualsTheBruteForceMesh)
{
    memory_terrain t(7, 1.0f, rough);
    // A tiny error scale, set before update_lod_errors as in the walk test, is what should make
    // the renderer split down to the finest level on this rough ground.
    t->lod_error_scale = 1e-9f;
    update_lod_errors(t.get(), INT32_MAX);
    const float eye[3] = {20.0f, 30.0f, 30.0f}, target[3] = {140.0f, 0.0f, 150.0f};
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_TEXTURE_2D);

    set_view(t.get(), eye, target, window_width, window_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_terrain(t.get());
    std::vector<float> lod = depth_image();

    // The view is set again so that the second mesh starts from the same matrices and viewport,
    // whatever draw_terrain leaves behind.
    set_view(t.get(), eye, target, window_width, window_height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw_brute_force_mesh(t.get());
    std::vector<float> brute = depth_image();

    size_t covered = 0, different = 0;
    for (size_t k = 0; k < lod.size(); k++) {
        // Depth is cleared to 1, so a smaller value means the mesh covers the pixel. Without the
        // check on this count, two empty images would pass as equal.
        covered += brute[k] < 1.0f;
        different += lod[k] != brute[k];
    }
    EXPECT_GT(covered, lod.size() / 2);
    // Depths must match exactly, with no tolerance, so the brute-force mesh has to keep the
    // renderer's vertices and its way of dividing each tile.
    EXPECT_EQ(different, 0u);

    // Looking straight down from high above, nothing is culled: every tile
    // is a fan of eight triangles through nine perimeter points.
    const float above[3] = {128.0f, 500.0f, 128.0f}, below[3] = {128.0f, 0.0f, 128.0f};
    set_view(t.get(), above, below, window_width, window_height);
    draw_terrain(t.get());
    const int32_t cells = t->samples - 1;
    // Each tile of 2 by 2 cells has eight triangles, two per cell: 2 * 256 * 256 = 131072.
    // polygon_count goes up by nine per tile, here 9 * 128 * 128 = 147456.
    EXPECT_EQ(t->lod.triangle_count, 2 * cells * cells);
    EXPECT_EQ(t->lod.polygon_count, 9 * (cells / 2) * (cells / 2));
}

// Draws one loaded track with no_vertex_arrays at 0 and then at 1, and requires pictures that are
// equal byte for byte.
TEST_F(terrain_lod_gl, ImmediateAndArrayFansDrawTheSamePicture)
{
    track_folder folder("lod-paths");
    track_description d;
    // Stays between 0.1 and 0.9, so write_track has nothing to clamp and the ground has no flat
    // cut-off areas.
    d.height = [](int32_t i, int32_t j) { return 0.5f + 0.4f * std::sin(0.04f * i) * std::cos(0.03f * j); };
    d.tiles = {terrain_test::ppm(16, 16, [](int32_t x, int32_t y, uint8_t *rgb) {
                   rgb[0] = (uint8_t)(x * 16);
                   rgb[1] = (uint8_t)(y * 16);
                   rgb[2] = 80;
               }),
               terrain_test::ppm(16, 16, [](int32_t x, int32_t, uint8_t *rgb) { rgb[0] = rgb[1] = rgb[2] = 200 - 8 * x; })};
    // Alternates the two tiles in blocks of 3 by 5, so that a wrong or shifted tile would show in
    // the picture.
    d.tile = [](int32_t i, int32_t j) { return (uint8_t)((i / 3 + j / 5) & 1); };
    d.shading = [](int32_t x, int32_t y, int32_t) { return (uint8_t)(100 + (x + y) % 60); };
    write_track(folder, d);
    loaded_terrain t;
    ground_texture_detail = 3;
    ASSERT_TRUE(t.load(folder.at_name(), 1));
    const float eye[3] = {60.0f, 35.0f, 20.0f}, target[3] = {140.0f, 5.0f, 160.0f};
    // Without the depth test later fans paint over earlier ones, so a difference in drawing order
    // between the two paths can show as well.
    glDisable(GL_DEPTH_TEST);
    std::vector<uint8_t> pictures[2];
    for (int32_t immediate = 0; immediate < 2; immediate++) {
        no_vertex_arrays = immediate;
        // Same frames in both: the rings fill one slot a frame.
        t->camera_column = -1000000;
        for (int32_t frame = 0; frame < 40; frame++) {
            set_view(t.get(), eye, target, window_width, window_height);
            update_terrain_textures(t.get());
            // Set a second time because the texture update comes in between and may leave other
            // matrices or another viewport.
            set_view(t.get(), eye, target, window_width, window_height);
            glClear(GL_COLOR_BUFFER_BIT);
            draw_terrain(t.get());
        }
        pictures[immediate] = picture();
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // The picture holds the terrain, not the clear colour, at its centre.
    const uint8_t *centre = at(pictures[0], window_width / 2, window_height / 3);
    EXPECT_FALSE(centre[0] == 50 && centre[1] == 153 && centre[2] == 204);
}

// Draws 60 random views of each sample track. The fixed seed repeats the same sequence of draws,
// scaled to each track's width.
TEST_F(terrain_lod_gl, SampleTerrainsDrawWithoutCracks)
{
    for (const char *name : {"@testtrack", "@rabbithill"}) {
        loaded_terrain t;
        ASSERT_TRUE(t.load(name, 1)) << name;
        std::mt19937 random(3);
        const float W = t->world_width;
        // Positions reach a tenth of the width past each edge, so some cameras stand off the
        // terrain. The angles slightly exceed a half turn each way and so cover all directions.
        std::uniform_real_distribution<float> where(-0.1f * W, 1.1f * W), angle(-3.2f, 3.2f);
        for (int32_t frame = 0; frame < 60; frame++) {
            float x = where(random), z = where(random), a = angle(random);
            // The eye is 6 above the highest ground and looks down at the lowest height 100 away,
            // so it is never below the surface.
            const float eye[3] = {x, t->max_height + 6.0f, z};
            const float target[3] = {x + 100 * std::sin(a), t->min_height, z + 100 * std::cos(a)};
            set_view(t.get(), eye, target, window_width, window_height);
            update_terrain_textures(t.get());
            set_view(t.get(), eye, target, window_width, window_height);
            draw_terrain(t.get());
            ASSERT_EQ(check_terrain_cracks(t.get()), 0) << name << " frame " << frame;
            // Only a camera over the terrain must have ground in view; from outside, looking away,
            // a count of zero is correct.
            if (x > 0 && z > 0 && x < W && z < W) {
                EXPECT_GT(t->lod.polygon_count, 0) << name << " at " << x << " " << z;
            }
            // Comes last in the frame, so the crack check and the count above see the state that
            // draw_terrain has just used.
            refresh_terrain_lod(t.get());
        }
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR) << name;
    }
}

TEST_F(terrain_lod_gl, BehindTheCameraNothingIsDrawn)
{
    memory_terrain t(6, 1.0f, flat);
    update_lod_errors(t.get(), INT32_MAX);
    // Off the terrain's edge, looking away from it: every node is culled.
    const float eye[3] = {-10.0f, 2.0f, 64.0f}, target[3] = {-20.0f, 2.0f, 64.0f};
    set_view(t.get(), eye, target, window_width, window_height);
    draw_terrain(t.get());
    EXPECT_EQ(t->lod.polygon_count, 0);
    // Looking straight up from above the ground: the furthest corners lie
    // at max_height, below the eye, so nothing passes either.
    const float over[3] = {64.0f, 5.0f, 64.0f}, sky[3] = {64.0f, 100.0f, 64.0f};
    // The view direction is (0, 1, 0), parallel to the usual up vector, so set_view takes (0, 0,
    // -1) instead and gets (-1, 0, 0) as right rather than dividing by zero.
    set_view(t.get(), over, sky, window_width, window_height);
    draw_terrain(t.get());
    EXPECT_EQ(t->lod.polygon_count, 0);
    // From below the ground the same view has the ground in front.
    const float under[3] = {64.0f, -5.0f, 64.0f};
    set_view(t.get(), under, sky, window_width, window_height);
    draw_terrain(t.get());
    // The ground is 5 in front of the eye, beyond the near plane at 0.5. This also shows that the
    // zero counts above come from culling and not from a count that stays at zero.
    EXPECT_GT(t->lod.polygon_count, 0);
}

} // namespace
