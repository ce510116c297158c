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

/// One tick of a computer rider's controls.
void update_autopilot(rider *r);

// ---------------------------------------------------------------------------
// Path following.

/// The rider's position along its path: the integer part is the first
/// point ahead of the bike, scanning back from `path_index`; 0 when every
/// point before the aim is ahead.
float nearest_path_index(const rider *r);

/// The point a slow or tipping bike turns towards (depth 0 from callers);
/// the start-up makes it the dab help's `aim_point_hook`. For now the
/// checkpoint of the rider's next gate, or the frame's own position without
/// timing gates.
void rider_aim_point(rider *r, float out[3], int32_t depth);
