// Input events, key names, devices and axes.
#pragma once

#include "platform/platform.h"

// Key codes (int32): 0x00..0xff a typed character (pressed only);
// 0x1000 | scan code a keyboard key (PC set-1 scan code, 0x100 for extended
// keys); 0x2000..0x2002 the mouse buttons; 0xDEAD the close box;
// (device id) | button a button of an input device.
constexpr int32_t key_code_keyboard = 0x1000;
constexpr int32_t key_code_mouse_left = 0x2000;
constexpr int32_t key_code_mouse_middle = 0x2001;
constexpr int32_t key_code_mouse_right = 0x2002;
constexpr int32_t key_code_close = 0xDEAD;

// ---------------------------------------------------------------------------
// Event queue: at most 256 events in stamp order.

constexpr int32_t event_queue_size = 256;

struct event_queue {
    int32_t head;
    int32_t count;
    int32_t codes[event_queue_size]; // top bit set for a release
    int32_t seconds[event_queue_size];
    int32_t microseconds[event_queue_size];
};

/// Insert after every event stamped at or before this one; a full queue
/// drops the new event (returns 0).
int queue_push_event(event_queue *queue, int32_t code, int pressed, int32_t seconds,
                     int32_t microseconds);

/// Take the head event; 0 when the queue is empty.
int queue_pop_event(event_queue *queue, int32_t *code, int *pressed, int32_t *seconds,
                    int32_t *microseconds);

/// Take the head event only when it is stamped at or before the given time.
int queue_pop_event_until(event_queue *queue, int32_t *code, int *pressed, int32_t seconds,
                          int32_t microseconds);

/// The oldest event stamped at or before the given time, after letting the
/// window handle its events and polling the devices; 0 when there is none.
int get_input_event_until(window *w, int32_t *code, int *pressed, int32_t seconds,
                          int32_t microseconds);

/// The oldest event whatever its stamp; 0 when there is none.
int get_input_event(window *w, int32_t *code, int *pressed);

/// The same, with the event's stamp on the platform clock.
int get_input_event_stamped(window *w, int32_t *code, int *pressed, int32_t *seconds,
                            int32_t *microseconds);

/// Add an event under the event-queue mutex (the second stamped now).
void window_push_event(window *w, int32_t code, int pressed, int32_t seconds,
                       int32_t microseconds);
void window_push_event_now(window *w, int32_t code, int pressed);

// ---------------------------------------------------------------------------
// Input devices.

struct input_device;

/// What a kind of device does; every operation gets its device.
struct input_device_operations {
    int (*open_keys)(input_device *device);
    int (*open_axes)(input_device *device);
    void (*close_axes)(input_device *device);
    int32_t (*read_axis)(input_device *device, int32_t axis);
    void (*poll)(input_device *device);
    void (*destroy)(input_device *device);
};

/// A device of the window's list (newest first). Kinds of device embed it
/// first in their own record.
struct input_device {
    input_device *next;
    window *owner;
    const char *name; // interned
    int32_t id;       // multiple of 0x10000
    int32_t axis_use_count;
    int32_t keys_open;
    int32_t key_count;
    int32_t axis_count;
    const input_device_operations *operations;
};

/// An opened axis: the device and the axis number.
struct axis_handle {
    input_device *device;
    int32_t axis;
};

/// Put the device at the head of the window's list.
void add_input_device(window *w, input_device *device);

/// The window's device of that name, or NULL.
input_device *find_input_device(window *w, const char *name);

/// A device id derived from the name that no device of the window uses yet,
/// or 0 when none is free.
int32_t device_id_for_name(window *w, const char *name);

/// Close every device's axes when in use, then destroy it; the list empties.
void close_input_devices(window *w);

/// Call poll on every device whose keys are open.
void poll_input_devices(input_device *devices);

/// The "cursor" device: two axes, the pointer's x and y in the window.
void add_cursor_device(window *w);

/// The game controllers (SDL joysticks) as devices of the window: "%d axes,
/// %d keys", duplicates named "#2", "#3"...; 0 when they are off or missing.
int open_dinput(window *w);

/// Copy a device name without its blanks and points.
void strip_device_name(char *destination, size_t size, const char *name);

// ---------------------------------------------------------------------------
// Names and codes.

/// The key code for a key, mouse button or device button name; 1 or 0.
int lookup_key(window *w, int32_t *code, const char *name);

/// Keyboard and special names only; 1 or 0.
int find_key_code(int32_t *code, const char *name);

/// The interned display name of a code, or NULL (typed characters and
/// buttons of unknown devices have none).
const char *key_name(window *w, int32_t code);

/// "%.1000s button %d" with the device name and code AND 0xff, interned.
const char *device_button_name(input_device *device, int32_t code);

/// Fill the platform's own key names once.
void build_key_names();

/// The key code (0x1000 | scan code) for an SDL scan code, or 0 for a key
/// the table does not know.
int32_t key_code_for_scancode(int32_t sdl_scancode);

/// The typed character that key-down of this key code also makes (Backspace
/// 8, Tab 9, Enter 13, Esc 27, Delete 127), or -1.
int32_t control_character_for_key(int32_t code);

// ---------------------------------------------------------------------------
// Axes.

/// Open a "name.axis[n]" or "name axis n" axis (aliases resolved), or NULL.
axis_handle *open_axis(window *w, const char *name);

/// The axis value now (absolute axes -0x7fff..0x7fff; relative ones the
/// motion since the last read).
int32_t read_axis(axis_handle *handle);

/// Give the use back; the device's axes close with the last user. The handle
/// stays allocated.
void release_axis(axis_handle *handle);

/// `release_axis`, then free the handle: for a caller done with it. NULL
/// does nothing.
void drop_axis(axis_handle *handle);

/// The window's NULL-terminated array of absolute-axis names.
const char *const *get_axis_names(window *w);

/// Append an interned axis name unless it is there already; 1 or 0.
int add_axis_name(window *w, const char *name);

// ---------------------------------------------------------------------------
// Interned names and aliases (process-wide).

/// A shared copy of the text, or NULL when out of memory.
const char *intern_name(const char *text);

/// The value aliased to the name, or the name itself.
const char *resolve_alias(const char *name);

/// Alias name to value; a second, different alias is logged and ignored.
int add_alias(const char *name, const char *value);
