// The sample tracks: a small flat test track and the playable outdoor
// motocross track, with every file of a track folder.
#include "sample_data/mesh.h"
#include "sample_data/sample_data.h"
#include "sample_data/track_layout.h"

#include "core/core.h"
#include "core/image.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr float pi = 3.14159265f;

// Channels on a 0 to 255 scale, held as floats so that ground_texture can scale them before
// clamping to bytes.
struct colour3 {
    float v[3];
};

// Control points of the lap (feet), driven through by a closed spline.
const float lap_controls[][2] = {
    {260, 180}, {520, 170}, {760, 190}, {850, 300}, {800, 430}, {620, 480}, {470, 560}, {560, 680},
    {760, 720}, {840, 840}, {700, 900}, {420, 880}, {240, 820}, {170, 660}, {260, 520}, {180, 360},
};
// The spline wraps by this count, so points can be added freely. Doing so changes the lap's
// length, though, and the jumps, whoops and flaggers sit at fixed distances in feet, so they would
// move to other places on the map.
constexpr int lap_control_count = sizeof lap_controls / sizeof lap_controls[0];

// A Catmull-Rom segment from p1 at t = 0 to p2 at t = 1. The slope at p1 is half of p2 - p0, which
// the preceding segment also has at its end, so the lap has no corners at the control points.
float catmull(float p0, float p1, float p2, float p3, float t)
{
    return 0.5f * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                   (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
}

// Features along the lap (distance s in feet from the start line).
struct ramp {
    float start, up, top, down; // rise length, flat top, fall length
    float height;
};
// The spans do not overlap: the first hump of the double ends at 1390 + 18 + 6 + 24 = 1438 and the
// second begins at 1460. Overlapping ramps would have their heights added in feature_height.
const ramp jumps[] = {
    {330, 22, 30, 30, 6.0f},  // tabletop after the start straight
    {1390, 18, 6, 24, 5.0f},  // double, first hump
    {1460, 16, 4, 26, 4.5f},  // double, second hump
    {2080, 20, 8, 28, 5.5f},  // tabletop on the back section, landed on its down slope
};
// Whoops low enough that a bike slowed for them skims them rather than
// being thrown into a wheelie from one face to the next.
constexpr float whoops_start = 880, whoops_end = 1060;

// Eases from 0 to 1 with no slope at either end. Callers pass ratios outside that range and rely
// on the clamping.
float smooth(float t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }

// Height of the track surface above its base along the lap.
float feature_height(float s, float lap_length)
{
    float h = 0;
    for (const ramp &r : jumps) {
        // Foot, lip, end of the flat and end of the landing. For the first tabletop these are 330,
        // 352, 382 and 412. The face rises in a straight line, so s = 341 is 3 ft up and the lip
        // stays sharp, while the landing is eased.
        float a = r.start, b = a + r.up, c = b + r.top, d = c + r.down;
        if (s > a && s < d)
            h += r.height * (s < b ? (s - a) / r.up : s < c ? 1.0f : 1.0f - smooth((s - c) / r.down));
    }
    if (s > whoops_start && s < whoops_end) {
        // Whoops come every 11 ft, so the 180 ft stretch ends part way through a wave. Without
        // this 12 ft fade the surface would drop by more than half a foot at the far end.
        float fade = std::min(1.0f, std::min(s - whoops_start, whoops_end - s) / 12.0f);
        h += 0.7f * fade * (0.5f - 0.5f * std::cos(2 * pi * (s - whoops_start) / 11.0f));
    }
    (void)lap_length;
    return h;
}

// Sampled both for the open field and, averaged along the lap, for the track's own level, so the
// two stay close enough to blend. The slope adds about 12 ft across the 1024 ft field.
float base_height(float x, float z)
{
    // Rolling ground, rising toward the far side of the field.
    return 10.0f * value_noise(x / 180.0f, z / 180.0f, 7) + 4.0f * value_noise(x / 60.0f, z / 60.0f, 8) +
           0.012f * z;
}

// A square grid of heights in feet, stored in rows of constant z. There are two cells to a tile,
// so n = 8 means 256 tiles and 2^9 + 1 = 513 samples a side; samples must agree with n.
struct height_field {
    int32_t n, samples;
    float cell;
    std::vector<float> h;
    // Positions beyond the edge give the edge sample, which lets shade take neighbours on the
    // border without a special case.
    float at(int32_t i, int32_t j) const
    {
        i = std::clamp(i, 0, samples - 1);
        j = std::clamp(j, 0, samples - 1);
        return h[static_cast<size_t>(j) * samples + i];
    }
};

// The nearest lap point of every position, found through coarse buckets.
struct lap_index {
    // Held by reference, and the buckets store indices into it, so the lap must outlive this index
    // and keep its points unchanged.
    const std::vector<lap_point> &lap;
    float bucket;
    int32_t count;
    std::vector<std::vector<int32_t>> cells;
    lap_index(const std::vector<lap_point> &l, float world, float b) : lap(l), bucket(b)
    {
        // The extra bucket takes positions on the far edge itself: 1024 / 32 is 32, which needs a
        // 33rd bucket.
        count = static_cast<int32_t>(world / bucket) + 1;
        cells.resize(static_cast<size_t>(count) * count);
        for (size_t k = 0; k < lap.size(); k++) {
            // Clamping puts a lap point outside the world into an edge bucket instead of indexing
            // past the array.
            int32_t cx = std::clamp(static_cast<int32_t>(lap[k].x / bucket), 0, count - 1);
            int32_t cz = std::clamp(static_cast<int32_t>(lap[k].z / bucket), 0, count - 1);
            cells[static_cast<size_t>(cz) * count + cx].push_back(static_cast<int32_t>(k));
        }
    }
    // Index of the nearest point within two buckets, or -1; distance squared.
    int32_t nearest(float x, float z, float *d2) const
    {
        int32_t cx = static_cast<int32_t>(x / bucket), cz = static_cast<int32_t>(z / bucket), best = -1;
        // When no point is found, the caller gets this huge distance along with -1, and must test
        // the index before using it on the lap.
        float best_d2 = 1e30f;
        // Two buckets each way guarantee that a point within 64 ft is found when buckets are 32
        // ft. Farther points may be found or missed, so callers should not depend on distances
        // beyond that.
        for (int32_t j = cz - 2; j <= cz + 2; j++)
            for (int32_t i = cx - 2; i <= cx + 2; i++) {
                if (i < 0 || j < 0 || i >= count || j >= count)
                    continue;
                for (int32_t k : cells[static_cast<size_t>(j) * count + i]) {
                    float ex = lap[k].x - x, ez = lap[k].z - z, e = ex * ex + ez * ez;
                    if (e < best_d2)
                        best_d2 = e, best = k;
                }
            }
        *d2 = best_d2;
        return best;
    }
};

// Written as raw bytes to the tilemap. The values follow the order of the addtile blocks in
// tileinfo_text, so the two must be changed together.
enum tile_kind : uint8_t { grass_tile, dirt_tile, ruts_tile };

struct track_build {
    height_field field;
    std::vector<uint8_t> tiles; // T x T
    std::vector<float> track_weight; // per sample: 1 on the track, 0 off it
};

// Heights and tiles of the playable track.
track_build build_playable(const std::vector<lap_point> &lap)
{
    track_build b;
    // 256 tiles of 4 ft, or 513 samples 2 ft apart, make a field 1024 ft square.
    b.field.n = 8;
    b.field.cell = 2.0f;
    b.field.samples = (1 << (b.field.n + 1)) + 1;
    int32_t S = b.field.samples;
    float world = static_cast<float>(S - 1) * b.field.cell;
    float length = playable_lap_length(lap);
    // The 64 ft search has to reach past the widest track and its blend, 26 + 14 = 40 ft. Smaller
    // buckets could leave a step where the track's influence is cut off.
    lap_index index(lap, world, 32.0f);
    // The track's own level follows the base ground smoothly along the lap.
    std::vector<float> level(lap.size());
    for (size_t k = 0; k < lap.size(); k++) {
        float sum = 0;
        int count = 0;
        // Averages 41 points, about 40 ft either way, so short bumps in the ground do not reach
        // the racing surface.
        for (int d = -20; d <= 20; d++) {
            // A negative d wraps when cast, and the unsigned sum wraps back. With 1000 points, k =
            // 5 and d = -20 give 985. This needs a lap of at least 20 points.
            const lap_point &p = lap[(k + lap.size() + static_cast<size_t>(d)) % lap.size()];
            sum += base_height(p.x, p.z);
            count++;
        }
        level[k] = sum / static_cast<float>(count);
    }
    b.field.h.resize(static_cast<size_t>(S) * S);
    b.track_weight.resize(static_cast<size_t>(S) * S);
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++) {
            float x = static_cast<float>(i) * b.field.cell, z = static_cast<float>(j) * b.field.cell;
            float ground = base_height(x, z);
            float d2;
            int32_t k = index.nearest(x, z, &d2);
            float h = ground, w = 0;
            if (k >= 0) {
                const lap_point &p = lap[static_cast<size_t>(k)];
                float d = std::sqrt(d2), half = playable_half_width(p.s);
                // Signed offset to the right of travel; berms bank the outside of turns.
                float side = (x - p.x) * -p.dz + (z - p.z) * p.dx;
                // Eight points ahead is about 16 ft, so the cross product below is the sine of the
                // heading change over that distance.
                const lap_point &ahead = lap[(static_cast<size_t>(k) + 8) % lap.size()];
                float turn = p.dx * ahead.dz - p.dz * ahead.dx; // > 0 turning right
                // Full bank is reached at a turn of 0.1 and rises 0.18 ft per foot sideways, so a
                // spot 12 ft out is 2.16 ft up. In a right turn the sign makes the left side
                // positive. The last factor keeps the start straight flat until 250 ft and brings
                // banking in fully by 300.
                float bank = std::clamp(-turn * 10.0f, -1.0f, 1.0f) * side * 0.18f * smooth((p.s - 250.0f) / 50.0f);
                // Negative bank is dropped, so the inside of a turn stays at track level rather
                // than being dug out.
                float surface = level[static_cast<size_t>(k)] + feature_height(p.s, length) +
                                std::max(0.0f, bank);
                // Full track up to the edge, plain ground 14 ft beyond it, and an even mix at 7
                // ft.
                w = 1.0f - smooth((d - half) / 14.0f);
                // A low lip of loose dirt along each edge.
                float lip = 0.8f * std::exp(-(d - half - 3.0f) * (d - half - 3.0f) / 6.0f);
                // The lip is added after the blend, peaks at 0.8 ft three feet outside the edge,
                // and is left out on the riding surface.
                h = surface * w + ground * (1 - w) + lip * (d > half ? 1.0f : 0.0f);
            }
            b.field.h[static_cast<size_t>(j) * S + i] = h;
            b.track_weight[static_cast<size_t>(j) * S + i] = w;
        }
    int32_t T = 1 << b.field.n;
    b.tiles.resize(static_cast<size_t>(T) * T);
    for (int32_t j = 0; j < T; j++)
        for (int32_t i = 0; i < T; i++) {
            // Tiles are judged at their centres. With 4 ft tiles, tile 0 is tested at 2 ft and
            // tile 1 at 6 ft.
            float x = (static_cast<float>(i) + 0.5f) * 2 * b.field.cell, z = (static_cast<float>(j) + 0.5f) * 2 * b.field.cell;
            float d2;
            int32_t k = index.nearest(x, z, &d2);
            uint8_t kind = grass_tile;
            if (k >= 0) {
                float d = std::sqrt(d2), half = playable_half_width(lap[static_cast<size_t>(k)].s);
                // Dirt runs 2 ft past the edge. The ruts test must come second, since it replaces
                // dirt within 4 ft of the centre line.
                if (d < half + 2.0f)
                    kind = dirt_tile;
                // Ruts worn into the racing line, broken up a little.
                if (d < 4.0f && hash_noise(i, j, 21) < 0.8f)
                    kind = ruts_tile;
            }
            b.tiles[static_cast<size_t>(j) * T + i] = kind;
        }
    return b;
}

// Hands back the range that the samples must be coded with. Heights of 3.2 to 21.7 give 2 and 23:
// whole numbers print exactly, and the margin keeps the range at least 2 ft wide, so flat ground
// does not cause a division by zero.
std::string heights_header(const height_field &f, float *minimum, float *maximum)
{
    *minimum = *std::min_element(f.h.begin(), f.h.end());
    *maximum = *std::max_element(f.h.begin(), f.h.end());
    *minimum = std::floor(*minimum) - 1.0f;
    *maximum = std::ceil(*maximum) + 1.0f;
    return format_text("%d %f %f %f\n", f.n, f.cell, *minimum, *maximum);
}

// Maps minimum to 0 and maximum to 65535. Adding 0.5 rounds to the nearest step, and the clamp
// keeps the top value, which would reach 65535.5, inside the type before the cast.
std::vector<uint16_t> height_samples(const height_field &f, float minimum, float maximum)
{
    std::vector<uint16_t> v(f.h.size());
    for (size_t k = 0; k < f.h.size(); k++)
        v[k] = static_cast<uint16_t>(std::clamp((f.h[k] - minimum) / (maximum - minimum) * 65535.0f + 0.5f, 0.0f, 65535.0f));
    return v;
}

// Re-read the stored heights so that shading matches what the program loads.
void quantise(height_field &f, float minimum, float maximum)
{
    std::vector<uint16_t> v = height_samples(f, minimum, maximum);
    // The last factor is 1 / 65535, the inverse of the scaling in height_samples. Both bounds must
    // be those written to the header.
    for (size_t k = 0; k < f.h.size(); k++)
        f.h[k] = minimum + static_cast<float>(v[k]) * (maximum - minimum) * 1.5259022e-05f;
}

const float *const sun = sample_sun;

// Sun shading (byte 128 = full light) and shadow bytes (255 = lit) from the terrain.
void shade(const height_field &f, std::vector<uint8_t> *shading, std::vector<uint8_t> *lit)
{
    int32_t S = f.samples;
    float length = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    float l[3] = {sun[0] / length, sun[1] / length, sun[2] / length};
    shading->assign(static_cast<size_t>(S) * S * 3, 0);
    lit->assign(static_cast<size_t>(S) * S, 255);
    // Turns distance along the ground into rise of the sun ray: l[1] / horizontal feet up per
    // foot. The sun must not stand straight overhead, where this would be zero.
    float horizontal = std::sqrt(l[0] * l[0] + l[2] * l[2]);
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++) {
            // Half the difference across two cells gives the slope, negated, which is the x part
            // of a normal whose y part is 1. Dividing by that normal's length below makes nl the
            // cosine of the angle to the sun.
            float nx = (f.at(i - 1, j) - f.at(i + 1, j)) / (2 * f.cell);
            float nz = (f.at(i, j - 1) - f.at(i, j + 1)) / (2 * f.cell);
            float nl = (nx * l[0] + l[1] + nz * l[2]) / std::sqrt(nx * nx + 1 + nz * nz);
            // March toward the sun; ground above the ray casts a shadow.
            float h0 = f.at(i, j) + 0.05f, shadow = 0;
            // Advances one cell at a time, up to 159 cells or 318 ft at 2 ft spacing. The 0.05 ft
            // lift of the start keeps rounding of level ground from shadowing itself.
            for (int step = 1; step < 160; step++) {
                float t = static_cast<float>(step) * f.cell;
                float x = static_cast<float>(i) + l[0] / horizontal * t / f.cell;
                float z = static_cast<float>(j) + l[2] / horizontal * t / f.cell;
                // Past the edge there is no terrain to block the sun, so the sample stays lit.
                if (x < 0 || z < 0 || x > static_cast<float>(S - 1) || z > static_cast<float>(S - 1))
                    break;
                float ground = f.at(static_cast<int32_t>(x + 0.5f), static_cast<int32_t>(z + 0.5f));
                float ray = h0 + t * l[1] / horizontal;
                if (ground > ray) {
                    shadow = 1;
                    break;
                }
                // A ray 40 ft above its start is taken to have cleared the terrain. Taller hills
                // would need a larger limit.
                if (ray > 40.0f + h0)
                    break;
            }
            // Ambient light alone gives 0.55 and direct sun up to 0.6 more, of which shadow leaves
            // 40 per cent. The brightest result, 1.15, becomes byte 146, so slopes facing the sun
            // exceed the full-light value of 128.
            float light = 0.55f + 0.6f * std::max(0.0f, nl) * (1.0f - 0.6f * shadow);
            uint8_t v = static_cast<uint8_t>(std::clamp(light * 127.5f, 0.0f, 255.0f));
            size_t p = (static_cast<size_t>(j) * S + i) * 3;
            (*shading)[p] = (*shading)[p + 1] = (*shading)[p + 2] = v;
            (*lit)[static_cast<size_t>(j) * S + i] = shadow > 0 ? 90 : 255;
        }
}

std::vector<uint8_t> ground_texture(colour3 base, colour3 fleck, float roughness, uint32_t seed, bool ruts)
{
    const int size = 256;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Tileable noise: sample a torus of value noise.
            float fx = static_cast<float>(x) / size, fy = static_cast<float>(y) / size;
            float n = 0;
            float amp = 0.5f, total = 0;
            for (int o = 0; o < 4; o++) {
                // The octaves have 4, 8, 16 and 32 lattice cells across the image. Corners wrap at
                // the period, so the right edge meets the left and the bottom meets the top.
                int period = 4 << o;
                float px = fx * period, py = fy * period;
                int ix = static_cast<int>(px), iy = static_cast<int>(py);
                float tx = px - ix, ty = py - iy;
                // Easing the fractions hides the lattice lines that plain linear blending would
                // show.
                tx = tx * tx * (3 - 2 * tx);
                ty = ty * ty * (3 - 2 * ty);
                auto corner = [&](int cx, int cy) { return hash_noise(cx % period, cy % period, seed + o); };
                float a = corner(ix, iy), b = corner(ix + 1, iy), c = corner(ix, iy + 1), d = corner(ix + 1, iy + 1);
                n += amp * ((a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty);
                total += amp;
                amp *= 0.5f;
            }
            // The weights add up to 0.9375, so dividing brings the noise back to the range of a
            // single octave and keeps k centred on 1.
            n /= total;
            float speck = hash_noise(x, y, seed + 99);
            float k = 1.0f + roughness * (n - 0.5f);
            // Six whole waves fit across the width, so the grooves also join up where the texture
            // repeats. They scale brightness between 0.55 and 1.05.
            if (ruts)
                k *= 0.8f + 0.25f * std::cos(static_cast<float>(x) / size * 2 * pi * 6);
            colour3 c = speck > 0.93f ? fleck : base;
            uint8_t *p = &pixels[(static_cast<size_t>(y) * size + x) * 3];
            for (int ch = 0; ch < 3; ch++)
                p[ch] = static_cast<uint8_t>(std::clamp(c.v[ch] * k, 0.0f, 255.0f));
        }
    return pixels;
}

// The range comes first, then f is rounded in place to what 16 bits can store, and shading is
// worked out from those rounded heights. The caller's heights are therefore changed on return. The
// directory must end in a separator.
int write_terrain_files(const std::string &dir, height_field &f, const std::vector<uint8_t> &tiles, bool inline_heights,
                        bool full_shading)
{
    float minimum, maximum;
    std::string header = heights_header(f, &minimum, &maximum);
    quantise(f, minimum, maximum);
    std::vector<uint16_t> samples = height_samples(f, minimum, maximum);
    int ok;
    // Here the header and the samples share one file: text up to the colon, then 16-bit values,
    // low byte first. The other form puts the same samples in a separate greyscale image.
    if (inline_heights) {
        std::string all = format_text("%d %f %f %f :", f.n, f.cell, minimum, maximum);
        for (uint16_t v : samples) {
            all += static_cast<char>(v & 0xff);
            all += static_cast<char>(v >> 8);
        }
        ok = write_file_bytes(dir + "terrain.hf", all.data(), all.size());
    } else {
        ok = write_file_text(dir + "terrain.hf", header);
        ok = ok && write_png_gray16((dir + "terrain.png").c_str(), samples.data(), f.samples, f.samples);
    }
    std::vector<uint8_t> shading, lit;
    shade(f, &shading, &lit);
    if (full_shading) {
        ok = ok && write_ppm(dir + "shadingx2.ppm", shading.data(), f.samples, f.samples);
        ok = ok && write_pgm(dir + "shadows.pgm", lit.data(), f.samples, f.samples);
    } else {
        // The single-scale file has full light at 255 rather than 128, so bytes are doubled and
        // capped: 127 becomes 254, and 146 is cut to 255. Cast shadows survive without a separate
        // file because shade has already darkened these values.
        for (uint8_t &v : shading)
            v = static_cast<uint8_t>(std::min(255, v * 2));
        ok = ok && write_ppm(dir + "shading.ppm", shading.data(), f.samples, f.samples);
    }
    ok = ok && write_file_bytes(dir + "tilemap", tiles.data(), tiles.size());
    return ok;
}

std::string lighting_text(bool full)
{
    std::string t;
    // The same vector that shade uses, so live lighting agrees with the shading stored in the
    // images.
    t += format_text("sun_vector [ %g %g %g ]\n", sun[0], sun[1], sun[2]);
    t += "sun_color [ 1.0 0.96 0.88 ]\n";
    t += "ambient [ 0.52 0.55 0.62 ]\n";
    t += "global_ambient [ 0.2 0.2 0.22 ]\n";
    t += "sky_n @sky-n.ppm\nsky_e @sky-e.ppm\nsky_s @sky-s.ppm\nsky_w @sky-w.ppm\nsky_u @sky-u.ppm\n";
    t += "sky_env @sky-env.ppm\n";
    if (full) {
        t += "fog [ 0.72 0.8 0.9 ] 0.0012\n";
        t += "dynamic_lighting 1\n";
        // A sun flare: the glow on the sun and rings along the line through the centre.
        t += "flare_element [ 0 1 ] [ 1 0.95 0.8 ] 0.35 @flare/sun.png\n";
        t += "flare_element [ 0 0.5 ] [ 0.5 0.6 0.9 ] 0.08 @flare/ring.png\n";
        t += "flare_element [ 0 -0.3 ] [ 0.9 0.7 0.4 ] 0.05 @flare/ring.png\n";
        t += "flare_element [ 0 -0.8 ] [ 0.4 0.8 0.5 ] 0.12 @flare/ring.png\n";
        t += format_text("flare_vector [ %g %g %g ]\n", sun[0], sun[1], sun[2]);
    }
    t += "near_plane 0.25\nfar_plane 5000\n";
    return t;
}

// Settings build up until addtile closes a block, and the blocks stand in tile_kind order: grass,
// dirt, ruts. Inserting one in the middle would shift the meaning of the bytes in the tilemap.
std::string tileinfo_text()
{
    std::string t;
    t += "# grass: grippy but slow, throws grass and dirt\n";
    t += "texture @textures/grass.png\nfriction 1.0 8\nfriction 0.85 30\nroll_resist 6 20 1\n";
    t += "roost texture=@roost.png count=6 size=0.2 r=90 g=120 b=50 fade_a=-200\n";
    t += "erode_depth 0.5\naddtile\n";
    t += "# dirt: the racing surface\n";
    t += "texture @textures/dirt.png\nfriction 1.15 10\nfriction 0.95 35\nroll_resist 5 15 1\n";
    t += "roost texture=@roost.png count=12 size=0.25 r=130 g=95 b=60 fade_a=-250\n";
    t += "addtile\n";
    t += "# ruts: worn racing line, loose and deep\n";
    t += "texture @textures/ruts.png\nfriction 1.1 12\nfriction 0.9 40\nroll_resist 5.5 17 1\n";
    t += "roost texture=@roost.png count=16 size=0.3 dig=1.5 r=110 g=80 b=50 fade_a=-250\n";
    t += "erode_depth 1.5\nerode_radius 3\naddtile\n";
    return t;
}

int write_ground_textures(const std::string &folder)
{
    int ok = 1;
    std::vector<uint8_t> p = ground_texture({{78, 118, 46}}, {{120, 150, 60}}, 0.5f, 31, false);
    ok = ok && write_png_rgb_top(folder + "textures/grass.png", p.data(), 256, 256);
    p = ground_texture({{138, 104, 70}}, {{90, 70, 50}}, 0.45f, 32, false);
    ok = ok && write_png_rgb_top(folder + "textures/dirt.png", p.data(), 256, 256);
    p = ground_texture({{118, 86, 58}}, {{80, 60, 45}}, 0.55f, 33, true);
    ok = ok && write_png_rgb_top(folder + "textures/ruts.png", p.data(), 256, 256);
    return ok;
}

// The HUD map: the track drawn over the field, transparent around it.
int write_map(const std::string &path, const track_build &b)
{
    const int size = 256;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4, 0);
    int32_t T = 1 << b.field.n;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Integer scaling picks a tile for each pixel. With 256 tiles on this 256 pixel map
            // they match one to one.
            int32_t ti = x * T / size, tj = y * T / size;
            uint8_t kind = b.tiles[static_cast<size_t>(tj) * T + ti];
            uint8_t *p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            // Ruts count as track here. The field keeps an alpha of 90 against 230 for the track,
            // so it shows faintly.
            if (kind != grass_tile) {
                p[0] = 240, p[1] = 230, p[2] = 200, p[3] = 230;
            } else {
                p[0] = 40, p[1] = 70, p[2] = 30, p[3] = 90;
            }
        }
    return write_png_rgba_top(path, pixels.data(), size, size);
}

} // namespace

std::vector<lap_point> playable_lap()
{
    // Sample the spline finely, then resample every 2 ft by arc length.
    std::vector<std::array<float, 2>> fine;
    for (int c = 0; c < lap_control_count; c++)
        for (int k = 0; k < 64; k++) {
            float t = static_cast<float>(k) / 64.0f;
            // Indices wrap in both directions, so the last segments run back into the first
            // control point and the lap closes.
            const float *p0 = lap_controls[(c + lap_control_count - 1) % lap_control_count];
            const float *p1 = lap_controls[c], *p2 = lap_controls[(c + 1) % lap_control_count];
            const float *p3 = lap_controls[(c + 2) % lap_control_count];
            fine.push_back({catmull(p0[0], p1[0], p2[0], p3[0], t), catmull(p0[1], p1[1], p2[1], p3[1], t)});
        }
    std::vector<lap_point> lap;
    // Distance into the next fine segment at which the next point falls. Two 5 ft segments give
    // points at 0, 2 and 4 ft, then carry 1, so the next point lies 1 ft into the second segment,
    // at 6 ft along the lap.
    float carried = 0, s = 0;
    for (size_t k = 0; k < fine.size(); k++) {
        auto a = fine[k], b = fine[(k + 1) % fine.size()];
        float ex = b[0] - a[0], ez = b[1] - a[1], l = std::sqrt(ex * ex + ez * ez);
        float t = carried;
        // A segment of zero length adds no point, so the divisions by l inside are not reached for
        // it.
        while (t < l) {
            lap.push_back({a[0] + ex * t / l, a[1] + ez * t / l, s + t, ex / l, ez / l});
            t += 2.0f;
        }
        carried = t - l;
        s += l;
    }
    return lap;
}

// The last point stops up to 2 ft short of the start, so the gap back to the first point is added.
// The lap must not be empty.
float playable_lap_length(const std::vector<lap_point> &lap)
{
    const lap_point &last = lap.back(), &first = lap.front();
    return last.s + std::hypot(first.x - last.x, first.z - last.z);
}

// Half width is 26 ft up to s = 150 and 12 ft from 220, easing between them: at 185 it is 19 ft.
// Terrain, tiles, checkpoints and hay bales use this function, so a change here moves them
// together.
float playable_half_width(float s)
{
    // Wide at the start straight for the gates, then a normal track.
    return s < 220 ? 26.0f - 14.0f * smooth((s - 150.0f) / 70.0f) : 12.0f;
}

std::vector<lap_stretch> playable_rough_stretches()
{
    std::vector<lap_stretch> stretches;
    // Each stretch starts 30 ft before the ramp and ends 10 ft after it, so the first tabletop
    // covers 300 to 422. The flag is true for jumps and false for whoops.
    for (const ramp &r : jumps)
        stretches.push_back({r.start - 30.0f, r.start + r.up + r.top + r.down + 10.0f, true});
    stretches.push_back({whoops_start - 10.0f, whoops_end + 10.0f, false});
    // The whoops were added last but lie between the first tabletop and the double. The double's
    // two stretches still overlap, 1360 to 1448 and 1430 to 1516, so readers must allow for that.
    std::sort(stretches.begin(), stretches.end(),
              [](const lap_stretch &a, const lap_stretch &b) { return a.start < b.start; });
    return stretches;
}

std::vector<lap_point> test_track_lap()
{
    // Down x = 64 through both checkpoints, a half circle of 25 ft to the
    // right, up x = 114 and a half circle back to the start at z = 200.
    const float left = 64, right = 114, top = 200, bottom = 30, radius = 25;
    std::vector<lap_point> lap;
    float s = 0;
    for (float z = top; z > bottom; z -= 2.0f, s += 2.0f)
        lap.push_back({left, z, s, 0, -1});
    // A half circle of 25 ft is about 78.5 ft long, so 39 steps come to 2.01 ft, close to the
    // spacing on the straights.
    const int arc_points = 39;
    for (int k = 0; k < arc_points; k++, s += pi * radius / arc_points) {
        float a = pi * static_cast<float>(k) / arc_points;
        // At a = 0 this is the end of the straight with the same heading. The far end of the arc
        // is left out because the next straight begins there, which avoids a duplicate point.
        lap.push_back({left + radius - radius * std::cos(a), bottom - radius * std::sin(a), s, std::sin(a),
                       -std::cos(a)});
    }
    for (float z = bottom; z < top; z += 2.0f, s += 2.0f)
        lap.push_back({right, z, s, 0, 1});
    for (int k = 0; k < arc_points; k++, s += pi * radius / arc_points) {
        float a = pi * static_cast<float>(k) / arc_points;
        lap.push_back({right - radius + radius * std::cos(a), top + radius * std::sin(a), s, -std::sin(a),
                       std::cos(a)});
    }
    return lap;
}

// Returns 1 when all files were written. After the first failure later writes are skipped, though
// the data is still built. The folder must end in a separator.
int write_tracks(const std::string &folder)
{
    int ok = write_ground_textures(folder);

    // The test track: small, flat with one bump, read through the older files.
    {
        std::string dir = folder + test_track_dir + "/";
        height_field f;
        // 64 tiles and 129 samples a side, covering 256 ft.
        f.n = 6;
        f.cell = 2.0f;
        f.samples = (1 << (f.n + 1)) + 1;
        f.h.resize(static_cast<size_t>(f.samples) * f.samples);
        for (int32_t j = 0; j < f.samples; j++)
            for (int32_t i = 0; i < f.samples; i++) {
                // Sample 64 is the middle of the grid, so the bump is centred at 128, 128. It is 3
                // ft high there and about 1.8 ft high 20 ft away.
                float dx = static_cast<float>(i - 64) * 2, dz = static_cast<float>(j - 64) * 2;
                f.h[static_cast<size_t>(j) * f.samples + i] = 3.0f * std::exp(-(dx * dx + dz * dz) / 800.0f);
            }
        std::vector<uint8_t> tiles(64 * 64, 0);
        for (int32_t j = 0; j < 64; j++)
            for (int32_t i = 0; i < 64; i++)
                tiles[static_cast<size_t>(j) * 64 + i] = (i / 8 + j / 8) % 2;
        ok = ok && write_terrain_files(dir, f, tiles, true, false);
        ok = ok && write_file_text(dir + "texturelist", "1.0 5 15 textures/dirt.png\n0.9 6 20 textures/grass.png\n");
        ok = ok && write_file_text(dir + "desc", std::string(test_track_title) + "\n");
        ok = ok && write_file_text(dir + "lighting", lighting_text(false));
        // Four gates round the oval of test_track_lap: the gate scan looks up
        // to two gates ahead, so a lap of fewer would take a gate just
        // crossed again as the next ones.
        ok = ok && write_file_text(dir + "timing_gates",
                                   "startinggate:\n[60 0 200] 0\n[68 0 200] 0\n"
                                   "checkpoints:\n12 [64 0 150] [0 0 -1]\n12 [64 0 40] [0 0 -1]\n"
                                   "12 [114 0 60] [0 0 1]\n12 [114 0 170] [0 0 1]\n"
                                   "firstlap:\n0 1 2 3\nnormallap:\n0 1 2 3\n");
    }

    // The playable track.
    std::vector<lap_point> lap = playable_lap();
    float length = playable_lap_length(lap);
    track_build b = build_playable(lap);
    std::string dir = folder + playable_track_dir + "/";
    ok = ok && write_terrain_files(dir, b.field, b.tiles, false, true);
    ok = ok && write_file_text(dir + "tileinfo", tileinfo_text());
    ok = ok && write_file_text(dir + "desc", std::string(playable_track_title) + "\n");
    ok = ok && write_file_text(dir + "lighting", lighting_text(true));
    ok = ok && write_map(dir + "map.png", b);

    auto at = [&lap, length](float s) {
        // Adding the length first lets slightly negative distances wrap as well. A distance 5 ft
        // past the lap's end becomes 5, which starts at index 2, the point at 4 ft.
        s = std::fmod(s + length, length);
        size_t k = std::min(lap.size() - 1, static_cast<size_t>(s / 2.0f));
        // The index guessed from the 2 ft spacing can fall short through rounding, so this walks
        // on to the last point not beyond s.
        while (k + 1 < lap.size() && lap[k + 1].s <= s)
            k++;
        return lap[k];
    };
    // Starting gates: one row across the wide start straight, facing along the lap.
    std::string gates = "startinggate:\n";
    lap_point g = at(40);
    // An angle of zero faces toward -z, as for the test track's gates above.
    float angle = std::atan2(-g.dx, -g.dz);
    for (int k = 0; k < 10; k++) {
        // Ten gates 4.2 ft apart, centred on the line, span 18.9 ft to either side and so fit the
        // 26 ft half width here.
        float side = (static_cast<float>(k) - 4.5f) * 4.2f;
        gates += format_text("[%f %f %f] %f\n", g.x - g.dz * side, 0.0f, g.z + g.dx * side, angle);
    }
    // Checkpoints every twelfth of the lap; the finish line just past the gates.
    constexpr int checkpoint_count = 12;
    gates += "checkpoints:\n";
    for (int k = 0; k < checkpoint_count; k++) {
        // Checkpoint 0 is the finish line at 80 ft, and the others follow in the direction of
        // travel.
        lap_point p = at(80 + length * static_cast<float>(k) / checkpoint_count);
        gates += format_text("%f [%f %f %f] [%f %f %f]\n", playable_half_width(p.s) + 6.0f, p.x, 0.0f, p.z, p.dx,
                             0.0f, p.dz);
    }
    std::string order;
    // Starts at 1 and ends with 0, so a lap finishes on the finish line. The result is 1 100002 3
    // 4 100005 6 7 100008 9 10 100011 0, used for the first lap and later laps alike.
    for (int k = 1; k <= checkpoint_count; k++) {
        int c = k % checkpoint_count;
        // Every third checkpoint only times the lap; the others also split the AI's lines.
        order += format_text("%d ", c % 3 == 2 ? c + 100000 : c);
    }
    gates += "firstlap:\n" + order + "\nnormallap:\n" + order + "\n";
    ok = ok && write_file_text(dir + "timing_gates", gates);

    // Flaggers: the starter beside the gates, the lap board at the finish, and
    // warning flaggers before the blind landings.
    lap_point finish = at(80);
    std::string flaggers;
    // Adding dz and subtracting dx steps to the left of travel. The starter's two spots are 30 and
    // 40 ft out, beyond the 26 ft half width at the gates.
    flaggers += format_text("[ %f 0 %f ] [ %f 0 %f ] 6 0.5 1.5 @flagger/start-1.png @flagger/start-2.png "
                            "@flagger/start-3.png @flagger/start-4.png @flagger/start-5.png\n",
                            g.x + g.dz * 30, g.z - g.dx * 30, g.x + g.dz * 40, g.z - g.dx * 40);
    flaggers += format_text("[ %f 0 %f ] 6 0.5 @flagger/lap-1.png @flagger/lap-2.png @flagger/lap-3.png "
                            "@flagger/lap-4.png\n",
                            finish.x + finish.dz * 22, finish.z - finish.dx * 22);
    // Each flagger stands 10 ft before the foot of a ramp in the jumps table, so these distances
    // must move with it.
    for (float s : {320.0f, 1380.0f, 2070.0f}) {
        lap_point p = at(s);
        // Finds the checkpoint last passed before s. On a lap of 2400 ft, 1380 gives 6.5 and so
        // the pair 6 and 7; the remainder turns a following 12 into 0.
        int c = static_cast<int>((s - 80.0f) / length * checkpoint_count);
        flaggers += format_text("[ %f 0 %f ] 6 0.5 %d %d -1 -1 @flagger/flag-yellow.png @flagger/flag-waving.png\n",
                                p.x - p.dz * 22, p.z + p.dx * 22, c, (c + 1) % checkpoint_count);
    }
    ok = ok && write_file_text(dir + "flaggers", flaggers);

    // Trees around the field, away from the track.
    lap_index index(lap, 1024.0f, 32.0f);
    std::string billboards;
    // Tries up to 2000 spots and stops at 160 trees. Spots too near the track use up a try without
    // counting as placed.
    for (int k = 0, placed = 0; k < 2000 && placed < 160; k++) {
        // Position, height and kind are hashed from k with different second arguments, so they
        // vary independently and repeat on each run. Trees keep 40 ft inside the field's edges.
        float x = 40 + 944 * hash_noise(k, 1, 51), z = 40 + 944 * hash_noise(k, 2, 51), d2;
        // An index of -1 means no lap point within at least 64 ft, which already satisfies the 60
        // ft clearance. Raising the clearance past 64 would need larger buckets.
        if (index.nearest(x, z, &d2) >= 0 && d2 < 60 * 60)
            continue;
        float height = 22 + 16 * hash_noise(k, 3, 51);
        billboards += format_text("[ %f 0 %f ] %f 0.55 %s\n", x, z, height,
                                  hash_noise(k, 4, 51) < 0.6f ? "@trees/pine.png" : "@trees/oak.png");
        placed++;
    }
    ok = ok && write_file_text(dir + "billboards", billboards);

    // Hay bales on the outside of the turns and a marquee by the start.
    std::string statues;
    // Every sixth point puts bales about 12 ft apart along a turn.
    for (size_t k = 0; k < lap.size(); k += 6) {
        const lap_point &p = lap[k], &ahead = lap[(k + 8) % lap.size()];
        float turn = p.dx * ahead.dz - p.dz * ahead.dx;
        // A sine of 0.06 over 16 ft matches a radius of roughly 267 ft, so gentler bends get no
        // bales. The start straight is also left clear.
        if (std::fabs(turn) < 0.06f || p.s < 250)
            continue;
        // A right turn gives -1, which places the bale to the left, 5 ft beyond the track's edge.
        float outside = turn > 0 ? -1.0f : 1.0f, off = playable_half_width(p.s) + 5.0f;
        float x = p.x - p.dz * off * outside, z = p.z + p.dx * off * outside;
        statues += format_text("[ %f 0 %f ] %f @statues/haybale.qm @statues/haybale.png @statues/haybale.shp\n", x, z,
                               std::atan2(-p.dx, -p.dz));
    }
    // Stands 60 ft to the left of the gates, farther out than the starter, and shares the gates'
    // angle.
    statues += format_text("[ %f 0 %f ] %f @statues/marquee.qm @statues/marquee.png null\n", g.x + g.dz * 60,
                           g.z - g.dx * 60, angle);
    ok = ok && write_file_text(dir + "statues", statues);

    // Painted start line and a sponsor banner on the ground by the finish.
    ok = ok && write_file_text(dir + "decals",
                               format_text("[ %f %f ] %f 2 12 @decals/startline.png\n", finish.x, finish.z,
                                           std::atan2(finish.dx, finish.dz)));
    return ok;
}
