// The queue, key names and devices, without a display.
#include "platform/window_local.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(event_queue, full_queue_drops_the_new_event)
{
    event_queue queue{};
    for (int32_t i = 0; i < event_queue_size; i++)
        EXPECT_EQ(queue_push_event(&queue, 0x1000 + i, 1, 10, i), 1);
    // Its stamp of 5 seconds is earlier than the 10 of the queued events, yet a full queue refuses
    // it instead of pushing out an old one. The loop below confirms that nothing queued was lost
    // or moved.
    EXPECT_EQ(queue_push_event(&queue, 0x1039, 1, 5, 0), 0);
    int32_t code, seconds, microseconds;
    int pressed;
    for (int32_t i = 0; i < event_queue_size; i++) {
        ASSERT_EQ(queue_pop_event(&queue, &code, &pressed, &seconds, &microseconds), 1);
        EXPECT_EQ(code, 0x1000 + i);
    }
    EXPECT_EQ(queue_pop_event(&queue, &code, &pressed, &seconds, &microseconds), 0);
}

TEST(event_queue, events_are_delivered_in_stamp_order)
{
    // An all-zero queue is a valid empty one, so there is no setup call.
    event_queue queue{};
    // Start near the end of the rings so that insertion wraps around.
    queue.head = event_queue_size - 2;
    queue_push_event(&queue, 0x1010, 1, 3, 500000);
    queue_push_event(&queue, 0x1011, 0, 3, 700000);
    queue_push_event(&queue, 0x1012, 1, 3, 700000); // same stamp: after the first
    queue_push_event(&queue, 0x1013, 1, 3, 100000); // an earlier poll: first
    queue_push_event(&queue, 0x1014, 1, 2, 900000); // earlier second: first of all
    // Seconds are compared before microseconds: 2 s and 900000 comes ahead of 3 s and 100000.
    // Equal stamps keep the order in which they were pushed.
    struct {
        int32_t code;
        int pressed;
        int32_t seconds, microseconds;
    } expected[] = {{0x1014, 1, 2, 900000}, {0x1013, 1, 3, 100000}, {0x1010, 1, 3, 500000},
                    {0x1011, 0, 3, 700000}, {0x1012, 1, 3, 700000}};
    for (const auto &e : expected) {
        int32_t code, seconds, microseconds;
        int pressed;
        ASSERT_EQ(queue_pop_event(&queue, &code, &pressed, &seconds, &microseconds), 1);
        EXPECT_EQ(code, e.code);
        EXPECT_EQ(pressed, e.pressed);
        EXPECT_EQ(seconds, e.seconds);
        EXPECT_EQ(microseconds, e.microseconds);
    }
}

TEST(event_queue, taking_until_a_time_leaves_later_events)
{
    event_queue queue{};
    queue_push_event(&queue, 0x1001, 0, 7, 250);
    int32_t code;
    int pressed;
    EXPECT_EQ(queue_pop_event_until(&queue, &code, &pressed, 7, 249), 0);
    // The limit has more microseconds than the stamp but an earlier second, so a comparison of
    // microseconds alone would wrongly let the event out.
    EXPECT_EQ(queue_pop_event_until(&queue, &code, &pressed, 6, 999999), 0);
    // A refused take must leave the event in the queue.
    EXPECT_EQ(queue.count, 1);
    // The limit is inclusive: an event stamped exactly at it is delivered.
    EXPECT_EQ(queue_pop_event_until(&queue, &code, &pressed, 7, 250), 1);
    EXPECT_EQ(code, 0x1001);
    EXPECT_EQ(pressed, 0);
}

TEST(key_names, names_give_the_platform_codes)
{
    // A key's code is 0x1000 plus its scan code, with another 0x100 for the extended keys: Left
    // Ctrl is 0x1d and gives 0x101d, Right Ctrl gives 0x111d. Case is ignored, and an underscore
    // or tab counts as a blank. A hexadecimal name gives the scan code itself, up to 0x1ff.
    struct {
        const char *name;
        int32_t code;
    } rows[] = {
        {"Esc", 0x1001},          {"0", 0x100b},
        {"9", 0x100a},            {"Q", 0x1010},
        {"Z", 0x102c},            {"\\", 0x102b},
        {"Space", 0x1039},        {" ", 0x1039},
        {"space", 0x1039},        {"left_ctrl", 0x101d},
        {"LEFT\tCTRL", 0x101d},   {"Right Ctrl", 0x111d},
        {"Pause", 0x1045},        {"Num Lock", 0x1145},
        {"Keypad Enter", 0x111c}, {"Keypad /", 0x1135},
        {"Keypad .", 0x1053},     {"F11", 0x1057},
        {"Delete", 0x1153},       {"Right Alt", 0x1138},
        {"Close", 0xDEAD},        {"Mouse Left", 0x2000},
        {"mouse_right", 0x2002},  {"0x1d", 0x101d},
        {"0x1ff", 0x11ff},        {"0x0", 0x1000},
    };
    for (const auto &row : rows) {
        int32_t code = 0;
        EXPECT_EQ(find_key_code(&code, row.name), 1) << row.name;
        EXPECT_EQ(code, row.code) << row.name;
    }
    // One past the largest scan code, trailing text after a number, a longer word that starts with
    // a key name, an empty name and a key without a name all fail.
    for (const char *name : {"0x200", "0x1dz", "Spacebar", "", "F13"}) {
        int32_t code = 0;
        EXPECT_EQ(find_key_code(&code, name), 0) << name;
    }
}

TEST(key_names, every_keyboard_code_has_a_name_that_finds_it_again)
{
    // Covers all 512 keyboard codes. A code without a key name gets its hexadecimal form, such as
    // 0x59 for 0x1059, which find_key_code reads back.
    for (int32_t code = 0x1000; code <= 0x11ff; code++) {
        const char *name = key_name(nullptr, code);
        ASSERT_NE(name, nullptr);
        int32_t found = 0;
        EXPECT_EQ(find_key_code(&found, name), 1) << name;
        EXPECT_EQ(found, code) << name;
    }
    EXPECT_STREQ(key_name(nullptr, 0x1039), "Space");
    EXPECT_STREQ(key_name(nullptr, 0x1059), "0x59");
    EXPECT_STREQ(key_name(nullptr, 0xDEAD), "Close");
    EXPECT_STREQ(key_name(nullptr, 0x2001), "Mouse Middle");
    EXPECT_EQ(key_name(nullptr, 'a'), nullptr); // typed characters have no name
    // A value in the upper 16 bits points to a device, and without a window there is none to ask.
    EXPECT_EQ(key_name(nullptr, 0x30005), nullptr);
}

TEST(key_names, sdl_keys_map_to_the_keys_of_the_same_name)
{
    // Compares through key_name instead of raw codes, so a row fails when the scancode table and
    // the name table disagree about a key.
    struct {
        SDL_Scancode sdl;
        const char *name;
    } rows[] = {
        {SDL_SCANCODE_ESCAPE, "Esc"},        {SDL_SCANCODE_1, "1"},
        {SDL_SCANCODE_0, "0"},               {SDL_SCANCODE_A, "A"},
        {SDL_SCANCODE_M, "M"},               {SDL_SCANCODE_Z, "Z"},
        {SDL_SCANCODE_GRAVE, "`"},           {SDL_SCANCODE_APOSTROPHE, "'"},
        {SDL_SCANCODE_BACKSPACE, "Backspace"}, {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_LCTRL, "Left Ctrl"},   {SDL_SCANCODE_RCTRL, "Right Ctrl"},
        {SDL_SCANCODE_LSHIFT, "Left Shift"}, {SDL_SCANCODE_RSHIFT, "Right Shift"},
        {SDL_SCANCODE_SPACE, "Space"},       {SDL_SCANCODE_CAPSLOCK, "Caps Lock"},
        {SDL_SCANCODE_INSERT, "Insert"},     {SDL_SCANCODE_DELETE, "Delete"},
        {SDL_SCANCODE_HOME, "Home"},         {SDL_SCANCODE_END, "End"},
        {SDL_SCANCODE_PAGEUP, "Page Up"},    {SDL_SCANCODE_PAGEDOWN, "Page Down"},
        {SDL_SCANCODE_UP, "Up"},             {SDL_SCANCODE_DOWN, "Down"},
        {SDL_SCANCODE_LEFT, "Left"},         {SDL_SCANCODE_RIGHT, "Right"},
        {SDL_SCANCODE_F1, "F1"},             {SDL_SCANCODE_F10, "F10"},
        {SDL_SCANCODE_F12, "F12"},           {SDL_SCANCODE_PAUSE, "Pause"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "Num Lock"}, {SDL_SCANCODE_KP_DIVIDE, "Keypad /"},
        {SDL_SCANCODE_KP_MULTIPLY, "Keypad *"}, {SDL_SCANCODE_KP_MINUS, "Keypad -"},
        {SDL_SCANCODE_KP_PLUS, "Keypad +"},  {SDL_SCANCODE_KP_ENTER, "Keypad Enter"},
        {SDL_SCANCODE_KP_7, "Keypad 7"},     {SDL_SCANCODE_KP_1, "Keypad 1"},
        {SDL_SCANCODE_KP_0, "Keypad 0"},     {SDL_SCANCODE_KP_PERIOD, "Keypad ."},
        {SDL_SCANCODE_LALT, "Alt"},          {SDL_SCANCODE_RALT, "Right Alt"},
    };
    for (const auto &row : rows) {
        int32_t code = key_code_for_scancode(row.sdl);
        EXPECT_STREQ(key_name(nullptr, code), row.name) << SDL_GetScancodeName(row.sdl);
    }
    // Zero means no code; the keyboard codes start at 0x1000.
    EXPECT_EQ(key_code_for_scancode(SDL_SCANCODE_F13), 0);
}

namespace {

// A device without hardware that counts how often its axes are opened and closed. The base must
// stay the first member, because the operations get an input_device pointer and cast it back to
// this type.
struct counting_device {
    input_device base;
    int open_axes_calls;
    int close_axes_calls;
};

int count_open_keys(input_device *) { return 1; }
int count_open_axes(input_device *device)
{
    ((counting_device *)device)->open_axes_calls++;
    return 1;
}
void count_close_axes(input_device *device) { ((counting_device *)device)->close_axes_calls++; }
// Adds the axis number to 100, so that a reading shows which axis was asked: axis 2 reads 102.
int32_t count_read_axis(input_device *, int32_t axis) { return 100 + axis; }
void count_poll(input_device *) {}
// Pairs with the calloc in add_counting_device; the base pointer is also the address of the whole
// block.
void count_destroy(input_device *device) { free(device); }

// Filled by position, so the order must follow the fields of input_device_operations. Several
// functions share a signature, and swapping two of those would still compile.
const input_device_operations counting_operations = {
    count_open_keys, count_open_axes, count_close_axes, count_read_axis, count_poll, count_destroy,
};

// Builds a device and hands it to the window. The returned pointer is for inspection and must not
// be used after close_input_devices.
counting_device *add_counting_device(window *w, const char *name, int32_t keys, int32_t axes)
{
    // The zeroed block starts both counters at 0 and the open flags as false.
    counting_device *device = (counting_device *)calloc(1, sizeof(counting_device));
    device->base.name = intern_name(name);
    // The ID is chosen against the devices already in the window, so each device must be added
    // before the next one's ID is taken.
    device->base.id = device_id_for_name(w, name);
    device->base.key_count = keys;
    device->base.axis_count = axes;
    device->base.operations = &counting_operations;
    add_input_device(w, &device->base);
    return device;
}

} // namespace

TEST(input_devices, names_hashing_alike_get_different_ids)
{
    window w{};
    // Same byte sums at even and at odd positions.
    int32_t first = device_id_for_name(&w, "abcd");
    // Nothing has been added yet, so the shared hash is still free and both names get the same ID.
    EXPECT_EQ(device_id_for_name(&w, "cbad"), first);
    // The low 16 bits stay clear to make room for a button number.
    EXPECT_EQ(first & 0xffff, 0);
    EXPECT_GT(first, 0);
    counting_device *a = add_counting_device(&w, "abcd", 4, 2);
    counting_device *b = add_counting_device(&w, "cbad", 4, 2);
    EXPECT_NE(a->base.id, b->base.id);
    // The second device finds the ID taken and moves on by one step of the upper half.
    EXPECT_EQ(b->base.id, a->base.id + 0x10000);
    close_input_devices(&w);
    EXPECT_EQ(w.devices, nullptr);
}

TEST(input_devices, buttons_are_found_by_name_within_range)
{
    window w{};
    // More buttons than can be named: 255 is the last one found, and 256 is refused although the
    // device claims 300.
    counting_device *pad = add_counting_device(&w, "Pad", 300, 0);
    int32_t code = 0;
    EXPECT_EQ(lookup_key(&w, &code, "Pad button 3"), 1);
    EXPECT_EQ(code, pad->base.id | 3);
    // Looking a button up also opens the device's keys.
    EXPECT_TRUE(pad->base.keys_open);
    EXPECT_STREQ(key_name(&w, code), "Pad button 3");
    EXPECT_EQ(lookup_key(&w, &code, "Pad.key[255]"), 1);
    EXPECT_EQ(code, pad->base.id | 255);
    EXPECT_EQ(lookup_key(&w, &code, "Pad.key[256]"), 0);
    EXPECT_EQ(lookup_key(&w, &code, "Pad button -1"), 0);
    EXPECT_EQ(lookup_key(&w, &code, "Stick button 1"), 0);
    add_counting_device(&w, "Small", 2, 0);
    EXPECT_EQ(lookup_key(&w, &code, "Small button 1"), 1);
    // Below that limit the device's own count decides: two buttons are 0 and 1.
    EXPECT_EQ(lookup_key(&w, &code, "Small button 2"), 0);
    close_input_devices(&w);
}

TEST(input_devices, axes_open_once_and_close_with_the_last_user)
{
    window w{};
    counting_device *stick = add_counting_device(&w, "Stick", 0, 3);
    // Aliases are added without a window, so they are shared by the tests in this program; the
    // test- prefix keeps them apart from the built-in names.
    ASSERT_EQ(add_alias("test-stick-y", "Stick.axis[1]"), 1);
    axis_handle *first = open_axis(&w, "Stick axis 2");
    axis_handle *second = open_axis(&w, "test-stick-y");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(read_axis(first), 102);
    EXPECT_EQ(read_axis(second), 101);
    // Two handles on the same device share one opening.
    EXPECT_EQ(stick->open_axes_calls, 1);
    EXPECT_EQ(open_axis(&w, "Stick axis 3"), nullptr);
    EXPECT_EQ(open_axis(&w, "Stick.axis[-1]"), nullptr);
    // A released handle stays the caller's; a dropped one is freed as well
    // (the sanitizer build sees a leak or a second free).
    release_axis(first);
    // The second handle still uses the device, so its axes stay open until that one is dropped.
    EXPECT_EQ(stick->close_axes_calls, 0);
    free(first);
    drop_axis(second);
    // Has to be read before close_input_devices, which ends the device's life.
    EXPECT_EQ(stick->close_axes_calls, 1);
    drop_axis(nullptr);
    close_input_devices(&w);
}

TEST(input_devices, a_second_alias_for_a_name_is_ignored)
{
    EXPECT_EQ(add_alias("test-alias", "first"), 1);
    EXPECT_EQ(add_alias("test-alias", "second"), 0);
    // The refused second call leaves the first target in place.
    EXPECT_STREQ(resolve_alias("test-alias"), "first");
    // A name that is no alias comes back unchanged, so callers can resolve any name without asking
    // first.
    EXPECT_STREQ(resolve_alias("not-an-alias"), "not-an-alias");
    // Equal text in separate buffers gives one pointer, so interned names can be compared by
    // address.
    EXPECT_EQ(intern_name("shared"), intern_name(std::string("shared").c_str()));
}

TEST(input_devices, device_names_lose_blanks_and_points)
{
    char name[64];
    // Blanks and points separate the device from the rest in names such as "Stick axis 2" and
    // "Stick.axis[1]", so a device name may not contain them.
    strip_device_name(name, sizeof name, "Joystick 1. Pro v.2");
    EXPECT_STREQ(name, "Joystick1Prov2");
    // The size includes the ending zero: four bytes hold three letters, counted after the blanks
    // are removed.
    strip_device_name(name, 4, "A B C D E");
    EXPECT_STREQ(name, "ABC");
}
