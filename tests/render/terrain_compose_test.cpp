// CPU composition: tiles, decals and shading on terrains made in memory,
// the SSE2 spans against the plain ones byte for byte, the mip chain
// against ImageMagick and the upload.
#include "terrain_fixture.h"

#include "core/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using terrain_test::loaded_terrain;
using terrain_test::texture_pixels;
using track_test::memory_terrain;

namespace {

// Builds small terrains, composes square areas of them into RGB buffers on the CPU and checks the
// bytes. The helpers form one path: an image with its mips is made, hung on a tile entry by
// pointer, composed, then read back by pixel. Images, tile map and shading have to be in place
// before composing. The global has_mmx picks the plain or the fast spans, and the tests that
// compare the two flip it between otherwise equal calls. Those comparisons are exact; only the mip
// check against an outside tool allows a difference of one.
float flat(int32_t, int32_t) { return 0.0f; }

// An RGBA image of one colour with its mip chain.
std::vector<uint8_t> solid_image(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // The buffer has room for the whole chain, with level 0 first. Only that level is filled here;
    // build_mips_rgba derives the smaller ones from it, so it has to run last.
    std::vector<uint8_t> pixels(mip_chain_bytes(w, h, 4));
    for (size_t k = 0; k < (size_t)w * h; k++) {
        pixels[4 * k] = r;
        pixels[4 * k + 1] = g;
        pixels[4 * k + 2] = b;
        pixels[4 * k + 3] = a;
    }
    build_mips_rgba(pixels.data(), w, h);
    return pixels;
}

// Stores a bare pointer into the vector, not a copy. The image must outlive each compose of this
// terrain and must not be resized meanwhile.
void set_tile(terrain *t, int32_t entry, std::vector<uint8_t> &image, int32_t w, int32_t h)
{
    t->tile_images[entry] = image.data();
    t->tile_image_widths[entry] = w;
    t->tile_image_heights[entry] = h;
}

std::vector<uint8_t> compose(terrain *t, int32_t R, int32_t x0, int32_t z0, int32_t size)
{
    // R is the side in pixels, while x0, z0 and size count tiles, so a tile covers R / size
    // pixels. The vector starts at zero, which means a pixel that nothing writes reads as black.
    std::vector<uint8_t> buffer((size_t)R * R * 3);
    compose_tile_pixels(t, buffer.data(), R, x0, z0, size);
    return buffer;
}

// Rows are tightly packed, three bytes a pixel with no padding. Nothing checks the range, and the
// pointer is good only as long as the buffer.
const uint8_t *pixel(const std::vector<uint8_t> &buffer, int32_t R, int32_t x, int32_t y)
{
    return buffer.data() + 3 * ((size_t)y * R + x);
}

TEST(TerrainCompose, TilesWithoutImagesStayBlackAndShadingScales)
{
    memory_terrain t(6, 1.0f, flat);
    std::vector<uint8_t> brown = solid_image(16, 16, 200, 100, 50, 255);
    set_tile(t.get(), 1, brown, 16, 16);
    // Entry 0 has no image in this test and entry 1 is the brown one. At 8 pixels a tile, the two
    // bare columns are pixels 0 to 15, hence the split at x < 16 below.
    for (int32_t k = 0; k < 64 * 64; k++)
        t->tile_map[k] = (uint8_t)((k % 64) >= 2); // columns 0 and 1: no image
    // Shading 128 means unchanged: a channel becomes value * shading / 128, rounded down and
    // capped at 255. At 255, 200 gives 398 and is capped, 100 gives 199.2 and so 199, and 50 gives
    // 99.6 and so 99.
    struct shading_case {
        uint8_t shading;
        uint8_t expected[3];
    } cases[] = {{128, {200, 100, 50}}, {64, {100, 50, 25}}, {255, {255, 199, 99}}, {0, {0, 0, 0}}};
    for (const shading_case &c : cases) {
        memset(t->shading, c.shading, 3 * (size_t)t->samples * t->samples);
        std::vector<uint8_t> area = compose(t.get(), 32, 0, 0, 4); // 8 pixels a tile
        for (int32_t y = 0; y < 32; y++)
            for (int32_t x = 0; x < 32; x++) {
                const uint8_t *p = pixel(area, 32, x, y);
                if (x < 16) {
                    ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << " " << y;
                    continue;
                }
                ASSERT_EQ(p[0], c.expected[0]) << (int)c.shading;
                ASSERT_EQ(p[1], c.expected[1]) << (int)c.shading;
                ASSERT_EQ(p[2], c.expected[2]) << (int)c.shading;
            }
        // The area is 4 x 4 tiles, so the count must be a multiple of 16 after each case.
        EXPECT_EQ(t->tile_draw_count % 16, 0);
    }
}

TEST(TerrainCompose, TilesShowTheirMiddleSeventhEighths)
{
    memory_terrain t(6, 1.0f, flat);
    // 16 x 16, red = 16 x column, green = 16 x row.
    std::vector<uint8_t> ramp(mip_chain_bytes(16, 16, 4));
    // Each texel names its own column and row, so a composed pixel tells exactly which texel it
    // was taken from. The constant blue plays no part in the checks.
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 16; x++) {
            uint8_t *p = ramp.data() + 4 * (y * 16 + x);
            p[0] = (uint8_t)(16 * x);
            p[1] = (uint8_t)(16 * y);
            p[2] = 7;
            p[3] = 255;
        }
    build_mips_rgba(ramp.data(), 16, 16);
    set_tile(t.get(), 0, ramp, 16, 16);
    // One tile over 28 pixels: 14 texels (1/16 .. 15/16) at 0.5 a pixel.
    std::vector<uint8_t> area = compose(t.get(), 28, 5, 9, 1);
    // Samples are taken at pixel centres, starting one texel in. Pixel 0 lands at 1.25 and shows
    // column 1, red 16; pixel 27 lands at 14.75 and shows column 14, red 224. The border columns 0
    // and 15 never appear. The same formula serves for rows, as the image is square.
    for (int32_t x = 0; x < 28; x++) {
        int32_t column = (int32_t)((x + 0.5f) * 0.5f + 1.0f);
        EXPECT_EQ(pixel(area, 28, x, 0)[0], 16 * column) << x;
        EXPECT_EQ(pixel(area, 28, 0, x)[1], 16 * column) << x;
    }
}

TEST(TerrainCompose, DecalAlphaBlends)
{
    memory_terrain t(6, 1.0f, flat);
    std::vector<uint8_t> grey = solid_image(16, 16, 100, 100, 100, 255);
    set_tile(t.get(), 0, grey, 16, 16);
    std::vector<uint8_t> clear = solid_image(8, 8, 255, 0, 0, 0), solid = solid_image(8, 8, 10, 20, 30, 255),
                         half = solid_image(8, 8, 250, 0, 100, 128);
    // The blend is (source * alpha + ground * (255 - alpha)) / 255, rounded down. For the half
    // case red is 44700 / 255 = 175 and green 12700 / 255 = 49, while blue stays 100 because both
    // sides are 100.
    struct decal_case {
        std::vector<uint8_t> *image;
        uint8_t expected[3];
    } cases[] = {{&clear, {100, 100, 100}}, {&solid, {10, 20, 30}},
                 {&half, {(250 * 128 + 100 * 127) / 255, (0 * 128 + 100 * 127) / 255, 100}}};
    for (const decal_case &c : cases)
        for (int32_t sse2 = 0; sse2 < 2; sse2++) {
            // Both span versions must reach the same expected values, so each pass starts from a
            // fresh terrain and differs only in this flag.
            has_mmx = sse2;
            memory_terrain field(6, 1.0f, flat);
            set_tile(field.get(), 0, grey, 16, 16);
            // A 4 ft decal in the middle of the 8 ft area; magnified at 64
            // pixels (bilinear) and minified at 8 (nearest).
            int32_t i = field.add_decal(4.0f, 4.0f, 4.0f);
            decal &d = ((decal *)field->decals.data)[i];
            d.image = c.image->data();
            d.image_width = d.image_height = 8;
            // The grid is rebuilt once the decal has its image and size and before anything is
            // composed.
            rebuild_decal_grid(field.get());
            for (int32_t R : {64, 8}) {
                std::vector<uint8_t> area = compose(field.get(), R, 0, 0, 4);
                const uint8_t *middle = pixel(area, R, R / 2, R / 2);
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(middle[k], c.expected[k]) << "R " << R << " sse2 " << sse2;
                const uint8_t *outside = pixel(area, R, 0, 0);
                EXPECT_EQ(outside[0], 100);
            }
            EXPECT_GT(field->tile_draw_count, 0);
        }
    // The flag is global and the loop leaves it at 1, so it is put back for the tests that follow.
    has_mmx = 0;
}

#if defined(KR_HAVE_SSE2_SPANS)

TEST(TerrainCompose, SseSpansGiveThePlainSpansBytes)
{
    std::mt19937 random(17);
    auto byte = [&] { return (uint8_t)(random() & 0xff); };
    struct image_size {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 7}, {5, 3}, {2, 2}, {64, 64}, {33, 17}};
    // The odd and one-texel sizes reach the edge handling, where a bilinear sample has no separate
    // neighbour to read.
    for (const image_size &size : sizes) {
        std::vector<uint8_t> image((size_t)size.w * size.h * 4);
        for (uint8_t &b : image)
            b = byte();
        // Opaque and clear texels as often as the rest.
        for (size_t k = 3; k < image.size(); k += 4)
            image[k] = (k / 4) % 3 == 0 ? 255 : ((k / 4) % 3 == 1 ? 0 : image[k]);
        for (int trial = 0; trial < 200; trial++) {
            const int32_t count = 1 + (int32_t)(random() % 300);
            // Coordinates are 16.16 fixed point. Spans may start up to four texels outside the
            // image on either side, so both versions must also agree on out-of-range coordinates.
            std::uniform_int_distribution<int32_t> start(-(4 << 16), (size.w + 4) << 16),
                start_v(-(4 << 16), (size.h + 4) << 16);
            // Magnifying (below one texel a pixel) and minifying steps.
            const int32_t range = trial % 2 ? 0x6000 : 0x30000;
            // Odd trials step at most 0x6000, or 0.375 texel a pixel, and even ones at most 3
            // texels. Negative steps walk the image backwards.
            std::uniform_int_distribution<int32_t> step(-range, range);
            int32_t u = start(random), v = start_v(random), du = step(random), dv = step(random);
            // Blending reads the destination as well, so it starts as noise: a clear texel that
            // altered the ground would then show up.
            std::vector<uint8_t> dest((size_t)count * 3);
            for (uint8_t &b : dest)
                b = byte();
            std::vector<uint8_t> plain = dest, fast = dest;
            blend_span_nearest_plain(plain.data(), count, image.data(), size.w, size.h, u, v, du, dv);
            blend_span_nearest(fast.data(), count, image.data(), size.w, size.h, u, v, du, dv);
            ASSERT_EQ(plain, fast) << "nearest " << size.w << "x" << size.h << " trial " << trial;
            // Both buffers go back to the same starting bytes, as the nearest pass has already
            // blended into them.
            plain = fast = dest;
            blend_span_bilinear_plain(plain.data(), count, image.data(), size.w, size.h, u, v, du, dv);
            blend_span_bilinear(fast.data(), count, image.data(), size.w, size.h, u, v, du, dv);
            ASSERT_EQ(plain, fast) << "bilinear " << size.w << "x" << size.h << " trial " << trial;
        }
    }
    // Two samples a side is the smallest grid with a cell to interpolate in.
    for (int32_t samples : {2, 3, 129}) {
        std::vector<uint8_t> shading((size_t)samples * samples * 3);
        for (uint8_t &b : shading)
            b = byte();
        for (int trial = 0; trial < 300; trial++) {
            const int32_t count = 1 + (int32_t)(random() % 256);
            // Only x moves along a shading span, by a step of 0 to 3 samples; z is fixed. Starts
            // reach two samples beyond either edge.
            std::uniform_int_distribution<int32_t> start(-(2 << 16), (samples + 2) << 16), step(0, 0x30000);
            int32_t x = start(random), z = start(random), s = step(random);
            std::vector<uint8_t> dest((size_t)count * 3);
            for (uint8_t &b : dest)
                b = byte();
            std::vector<uint8_t> plain = dest, fast = dest;
            shade_span_bilinear_plain(plain.data(), count, shading.data(), samples, x, z, s);
            shade_span_bilinear(fast.data(), count, shading.data(), samples, x, z, s);
            ASSERT_EQ(plain, fast) << "shading " << samples << " trial " << trial;
        }
    }
}

class terrain_compose_gl : public terrain_test::terrain_gl {};

TEST_F(terrain_compose_gl, SseAndPlainComposeTheSampleTracksAlike)
{
    for (const char *name : {"@rabbithill", "@testtrack"}) {
        loaded_terrain t;
        ASSERT_TRUE(t.load(name, 1)) << name;
        const int32_t n = t->size_exponent, R = 32;
        std::vector<uint8_t> plain((size_t)R * R * 3), fast((size_t)R * R * 3);
        int32_t areas = 0;
        // Far tiles and every block of rings 2 to 5; rings 0 and 1 around the decals.
        for (int32_t level = 2; level <= 6; level++) {
            // The size is in tiles and count is the blocks along one side. With a size exponent of
            // 8, level 2 gives 64 x 64 blocks of 4 tiles and level 6 gives 4 x 4 blocks of 64.
            const int32_t size = level == 6 ? 64 : 1 << level, count = (1 << n) / size;
            for (int32_t z = 0; z < count; z++)
                for (int32_t x = 0; x < count; x++) {
                    has_mmx = 0;
                    compose_tile_pixels(t.get(), plain.data(), R, x * size, z * size, size);
                    has_mmx = 1;
                    compose_tile_pixels(t.get(), fast.data(), R, x * size, z * size, size);
                    ASSERT_EQ(plain, fast) << name << " level " << level << " block " << x << " " << z;
                    areas++;
                }
        }
        const decal *decals = (const decal *)t->decals.data;
        for (int32_t k = 0; k < t->decals.count; k++)
            for (int32_t level = 0; level < 2; level++) {
                // Dividing the decal's position by the tile size gives the tile it stands on.
                const int32_t size = 1 << level, tiles = (int32_t)(decals[k].x / t->tile_size);
                const int32_t rows = (int32_t)(decals[k].z / t->tile_size);
                for (int32_t dz = -8; dz <= 8; dz++)
                    for (int32_t dx = -8; dx <= 8; dx++) {
                        // The tile is rounded down to a multiple of size, so blocks stay aligned.
                        // For tile 13 and size 2 the base is 12, and dx from -8 to 8 gives x from
                        // -4 to 28.
                        int32_t x = tiles / size * size + dx * size, z = rows / size * size + dz * size;
                        // Blocks that would reach past the terrain on any side are skipped, such
                        // as the one at -4.
                        if (x < 0 || z < 0 || x + size > (1 << n) || z + size > (1 << n))
                            continue;
                        has_mmx = 0;
                        compose_tile_pixels(t.get(), plain.data(), R, x, z, size);
                        has_mmx = 1;
                        compose_tile_pixels(t.get(), fast.data(), R, x, z, size);
                        ASSERT_EQ(plain, fast) << name << " decal level " << level << " at " << x << " " << z;
                        areas++;
                    }
            }
        EXPECT_GT(areas, 0);
    }
}

#endif

class terrain_upload_gl : public terrain_test::terrain_gl {};

TEST_F(terrain_upload_gl, MipsMatchABoxFilterAndAreSkippedWithoutMipmaps)
{
    memory_terrain t(6, 1.0f, flat);
    t->texture_size = 64;
    std::mt19937 random(2);
    std::vector<std::vector<uint8_t>> images;
    // The terrain keeps pointers to the pixels while this outer vector grows. That holds because
    // growing moves the inner vectors, and a moved vector keeps its heap buffer.
    for (int32_t k = 0; k < 4; k++) {
        images.push_back(solid_image(8, 8, (uint8_t)random(), (uint8_t)random(), (uint8_t)random(), 255));
        set_tile(t.get(), k, images.back(), 8, 8);
    }
    for (int32_t k = 0; k < 64 * 64; k++)
        t->tile_map[k] = (uint8_t)(random() % 4);
    // Values from 90 to 149 scale the tiles by about 0.7 to 1.16, so neighbouring pixels vary and
    // the mip filter has something to average.
    for (int32_t k = 0; k < 3 * t->samples * t->samples; k++)
        t->shading[k] = (uint8_t)(90 + random() % 60);
    // A texture with a full chain of a known colour.
    std::vector<uint8_t> grey(mip_chain_bytes(64, 64, 3), 77);
    GLuint name = create_texture_default(grey.data(), 64, 64, 3);
    ASSERT_NE(name, 0u);

    // The known 77 in each level acts as a marker: a level that still reads 77 was not uploaded.
    ground_mipmaps = 0;
    compose_tile_cpu(t.get(), (int32_t)name, 8, 8, 8);
    std::vector<uint8_t> level0 = texture_pixels((int32_t)name, 0), level1 = texture_pixels((int32_t)name, 1);
    EXPECT_NE(level0, std::vector<uint8_t>(level0.size(), 77));
    EXPECT_EQ(level1, std::vector<uint8_t>(level1.size(), 77)) << "only level 0 with ground_mipmaps off";

    ground_mipmaps = 1;
    compose_tile_cpu(t.get(), (int32_t)name, 8, 8, 8);
    level0 = texture_pixels((int32_t)name, 0);
    level1 = texture_pixels((int32_t)name, 1);
    // Level 6 of a 64 pixel texture is a single pixel, 64 >> 6 = 1, hence three bytes.
    EXPECT_EQ(texture_pixels((int32_t)name, 6).size(), 3u);

    kr_test::temp_dir dir;
    // A binary PPM is this header followed by the raw RGB rows. Whether rows run up or down does
    // not matter here, as both levels are read back in the same order.
    std::string header = "P6\n64 64\n255\n";
    dir.write("level0.ppm", header + std::string((const char *)level0.data(), level0.size()));
    ASSERT_EQ(kr_test::run_command("convert '" + dir.file("level0.ppm") + "' -filter box -resize 50% '" +
                                   dir.file("half.ppm") + "'"),
              0);
    std::string half = kr_test::read_file(dir.file("half.ppm"));
    const std::string half_header = "P6\n32 32\n255\n";
    // Size and header are checked first, because the loop below takes the pixels to start right
    // after a header of exactly this length.
    ASSERT_EQ(half.size(), half_header.size() + level1.size());
    ASSERT_EQ(half.compare(0, half_header.size(), half_header), 0);
    int worst = 0;
    // The cast to uint8_t matters where char is signed: a byte of 200 would otherwise read as -56.
    // One step of difference is allowed for rounding in the averages.
    for (size_t k = 0; k < level1.size(); k++)
        worst = std::max(worst, std::abs((int)(uint8_t)half[half_header.size() + k] - (int)level1[k]));
    EXPECT_LE(worst, 1);
    glDeleteTextures(1, &name);
}

} // namespace
