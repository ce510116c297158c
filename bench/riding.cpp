// What a race costs: computer riders racing the sample track (rabbithill)
// from the starting grid through step_race, timed over a fixed number of
// ticks after the gate drop, at 40 and 160 riders; with the share of the
// tick spent in dWorldStep. Beside it, in the same run, the same bikes from
// the same state at the drop in a world whose contacts come from ODE's own
// heightfield and sphere collision, stepped by the same dWorldStep and fed
// the controls the computer riders gave: the peer built from ODE alone.
// Last, the cost of roost and erosion on 40 bikes.
#include "race_support.h"
#include "game/game.h"
#include "game/main_state.h"
#include "game/race_control.h"
#include "game/settings.h"
#include "sim/sim.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The bench links with --wrap=dWorldStep, so that every world step of the
// race, deep inside step_race, is timed here.
extern "C" int __real_dWorldStep(dWorldID world, dReal step);
extern "C" void __real__Z27collide_riders_with_statuesPKP5rideri(rider *const *list, int32_t n);

namespace {

double world_step_seconds, terrain_contact_seconds;

double seconds_since(std::chrono::steady_clock::time_point begin)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace

extern "C" int __wrap_dWorldStep(dWorldID world, dReal step)
{
    auto begin = std::chrono::steady_clock::now();
    int result = __real_dWorldStep(world, step);
    world_step_seconds += seconds_since(begin);
    return result;
}

extern "C" void __wrap__Z27collide_riders_with_statuesPKP5rideri(rider *const *list, int32_t n)
{
    auto begin = std::chrono::steady_clock::now();
    __real__Z27collide_riders_with_statuesPKP5rideri(list, n);
    terrain_contact_seconds += seconds_since(begin);
}

namespace {

constexpr int32_t seed_tick = 4242;
constexpr int32_t timed_ticks = 1024;
constexpr double ticks_per_real_second = 128.0;



// `count` computer riders on the grid; past the roster's 80 robots the extra
// riders are made here, on the grid like the others. The race stands at the
// gate drop on return.
void start_race(int32_t count)
{
    bench::start_grid_race(count, seed_tick, 0);
    while (race_tick < start_tick)
        step_race();
}

// One body's state, to start the other world's bike where the race's was.
struct body_state {
    dReal position[3], quaternion[4], velocity[3], spin[3];
};

struct bike_snapshot {
    const char *name;
    int32_t slot, gear;
    body_state bodies[rider_body_count];
};

std::vector<bike_snapshot> snapshot_field()
{
    std::vector<bike_snapshot> field;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        rider *r = riders[slot];
        if (!r)
            continue;
        bike_snapshot s = {r->spec.name, slot, r->gear, {}};
        for (int i = 0; i < rider_body_count; i++) {
            dBodyID b = r->bodies[i];
            memcpy(s.bodies[i].position, dBodyGetPosition(b), sizeof s.bodies[i].position);
            memcpy(s.bodies[i].quaternion, dBodyGetQuaternion(b), sizeof s.bodies[i].quaternion);
            memcpy(s.bodies[i].velocity, dBodyGetLinearVel(b), sizeof s.bodies[i].velocity);
            memcpy(s.bodies[i].spin, dBodyGetAngularVel(b), sizeof s.bodies[i].spin);
        }
        field.push_back(s);
    }
    return field;
}

struct race_timing {
    double seconds, step_seconds, joints_per_tick, contact_seconds;
};

// The race from the drop for `timed_ticks` ticks with `threads` searching;
// the controls of every tick go on the tape when one is given.
race_timing timed_race(int32_t count, int32_t threads, std::vector<bike_snapshot> *at_drop,
                       std::vector<bench::recorded_controls> *tape)
{
    start_contact_workers(threads);
    start_race(count);
    if (at_drop)
        *at_drop = snapshot_field();
    if (tape)
        tape->clear();
    race_timing timing = {0, 0, 0, 0};
    world_step_seconds = 0;
    terrain_contact_seconds = 0;
    for (int32_t k = 0; k < timed_ticks; k++) {
        auto begin = std::chrono::steady_clock::now();
        step_race();
        timing.seconds += seconds_since(begin);
        if (tape)
            for (rider *r : riders)
                if (r)
                    tape->push_back(bench::record_of(r));
    }
    timing.step_seconds = world_step_seconds;
    timing.contact_seconds = terrain_contact_seconds;
    start_contact_workers(default_contact_threads());
    return timing;
}

// ---------------------------------------------------------------------------
// The peer from ODE alone: a heightfield geom for the ground, a sphere for
// each tyre and each sphere of the part shapes, dSpaceCollide for every
// contact, soft contact joints, and the same dWorldStep.

struct ode_only_world {
    int64_t joints;
    dWorldID world;
    dJointGroupID group;
    dSpaceID space;
    dHeightfieldDataID heights;
    dGeomID ground;
    std::vector<rider *> bikes;
};

// Geom data: the bike's index plus one; the ground has none.
void *bike_tag(size_t bike)
{
    return (void *)(uintptr_t)(bike + 1);
}

void soft_surface(dContact &c, double spring, double damper, double mu)
{
    double h = tick_length, sum = h * spring + damper;
    c.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
    c.surface.mu = mu;
    c.surface.soft_erp = h * spring / sum;
    c.surface.soft_cfm = 1.0 / sum;
}

void near_geoms(void *data, dGeomID a, dGeomID b)
{
    ode_only_world &w = *(ode_only_world *)data;
    uintptr_t ta = (uintptr_t)dGeomGetData(a), tb = (uintptr_t)dGeomGetData(b);
    if (ta == tb)
        return; // parts of one bike, or the ground with itself
    dContact contacts[1];
    memset(contacts, 0, sizeof contacts);
    int n = dCollide(a, b, 1, &contacts[0].geom, sizeof(dContact));
    bool tyre = dGeomGetClass(a) == dSphereClass && dGeomGetCategoryBits(a) == 2;
    tyre = tyre || (dGeomGetClass(b) == dSphereClass && dGeomGetCategoryBits(b) == 2);
    for (int k = 0; k < n; k++) {
        dContact &c = contacts[k];
        if (ta && tb)
            soft_surface(c, 2500, 250, 0.5);
        else if (tyre)
            soft_surface(c, 13000, 1350, 1.2);
        else
            soft_surface(c, 2500, 250, 0.8);
        dJointAttach(dJointCreateContact(w.world, w.group, &c), dGeomGetBody(a), dGeomGetBody(b));
        w.joints++;
    }
}

void add_shape_geoms(dSpaceID space, const collision_shape *shape, dBodyID body, void *tag)
{
    if (!shape)
        return;
    const collision_shape *frame = shape->template_shape ? shape->template_shape : shape;
    for (int32_t i = 0; i < shape->sphere_count; i++) {
        const shape_sphere &s = frame->spheres[i];
        dGeomID g = dCreateSphere(space, s.radius);
        dGeomSetBody(g, body);
        dGeomSetOffsetPosition(g, s.centre[0], s.centre[1], s.centre[2]);
        dGeomSetData(g, tag);
        dGeomSetCategoryBits(g, 1);
    }
}

ode_only_world make_ode_only_world(const std::vector<bike_snapshot> &field)
{
    ode_only_world w = {};
    w.world = dWorldCreate();
    dWorldSetGravity(w.world, 0, -32, 0);
    w.group = dJointGroupCreate(0);
    w.space = dHashSpaceCreate(nullptr);
    dHashSpaceSetLevels(w.space, -2, 4);
    const terrain *t = track_terrain;
    double extent = (double)(t->samples - 1) * t->cell_size;
    float low = t->heights[0], high = t->heights[0];
    for (int32_t k = 0; k < t->samples * t->samples; k++) {
        low = std::fmin(low, t->heights[k]);
        high = std::fmax(high, t->heights[k]);
    }
    w.heights = dGeomHeightfieldDataCreate();
    dGeomHeightfieldDataBuildSingle(w.heights, t->heights, 0, extent, extent, t->samples, t->samples, 1.0, 0.0,
                                    10.0, 0);
    dGeomHeightfieldDataSetBounds(w.heights, low, high);
    w.ground = dCreateHeightfield(w.space, w.heights, 1);
    dGeomSetPosition(w.ground, extent / 2, 0, extent / 2);
    dGeomSetData(w.ground, nullptr);

    dWorldID saved_world = ode_world;
    dJointGroupID saved_group = contact_group;
    ode_world = w.world;
    contact_group = w.group;
    for (const bike_snapshot &s : field) {
        rider *r = create_bike(s.name, s.slot, "1", nullptr, nullptr, nullptr, nullptr);
        for (int i = 0; i < rider_body_count; i++) {
            dBodyID b = r->bodies[i];
            const body_state &state = s.bodies[i];
            dBodySetPosition(b, state.position[0], state.position[1], state.position[2]);
            dBodySetQuaternion(b, state.quaternion);
            dBodySetLinearVel(b, state.velocity[0], state.velocity[1], state.velocity[2]);
            dBodySetAngularVel(b, state.spin[0], state.spin[1], state.spin[2]);
        }
        set_rider_gear(r, s.gear);
        void *tag = bike_tag(w.bikes.size());
        const wheel_contact *wheels[2] = {&r->front_contact, &r->rear_contact};
        for (const wheel_contact *wheel : wheels) {
            dGeomID g = dCreateSphere(w.space, wheel->major_radius + wheel->minor_radius);
            dGeomSetBody(g, wheel->body);
            dGeomSetData(g, tag);
            dGeomSetCategoryBits(g, 2);
        }
        add_shape_geoms(w.space, r->frame_shape, r->bodies[body_frame], tag);
        add_shape_geoms(w.space, r->fork_upper_shape, r->bodies[body_fork_upper], tag);
        add_shape_geoms(w.space, r->fork_lower_shape, r->bodies[body_fork_lower], tag);
        add_shape_geoms(w.space, r->swingarm_shape, r->bodies[body_swingarm], tag);
        add_shape_geoms(w.space, r->rider_shape, r->bodies[body_torso], tag);
        w.bikes.push_back(r);
    }
    ode_world = saved_world;
    contact_group = saved_group;
    return w;
}

void free_ode_only_world(ode_only_world &w)
{
    dWorldID saved_world = ode_world;
    dJointGroupID saved_group = contact_group;
    ode_world = w.world;
    contact_group = w.group;
    for (rider *r : w.bikes)
        destroy_bike(r);
    ode_world = saved_world;
    contact_group = saved_group;
    dSpaceDestroy(w.space);
    dGeomHeightfieldDataDestroy(w.heights);
    dJointGroupDestroy(w.group);
    dWorldDestroy(w.world);
}

// The ODE-only world ticked with the race's tape: collision, the world step,
// then each bike's controls and physics preparation as in the race.
race_timing timed_ode_only(const std::vector<bike_snapshot> &field, const std::vector<bench::recorded_controls> &tape)
{
    ode_only_world w = make_ode_only_world(field);
    dWorldID saved_world = ode_world;
    dJointGroupID saved_group = contact_group;
    ode_world = w.world;
    contact_group = w.group;
    race_timing timing = {0, 0, 0, 0};
    world_step_seconds = 0;
    size_t at = 0;
    for (int32_t k = 0; k < timed_ticks && at + w.bikes.size() <= tape.size(); k++) {
        auto begin = std::chrono::steady_clock::now();
        dSpaceCollide(w.space, &w, near_geoms);
        dWorldStep(w.world, tick_length);
        dJointGroupEmpty(w.group);
        for (rider *r : w.bikes) {
            bench::hand_in(r, tape[at++]);
            update_rider_physics(r, 1);
        }
        timing.seconds += seconds_since(begin);
    }
    timing.step_seconds = world_step_seconds;
    timing.joints_per_tick = (double)w.joints / timed_ticks;
    ode_world = saved_world;
    contact_group = saved_group;
    free_ode_only_world(w);
    return timing;
}

double ratio_40, multiple_40, multiple_160;

void riding_race(benchmark::State &state)
{
    if (!bench::set_up_sample_race()) {
        state.SkipWithError("no sample track with lines (build the sample data or set KR_HOME)");
        return;
    }
    int32_t count = (int32_t)state.range(0);
    int32_t threads = default_contact_threads();
    race_timing one = {0, 0, 0, 0}, many = {0, 0, 0, 0}, peer = {0, 0, 0, 0};
    int32_t runs = 0;
    for (auto _ : state) {
        std::vector<bike_snapshot> at_drop;
        std::vector<bench::recorded_controls> tape;
        race_timing t = timed_race(count, 1, &at_drop, &tape);
        one.seconds += t.seconds;
        one.step_seconds += t.step_seconds;
        t = timed_ode_only(at_drop, tape);
        peer.seconds += t.seconds;
        peer.step_seconds += t.step_seconds;
        peer.joints_per_tick += t.joints_per_tick;
        t = timed_race(count, threads, nullptr, nullptr);
        many.seconds += t.seconds;
        many.step_seconds += t.step_seconds;
        runs++;
    }
    double ticks = (double)timed_ticks * runs;
    double tps = ticks / one.seconds, peer_tps = ticks / peer.seconds;
    state.counters["ticks_per_second"] = tps;
    state.counters["real_time_multiple"] = tps / ticks_per_real_second;
    state.counters["world_step_share"] = one.step_seconds / one.seconds;
    state.counters["ode_only_ticks_per_second"] = peer_tps;
    state.counters["ode_only_world_step_share"] = peer.step_seconds / peer.seconds;
    state.counters["ode_only_contacts_per_tick"] = peer.joints_per_tick / runs;
    state.counters["ratio_to_ode_only"] = tps / peer_tps;
    state.counters["threads"] = threads;
    state.counters["threaded_ticks_per_second"] = ticks / many.seconds;
    state.counters["threaded_world_step_share"] = many.step_seconds / many.seconds;
    if (count == 40) {
        ratio_40 = tps / peer_tps;
        multiple_40 = tps / ticks_per_real_second;
    } else if (count == 160) {
        multiple_160 = tps / ticks_per_real_second;
    }
}
BENCHMARK(riding_race)->Arg(40)->Arg(160)->Unit(benchmark::kSecond);

// The race alone, without the ODE-only peer, on 1, 2, 4 and 8 threads taken
// in turn within each iteration, so that all of them see the same load.
void riding_race_threads(benchmark::State &state)
{
    if (!bench::set_up_sample_race()) {
        state.SkipWithError("no sample track with lines (build the sample data or set KR_HOME)");
        return;
    }
    int32_t count = (int32_t)state.range(0);
    constexpr int32_t thread_counts[] = {1, 2, 4, 8};
    double seconds[4] = {0, 0, 0, 0}, step_seconds[4] = {0, 0, 0, 0}, contact_seconds[4] = {0, 0, 0, 0};
    int32_t runs = 0;
    // KR_BENCH_THREADS=n times n threads alone (for a profile of one count).
    const char *only = getenv("KR_BENCH_THREADS");
    for (auto _ : state) {
        for (int k = 0; k < 4; k++) {
            if (only && atoi(only) != thread_counts[k])
                continue;
            race_timing t = timed_race(count, thread_counts[k], nullptr, nullptr);
            seconds[k] += t.seconds;
            step_seconds[k] += t.step_seconds;
            contact_seconds[k] += t.contact_seconds;
        }
        runs++;
    }
    double ticks = (double)timed_ticks * runs;
    for (int k = 0; k < 4; k++) {
        if (seconds[k] == 0)
            continue;
        std::string n = std::to_string(thread_counts[k]);
        state.counters["ticks_per_second_" + n] = ticks / seconds[k];
        state.counters["outside_step_us_" + n] = (seconds[k] - step_seconds[k]) / ticks * 1e6;
        state.counters["step_us_" + n] = step_seconds[k] / ticks * 1e6;
        state.counters["terrain_contacts_us_" + n] = contact_seconds[k] / ticks * 1e6;
    }
}
BENCHMARK(riding_race_threads)->Arg(40)->Arg(160)->Unit(benchmark::kSecond)->Iterations(2);

// ---------------------------------------------------------------------------
// Roost and erosion on 40 bikes ridden with fixed controls.

constexpr int bike_count = 40;

// The track of the races above, or of a race started here.
bool load_sample_track()
{
    if (!bench::set_up_sample_race())
        return false;
    if (!track_terrain || !track_terrain->heights)
        start_race(bike_count);
    return track_terrain && track_terrain->heights;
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
    dWorldID saved_world = ode_world;
    dJointGroupID saved_group = contact_group;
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
    contact_group = saved_group;
    ode_world = saved_world;
}
BENCHMARK(riding_40_bikes_roost_erosion)->Unit(benchmark::kMillisecond)->MinTime(4.0);

void print_roost_erosion_cost()
{
    if (roost_seconds[0] > 0 && roost_seconds[1] > 0)
        fprintf(stderr, "40 bikes: %.0f ticks/s without roost and erosion, %.0f ticks/s with roost at 1000 and "
               "erosion at 100: they cost %.1f %% (goal: at most 10 %%)\n",
               1.0 / roost_seconds[0], 1.0 / roost_seconds[1],
               100.0 * (roost_seconds[1] / roost_seconds[0] - 1.0));
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (multiple_40 > 0)
        fprintf(stderr, "40 riders: %.2f times real time on one thread (target at least 8), %.2f times the ODE-only "
               "world's speed (target at least 1)\n",
               multiple_40, ratio_40);
    if (multiple_160 > 0)
        fprintf(stderr, "160 riders: %.2f times real time on one thread (target at least 2)\n", multiple_160);
    print_roost_erosion_cost();
    if (bench::sample_race_ready) {
        end_race_session();
        close_world();
    }
    bench::remove_temporary_user_folder();
    return 0;
}
