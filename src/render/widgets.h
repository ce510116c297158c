// The widget toolkit of the menus, the loading screen and the editor's tool
// panel: page and overlay frames, the framed text box every widget is drawn
// from, the widget records, their drawing, hit rectangles, the operations a
// key or a click makes on them, and the setters that restore them from text.
// Everything is immediate mode: a page draws its widgets every frame from
// static records, and the rects written while drawing are what hit tests read.
#pragma once

#include <cstddef>
#include <cstdint>

struct axis_handle;

// ---------------------------------------------------------------------------
// Coordinates.

/// Drawing position in page units from the window's top-left corner, y up.
struct page_cursor {
    float x, y;
};

/// Window pixels per page unit; sy is negative (pixel y grows downwards).
struct pixel_scale {
    float sx, sy;
};

/// A widget's line box in window pixels (x right, y down); all -1 = not shown.
struct widget_rect {
    int32_t x0, y0, x1, y1;
};

// ---------------------------------------------------------------------------
// Widget records.

/// A button or a list row; a NULL label marks an empty list row.
struct button {
    const char *label;
    widget_rect rect;
};

enum setting_kind : int32_t { setting_slider, setting_choice, setting_text };

/// One setting and its widget. Sliders keep value, step, min and max (min <=
/// value <= max after every change) and the pixel x of their bar's ends;
/// choices keep the index of the current option in `value` (0 .. count - 1,
/// or 0 with no options); text fields keep `text` (max_len + 1 characters,
/// zero-filled beyond the text), the cursor (0 .. strlen) and the mode.
struct setting {
    const char *key;    // configuration key (NULL for widgets that are not saved)
    const char *label;  // widget label
    setting_kind kind;
    double value;
    double step, min, max;
    const char *const *options;  // NULL until filled at start-up for some choices
    int32_t option_count;
    char *text;
    int32_t max_len;
    int32_t cursor;
    int32_t insert_mode;  // 1 = typed characters are inserted, else they overwrite
    widget_rect rect;
    int32_t bar_x0, bar_x1;
};

/// A key or an axis that drives one control or one global key; at most one
/// of key_name and axis_name is set.
struct control_binding {
    const char *key;    // configuration key
    const char *label;
    const char *key_name;   // interned, or NULL
    int32_t key_code;       // 0 until resolved
    const char *axis_name;  // interned, or NULL
    axis_handle *axis;      // opened at start-up, or NULL
    float axis_min, axis_max;  // axis values that map to 0 and 1
    widget_rect rect;
};

// ---------------------------------------------------------------------------
// What the toolkit reads.

/// The twelve key codes the menus use, looked up at start-up by name.
struct menu_key_codes {
    int32_t key_up, key_down, key_left, key_right, key_enter, key_keypad_enter, key_esc, key_pause,
        key_select, key_context, key_page_up, key_page_down;
};
extern menu_key_codes menu_keys;
/// The code the menu gets when the pointer moves with the select button held.
constexpr int32_t drag_key = 16;
/// Typed characters that edit text fields and press buttons.
constexpr int32_t typed_backspace = 8;
constexpr int32_t typed_space = 32;
constexpr int32_t typed_delete = 127;

/// Pointer position in window pixels, read by the main loop every frame.
extern int32_t mouse_x;
extern int32_t mouse_y;
/// Client area in pixels.
extern int32_t window_width;
extern int32_t window_height;
/// The binding being assigned on the controls page, or NULL.
extern control_binding *binding_capture;

/// The build string shown on the loading screen and the menu backdrop.
constexpr const char build_text[] = "2013-01-10-1150 snapshot";

/// Border around every widget box, page units; rows are 3 borders + 1 apart.
constexpr float widget_border = 0.125f;
/// Width of page titles, Back buttons and main-menu buttons.
constexpr float column_width = 15.0f;

struct colour {
    float r, g, b, a;
};
/// Text and box colours of each role.
constexpr colour title_text{0.9f, 0.9f, 0.9f, 1.0f}, title_box{0.0f, 0.0f, 0.0f, 0.25f};
constexpr colour value_text{0.9f, 0.9f, 0.9f, 0.8f}, value_box{0.5f, 0.5f, 0.5f, 0.25f};
constexpr colour focused_text{0.0f, 0.0f, 0.0f, 1.0f}, focused_box{0.9f, 0.9f, 0.9f, 0.8f};
constexpr colour even_row_text{0.9f, 0.9f, 0.9f, 0.8f}, even_row_box{0.3f, 0.3f, 0.3f, 0.25f};
constexpr colour odd_row_text{0.9f, 0.9f, 0.9f, 0.8f}, odd_row_box{0.2f, 0.2f, 0.2f, 0.25f};
constexpr colour start_text{0.9f, 0.9f, 0.9f, 0.8f}, start_box{0.0f, 1.0f, 0.0f, 0.3f};
constexpr colour start_focused_text{0.9f, 0.9f, 0.9f, 1.0f}, start_focused_box{0.0f, 1.0f, 0.0f, 0.8f};
constexpr colour available_text{0.9f, 0.9f, 0.9f, 1.0f}, available_box{0.0f, 1.0f, 0.0f, 0.5f};
constexpr colour not_available_text{0.0f, 0.0f, 0.0f, 1.0f}, not_available_box{1.0f, 0.0f, 0.0f, 0.5f};
constexpr colour page_backdrop{0.2f, 0.2f, 0.2f, 0.5f};

// ---------------------------------------------------------------------------
// Frames. Every begin pushes the modelview matrix; end_2d pops it.

/// A page `height` units tall and 4/3 as wide, centred in the window, its
/// origin at the page's top-left corner moved by (x0, y0); returns the cursor
/// and the pixel scale of that origin.
void begin_2d_page(float height, float x0, float y0, page_cursor *cursor, pixel_scale *scale);
/// A frame whose unit is 1/lines of the window height, line 0 (y 0..1) the
/// topmost at the window's left edge.
void begin_2d_overlay(float lines);
void end_2d();
/// Translate the drawing origin and the cursor together.
void move_2d_cursor(page_cursor *cursor, const pixel_scale *scale, float dx, float dy);

// ---------------------------------------------------------------------------
// Primitives.

/// An untextured blended quad (x0, y0)-(x1, y1) at z 0; blending off after.
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
/// The framed box of one text line, at least `width` wide (a wider text wins),
/// the text placed by `align` (0 left, 0.5 centre, 1 right).
void draw_text_box(const char *text, colour text_colour, colour box, float width, float align);
/// Mark a widget as not shown: its rect can never be hit.
void hide_widget_rect(widget_rect *rect);

// ---------------------------------------------------------------------------
// Widget drawing, at the current GL origin; cursor and scale are the page
// frame's, widths in page units. Each stores the widget's rect.

void draw_button(button *b, bool focused, page_cursor cursor, pixel_scale scale, float width, float align);
/// A button in the caller's colours (the green start buttons).
void draw_coloured_button(button *b, page_cursor cursor, pixel_scale scale, float width, float align,
                          colour text, colour box);
/// A list row: striped by `row`, focused colours when focused.
void draw_list_entry(button *b, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                     int32_t row);
void draw_choice(setting *c, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                 float label_fraction);
void draw_slider(setting *s, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                 float label_fraction);
void draw_text_field(setting *f, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                     float label_fraction);
void draw_control_binding(control_binding *b, bool focused, page_cursor cursor, pixel_scale scale, float width,
                          float align, float label_fraction);
/// The opaque block cursor of a text field at character `position`.
void draw_text_cursor(const setting *f, float r, float g, float b, int32_t position);
/// The full-window backdrop and the build text in the bottom-right corner.
void draw_page_background();

/// The value text a binding shows (at most `size` - 1 characters).
void format_binding_text(const control_binding *b, char *out, size_t size);

// ---------------------------------------------------------------------------
// Hit testing (strict: a pointer on the rect's edge misses).

bool mouse_in_rect(const widget_rect &rect);
/// Index of the first rect of the NULL-terminated list holding the pointer, or -1.
int32_t find_widget_under_mouse(widget_rect *const *rects);

// ---------------------------------------------------------------------------
// Key operations.

/// Enter, keypad Enter or Space, or the select button inside the rect.
bool button_pressed(const widget_rect &rect, int32_t key);
/// Next option (Enter, Space, Right, a click) or previous (Left), wrapping;
/// a choice without options ignores every key.
void cycle_choice(setting *c, int32_t key);
/// A step by Left or Right, or the place of a click or drag on the bar,
/// snapped to whole steps from min and clamped in single precision.
void adjust_slider(setting *s, int32_t key);
/// Cursor keys, Backspace, Delete and printable characters.
void edit_text_field(setting *f, int32_t key);

// ---------------------------------------------------------------------------
// Setters from text (configuration and bike setups). Each returns 1 when it
// changed the widget, 0 when the text did not fit and nothing changed.

/// The first option equal to the text.
int set_choice_by_name(setting *c, const char *text);
/// The text read with "%f" as a float, clamped to [min, max]; NaN is refused.
int set_slider_from_text(setting *s, const char *text);
/// At most max_len characters, the rest of the buffer zero; the cursor is
/// clamped to the new text.
int set_text_field(setting *f, const char *text);
