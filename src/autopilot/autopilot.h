// Computer riders: the line store, line learning, best chains and the auto pilot.
#pragma once

#include "core/core.h"
#include "sim/race.h"
#include "track/track.h"

// Settings read here, set by the command line.
/// 1 when learned racing lines are saved (--learn).
extern int32_t line_learning;
/// Every computer rider gets the tester personality (--practice).
extern int32_t practice_mode;

struct rider;
struct stream;

// ---------------------------------------------------------------------------
// The line store: the records are in track/track.h, allocated with the timing
// gates. The store exists when `segment_lines` is not NULL (both laps have
// a switch point); without it nothing learns, loads, saves, prunes or chains.

/// The lines file of each race skill: "lines_novice", "lines_amateur", "lines_expert".
extern const char *const lines_files[3];
/// The skill whose lines file is in use; -1 until a race with a track loaded lines.
extern int32_t lines_file_index;

/// The stored segment of race segment s (s >= 0): s in the first lap, then
/// the normal lap's segments over and over. Only with a store.
int32_t wrap_segment(int32_t s);
/// Expected ticks of a line: its average `time2` plus a share of the 5 s
/// failure penalty once tested, else 5/4 of its `time2` (plus the penalty
/// after failures). 64 bits: `time2` x 5 overflows 32. An empty slot: 1250000.
int64_t line_expected_ticks(const line_slot *slot);
/// The slot (0..44) of a full segment's 45 to replace: the largest expected
/// ticks, lines starting 2 ft or more from every other three quarters of
/// that; good lines (`tested` > `failures`) only compete when more than 22
/// are good. -1 when no slot is used.
int32_t choose_line_to_evict(const line_slot *slots);
/// Whether c and d lie on opposite sides of the line through a and b (x-z).
/// Segments ab and cd cross when this holds for (a, b, c, d) and (c, d, a, b).
bool segments_cross_xz(const line_sample &a, const line_sample &b, const line_sample &c,
                       const line_sample &d);
/// Free the slot's samples and give it the empty state; `last_picked` stays.
void empty_line_slot(line_slot *slot);
/// Empty every slot of every segment (nothing without a store).
void empty_line_store();
/// Free lines in the first-lap segments until at most 43 are used: the line
/// crossing the most others (of equals, the better one) and the eviction choice.
void prune_lines();

/// Read one record of a lines file into `slot`, or parse and drop it with
/// `slot` NULL. A damaged record (count outside 1..65536, a negative
/// statistic, a sample not finite or of magnitude 1e6 or more) leaves the slot
/// as it was, its samples read past. 0 when the record's nine numbers did not
/// convert (the reading should stop there), else 1.
int read_line_slot(stream *s, line_slot *slot);
/// Read a whole lines file into the (emptied) store: nothing for another
/// segment count; a bad segment header or record ends the reading, keeping
/// what was read.
void read_lines_stream(stream *s);
/// Write the whole store as a lines file, replacing the file only with a
/// complete one. 1 when written; 0 without a store or on any failure.
int write_lines_file(const char *file_name);
/// Write the store to "@" + track_dir + "/" + name, when `line_learning` is 1
/// and a track with a store is loaded; the old file is replaced only by a
/// complete one. 1 when written; a failure is one line in the log.
int save_lines_file(const char *name);
/// Race restart, before the track is freed: save the store to the lines file
/// in use (the old track's folder, the old skill's name), then empty it.
void remember_lines();
/// Race restart, with the track loaded: the lines file of `skill` (0..2,
/// clamped) becomes the one in use and its lines fill the store.
void load_lines(int32_t skill);

// ---------------------------------------------------------------------------
// Line learning, the gate crossing's part for the computer riders.

/// Every 32nd tick, a human rider's sample (frame position, speed negative
/// while neither wheel touches, lean) into the buffer of its race segment.
void sample_rider_line(rider *r);
/// A rider just noted stopped (`stopped` 1 becomes 2): a computer rider's
/// line of this segment, and of the last one within a second of its gate,
/// gets a failure.
void note_rider_stopped(rider *r);
/// At the switch point of position g, crossed at scan offset `offset` (its
/// tick stored): a human rider offers the segment before the one that ends
/// here to the store (only when no gate was skipped), a computer rider's
/// arrival credits or charges the lines it rode.
void learn_at_switch_point(rider *r, int32_t g, int32_t offset);
/// A computer rider that finished slows down along the rest of its path.
void slow_finished_path(rider *r);

// ---------------------------------------------------------------------------
// Best line chains.

constexpr int32_t chain_impossible = 100000000;
/// Back-pointer value for "no line".
constexpr uint8_t chain_none = 45;
/// Bytes of one back-pointer table (45 x 45).
constexpr int32_t chain_table_bytes = lines_per_segment * lines_per_segment;

/// The x-z centre of the circle through three points, at the height of p0;
/// nearly straight points give a centre 1000000 steps off to the side.
void turn_centre(float out[3], const line_sample &p0, const line_sample &p1, const line_sample &p2);
/// A line's cost (ticks) in a chain under cost variant 0..3.
int32_t line_chain_cost(const line_slot *slot, int32_t variant);
/// Whether line `to` of the next segment can follow line `from`: it starts on
/// the ring of `from`'s last curve (2.5 ft), leaves it gently and asks for at
/// most 15 ft/s of instant slowing.
bool line_can_follow(const line_slot *from, const line_slot *to);
/// Cheapest chains over race segments first .. first + count - 1 (each
/// wrapped), ending into segment first + count: cost[s][j] for a chain
/// starting with line s and passing into line j (chain_impossible when none);
/// `back` holds count - 1 tables, [step][s][j] the line before j.
void compute_chain_costs(uint8_t *back, int32_t (*cost)[lines_per_segment], int32_t first, int32_t count,
                         int32_t variant);
/// One variant's block of `best_line_chains`: the fastest normal lap, then
/// the fastest first lap into it, as ids of lines with at least 5 tests.
void build_best_chains(int32_t *out, int32_t variant);
/// Race restart, after the lines are loaded and pruned: the chains of
/// variants 0, 1 and 2 (nothing without a store).
void analyze_lines();

// ---------------------------------------------------------------------------
// Gate crossing.

/// Once per tick after the rider's physics step: a human rider's line
/// sampled, a stop noted, the crossing of the rider's next gate (gates behind
/// it only when they were skipped, none beyond a lap line not yet passed),
/// its tick, the line learning at a switch point, and the finish at the lap
/// line. True when a gate was taken, after which the race refreshes the
/// standings.
bool update_gates_and_lines(rider *r);

// ---------------------------------------------------------------------------
// Auto pilot.

/// Steps of one of a computer rider's line picks: the chains over this many
/// segments rate the lines of the next one.
constexpr int32_t pick_chain_segments = 8;

/// A computer rider's tick, before its physics step (nothing for a human,
/// personality 0): the aim moves along the path, the next line is picked when
/// the path runs short, then an exhausted path holds the bike braked, the
/// start procedure runs until 5 s after the gate drop, and path following or
/// the recovery mode set the controls.
void update_autopilot(rider *r);
/// The launch `t` seconds after the reaction moment: full throttle, no
/// brakes, the clutch engaging over 0.25 s in gear index 1 (automatic
/// shifting from three quarters of that on) as the foot comes up.
void launch_autopilot(rider *r, float t);
/// The cost variant the rider picks with: its `lead_pick_mode` while it leads
/// the second rider by more than its `lead_gap` at the gate both passed last,
/// else its `pick_mode`.
int32_t autopilot_pick_variant(const rider *r);
/// How each slot of the stored segment of `pick_segment` rates for the rider:
/// `score` from the cheapest chains over the next 8 segments in `variant`
/// (1 for the best), pulled toward 1 for the stored best chain's line from
/// 40 s to 60 s into the race (variants 0 to 2), compressed into 0.8..1 in
/// stored segment 0; `match`, how well the line continues the path's end
/// (its last curve and speed), or on a path shorter than 3 points how near
/// its start is (0 from 100 ft), 0 for a line too short to tell.
void rate_lines(const rider *r, int32_t variant, float score[lines_per_segment],
                float match[lines_per_segment]);
/// When the aim is within 10 points of the path's end and the segment to pick
/// has a line (and the rider has not finished): picks the used slot with the
/// largest score x staleness (lines picked in the last 3 s count less) +
/// match, the lower slot on ties; stamps it and every line ending within 3 ft
/// of it as picked now; appends it to the path (trimmed to 30 points behind
/// the aim, seeded at the line's start when empty) and bends the points
/// before it into its start. The slot picked, or -1.
int32_t pick_next_line(rider *r);

// ---------------------------------------------------------------------------
// Path following.

/// The rider's position along its path: the integer part is the first
/// point ahead of the bike, scanning back from `path_index`; 0 when every
/// point before the aim is ahead.
float nearest_path_index(const rider *r);

/// Rows of a rider's velocity frame: lateral (-v_z, 0, v_x) / |v|, up, and
/// backward -v / |v|; at rest (1, 0, 0), (0, 1, 0), (0, 0, 1).
struct velocity_frame {
    float row0[3], row1[3], row2[3];
};
/// The velocity frame of the rider's frame body.
void rider_velocity_frame(const rider *r, velocity_frame *out);

/// Throttle, brakes and clutch toward the target speed (ft/s) at speed v. In
/// the air the pitch is held: throttle to lift a falling nose, the rear brake
/// to drop a high one. On the ground full throttle up to 1 ft/s below the
/// target, braking from 1 ft/s above it; the clutch engages with the rpm in
/// gear index 0.
void control_speed(rider *r, float v, float target);
/// Signed radius (ft, negative to the left) of the turn toward `aim` from
/// the current turn of `radius`: the circle leaving along the heading
/// through the aim pushed twice its distance off the current circle; ±10
/// for an aim not ahead. A radius beyond 1e6 ft counts as straight.
float aim_turn_radius(const rider *r, const float aim[3], float radius, const velocity_frame &frame);
/// Corners centre + row0 s + row2 t, s = a, a, c, c and t = b, d, d, b.
void build_lookahead_quad(float out[4][3], const float centre[3], const velocity_frame &frame, float a,
                          float b, float c, float d);
/// Whether two look-ahead rectangles meet: edge k of one crosses edge k of
/// the other in the ground plane, for some k of the four.
bool lookahead_quads_meet(const float a[4][3], const float b[4][3]);
/// The target speed behind `other`, a rider ahead in traffic, for a rider
/// turning on `radius` at speed v: eased down toward the other's speed along
/// the turn when braking at 5 ft/s^2 would not keep 12..20 ft away (the
/// rider's picked lines then go uncredited), and at most 0.75..1 of it when
/// closer than that. The gap grows from 12 to 20 ft 3 s to 5 s after the
/// gate drop.
float traffic_speed_limit(rider *r, float radius, const velocity_frame &frame, float v, float target,
                          const rider *other);

/// What the normal driving step aims for in one tick.
struct drive_plan {
    float position;       ///< along the path (`nearest_path_index`)
    float speed;          ///< of the frame body, ft/s
    float target_speed;   ///< ft/s
    float jump_time;      ///< s to the next airborne pair of points; 1000000 without one
    float load;           ///< the tyres' vertical load in g less 1, at least 1
    float turn_radius;    ///< of the current lean, ft; ±1e6 when straight
    float aim[3];
    float aim_radius;     ///< of the turn toward the aim, ft
    float lean_target;    ///< rad, positive to the left
    float roll_limit;     ///< rad/s
    float gain;           ///< roll rate per radian of lean error
    float throttle_scale; ///< 0..1
    int32_t traffic_slot; ///< the rider followed, or -1
};
/// The plan of one tick of path following (the rider's path must hold a point
/// at `path_index`): the target speed from the path, lowered for grip and
/// slope and traffic and held up before a jump; the aim a few points ahead
/// (along the jump near one); the lean the turn toward it needs, limited by
/// friction and slope and upright below 10 ft/s. Marks a grip limit and
/// clears the picked lines when traffic slows the rider.
void plan_autopilot_drive(rider *r, drive_plan *plan);
/// Normal driving: hands over to the recovery mode (`retries` 3) after 3 s
/// without an advance of the aim; otherwise the plan becomes controls, the
/// roll rate steered by counter-steering and the throttle smoothed.
void drive_autopilot(rider *r);

/// The point a slow or tipping bike turns towards (depth 0 from callers);
/// the start-up makes it the dab help's `aim_point_hook`. A computer rider's
/// aim; for a human 4 samples past the nearest one of the segment's fastest
/// line, running into the next segment's line past its end; else the next
/// gate's checkpoint (the frame's own position without timing gates).
void rider_aim_point(rider *r, float out[3], int32_t depth);
