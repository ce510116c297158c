// The mesh builder and the .qm writer.
#include "sample_data/mesh.h"
#include "sample_data/sample_data.h"

#include <cmath>

namespace {

// Builds indexed triangle meshes out of simple solids, paints a texture to match and writes a mesh
// as text. Each primitive appends its points through vertex(), which stamps the current bone and
// texture column on them, then joins them through triangle(), directly or by way of grid(). Set
// bone and column before calling a primitive, since points already added keep theirs. Vertices are
// only appended, so an index stays valid and a primitive finds its first point from the count
// before it starts.
constexpr float pi = 3.14159265f;

vec3 add(vec3 a, vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
vec3 sub(vec3 a, vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 scale(vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(vec3 a, vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
vec3 cross(vec3 a, vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
vec3 normalise(vec3 a)
{
    float l = std::sqrt(dot(a, a));
    // A zero vector has no direction, so it becomes straight up instead of dividing by zero.
    return l > 0 ? scale(a, 1.0f / l) : vec3{0, 1, 0};
}

} // namespace

int mesh::vertex(vec3 p, vec3 n, float s, float t)
{
    float u, v;
    if (column < 0) {
        u = s;
        v = t;
    } else {
        // Uses only the middle half of the band, keeping clear of the neighbouring materials:
        // column 2 gives u from 2.25 / 8 to 2.75 / 8.
        u = (static_cast<float>(column) + 0.25f + 0.5f * s) / texture_columns;
        v = 0.1f + 0.8f * t;
    }
    n = normalise(n);
    for (float x : {p[0], p[1], p[2], n[0], n[1], n[2], u, v})
        vertices.push_back(x);
    // One entry per vertex, in step with the groups of 8 floats; qm_text() looks it up by vertex
    // number.
    vertex_bones.push_back(bone);
    return static_cast<int>(vertices.size() / 8) - 1;
}

void mesh::triangle(int a, int b, int c)
{
    auto position = [this](int i) { return vec3{vertices[i * 8], vertices[i * 8 + 1], vertices[i * 8 + 2]}; };
    auto normal = [this](int i) { return vec3{vertices[i * 8 + 3], vertices[i * 8 + 4], vertices[i * 8 + 5]}; };
    // Perpendicular to the triangle, with a length of twice its area.
    vec3 face = cross(sub(position(b), position(a)), sub(position(c), position(a)));
    // Drops triangles with next to no area, whose direction means nothing, such as slivers where
    // an ellipsoid narrows to its pole.
    if (dot(face, face) < 1e-14f)
        return;
    // A face pointing against the sum of its vertex normals is turned over, so callers may pass
    // corners in either order as long as the normals point outward.
    if (dot(face, add(add(normal(a), normal(b)), normal(c))) < 0)
        std::swap(b, c);
    triangles.insert(triangles.end(), {a, b, c});
}

void mesh::grid(int first, int rows, int columns)
{
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < columns; j++) {
            // Vertices must lie row by row, columns + 1 to a row. With first 0, 12 columns, i = 1
            // and j = 2, the cell's corners are 15, 16, 28 and 29.
            int a = first + i * (columns + 1) + j, b = a + 1, d = a + columns + 1, e = d + 1;
            triangle(a, b, e);
            triangle(a, e, d);
        }
}

void mesh::box(vec3 c, vec3 h)
{
    for (int axis = 0; axis < 3; axis++)
        for (int sign = -1; sign <= 1; sign += 2) {
            int u = (axis + 1) % 3, w = (axis + 2) % 3;
            vec3 n{0, 0, 0};
            n[axis] = static_cast<float>(sign);
            // Each face gets four vertices of its own, because a shared corner could hold only one
            // normal and the edges would look rounded.
            int corners[4];
            for (int k = 0; k < 4; k++) {
                vec3 p = c;
                p[axis] += sign * h[axis];
                // k walks round the rim as (-, -), (+, -), (+, +), (-, +), so corners 0 and 2 are
                // always a diagonal to split on.
                p[u] += (k == 1 || k == 2 ? 1 : -1) * h[u];
                p[w] += (k >= 2 ? 1 : -1) * h[w];
                corners[k] = vertex(p, n, k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
            }
            triangle(corners[0], corners[1], corners[2]);
            triangle(corners[0], corners[2], corners[3]);
        }
}

void mesh::ellipsoid(vec3 c, vec3 r, int rings, int segments)
{
    int first = static_cast<int>(vertices.size() / 8);
    for (int i = 0; i <= rings; i++) {
        float phi = -pi / 2 + pi * static_cast<float>(i) / rings;
        // The last column repeats the first one's positions with s = 1; reusing column 0 would run
        // the whole texture backwards across the closing cell.
        for (int j = 0; j <= segments; j++) {
            float theta = 2 * pi * static_cast<float>(j) / segments;
            vec3 d{std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta)};
            vec3 p{c[0] + r[0] * d[0], c[1] + r[1] * d[1], c[2] + r[2] * d[2]};
            // Dividing by the radii tilts the normal to suit a stretched surface; vertex()
            // restores unit length. No radius may be zero.
            vec3 n{d[0] / r[0], d[1] / r[1], d[2] / r[2]};
            vertex(p, n, static_cast<float>(j) / segments, static_cast<float>(i) / rings);
        }
    }
    grid(first, rings, segments);
}

void mesh::cylinder(vec3 from, vec3 to, float r0, float r1, int segments, bool caps)
{
    vec3 axis = normalise(sub(to, from));
    // Any direction not nearly parallel to the axis will do; an upright cylinder takes x, as its
    // cross product with y would vanish.
    vec3 helper = std::fabs(axis[1]) < 0.9f ? vec3{0, 1, 0} : vec3{1, 0, 0};
    vec3 a = normalise(cross(axis, helper)), b = cross(axis, a);
    int first = static_cast<int>(vertices.size() / 8);
    for (int j = 0; j <= segments; j++) {
        // The half-step turn puts flat sides, not edges, towards a: four segments have corners at
        // 45, 135, 225 and 315 degrees.
        float theta = 2 * pi * static_cast<float>(j) / segments + pi / segments;
        vec3 radial = add(scale(a, std::cos(theta)), scale(b, std::sin(theta)));
        vertex(add(from, scale(radial, r0)), radial, static_cast<float>(j) / segments, 0);
        vertex(add(to, scale(radial, r1)), radial, static_cast<float>(j) / segments, 1);
    }
    for (int j = 0; j < segments; j++) {
        // Points alternate between the two ends, so p and p + 1 form one edge along the side and p
        // + 2 and p + 3 the next.
        int p = first + 2 * j;
        triangle(p, p + 2, p + 3);
        triangle(p, p + 3, p + 1);
    }
    if (!caps)
        return;
    for (int end = 0; end < 2; end++) {
        vec3 centre = end ? to : from;
        float r = end ? r1 : r0;
        vec3 n = end ? axis : scale(axis, -1);
        // Caps need new vertices, since their normals run along the axis while those of the side
        // point outward.
        int middle = vertex(centre, n, 0.5f, 0.5f);
        int ring = static_cast<int>(vertices.size() / 8);
        for (int j = 0; j < segments; j++) {
            float theta = 2 * pi * static_cast<float>(j) / segments + pi / segments;
            vec3 radial = add(scale(a, std::cos(theta)), scale(b, std::sin(theta)));
            vertex(add(centre, scale(radial, r)), n, 0.5f + 0.5f * std::cos(theta), 0.5f + 0.5f * std::sin(theta));
        }
        // Unlike the side, the cap ring has no repeated point, so the last triangle wraps round to
        // ring + 0.
        for (int j = 0; j < segments; j++)
            triangle(middle, ring + j, ring + (j + 1) % segments);
    }
}

void mesh::torus(vec3 c, float major, float minor, int segments, int sides, float width)
{
    int first = static_cast<int>(vertices.size() / 8);
    for (int i = 0; i <= segments; i++) {
        float theta = 2 * pi * static_cast<float>(i) / segments;
        for (int j = 0; j <= sides; j++) {
            float phi = 2 * pi * static_cast<float>(j) / sides;
            vec3 n{std::sin(phi), std::cos(phi) * std::cos(theta), std::cos(phi) * std::sin(theta)};
            float ring = major + minor * std::cos(phi);
            // width stretches the tube along x alone: minor 0.5 and width 2 reach 1 to either
            // side, while the tube stays 0.5 thick radially.
            vec3 p{c[0] + width * minor * std::sin(phi), c[1] + ring * std::cos(theta), c[2] + ring * std::sin(theta)};
            vertex(p, n, static_cast<float>(j) / sides, static_cast<float>(i) / segments);
        }
    }
    grid(first, segments, sides);
}

void mesh::arc_band(vec3 c, float r, float a0, float a1, float half_width, float thickness, int segments)
{
    // Outer face, inner face and the two side faces, each a strip along the arc.
    for (int face = 0; face < 4; face++) {
        // Starting afresh for each face keeps the edges between them sharp. The two ends of the
        // arc stay open.
        int first = static_cast<int>(vertices.size() / 8);
        for (int i = 0; i <= segments; i++) {
            float a = a0 + (a1 - a0) * static_cast<float>(i) / segments;
            vec3 radial{0, std::cos(a), -std::sin(a)};
            for (int edge = 0; edge < 2; edge++) {
                float rr = r, x = 0;
                vec3 n = radial;
                if (face == 0) {
                    rr = r + thickness, x = edge ? half_width : -half_width;
                } else if (face == 1) {
                    rr = r, x = edge ? half_width : -half_width, n = scale(radial, -1);
                } else {
                    // Side faces hold x still and step from the inner to the outer radius; the two
                    // faces above hold the radius and step across x.
                    x = face == 2 ? -half_width : half_width, rr = edge ? r + thickness : r;
                    n = {face == 2 ? -1.0f : 1.0f, 0, 0};
                }
                vertex(add(c, vec3{x, rr * radial[1], rr * radial[2]}), n, static_cast<float>(edge),
                       static_cast<float>(i) / segments);
            }
        }
        for (int i = 0; i < segments; i++) {
            int k = first + 2 * i;
            triangle(k, k + 1, k + 3);
            triangle(k, k + 3, k + 2);
        }
    }
}

void mesh::quad(vec3 a, vec3 b, vec3 c, vec3 d)
{
    // Column -1 makes vertex() pass s and t through unchanged; the caller's column is put back for
    // the primitives that follow.
    int saved = column;
    column = -1;
    // The corner order picks the visible side, as triangle() winds both halves to agree with this
    // normal.
    vec3 n = normalise(cross(sub(b, a), sub(d, a)));
    int i = vertex(a, n, 0, 0), j = vertex(b, n, 1, 0), k = vertex(c, n, 1, 1), l = vertex(d, n, 0, 1);
    triangle(i, j, k);
    triangle(i, k, l);
    column = saved;
}

std::vector<uint8_t> band_texture(const std::vector<band_colour> &bands, int size, uint32_t seed, int stripe_band,
                                  int grain_step)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 3);
    // Must not come out as zero, so size has to be at least texture_columns; 128 gives bands of 16
    // pixels.
    int width = size / texture_columns;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            int k = x / width;
            // Columns without a colour of their own are filled with mid grey.
            band_colour c = k < static_cast<int>(bands.size()) ? bands[static_cast<size_t>(k)] : band_colour{128, 128, 128};
            if (k == stripe_band && x % width > width / 3 && x % width < 2 * width / 3)
                c = {245, 245, 245};
            float grain = 0.88f + 0.24f * hash_noise(x / grain_step, y, seed);
            uint8_t *p = &pixels[(static_cast<size_t>(y) * size + x) * 3];
            // Grain can brighten by up to 1.12, taking 245 to about 274, which would not fit a
            // byte without the cap.
            p[0] = static_cast<uint8_t>(std::fmin(255.0f, c.r * grain));
            p[1] = static_cast<uint8_t>(std::fmin(255.0f, c.g * grain));
            p[2] = static_cast<uint8_t>(std::fmin(255.0f, c.b * grain));
        }
    return pixels;
}

std::string qm_text(const mesh &m, float shininess)
{
    std::string text = m.bones ? format_text("QM2\n%d rider\n", m.bones) : std::string("QM1\n");
    size_t count = m.vertices.size() / 8;
    text += format_text("%g 1 0.3 0.3 0.3 %zu %zu\n", shininess, count, m.triangles.size() / 3);
    for (size_t i = 0; i < count; i++) {
        const float *v = &m.vertices[i * 8];
        text += format_text("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
        // One weight per bone, 1 for the vertex's own: bone 1 of 3 writes 0 1 0. A rigid mesh adds
        // nothing here.
        for (int b = 0; b < m.bones; b++)
            text += b == m.vertex_bones[i] ? " 1" : " 0";
        text += "\n";
    }
    for (size_t t = 0; t < m.triangles.size(); t += 3)
        text += format_text("%d %d %d\n", m.triangles[t], m.triangles[t + 1], m.triangles[t + 2]);
    return text;
}
