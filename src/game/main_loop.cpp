// The main loop: one frame drawn per pass, real time turned into fixed
// ticks, and each tick fed the input events that happened before it.
#include "game/dozer_control.h"
#include "game/game.h"
#include "game/main_state.h"
#include "game/race_control.h"

#include "editor/editor.h"
#include "net/net.h"
#include "render/render.h"
#include "sim/sim.h"
#include "sound/sound.h"
#include "track/track.h"

#include <GL/gl.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the game pass by pass until a quit is requested or a frame cannot be presented. A pass
// corrects the view mode, draws and sounds the current state, measures the elapsed time, and then
// runs the ticks that have fallen due. A tick drains its input events, turns the held keys and
// axes into one set of controls, hands them to the bike, bulldozer or camera that the view calls
// for, and steps the race last. The view mode and pause flag in main_state steer both halves, and
// a screenshot requested during a tick is taken by the next drawn frame.
int32_t menu_page_changed;
int32_t next_screenshot;

namespace {

constexpr int32_t typed_tab = 9;
// Stereo 8-bit frames of one tick at the recording rate.
constexpr size_t audio_block_bytes = 690 * 2;

bool connected()
{
    return net_socket != -1;
}

bool track_loaded()
{
    return track_dir != nullptr;
}

rider *watched_rider()
{
    return viewed_slot >= 0 && viewed_slot < rider_slot_count ? riders[viewed_slot] : nullptr;
}

// Kind 0 marks the local player. The first test also guards the index, since watched_rider is null
// for a slot out of range.
bool local_player_watched()
{
    return watched_rider() && rider_kinds[viewed_slot] == 0;
}

// The frame drawn so far as tightly packed RGB rows, bottom row first;
// NULL for a negative size or when there is no room. The caller frees it.
uint8_t *read_frame_rgb(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return nullptr;
    size_t bytes = (size_t)width * 3 * (size_t)height;
    // At least one byte is asked for because malloc(0) may return null, which here has to mean
    // failure.
    uint8_t *pixels = (uint8_t *)malloc(bytes > 0 ? bytes : 1);
    if (pixels && bytes > 0) {
        // The default alignment of 4 would pad rows: a 5-pixel row of 15 bytes would take 16, and
        // the read would run past the buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    }
    return pixels;
}

// One PPM frame on stdout, rows from the top of the picture down; false
// when the reader has gone (a failed or short write).
bool write_video_frame(int32_t width, int32_t height)
{
    size_t row = (size_t)width * 3;
    uint8_t *pixels = read_frame_rgb(width, height);
    if (!pixels)
        return true;  // this frame is skipped
    bool ok = printf("P6\n%d %d\n255\n", width, height) > 0;
    // OpenGL delivers the bottom row first and PPM wants the top one first, so the rows are
    // written from the last to the first.
    for (int32_t y = height - 1; ok && y >= 0; y--)
        ok = fwrite(pixels + (size_t)y * row, 1, row, stdout) == row;
    // The flush comes first in the expression so that it runs even after a failed write. Output is
    // buffered, so a closed reader may show up only here.
    ok = fflush(stdout) == 0 && ok;
    free(pixels);
    return ok;
}

// The screenshot asked for by the last key press, saved from the next frame
// before it is shown (after a swap the back buffer holds nothing defined);
// 0 = none.
int32_t pending_screenshot;

// A white line centred across the screen on a 30-line overlay.
void draw_status_line(const char *text, float lines_down)
{
    begin_2d_overlay(30);
    glTranslatef(0, -lines_down, 0);
    // The window's width in line heights: 1600 x 900 gives 53.3. A window of zero height gives 0
    // instead of a division by zero.
    float width = window_height > 0 ? 30.0f * (float)window_width / (float)window_height : 0;
    draw_text_centered(1, 1, 1, 1, 0, width, text);
    end_2d();
}

// The renderer reads the menus' values as plain globals.
void copy_view_settings()
{
    // Copied on each drawn frame, before set_projection uses fov, so a value changed in a menu
    // takes effect with the next frame.
    fov = (float)settings[setting_fov].value;
    first_person_height = (float)settings[setting_first_person_height].value;
    first_person_angle = (float)settings[setting_first_person_angle].value;
    third_person_height = (float)settings[setting_third_person_height].value;
    third_person_distance = (float)settings[setting_third_person_distance].value;
    rigid_camera = choice_index(setting_rigid_camera);
    ghost_fade_distance = (float)settings[setting_ghost_fade_distance].value;
    hide_rider = choice_index(setting_hide_rider);
    lens_flare = choice_index(setting_lens_flare);
    model_detail = (float)settings[setting_model_detail].value;
}

// Returns false when the frame could not be presented.
bool draw_frame(main_state *s)
{
    // No frame to draw into is not an error: the loop goes on and the ticks still run.
    frame_info *frame = begin_frame(main_window);
    if (!frame)
        return true;
    window_width = frame->width;
    window_height = frame->height;
    if (s->video_mode == 1) {
        xres = window_width;
        yres = window_height;
    }
    copy_view_settings();
    set_projection((float)window_width, (float)window_height, fov);
    const run_options &o = s->options;
    rider *r = watched_rider();
    switch (s->view_mode) {
    case view_rider:
        if (r)
            draw_first_person_view(rider_torso_body(r), viewed_slot);
        if (o.show_hud)
            draw_race_hud(viewed_slot);
        break;
    case view_chase:
        if (r) {
            // The local player's controls drive the bike, so the camera follows by itself. For
            // other riders run_tick gives the controls to the orbit camera instead.
            if (local_player_watched())
                draw_chase_camera(r, o.chase_center);
            else
                draw_orbit_camera(r, o.chase_center);
        }
        if (o.show_hud)
            draw_race_hud(viewed_slot);
        break;
    case view_dozer:
        if (dozer_vehicle) {
            const float centre[3] = {0, 0, 0};
            draw_body_chase_camera(dozer_chassis_body(dozer_vehicle), centre);
        }
        break;
    case view_free:
        draw_keyframe_camera();
        break;
    case view_editor:
        draw_editor();
        break;
    case view_loading:
        draw_loading_screen("");
        break;
    }
    if (o.show_hud)
        draw_overlay(viewed_slot);
    // Placed after the HUD and overlay but before the pause text, warmup line and menu, so those
    // three do not appear in the video. The write is tested last, so nothing is written while
    // paused or loading.
    if (s->options.record_video && !s->paused && s->view_mode != view_loading &&
        !write_video_frame(window_width, window_height)) {
        // The game goes on without its reader.
        s->options.record_video = 0;
        console_print("Video output closed, recording stopped");
    }
    if (s->paused && o.show_pause_text)
        draw_status_line("Paused", 0);
    if (local_player_watched() && connected() && net_start_position == no_slot)
        draw_status_line("Warmup mode - collisions disabled", 28);
    draw_menu();
    if (o.gl_finish)
        glFinish();
    // Read after the menu is drawn, so unlike the video a screenshot includes it.
    if (pending_screenshot) {
        save_screenshot(pending_screenshot, window_width, window_height);
        pending_screenshot = 0;
    }
    return end_frame(main_window) != 0;
}

void update_sound(main_state *s)
{
    if (!audio_out)
        return;
    double volume = 1.0;
    // An open menu silences the local player's race, which stands still offline, and turns anyone
    // else's down to a quarter.
    if (s->paused || s->view_mode == view_editor)
        volume = 0.0;
    else if (menu_page >= 0)
        volume = local_player_watched() ? 0.0 : 0.25;
    // The setting counts tenths: 5 halves the volume, and with a menu open over another rider the
    // result is 0.125.
    volume *= settings[setting_volume].value * 0.1;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        engine_voice *voice = riders[slot] ? get_engine_voice(slot) : nullptr;
        if (voice)
            update_engine_voice(riders[slot], voice, slot, (float)volume);
    }
    update_audio(audio_out);
}

void read_pointer(main_state *s)
{
    mouse_x = s->cursor_x ? read_axis(s->cursor_x) : 0;
    mouse_y = s->cursor_y ? read_axis(s->cursor_y) : 0;
    if (menu_page >= 0) {
        // With the select key held, movement drags the focused item rather than moving the focus
        // to whatever lies under the pointer.
        if (!s->select_held)
            hover_menu_item();
        else if (mouse_x != s->last_mouse_x || mouse_y != s->last_mouse_y)
            handle_menu_key(drag_key);
    }
    // Stored with the menu closed too, so a menu opened later does not take earlier movement for a
    // drag.
    s->last_mouse_x = mouse_x;
    s->last_mouse_y = mouse_y;
}

void end_binding_capture()
{
    // poll_watched_axes puts null in place of the axis it hands to the binding, so that one is not
    // released here.
    for (int32_t i = 0; i < watched_axis_count; i++)
        drop_axis(watched_axes[i]);
    free(watched_axes);
    watched_axes = nullptr;
    watched_axis_count = 0;
    // A null binding_capture is what ends the capture for handle_event and run_tick.
    binding_capture = nullptr;
    if (verbose)
        log_printf("Done watching pots\n");
}

void rotate_race(main_state *)
{
    int32_t last = lineup[rider_slot_count - 1];
    // Copies from the end down so that no entry is overwritten before it has moved: a, b, c
    // becomes c, a, b.
    for (int32_t i = rider_slot_count - 1; i > 0; i--)
        lineup[i] = lineup[i - 1];
    lineup[0] = last;
    // Minutes become ticks, the unit restart_race is given the limit in.
    int32_t time_limit = (int32_t)(settings[setting_minutes].value * 60 / tick_length);
    restart_race(lineup, 0, choice_index(setting_record), time_limit, (int32_t)settings[setting_laps].value,
                 choice_index(setting_skill));
}

void after_ticks(main_state *s)
{
    if (s->view_mode != view_loading) {
        // With warp on, a race whose leader has completed final_lap laps is followed by another
        // with the line-up moved on by one.
        if (s->options.warp && leader_laps() >= final_lap)
            rotate_race(s);
        refresh_terrain_lod(track_terrain);
    }
    // HUD lines expire in every view, the loading screen included.
    expire_hud_messages();
}

// Leaving the editor: the mesh is remade and every rider is set back on the
// ground it may have been buried under.
void leave_editor()
{
    refresh_terrain_lod_full(track_terrain);
    for (rider *r : riders) {
        if (!r)
            continue;
        // The contact test is made 0.125 above the final height, which leaves a margin. A bike
        // that is clear at once returns to where it was; one that touches twice ends up 0.125 + 2
        // * 0.25 - 0.125 = 0.5 higher.
        translate_bike(r, 0, 0.125f, 0);
        for (;;) {
            int touching = collide_rider_with_terrain(r);
            // The test creates contact joints, which must be removed after each try or they would
            // pile up and act on the bikes in the next step.
            dJointGroupEmpty(contact_group);
            if (!touching)
                break;
            translate_bike(r, 0, 0.25f, 0);
        }
        translate_bike(r, 0, -0.125f, 0);
    }
    dJointGroupEmpty(contact_group);
}

// Steps from rider to chase to free and back, with the editor taking the place of chase after the
// rider view in editor mode. The result is provisional: fix_up_view runs before the next frame and
// sends a local player in the free view back to the rider view. The loading view is left as it is.
void change_view(main_state *s)
{
    switch (s->view_mode) {
    case view_editor:
        leave_editor();
        s->view_mode = view_chase;
        break;
    case view_rider:
        s->view_mode = editor_mode ? view_editor : view_chase;
        break;
    case view_chase:
        s->view_mode = view_free;
        break;
    case view_free:
    case view_dozer:
        s->view_mode = view_rider;
        break;
    }
}

void change_watched_rider(int32_t direction)
{
    if (standings_count == 0)
        return;
    int32_t place = 0;
    while (place < standings_count && standings[place].slot != viewed_slot)
        place++;
    // A watched slot that is not in the standings counts as first place, so the next key leads to
    // the second rider.
    if (place == standings_count)
        place = 0;
    // The ends of the standings stop the search; it does not wrap round.
    place = std::clamp(place + direction, 0, standings_count - 1);
    // A watched local player cannot look away from their own bike, except in the online warmup or
    // in spy mode.
    if (!local_player_watched() || (connected() && net_start_position == no_slot) || spy_mode)
        viewed_slot = standings[place].slot;
}

// Numbers go on from the largest found in the data folders at the first one.
void take_screenshot()
{
    if (next_screenshot == 0) {
        unsigned largest = 0;
        char **names = list_file_names();
        for (int32_t i = 0; names && names[i]; i++) {
            unsigned n;
            // sscanf counts converted fields, so the text after the number does not affect the
            // match: screenshot012.png also gives 12.
            if (sscanf(names[i], "screenshot%u.ppm", &n) == 1)
                largest = std::max(largest, n);
        }
        next_screenshot = (int32_t)largest + 1;
    }
    pending_screenshot = next_screenshot++;
}

bool is_binding_key(binding_id id, int32_t code)
{
    // Code 0 means that no key is bound; without the first test an event with code 0 would set off
    // all unbound actions.
    return control_bindings[id].key_code != 0 && control_bindings[id].key_code == code;
}

void handle_event(main_state *s, int32_t code, int pressed, int32_t *remembered_page)
{
    // Compares with the page seen at the previous event, so a change made by one event is noted
    // when the next one arrives.
    if (menu_page != *remembered_page) {
        *remembered_page = menu_page;
        menu_page_changed = 1;
    }
    // Done before anything below can return, so a key release is recorded even while a menu, a
    // capture or the editor takes the event. Otherwise a control could stay held.
    for (control_map_row &row : s->control_map)
        if (row.binding->key_code != 0 && row.binding->key_code == code)
            row.value = pressed ? 1.0f : 0.0f;
    if (code == menu_keys.key_select)
        s->select_held = pressed;

    if (binding_capture && pressed) {
        // Escape leaves the binding as it was and just ends the capture.
        if (code != menu_keys.key_esc) {
            // A typed character has no name: the Enter that started the
            // capture queues one right behind its key, so it must not end it.
            const char *name = key_name(main_window, code);
            if (!name)
                return;
            control_binding *b = binding_capture;
            b->key_name = name;
            b->key_code = code;
            b->axis_name = nullptr;
            // collect_controls prefers an axis over a key, so the old axis has to go or the new
            // key would have no effect.
            drop_axis(b->axis);
            b->axis = nullptr;
        }
        end_binding_capture();
        return;
    }
    if (pressed && code == menu_keys.key_esc) {
        menu_page = menu_page < 0 ? 0 : -1;
        menu_focus = 0;
        return;
    }
    if (menu_page >= 0) {
        if (pressed) {
            handle_menu_key(code);
            // A menu action may have unloaded the track, and the other views need one.
            if (!track_loaded())
                s->view_mode = view_loading;
        }
        return;
    }
    if (pressed && is_binding_key(binding_chat, code) && s->view_mode != view_editor) {
        menu_page = 16;
        menu_focus = 0;
    }
    if (s->view_mode == view_loading)
        return;
    // Comes before the test for presses because the editor is given releases as well.
    if (s->view_mode == view_editor && handle_editor_key(code, pressed))
        return;
    if (!pressed)
        return;
    // An online race cannot be paused locally; run_tick also clears the flag while connected.
    if (is_binding_key(binding_pause, code) && !connected())
        s->paused = !s->paused;
    if (is_binding_key(binding_step, code) && s->paused)
        step_race();
    if (code == typed_tab)
        change_view(s);
    if (is_binding_key(binding_rewind, code))
        seek_replay(-1);
    if (is_binding_key(binding_skip, code))
        seek_replay(1);
    if (is_binding_key(binding_previous_bike, code))
        change_watched_rider(-1);
    if (is_binding_key(binding_next_bike, code))
        change_watched_rider(1);
    if (is_binding_key(binding_screenshot, code) && s->view_mode != view_editor)
        take_screenshot();
}

// While a binding is being assigned, an axis moved past half its range
// becomes the binding.
void poll_watched_axes()
{
    int32_t best = -1;
    float best_magnitude = 0;
    float best_reading = 0;
    for (int32_t i = 0; i < watched_axis_count; i++) {
        if (!watched_axes[i])
            continue;
        float reading = (float)read_axis(watched_axes[i]) / 32768.0f;
        if (std::fabs(reading) > best_magnitude) {
            best = i;
            best_magnitude = std::fabs(reading);
            best_reading = reading;
        }
    }
    // Small deflections are ignored, so an axis that rests slightly off centre is not chosen by
    // accident.
    if (best < 0 || best_magnitude <= 0.5f)
        return;
    control_binding *b = binding_capture;
    // The old axis is released unless it is the very one being assigned, which the binding goes on
    // using.
    if (b->axis != watched_axes[best])
        drop_axis(b->axis);
    b->key_name = nullptr;
    b->key_code = 0;
    b->axis_name = watched_axis_names[best];
    b->axis = watched_axes[best];
    // The range takes the sign of the movement and leaves a sixteenth free at both ends. Thus rest
    // reads as 0 and nearly full travel as 1.
    b->axis_min = best_reading > 0 ? 0.0625f : -0.0625f;
    b->axis_max = best_reading > 0 ? 0.9375f : -0.9375f;
    watched_axes[best] = nullptr;  // kept by the binding
    end_binding_capture();
}

controls collect_controls(main_state *s)
{
    float values[control_count] = {};
    for (control_map_row &row : s->control_map) {
        control_binding *b = row.binding;
        if (b->axis) {
            float reading = (float)read_axis(b->axis) / 32768.0f;
            // Works for both directions because both differences change sign together: a reading
            // of -0.5 gives (-0.5 + 0.0625) / -0.875 = 0.5, as +0.5 does on a positive range.
            row.value = std::clamp((reading - b->axis_min) / (b->axis_max - b->axis_min), 0.0f, 1.0f);
        }
        // Rows for the same control add up with their signs, so left and right held together
        // cancel out. Key rows keep the value handle_event last gave them.
        values[row.control] += row.sign * row.value;
    }
    std::copy(values, values + control_count, s->controls);
    controls c;
    // The indices are the control numbers used in copy_control_map; the two tables must agree.
    c.steer = values[0];
    c.throttle = values[1];
    c.front_brake = values[2];
    c.rear_brake = values[3];
    c.shift = values[4];
    c.clutch = values[5];
    c.dab = values[6];
    c.back_up = values[7];
    c.lean = values[8];
    return c;
}

} // namespace

void save_screenshot(int32_t number, int32_t width, int32_t height)
{
    char name[64];
    snprintf(name, sizeof name, "screenshot%03d.png", number);
    uint8_t *pixels = read_frame_rgb(width, height);
    // Stays 0 when there are no pixels or the size is empty, so those cases report a failure as
    // well.
    int saved = 0;
    if (pixels && width > 0 && height > 0) {
        char path[80];
        snprintf(path, sizeof path, "@%s", name);
        saved = write_png_rgb(path, pixels, width, height);
    }
    free(pixels);
    console_printf(saved ? "Saved \"%s\"" : "Can't save \"%s\"", name);
}

int32_t screenshot_waiting()
{
    return pending_screenshot;
}

// The rules run in order and later ones win. The last puts a missing track above all else, so the
// loading view cannot be left without one.
void fix_up_view(main_state *s)
{
    if (track_loaded() && s->view_mode == view_loading)
        s->view_mode = view_rider;
    // The bulldozer's view follows the bulldozer, whoever is watched.
    if (s->view_mode == view_dozer && !dozer_vehicle)
        s->view_mode = view_rider;
    const bool dozer_view = s->view_mode == view_dozer;
    // The local player may ride in the rider or chase view, edit, or drive the bulldozer; any
    // other view falls back to the rider's.
    if (local_player_watched() && s->view_mode != view_editor && s->view_mode != view_rider &&
        s->view_mode != view_chase && !dozer_view)
        s->view_mode = view_rider;
    if (!watched_rider() && !dozer_view)
        s->view_mode = view_free;
    if (!track_loaded())
        s->view_mode = view_loading;
}

int32_t leader_laps()
{
    return laps_of_gates(standings_count > 0 ? standings[0].gates_passed : 0);
}

void copy_control_map(control_map_row *rows)
{
    const struct {
        binding_id binding;
        int32_t control;
        float sign;
    } map[control_map_rows] = {
        {binding_left, 0, 1},        {binding_right, 0, -1},        {binding_throttle, 1, 1},
        {binding_front_brake, 2, 1}, {binding_rear_brake, 3, 1},    {binding_upshift, 4, 1},
        {binding_downshift, 4, -1},  {binding_clutch, 5, 1},        {binding_dab, 6, 1},
        {binding_back_up, 7, 1},     {binding_lean_forward, 8, -1}, {binding_lean_backward, 8, 1},
    };
    // The rows hold pointers to the bindings, not copies, so a key or axis assigned later works
    // without filling the rows again.
    for (int i = 0; i < control_map_rows; i++)
        rows[i] = control_map_row{&control_bindings[map[i].binding], map[i].control, map[i].sign, 0.0f};
}

void run_tick(main_state *s, double moment, double now)
{
    std::fill(s->controls, s->controls + control_count, 0.0f);
    int32_t remembered_page = menu_page;

    int32_t seconds, microseconds, code;
    int pressed;
    // When a limit is given, events after this tick's moment stay queued for a later tick;
    // otherwise the queue is emptied.
    int limited = tick_event_limit(moment, now, &seconds, &microseconds);
    while (limited ? get_input_event_until(main_window, &code, &pressed, seconds, microseconds)
                   : get_input_event(main_window, &code, &pressed))
        handle_event(s, code, pressed, &remembered_page);

    // Tested again here because an event just handled may have ended the capture, and
    // poll_watched_axes uses binding_capture unchecked.
    if (binding_capture)
        poll_watched_axes();
    controls c = collect_controls(s);

    if (menu_page >= 0 && local_player_watched() && !connected())
        return;  // an open menu stops an offline race of the local player
    if (s->view_mode == view_editor) {
        update_editor();
        // Offline, the race stands still while the editor is open. Online it goes on, so the tick
        // continues with the pause cleared.
        if (!connected())
            return;
        s->paused = 0;
    } else if (menu_page < 0 && s->view_mode != view_loading) {
        if (s->view_mode == view_dozer && dozer_vehicle) {
            drive_dozer_with_controls(dozer_vehicle, &c);
            // The player is in the bulldozer: the bike stands idle.
            const controls idle{};
            if (local_player_watched())
                apply_bike_controls(watched_rider(), &idle);
        } else if (local_player_watched()) {
            if (time_trial_mode && c.back_up > 0.5f && choice_index(setting_time_trial_abort) == 1)
                reset_time_trial_bike();
            // Asked again because the reset has run in between, and watched_rider() is passed on
            // without a null check.
            if (local_player_watched())
                apply_bike_controls(watched_rider(), &c);
        } else if (s->view_mode == view_chase) {
            control_orbit_camera(&c);
        } else if (s->view_mode == view_free) {
            control_free_camera(&c, watched_rider(), s->paused);
        }
        if (connected())
            s->paused = 0;
    }

    run_network_client();
    // The network client may have changed which track is loaded, so the view is corrected before
    // the step below relies on it.
    if (!track_loaded())
        s->view_mode = view_loading;

    // Online, the race waits until the server's tick has reached 1.
    if (!s->paused && s->view_mode != view_loading && (!connected() || server_tick >= 1)) {
        step_race();
        // One block is written for each tick stepped here, so the recording follows race time and
        // has no sound for pauses.
        if (s->audio_record && audio_out) {
            const uint8_t *block = read_audio_block(audio_out);
            if (block && stream_write(s->audio_record, block, audio_block_bytes) != audio_block_bytes)
                end_audio_recording(s, true);
        }
    }
}

void end_audio_recording(main_state *s, bool failed)
{
    // Closing may be what reveals that buffered data could not be written, so a failure here
    // counts like a failed write.
    if (!close_file(s->audio_record))
        failed = true;
    // Null tells run_tick that nothing is being recorded; without it the next tick would write to
    // a closed file.
    s->audio_record = nullptr;
    if (failed)
        console_print("Can't write the audio recording, recording stopped");
}

void run_main_loop(main_state *s)
{
    while (!quit_requested) {
        // Must come before drawing, because the ticks of the previous pass may have removed the
        // rider, track or bulldozer the view needs.
        fix_up_view(s);
        if (!draw_frame(s))
            return;
        update_sound(s);

        frame_pacing pacing;
        pacing.lock_fps = s->options.lock_fps;
        pacing.warp = s->options.warp;
        pacing.connected = connected();
        pacing.server_tick = server_tick;
        pacing.race_tick = race_tick;
        pacing.start_tick = start_tick;
        double now;
        frame_step(&s->timing, &pacing, &platform_frame_clock, &now);

        read_pointer(s);
        // Cleared once per pass, so afterwards the flag tells whether any of this pass's ticks saw
        // the page change.
        menu_page_changed = 0;
        double moment;
        // A pass may run no tick, one or several, depending on how much time has passed; all share
        // the same `now`, while `moment` belongs to the tick.
        while (begin_tick(&s->timing, now, &moment))
            run_tick(s, moment, now);
        after_ticks(s);
    }
}
