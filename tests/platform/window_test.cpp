/*
 * Drives the GL window on a real display and checks frame sizes, pixels read back, resizing,
 * hiding, full screen, the error box and event handling on a separate thread. Size and mode
 * changes take effect when events are handled, so a test asks for the change and then pumps until
 * a condition holds or a second or so has passed. Two tests need their own environment or display
 * and run themselves again in a child process, whose exit code and log the parent checks. Where no
 * display can be had, the tests that need one are skipped.
 */
#include "window_fixture.h"

#include "support/test_support.h"

#include <GL/gl.h>

#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

// Draws one whole frame and samples its middle pixel. It begins and ends the frame itself, so the
// caller must have ended its own.
void clear_and_check(window *w, float red, float green, float blue)
{
    frame_info *frame = begin_frame(w);
    ASSERT_NE(frame, nullptr);
    // A GL window offers no picture in memory; drawing goes through the context instead.
    EXPECT_EQ(frame->pixels, nullptr);
    EXPECT_EQ(frame->pitch, 0);
    glViewport(0, 0, frame->width, frame->height);
    glClearColor(red, green, blue, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // The pixel is read before end_frame, because the back buffer's contents are undefined once
    // the buffers are swapped.
    glReadBuffer(GL_BACK);
    glReadPixels(frame->width / 2, frame->height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // A tolerance of 1 is needed since not every value fits a byte: 0.25 * 255 is 63.75.
    EXPECT_NEAR(pixel[0], red * 255, 1);
    EXPECT_NEAR(pixel[1], green * 255, 1);
    EXPECT_NEAR(pixel[2], blue * 255, 1);
    EXPECT_EQ(end_frame(w), 1);
}

} // namespace

TEST(window, opens_twice_clears_and_reads_back)
{
    // The second round shows that closing gives back what a new window needs.
    for (int round = 0; round < 2; round++) {
        window *w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
        frame_info *frame = begin_frame(w);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 64);
        EXPECT_EQ(frame->height, 48);
        end_frame(w);
        clear_and_check(w, 1.0f, 0.0f, 0.0f);
        clear_and_check(w, 0.2f, 0.4f, 0.6f);
        // 32 bits are asked as 24 colour bits; the depth buffer is there.
        int red = 0, depth = 0;
        // SDL answers for the current context, so the question has to come before the window is
        // closed. The bounds are minimums because a driver may grant more than was asked.
        SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &red);
        SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
        EXPECT_GE(red, 8);
        EXPECT_GE(depth, 16);
        close_gl_window(w);
    }
    close_gl_window(nullptr);
}

TEST(window, asks_for_24_colour_bits_when_32_are_wanted)
{
    EXPECT_EQ(requested_colour_bits(32), 24);
    // The 0x200 is a flag beside the depth and must not hide the 32.
    EXPECT_EQ(requested_colour_bits(0x200 | 32), 24);
    EXPECT_EQ(requested_colour_bits(16), 16);
}

TEST(window, zero_size_opens_at_desktop_size)
{
    window *w = open_gl_window("Kestrun test", 0, 0, 32, 0, 16, 0, 0);
    if (!w)
        GTEST_SKIP() << "no display for a GL window";
    int32_t desktop_width, desktop_height, width, height;
    ASSERT_EQ(get_desktop_size(&desktop_width, &desktop_height), 1);
    get_window_size(w, &width, &height);
    EXPECT_EQ(width, desktop_width);
    EXPECT_EQ(height, desktop_height);
    close_gl_window(w);
}

TEST_F(gl_window_test, resize_reaches_the_frame_size)
{
    // The size is changed behind the window's back through SDL; the platform code learns of it
    // from the event, hence the pumping.
    SDL_SetWindowSize(sdl_window(), 120, 90);
    EXPECT_TRUE(pump_until([&] {
        int32_t width, height;
        get_window_size(w, &width, &height);
        return width == 120 && height == 90;
    }));
    frame_info *frame = begin_frame(w);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 120);
    EXPECT_EQ(frame->height, 90);
    end_frame(w);
    clear_and_check(w, 0.0f, 1.0f, 0.0f);
}

TEST_F(gl_window_test, hidden_window_gives_no_frame)
{
    SDL_HideWindow(sdl_window());
    // A null frame has not been begun, so no end_frame follows it.
    EXPECT_EQ(begin_frame(w), nullptr);
    SDL_ShowWindow(sdl_window());
    ASSERT_TRUE(pump_until([&] { return !(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_HIDDEN); }));
    frame_info *frame = begin_frame(w);
    ASSERT_NE(frame, nullptr);
    end_frame(w);
}

namespace {

// Runs the current test again in a child process with more environment
// (and, when asked, on an X server of its own). Returns `here` in the child.
enum class child_run { here, done, impossible };

child_run run_in_child(const std::string &environment, bool own_display)
{
    // The variable marks the child. There the caller runs its test body; without this check the
    // child would start another child without end.
    if (getenv("KR_CHILD_TEST"))
        return child_run::here;
    if (!getenv("DISPLAY"))
        return child_run::impossible;
    if (own_display && kr_test::run_command("command -v xvfb-run >/dev/null 2>&1") != 0)
        return child_run::impossible;
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // The running program's own path comes from /proc, so this works on Linux whatever the current
    // directory is.
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = own_display ? "xvfb-run -a -s '-screen 0 1024x768x24' " : "";
    // The environment text goes into a shell command as it stands, so the caller has to quote
    // values with brackets or spaces. The filter picks just the calling test, and the output is
    // dropped because the exit code carries the result.
    command += "env KR_CHILD_TEST=1 " + environment + " '" + program + "' --gtest_filter=" +
               test->test_suite_name() + "." + test->name() + " >/dev/null 2>&1";
    // A gtest program exits with a non-zero code when a test fails, so a failure in the child
    // fails the parent here.
    EXPECT_EQ(kr_test::run_command(command), 0) << command;
    return child_run::done;
}

} // namespace

TEST(window, switches_to_full_screen_and_back)
{
    // Windows of tests running beside this one take the focus, and a
    // full-screen window that loses it leaves full screen.
    child_run run = run_in_child("", true);
    if (run == child_run::impossible)
        GTEST_SKIP() << "no X server to start a private one from";
    if (run == child_run::done)
        return;
    // From here on the code runs in the child on its private display, so a missing window is a
    // failure and no longer a reason to skip.
    window *w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    SDL_Window *sdl = (SDL_Window *)get_window_handle(w);
    auto pump = [&](const std::function<bool()> &condition) { return pump_until(w, condition); };
    int32_t desktop_width, desktop_height;
    ASSERT_EQ(get_desktop_size(&desktop_width, &desktop_height), 1);
    EXPECT_EQ(set_display_mode(w, 0, 0, window_full_screen | 32), 1);
    EXPECT_FALSE(is_full_screen(w)); // nothing happens before the events are handled
    EXPECT_TRUE(pump([&] { return is_full_screen(w) != 0; }));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    EXPECT_TRUE(pump([&] {
        int32_t width, height;
        get_window_size(w, &width, &height);
        return width == desktop_width && height == desktop_height;
    }));
    // Without a window manager the X window itself keeps its size, so the
    // drawn picture is not checked here.
    frame_info *frame = begin_frame(w);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, desktop_width);
    end_frame(w);

    // Losing the focus leaves full screen but keeps the mark; regaining it
    // switches back.
    SDL_Event event{};
    // The focus events are made by hand and queued with the window's id, so the test does not
    // depend on a window manager sending them.
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(sdl);
    event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&event);
    EXPECT_TRUE(pump([&] { return !(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN); }));
    EXPECT_TRUE(is_full_screen(w));
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&event);
    EXPECT_TRUE(pump([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) != 0; }));

    // Without window_full_screen in the flags the same call leaves full screen, clears the mark
    // and sets the new size.
    set_display_mode(w, 200, 150, 32);
    EXPECT_TRUE(pump([&] {
        int32_t width, height;
        get_window_size(w, &width, &height);
        return !is_full_screen(w) && width == 200 && height == 150;
    }));
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN);
    close_gl_window(w);
}

TEST(window, fixed_size_window_does_not_go_full_screen)
{
    window *w = open_gl_window("Kestrun test", 64, 48, window_fixed_size | 32, 0, 16, 0, 0);
    if (!w)
        GTEST_SKIP() << "no display for a GL window";
    set_display_mode(w, 0, 0, window_full_screen);
    // A mode change waits for the events, so the refusal can be judged only after some pumping.
    for (int i = 0; i < 5; i++)
        pump_window_messages(w);
    EXPECT_FALSE(is_full_screen(w));
    EXPECT_FALSE(SDL_GetWindowFlags((SDL_Window *)get_window_handle(w)) & SDL_WINDOW_FULLSCREEN);
    close_gl_window(w);
}

TEST(window, error_box_text_is_cut_at_1023_characters)
{
    // With this set the text goes to standard error, where the test can capture it, and no box
    // waits for a click.
    setenv("KR_NO_MESSAGE_BOX", "1", 1);
    std::string long_text(2000, 'x');
    testing::internal::CaptureStderr();
    EXPECT_EQ(show_error_box("Error", "%s", long_text.c_str()), 0);
    std::string printed = testing::internal::GetCapturedStderr();
    // The limit counts the message alone: 1023 of the 2000 characters stay, with the title and the
    // line end added around them.
    EXPECT_EQ(printed, "Error: " + std::string(1023, 'x') + "\n");
}

TEST(window, threaded_window_handles_its_events_on_its_own_thread)
{
    // The process id keeps parallel runs apart. The child has another id, so it gets the parent's
    // path through VELK_LOGFILE and does not use its own value of this string.
    std::string log = std::filesystem::temp_directory_path() / ("kestrun-threaded-" + std::to_string(getpid()) + ".txt");
    if (!getenv("KR_CHILD_TEST"))
        std::filesystem::remove(log);
    child_run run = run_in_child("VELK_OPTIONS='[threaded:yes]' VELK_LOGFILE='" + log + "'", false);
    if (run == child_run::impossible)
        GTEST_SKIP() << "no display for a GL window";
    if (run == child_run::done) {
        // Read after the child has exited, since the last of the expected lines are written while
        // its window closes.
        std::string text = kr_test::read_file(log);
        std::filesystem::remove(log);
        for (const char *line : {"threaded: [on]", "Starting message processing thread",
                                 "Setting close flag", "Message processing thread done"})
            EXPECT_NE(text.find(line), std::string::npos) << line;
        return;
    }
    window *w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    clear_and_check(w, 0.25f, 0.5f, 0.75f);

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID((SDL_Window *)get_window_handle(w));
    key.key.keysym.scancode = SDL_SCANCODE_SPACE;
    SDL_PushEvent(&key);
    int32_t code = 0;
    int pressed = 0;
    // Nothing is pumped in this loop, so the key can arrive only if the window's own thread
    // handles the queued event.
    for (int i = 0; i < 100 && !get_input_event(w, &code, &pressed); i++)
        sleep_for(0, 10000);
    EXPECT_EQ(code, 0x1039);
    EXPECT_EQ(pressed, 1);

    set_display_mode(w, 120, 90, 32);
    EXPECT_TRUE(pump_until(w, [&] {
        int32_t width, height;
        get_window_size(w, &width, &height);
        return width == 120 && height == 90;
    }));
    // Drawing stays on the test's thread and must still work after the other thread has dealt with
    // the resize.
    clear_and_check(w, 1.0f, 1.0f, 0.0f);
    close_gl_window(w);
}
