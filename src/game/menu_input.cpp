// What the menu does with keys and the pointer: the focus step, hover, and
// the action of each row of the race and list pages.
#include "game/menu.h"

#include "net/net.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Routes menu key presses to the handler of the page on show and turns pointer movement into row
// focus. menu_page and menu_focus are the shared state: a page handler here first moves the focus
// with step_menu_focus, then acts on the focused row's button, choice, slider or text field. Row
// numbers are thus a contract between the handlers, the hidden-row tests and menu_rect_list, whose
// index becomes the focus on hover. List pages show blocks of 20 entries, and their labels are
// refilled when the page opens or the block changes. Handlers that start a race close the menu
// before they set the race up.
int32_t menu_page = -1;
int32_t menu_focus;
int32_t quit_requested;

setting *chooser_target;
const char *chooser_title;
void (*chooser_callback)(int32_t index);
int32_t chooser_return_page;
int32_t chooser_page;
button chooser_entries[list_rows];

int32_t demo_page;
button demo_entries[list_rows];
int32_t series_page;
button series_entries[list_rows];
int32_t viewed_series;

int32_t server_history_index = -1;

namespace {

// The pointer position at the last hover; none at first.
int32_t hover_x = INT32_MIN, hover_y = INT32_MIN;

// Block count of a list of `count` entries (at least one, possibly empty).
int32_t last_block(int32_t count)
{
    // Gives the index of the last block, counted from 0: 20 entries give 39 / 20 - 1 = 0 and 21
    // give 40 / 20 - 1 = 1. An empty list would give -1, so the result is raised to 0 and can
    // serve as the upper bound of a clamp.
    return std::max((count + list_rows - 1) / list_rows - 1, 0);
}

// Rows past the end of the list get a null label, which is what the hidden-row tests look for.
// Null `labels` empties the whole block.
void fill_entries(button *entries, int32_t block, const char *const *labels, int32_t count)
{
    for (int32_t i = 0; i < list_rows; i++) {
        // Row 3 of block 2 shows entry 2 * 20 + 3 = 43; the key handlers use the same formula to
        // get back from a row to its entry.
        int32_t index = block * list_rows + i;
        entries[i].label = labels && index < count ? labels[index] : nullptr;
    }
}

// A missing target or option list counts as 0, so callers can use the count as a bound without
// testing the pointers themselves.
int32_t chooser_count()
{
    return chooser_target && chooser_target->options ? chooser_target->option_count : 0;
}

// Unlike the demo and series fills, this one does not clamp the block number; whoever changes
// chooser_page must keep it in range.
void fill_chooser()
{
    fill_entries(chooser_entries, chooser_page, chooser_target ? chooser_target->options : nullptr,
                 chooser_count());
}

void fill_demo_entries()
{
    // Clamping here lets playback_key step demo_page blindly: Previous on block 0 makes -1, which
    // comes back to 0. It also corrects a remembered block when the list has become shorter.
    demo_page = std::clamp(demo_page, 0, last_block(demo_count));
    fill_entries(demo_entries, demo_page, demo_names, demo_count);
}

void fill_series_entries()
{
    series_page = std::clamp(series_page, 0, last_block(series_count));
    for (int32_t i = 0; i < list_rows; i++) {
        int32_t index = series_page * list_rows + i;
        series_entries[i].label = index < series_count ? series_list[index].name : nullptr;
    }
}

void close_menu()
{
    // -1 matches no page, so handle_menu_key ignores keys from here on.
    menu_page = -1;
    menu_focus = 0;
}

// After an Up or Down, a focus on a row the page does not show moves on in
// the same direction; past the last row it turns back up.
void skip_hidden_rows(int32_t direction, int32_t last_row, bool (*hidden)(int32_t row))
{
    // Keys other than Up and Down leave the focus alone, even on a row that has just become hidden
    // through a block change.
    if (direction == 0)
        return;
    // Two passes over the rows are enough to go to one end and back; the limit ends the loop even
    // if no row is visible.
    for (int32_t guard = 0; guard < 2 * (last_row + 1) && hidden(menu_focus); guard++) {
        menu_focus += direction;
        if (menu_focus > last_row) {
            // With 5 series on a single block, Down from row 6 walks through the hidden rows 7 to
            // 22, turns to 21 here and climbs back to row 6, so the focus ends where it began.
            menu_focus = last_row - 1;
            direction = -1;
        } else if (menu_focus < 0) {
            menu_focus = 0;
            direction = 1;
        }
    }
    menu_focus = std::clamp(menu_focus, 0, last_row);
}

bool chooser_row_hidden(int32_t row)
{
    // List rows start at 2, after Cancel and Previous, so row 2 is entry 0 of the block. Rows 0, 1
    // and 22 always count as visible.
    return row >= 2 && row <= 21 && !chooser_entries[row - 2].label;
}

bool demo_row_hidden(int32_t row)
{
    // The playback mode choice takes row 1, so the list starts one row later here than in the
    // chooser: row 3 is entry 0 of the block.
    return row >= 3 && row <= 22 && !demo_entries[row - 3].label;
}

bool series_row_hidden(int32_t row)
{
    // Previous is hidden on the first block and Next on the last, whereas the other two lists keep
    // both reachable.
    if (row == 1)
        return series_page == 0;
    if (row == 22)
        return series_page == (series_count - 1) / list_rows;
    return row >= 2 && row <= 21 && !series_entries[row - 2].label;
}

bool pressed(const button &b, int32_t key)
{
    return button_pressed(b.rect, key);
}

// Enter, Space or a click opens the chooser on the Track choice; other keys
// change it in place.
void track_choice_key(int32_t key)
{
    setting *track = &settings[setting_track];
    // An empty track list never opens the chooser; the press then goes to cycle_choice like other
    // keys.
    if (button_pressed(track->rect, key) && track->option_count > 0)
        open_chooser(track, "Choose Track", set_chosen_index);
    else
        cycle_choice(track, key);
}

int32_t race_time_limit()
{
    double ticks = settings[setting_minutes].value * 60 / tick_length;
    // The clamp must come before the cast, because converting a double outside the int32_t range
    // is undefined behaviour. Five minutes give 300 / tick_length ticks, with the fraction
    // dropped.
    return (int32_t)std::clamp(ticks, 0.0, 2147483647.0);
}

void start_new_race()
{
    close_menu();
    // The page has 40 gates; slots beyond them are filled with 0.
    for (int32_t i = 0; i < rider_slot_count; i++)
        lineup[i] = i < 40 ? choice_index(setting_gate_first + i) : 0;
    leave_server();
    restart_race(lineup, 0, choice_index(setting_record), race_time_limit(),
                 (int32_t)settings[setting_laps].value, choice_index(setting_skill));
    // Each start shifts the grid by the rotation, either way round.
    int32_t rotated[rider_slot_count];
    // Runs after restart_race has been called with the line-up as the gates showed it, so the
    // shifted order appears in the gate choices for the next start. The sum is taken in 64 bits so
    // that a large rotation cannot overflow.
    for (int32_t i = 0; i < rider_slot_count; i++) {
        int64_t to = ((int64_t)i + lineup_rotation) % rider_slot_count;
        // `%` keeps the sign of the dividend, so one addition brings a negative result into range:
        // with rotation -1, slot 0 goes to -1 and then to the last slot. The shift maps slots one
        // to one, so every element of `rotated` gets written.
        rotated[to < 0 ? to + rider_slot_count : to] = lineup[i];
    }
    std::copy(rotated, rotated + rider_slot_count, lineup);
    for (int32_t i = 0; i < 40; i++) {
        setting &gate = settings[setting_gate_first + i];
        // An entry that is no valid option index for this gate leaves the gate's choice as it was.
        if (lineup[i] >= 0 && lineup[i] < gate.option_count)
            gate.value = lineup[i];
    }
}

// Starts a race with playback_file set to the chosen demo. `index` must be a valid demo index;
// playback_key checks it against demo_count. Outside Race Against, all entrants stay 0 and nothing
// is recorded.
void start_playback(int32_t index)
{
    int32_t entrants[rider_slot_count] = {};
    int32_t record = 0;
    const char *file = demo_files[index];
    size_t length = strlen(file);
    // Room for the leading '@', the file name and its terminator; the copy of length + 1 bytes
    // brings the terminator along.
    char *name = (char *)xmalloc(length + 2);
    name[0] = '@';
    memcpy(name + 1, file, length + 1);
    if (choice_index(setting_playback_mode) == 1) {
        // Race Against: the player rides from the first Human gate.
        int32_t slot = 0;
        for (int32_t gate = 0; gate < 40; gate++)
            if (choice_index(setting_gate_first + gate) == 1) {
                slot = gate;
                break;
            }
        entrants[slot] = 1;
        record = choice_index(setting_record);
        // The comparison includes the '@' added above. Recording is dropped for this one demo, and
        // the playback itself still starts.
        if (strcmp(name, "@demos/default.krdemo") == 0) {
            console_print("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    // playback_file borrows `name` just for the restart_race call. It is cleared before the buffer
    // is freed, so it never points at released memory.
    playback_file = name;
    close_menu();
    leave_server();
    restart_race(entrants, 1, record, 0, 10, choice_index(setting_skill));
    playback_file = nullptr;
    free(name);
}

void main_menu_key(int32_t key)
{
    // Must stay in the order of menu_buttons.main, since the focused row indexes both arrays.
    static const int32_t targets[9] = {page_new_race, page_playback, page_series, page_time_trial,
                                       page_multiplayer, page_bike_setup, page_graphics, page_controls,
                                       page_exit};
    step_menu_focus(key, 8);
    if (!pressed(menu_buttons.main[menu_focus], key))
        return;
    set_menu_page(targets[menu_focus]);
    // The rest of this tick's presses must not reach the exit page.
    if (menu_page == page_exit)
        menu_page_changed = 1;
}

void new_race_key(int32_t key)
{
    // Rows 0 to 6 are the buttons and race settings and rows 7 to 46 the 40 gates, so row 7 is
    // gate 0 and row 46 gate 39.
    step_menu_focus(key, 46);
    int32_t row = menu_focus;
    if (row == 0 && pressed(menu_buttons.new_race_back, key))
        set_menu_page(page_main);
    else if (row == 1 && pressed(menu_buttons.new_race_start, key))
        start_new_race();
    else if (row == 2)
        track_choice_key(key);
    else if (row == 3)
        cycle_choice(&settings[setting_record], key);
    else if (row == 4)
        cycle_choice(&settings[setting_skill], key);
    else if (row == 5)
        adjust_slider(&settings[setting_minutes], key);
    else if (row == 6)
        adjust_slider(&settings[setting_laps], key);
    else if (row >= 7)
        cycle_choice(&settings[setting_gate_first + row - 7], key);
}

void chooser_key(int32_t key)
{
    skip_hidden_rows(step_menu_focus(key, 22), 22, chooser_row_hidden);
    int32_t row = menu_focus;
    int32_t count = chooser_count();
    if (row == 0 && pressed(menu_buttons.chooser_cancel, key)) {
        set_menu_page(chooser_return_page);
    } else if (row == 1 && pressed(menu_buttons.chooser_prev, key)) {
        // The block is clamped here because fill_chooser takes it as it stands.
        chooser_page = std::clamp(chooser_page - 1, 0, last_block(count));
        fill_chooser();
    } else if (row == 22 && pressed(menu_buttons.chooser_next, key)) {
        chooser_page = std::clamp(chooser_page + 1, 0, last_block(count));
        fill_chooser();
    } else if (row >= 2 && row <= 21 && pressed(chooser_entries[row - 2], key)) {
        // Worked out before set_menu_page resets the focus. Row 5 of block 1 is option 1 * 20 + 5
        // - 2 = 23.
        int32_t index = chooser_page * list_rows + row - 2;
        if (index >= count)
            return;
        // The page changes before the callback runs, so the callback finds the menu already back
        // on the page that opened the chooser, with the focus on row 0.
        set_menu_page(chooser_return_page);
        if (chooser_callback)
            chooser_callback(index);
    }
}

void playback_key(int32_t key)
{
    // The demo list has 24 rows, 0 to 23, one more than the chooser and the series list because of
    // the mode choice in row 1.
    skip_hidden_rows(step_menu_focus(key, 23), 23, demo_row_hidden);
    int32_t row = menu_focus;
    if (row == 0 && pressed(menu_buttons.playback_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1) {
        cycle_choice(&settings[setting_playback_mode], key);
    } else if (row == 2 && pressed(menu_buttons.playback_prev, key)) {
        demo_page--;
        fill_demo_entries();
    } else if (row == 23 && pressed(menu_buttons.playback_next, key)) {
        demo_page++;
        fill_demo_entries();
    } else if (row >= 3 && row <= 22 && pressed(demo_entries[row - 3], key)) {
        int32_t index = demo_page * list_rows + row - 3;
        // Guards against a press on an empty row, whose index lies past the end of demo_files.
        if (index < demo_count)
            start_playback(index);
    }
}

void series_list_key(int32_t key)
{
    skip_hidden_rows(step_menu_focus(key, 22), 22, series_row_hidden);
    int32_t row = menu_focus;
    if (row == 0 && pressed(menu_buttons.series_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1 && pressed(menu_buttons.series_prev, key)) {
        // May step out of range for a moment; fill_series_entries clamps it before it is used.
        series_page--;
        fill_series_entries();
    } else if (row == 22 && pressed(menu_buttons.series_next, key)) {
        series_page++;
        fill_series_entries();
    } else if (row >= 2 && row <= 21 && pressed(series_entries[row - 2], key)) {
        int32_t index = series_page * list_rows + row - 2;
        if (index < series_count) {
            viewed_series = index;
            set_menu_page(page_standings);
        }
    }
}

void standings_key(int32_t key)
{
    // Clamping to 0 .. 3 also keeps the index into the four standings buttons within bounds.
    step_menu_focus(key, 3);
    int32_t row = menu_focus;
    if (!pressed(menu_buttons.standings[row], key))
        return;
    if (row == 0) {
        set_menu_page(page_series);
    } else if (row == 1) {
        // One counted race per event: a second press waits for its result.
        if (entered_series == viewed_series)
            return;
        close_menu();
        // The entry is noted just when the event did start; a failed start leaves the row usable.
        // events_done is stored as the event's index, so the entry belongs to that event of the
        // series.
        if (start_series_event()) {
            entered_series = viewed_series;
            entered_event = series_list[viewed_series].events_done;
        }
    } else if (row == 2) {
        close_menu();
        // Starts the same event without noting an entry, so it does not block row 1.
        start_series_event();
    } else if (viewed_series >= 0 && viewed_series < series_count) {
        // Puts the series back to its first event; the range test keeps a stale viewed_series from
        // indexing past the list.
        series_list[viewed_series].events_done = 0;
    }
}

void time_trial_key(int32_t key)
{
    step_menu_focus(key, 4);
    int32_t row = menu_focus;
    if (row == 0 && pressed(menu_buttons.time_trial_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1 && pressed(menu_buttons.time_trial_start, key)) {
        close_menu();
        leave_server();
        // In the argument order of start_new_race this means no recording, a time limit of 0 and
        // 1000 laps; no entrants array is passed.
        restart_race(nullptr, 0, 0, 0, 1000, choice_index(setting_skill));
    } else if (row == 2) {
        track_choice_key(key);
    } else if (row == 3) {
        adjust_slider(&settings[setting_ghost_fade_distance], key);
    } else if (row == 4) {
        cycle_choice(&settings[setting_time_trial_abort], key);
    }
}

void connect_pressed()
{
    // One button serves both ways: with an open socket it disconnects, otherwise it sets the
    // address to connect to.
    if (net_socket != -1) {
        // A client on its way in winds down first; an idle one goes at once.
        if (client_state != 0) {
            client_state = 15;
        } else {
            console_print("Disconnected\n");
            reset_network_client();
        }
        return;
    }
    const char *text = settings[setting_server_name].text;
    // Compares with the newest entry alone, so reconnecting to the same server adds nothing, while
    // a name further down the history is entered a second time at the front.
    if (text[0] && strcmp(text, server_history[0]) != 0) {
        // Moves each entry one place down and drops the oldest. The ranges overlap, which memmove
        // allows and memcpy does not.
        memmove(server_history[1], server_history[0], sizeof server_history[0] * (server_history_count - 1));
        snprintf(server_history[0], sizeof server_history[0], "%s", text);
        server_history_index = -1;
    }
    // The address is copied to its own buffer, so later edits of the Server field do not change
    // what server_address points to.
    snprintf(connect_address, sizeof connect_address, "%s", text);
    server_address = connect_address;
    close_menu();
}

// Page Up and Page Down walk the server history in the Server field.
void browse_server_history(int32_t key)
{
    setting *field = &settings[setting_server_name];
    if (key == menu_keys.key_page_up) {
        int32_t index = std::min(server_history_index + 1, server_history_count - 1);
        // When the field already shows the newest entry, the first Page Up would seem to do
        // nothing, so it goes on to entry 1.
        if (server_history_index == -1 && strcmp(server_history[0], field->text) == 0)
            index = std::min(index + 1, server_history_count - 1);
        // An empty entry marks the end of the history: the index steps back and the text stays.
        // With a single entry that the field already shows, index 1 is empty and the position
        // becomes 0.
        if (server_history[index][0] == 0) {
            server_history_index = index - 1;
        } else {
            server_history_index = index;
            set_text_field(field, server_history[index]);
        }
    } else if (key == menu_keys.key_page_down) {
        // Page Down on the newest entry ends the browsing but keeps its text in the field.
        if (server_history_index == 0) {
            server_history_index = -1;
        } else if (server_history_index > 0) {
            server_history_index--;
            set_text_field(field, server_history[server_history_index]);
        }
    } else {
        return;
    }
    // The new text can be shorter than the old one, so the cursor is pulled back to its end at
    // most.
    field->cursor = std::clamp(field->cursor, 0, (int32_t)strlen(field->text));
}

void multiplayer_key(int32_t key)
{
    step_menu_focus(key, 3);
    int32_t row = menu_focus;
    if (row == 0 && pressed(menu_buttons.multiplayer_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1 && pressed(menu_buttons.multiplayer_connect, key)) {
        connect_pressed();
    } else if (row == 2 && pressed(menu_buttons.multiplayer_restart, key)) {
        // The request goes out just in client state 11 with an open socket; the menu closes either
        // way.
        if (net_socket != -1 && client_state == 11)
            send_restart_request();
        close_menu();
    } else if (row == 3) {
        // Browsing comes first so that edit_text_field works on the replaced text with its cursor
        // already within bounds.
        browse_server_history(key);
        edit_text_field(&settings[setting_server_name], key);
    }
}

} // namespace

void set_menu_page(int32_t page)
{
    // Also resets the focus, so callers must read what they need from menu_focus beforehand. The
    // chooser is not filled here, because open_chooser sets its block after this call and then
    // fills it.
    menu_page = page;
    menu_focus = 0;
    if (page == page_playback)
        fill_demo_entries();
    else if (page == page_series)
        fill_series_entries();
}

int32_t step_menu_focus(int32_t key, int32_t last_row)
{
    int32_t direction = key == menu_keys.key_down ? 1 : key == menu_keys.key_up ? -1 : 0;
    // The clamp applies for other keys too, so handlers can index by menu_focus afterwards. The
    // returned direction reports the key, even when the focus was already at the end.
    menu_focus = std::clamp(menu_focus + direction, 0, last_row);
    return direction;
}

void open_chooser(setting *c, const char *title, void (*callback)(int32_t index))
{
    // Must be read before set_menu_page overwrites menu_page, or Cancel would lead back to the
    // chooser itself.
    chooser_return_page = menu_page;
    chooser_target = c;
    chooser_title = title;
    chooser_callback = callback ? callback : set_chosen_index;
    set_menu_page(page_chooser);
    chooser_page = 0;
    fill_chooser();
}

void set_chosen_index(int32_t index)
{
    // Indexes outside the option list are ignored, so the choice keeps its value.
    if (chooser_target && index >= 0 && index < chooser_count())
        chooser_target->value = index;
}

void leave_server()
{
    // The disconnect message has to go out before the reset; the reset runs even without a socket.
    if (net_socket != -1)
        send_disconnect();
    reset_network_client();
}

widget_rect *const *menu_rect_list(int32_t page)
{
    // Each array has one element more than its page has rows. Static storage starts as null, so
    // the unwritten last element is the terminator: the new race page has 2 + 5 + 40 = 47 rows in
    // 48 elements. A row added to a page needs a larger array as well.
    static widget_rect *main_rects[10], *new_race_rects[48], *chooser_rects[24], *playback_rects[25],
        *series_rects[24], *standings_rects[5], *time_trial_rects[6], *multiplayer_rects[5], *console_rects[2];
    static bool built = false;
    // Filled once on the first call. The stored addresses point into global objects, so changes to
    // the rects show through without a rebuild.
    if (!built) {
        built = true;
        page_buttons &b = menu_buttons;
        for (int32_t i = 0; i < 9; i++)
            main_rects[i] = &b.main[i].rect;

        widget_rect **r = new_race_rects;
        *r++ = &b.new_race_back.rect;
        *r++ = &b.new_race_start.rect;
        for (setting_id id : {setting_track, setting_record, setting_skill, setting_minutes, setting_laps})
            *r++ = &settings[id].rect;
        for (int32_t gate = 0; gate < 40; gate++)
            *r++ = &settings[setting_gate_first + gate].rect;

        chooser_rects[0] = &b.chooser_cancel.rect;
        chooser_rects[1] = &b.chooser_prev.rect;
        for (int32_t i = 0; i < list_rows; i++)
            chooser_rects[2 + i] = &chooser_entries[i].rect;
        chooser_rects[22] = &b.chooser_next.rect;

        playback_rects[0] = &b.playback_back.rect;
        playback_rects[1] = &settings[setting_playback_mode].rect;
        playback_rects[2] = &b.playback_prev.rect;
        for (int32_t i = 0; i < list_rows; i++)
            playback_rects[3 + i] = &demo_entries[i].rect;
        playback_rects[23] = &b.playback_next.rect;

        series_rects[0] = &b.series_back.rect;
        series_rects[1] = &b.series_prev.rect;
        for (int32_t i = 0; i < list_rows; i++)
            series_rects[2 + i] = &series_entries[i].rect;
        series_rects[22] = &b.series_next.rect;

        for (int32_t i = 0; i < 4; i++)
            standings_rects[i] = &b.standings[i].rect;

        r = time_trial_rects;
        *r++ = &b.time_trial_back.rect;
        *r++ = &b.time_trial_start.rect;
        for (setting_id id : {setting_track, setting_ghost_fade_distance, setting_time_trial_abort})
            *r++ = &settings[id].rect;

        multiplayer_rects[0] = &b.multiplayer_back.rect;
        multiplayer_rects[1] = &b.multiplayer_connect.rect;
        multiplayer_rects[2] = &b.multiplayer_restart.rect;
        multiplayer_rects[3] = &settings[setting_server_name].rect;

        console_rects[0] = &console_input.rect;
    }
    switch (page) {
    case page_main:
        return main_rects;
    case page_new_race:
        return new_race_rects;
    case page_chooser:
        return chooser_rects;
    case page_playback:
        return playback_rects;
    case page_series:
        return series_rects;
    case page_standings:
        return standings_rects;
    case page_time_trial:
        return time_trial_rects;
    case page_bike_setup:
    case page_suspension:
    case page_stability:
    case page_controls:
    case page_graphics:
    case page_advanced_graphics:
        return setup_page_rects(page);
    case page_multiplayer:
        return multiplayer_rects;
    case page_console:
        return console_rects;
    default:
        return nullptr;
    }
}

void hover_menu_item()
{
    // A pointer at rest does not take the focus back from the keyboard. While a binding is being
    // captured the position is not stored either, so movement made meanwhile counts afterwards.
    if (binding_capture || (mouse_x == hover_x && mouse_y == hover_y))
        return;
    hover_x = mouse_x;
    hover_y = mouse_y;
    int32_t row = find_widget_under_mouse(menu_rect_list(menu_page));
    if (row != -1)
        menu_focus = row;
}

void handle_menu_key(int32_t key)
{
    // While this flag is set, further presses are dropped; main_menu_key sets it so that the press
    // that opens the exit page is not followed by another one that quits.
    if (menu_page_changed)
        return;
    switch (menu_page) {
    case page_main:
        main_menu_key(key);
        break;
    case page_new_race:
        new_race_key(key);
        break;
    case page_chooser:
        chooser_key(key);
        break;
    case page_playback:
        playback_key(key);
        break;
    case page_series:
        series_list_key(key);
        break;
    case page_standings:
        standings_key(key);
        break;
    case page_time_trial:
        time_trial_key(key);
        break;
    case page_bike_setup:
    case page_suspension:
    case page_stability:
    case page_controls:
    case page_graphics:
    case page_advanced_graphics:
        handle_setup_page_key(menu_page, key);
        break;
    case page_multiplayer:
        multiplayer_key(key);
        break;
    case page_console:
        handle_console_key(key, 0);
        break;
    case page_exit:
        // Any key that arrives on the exit page requests the quit.
        quit_requested = 1;
        break;
    default:
        break;
    }
}
