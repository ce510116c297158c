// The editor's keys and pointer buttons, the panel's widgets and Save.
#include "editor/editor_local.h"
#include "track/track.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int32_t typed_tab = 9;

// Relies on the tools from tool_raise to tool_snap standing together in the enumeration.
bool is_mode_with_heights(int32_t mode)
{
    return mode >= tool_raise && mode <= tool_snap;
}

// A mode change keeps what was done so far as one undo level.
void change_mode(int32_t mode)
{
    // Choosing the current mode again must not use up an undo level.
    if (mode == editor_tool)
        return;
    take_undo_snapshot();
    set_editor_status("OK");
    editor_tool = mode;
}

void set_slider(setting *s, double value)
{
    s->value = std::clamp(value, s->min, s->max);
}

// The lap-sequence entries of the selected gate, over the first lap and
// the normal lap, from `from` to `to`.
void relabel_switch_point(int32_t from, int32_t to)
{
    if (!lap_sequence)
        return;
    // A gate can occur several times in the sequence, so the loop does not stop at the first
    // match. Clearing gate 3 turns its entries from 3 into 3 + not_switch_point, and setting it
    // turns them back.
    for (int32_t k = 0; k < first_lap_length + normal_lap_length; k++)
        if (lap_sequence[k] == from)
            lap_sequence[k] = to;
}

void set_billboard_height_offset()
{
    if (selected_billboard < 0 || selected_billboard >= billboards.count)
        return;
    billboard &b = ((billboard *)billboards.data)[selected_billboard];
    b.height_offset = (float)billboard_height.value;
    // The offset counts from the ground under the billboard: ground at 12 and an offset of 3 give
    // y = 15.
    b.y = editor_terrain_height(editor_terrain, b.x, b.z) + b.height_offset;
}

void activate_widget(int32_t widget, int32_t key)
{
    // The mode buttons have consecutive widget numbers in the order of the tools, so the distance
    // from the first is the tool itself. A change to one order has to be made in the other.
    if (widget >= widget_mode_first && widget < widget_mode_first + (int32_t)tool_count) {
        if (button_pressed(mode_buttons[widget].rect, key))
            change_mode(widget - widget_mode_first);
        return;
    }
    switch (widget) {
    case widget_submode:
        cycle_choice(&editor_submode, key);
        break;
    case widget_segment_type:
        cycle_choice(&segment_type_choice, key);
        apply_segment_type();
        break;
    case widget_orientation:
        cycle_choice(&decal_orientation, key);
        break;
    case widget_hide_different:
        cycle_choice(&hide_different, key);
        break;
    case widget_zoom:
        adjust_slider(&editor_zoom, key);
        break;
    case widget_strength:
        adjust_slider(&editor_strength, key);
        break;
    case widget_focus:
        adjust_slider(&editor_brush_focus, key);
        break;
    case widget_radius:
        adjust_slider(&editor_radius, key);
        break;
    case widget_billboard_spacing:
        adjust_slider(&billboard_spacing, key);
        break;
    case widget_granularity:
        adjust_slider(&granularity_slider, key);
        break;
    case widget_tile:
        adjust_slider(&tile_slider, key);
        break;
    case widget_decal_spacing:
        adjust_slider(&decal_spacing, key);
        break;
    case widget_billboard_height:
        adjust_slider(&billboard_height, key);
        set_billboard_height_offset();
        break;
    case widget_save:
        if (button_pressed(save_button.rect, key))
            save_edited_track();
        break;
    case widget_new_gradient:
        if (button_pressed(new_gradient_button.rect, key))
            new_gradient();
        break;
    case widget_copy_gradient:
        if (button_pressed(copy_gradient_button.rect, key))
            copy_gradient();
        break;
    case widget_set_from_terrain:
        if (button_pressed(set_from_terrain_button.rect, key))
            set_gradient_from_terrain();
        break;
    case widget_flatten:
        if (button_pressed(flatten_button.rect, key))
            flatten_gradient();
        break;
    case widget_set_switch_point:
        // Without a gate, -1 + 100000 would turn entries into gate -1.
        if (button_pressed(set_switch_point_button.rect, key) && selected_checkpoint >= 0)
            relabel_switch_point(selected_checkpoint + not_switch_point, selected_checkpoint);
        break;
    case widget_clear_switch_point:
        if (button_pressed(clear_switch_point_button.rect, key) && selected_checkpoint >= 0)
            relabel_switch_point(selected_checkpoint, selected_checkpoint + not_switch_point);
        break;
    default:
        break;
    }
}

// The press action of the current mode away from the panel.
void press_in_map()
{
    // The height tools store the terrain before the stroke changes it, which gives undo something
    // to go back to. Tools not listed, such as linear and radial paint, do nothing at the press
    // itself.
    switch (editor_tool) {
    case tool_raise:
    case tool_lower:
    case tool_smooth:
    case tool_snap:
        take_undo_snapshot();
        set_editor_status("OK");
        break;
    case tool_smudge:
        // The smudge starts from where the pointer is now; a point left from the last stroke would
        // drag heights across the map.
        pointer_world(smudge_point);
        take_undo_snapshot();
        set_editor_status("OK");
        break;
    case tool_gradient_placement:
        gradient_placement_press();
        break;
    case tool_gradient_edit:
        gradient_edit_pick();
        break;
    case tool_timing_gate:
        gate_press();
        break;
    case tool_billboards:
        billboard_press();
        break;
    case tool_statues:
        pick_statue();
        break;
    case tool_decals:
        pick_decal();
        break;
    default:
        break;
    }
}

int32_t primary_button(int pressed)
{
    if (pressed) {
        editor_tick_count = 0;
        if (editor_focus >= 0) {
            // editor_drag holds what the button is doing: 0 for nothing, 1 for a stroke in the
            // map, drag_widget plus the widget's number for a press on the panel.
            // activate_held_widget takes the number back out.
            editor_drag = drag_widget + editor_focus;
            activate_editor_widget(menu_keys.key_select);
            return 0;
        }
        editor_drag = 1;
        press_in_map();
        return 1;
    }
    if (editor_drag == 1) {
        // Stores the result of the finished stroke. This goes by what was pressed, not by where
        // the pointer is now, so a stroke let go over the panel is still completed.
        if (is_mode_with_heights(editor_tool)) {
            take_undo_snapshot();
            set_editor_status("OK");
        } else if (editor_tool == tool_gradient_placement && editor_handle != 0) {
            gradient_placement_release();
        }
    }
    editor_drag = 0;
    return 1;
}

// Typed characters away from the panel; 0 for those the editor leaves alone.
int32_t typed_character(int32_t key)
{
    // Indexed by the digit less '1': '1' picks smooth and '9' the timing gate.
    static const int32_t number_modes[9] = {tool_smooth,        tool_snap,         tool_linear_paint,
                                            tool_linear_add,    tool_radial_paint, tool_radial_add,
                                            tool_gradient_placement, tool_gradient_edit, tool_timing_gate};
    switch (key) {
    case typed_backspace:
        undo_terrain_edit();
        return 1;
    case '-':
        set_slider(&editor_zoom, std::max(editor_zoom.value - 0.5, -3.0));
        return 1;
    case '=':
        // Clamped twice, here to 8 and in set_slider to the slider's own range: 7.8 goes to 8, not
        // 8.3. The scale is a power of two of the zoom, so two full presses double it.
        set_slider(&editor_zoom, std::min(editor_zoom.value + 0.5, 8.0));
        return 1;
    case '[':
        set_slider(&editor_strength, std::max(editor_strength.value - 0.25, -5.0));
        return 1;
    case ']':
        set_slider(&editor_strength, std::min(editor_strength.value + 0.25, 5.0));
        return 1;
    case 'f':
        flatten_gradient();
        return 1;
    case 'i':
        if (editor_tool == tool_statues)
            interpolate_statues();
        return 1;
    case 'p':
        set_editor_status(export_pov_scene() ? "Pov!" : "Pov failed!");
        return 1;
    case 's':
        save_edited_track();
        return 1;
    case 'u':
        take_undo_snapshot();
        set_editor_status("OK");
        return 1;
    case typed_delete:
    case 'x':
        // The key counts as used even when the current tool has nothing to delete, so it does not
        // reach the main loop.
        if (editor_tool == tool_billboards)
            delete_billboard();
        else if (editor_tool == tool_statues)
            delete_statue();
        else if (editor_tool == tool_decals)
            delete_decals(editor_pick_radius());
        return 1;
    case 'X':
        if (editor_tool == tool_decals)
            delete_decals(50.0f);
        return 1;
    case 'd':
        if (editor_tool == tool_statues)
            place_statue_copy();
        else if (editor_tool == tool_decals)
            place_decal_copy(1);
        return 1;
    default:
        break;
    }
    if (key >= '1' && key <= '9') {
        change_mode(number_modes[key - '1']);
        return 1;
    }
    // Tells the main loop that the character is free for its own use.
    return 0;
}

} // namespace

void update_editor_focus()
{
    // The focus is looked up again only after the pointer has moved. While it rests, the focus
    // stays as it was, even if the widgets under it have changed.
    if (mouse_x == editor_last_pointer[0] && mouse_y == editor_last_pointer[1])
        return;
    editor_last_pointer[0] = mouse_x;
    editor_last_pointer[1] = mouse_y;
    editor_focus = find_widget_under_mouse(editor_widget_rects);
}

void activate_editor_widget(int32_t key)
{
    activate_widget(editor_focus, key);
}

void activate_held_widget()
{
    // With no drag or a stroke in the map the result is not a widget's number, and the range check
    // drops it. The pointer must also still be on the widget: moving off pauses the action and
    // coming back resumes it.
    const int32_t widget = editor_drag - drag_widget;
    if (widget >= 0 && widget < editor_widget_count && mouse_in_rect(*editor_widget_rects[widget]))
        activate_widget(widget, drag_key);
}

void save_edited_track()
{
    // Each writer replaces its own files in one step; all of them run so
    // that what can be saved is.
    bool ok = save_billboards() == 1;
    // The call stands to the left of && on purpose: with `ok` first, an earlier failure would skip
    // this writer. The same holds for the statues and the edinfo below.
    ok = save_timing_gates() == 1 && ok;
    // The saved terrain.png holds the heights in the range the save recomputed.
    const bool terrain_saved = editor_terrain && save_terrain(editor_terrain) == 1;
    if (terrain_saved)
        note_terrain_file_range();
    ok = terrain_saved && ok;
    ok = save_statues() == 1 && ok;
    ok = write_edinfo() == 1 && ok;
    set_editor_status(ok ? "Saved!" : "Save failed!");
}

int handle_editor_key(int32_t key, int pressed)
{
    if (key == typed_tab)
        return 0;
    if (!editor_terrain)
        return 0;
    // Set before the key is acted on, so that a message from the action itself, such as "Saved!",
    // replaces it.
    if (pressed && key >= 0 && key < 256) {
        char text[32];
        if (key >= 32 && key < 127)
            snprintf(text, sizeof text, "Pressed 0x%02x ('%c')", key, key);
        else
            snprintf(text, sizeof text, "Pressed 0x%02x", key);
        set_editor_status(text);
    }
    // The pointer may have moved since the last tick, and the branches below choose between panel
    // and map by the focus.
    update_editor_focus();
    if (key == menu_keys.key_select)
        return primary_button(pressed);
    if (key == menu_keys.key_context) {
        // Press and release both come through here, so letting go ends the pan wherever the
        // pointer is.
        editor_panning = pressed ? 1 : 0;
        if (pressed) {
            editor_pan_anchor[0] = (float)mouse_x;
            editor_pan_anchor[1] = (float)mouse_y;
        }
        return 1;
    }
    // Over a widget, keys belong to that widget: 's' there does not save and the arrows do not
    // move the view. Releases are consumed as well, though they do nothing.
    if (editor_focus >= 0) {
        if (pressed)
            activate_editor_widget(key);
        return 1;
    }
    if (pressed) {
        // A quarter of the visible height in world units, so a press moves the picture equally far
        // at any zoom. Up lowers z because -z is up on the screen.
        const float step = editor_view_height() * 0.25f;
        if (key == menu_keys.key_left) {
            editor_view_centre[0] -= step;
            return 1;
        }
        if (key == menu_keys.key_right) {
            editor_view_centre[0] += step;
            return 1;
        }
        if (key == menu_keys.key_up) {
            editor_view_centre[1] -= step;
            return 1;
        }
        if (key == menu_keys.key_down) {
            editor_view_centre[1] += step;
            return 1;
        }
    }
    // Only codes from 0 to 255 count as characters. Releases and other keys are left to the main
    // loop.
    if (pressed && key >= 0 && key < 256)
        return typed_character(key);
    return 0;
}
