// Ticks per second of 40 bikes riding on the sample track (rabbithill), and
// of a bare ODE world with the same bodies, joints and number of per-tick
// contact joints: the ratio is the cost of the program's own contacts and
// physics on top of ODE's solver.
#include "game/game.h"
#include "sim/sim.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int bike_count = 40;

double riding_seconds_per_tick, bare_seconds_per_tick;
double contacts_per_tick;
bool track_ready;

// The game data: KR_HOME, else the build tree's sample data beside bench/.
bool find_game_data()
{
    if (getenv("KR_HOME")) return true;
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return false;
    auto data = exe.parent_path().parent_path() / "data";
    if (!std::filesystem::exists(data / "rabbithill" / "terrain.hf")) return false;
    setenv("KR_HOME", data.c_str(), 1);
    return true;
}

bool load_sample_track()
{
    if (track_ready) return true;
    if (!find_game_data()) return false;
    char home[] = "/tmp/kestrun-bench-XXXXXX";
    if (!mkdtemp(home)) return false;
    setenv("XDG_DATA_HOME", home, 1);
    track_dir = "rabbithill";
    track_ready = load_track() != 0;
    return track_ready;
}

// Puts a bike at rest at (x, z) on the ground, turned by yaw about the vertical.
void pose_bike(rider *r, float x, float z, float yaw)
{
    const bike_spec &s = r->spec;
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 1, 0, yaw);
    float ground = terrain_height(track_terrain, x, z);
    double lift = ground + 0.5 - (s.rear_wheel.position[1] - s.rear_wheel.torus_radius - s.rear_wheel.tube_radius);
    for (int i = 0; i < rider_body_count; ++i) {
        dBodyID b = r->bodies[i];
        const dReal *p = dBodyGetPosition(b);
        double rel[3] = {p[0] - s.frame_position[0], p[1] - s.frame_position[1], p[2] - s.frame_position[2]};
        dBodySetPosition(b, x + R[0] * rel[0] + R[1] * rel[1] + R[2] * rel[2],
                         lift + s.frame_position[1] + rel[1],
                         z + R[8] * rel[0] + R[9] * rel[1] + R[10] * rel[2]);
        dBodySetRotation(b, R);
    }
}

std::vector<rider *> make_field(dWorldID world)
{
    dWorldID saved = ode_world;
    ode_world = world;
    std::vector<rider *> field;
    // A grid of bikes behind the start line, heading for the first checkpoint.
    float start[3] = {300, 0, 165}, target[3] = {337, 0, 163};
    if (start_gate_count > 0) memcpy(start, start_gate_positions[0], sizeof start);
    if (checkpoint_count > 0) memcpy(target, checkpoints[0].position, sizeof target);
    float dx = target[0] - start[0], dz = target[2] - start[2];
    float yaw = std::atan2(dx, dz) + (float)M_PI; // the bike's -z axis towards the target
    float length = std::sqrt(dx * dx + dz * dz);
    float fx = dx / length, fz = dz / length;
    for (int k = 0; k < bike_count; ++k) {
        char number[8];
        snprintf(number, sizeof number, "%d", k + 1);
        rider *r = create_bike(bike_specs[k % bike_spec_count]->name, k, number, nullptr, nullptr, nullptr, nullptr);
        float across = (float)(k % 10 - 4.5) * 4.0f, back = (float)(k / 10) * 9.0f + 10.0f;
        pose_bike(r, start[0] - fx * back + fz * across, start[2] - fz * back - fx * across, yaw);
        set_rider_auto_shift(r, 1);
        set_rider_auto_dab(r, 1);
        field.push_back(r);
    }
    ode_world = saved;
    return field;
}

void ride_controls(rider *r, int32_t tick)
{
    set_rider_clutch(r, 1);
    set_rider_throttle(r, 0.6f);
    set_rider_steer(r, 0.3f * std::sin((tick + r->slot * 37) * 0.01f));
}

// The joints made for this tick, each counted once.
int count_tick_joints(const std::vector<rider *> &field)
{
    static std::unordered_set<dJointID> seen;
    seen.clear();
    for (rider *r : field)
        for (dBodyID b : r->bodies)
            for (int i = 0, n = dBodyGetNumJoints(b); i < n; ++i) {
                dJointID j = dBodyGetJoint(b, i);
                int type = dJointGetType(j);
                if (type == dJointTypeContact || type == dJointTypeAMotor) seen.insert(j);
            }
    return (int)seen.size();
}

void riding_40_bikes(benchmark::State &state)
{
    if (!load_sample_track()) {
        state.SkipWithError("no sample track (build the sample data or set KR_HOME)");
        return;
    }
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, -32, 0);
    ode_world = world;
    contact_group = dJointGroupCreate(0);
    std::vector<rider *> field = make_field(world);
    race_tick = 0;
    start_tick = 0;
    long long contacts = 0, ticks = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (rider *r : field) collide_rider_with_statues(r);
        for (size_t i = 0; i < field.size(); ++i)
            for (size_t j = i + 1; j < field.size(); ++j) collide_riders(field[i], field[j], 0);
        state.PauseTiming();
        contacts += count_tick_joints(field);
        state.ResumeTiming();
        dWorldStep(world, tick_length);
        dJointGroupEmpty(contact_group);
        for (rider *r : field) {
            ride_controls(r, race_tick);
            update_rider_physics(r, 1);
        }
        race_tick += 1;
        ++ticks;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    riding_seconds_per_tick = seconds / (double)ticks;
    contacts_per_tick = (double)contacts / (double)ticks;
    state.counters["ticks_per_second"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
    state.counters["joints_per_tick"] = contacts_per_tick;
    for (rider *r : field) destroy_bike(r);
    dJointGroupDestroy(contact_group);
    dWorldDestroy(world);
    contact_group = nullptr;
    ode_world = nullptr;
}
BENCHMARK(riding_40_bikes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void bare_ode_40_bikes(benchmark::State &state)
{
    if (!load_sample_track() || contacts_per_tick <= 0) {
        state.SkipWithError("needs the riding benchmark first");
        return;
    }
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, -32, 0);
    dJointGroupID group = dJointGroupCreate(0);
    std::vector<rider *> field = make_field(world);
    int per_tick = (int)std::lround(contacts_per_tick);
    long long ticks = 0;
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The same number of soft contact joints, spread over the wheels.
        for (int k = 0; k < per_tick; ++k) {
            rider *r = field[(size_t)k % field.size()];
            dBodyID wheel = r->bodies[(k / bike_count) % 2 ? body_rear_wheel : body_front_wheel];
            const dReal *p = dBodyGetPosition(wheel);
            dContact c = {};
            c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1_1 | dContactApprox1_2;
            c.surface.mu = 1;
            c.surface.soft_erp = 0.5;
            c.surface.soft_cfm = 0.001;
            // Each joint of a wheel at its own point, so that none repeats another.
            double spread = 0.1 * (k / (2 * bike_count));
            c.geom.pos[0] = p[0] + spread;
            c.geom.pos[1] = p[1] - 1;
            c.geom.pos[2] = p[2] - spread;
            c.geom.normal[1] = 1;
            c.geom.depth = 0.01;
            dJointAttach(dJointCreateContact(world, group, &c), wheel, nullptr);
        }
        dWorldStep(world, tick_length);
        dJointGroupEmpty(group);
        ++ticks;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    bare_seconds_per_tick = seconds / (double)ticks;
    state.counters["ticks_per_second"] = benchmark::Counter((double)ticks, benchmark::Counter::kIsRate);
    state.counters["joints_per_tick"] = per_tick;
    dWorldSetGravity(world, 0, 0, 0);
    ode_world = world;
    for (rider *r : field) destroy_bike(r);
    ode_world = nullptr;
    dJointGroupDestroy(group);
    dWorldDestroy(world);
}
BENCHMARK(bare_ode_40_bikes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Two fields of the same 40 bikes, one with roost at full density and
// erosion at 100, one without, ticked in turn so that both see the same load
// on the machine. Each tick follows the race tick's order: roost before the
// world step, erosion after it, the particles moved last. Erosion digs the
// loaded track, so this runs after the benchmarks above.
double roost_seconds[2];
// Of the field with roost and erosion: emitting, eroding, moving the particles.
double part_seconds[3];

struct roost_field {
    dWorldID world;
    dJointGroupID group;
    std::vector<rider *> bikes;
};

// Runs `step`, timing it into part_seconds[part] for the field with roost.
template <class Step> void timed_part(bool roost_on, int part, Step step)
{
    if (!roost_on) {
        step();
        return;
    }
    auto begin = std::chrono::steady_clock::now();
    step();
    part_seconds[part] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void tick_roost_field(roost_field &f, bool roost_on)
{
    ode_world = f.world;
    contact_group = f.group;
    roost_density = roost_on ? 1000 : 0;
    erosion_amount = roost_on ? 100.0f : 0.0f;
    for (rider *r : f.bikes) collide_rider_with_statues(r);
    for (size_t i = 0; i < f.bikes.size(); ++i)
        for (size_t j = i + 1; j < f.bikes.size(); ++j) collide_riders(f.bikes[i], f.bikes[j], 0);
    timed_part(roost_on, 0, [&] {
        if (roost_on)
            for (rider *r : f.bikes) emit_roost(r, 1);
    });
    dWorldStep(f.world, tick_length);
    dJointGroupEmpty(f.group);
    timed_part(roost_on, 1, [&] {
        if (erosion_amount > 0)
            for (rider *r : f.bikes) apply_erosion(r);
    });
    for (rider *r : f.bikes) {
        ride_controls(r, race_tick);
        update_rider_physics(r, 1);
    }
    timed_part(roost_on, 2, [&] {
        if (roost_on) step_particles();
    });
}

void riding_40_bikes_roost_erosion(benchmark::State &state)
{
    if (!load_sample_track()) {
        state.SkipWithError("no sample track (build the sample data or set KR_HOME)");
        return;
    }
    int32_t saved_density = roost_density;
    float saved_erosion = erosion_amount;
    roost_field fields[2];
    for (roost_field &f : fields) {
        f.world = dWorldCreate();
        dWorldSetGravity(f.world, 0, -32, 0);
        f.group = dJointGroupCreate(0);
        f.bikes = make_field(f.world);
    }
    seed_random(1);
    reset_roost_particles();
    race_tick = 0;
    start_tick = 0;
    double seconds[2] = {0, 0};
    part_seconds[0] = part_seconds[1] = part_seconds[2] = 0;
    long long ticks = 0;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            auto begin = std::chrono::steady_clock::now();
            tick_roost_field(fields[k], k == 1);
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        race_tick += 1;
        ++ticks;
    }
    for (int k = 0; k < 2; ++k) roost_seconds[k] = seconds[k] / (double)ticks;
    int active = 0;
    for (particle *p = particles_active; p; p = p->next) ++active;
    state.counters["without_ticks_per_second"] = 1.0 / roost_seconds[0];
    state.counters["with_ticks_per_second"] = 1.0 / roost_seconds[1];
    state.counters["particles"] = active;
    state.counters["emit_us"] = part_seconds[0] / (double)ticks * 1e6;
    state.counters["erode_us"] = part_seconds[1] / (double)ticks * 1e6;
    state.counters["particles_us"] = part_seconds[2] / (double)ticks * 1e6;
    reset_roost_particles();
    roost_density = saved_density;
    erosion_amount = saved_erosion;
    for (roost_field &f : fields) {
        ode_world = f.world;
        for (rider *r : f.bikes) destroy_bike(r);
        dJointGroupDestroy(f.group);
        dWorldDestroy(f.world);
    }
    contact_group = nullptr;
    ode_world = nullptr;
}
BENCHMARK(riding_40_bikes_roost_erosion)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void print_roost_erosion_cost()
{
    if (roost_seconds[0] > 0 && roost_seconds[1] > 0)
        printf("40 bikes: %.0f ticks/s without roost and erosion, %.0f ticks/s with roost at 1000 and "
               "erosion at 100: they cost %.1f %% (goal: at most 10 %%)\n",
               1.0 / roost_seconds[0], 1.0 / roost_seconds[1],
               100.0 * (roost_seconds[1] / roost_seconds[0] - 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    dInitODE2(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (riding_seconds_per_tick > 0 && bare_seconds_per_tick > 0)
        printf("40 bikes: %.0f ticks/s riding, %.0f ticks/s bare ODE with %.0f joints per tick: the "
               "program costs %.2f times ODE alone\n",
               1.0 / riding_seconds_per_tick, 1.0 / bare_seconds_per_tick, contacts_per_tick,
               riding_seconds_per_tick / bare_seconds_per_tick);
    print_roost_erosion_cost();
    if (track_ready) free_track();
    const char *home = getenv("XDG_DATA_HOME");
    if (home && strncmp(home, "/tmp/kestrun-bench-", 19) == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    dCloseODE();
    return 0;
}
