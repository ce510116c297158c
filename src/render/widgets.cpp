// The widget toolkit: frames, the framed text box, widget drawing, hit tests,
// key operations and the setters from text.
#include "render/widgets.h"

#include "core/text.h"
#include "core/view.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws the menu widgets with immediate-mode GL and turns keys and clicks into changes of their
// values. begin_2d_page opens a page and hands out a cursor and a scale; the widget drawing
// functions use both to store the widget's rectangle in window pixels, and the hit tests and key
// functions later compare it with mouse_x and mouse_y. Mouse input is therefore judged by where a
// widget was last drawn. Between widgets move_2d_cursor moves the matrix and the cursor together,
// and end_2d closes what a begin function pushed.
menu_key_codes menu_keys;
int32_t mouse_x;
int32_t mouse_y;
int32_t window_width;
int32_t window_height;
// The binding shown as waiting for a key, compared by address in format_binding_text; null when
// there is none.
control_binding *binding_capture;

namespace {

// Pixel coordinates truncate toward zero; a frame drawn before the first
// projection (no extents yet) has no finite coordinates to keep.
int32_t to_pixel(float v)
{
    // Written as a negated range test so that NaN fails it as well. Converting a float outside the
    // int32_t range is undefined, so such values are pinned to the nearest limit instead.
    if (!(v > -2147483648.0f && v < 2147483648.0f))
        return std::isnan(v) ? 0 : (v > 0 ? INT32_MAX : INT32_MIN);
    return (int32_t)v;
}

void store_rect(widget_rect *rect, page_cursor c, pixel_scale s, float width)
{
    rect->x0 = to_pixel(c.x * s.sx);
    rect->y0 = to_pixel((c.y + 1) * s.sy);
    rect->x1 = to_pixel((c.x + width) * s.sx);
    rect->y1 = to_pixel(c.y * s.sy);
}

// The text box's five rectangles: the border strips, then the whole box over
// them, so the border shows denser than the inside.
void draw_box_frame(colour box, float w)
{
    // With a box alpha of 0.5 the inside covers half of what is behind it, and the border, painted
    // twice, covers 0.75.
    const float b = widget_border;
    fill_rect(box.r, box.g, box.b, box.a, -b, 1 + b, w + b, 1);
    fill_rect(box.r, box.g, box.b, box.a, -b, 0, w + b, -b);
    // The side strips stop at 0 and 1 because the top and bottom strips already cover the corners;
    // overlapping strips would make those denser than the rest.
    fill_rect(box.r, box.g, box.b, box.a, -b, 1, 0, 0);
    fill_rect(box.r, box.g, box.b, box.a, w, 1, w + b, 0);
    fill_rect(box.r, box.g, box.b, box.a, -b, 1 + b, w + b, -b);
}

// The value is kept as a number and truncated to an index. An index outside the options or a null
// entry gives empty text, so drawing needs no check of its own.
const char *choice_value(const setting *c)
{
    int32_t index = (int32_t)c->value;
    if (!c->options || index < 0 || index >= c->option_count || !c->options[index])
        return "";
    return c->options[index];
}

// Stores a value in single precision inside the rounded range; NaN is not
// a value and changes nothing.
void store_slider_value(setting *s, double v)
{
    // The limits are rounded to float just like the value. Otherwise a value equal to its limit
    // could seem to pass it: 0.1 as a float is slightly above 0.1 as a double. Infinities end at a
    // limit.
    float value = (float)v, low = (float)s->min, high = (float)s->max;
    if (std::isnan(value))
        return;
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
    s->value = value;
}

// The cursor may stand anywhere from 0 to the length, the last being just after the final
// character. The text can have become shorter since the cursor was set, so it is pulled back
// before use.
void clamp_text_cursor(setting *f)
{
    int32_t length = (int32_t)strlen(f->text);
    f->cursor = std::clamp(f->cursor, 0, length);
}

} // namespace

// ---------------------------------------------------------------------------
// Frames.

void begin_2d_page(float height, float x0, float y0, page_cursor *cursor, pixel_scale *scale)
{
    // The page is a 4:3 sheet, height units tall, with its origin at the top left and y upwards,
    // so lines go down through negative y. The cursor counts in page units from the window's
    // corner, not the sheet's, so that cursor times scale gives window pixels.
    const float w = screen_half_width, h = screen_half_height;
    glPushMatrix();
    glLoadIdentity();
    if (w > h * (4.0f / 3.0f)) {
        // Wider than 4:3: the page has the window's height, pillar-boxed.
        float s = 2 * h / height;
        glTranslatef(-h * 4.0f / 3.0f, h, -1);
        glScalef(s, s, s);
        // The added term is the left bar in page units. With w = 5, h = 3, height 30 and a 1000 x
        // 600 window it is (5 - 4) * 30 / 6 = 5, and at sx = 20 that makes 100 pixels, half of the
        // 200 that the sheet leaves free.
        cursor->x = x0 + (w - 4 * h / 3) * height / (2 * h);
        cursor->y = y0;
        scale->sx = (float)window_height / height;
        scale->sy = -(float)window_height / height;
    } else {
        float s = 1.5f * w / height;
        glTranslatef(-w, 0.75f * w, -1);
        glScalef(s, s, s);
        cursor->x = x0;
        // Here the sheet has the window's width, with equal bands above and below. With w = h = 3,
        // height 30 and a 600 x 600 window the upper band is 0.75 * 40 / 6 = 5 units, 75 pixels at
        // 15 a unit.
        cursor->y = y0 - (h - 0.75f * w) * (4 * height / 3) / (2 * w);
        scale->sx = 0.75f * (float)window_width / height;
        scale->sy = -0.75f * (float)window_width / height;
    }
    // The cursor already includes x0 and y0, so this brings the matrix to the same point.
    glTranslatef(x0, y0, 0);
}

// Scales the window to the given number of text lines and puts the origin one line below the top
// at the left edge, so the first line fills y from 0 to 1. No cursor is handed out, so widgets
// that store a rectangle need begin_2d_page.
void begin_2d_overlay(float lines)
{
    const float w = screen_half_width, h = screen_half_height;
    float a = 2 * h / lines;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, h - a, -1);
    glScalef(a, a, a);
}

// Also undoes every move_2d_cursor made since the matching begin, as those moves changed the
// pushed matrix.
void end_2d()
{
    glPopMatrix();
}

// Moving only the matrix would leave the stored rectangles behind the picture, and clicks would
// land on the wrong widget.
void move_2d_cursor(page_cursor *cursor, const pixel_scale *, float dx, float dy)
{
    glTranslatef(dx, dy, 0);
    cursor->x += dx;
    cursor->y += dy;
}

// ---------------------------------------------------------------------------
// Primitives.

void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    // Texturing and blending are both off on return, whatever they were before. With x0 left and
    // y0 as the upper edge, the order the calls here use, the corners run counter-clockwise, which
    // is GL's default front side.
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glDisable(GL_BLEND);
}

// The box widens to fit a longer text. The align factor shares out the free space: for a width of
// 10 and a text of 4 the text starts at 0, 3 or 6 for align 0, 0.5 or 1. Null text is drawn as an
// empty box.
void draw_text_box(const char *text, colour text_colour, colour box, float width, float align)
{
    if (!text)
        text = "";
    float text_width = get_text_width(text);
    float w = std::max(width, text_width);
    draw_box_frame(box, w);
    glPushMatrix();
    glTranslatef((w - text_width) * align, 0, 0);
    draw_text_colored(text_colour.r, text_colour.g, text_colour.b, text_colour.a, text);
    glPopMatrix();
}

// Both edges are equal and mouse_in_rect needs the mouse strictly between them, so a hidden widget
// cannot be hit.
void hide_widget_rect(widget_rect *rect)
{
    *rect = widget_rect{-1, -1, -1, -1};
}

// ---------------------------------------------------------------------------
// Widget drawing.

void draw_button(button *b, bool focused, page_cursor cursor, pixel_scale scale, float width, float align)
{
    store_rect(&b->rect, cursor, scale, width);
    draw_text_box(b->label, focused ? focused_text : value_text, focused ? focused_box : value_box, width, align);
}

void draw_coloured_button(button *b, page_cursor cursor, pixel_scale scale, float width, float align,
                          colour text, colour box)
{
    store_rect(&b->rect, cursor, scale, width);
    draw_text_box(b->label, text, box, width, align);
}

// Focus outranks the striping. Testing against 0 makes negative odd rows count as odd too, since
// -1 % 2 is -1.
void draw_list_entry(button *b, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                     int32_t row)
{
    store_rect(&b->rect, cursor, scale, width);
    if (focused)
        draw_text_box(b->label, focused_text, focused_box, width, align);
    else if (row % 2 != 0)
        draw_text_box(b->label, odd_row_text, odd_row_box, width, align);
    else
        draw_text_box(b->label, even_row_text, even_row_box, width, align);
}

namespace {

// The label box and, beside it, a value box in the value colours: the two
// touch at width x fraction.
void draw_labelled_value(const char *label, const char *value, bool focused, float width, float align,
                         float fraction)
{
    // Each box is shortened by its own border, which draw_box_frame adds outside. For width 20,
    // fraction 0.5 and b = 0.1 the label's border ends at 10 and the value's border starts there.
    const float b = widget_border;
    draw_text_box(label, title_text, title_box, width * fraction - b, align);
    glPushMatrix();
    glTranslatef(width * fraction + b, 0, 0);
    draw_text_box(value, focused ? focused_text : value_text, focused ? focused_box : value_box,
                  width * (1 - fraction) - b, align);
    glPopMatrix();
}

} // namespace

void draw_choice(setting *c, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                 float label_fraction)
{
    store_rect(&c->rect, cursor, scale, width);
    draw_labelled_value(c->label, choice_value(c), focused, width, align, label_fraction);
}

void draw_slider(setting *s, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                 float label_fraction)
{
    const float b = widget_border;
    const float label_width = width * label_fraction;
    // The value box is never narrower than 1000 with two decimals.
    char text[64];
    // The width is measured from the upper limit and not from the current value, so the boxes keep
    // their places while the slider moves.
    snprintf(text, sizeof text, "%.2f", std::max(s->max, 1000.0));
    float value_width = get_text_width(text);
    snprintf(text, sizeof text, "%.2f", s->value);
    // The filled share of the bar: 50 in a range of 0 to 200 gives 0.25. An empty range gives 0
    // and avoids a division by zero.
    double t = s->max > s->min ? std::clamp((s->value - s->min) / (s->max - s->min), 0.0, 1.0) : 0.0;

    store_rect(&s->rect, cursor, scale, width);
    // adjust_slider turns mouse_x back into a value with these two ends, so they must follow the
    // bar drawn below, which starts at label_width + b and ends at width.
    s->bar_x0 = to_pixel((cursor.x + label_width + b) * scale.sx);
    s->bar_x1 = to_pixel((cursor.x + width) * scale.sx);

    // The 3 b are this box's right border and both borders of the value box, so the frames of
    // label, value and bar meet without overlapping.
    draw_text_box(s->label, title_text, title_box, label_width - value_width - 3 * b, align);
    glPushMatrix();
    glTranslatef(label_width - value_width - b, 0, 0);
    draw_text_box(text, title_text, title_box, value_width, 1.0f);
    glPopMatrix();

    colour box = focused ? focused_box : value_box;
    colour fill = focused ? focused_text : value_text;
    float bar_width = width - label_width - b;
    glPushMatrix();
    glTranslatef(label_width + b, 0, 0);
    draw_box_frame(box, bar_width);
    fill_rect(fill.r, fill.g, fill.b, fill.a, 0, 1, bar_width * (float)t, 0);
    glPopMatrix();
}

void draw_text_field(setting *f, bool focused, page_cursor cursor, pixel_scale scale, float width, float align,
                     float label_fraction)
{
    const float b = widget_border;
    store_rect(&f->rect, cursor, scale, width);
    draw_text_box(f->label, title_text, title_box, width * label_fraction - b, align);
    glPushMatrix();
    glTranslatef(width * label_fraction + b, 0, 0);
    // The cursor block is drawn first so that the box and the text lie over it. The value keeps
    // align 0 whatever the caller asked, because draw_text_cursor measures from the left edge.
    if (focused)
        draw_text_cursor(f, 0.5f, 0.5f, 0.5f, f->cursor);
    draw_text_box(f->text, focused ? focused_text : value_text, focused ? focused_box : value_box,
                  width * (1 - label_fraction) - b, 0.0f);
    glPopMatrix();
}

// Waiting for a key outranks a bound key, and a key outranks an axis. The precisions keep long
// names within the caller's 1024 bytes: 1000 characters of axis name leave room for the direction
// after it.
void format_binding_text(const control_binding *b, char *out, size_t size)
{
    if (binding_capture == b)
        snprintf(out, size, "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, size, "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, size, "%.1000s %s", b->axis_name, b->axis_max < 0 ? "(Negative)" : "(Positive)");
    else
        snprintf(out, size, "None");
}

void draw_control_binding(control_binding *b, bool focused, page_cursor cursor, pixel_scale scale, float width,
                          float align, float label_fraction)
{
    char text[1024];
    format_binding_text(b, text, sizeof text);
    store_rect(&b->rect, cursor, scale, width);
    draw_labelled_value(b->label, text, focused, width, align, label_fraction);
}

// Finds the block's place by measuring the text before it. At the very end there is no character
// to cover, so it gets the width of a space; a position outside the text draws nothing.
void draw_text_cursor(const setting *f, float r, float g, float b, int32_t position)
{
    size_t length = strlen(f->text);
    if (position < 0 || (size_t)position > length)
        return;
    char before[1024];
    snprintf(before, sizeof before, "%.*s", position, f->text);
    char at[2] = {(size_t)position < length ? f->text[position] : ' ', 0};
    float x = get_text_width(before);
    float cw = get_text_width(at);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor3f(r, g, b);
    glBegin(GL_QUADS);
    glVertex3f(x, 1, 0);
    glVertex3f(x, 0, 0);
    glVertex3f(x + cw, 0, 0);
    glVertex3f(x + cw, 1, 0);
    glEnd();
}

void draw_page_background()
{
    const float w = screen_half_width, h = screen_half_height;
    glPushMatrix();
    // Starting from identity makes the backdrop cover the whole window whatever page is open; the
    // push and pop give the caller its matrix back.
    glLoadIdentity();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glColor4f(page_backdrop.r, page_backdrop.g, page_backdrop.b, page_backdrop.a);
    glBegin(GL_QUADS);
    glVertex3f(-w, h, -1);
    glVertex3f(-w, -h, -1);
    glVertex3f(w, -h, -1);
    glVertex3f(w, h, -1);
    glEnd();
    // 32 text lines to the window height, in the bottom-right corner.
    glLoadIdentity();
    glTranslatef(w, -h, -1);
    glScalef(h / 16, h / 16, h / 16);
    draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1.0f, 0, build_text);
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Hit testing.

bool mouse_in_rect(const widget_rect &rect)
{
    // The edges do not count: x0 = 40 and x1 = 60 accept 41 to 59. Two widgets sharing an edge are
    // thus never hit together.
    return rect.x0 < mouse_x && mouse_x < rect.x1 && rect.y0 < mouse_y && mouse_y < rect.y1;
}

// The list ends with a null pointer, and the first rectangle in it wins when several overlap. A
// null list or no hit gives -1.
int32_t find_widget_under_mouse(widget_rect *const *rects)
{
    for (int32_t i = 0; rects && rects[i]; i++)
        if (mouse_in_rect(*rects[i]))
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Key operations.

bool button_pressed(const widget_rect &rect, int32_t key)
{
    if (key == menu_keys.key_enter || key == menu_keys.key_keypad_enter || key == typed_space)
        return true;
    return key == menu_keys.key_select && mouse_in_rect(rect);
}

void cycle_choice(setting *c, int32_t key)
{
    if (!c->options || c->option_count <= 0)
        return;
    int32_t current = (int32_t)c->value;
    if (key == menu_keys.key_enter || key == menu_keys.key_keypad_enter || key == typed_space ||
        key == menu_keys.key_right || (key == menu_keys.key_select && mouse_in_rect(c->rect)))
        current++;
    else if (key == menu_keys.key_left)
        current--;
    else
        return;
    // Steps wrap around: with 3 options, right from 2 gives 0 and left from 0 gives 2. A stored
    // value far outside the options is also brought back, as 9 steps to 10 and becomes 0.
    if (current < 0)
        current = c->option_count - 1;
    if (current >= c->option_count)
        current = 0;
    c->value = current;
}

// The arrow keys add or take one step from the current value, wherever it lies, while the mouse
// picks a point of the grid that starts at min. Both results pass through store_slider_value,
// which clamps them.
void adjust_slider(setting *s, int32_t key)
{
    double v;
    if (key == menu_keys.key_left) {
        v = s->value - s->step;
    } else if (key == menu_keys.key_right) {
        v = s->value + s->step;
    } else {
        if (!mouse_in_rect(s->rect) || (key != menu_keys.key_select && key != drag_key))
            return;
        // A click up to 15 pixels left of the bar still counts; the value it gives is held at min,
        // which makes the lower end easy to reach.
        if (mouse_x < s->bar_x0 - 15 || mouse_x > s->bar_x1 + 15)
            return;
        // A bar squeezed to nothing (a tiny window) has no place to click.
        if (s->bar_x1 <= s->bar_x0)
            return;
        double along = (double)(mouse_x - s->bar_x0) / (double)(s->bar_x1 - s->bar_x0);
        // Rounds to the nearest step. On a bar from 100 to 300 with range 0 to 10 and step 0.5,
        // mouse_x 163 is 0.315 along, 6.3 steps, rounded to 6, so the value is 3.
        v = s->min + s->step * std::floor(along * (s->max - s->min) / s->step + 0.5);
    }
    store_slider_value(s, v);
}

// Applies one key at the cursor. The text buffer must hold max_len + 1 bytes, the last for the
// terminator.
void edit_text_field(setting *f, int32_t key)
{
    clamp_text_cursor(f);
    char *text = f->text;
    int32_t length = (int32_t)strlen(text);
    int32_t pos = f->cursor;
    if (key == menu_keys.key_left) {
        f->cursor = std::max(pos - 1, 0);
        return;
    }
    if (key == menu_keys.key_right) {
        f->cursor = std::min(pos + 1, length);
        return;
    }
    if (key == typed_backspace) {
        if (pos > 0) {
            // The count takes the terminator along: in "abcd" with the cursor at 2, the 3 bytes
            // "cd" and zero move down by one and leave "acd".
            memmove(text + pos - 1, text + pos, (size_t)(length - pos + 1));
            f->cursor = pos - 1;
        }
        return;
    }
    if (key == typed_delete) {
        if (pos < length)
            memmove(text + pos, text + pos + 1, (size_t)(length - pos));
        return;
    }
    // isprint is only defined for unsigned char values and EOF, so the range is tested first; this
    // also drops key codes above 255.
    if (key < 0 || key > 255 || !isprint(key))
        return;
    if (pos >= f->max_len)
        return;
    // In insert mode the tail moves up by one, otherwise the character at the cursor is
    // overwritten. With max_len 5, typing X at position 1 of "abcde" moves "bcd" and gives
    // "aXbcd".
    if (f->insert_mode == 1) {
        // A full field drops its last character.
        memmove(text + pos + 1, text + pos, (size_t)(f->max_len - 1 - pos));
        text[f->max_len] = 0;
    }
    // Overwriting at the end of the text replaces its terminator, so the next byte must already be
    // zero. The zero fill in set_text_field provides that.
    text[pos] = (char)key;
    f->cursor = pos + 1;
}

// ---------------------------------------------------------------------------
// Setters from text.

int set_choice_by_name(setting *c, const char *text)
{
    // The comparison is exact, including case, and the first of two equal names wins. Without a
    // match the value stays as it was and the result is 0.
    for (int32_t i = 0; c->options && i < c->option_count; i++)
        if (c->options[i] && strcmp(c->options[i], text) == 0) {
            c->value = i;
            return 1;
        }
    return 0;
}

int set_slider_from_text(setting *s, const char *text)
{
    float v;
    // Text after the number is ignored, so "12abc" sets 12. NaN is refused here because
    // store_slider_value would drop it silently and the caller would still be told 1; numbers out
    // of range are clamped and count as set.
    if (sscanf(text, "%f", &v) != 1 || std::isnan(v))
        return 0;
    store_slider_value(s, v);
    return 1;
}

int set_text_field(setting *f, const char *text)
{
    size_t length = strnlen(text, (size_t)f->max_len);
    memcpy(f->text, text, length);
    // Clears the whole rest of the buffer, terminator included: "abc" with max_len 8 copies 3
    // bytes and zeroes 6. Longer text is cut at max_len.
    memset(f->text + length, 0, (size_t)f->max_len + 1 - length);
    clamp_text_cursor(f);
    return 1;
}
