// The race HUD over the 3-D view (tachometer, pit board, lappers, the
// online name, lean indicator, track map, start banner) and the overlay of
// every view (results table, status lines, console messages).
#include "game/hud.h"

#include "game/frame_timing.h"
#include "game/race_control.h"
#include "game/settings.h"

#include "core/text.h"
#include "core/view.h"
#include "gl/gl.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "track/track.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

// Turns the live race state into texts and figures and draws them over the 3-D view. draw_race_hud
// and draw_overlay are the entry points; both draw in the state set by begin_hud_state and hand
// the scene's back through end_hud_state. The build functions read standings, gate ticks and
// settings into plain strings, which the matching draw functions lay out. Corner instruments load
// an identity matrix and place themselves by the window's half extents at z = -1, while the
// overlay's texts run down a shared page whose origin moves on as they are drawn. Places are
// 0-based until they are printed.
uint32_t tach_texture;
uint32_t shifter_texture;
uint32_t pitboard_texture;
// Indexed in the same order as `now` in read_render_stats and the names in build_status_lines; the
// three must stay in step.
int32_t render_stats_max[6];

namespace {

constexpr float pi = 3.14159265358979f;

rider *slot_rider(int32_t slot)
{
    // An index outside the table and an empty slot both come back as null, so callers need a
    // single test.
    return slot >= 0 && slot < rider_slot_count ? riders[slot] : nullptr;
}

// Seconds and their parts, truncated: minutes, seconds within the minute
// and the fraction in `parts` per second.
void split_time(double seconds, int32_t parts, int64_t *minutes, int64_t *rest, int64_t *fraction)
{
    // Written as a negated comparison so that a NaN becomes 0 as well as a negative time.
    if (!(seconds > 0))
        seconds = 0;
    // Everything is cut from one whole number of parts, so the fields always agree and no carry
    // can be lost: 83.456 s in tenths is 834, which gives 1 minute, 23 seconds and 4 tenths.
    int64_t total = (int64_t)(seconds * parts);
    *minutes = total / (60 * (int64_t)parts);
    *rest = total / parts % 60;
    *fraction = total % parts;
}

// The watched slot's place in the live standings.
int32_t watched_place(int32_t slot)
{
    // A slot that is not listed gives standings_count, which is not a valid index; callers must
    // check before using it on the list.
    return standings_place(standings, standings_count, slot);
}

void textured_blended(uint32_t texture)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, texture);
    // GL_MODULATE multiplies the texture by the current colour, so white is needed to show it
    // unchanged after coloured drawing such as the needle.
    glColor4f(1, 1, 1, 1);
}

void plain()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

// A textured quad from (x0, y0) (top-left, texture s0, t0) to (x1, y1).
void textured_quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glEnd();
}

// A square of half-size d around (x, z) in the map's plane y = 0.
void map_square(float x, float z, float d)
{
    glBegin(GL_QUADS);
    glVertex3f(x - d, 0, z - d);
    glVertex3f(x - d, 0, z + d);
    glVertex3f(x + d, 0, z + d);
    glVertex3f(x + d, 0, z - d);
    glEnd();
}

// Emits vertices only; the caller must be between glBegin(GL_TRIANGLES) and glEnd.
void map_triangle(float x0, float z0, float x1, float z1, float x2, float z2)
{
    glVertex3f(x0, 0, z0);
    glVertex3f(x1, 0, z1);
    glVertex3f(x2, 0, z2);
}

// Width of the window in units of a frame whose unit is `unit` GL units.
float window_units(float unit)
{
    return unit > 0 ? 2 * screen_half_width / unit : 0;
}

void draw_online_name(int32_t slot)
{
    const char *name = hud_online_name(slot);
    if (!name)
        return;
    begin_2d_overlay(30);
    // The page is 30 lines high, so this sits near the bottom edge. The width passed below uses
    // the same unit, the full height 2 * screen_half_height divided by 30, which centres the name
    // in the window.
    glTranslatef(0, -28, 0);
    draw_text_centered_shadowed(1, 1, 1, 1, 0, window_units(2 * screen_half_height / 30), name);
    end_2d();
}

void draw_results_table(const results_table *t, int32_t slot)
{
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -0.5f);
    draw_text_centered_shadowed(1, 1, 1, 1, 0, 19, t->title);

    // The headings are half size, so their x ranges are twice those of the rows: "Lap" spans 8 to
    // 12.5 here, which is 4 to 6.25 in row units, where the lap text ends. Change a column in both
    // places.
    glScalef(0.5f, 0.5f, 1);
    glTranslatef(0, -1, 0);
    const struct {
        const char *text;
        float x0, x1;
    } headings[] = {{"Pos.", 0, 4},         {"No.", 4, 8},          {"Lap", 8, 12.5f},
                    {"Gap", 12.5f, 23},     {"Best Time", 23, 33},  {"BLap", 33, 38}};
    for (const auto &h : headings)
        draw_text_centered_shadowed(1, 1, 1, 1, h.x0, h.x1, h.text);
    // Undoes the half scale exactly, so that the rows below step down by full lines again.
    glScalef(2, 2, 1);
    glTranslatef(0, -1, 0);

    for (int32_t k = 0; k < t->row_count; k++) {
        const results_row &row = t->rows[k];
        if (k % 2 == 1)
            fill_rect(1, 1, 1, 0.25f, 0, 0, 19, 1);
        // The watched slot's row is full white and the others are dimmed.
        float c = row.slot == slot ? 1.0f : 0.75f;
        draw_text_right_shadowed(c, c, c, 1, 1.5f, row.place);
        draw_text_right_shadowed(c, c, c, 1, 4, row.number);
        draw_text_right_shadowed(c, c, c, 1, 6.25f, row.laps);
        draw_text_right_shadowed(c, c, c, 1, 11, row.gap);
        draw_text_right_shadowed(c, c, c, 1, 16.5f, row.best_time);
        draw_text_right_shadowed(c, c, c, 1, 19, row.best_lap);
        glTranslatef(0, -1, 0);
    }
    if (t->final) {
        draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, t->total);
        glTranslatef(0, -2, 0);
        glScalef(0.5f, 0.5f, 1);
        for (int32_t k = 0; k < t->penalty_count; k++) {
            draw_text_shadowed(1, 0, 0, 1, t->penalties[k]);
            glTranslatef(0, -1, 0);
        }
        glScalef(2, 2, 1);
        glTranslatef(0, -0.5f, 0);
    }
    glPopMatrix();
    // Done after the pop on purpose: the caller's origin stays moved to the right of the 19-unit
    // table, so what draw_overlay prints next stands beside it.
    glTranslatef(19.5f, 0, 0);
}

// The current render statistics, and their largest values kept for the run.
void read_render_stats(int32_t now[6])
{
    // Without a terrain that has heights, the two terrain counts read 0 instead of being taken
    // from a missing object.
    const terrain *t = track_terrain && track_terrain->heights ? track_terrain : nullptr;
    now[0] = t ? t->lod.polygon_count : 0;
    now[1] = drawn_triangle_count;
    now[2] = billboards_drawn;
    now[3] = t ? t->tile_draw_count : 0;
    now[4] = texture_switches;
    now[5] = program_switches;
    for (int i = 0; i < 6; i++)
        render_stats_max[i] = std::max(render_stats_max[i], now[i]);
}

} // namespace

// ---------------------------------------------------------------------------
// Figures.

float tach_needle_degrees(float rpm)
{
    // One rpm is 0.016875 degrees: 12000 rpm gives 0.5625 - 0.375 = 0.1875 of a turn, or 67.5
    // degrees.
    return (rpm * 0.000046875f - 0.375f) * 360.0f;
}

// The cells are numbered row by row, so gear 4 lies in column 1, row 1. C++ remainders keep the
// sign of the dividend; adding 3 and reducing again keeps both results within 0 to 2 for negative
// gears, and gear -1 gives column 2, row 0.
void shifter_cell(int32_t gear, int32_t *column, int32_t *row)
{
    *column = (gear % 3 + 3) % 3;
    *row = (gear / 3 % 3 + 3) % 3;
}

int32_t standings_place(const standings_entry *list, int32_t count, int32_t slot)
{
    for (int32_t p = 0; p < count; p++)
        if (list[p].slot == slot)
            return p;
    return count;
}

// Compares two riders by the moment they passed the same gate. With equal gate counts that is the
// last gate of both, taken from the entries; otherwise it is looked up in the riders' own gate
// times.
int32_t standings_gap_ticks(const standings_entry *list, int32_t count, int32_t place)
{
    if (count < 2 || place < 0 || place >= count)
        return 0;
    const standings_entry &e = list[place];
    // The leader has nobody ahead and is measured against the second, which is why fewer than two
    // entries give 0.
    const standings_entry &ref = list[place == 0 ? 1 : place - 1];
    int64_t a, b;
    if (e.gates_passed == ref.gates_passed) {
        a = e.last_gate_tick;
        b = ref.last_gate_tick;
    } else {
        const rider *re = slot_rider(e.slot), *rr = slot_rider(ref.slot);
        if (!re || !rr)
            return 0;
        // The last gate both have passed, as a 0-based index: with 10 and 8 gates passed it is
        // gate 7. If the rider behind passed it at tick 5300 and the one ahead at 5000, the result
        // is 5000 - 5300 = -300.
        int32_t gate = std::min(e.gates_passed, ref.gates_passed) - 1;
        a = rider_gate_tick(re, gate);
        b = rider_gate_tick(rr, gate);
    }
    // A tick of 0 or less counts as no time recorded, so no gap is made up from it.
    if (a <= 0 || b <= 0)
        return 0;
    return (int32_t)(b - a);
}

int32_t hud_rider_finished(const rider *r)
{
    return r && rider_finish_reached(r);
}

void format_tenths(char *out, size_t size, double seconds)
{
    int64_t m, s, f;
    split_time(seconds, 10, &m, &s, &f);
    snprintf(out, size, "%d:%02d.%d", (int)m, (int)s, (int)f);
}

void format_thousandths(char *out, size_t size, double seconds)
{
    int64_t m, s, f;
    split_time(seconds, 1000, &m, &s, &f);
    snprintf(out, size, "%d:%02d.%03d", (int)m, (int)s, (int)f);
}

// ---------------------------------------------------------------------------
// Texts.

void build_pit_board(int32_t slot, pit_board_text *out)
{
    // Clears all texts first, so an empty slot yields a blank board and a time that is not set
    // below stays empty.
    memset(out, 0, sizeof *out);
    const rider *r = slot_rider(slot);
    if (!r)
        return;
    int32_t p = watched_place(slot);
    // This is 0-based and the board prints it plus one, so it is also the number of the lap
    // completed before the current one.
    int32_t lap_index = get_lap_and_gate(r, nullptr);
    snprintf(out->number, sizeof out->number, "%s", rider_number(r));
    if (time_trial_mode)
        snprintf(out->place, sizeof out->place, "P%d", p + 1);
    else
        snprintf(out->place, sizeof out->place, "L%d P%d", lap_index + 1, p + 1);
    // The sign is printed for both directions. A rider missing from the standings has place
    // standings_count, which standings_gap_ticks rejects, so the board shows +0.0.
    snprintf(out->gap, sizeof out->gap, "%+.1f ",
             standings_gap_ticks(standings, standings_count, p) * tick_length);

    double last, best;
    // A time trial takes its lap times from its own counters, not from the rider's gate times.
    if (time_trial_mode) {
        last = last_lap_ticks * tick_length;
        best = best_lap_ticks * tick_length;
    } else {
        // On the lap shown as L3, lap_index is 2 and the time of lap 2 is shown. Before that there
        // is no last time, so the first lap is not reported here.
        last = lap_index >= 2 ? get_lap_time(r, lap_index) : 0;
        int32_t b = best_lap(r);
        best = b > 0 ? get_lap_time(r, b) : 0;
    }
    char time[32];
    if (last > 0) {
        format_tenths(time, sizeof time, last);
        snprintf(out->last, sizeof out->last, "Last - %s ", time);
    }
    if (best > 0) {
        format_tenths(time, sizeof time, best);
        snprintf(out->best, sizeof out->best, "Best - %s", time);
    }
}

void build_lappers(int32_t slot, char *out, size_t size)
{
    if (size == 0)
        return;
    out[0] = '\0';
    int32_t p = watched_place(slot);
    int32_t lap = normal_lap_length;
    // Without a normal lap nobody can be a lap ahead.
    if (standings_count < 2 || p >= standings_count || lap <= 0)
        return;
    const standings_entry &s = standings[p];
    const rider *watched = slot_rider(s.slot);
    // Until the watched rider has passed the gates of the first lap, nobody is listed as lapping
    // them.
    if (!watched || s.gates_passed < first_lap_length)
        return;
    size_t length = 0;
    // Only riders placed ahead of the watched one can be about to lap them, so the scan stops at
    // their place.
    for (int32_t i = 0; i < p; i++) {
        const standings_entry &e = standings[i];
        const rider *ahead = slot_rider(e.slot);
        if (!ahead || e.gates_passed <= s.gates_passed)
            continue;
        int32_t gi = e.gates_passed, gs = s.gates_passed;
        // Takes off the fewest whole laps that bring the other rider's gate count down to at most
        // the watched rider's, then makes it an index. With a lap of 10 gates, 22 against 13 gives
        // 22 - 10 * (8 / 10 + 1) - 1 = 11: the same spot on the track, which the watched rider has
        // already passed.
        int32_t q = gi - lap * ((gi - gs - 1) / lap + 1) - 1;
        int32_t x = rider_gate_tick(watched, q);
        // Skips riders for whom the watched rider has no time at that gate, who were there before
        // them, or whose gate lies more than 15 s back in the watched rider's own run.
        if (x < 0 || e.last_gate_tick < x || (s.last_gate_tick - x) * tick_length > 15)
            continue;
        // How long after the watched rider the other one came through the same spot, in seconds;
        // this is the gap on the track, not in the race.
        double t = (e.last_gate_tick - x) * tick_length;
        if (t > 3 || t <= 0)
            continue;
        int n = snprintf(out + length, size - length, " %.5s (%.1f) ", rider_number(ahead), t);
        // snprintf returns the length it needed, so a value that reaches the room left means the
        // entry was cut.
        if (n < 0 || (size_t)n >= size - length) {
            out[length] = '\0';  // no half entries
            break;
        }
        length += (size_t)n;
    }
}

const char *hud_online_name(int32_t slot)
{
    // The range test has to come before slot_riders is indexed.
    if (net_socket == -1 || slot == client_slot || slot < 0 || slot >= rider_slot_count)
        return nullptr;
    const char *name = slot_riders[slot].name;
    return name && *name ? name : nullptr;
}

// Full strength for the first 2 s, then a linear fade that ends at 3 s, when build_start_banner
// stops giving lines: at 2.5 s the alpha is 0.5.
float start_banner_alpha()
{
    return (float)std::clamp(3 - race_tick * tick_length, 0.0, 1.0);
}

int32_t build_start_banner(char lines[2][128])
{
    lines[0][0] = lines[1][0] = '\0';
    if (race_tick * tick_length >= 3)
        return 0;
    // An entered series event shows its name alone. Both indices are checked because either may be
    // out of range when no event is entered.
    if (entered_series >= 0 && entered_series < series_count && entered_event >= 0 &&
        entered_event < series_list[entered_series].event_count) {
        const char *name = series_list[entered_series].events[entered_event].name;
        snprintf(lines[0], 128, "%s", name ? name : "");
        return 1;
    }
    snprintf(lines[0], 128, "%s", track_title ? track_title : "");
    if (time_limit < 1) {
        snprintf(lines[1], 128, "%d laps", race_laps);
    } else {
        // Rounds to the nearest minute, because the limit is held in whole ticks and may fall just
        // short: 1199.99 s still reads as 20 minutes.
        int32_t minutes = (int32_t)(time_limit * tick_length / 60 + 0.5);
        if (race_laps < 1)
            snprintf(lines[1], 128, "%d minutes", minutes);
        else
            snprintf(lines[1], 128, "%d minutes + %d laps", minutes, race_laps);
    }
    return 2;
}

// Fills the table once the leader has finished; until then the title stays null, which tells
// draw_overlay to draw none. The rows come from the live standings until results_written is set
// and from final_standings afterwards. The total time and penalties are added to the final table
// alone.
void build_results_table(results_table *out)
{
    // The caller keeps one table and passes it in again for each overlay, so the title, counts and
    // total of the previous call have to be cleared.
    out->title = nullptr;
    out->final = 0;
    out->row_count = 0;
    out->total[0] = '\0';
    out->penalty_count = 0;
    if (standings_count <= 0 || !hud_rider_finished(slot_rider(standings[0].slot)))
        return;
    out->final = results_written ? 1 : 0;
    out->title = out->final ? "Final Results" : "Unofficial Results";
    const standings_entry *list = out->final ? final_standings : standings;
    int32_t count = out->final ? final_standings_count : standings_count;

    for (int32_t p = 0; p < count; p++) {
        const rider *r = slot_rider(list[p].slot);
        // The unofficial table leaves out riders still racing. Printed places come from p, not
        // from the row count, so a skipped entry leaves a gap in the numbering.
        if (!r || (!out->final && !hud_rider_finished(r)))
            continue;
        results_row &row = out->rows[out->row_count++];
        row.slot = list[p].slot;
        snprintf(row.place, sizeof row.place, "%d", p + 1);
        snprintf(row.number, sizeof row.number, "%3s", rider_number(r));
        snprintf(row.laps, sizeof row.laps, "L%d", laps_of_gates(list[p].gates_passed));
        int32_t gap = standings_gap_ticks(list, count, p);
        // Riders behind have negative gaps, shown as positive seconds. The leader's gap is their
        // lead over the second and is shown as 0.000.
        snprintf(row.gap, sizeof row.gap, "%7.3f", gap < 0 ? -gap * tick_length : 0.0);
        int32_t best = best_lap(r);
        format_thousandths(row.best_time, sizeof row.best_time, best > 0 ? get_lap_time(r, best) : 0);
        snprintf(row.best_lap, sizeof row.best_lap, "(%d)", best);
    }
    if (!out->final || count <= 0)
        return;

    char time[32];
    // Widened before the subtraction so that the difference cannot overflow 32 bits.
    format_thousandths(time, sizeof time, ((int64_t)list[0].last_gate_tick - start_tick) * tick_length);
    snprintf(out->total, sizeof out->total, "Total Race Time: %s", time);
    for (int32_t p = 0; p < count; p++) {
        const rider *r = slot_rider(list[p].slot);
        if (!r || r->gates_passed <= 0)
            continue;
        // A penalty shows as a final entry whose last tick is later than the rider's own last gate
        // time; the difference is the time added. Entries without such a difference get no line.
        int32_t last = rider_gate_tick(r, r->gates_passed - 1);
        if (last >= list[p].last_gate_tick)
            continue;
        char *line = out->penalties[out->penalty_count++];
        size_t size = sizeof out->penalties[0];
        int n = snprintf(line, size, "%3s penalized ", rider_number(r));
        int32_t laps = get_lap_and_gate(r, nullptr) - laps_of_gates(list[p].gates_passed);
        // Each piece is appended behind the last while n is still within the line. After a cut, n
        // is at least the size, and the remaining pieces are left out instead of being written
        // past the end.
        if (laps > 0 && n >= 0 && (size_t)n < size)
            n += snprintf(line + n, size - (size_t)n, "%d %s ", laps, laps == 1 ? "lap" : "laps");
        if (n >= 0 && (size_t)n < size)
            snprintf(line + n, size - (size_t)n, "%.2f seconds for cutting track",
                     ((int64_t)list[p].last_gate_tick - last) * tick_length);
    }
}

// At most one line each for fps, time and ping plus six statistics, which makes the 9 of
// max_status_lines; a new line needs that constant raised.
int32_t build_status_lines(char lines[max_status_lines][96])
{
    int32_t n = 0;
    if (draw_fps)
        // No step seen yet (the first overlay) reads as 0, not a division by 0.
        snprintf(lines[n++], 96, "FPS - %d", max_frame_time > 0 ? (int)(1 / max_frame_time) : 0);
    // Comes after the fps line has used max_frame_time, so that figure covers the frames since the
    // previous overlay. It runs even when fps is not shown.
    reset_frame_time_extremes();
    if (draw_time) {
        char time[32];
        format_tenths(time, sizeof time, std::max(0, race_tick - start_tick) * tick_length);
        snprintf(lines[n++], 96, "Time - %s ", time);
    }
    if (draw_ping && net_socket != -1 && client_slot >= 0 && client_slot < rider_slot_count) {
        int64_t ping = (int64_t)(slot_pings[client_slot] * tick_length * 1000);
        // server_tick is widened first to keep the difference from overflowing. A positive offset
        // means the server's tick is ahead of the local one.
        int64_t offset = (int64_t)((double)((int64_t)server_tick - race_tick) * tick_length * 1000);
        snprintf(lines[n++], 96, "Ping - %" PRId64 "ms (%" PRId64 "ms offset)", ping, offset);
    }
    int32_t now[6];
    // Read even when the lines are switched off, so that the maxima cover frames in which they
    // were not shown.
    read_render_stats(now);
    if (draw_render_stats) {
        const char *const names[6] = {"Ground polygons", "Model polygons",  "Billboards",
                                      "Decals",          "Texture Changes", "Shader Changes"};
        for (int i = 0; i < 6; i++)
            snprintf(lines[n++], 96, "%s - %d max=%d", names[i], now[i], render_stats_max[i]);
    }
    return n;
}

int32_t hud_message_index(int32_t j)
{
    // console_next is the entry written next, so the newest is one before it. The second remainder
    // wraps negative values: with console_next 0 and j 1 the result is the ring's last entry.
    return ((console_next - j) % console_line_count + console_line_count) % console_line_count;
}

// ---------------------------------------------------------------------------
// Drawing.

void begin_hud_state()
{
    // These groups cover what HUD drawing changes: enables, blend function, current colour,
    // texture binding and depth state. Each push needs its end_hud_state, or the attribute stack
    // fills up.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // The HUD uses the fixed pipeline. The current program is not part of the attribute stack, so
    // end_hud_state does not bring the scene's program back.
    if (use_shader)
        use_shader_program(0);
}

void end_hud_state()
{
    glPopAttrib();
}

void draw_tachometer(float rpm, int32_t gear)
{
    const float w = screen_half_width, h = screen_half_height;
    float s = 0.23340251f * h;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, -h, -1);
    glScalef(s, s, s);
    // From the window's corner, moves the centre in by one dial radius, so the square from -1 to 1
    // touches both edges.
    glTranslatef(-1, 1, 0);
    textured_blended(tach_texture);
    textured_quad(-1, 1, 1, -1, 0, 0, 1, 1);

    plain();
    glColor3f(0.75f, 0, 0);
    glPushMatrix();
    // glRotatef turns counter-clockwise for positive angles, while the needle angle is measured
    // clockwise.
    glRotatef(-tach_needle_degrees(rpm), 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    int32_t column, row;
    shifter_cell(gear, &column, &row);
    textured_blended(shifter_texture);
    const float third = 1.0f / 3;
    // The symbol's square shows one ninth of the atlas: column 1, row 1 maps to the texture range
    // 1/3 to 2/3 both ways. It is drawn after the inner pop, so it does not turn with the needle.
    textured_quad(-third, third, third, -third, column * third, row * third, (column + 1) * third,
                  (row + 1) * third);
    glPopMatrix();
}

void draw_pit_board(const pit_board_text *text)
{
    const float w = screen_half_width, h = screen_half_height;
    float k = 0.6227179f * h;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, -h, -1);
    glScalef(k, k, k);
    textured_blended(pitboard_texture);
    // The y values are 1 minus the texture's t values, so the image keeps its proportions while
    // its upper and lower margins are cut off.
    textured_quad(0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);

    // Text positions follow the square board image in steps of 1/256: 95/256 across, 174/256 up,
    // with a text unit of 18/256. The moves below add up, so changing one shifts all later texts.
    glTranslatef(0.37109375f, 0.6796875f, 0);
    glScalef(0.0703125f, 0.0703125f, 1);
    draw_text_colored(0, 0, 0, 1, text->number);
    glTranslatef(0, -2, 0);
    glScalef(1.25f, 1.25f, 1);
    draw_text_colored(0, 0, 0, 1, text->place);
    glTranslatef(0, -1, 0);
    draw_text_colored(0, 0, 0, 1, text->gap);
    glTranslatef(-2, -1, 0);
    if (text->last[0])
        draw_text_colored(0, 0, 0, 1, text->last);
    // The step down is taken whether or not a last lap was drawn, so the best lap keeps its own
    // line on the board.
    glTranslatef(0, -1, 0);
    if (text->best[0])
        draw_text_colored(0, 0, 0, 1, text->best);
    glPopMatrix();
}

void draw_lappers(const char *text)
{
    if (!text[0])
        return;
    const float w = screen_half_width, h = screen_half_height;
    float unit = h / 15;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, -h, -1);
    glScalef(unit, unit, unit);
    float width = window_units(unit);
    fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
    draw_text_centered(1, 1, 1, 1, 0, width, text);
    glPopMatrix();
}

void draw_track_map(int32_t slot)
{
    const terrain *t = track_terrain;
    // The width test also protects the division by world_width below.
    if (!track_map_texture || !t || !(t->world_width > 0))
        return;
    const float w = screen_half_width, h = screen_half_height;
    float s = 0.46680503f * h;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(w, h, -1);
    glScalef(s, s, s);
    glTranslatef(-1, 0, 0);
    // Lays the map's y = 0 plane onto the screen: x runs right and z runs down from the map's
    // top-left corner, which lets bike positions be used directly.
    glRotatef(90, 1, 0, 0);

    textured_blended((uint32_t)track_map_texture);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();

    plain();
    float f = 1 / t->world_width;
    glColor3f(0, 0, 0);
    // All black squares are drawn before the coloured ones, which are half their size, so each dot
    // gets a rim and no rim covers another rider's dot.
    for (int32_t i = 0; i < rider_slot_count; i++)
        if (riders[i]) {
            const dReal *p = dBodyGetPosition(rider_frame_body(riders[i]));
            map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 64);
        }
    // Runs from last to first because later squares cover earlier ones with the depth test off;
    // the leader ends up on top.
    for (int32_t k = standings_count - 1; k >= 0; k--) {
        const rider *r = slot_rider(standings[k].slot);
        if (!r)
            continue;
        // Tested before the leader's colour, so a leader who has finished turns grey as well.
        if (hud_rider_finished(r))
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (k == 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 1, 1);
        const dReal *p = dBodyGetPosition(rider_frame_body(r));
        map_square((float)p[0] * f, (float)p[2] * f, 1.0f / 128);
    }

    if (const rider *r = slot_rider(slot)) {
        dBodyID body = rider_frame_body(r);
        const dReal *p = dBodyGetPosition(body);
        const dReal *R = dBodyGetRotation(body);
        // Where the bike faces: minus its z axis, flattened.
        double fx = -R[2], fz = -R[10];
        glTranslatef((float)p[0] * f, 0, (float)p[2] * f);
        // The arrow is modelled pointing to -z. Facing +x gives atan2(-1, 0), or -90 degrees about
        // y, which turns its tip to +x.
        glRotatef((float)(std::atan2(-fx, -fz) * 180 / pi), 0, 1, 0);
        glBegin(GL_TRIANGLES);
        glColor3f(0, 0, 0);
        map_triangle(0, -9.0f / 256, -9.0f / 256, 9.0f / 256, 9.0f / 256, 9.0f / 256);
        map_triangle(0, -9.0f / 256, -3.0f / 128, 15.0f / 256, 3.0f / 128, 15.0f / 256);
        glColor3f(1, 0, 0);
        map_triangle(0, -3.0f / 128, -3.0f / 128, 3.0f / 128, 3.0f / 128, 3.0f / 128);
        map_triangle(0, -3.0f / 128, -3.0f / 256, 3.0f / 64, 3.0f / 256, 3.0f / 64);
        glEnd();
    }
    glPopMatrix();
}

void draw_start_banner()
{
    char lines[2][128];
    int32_t n = build_start_banner(lines);
    if (n == 0)
        return;
    float a = start_banner_alpha();
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(0.1f, 0.1f, 0.1f);
    for (int32_t i = 0; i < n; i++) {
        draw_text_centered_shadowed(1, 1, 1, a, -10, 10, lines[i]);
        glTranslatef(0, -1, 0);
    }
    glPopMatrix();
}

void draw_arc_band(float a0, float a1, float inner_radius, float outer_radius, const float inner_rgba[4],
                   const float outer_rgba[4])
{
    // A quarter circle gives n = 15, so 16 segments and 17 vertex pairs. Dividing by n + 1 hits
    // both end angles exactly and never divides by 0, even for an empty arc.
    int32_t n = (int32_t)(std::fabs(a0 - a1) * 31 / pi);
    glBegin(GL_QUAD_STRIP);
    for (int32_t i = 0; i <= n + 1; i++) {
        float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
        float sa = std::sin(a), ca = std::cos(a);
        glColor4fv(inner_rgba);
        glVertex3f(inner_radius * sa, inner_radius * ca, 0);
        glColor4fv(outer_rgba);
        glVertex3f(outer_radius * sa, outer_radius * ca, 0);
    }
    glEnd();
}

// Turns the ground's normal under the bike into the bike's own axes and measures its angle from
// the bike's up axis in the x-y plane. Upright on flat ground gives 0; a local normal of (0.5,
// 0.866) gives about 30 degrees. It uses track_terrain unchecked, so callers test it first as
// draw_lean_indicator does.
float rider_ground_lean(const rider *r)
{
    dBodyID body = rider_frame_body(r);
    const dReal *p = dBodyGetPosition(body);
    float normal[3];
    terrain_triangle_normal(track_terrain, (float)p[0], (float)p[2], normal);
    dVector3 local;
    dBodyVectorFromWorld(body, normal[0], normal[1], normal[2], local);
    return (float)std::atan2(local[0], local[1]);
}

void draw_lean_indicator(const rider *r)
{
    if (!track_terrain || !track_terrain->heights)
        return;
    float lean = rider_ground_lean(r);
    float s = 0.93361f * screen_half_height;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    glScalef(s, s, s);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Beyond 36 degrees either way the band turns from black to red.
    bool steep = std::fabs(lean) > pi / 5;
    const float inner[4] = {steep ? 1.0f : 0.0f, 0, 0, 0};
    const float outer[4] = {steep ? 1.0f : 0.0f, 0, 0, 0.25f};
    // The band starts level on one side and rises by the lean angle, on the left for positive
    // values and on the right for negative ones. At 0.3 rad it runs from -pi/2 to 0.3 - pi/2.
    if (lean >= 0)
        draw_arc_band(lean - pi / 2, -pi / 2, 0.5f, 1, inner, outer);
    else
        draw_arc_band(pi / 2, lean + pi / 2, 0.5f, 1, inner, outer);
    glDisable(GL_BLEND);
    glPopMatrix();
}

void draw_race_hud(int32_t slot)
{
    begin_hud_state();
    // The instruments need a rider in the slot; the map and the banner below are drawn without
    // one.
    if (rider *r = slot_rider(slot)) {
        draw_tachometer(engine_rpm(r), rider_gear(r));
        pit_board_text board;
        build_pit_board(slot, &board);
        draw_pit_board(&board);
        char lappers[1024];
        build_lappers(slot, lappers, sizeof lappers);
        draw_lappers(lappers);
        draw_online_name(slot);
        if (choice_index(setting_lean_indicator) == 1)
            draw_lean_indicator(r);
    }
    draw_track_map(slot);
    draw_start_banner();
    end_hud_state();
}

void draw_overlay(int32_t slot)
{
    begin_hud_state();
    begin_2d_overlay(50);
    static results_table table;
    build_results_table(&table);
    if (table.title)
        draw_results_table(&table, slot);

    char lines[max_status_lines][96];
    int32_t n = build_status_lines(lines);
    for (int32_t i = 0; i < n; i++) {
        draw_text_grey(lines[i]);
        glTranslatef(0, -1, 0);
    }
    // Limited to the ring's size, since a larger count would make hud_message_index wrap and show
    // lines twice.
    int32_t shown = std::clamp(hud_message_count, 0, console_line_count);
    // Counts down to 1, so the oldest message is on top and the newest at the bottom.
    for (int32_t j = shown; j >= 1; j--) {
        draw_text_grey(console_lines[hud_message_index(j)]);
        glTranslatef(0, -1, 0);
    }
    end_2d();
    end_hud_state();
}
