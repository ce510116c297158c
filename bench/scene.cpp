// Frames per second of the sample track drawn at 1280 x 720: 40 riders
// spread along the lap, the chase camera on the first. Goal: at least a
// 60 Hz display's rate on llvmpipe. And the terrain's triangles per frame
// along the lap at the default "Ground Geometric Detail" against the
// full-resolution mesh (2 (S - 1)^2): goal, at least 5 times fewer.
#include "bench_support.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int rider_count = 40;
constexpr int32_t width = 1280, height = 720;

// Puts a bike at rest on the ground at (x, z), its -z axis along (dx, dz).
void place_bike(rider *r, float x, float z, float dx, float dz)
{
    // The spec gives the bike's undisturbed pose and the bodies' present positions are measured
    // against it, so this works on a bike fresh from create_bike. A second call would take its
    // offsets from bodies already moved and turned.
    const bike_spec &s = r->spec;
    dMatrix3 R;
    // A yaw of atan2(dx, dz) turns +z onto the direction, and the added half turn brings -z there
    // instead. With (dx, dz) = (0, 1) the yaw is pi and the bike faces +z.
    dRFromAxisAndAngle(R, 0, 1, 0, std::atan2(dx, dz) + M_PI);
    float ground = terrain_height(track_terrain, x, z);
    // The amount added to every height, so that the lowest point of the rear tyre, as placed by
    // the spec, ends 0.05 above the terrain height at (x, z).
    double lift = ground + 0.05 - (s.rear_wheel.position[1] - s.rear_wheel.torus_radius - s.rear_wheel.tube_radius);
    for (dBodyID b : r->bodies) {
        const dReal *p = dBodyGetPosition(b);
        // Each body keeps its offset from the frame, turned by R, so the bike moves as one rigid
        // piece and its joints stay together. Yaw leaves heights alone, so rel[1] is used
        // unturned. ODE pads matrix rows to four numbers, which is why the third row starts at
        // R[8].
        double rel[3] = {p[0] - s.frame_position[0], p[1] - s.frame_position[1], p[2] - s.frame_position[2]};
        dBodySetPosition(b, x + R[0] * rel[0] + R[1] * rel[1] + R[2] * rel[2], lift + s.frame_position[1] + rel[1],
                         z + R[8] * rel[0] + R[9] * rel[1] + R[10] * rel[2]);
        dBodySetRotation(b, R);
    }
}

// The lap's checkpoints in order; the riders stand at even steps along them.
std::vector<rider *> spread_riders_on_the_lap()
{
    std::vector<const float *> points;
    // The sequence holds the first lap followed by the normal lap, and both are walked. A null
    // sequence yields no points.
    for (int32_t i = 0; lap_sequence && i < first_lap_length + normal_lap_length; ++i) {
        // An entry of not_switch_point + 3 means checkpoint 3, just as a plain 3 does; an index
        // still out of range is dropped.
        int32_t c = lap_sequence[i] >= not_switch_point ? lap_sequence[i] - not_switch_point : lap_sequence[i];
        if (c >= 0 && c < checkpoint_count)
            points.push_back(checkpoints[c].position);
    }
    // Two points are the least that make a segment to stand on, so a straight of length 40 along x
    // replaces a missing lap.
    static const float centre[3] = {300, 0, 165}, ahead[3] = {340, 0, 165};
    if (points.size() < 2)
        points = {centre, ahead};
    std::vector<rider *> field;
    for (int k = 0; k < rider_count; ++k) {
        // The whole part picks the segment and the fraction the place on it: with 11 points, rider
        // 6 gets 1.5, halfway from point 1 to point 2. k / rider_count stays below 1, so points[i
        // + 1] exists. The steps are even in checkpoints, not in distance, so bikes crowd on short
        // segments.
        float at = (float)k / rider_count * (float)(points.size() - 1);
        size_t i = (size_t)at;
        float f = at - (float)i;
        const float *a = points[i], *b = points[i + 1];
        float x = a[0] + (b[0] - a[0]) * f, z = a[2] + (b[2] - a[2]) * f;
        char number[8];
        snprintf(number, sizeof number, "%d", k + 1);
        rider *r = create_bike(bike_specs[k % bike_spec_count]->name, k, number, nullptr, nullptr, nullptr, nullptr);
        place_bike(r, x, z, b[0] - a[0], b[2] - a[2]);
        riders[k] = r;
        rider_kinds[k] = k == 0 ? 0 : 2;
        field.push_back(r);
    }
    return field;
}

void scene_40_riders_1280x720(benchmark::State &state)
{
    if (!bench::find_game_data("rabbithill/terrain.hf")) {
        state.SkipWithError("no sample data (build it or set KR_HOME)");
        return;
    }
    window *w = open_gl_window("Kestrun scene benchmark", width, height, 32, 8, 24, 0, 0);
    if (!w) {
        state.SkipWithError("no display for a GL window");
        return;
    }
    load_gl_extensions();
    use_shader = build_shader_programs();
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    // Rows of pixels are tightly packed. At GL's default of 4, a row of five 3-byte pixels would
    // be taken as 16 bytes instead of 15.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    load_fonts();

    bench::use_temporary_user_folder();
    track_terrain = &terrain_storage;
    track_dir = "rabbithill";
    if (!load_track()) {
        state.SkipWithError("the sample track did not load");
        close_gl_window(w);
        return;
    }
    // create_bike builds its bodies in ode_world, so the world must exist before the field does.
    // The loop never steps it, and the bikes stay where they were placed.
    ode_world = dWorldCreate();
    contact_group = dJointGroupCreate(0);
    std::vector<rider *> field = spread_riders_on_the_lap();
    const float centre[3] = {0, 2.52f, 0.52f};
    window_width = width;
    window_height = height;

    long long frames = 0;
    double triangles = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        frame_info *frame = begin_frame(w);
        // Without a frame the scene is still drawn and counted, at the last known window size, but
        // end_frame is left out.
        if (frame) {
            window_width = frame->width;
            window_height = frame->height;
        }
        set_projection((float)window_width, (float)window_height, fov);
        draw_chase_camera(field[0], centre);
        // GL only queues commands; waiting here charges the drawing to the frame that asked for
        // it.
        glFinish();
        if (frame)
            end_frame(w);
        // This runs inside the timed loop, so its cost is part of the fps figure.
        refresh_terrain_lod(track_terrain);
        triangles += track_terrain->lod.triangle_count;
        ++race_tick;
        ++frames;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["fps"] = (double)frames / seconds;
    state.counters["riders"] = (double)field.size();
    state.counters["terrain_triangles"] = triangles / (double)frames;

    // The global slots are emptied first so that none points at a destroyed bike. The bikes then
    // go before the world that holds their bodies, and the shader programs before the window that
    // owns their GL context.
    for (int k = 0; k < rider_count; ++k)
        riders[k] = nullptr;
    for (rider *r : field)
        destroy_bike(r);
    free_track();
    dJointGroupDestroy(contact_group);
    dWorldDestroy(ode_world);
    delete_shader_programs();
    close_gl_window(w);
    bench::remove_temporary_user_folder();
}
// The library may call the function several times with growing iteration counts until 3 seconds
// are filled, so each call must build and release everything itself.
BENCHMARK(scene_40_riders_1280x720)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The lap as the checkpoints' positions, one lap of the normal sequence.
std::vector<std::array<float, 3>> lap_points()
{
    std::vector<std::array<float, 3>> points;
    // With 12 first-lap entries and 10 normal ones, entries 12 to 21 are read. A normal lap of one
    // entry or none falls back to the first lap, from entry 0.
    const int32_t first = normal_lap_length > 1 ? first_lap_length : 0;
    const int32_t count = normal_lap_length > 1 ? normal_lap_length : first_lap_length;
    for (int32_t k = 0; lap_sequence && k < count; k++) {
        int32_t index = lap_sequence[first + k];
        if (index >= not_switch_point)
            index -= not_switch_point;
        if (index >= 0 && index < checkpoint_count)
            points.push_back({checkpoints[index].position[0], checkpoints[index].position[1],
                              checkpoints[index].position[2]});
    }
    return points;
}

// A point `d` ft along the closed lap, on the ground.
void lap_point(const std::vector<std::array<float, 3>> &lap, double d, float out[3])
{
    // Lengths are horizontal and include the segment from the last point back to the first. On a
    // square with sides of 100, d = 450 wraps to 50. d must not be negative, and an empty lap
    // leaves `out` unwritten.
    double total = 0;
    for (size_t k = 0; k < lap.size(); k++)
        total += std::hypot(lap[(k + 1) % lap.size()][0] - lap[k][0], lap[(k + 1) % lap.size()][2] - lap[k][2]);
    d = total > 0 ? std::fmod(d, total) : 0;
    for (size_t k = 0; k < lap.size(); k++) {
        const auto &a = lap[k], &b = lap[(k + 1) % lap.size()];
        double length = std::hypot(b[0] - a[0], b[2] - a[2]);
        // The last segment is accepted whatever remains of d, since rounding can leave slightly
        // more than its length; fmin then holds the point at its end. Repeated checkpoints give
        // length 0, and s = 0 avoids the division.
        if (d <= length || k + 1 == lap.size()) {
            double s = length > 0 ? std::fmin(d / length, 1.0) : 0;
            out[0] = (float)(a[0] + s * (b[0] - a[0]));
            out[2] = (float)(a[2] + s * (b[2] - a[2]));
            out[1] = terrain_height(track_terrain, out[0], out[2]);
            return;
        }
        d -= length;
    }
}

// The camera 6 ft above the lap, riding it at 40 ft/s at 30 frames a
// second and looking 30 ft ahead; the scene draws the terrain alone.
void terrain_along_the_lap_1280x720(benchmark::State &state)
{
    if (!bench::find_game_data("rabbithill/terrain.hf")) {
        state.SkipWithError("no sample data (build it or set KR_HOME)");
        return;
    }
    window *w = open_gl_window("Kestrun scene benchmark", width, height, 32, 8, 24, 0, 0);
    if (!w) {
        state.SkipWithError("no display for a GL window");
        return;
    }
    load_gl_extensions();
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    bench::use_temporary_user_folder();
    track_terrain = &terrain_storage;
    ground_detail_scale = 0.125f / 70.0f;
    track_dir = "rabbithill";
    std::vector<std::array<float, 3>> lap;
    // The order matters: lap_points reads the checkpoints that load_track fills, and || calls it
    // only after a successful load.
    if (!load_track() || (lap = lap_points()).size() < 2) {
        state.SkipWithError("the sample track or its lap did not load");
        close_gl_window(w);
        return;
    }
    window_width = width;
    window_height = height;
    terrain *t = track_terrain;
    double distance = 0, triangles = 0;
    long long frames = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        float eye[3], ahead[3];
        lap_point(lap, distance, eye);
        lap_point(lap, distance + 30, ahead);
        eye[1] += 6;
        // On flat ground the view thus drops 4 ft over 30, about 8 degrees below level.
        ahead[1] += 2;
        // Rotation columns: right, up, back.
        float back[3] = {eye[0] - ahead[0], eye[1] - ahead[1], eye[2] - ahead[2]};
        float l = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
        for (float &v : back)
            v /= l;
        // The cross product of world up and back. It is shorter than 1 whenever the view tilts,
        // hence the scaling below. With back = (0, 0, 1) it gives right = (1, 0, 0), and back
        // cross right then gives up = (0, 1, 0).
        float right[3] = {back[2], 0, -back[0]};
        float r = std::hypot(right[0], right[2]);
        right[0] /= r;
        right[2] /= r;
        float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                       back[0] * right[1] - back[1] * right[0]};
        float rotation[9];
        for (int k = 0; k < 3; k++) {
            rotation[3 * k] = right[k];
            rotation[3 * k + 1] = up[k];
            rotation[3 * k + 2] = back[k];
        }
        frame_info *frame = begin_frame(w);
        draw_scene(eye, rotation, fov, -1);
        glFinish();
        if (frame)
            end_frame(w);
        refresh_terrain_lod(t);
        triangles += t->lod.triangle_count;
        ++frames;
        // A fixed 1.33 ft per frame, whatever the real frame rate, so that frame n shows the same
        // view on every machine. A faster one covers more of the lap.
        distance += 40.0 / 30.0;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // A side of S samples has S - 1 cells, each of two triangles: 513 samples would give 2 * 512 *
    // 512 = 524288. It is read before free_track releases the terrain.
    const double cells = (double)(t->samples - 1);
    state.counters["fps"] = (double)frames / seconds;
    state.counters["terrain_triangles"] = triangles / (double)frames;
    state.counters["full_triangles"] = 2 * cells * cells;
    free_track();
    close_gl_window(w);
    bench::remove_temporary_user_folder();
}
BENCHMARK(terrain_along_the_lap_1280x720)->Unit(benchmark::kMillisecond)->MinTime(5.0);

} // namespace

int main(int argc, char **argv)
{
    // ODE must be initialised before any benchmark creates a world, and is closed only after the
    // last one has destroyed its own.
    dInitODE2(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dCloseODE();
    return 0;
}
