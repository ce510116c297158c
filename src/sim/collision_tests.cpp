// Collision tests: which of a rider's parts meet the terrain, track objects
// and other riders, and the crashes, stops and bumps that follow.
#include "sim/rider_local.h"
#include "sim/terrain_hits.h"

#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace body_math;
using namespace rider_local;

namespace {

// Program-wide speed thresholds of rider-versus-rider bumps, ft/s.
constexpr double bump_slow_speed = 5.0;
constexpr double bump_fast_speed = 10.0;
// The upper fork is left out, so a touch by it alone never makes its rider count as the one who
// ran into the other.
constexpr int32_t front_parts = part_front_wheel | part_fork_lower;

struct part_pose {
    float position[3];
    float rotation[9];
};

// Copies a body's present place and rotation into the float arrays the shape tests take. The copy
// doesn't follow the body, so take a new one after any move.
part_pose pose_of(dBodyID b)
{
    part_pose p;
    store(p.position, position(b));
    rotation_rows(b, p.rotation);
    return p;
}

// The shaped parts in the order the rider-versus-rider test walks them.
struct shaped_part {
    // Index into rider::bodies, while flag is the bit this part sets in the returned masks. The
    // shape pointer may be null on a given rider, so users check it first.
    int body;
    int32_t flag;
    collision_shape *rider::*shape;
};
const shaped_part rider_parts[] = {
    {body_front_wheel, part_front_wheel, &rider::front_wheel_shape},
    {body_rear_wheel, part_rear_wheel, &rider::rear_wheel_shape},
    {body_frame, part_frame, &rider::frame_shape},
    {body_fork_upper, part_fork_upper, &rider::fork_upper_shape},
    {body_fork_lower, part_fork_lower, &rider::fork_lower_shape},
    {body_swingarm, part_swingarm, &rider::swingarm_shape},
    {body_torso, part_rider, &rider::rider_shape},
};

// A sphere around the frame that holds every shape and tyre of the rider,
// for skipping whole riders before their parts.
struct rider_bounds {
    dvec centre;
    double radius;
};

// Grows a sphere centred on the frame body until it covers each part's distance plus its reach. A
// part 2.0 from the frame with a reach of 1.5 asks for a radius of 3.5. A part without a shape
// still counts by its body's position.
rider_bounds bounds_of(const rider *r)
{
    rider_bounds b = {position(r->bodies[body_frame]), 0.0};
    for (const shaped_part &part : rider_parts) {
        double reach = 0.0;
        const collision_shape *shape = r->*part.shape;
        if (shape) reach = shape->bounding_radius;
        // A wheel's tyre is tested through its contact, even where the wheel has no shape, so the
        // outer tyre radius must fit inside the bounds too.
        if (part.body == body_front_wheel)
            reach = std::fmax(reach, r->front_contact.major_radius + r->front_contact.minor_radius);
        if (part.body == body_rear_wheel)
            reach = std::fmax(reach, r->rear_contact.major_radius + r->rear_contact.minor_radius);
        double d = length(position(r->bodies[part.body]) - b.centre) + reach;
        if (d > b.radius) b.radius = d;
    }
    return b;
}

// Only ever raises the timer: a longer bump already running is kept, and a negative, protecting
// value is replaced.
void bump_at_least(rider *r, float value)
{
    if (r->bump_timer < value) r->bump_timer = value;
}

} // namespace

namespace {

// The shaped parts that meet the terrain, in order; the rider shape is the last.
struct terrain_part {
    collision_shape *rider::*shape;
    int body;
};
// The order is relied on elsewhere: the same index picks the entry in the hits array and in
// rider_terrain_hits::spheres, and the crash test reads index 4 as the rider shape. Reorder them
// only together.
const terrain_part terrain_parts[terrain_part_count] = {{&rider::frame_shape, body_frame},
                                                        {&rider::fork_upper_shape, body_fork_upper},
                                                        {&rider::fork_lower_shape, body_fork_lower},
                                                        {&rider::swingarm_shape, body_swingarm},
                                                        {&rider::rider_shape, body_torso}};

bool has_ground(const terrain *t)
{
    return t && t->heights;
}

} // namespace

// Does just the searching half of the terrain test: it reads the rider and writes only to out,
// leaving the contacts to collide_rider_with_terrain_hits. Without ground, out is left as it was,
// which is harmless because the other half returns on the same condition.
void find_rider_terrain_hits(const rider *r, rider_terrain_hits *out)
{
    const terrain *t = track_terrain;
    if (!has_ground(t)) return;
    const wheel_contact *wheels[2] = {&r->front_contact, &r->rear_contact};
    for (int k = 0; k < 2; ++k) {
        terrain_hit &h = out->wheels[k];
        h = {};
        h.found = wheel_terrain_deepest_hit(t, wheels[k], h.point, h.normal, &h.depth);
    }
    for (int k = 0; k < terrain_part_count; ++k) {
        const collision_shape *shape = r->*terrain_parts[k].shape;
        std::vector<terrain_hit> &hits = out->spheres[k];
        if (!shape) continue;
        // The vector only grows, so its storage is reused from call to call. Entries past
        // sphere_count may be left over from an earlier use and must not be read.
        if (hits.size() < (size_t)shape->sphere_count) hits.resize((size_t)shape->sphere_count);
        part_pose p = pose_of(r->bodies[terrain_parts[k].body]);
        for (int32_t i = 0; i < shape->sphere_count; ++i) {
            float centre[3];
            placed_sphere_centre(shape, i, p.position, p.rotation, centre);
            terrain_hit &h = hits[(size_t)i];
            h = {};
            h.found = sphere_terrain_hit(t, centre, shape->spheres[i].radius, h.point, h.normal, &h.depth);
        }
    }
}

int collide_rider_with_terrain(rider *r)
{
    return collide_rider_with_terrain_hits(r, nullptr);
}

// With found null, each hit is searched for on the spot; otherwise the stored hits are used. Those
// hold world points, so the rider must not have moved since they were found. Returns nonzero if a
// tyre or a shape touched.
int collide_rider_with_terrain_hits(rider *r, const rider_terrain_hits *found)
{
    const terrain *t = track_terrain;
    if (!has_ground(t)) return 0;
    float grip = 1.0f;
    if (r->option_flags & option_arcade) {
        double phi = body_lean_angle(r->bodies[body_frame]);
        // Leaning costs grip in arcade mode, up to 45 degrees: a lean of pi/8 gives 1 - 0.375 *
        // 0.5 = 0.8125, and pi/4 or more gives 0.625.
        grip = (float)(1.0 - 0.375 * clamp(4.0 * std::fabs(phi / pi), 0.0, 1.0));
    }
    int touched = found ? make_tyre_contact_from_hit(t, &r->front_contact, grip, found->wheels[0])
                        : make_tyre_contact(t, &r->front_contact, grip);
    touched |= found ? make_tyre_contact_from_hit(t, &r->rear_contact, grip, found->wheels[1])
                     : make_tyre_contact(t, &r->rear_contact, grip);

    // Starts at zero so that a part without a shape reads as not touching in the tests below.
    int hits[terrain_part_count] = {};
    for (int k = 0; k < terrain_part_count; ++k) {
        collision_shape *shape = r->*terrain_parts[k].shape;
        if (!shape) continue;
        dBodyID b = r->bodies[terrain_parts[k].body];
        part_pose p = pose_of(b);
        hits[k] = found ? collide_shape_with_terrain_hits(shape, b, p.position, p.rotation, found->spheres[k].data())
                        : collide_shape_with_terrain(shape, b, p.position, p.rotation, t);
        touched |= hits[k];
    }

    dBodyID torso = r->bodies[body_torso];
    // A crash needs the rider shape on the ground, the torso's up axis pointing below the horizon
    // and a speed above 5 (25 is its square). A negative bump_timer shields the rider, as does
    // having crashed already.
    if (hits[4] && to_world(torso, {0, 1, 0}).y < 0.0 && length2(velocity(torso)) > 25.0 && !crashed(r) &&
        r->bump_timer >= 0.0f)
        start_crash(r);
    // A bike lying on the ground counts as stopped; tyres and frame do not.
    if (hits[1] || hits[2] || hits[3] || hits[4]) r->stopped = 1;
    return touched;
}

int rider_tick_hook(rider *r)
{
    (void)r;
    return 0;
}

namespace {

// Returns the flags of the rider's parts that met the shape, or 0. With test_front set, the front
// wheel and both fork parts are run with contact_test_only instead of mode, yet their flags still
// enter the mask.
int32_t collide_bounded_rider_with_shape(rider *r, const rider_bounds &bounds, collision_shape *shape,
                                         dBodyID body, const float position[3], const float rotation[9],
                                         int32_t mode, int test_front)
{
    double reach = bounds.radius + shape->bounding_radius;
    // Compares squares to save a root: radii of 3 and 1 need a squared distance below 16. Written
    // as a negation so that a NaN distance also leaves here.
    if (!(length2(from(position) - bounds.centre) < reach * reach)) return 0;
    int32_t front_mode = test_front ? contact_test_only : mode;
    int32_t mask = 0;
    if (shape_wheel_contacts(shape, body, position, rotation, &r->front_contact, front_mode))
        mask |= part_front_wheel;
    if (shape_wheel_contacts(shape, body, position, rotation, &r->rear_contact, mode))
        mask |= part_rear_wheel;
    struct {
        collision_shape *part;
        int body;
        int32_t flag, mode;
    } parts[] = {{r->frame_shape, body_frame, part_frame, mode},
                 {r->fork_upper_shape, body_fork_upper, part_fork_upper, front_mode},
                 {r->fork_lower_shape, body_fork_lower, part_fork_lower, front_mode},
                 {r->swingarm_shape, body_swingarm, part_swingarm, mode},
                 {r->rider_shape, body_torso, part_rider, mode}};
    for (auto &p : parts) {
        if (!p.part) continue;
        dBodyID b = r->bodies[p.body];
        part_pose pose = pose_of(b);
        if (shape_pair_contacts(shape, body, position, rotation, p.part, b, pose.position, pose.rotation,
                                p.mode))
            mask |= p.flag;
    }
    return mask;
}

// The pair test once both riders' bounds are known; a pair whose bounds do
// not meet is left without any effect, so the broad phase may skip it.
void collide_bounded_riders(rider *a, const rider_bounds &ba, rider *b, const rider_bounds &bb, int test_front)
{
    // The first touching pair of a tick gets joints; once either rider has been stamped with this
    // tick, further pairs get forces. This makes the result depend on the order in which pairs are
    // run.
    int32_t mode = (a->rider_contact_tick == race_tick || b->rider_contact_tick == race_tick)
                       ? contact_forces
                       : contact_joints;
    double reach = ba.radius + bb.radius;
    if (!(length2(ba.centre - bb.centre) < reach * reach)) return;
    int32_t A = 0, B = 0;
    for (const shaped_part &part : rider_parts) {
        collision_shape *shape = a->*part.shape;
        if (!shape) continue;
        // Front parts of a pass 0 for test_front, so they meet all of b in the full mode. The flag
        // therefore only affects b's front end against a's remaining parts.
        bool front = part.flag == part_front_wheel || part.flag == part_fork_upper ||
                     part.flag == part_fork_lower;
        dBodyID body = a->bodies[part.body];
        part_pose pose = pose_of(body);
        int32_t touched = collide_bounded_rider_with_shape(b, bb, shape, body, pose.position, pose.rotation,
                                                           mode, front ? 0 : test_front);
        // A gathers the parts of a that touched and B those of b. They are filled together, so
        // checking B alone is enough to tell whether the pair met.
        if (touched) A |= part.flag;
        B |= touched;
    }
    if (!B) return;

    double va = body_speed(a->bodies[body_frame]), vb = body_speed(b->bodies[body_frame]);
    if ((A & front_parts) && (B & front_parts)) {
        // Head on: whoever was moving is upset.
        if (va >= bump_fast_speed) bump_at_least(a, 192.0f);
        if (vb >= bump_fast_speed) bump_at_least(b, 192.0f);
    } else if ((A & front_parts) && !crashed(b) && vb >= bump_slow_speed) {
        // a runs into b: a is upset, b protected.
        if (va >= bump_fast_speed) bump_at_least(a, 256.0f);
        // Lowers the timer to -640 at most, never raising it. For example, a at 12 running its
        // front wheel into the swingarm of b at 8 ends with a at 256 or more and b at -640 or
        // less. Had b been slower than 5 or crashed, neither timer would change.
        if (b->bump_timer > -640.0f) b->bump_timer = -640.0f;
    } else if ((B & front_parts) && !crashed(a) && va >= bump_slow_speed) {
        // The mirror case, b running into a. It is reached only when the front wheel and lower
        // fork of a stayed clear, or b had crashed or was slow.
        if (vb >= bump_fast_speed) bump_at_least(b, 256.0f);
        if (a->bump_timer > -640.0f) a->bump_timer = -640.0f;
    }
    // Stamped on every touch, even if no timer changed, and only after mode was chosen above, so
    // this pair doesn't switch itself to forces.
    a->rider_contact_tick = race_tick;
    b->rider_contact_tick = race_tick;
    memset(a->picked_line_ids, 0, sizeof a->picked_line_ids);
    memset(b->picked_line_ids, 0, sizeof b->picked_line_ids);
}

// Bounds seen along x, widened a little so that rounding never drops a pair
// whose bounds meet.
constexpr double sweep_slack = 1.0 / 1024.0;

struct sweep_entry {
    double low, high;
    int32_t index;
};

} // namespace

// Zero makes collide_rider_list run the plain double loop over all pairs; nonzero lets it skip
// pairs whose bounds can't meet.
int32_t rider_broad_phase = 1;

// Works out the rider's bounds afresh on each call, so it is correct after any move but repeats
// that work for every shape tested.
int32_t collide_rider_with_shape(rider *r, collision_shape *shape, dBodyID body, const float position[3],
                                 const float rotation[9], int32_t mode, int test_front)
{
    return collide_bounded_rider_with_shape(r, bounds_of(r), shape, body, position, rotation, mode, test_front);
}

// Runs each pair of the list once, the earlier rider as a. A sweep along x marks the pairs that
// might meet, then the marked ones go through the full test. The work arrays are static and sized
// by rider_slot_count: longer lists take the plain loop, and two calls must not overlap.
void collide_rider_list(rider *const *list, int32_t n, int test_front)
{
    if (!rider_broad_phase || n > rider_slot_count) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) collide_riders(list[i], list[j], test_front);
        return;
    }
    // Nothing in the pair tests moves a body, so each rider's bounds hold for the whole list.
    static rider_bounds bounds[rider_slot_count];
    static sweep_entry sweep[rider_slot_count];
    // One row of bits per rider: bit j of row i, with i below j, marks that pair. For j = 70 that
    // is word 1, bit 6.
    static uint64_t candidates[rider_slot_count][(rider_slot_count + 63) / 64];
    int32_t swept = 0, unbounded = 0;
    for (int32_t i = 0; i < n; ++i) {
        bounds[i] = bounds_of(list[i]);
        memset(candidates[i], 0, sizeof candidates[i]);
        const rider_bounds &b = bounds[i];
        double low = b.centre.x - b.radius - sweep_slack, high = b.centre.x + b.radius + sweep_slack;
        // The y and z centres are checked although the sweep uses only x, since they too decide
        // the pair test. Keeping NaN out also matters to the sort, which needs a consistent order.
        if (std::isfinite(low) && std::isfinite(high) && std::isfinite(b.centre.y) && std::isfinite(b.centre.z))
            sweep[swept++] = {low, high, i};
        else
            ++unbounded;
    }
    // Puts the lower index first, because the sweep meets riders by position and the walk below
    // reads only j above i.
    auto mark = [&](int32_t p, int32_t q) {
        int32_t i = p < q ? p : q, j = p < q ? q : p;
        candidates[i][j >> 6] |= uint64_t(1) << (j & 63);
    };
    if (unbounded) {
        // Bounds that are not finite may still pass the pair test: such a rider meets everyone.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) mark(i, j);
    } else {
        std::sort(sweep, sweep + swept, [](const sweep_entry &x, const sweep_entry &y) {
            return x.low < y.low || (x.low == y.low && x.index < y.index);
        });
        // With the entries sorted by low, the first one starting beyond this high ends the search,
        // as all later ones start further still. Spans 0 to 4, 3 to 6 and 5 to 8 mark the first
        // with the second and the second with the third, but not the first with the third.
        for (int32_t k = 0; k < swept; ++k)
            for (int32_t m = k + 1; m < swept && sweep[m].low <= sweep[k].high; ++m)
                mark(sweep[k].index, sweep[m].index);
    }
    // The pairs in the list's own order, as the plain double loop meets them.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t word = 0; word < (n + 63) / 64; ++word)
            for (uint64_t bits = candidates[i][word]; bits; bits &= bits - 1) {
                // Takes the lowest set bit, which the loop step then clears, so j rises. The order
                // must match the plain loop because an earlier touch changes the contact mode of
                // later pairs.
                int32_t j = word * 64 + __builtin_ctzll(bits);
                collide_bounded_riders(list[i], bounds[i], list[j], bounds[j], test_front);
            }
}

// Adds a crash to the shape test: the rider part must be hit at more than 20 (400 is its square)
// relative to the object, with no crash yet and no negative bump_timer. A null body stands for an
// object that doesn't move, so the torso's own velocity is used.
int32_t collide_rider_with_object(rider *r, collision_shape *shape, dBodyID body, const float position[3],
                                  const float rotation[9])
{
    int32_t mask = collide_rider_with_shape(r, shape, body, position, rotation, contact_joints, 0);
    if ((mask & part_rider) && !crashed(r)) {
        dvec relative = velocity(r->bodies[body_torso]);
        if (body) relative = relative - velocity(body);
        if (length2(relative) > 400.0 && r->bump_timer >= 0.0f) start_crash(r);
    }
    return mask;
}

void collide_riders(rider *a, rider *b, int test_front)
{
    collide_bounded_riders(a, bounds_of(a), b, bounds_of(b), test_front);
}

void collide_rider_with_statues(rider *r)
{
    collide_rider_with_statues_hits(r, nullptr);
}

// Runs the terrain test first and in every case, so a caller needs no separate terrain call; the
// statues follow only if there are some and the terrain has a positive width.
void collide_rider_with_statues_hits(rider *r, const rider_terrain_hits *found)
{
    collide_rider_with_terrain_hits(r, found);
    if (statues.count <= 0 || !track_terrain || !(track_terrain->world_width > 0.0f)) return;
    dvec p = position(r->bodies[body_frame]);
    int32_t count = 0;
    const int32_t *list = statues_near((float)p.x, (float)p.z, &count);
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int32_t k = 0; k < count; ++k) {
        int32_t index = list[k];
        // Skips indices outside the statue array before they are used to address it.
        if (index < 0 || index >= statues.count) continue;
        statue &s = ((statue *)statues.data)[index];
        if (!s.shape) continue;
        float position[3] = {s.x, s.y, s.z};
        // A nonzero face_value sets the stored rotation aside and tests the shape unturned. Any
        // touched part, a tyre included, stamps the statue with this tick.
        if (collide_rider_with_object(r, s.shape, nullptr, position, s.face_value != 0.0f ? identity : s.rotation))
            s.last_hit_tick = race_tick;
    }
}
