// Events through a real window: synthesised keys, text, the close box and
// virtual joysticks.
#include "window_fixture.h"

#include "support/test_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// One event as taken from the window, with its two-part stamp joined into microseconds so that it
// compares directly with get_clock_microseconds.
struct taken_event {
    int32_t code;
    int pressed;
    int64_t stamp;
};

// Takes events until none is left. Tests also call it first, with the result ignored, to clear
// what opening the window may have queued.
std::vector<taken_event> take_all(window *w)
{
    std::vector<taken_event> events;
    int32_t code, seconds, microseconds;
    int pressed;
    // The seconds are widened before the multiplication; in 32 bits the product would overflow
    // after 2147 seconds.
    while (get_input_event_stamped(w, &code, &pressed, &seconds, &microseconds))
        events.push_back({code, pressed, (int64_t)seconds * 1000000 + microseconds});
    return events;
}

// Fills in the scancode but leaves the key symbol zero, so the expected codes have to come from
// the scancode. The window ID ties the event to the window under test.
void push_key(SDL_Window *sdl, SDL_Scancode scancode, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(sdl);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
}

void push_text(SDL_Window *sdl, const char *text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(sdl);
    // Text longer than the fixed array inside the event is cut, still with its ending zero.
    snprintf(event.text.text, sizeof event.text.text, "%s", text);
    SDL_PushEvent(&event);
}

} // namespace

TEST_F(gl_window_test, keys_and_text_arrive_in_order_with_stamps)
{
    take_all(w);
    int64_t before = get_clock_microseconds();
    push_key(sdl_window(), SDL_SCANCODE_A, true);
    push_text(sdl_window(), "a\xc3\xa9\xe2\x82\xac"); // a, e acute, and a euro sign (no Latin-1 code)
    push_key(sdl_window(), SDL_SCANCODE_A, false);
    push_key(sdl_window(), SDL_SCANCODE_RETURN, true);
    push_key(sdl_window(), SDL_SCANCODE_BACKSPACE, true);
    push_key(sdl_window(), SDL_SCANCODE_KP_ENTER, false);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = SDL_GetWindowID(sdl_window());
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    std::vector<taken_event> events = take_all(w);
    int64_t after = get_clock_microseconds();

    // Seven pushed events give ten. The text gives two characters, since the euro sign is dropped,
    // and characters come as presses without a release. Return and Backspace give their key code
    // and then a control character, 13 or 8. The keypad Enter release gives its key code alone,
    // and the close box arrives as 0xDEAD.
    std::vector<std::pair<int32_t, int>> expected{
        {0x101e, 1}, {'a', 1}, {0xe9, 1}, {0x101e, 0}, {0x101c, 1}, {13, 1},
        {0x100e, 1}, {8, 1},   {0x111c, 0}, {0xDEAD, 1}};
    // Must stop the test on a mismatch, because the loop indexes expected by the size of events.
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); i++) {
        EXPECT_EQ(events[i].code, expected[i].first) << i;
        EXPECT_EQ(events[i].pressed, expected[i].second) << i;
        // SDL stamps in whole milliseconds, placed on the clock within one more.
        EXPECT_GE(events[i].stamp, before - 2000) << i;
        EXPECT_LE(events[i].stamp, after) << i;
        if (i > 0) {
            EXPECT_GE(events[i].stamp, events[i - 1].stamp) << i;
        }
    }
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_SHOWN); // the close box closes nothing
}

TEST_F(gl_window_test, events_wait_for_their_moment)
{
    take_all(w);
    int32_t seconds, microseconds;
    get_clock_time(&seconds, &microseconds);
    // The moment was read before this pause, so the key's stamp falls after it even if rounding to
    // milliseconds puts the stamp up to 2 ms early.
    sleep_for(0, 3000);
    push_key(sdl_window(), SDL_SCANCODE_SPACE, true);
    int32_t code;
    int pressed;
    // The event is later than the limit, so it is held back and stays queued for the next call,
    // whose limit is a second further on.
    EXPECT_EQ(get_input_event_until(w, &code, &pressed, seconds, microseconds), 0);
    EXPECT_EQ(get_input_event_until(w, &code, &pressed, seconds + 1, microseconds), 1);
    EXPECT_EQ(code, 0x1039);
    // A key press alone makes no character; a space would need a text event, so nothing follows.
    EXPECT_EQ(get_input_event(w, &code, &pressed), 0);
}

TEST_F(gl_window_test, cursor_axes_and_aliases_exist)
{
    axis_handle *x = open_axis(w, "cursor-x");
    // Names the vertical axis by device and index; the next test reaches it as cursor-y.
    axis_handle *y = open_axis(w, "cursor.axis[1]");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    SDL_WarpMouseInWindow(sdl_window(), 10, 20);
    pump_window_messages(w);
    EXPECT_EQ(read_axis(x), 10);
    EXPECT_EQ(read_axis(y), 20);
    // Releasing ends the use of the axis but leaves the handle's memory to the caller, hence the
    // separate free.
    release_axis(x);
    release_axis(y);
    free(x);
    free(y);
    int32_t code;
    EXPECT_EQ(lookup_key(w, &code, "cursor-right"), 1);
    // The same code as the right mouse button's own name gives in the key table.
    EXPECT_EQ(code, 0x2002);
}

// Pointer motion that another client makes (a remote or injected pointer)
// reaches the window as events only; the axes follow it.
TEST_F(gl_window_test, cursor_axes_follow_pointer_motion_from_outside)
{
    if (kr_test::run_command("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "no xdotool";
    axis_handle *x = open_axis(w, "cursor-x");
    axis_handle *y = open_axis(w, "cursor-y");
    ASSERT_NE(x, nullptr);
    int left = 0, top = 0;
    // xdotool moves in screen coordinates while the axes count from the window's corner, so the
    // window position is added to each target.
    SDL_GetWindowPosition(sdl_window(), &left, &top);
    // Two points, so that the axes must change again after the first match: x from 30 to 12 and y
    // from 40 to 7.
    for (auto [px, py] : {std::pair{30, 40}, std::pair{12, 7}}) {
        ASSERT_EQ(kr_test::run_command("xdotool mousemove " + std::to_string(left + px) + " " +
                                       std::to_string(top + py)),
                  0);
        // The motion comes from another process through the display server and may arrive late, so
        // messages are pumped until both axes agree.
        EXPECT_TRUE(pump_until([&] { return read_axis(x) == px && read_axis(y) == py; }))
            << read_axis(x) << "," << read_axis(y) << " not " << px << "," << py;
    }
    release_axis(x);
    release_axis(y);
    free(x);
    free(y);
}

TEST(joystick_devices, virtual_joysticks_give_named_buttons_and_axes)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    // The numbers are axes, buttons and hats: two axes and four buttons here, three axes and two
    // buttons on the second. Both are attached before the window opens, so that it finds them.
    int first = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 0);
    int second = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 2, 0);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    std::string base(SDL_JoystickNameForIndex(first));
    std::string name;
    // Device names lose blanks and points, so the test strips them the same way before building
    // the names it looks up.
    for (char c : base)
        if (c != ' ' && c != '.')
            name += c;
    // The test needs its own open joystick, since the virtual state below is set through it.
    SDL_Joystick *stick = SDL_JoystickOpen(first);
    ASSERT_NE(stick, nullptr);

    window *w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
    if (!w) {
        SDL_JoystickClose(stick);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        GTEST_SKIP() << "no display for a GL window";
    }
    // The second device of the same name is "#2".
    std::vector<std::string> axes;
    for (const char *const *names = get_axis_names(w); *names; names++)
        axes.push_back(*names);
    EXPECT_EQ(axes, (std::vector<std::string>{name + " axis 0", name + " axis 1", name + "#2 axis 0",
                                              name + "#2 axis 1", name + "#2 axis 2"}));

    int32_t code = 0;
    ASSERT_EQ(lookup_key(w, &code, (name + " button 2").c_str()), 1);
    // Four buttons are numbered 0 to 3, so 4 is out of range.
    EXPECT_EQ(lookup_key(w, &code, (name + " button 4").c_str()), 0);
    ASSERT_EQ(lookup_key(w, &code, (name + ".key[2]").c_str()), 1);
    // Both spellings lead to one code, and key_name gives back the form with blanks.
    EXPECT_STREQ(key_name(w, code), (name + " button 2").c_str());
    int32_t other = 0;
    ASSERT_EQ(lookup_key(w, &other, (name + "#2 button 1").c_str()), 1);
    // The mouse aliases name a device that joysticks alone never make.
    EXPECT_EQ(open_axis(w, "mouse-x"), nullptr);
    EXPECT_EQ(lookup_key(w, &other, "mouse-left"), 0);
    ASSERT_EQ(lookup_key(w, &other, (name + "#2 button 1").c_str()), 1);
    // The upper 16 bits hold the device and the lower ones the button, so two devices of one name
    // must differ in the upper half.
    EXPECT_NE(other & 0xffff0000, code & 0xffff0000);

    int32_t ignored;
    int pressed;
    while (get_input_event(w, &ignored, &pressed)) {
    }
    int64_t before = get_clock_microseconds();
    SDL_JoystickSetVirtualButton(stick, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(stick, 0, SDL_PRESSED); // one update reports buttons in index order
    SDL_JoystickUpdate();
    // The release needs an update of its own. Set before the first one, it would cancel the press
    // and button 2 would report nothing.
    SDL_JoystickSetVirtualButton(stick, 2, SDL_RELEASED);
    SDL_JoystickUpdate();
    std::vector<std::pair<int32_t, int>> seen;
    int32_t event_code, seconds, microseconds;
    while (get_input_event_stamped(w, &event_code, &pressed, &seconds, &microseconds)) {
        seen.push_back({event_code, pressed});
        int64_t stamp = (int64_t)seconds * 1000000 + microseconds;
        EXPECT_GE(stamp, before - 2000);
        EXPECT_LE(stamp, get_clock_microseconds());
    }
    int32_t id = code & 0xffff0000;
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int>>{{id | 0, 1}, {id | 2, 1}, {id | 2, 0}}));

    axis_handle *axis = open_axis(w, (name + ".axis[1]").c_str());
    ASSERT_NE(axis, nullptr);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    SDL_JoystickUpdate();
    // The lowest value is limited to -32767, which makes the range symmetric; 12345 below passes
    // unchanged.
    EXPECT_EQ(read_axis(axis), -0x7fff);
    SDL_JoystickSetVirtualAxis(stick, 1, 12345);
    SDL_JoystickUpdate();
    EXPECT_EQ(read_axis(axis), 12345);
    release_axis(axis);
    free(axis);

    close_gl_window(w);
    SDL_JoystickClose(stick);
    // The later device goes first, because removing the earlier one would shift the index held in
    // second.
    SDL_JoystickDetachVirtual(second);
    SDL_JoystickDetachVirtual(first);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
