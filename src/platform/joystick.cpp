// Game controllers: SDL joysticks as input devices of the window, their
// buttons as stamped events and their axes read by name.
#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns each SDL joystick into an input_device of the window. open_dinput starts SDL's joystick
// subsystem and hands each index to add_dinput_device, which names the device, registers its axis
// names and links it into the window's list. From then on axes are read on demand through the
// operations table, while button changes arrive in handle_joystick_event, which compares them with
// the stored button states and queues stamped key events. Button handling walks the device list
// under the window's queue mutex.
constexpr int32_t max_axes = 100;
constexpr int32_t max_buttons = 500;
constexpr int32_t axis_limit = 0x7fff;

// The base record has to stay the first member: the operations receive an input_device pointer and
// cast it straight back to this type.
struct joystick_device {
    input_device base;
    SDL_Joystick *joystick;
    // Button events carry this id in jbutton.which, not the index the joystick was opened with.
    SDL_JoystickID instance;
    // Last known state of each button, 1 for down; an event that repeats it is dropped.
    uint8_t buttons[max_buttons];
};

// SDL joysticks are read as soon as they are open: keys and axes need no
// acquiring, and button changes arrive as SDL events while the window
// handles its events.
int acquire_dinput_device(input_device *) { return 1; }
void unacquire_dinput_device(input_device *) {}
void poll_dinput_device(input_device *) {}

int32_t read_dinput_axis(input_device *device, int32_t axis)
{
    joystick_device *stick = (joystick_device *)device;
    int32_t value = SDL_JoystickGetAxis(stick->joystick, axis);
    // SDL axes run from -32768 to 32767. Raising -32768 to -32767 makes the range symmetric, as
    // read_axis promises.
    return value < -axis_limit ? -axis_limit : value;
}

// The name is interned and shared, so only the joystick and the record are given back.
void destroy_dinput_device(input_device *device)
{
    joystick_device *stick = (joystick_device *)device;
    log_printf("Killing %s\n", device->name);
    SDL_JoystickClose(stick->joystick);
    free(stick);
}

// The address of this table also marks a device as a joystick: handle_joystick_event compares
// against it before casting.
const input_device_operations joystick_operations = {
    acquire_dinput_device, acquire_dinput_device, unacquire_dinput_device,
    read_dinput_axis,      poll_dinput_device,    destroy_dinput_device,
};

// Returns false when memory ran out (the roll call stops).
bool add_dinput_device(window *w, int index)
{
    const char *instance_name = SDL_JoystickNameForIndex(index);
    if (!instance_name)
        instance_name = "Joystick";
    const char *path = SDL_JoystickPathForIndex(index);
    log_printf("%s (%s)\n", instance_name, path ? path : instance_name);
    // Zeroed memory means the device starts with its keys closed and no axis users.
    joystick_device *stick = (joystick_device *)calloc(1, sizeof(joystick_device));
    if (!stick) {
        log_printf("Out of memory\n");
        return false;
    }
    char stripped[256];
    strip_device_name(stripped, sizeof stripped, instance_name);
    char name[300];
    snprintf(name, sizeof name, "%s", stripped);
    // Each try starts again from the stripped name, so suffixes don't pile up: three controllers
    // called "Game Pad" become "GamePad", "GamePad#2" and "GamePad#3".
    for (int n = 2; find_input_device(w, name); n++)
        snprintf(name, sizeof name, "%s#%d", stripped, n);
    input_device *device = &stick->base;
    device->name = intern_name(name);
    device->id = device_id_for_name(w, name);
    device->operations = &joystick_operations;

    stick->joystick = SDL_JoystickOpen(index);
    // A controller that can't be used is skipped with true, so the roll call goes on to the next
    // one.
    if (!stick->joystick || !device->name) {
        log_printf("Can't create \"%s\"\n", name);
        free(stick);
        return true;
    }
    stick->instance = SDL_JoystickInstanceID(stick->joystick);
    int32_t keys = SDL_JoystickNumButtons(stick->joystick);
    int32_t axes = SDL_JoystickNumAxes(stick->joystick);
    if (keys < 0 || axes < 0) {
        log_printf("Can't get device caps\n");
        SDL_JoystickClose(stick->joystick);
        free(stick);
        return true;
    }
    if (keys == 0 && axes == 0) {
        log_printf("Ignoring Dunsel device\n");
        SDL_JoystickClose(stick->joystick);
        free(stick);
        return true;
    }
    log_printf("%d axes, %d keys\n", axes, keys);
    // Numbering starts at 0, so axes 0 to 99 are kept and "Axis 100" is the first one ignored.
    if (axes > max_axes) {
        char first[32];
        snprintf(first, sizeof first, "Axis %d", max_axes);
        log_printf("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"%s\"\n", first);
        axes = max_axes;
    }
    if (keys > max_buttons) {
        char first[32];
        snprintf(first, sizeof first, "Button %d", max_buttons);
        log_printf("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"%s\"\n", first);
        keys = max_buttons;
    }
    device->key_count = keys;
    device->axis_count = axes;
    // Seeding the states means a button already held here gives no press event; its release is the
    // first change seen.
    for (int32_t i = 0; i < keys; i++)
        stick->buttons[i] = SDL_JoystickGetButton(stick->joystick, i);
    // SDL joystick axes are all absolute.
    for (int32_t i = 0; i < axes; i++) {
        log_printf("axis %d is %s\n", i, "absolute");
        char axis_name[256];
        // Cutting the name at 200 characters leaves room for the axis number, which must survive
        // to keep the names distinct.
        snprintf(axis_name, sizeof axis_name, "%.200s axis %d", device->name, i);
        log_printf("Adding axis \"%s\"\n", axis_name);
        add_axis_name(w, axis_name);
    }
    // Linked last, once ids, counts and button states are filled in, so a rejected controller
    // never enters the list.
    add_input_device(w, device);
    return true;
}

} // namespace

// Drops the characters that separate device and axis in "name.axis[n]" and "name axis n": "USB Pad
// 2.0" becomes "USBPad20". A long name is cut to leave room for the terminator, and size 0 writes
// nothing.
void strip_device_name(char *destination, size_t size, const char *name)
{
    size_t n = 0;
    for (; *name && n + 1 < size; name++)
        if (*name != ' ' && *name != '.')
            destination[n++] = *name;
    if (size)
        destination[n] = '\0';
}

int open_dinput(window *w)
{
    if (!get_option_flag("dinput", 1)) {
        log_printf("DirectInput disabled\n");
        return 0;
    }
    // Controllers are read in the background too, focused window or not.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        log_printf("Can't open direct input library\n");
        return 0;
    }
    w->joysticks_open = true;
    log_printf("DirectInput roll call...\n");
    int count = SDL_NumJoysticks();
    // Running out of memory ends the loop early, but the controllers already added stay and the
    // function still returns 1.
    for (int i = 0; i < count; i++)
        if (!add_dinput_device(w, i))
            break;
    log_printf("End of DirectInput roll call\n");

    // The aliases are registered whether or not a device of that name was found.
    add_alias("mouse-x", "Mouse.axis[0]");
    add_alias("mouse-y", "Mouse.axis[1]");
    add_alias("mouse-left", "Mouse.key[0]");
    add_alias("mouse-right", "Mouse.key[1]");
    add_alias("mouse-middle", "Mouse.key[2]");
    add_alias("joystick-a-x", "Joystick1.axis[0]");
    add_alias("joystick-a-y", "Joystick1.axis[1]");
    add_alias("joystick-a-1", "Joystick1.key[0]");
    add_alias("joystick-a-2", "Joystick1.key[1]");
    add_alias("joystick-b-x", "Joystick2.axis[0]");
    add_alias("joystick-b-y", "Joystick2.axis[1]");
    add_alias("joystick-b-1", "Joystick2.key[0]");
    add_alias("joystick-b-2", "Joystick2.key[1]");
    return 1;
}

// Returns 1 once the event belongs to a joystick of this window, even if no key event is queued
// for it.
int handle_joystick_event(window *w, const SDL_Event *event)
{
    if (event->type != SDL_JOYBUTTONDOWN && event->type != SDL_JOYBUTTONUP)
        return 0;
    int handled = 0;
    // Under the queue mutex: lookup_key opens keys from the program's thread.
    lock_mutex(w->queue_mutex);
    for (input_device *device = w->devices; device && !handled; device = device->next) {
        if (device->operations != &joystick_operations)
            continue;
        joystick_device *stick = (joystick_device *)device;
        if (stick->instance != event->jbutton.which)
            continue;
        handled = 1;
        int32_t button = event->jbutton.button;
        uint8_t state = event->jbutton.state == SDL_PRESSED;
        if (button >= device->key_count || stick->buttons[button] == state)
            continue;
        // Recorded even while the keys are closed, so that the next change is compared with the
        // real state.
        stick->buttons[button] = state;
        // Buttons past 255 have no key code.
        if (device->keys_open && button <= 0xff) {
            int32_t seconds, microseconds;
            sdl_stamp_to_clock(event->jbutton.timestamp, &seconds, &microseconds);
            // Ids are multiples of 0x10000, which leaves the low bits free for the button: id
            // 0x30000 and button 5 give 0x30005.
            window_push_event(w, device->id | button, state, seconds, microseconds);
        }
    }
    unlock_mutex(w->queue_mutex);
    return handled;
}
