// The points series in the menu: the standings page with its blocks of Rd
// columns, and the start of a series' next event.
#include "game/menu.h"

#include "core/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Keeps a stored rank within 0 to rider_slot_count - 1 before it indexes a points table, so a rank
// outside that range reads the nearest end of the table.
int32_t entry_index(int32_t value)
{
    return std::clamp(value, 0, rider_slot_count - 1);
}

// Sorts the higher total first; equal totals go to the better, that is lower, last_rank. With 50
// points each, rank 0 comes before rank 2.
int compare_rows(const void *a, const void *b)
{
    const standings_row *x = (const standings_row *)a, *y = (const standings_row *)b;
    if (x->total != y->total)
        return x->total < y->total ? 1 : -1;
    if (x->last_rank != y->last_rank)
        return x->last_rank > y->last_rank ? 1 : -1;
    return 0;
}

// The cell of entrant e for the group of events first .. last (the ranking
// event last).
void format_cell(char *out, const points_series *s, int32_t first, int32_t last, int32_t e)
{
    const series_event *events = s->events;
    const series_event &ranking = events[last];
    int32_t points = ranking.ranking[entry_index(ranking.rank[e])];
    // The points count once the group's last event has been run, because that event carries the
    // ranking. The value read above is printed only in the branches that test this.
    bool done = last < s->events_done;
    int32_t size = last - first + 1;
    if (size == 2 && done)
        snprintf(out, standings_cell_size, "%d (%d-%d)", points, events[first].finish[e] + 1,
                 events[last].finish[e] + 1);
    else if (size == 2 && first < s->events_done)
        snprintf(out, standings_cell_size, "- (%d-)", events[first].finish[e] + 1);
    else if (size == 3 && done)
        snprintf(out, standings_cell_size, "%d (%d-%d-%d)", points, events[first].finish[e] + 1,
                 events[first + 1].finish[e] + 1, events[last].finish[e] + 1);
    else if (size != 2 && size != 3 && done)
        snprintf(out, standings_cell_size, "%d (%d)", points, ranking.rank[e] + 1);
    else
        snprintf(out, standings_cell_size, "-");
}

// One block is reused for each pass of the drawing loop; build_standings_block sets the counts and
// the used rows again each time.
standings_block block_storage;

} // namespace

// Walks the events from the first one for each block, since the totals are running totals: a later
// block includes the points of the rounds shown in earlier blocks, up to its own last column.
void build_standings_block(const points_series *s, int32_t block, standings_block *out)
{
    // Index rider_count is the player, hence one more entrant than the series has riders.
    const int32_t entrants = std::min(s->rider_count + 1, rider_slot_count);
    out->column_count = 0;
    // Stays true when the events run out before the block is full; a full block decides it again
    // below.
    out->reached_end = true;
    out->row_count = entrants;
    for (int32_t e = 0; e < entrants; e++) {
        standings_row &row = out->rows[e];
        // The sort moves rows around, so each one keeps the index it needs for looking up its
        // number.
        row.entrant = e;
        row.total = 0;
        row.last_rank = 0;
    }
    // With 8 columns a block, block 1 would start at round 8 and show Rd 9 to Rd 16.
    const int32_t first_round = block * standings_columns;
    int32_t round = 0, group_start = 0;
    for (int32_t j = 0; j < s->event_count; j++) {
        const series_event &event = s->events[j];
        // An event whose first place earns nothing has no column. group_start stays where it is,
        // so the event joins the group of the next one with points: if events 0 and 2 give none,
        // the groups are 0-1 and 2-3.
        if (event.ranking[0] == 0)
            continue;
        if (j < s->events_done)
            for (int32_t e = 0; e < entrants; e++) {
                out->rows[e].total += event.ranking[entry_index(event.rank[e])];
                // Overwritten by each later event with points, so the tie break uses the latest
                // one that was run.
                out->rows[e].last_rank = event.rank[e];
            }
        if (round >= first_round) {
            int32_t column = round - first_round;
            out->rounds[column] = round + 1;
            out->column_count = column + 1;
            for (int32_t e = 0; e < entrants; e++)
                format_cell(out->rows[e].cells[column], s, group_start, j, e);
        }
        group_start = j + 1;
        // The block is full. Stopping here also keeps later events out of its totals.
        if (round == first_round + standings_columns - 1) {
            out->reached_end = j == s->event_count - 1;
            break;
        }
        round++;
    }
    heap_sort(out->rows, entrants, sizeof(standings_row), compare_rows);
}

void draw_series_standings()
{
    if (viewed_series < 0 || viewed_series >= series_count)
        return;
    const points_series *s = &series_list[viewed_series];
    page_cursor c;
    pixel_scale sc;
    begin_standard_page(s->name, &c, &sc);
    for (int32_t row = 0; row < 4; row++) {
        if (row > 0)
            move_2d_cursor(&c, &sc, 0, -row_pitch);
        button *b = &menu_buttons.standings[row];
        bool focused = menu_focus == row;
        if (row == 1)
            draw_coloured_button(b, c, sc, column_width, 0, focused ? start_focused_text : start_text,
                                 focused ? start_focused_box : start_box);
        else
            draw_button(b, focused, c, sc, column_width, 0);
    }

    move_2d_cursor(&c, &sc, 2.333334f, -2);
    fill_rect(0, 0, 0, 0.5f, 0, 1, 38, 0);
    char text[1024];
    // The name is read only while an event is left; with events_done equal to event_count the
    // index would be one past the last event.
    if (s->events_done < s->event_count)
        snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->events_done].name);
    else
        snprintf(text, sizeof text, "%.900s Final Standings", s->name);
    draw_text_centered_shadowed(1, 1, 1, 1, 0, 38, text);

    glPushMatrix();
    // At two thirds scale the 57 units of a table row are as wide as the 38 units of the title
    // bar.
    glScalef(2.0f / 3, 2.0f / 3, 2.0f / 3);
    glTranslatef(0, -1, 0);
    standings_block *block = &block_storage;
    // The loop has no bound of its own and relies on reached_end being set by the last block.
    for (int32_t k = 0;; k++) {
        build_standings_block(s, k, block);
        fill_rect(0, 0, 0, 0.5f, 0, 1, 57, 0);
        draw_text_centered(1, 1, 1, 1, 0, 3, "No.");
        draw_text_centered(1, 1, 1, 1, 3, 6, "Total");
        for (int32_t col = 0; col < block->column_count; col++) {
            snprintf(text, sizeof text, "Rd %d", block->rounds[col]);
            // Each round takes 6 units after the number and total columns: column 2 spans 18 to
            // 24.
            draw_text_centered(1, 1, 1, 1, 6 + 6.0f * col, 12 + 6.0f * col, text);
        }
        for (int32_t i = 0; i < block->row_count; i++) {
            const standings_row &row = block->rows[i];
            // The moves add up, so each row, and later each block, starts below the one before;
            // glPopMatrix undoes them together with the scale.
            glTranslatef(0, -1, 0);
            if (i % 2 == 1)
                fill_rect(1, 1, 1, 0.25f, 0, 1, 57, 0);
            // The player's number comes from the Number setting, as the series list holds those of
            // the other riders.
            if (row.entrant == s->rider_count) {
                draw_text_centered(0.75f, 0.75f, 1.0f, 1, 0, 3, settings[setting_number].text);
            } else {
                snprintf(text, sizeof text, "%d", s->numbers[row.entrant]);
                draw_text_centered(1, 1, 1, 1, 0, 3, text);
            }
            snprintf(text, sizeof text, "%d", row.total);
            draw_text_centered(1, 1, 1, 1, 3, 6, text);
            for (int32_t col = 0; col < block->column_count; col++)
                draw_text_centered(1, 1, 1, 1, 6 + 6.0f * col, 12 + 6.0f * col, row.cells[col]);
        }
        if (block->reached_end)
            break;
        glTranslatef(0, -1.5f, 0);
    }
    glPopMatrix();
    end_2d();
}

// Returns 0 and changes nothing when no series is viewed or its events are all done; otherwise
// starts the next event and returns 1.
int start_series_event()
{
    if (viewed_series < 0 || viewed_series >= series_count)
        return 0;
    const points_series *s = &series_list[viewed_series];
    if (s->events_done >= s->event_count)
        return 0;
    // Leaves room for index n, the player, within rider_slot_count entrants.
    const int32_t n = std::clamp(s->rider_count, 0, rider_slot_count - 1);

    // Small fields start on every other gate from the seventh; big ones fill
    // the middle of the gate outwards.
    int32_t order[40];
    int32_t order_count = 0;
    // Slots 6, 8 .. 34 are fifteen gates, just enough for 14 riders and the player.
    if (n <= 14) {
        for (int32_t slot = 6; slot <= 34; slot += 2)
            order[order_count++] = slot;
    } else {
        const int32_t middle[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
        for (int32_t slot : middle)
            order[order_count++] = slot;
        for (int32_t slot = 20; slot < 40; slot++)
            order[order_count++] = slot;
    }

    int32_t entrants[rider_slot_count] = {};
    // The player's code is 1, another rider's is 1000 plus the number, so number 12 becomes 1012.
    // Slots not filled below stay 0.
    auto code_of = [&](int32_t e) { return e == n ? 1 : 1000 + s->numbers[e]; };
    if (s->events_done == 0) {
        // Before the first event there is no result to go by, so entrants take slots 0 to n in
        // index order and the gate order isn't used.
        for (int32_t e = 0; e <= n && e < 40; e++)
            entrants[e] = code_of(e);
    } else {
        // The previous event's worst placed starts first in the gate order,
        // its winner last.
        const series_event &previous = s->events[s->events_done - 1];
        int32_t taken[rider_slot_count];
        for (int32_t e = 0; e <= n; e++)
            taken[e] = e;
        auto place = [&](int32_t e) { return std::min(previous.finish[e], n); };
        // Equal places keep their index order because the sort is stable. With n = 2 and finishes
        // 0, 2, 1, taken becomes 1, 2, 0, and these go to slots 6, 8 and 10.
        std::stable_sort(taken, taken + n + 1, [&](int32_t a, int32_t b) { return place(a) > place(b); });
        for (int32_t i = 0; i <= n && i < order_count; i++)
            entrants[order[i]] = code_of(taken[i]);
    }

    const series_event &event = s->events[s->events_done];
    setting &track = settings[setting_track];
    // A track index outside the current list leaves the selected track as it is.
    if (event.track >= 0 && event.track < track.option_count)
        track.value = event.track;
    leave_server();
    // Clamped while still a double, since converting a value beyond int32_t would be undefined.
    double ticks = std::clamp(event.minutes * 60 / tick_length, 0.0, 2147483647.0);
    restart_race(entrants, 0, choice_index(setting_record), (int32_t)ticks, event.laps, s->skill);
    return 1;
}
