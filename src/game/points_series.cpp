// Points series: the series files found at start-up, their standings files,
// the totals and ranks, and the recording of a raced event.
#include "game/race_control.h"

#include "sim/sim.h"
#include "track/track.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Points into series_storage and is set again after each append, since growing the array may move
// it. A pointer to a series must therefore not be kept across read_points_series; the indices
// below stay valid.
points_series *series_list;
int32_t series_count;
// Index into series_list, with entered_event an index into that series' events; -1 in both means
// that no series event is being raced. update_points_series clears the two together.
int32_t entered_series = -1;
int32_t entered_event = -1;

namespace {

// The width in the "%1023s" of read_series is this same number and has to change with it.
constexpr int32_t max_text = 1023;
// An event's grid has 40 places: the series' riders and the player.
constexpr int32_t max_series_riders = 39;
// Rider numbers above this would read as entrant codes of another kind.
constexpr int32_t max_rider_number_value = 999;
// Every entrant gets this same value after a ranking event, so it cancels out when totals are
// compared and only the points earned since then decide.
constexpr int32_t ranked_out = -1000000;

growable_array series_storage;

// Peeks before it takes, so the first character that is not a space stays in the stream for the
// next read.
void skip_space(stream *s)
{
    int c;
    while ((c = stream_peekc(s)) >= 0 && isspace(c))
        stream_getc(s);
}

// A double-quoted text, or else one word; NULL when there is none or it is too long.
char *read_text(stream *s)
{
    skip_space(s);
    char buffer[max_text + 1];
    size_t n = 0;
    int c = stream_peekc(s);
    if (c < 0)
        return nullptr;
    // Quotes let a name contain spaces, and the closing quote is consumed. An empty pair gives an
    // empty string, which is not the same as the NULL of a failure.
    if (c == '"') {
        stream_getc(s);
        while ((c = stream_getc(s)) >= 0 && c != '"') {
            // Tested before storing, so n stops at 1023 and the terminator still fits.
            if (n == (size_t)max_text)
                return nullptr;
            buffer[n++] = (char)c;
        }
        // The input ended before the closing quote.
        if (c != '"')
            return nullptr;
    } else {
        while ((c = stream_peekc(s)) >= 0 && !isspace(c)) {
            if (n == (size_t)max_text)
                return nullptr;
            buffer[n++] = (char)stream_getc(s);
        }
    }
    // The copy belongs to the caller, who has to free it.
    char *text = (char *)xmalloc(n + 1);
    memcpy(text, buffer, n);
    text[n] = '\0';
    return text;
}

bool read_int(stream *s, int32_t *value)
{
    return stream_scanf(s, " %d", value) == 1;
}

// Frees what the series owns, not the struct itself. It also works on a half-read series, as long
// as the struct was zeroed first: unset pointers are null and event_count is 0.
void free_series(points_series *p)
{
    for (int32_t e = 0; e < p->event_count; e++)
        free(p->events[e].name);
    free(p->events);
    free(p->name);
    free(p->file_name);
}

bool read_event(stream *s, series_event *event)
{
    // Cleared first so that after a failure the name is either null or an allocated text, and the
    // caller can free it in both cases.
    memset(event, 0, sizeof *event);
    event->name = read_text(s);
    char *dir = event->name ? read_text(s) : nullptr;
    event->track = find_track_index(dir);
    free(dir);
    if (event->track < 0 || stream_scanf(s, " %d %d", &event->minutes, &event->laps) != 2)
        return false;
    // Both tables have series_file_places numbers in the file, however few riders the series has.
    for (int32_t k = 0; k < series_file_places; k++)
        if (!read_int(s, &event->points[k]))
            return false;
    for (int32_t k = 0; k < series_file_places; k++)
        if (!read_int(s, &event->ranking[k]))
            return false;
    return true;
}

bool read_series(stream *s, points_series *p)
{
    p->name = read_text(s);
    char skill[max_text + 1];
    if (!p->name || stream_scanf(s, " %d %1023s", &p->rider_count, skill) != 2)
        return false;
    // Checked before the numbers are read, because the count bounds the writes into p->numbers
    // and, with the player added, the later use of the per-entrant arrays.
    if (p->rider_count < 0 || p->rider_count > max_series_riders)
        return false;
    // "Novice" gives 0 and "Amateur" 1; any other word gives 2 rather than an error.
    p->skill = strcmp(skill, "Novice") == 0 ? 0 : strcmp(skill, "Amateur") == 0 ? 1 : 2;
    for (int32_t k = 0; k < p->rider_count; k++)
        if (!read_int(s, &p->numbers[k]) || p->numbers[k] < 0 || p->numbers[k] > max_rider_number_value)
            return false;
    int32_t events = 0;
    if (!read_int(s, &events) || events < 0)
        return false;
    // Events are allocated as they are read: a count alone asks for nothing.
    growable_array list;
    if (!growable_init(&list, sizeof(series_event)))
        fatal_out_of_memory();
    bool ok = true;
    for (int32_t e = 0; e < events && ok; e++) {
        series_event event;
        // A failed event is never appended, so its name has to be freed here; the names of
        // appended events are freed by free_series.
        ok = read_event(s, &event);
        if (!ok)
            free(event.name);
        else if (!growable_append(&list, &event))
            fatal_out_of_memory();
    }
    // The array passes to the series even when an event failed, so that free_series can release
    // the events read so far.
    p->events = (series_event *)list.data;
    p->event_count = list.count;
    return ok;
}

// One line of N + 1 places per event done, while the lines are complete.
void read_series_standings(points_series *p)
{
    stream *s = open_file(p->file_name, "rb");
    if (!s)
        return;
    // The series riders come first and the player last, at index rider_count.
    int32_t places = p->rider_count + 1;
    char line[1024];
    while (p->events_done < p->event_count && stream_gets(s, line, sizeof line)) {
        size_t length = strlen(line);
        // A full buffer without a newline means the line goes on. The rest is skipped, or the next
        // read would take it for the following event.
        if (length == sizeof line - 1 && line[length - 1] != '\n')
            for (int c; (c = stream_getc(s)) >= 0 && c != '\n';) {
            }
        series_event &event = p->events[p->events_done];
        const char *at = line;
        int32_t read = 0;
        for (; read < places; read++) {
            char *end;
            long long value = strtoll(at, &end, 10);
            if (end == at)
                break;
            at = end;
            // Clamped while still a long long, so a huge number cannot wrap in the cast. Places
            // are 1-based in the file and 0-based here: with 4 places, 9 becomes 4 and is stored
            // as 3, and 0 becomes 1 and is stored as 0.
            if (value < 1)
                value = 1;
            if (value > places)
                value = places;
            event.finish[read] = (int32_t)value - 1;
        }
        // An incomplete line ends the reading before events_done goes up, so its event counts as
        // not yet raced.
        if (read < places)
            break;
        p->events_done++;
    }
    close_file(s);
}

} // namespace

// Returns 1 when the series was added and 0 when the file cannot be opened or is malformed; a
// series without a standings file is still added. The appended struct takes over the allocated
// texts and events, so they are not freed here on success.
int read_points_series(const char *file_name)
{
    size_t length = strlen(file_name);
    char *name = (char *)xmalloc(length + 2);
    snprintf(name, length + 2, "@%s", file_name);
    stream *s = open_file(name, "rb");
    free(name);
    if (!s)
        return 0;
    points_series p;
    memset(&p, 0, sizeof p);
    bool ok = read_series(s, &p);
    close_file(s);
    if (!ok) {
        free_series(&p);
        return 0;
    }
    // Room for the '@', the ten characters of "_standings" and the terminator.
    size_t standings_length = length + 12;
    p.file_name = (char *)xmalloc(standings_length);
    snprintf(p.file_name, standings_length, "@%s_standings", file_name);
    // Everyone starts in last place, so finish is a valid index into points even for events
    // without a line in the standings file.
    for (int32_t e = 0; e < p.event_count; e++)
        for (int32_t k = 0; k <= p.rider_count; k++)
            p.events[e].finish[k] = p.rider_count;
    read_series_standings(&p);
    // Must follow the reading of the standings, since only events counted in events_done are
    // ranked.
    compute_series_ranks(&p);
    if (verbose) {
        log_printf("series %s (%s)\n", file_name, p.name);
        for (int32_t e = 0; e < p.event_count; e++)
            log_printf("  event %s (%s)\n", track_dirs[p.events[e].track], p.events[e].name);
    }
    if (!series_storage.data && !growable_init(&series_storage, sizeof(points_series)))
        fatal_out_of_memory();
    if (!growable_append(&series_storage, &p))
        fatal_out_of_memory();
    series_list = (points_series *)series_storage.data;
    series_count = series_storage.count;
    return 1;
}

void compute_series_ranks(points_series *p)
{
    int32_t entrants = p->rider_count + 1;
    int64_t totals[series_places] = {};
    for (int32_t e = 0; e < p->events_done && e < p->event_count; e++) {
        series_event &event = p->events[e];
        // The 0-based finish picks the points directly: a winner has finish 0 and earns points[0].
        for (int32_t k = 0; k < entrants; k++)
            totals[k] += event.points[event.finish[k]];
        // A first ranking value of 0 marks an event that sets no ranks; its points simply carry
        // over to the next one.
        if (event.ranking[0] == 0)
            continue;
        bool ranked[series_places] = {};
        // Each pass gives the next rank to the best entrant left. Equal totals go to the better
        // finish in this event: totals 25, 22, 25 with finishes 2, 1, 0 give ranks 1, 2, 0. Each
        // pass ranks exactly one entrant, so best is always found.
        for (int32_t place = 0; place < entrants; place++) {
            int32_t best = -1;
            for (int32_t k = 0; k < entrants; k++)
                if (!ranked[k] && (best < 0 || totals[k] > totals[best] ||
                                   (totals[k] == totals[best] && event.finish[k] < event.finish[best])))
                    best = k;
            event.rank[best] = place;
            ranked[best] = true;
        }
        // From a ranking event on everyone counts from a common base.
        for (int32_t k = 0; k < entrants; k++)
            totals[k] = ranked_out;
    }
}

// Writes one line per event done, riders first and the player last, in the form
// read_series_standings expects. The result is that of commit_file, or 0 when the file cannot be
// opened.
int save_series_standings(const points_series *p)
{
    stream *s = open_replacing_file(p->file_name, "wb");
    if (!s)
        return 0;
    for (int32_t e = 0; e < p->events_done && e < p->event_count; e++) {
        // Back to 1-based places, undoing the subtraction made when reading.
        for (int32_t k = 0; k <= p->rider_count; k++)
            stream_printf(s, "%d ", p->events[e].finish[k] + 1);
        stream_printf(s, "\n");
    }
    return commit_file(s);
}

void update_points_series()
{
    if (entered_series < 0 || entered_series >= series_count) {
        entered_series = entered_event = -1;
        return;
    }
    points_series *p = &series_list[entered_series];
    // Events are recorded strictly in order: only the first one not yet done is accepted. If event
    // 2 was entered while events_done is 3, nothing is recorded.
    bool next_one = p->events_done == entered_event && entered_event < p->event_count;
    if (!next_one) {
        entered_series = entered_event = -1;
        return;
    }
    // The final results are used once they are written, and the running standings before that.
    const standings_entry *order = results_written ? final_standings : standings;
    int32_t count = results_written ? final_standings_count : standings_count;
    series_event &event = p->events[entered_event];
    int32_t n = p->rider_count;
    // Last place is the default, so an entrant who is not found in the order below keeps n.
    for (int32_t k = 0; k <= n; k++)
        event.finish[k] = n;
    // Counts series entrants only, so riders outside the series leave no gap: if one of them wins
    // and the player comes second, the player gets place 0.
    int32_t place = 0;
    bool player_placed = false;
    for (int32_t e = 0; e < count; e++) {
        int32_t slot = order[e].slot;
        rider *r = slot >= 0 && slot < rider_slot_count ? riders[slot] : nullptr;
        if (!r)
            continue;
        // Before the results are written, the player takes a place only when finished and without
        // a course cut penalty; otherwise the default last place stands. player_placed keeps a
        // second rider of kind 0 from taking the same entry.
        if (rider_kinds[slot] == 0 && !player_placed &&
            (results_written || (check_rider_finished(r) && course_cut_penalty(r) == 0))) {
            event.finish[n] = place++;
            player_placed = true;
        }
        // Only computer riders carry the series riders' numbers.
        if (rider_kinds[slot] != 2)
            continue;
        char text[16];
        for (int32_t k = 0; k < n; k++) {
            // rider_number gives text, so the series number is printed and compared as text; "07"
            // would not match 7.
            snprintf(text, sizeof text, "%d", p->numbers[k]);
            if (strcmp(rider_number(r), text) == 0) {
                event.finish[k] = place++;
                break;
            }
        }
    }
    // Raised before the ranks are computed, because compute_series_ranks looks only at events
    // already done.
    p->events_done++;
    compute_series_ranks(p);
    entered_series = entered_event = -1;
    save_series_standings(p);
}
