// The event queue, input devices, axes, interned names and aliases.
#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Equal stamps don't count as after. The queue relies on this to keep events with the same stamp
// in order of arrival.
bool stamp_after(int32_t seconds_a, int32_t microseconds_a, int32_t seconds_b,
                 int32_t microseconds_b)
{
    return seconds_a > seconds_b || (seconds_a == seconds_b && microseconds_a > microseconds_b);
}

// Process-wide sorted list of unique names.
struct interned {
    interned *next;
    char text[1];
};
// Strings in this list have one address per text, so two interned names can be compared by
// pointer.
interned *interned_names;

// Process-wide alias list, newest first.
struct alias {
    alias *next;
    const char *name;
    const char *value;
};
alias *aliases;

// The cursor device: the pointer's position in the window.
int cursor_open(input_device *) { return 1; }
void cursor_close_axes(input_device *) {}
void cursor_poll(input_device *) {}
void cursor_destroy(input_device *device) { free(device); }

int32_t cursor_read_axis(input_device *device, int32_t axis)
{
    int x = 0, y = 0, window_x = 0, window_y = 0;
    SDL_Window *window = device->owner ? device->owner->sdl_window : nullptr;
    // Over the window its own motion events are current; X11's global state
    // is cached until the server reports raw motion, which injected or
    // remote pointer motion need not bring.
    if (window && SDL_GetMouseFocus() == window) {
        SDL_GetMouseState(&x, &y);
        return axis == 0 ? x : y;
    }
    // Outside the window the position is worked out from the desktop: a pointer at x 500 with the
    // window at 120 gives 380. The result can be negative or lie beyond the window's size.
    SDL_GetGlobalMouseState(&x, &y);
    if (window)
        SDL_GetWindowPosition(window, &window_x, &window_y);
    return axis == 0 ? x - window_x : y - window_y;
}

const input_device_operations cursor_operations = {
    cursor_open, cursor_open, cursor_close_axes, cursor_read_axis, cursor_poll, cursor_destroy,
};

// Accepts a name in either of two scanf patterns, and only when both the device and the number
// were read. The patterns must limit the device part to 63 characters, which leaves room for the
// terminator. number is written only on success.
bool read_device_number(const char *name, const char *dotted, const char *spaced,
                        char device[64], int32_t *number)
{
    int value = -1;
    if (sscanf(name, dotted, device, &value) == 2 || sscanf(name, spaced, device, &value) == 2) {
        *number = value;
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Queue.

int queue_push_event(event_queue *queue, int32_t code, int pressed, int32_t seconds,
                     int32_t microseconds)
{
    // A full queue refuses the new event and keeps those already waiting.
    if (queue->count >= event_queue_size)
        return 0;
    // From the tail back, move every event stamped later one place up.
    int32_t position = queue->count;
    // With stamps 10 and 30 waiting, a new 20 moves 30 up one place and lands between them. The
    // loop stops at the first event that isn't later, so the queue stays sorted from head to tail.
    while (position > 0) {
        // Positions count from the head and wrap round the ring: with the head in the last slot,
        // position 1 is slot 0.
        int32_t before = (queue->head + position - 1) % event_queue_size;
        if (!stamp_after(queue->seconds[before], queue->microseconds[before], seconds,
                         microseconds))
            break;
        int32_t at = (queue->head + position) % event_queue_size;
        queue->codes[at] = queue->codes[before];
        queue->seconds[at] = queue->seconds[before];
        queue->microseconds[at] = queue->microseconds[before];
        position--;
    }
    int32_t at = (queue->head + position) % event_queue_size;
    // Bit 31 marks a release: code 0x1c is stored as 0x1c when pressed and as 0x8000001c when
    // released. Codes must therefore leave that bit clear.
    queue->codes[at] = pressed ? code : (int32_t)((uint32_t)code | 0x80000000u);
    queue->seconds[at] = seconds;
    queue->microseconds[at] = microseconds;
    queue->count++;
    return 1;
}

// Undoes the packing of queue_push_event: a set bit 31 makes the stored value negative, which
// means a release. The stamp outputs may be null, the other two may not. On an empty queue nothing
// is written.
int queue_pop_event(event_queue *queue, int32_t *code, int *pressed, int32_t *seconds,
                    int32_t *microseconds)
{
    if (queue->count == 0)
        return 0;
    int32_t stored = queue->codes[queue->head];
    *code = stored & 0x7fffffff;
    *pressed = stored >= 0;
    if (seconds)
        *seconds = queue->seconds[queue->head];
    if (microseconds)
        *microseconds = queue->microseconds[queue->head];
    queue->head = (queue->head + 1) % event_queue_size;
    queue->count--;
    return 1;
}

// Takes the oldest event unless it is stamped later than the limit; an event exactly at the limit
// is taken. Looking at the head is enough because the queue is sorted by stamp.
int queue_pop_event_until(event_queue *queue, int32_t *code, int *pressed, int32_t seconds,
                          int32_t microseconds)
{
    if (queue->count == 0 ||
        stamp_after(queue->seconds[queue->head], queue->microseconds[queue->head], seconds,
                    microseconds))
        return 0;
    return queue_pop_event(queue, code, pressed, nullptr, nullptr);
}

void window_push_event(window *w, int32_t code, int pressed, int32_t seconds,
                       int32_t microseconds)
{
    lock_mutex(w->queue_mutex);
    queue_push_event(&w->events, code, pressed, seconds, microseconds);
    unlock_mutex(w->queue_mutex);
}

void window_push_event_now(window *w, int32_t code, int pressed)
{
    int32_t seconds, microseconds;
    get_clock_time(&seconds, &microseconds);
    window_push_event(w, code, pressed, seconds, microseconds);
}

namespace {

// One try at the queue under its mutex; `until` false takes any event.
int take_event(window *w, bool until, int32_t *code, int *pressed, int32_t *seconds,
               int32_t *microseconds)
{
    // With until set, seconds and microseconds are read as the limit; otherwise they receive the
    // event's stamp.
    lock_mutex(w->queue_mutex);
    int taken = until ? queue_pop_event_until(&w->events, code, pressed, *seconds, *microseconds)
                      : queue_pop_event(&w->events, code, pressed, seconds, microseconds);
    unlock_mutex(w->queue_mutex);
    return taken;
}

// Window messages are pumped first, and the input devices are polled only when that leaves no
// event to take. The second try then picks up what the polling has queued. take_event gives the
// mutex back before the polling starts, so events can be pushed during it.
int get_event(window *w, bool until, int32_t *code, int *pressed, int32_t *seconds,
              int32_t *microseconds)
{
    if (!w)
        return 0;
    pump_window_messages(w);
    if (take_event(w, until, code, pressed, seconds, microseconds))
        return 1;
    poll_input_devices(w->devices);
    return take_event(w, until, code, pressed, seconds, microseconds);
}

} // namespace

int get_input_event_until(window *w, int32_t *code, int *pressed, int32_t seconds,
                          int32_t microseconds)
{
    // The limit is passed as the address of the local copies, so get_event can share one signature
    // for reading and writing stamps.
    return get_event(w, true, code, pressed, &seconds, &microseconds);
}

int get_input_event(window *w, int32_t *code, int *pressed)
{
    int32_t seconds, microseconds;
    return get_event(w, false, code, pressed, &seconds, &microseconds);
}

int get_input_event_stamped(window *w, int32_t *code, int *pressed, int32_t *seconds,
                            int32_t *microseconds)
{
    return get_event(w, false, code, pressed, seconds, microseconds);
}

// ---------------------------------------------------------------------------
// Devices.

void add_input_device(window *w, input_device *device)
{
    device->owner = w;
    // New devices go to the front, so of two devices with one name find_input_device returns the
    // one added last.
    device->next = w->devices;
    w->devices = device;
}

input_device *find_input_device(window *w, const char *name)
{
    if (!w)
        return nullptr;
    for (input_device *device = w->devices; device; device = device->next)
        if (strcmp(device->name, name) == 0)
            return device;
    return nullptr;
}

// Derives an id from the name and steps on until no device of the window has it. Ids use only bits
// 16 to 30: the low half stays free for a button number, and bit 31 is the queue's release mark.
// Zero is never given out as an id; it is the result when the search fails. A null window skips
// the comparison with other devices.
int32_t device_id_for_name(window *w, const char *name)
{
    uint16_t even = 0;
    uint8_t odd = 0;
    for (size_t i = 0; name[i]; i++) {
        if (i % 2 == 0)
            even = (uint16_t)(even + (int16_t)(signed char)name[i]);
        else
            odd = (uint8_t)(odd + (uint8_t)name[i]);
    }
    // For "cursor" the characters at even places add up to 324, and those at odd places to 346,
    // which wraps to 90 in a byte. 324 + 256 * 90 is 23364, or 0x5b44, so the first id tried is
    // 0x5b440000.
    uint16_t sum = (uint16_t)(even + 256 * odd);
    int32_t id = (int32_t)(sum & 0x7fff) << 16;
    for (int32_t tries = 0; tries < 65535; tries++) {
        bool used = id == 0;
        for (input_device *device = w ? w->devices : nullptr; device && !used; device = device->next)
            used = device->id == id;
        if (!used)
            return id;
        // Moves to the next id and wraps inside the mask: 0x7fff0000 becomes 0, which counts as
        // used, and the next try is 0x00010000. The unsigned addition avoids signed overflow.
        id = (int32_t)(((uint32_t)id + 0x10000u) & 0x7fff0000u);
    }
    return 0;
}

// Axes still in use are closed once, however many handles are open, before their device is
// destroyed. Handles from open_axis point to the device, so they must not be used or dropped after
// this.
void close_input_devices(window *w)
{
    input_device *device = w->devices;
    w->devices = nullptr;
    while (device) {
        // The link is read first because destroy may free the device, as cursor_destroy does.
        input_device *next = device->next;
        if (device->axis_use_count > 0) {
            device->operations->close_axes(device);
            device->axis_use_count = 0;
        }
        device->operations->destroy(device);
        device = next;
    }
}

void poll_input_devices(input_device *devices)
{
    // keys_open is set by lookup_key, so a device whose buttons nobody has asked for isn't polled.
    for (input_device *device = devices; device; device = device->next)
        if (device->keys_open)
            device->operations->poll(device);
}

void add_cursor_device(window *w)
{
    // calloc leaves key_count at zero, so lookup_key refuses any button of this device.
    input_device *device = (input_device *)calloc(1, sizeof(input_device));
    if (!device)
        return;
    device->name = intern_name("cursor");
    device->id = device_id_for_name(w, "cursor");
    device->axis_count = 2;
    device->operations = &cursor_operations;
    add_input_device(w, device);
    // The short names lead open_axis to the device's two axes: "cursor-x" resolves to
    // "cursor.axis[0]", which is then split into device and number.
    add_alias("cursor-x", "cursor.axis[0]");
    add_alias("cursor-y", "cursor.axis[1]");
}

// ---------------------------------------------------------------------------
// Keys by name.

int lookup_key(window *w, int32_t *code, const char *name)
{
    // Aliases are resolved first, then the name is tried as a plain key, and only then as a device
    // button.
    name = resolve_alias(name);
    if (find_key_code(code, name))
        return 1;
    char device_name[64];
    int32_t number;
    // Both "pad.key[3]" and "pad button 3" name button 3 of the device "pad".
    if (!read_device_number(name, "%63[^.].key[%d]", "%63s button %d", device_name, &number))
        return 0;
    // The number must fit in the low byte, since the code is the device id with the number in its
    // low bits: id 0x12340000 and button 3 give 0x12340003.
    if (number < 0 || number > 255)
        return 0;
    input_device *device = find_input_device(w, device_name);
    if (!device || number >= device->key_count)
        return 0;
    // A threaded window's thread reads the flag when a button changes.
    if (w->queue_mutex)
        lock_mutex(w->queue_mutex);
    device->keys_open = device->operations->open_keys(device);
    if (w->queue_mutex)
        unlock_mutex(w->queue_mutex);
    *code = device->id | number;
    return 1;
}

// Goes the other way from lookup_key: the low byte of the code is the button number, and the text
// has the spaced form that lookup_key reads. Cutting the device name at 1000 characters leaves
// room for the rest. The result is interned, so the caller must not free it.
const char *device_button_name(input_device *device, int32_t code)
{
    char text[1100];
    snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xff);
    return intern_name(text);
}

// ---------------------------------------------------------------------------
// Axes.

axis_handle *open_axis(window *w, const char *name)
{
    name = resolve_alias(name);
    char device_name[64];
    int32_t number;
    if (!read_device_number(name, "%63[^.].axis[%d]", "%63s axis %d", device_name, &number))
        return nullptr;
    if (number < 0)
        return nullptr;
    input_device *device = find_input_device(w, device_name);
    if (!device || number >= device->axis_count)
        return nullptr;
    axis_handle *handle = (axis_handle *)calloc(1, sizeof(axis_handle));
    if (!handle)
        return nullptr;
    handle->device = device;
    handle->axis = number;
    // Only the first handle opens the device's axes; later ones just raise the count. If opening
    // fails, the count is still zero and the handle is freed, so a later call can try again.
    if (device->axis_use_count == 0) {
        if (!device->operations->open_axes(device)) {
            free(handle);
            return nullptr;
        }
        device->axis_use_count = 1;
    } else {
        device->axis_use_count++;
    }
    return handle;
}

int32_t read_axis(axis_handle *handle)
{
    return handle->device->operations->read_axis(handle->device, handle->axis);
}

// Gives back one use and closes the device's axes with the last one. The handle's memory stays
// allocated; drop_axis does both steps, so calling both for one handle would give its use back
// twice.
void release_axis(axis_handle *handle)
{
    input_device *device = handle->device;
    if (device->axis_use_count <= 0)
        return;
    if (--device->axis_use_count == 0)
        device->operations->close_axes(device);
}

void drop_axis(axis_handle *handle)
{
    if (!handle)
        return;
    release_axis(handle);
    free(handle);
}

const char *const *get_axis_names(window *w)
{
    // Callers can walk the result up to its null entry without a test of their own, even for a
    // null window.
    static const char *const none[] = {nullptr};
    return w && w->axis_names ? w->axis_names : none;
}

int add_axis_name(window *w, const char *name)
{
    const char *shared = intern_name(name);
    if (!shared)
        return 0;
    growable_array *list = &w->axis_name_list;
    // The list gets its storage with the first name, so a window without axis names needs none.
    if (!list->data && !growable_init(list, sizeof(const char *)))
        return 0;
    const char **names = (const char **)list->data;
    // Comparing pointers is enough because both sides come from intern_name. A name already listed
    // counts as success.
    for (int32_t i = 0; i < list->count; i++)
        if (names[i] == shared)
            return 1;
    // The elements are pointers, so the address of the pointer is passed, and it is the pointer
    // that gets copied, not the text.
    return growable_append(list, &shared);
}

// ---------------------------------------------------------------------------
// Interned names and aliases.

const char *intern_name(const char *text)
{
    // link points at the pointer that leads to the current entry, so inserting at the head, in the
    // middle or at the end is the same step. With "a" and "c" listed, "b" stops at the link to "c"
    // and is put there.
    interned **link = &interned_names;
    while (*link) {
        int order = strcmp(text, (*link)->text);
        if (order == 0)
            return (*link)->text;
        if (order < 0)
            break;
        link = &(*link)->next;
    }
    size_t length = strlen(text);
    // The one character of text in the struct already pays for the terminator, so only the length
    // is added.
    interned *entry = (interned *)malloc(sizeof(interned) + length);
    if (!entry)
        return nullptr;
    memcpy(entry->text, text, length + 1);
    entry->next = *link;
    *link = entry;
    return entry->text;
}

// Follows one alias only; the value isn't looked up again. Without a match the caller's own
// pointer comes back, and add_alias uses that to tell whether an alias exists.
const char *resolve_alias(const char *name)
{
    for (alias *a = aliases; a; a = a->next)
        if (strcmp(a->name, name) == 0)
            return a->value;
    return name;
}

int add_alias(const char *name, const char *value)
{
    const char *current = resolve_alias(name);
    if (current != name) {
        if (strcmp(current, value) == 0)
            return 1; // the same alias again (a window opened once more)
        // The first alias for a name stays in force; a different value is logged and refused.
        log_printf("Second alias for '%s' ('%s') ignored\n", name, value);
        return 0;
    }
    alias *a = (alias *)malloc(sizeof(alias));
    const char *shared_name = intern_name(name);
    const char *shared_value = intern_name(value);
    if (!a || !shared_name || !shared_value) {
        // free accepts null, so one path serves all three failures. Names interned by then stay in
        // the list, where later calls can find them.
        free(a);
        log_printf("Can't alias %s to %s -- out of memory\n", name, value);
        return 0;
    }
    a->name = shared_name;
    a->value = shared_value;
    a->next = aliases;
    aliases = a;
    return 1;
}
