// The window record, opening and closing, the OpenGL context, frames, the
// event pump, message boxes and mutexes.
#include "platform/window_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>

// A window is opened in one of two ways, chosen by the "threaded" option: the caller's thread
// creates it and must pump its events, or a thread of its own creates, pumps and destroys it.
// Either way dispatch_event finds the record for an event and window_procedure turns it into
// queued input, a size change or a full-screen switch. The window mutex, held from begin_frame to
// end_frame, keeps drawing apart from the size and mode changes made under it. An OpenGL window
// uses the same open and close path, with its context made after the SDL window and deleted before
// it.
window *main_window;

// Recursive, because a thread may lock it again while holding it: drawing code between begin_frame
// and end_frame can call get_window_size, which locks the same mutex when the window is threaded.
// Each lock needs its own unlock.
struct mutex_handle {
    std::recursive_mutex lock;
};

namespace {

// Windows open in this process, to hand SDL events to their record.
constexpr int max_open_windows = 8;
window *open_windows[max_open_windows];

void remember_window(window *w)
{
    for (window *&slot : open_windows)
        if (!slot) {
            slot = w;
            return;
        }
}

// Must run before the record is freed, or dispatch_event could hand an event to a dangling
// pointer. The emptied slot is used again by remember_window.
void forget_window(window *w)
{
    for (window *&slot : open_windows)
        if (slot == w)
            slot = nullptr;
}

// NULL means no recorded window has this id, for example when an event was still queued as its
// window closed; dispatch_event then drops the event.
window *window_for_id(uint32_t id)
{
    for (window *slot : open_windows)
        if (slot && slot->sdl_window_id == id)
            return slot;
    return nullptr;
}

// The option is read and logged once per process.
bool threaded_option_read;
bool threaded_option;

// The first window opened fixes the mode for the process: later ones get the same answer, even if
// the option text has changed since.
void read_threaded_option()
{
    if (threaded_option_read)
        return;
    threaded_option_read = true;
    threaded_option = get_option_flag("threaded", 0) != 0;
    log_printf("Options:\n");
    log_printf("%10s [%s]\n", "threaded:", threaded_option ? "on" : "off");
}

// Turns the growing list of axis names into a block of exactly the needed size, ended by a NULL
// pointer so that readers need no count. The list is freed here, so names have to be added before
// this call. A window without axes gets an array holding just the NULL.
void finish_axis_names(window *w)
{
    growable_array *list = &w->axis_name_list;
    if (!list->data && !growable_init(list, sizeof(const char *)))
        return;
    growable_append(list, nullptr);
    size_t size = (size_t)list->count * sizeof(const char *);
    w->axis_names = (const char **)malloc(size);
    if (w->axis_names)
        memcpy(w->axis_names, list->data, size);
    growable_free(list);
}

// Characters typed as UTF-8 become Latin-1 codes; others have no code.
void push_typed_text(window *w, const char *text, uint32_t stamp)
{
    int32_t seconds, microseconds;
    sdl_stamp_to_clock(stamp, &seconds, &microseconds);
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        uint32_t c = *p;
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character, which is skipped.
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : -1;
        p++;
        if (extra < 0)
            continue;
        // Keeps only the payload bits of the lead byte. For "é", bytes C3 A9, extra is 1 and the
        // mask 0x1f, so c becomes 3; the loop then makes 3 << 6 | 0x29, which is 0xE9.
        if (extra > 0)
            c &= 0x3f >> extra;
        bool complete = true;
        for (int i = 0; i < extra; i++) {
            // A broken sequence stops without consuming the offending byte, which is read next as
            // a possible lead byte. The terminating zero is no continuation byte either, so a cut
            // sequence cannot run past the end.
            if ((*p & 0xc0) != 0x80) {
                complete = false;
                break;
            }
            c = c << 6 | (*p++ & 0x3f);
        }
        // Control characters come from key-down, as they do for the menus.
        if (complete && c >= 0x20 && c <= 0xff && c != 0x7f)
            window_push_event(w, (int32_t)c, 1, seconds, microseconds);
    }
}

// Zero stands for a button without a code, and window_procedure ignores such events.
int32_t mouse_button_code(uint8_t button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return key_code_mouse_left;
    case SDL_BUTTON_MIDDLE: return key_code_mouse_middle;
    case SDL_BUTTON_RIGHT: return key_code_mouse_right;
    default: return 0;
    }
}

void handle_window_event(window *w, const SDL_WindowEvent *event)
{
    switch (event->event) {
    case SDL_WINDOWEVENT_CLOSE:
        // The close box never closes the window; the game decides.
        window_push_event_now(w, key_code_close, 1);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Framebuffer windows are fixed in size: only OpenGL windows get here.
        lock_mutex(w->window_mutex);
        // Both values change under the mutex, since a threaded window's size is read from another
        // thread by begin_frame and get_window_size, which must not see a new width with an old
        // height.
        w->client_width = event->data1;
        w->client_height = event->data2;
        unlock_mutex(w->window_mutex);
        log_printf("WM_SIZE message %dx%d\n", event->data1, event->data2);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // Only the SDL window leaves full screen here; w->full_screen stays set, and that is how
        // the focus-gained case knows to go back.
        if (w->full_screen) {
            lock_mutex(w->window_mutex);
            w->suspended = 1;
            unlock_mutex(w->window_mutex);
            SDL_SetWindowFullscreen(w->sdl_window, 0);
            SDL_MinimizeWindow(w->sdl_window);
            w->suspended = 0;
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // SDL's own flag is tested as well, so that gaining focus while the window is still full
        // screen does not switch the mode a second time.
        if (w->full_screen && !(SDL_GetWindowFlags(w->sdl_window) & SDL_WINDOW_FULLSCREEN)) {
            lock_mutex(w->window_mutex);
            w->suspended = 1;
            enter_full_screen(w, w->full_screen_width, w->full_screen_height);
            w->suspended = 0;
            unlock_mutex(w->window_mutex);
        }
        break;
    default:
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Mutexes.

mutex_handle *create_mutex()
{
    // Gives NULL when memory runs out instead of throwing; create_window checks for that.
    return new (std::nothrow) mutex_handle;
}

// NULL is accepted, since deleting a null pointer does nothing; destroy_window_resources relies on
// this after a creation that failed early. The mutex must not be held by anyone.
void close_mutex(mutex_handle *mutex)
{
    delete mutex;
}

// Waits as long as it takes, so the result is always 1. The handle must not be NULL.
int lock_mutex(mutex_handle *mutex)
{
    mutex->lock.lock();
    return 1;
}

void unlock_mutex(mutex_handle *mutex)
{
    mutex->lock.unlock();
}

// ---------------------------------------------------------------------------
// SDL.

int init_sdl_video()
{
    // Video comes up once and stays up for the life of the process: closing
    // the display would unload the GL driver, and a window may open again.
    static std::mutex lock;
    static bool up;
    std::lock_guard<std::mutex> guard(lock);
    if (up)
        return 1;
    // SIGINT and SIGTERM must keep ending the program, not become a close event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Leaving full screen on focus loss is the window procedure's job.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A failure leaves `up` false, so the next window opened tries again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        log_printf("SDL video: %s\n", SDL_GetError());
        return 0;
    }
    SDL_GL_LoadLibrary(nullptr);
    up = true;
    return 1;
}

void sdl_stamp_to_clock(uint32_t sdl_ticks, int32_t *seconds, int32_t *microseconds)
{
    // SDL's ticks run on a clock of their own. One offset, taken at the first
    // event, keeps events of one SDL millisecond in their order; it only ever
    // moves back, so that no event is stamped after the moment it was read.
    static bool have_offset;
    static int64_t offset;
    int64_t now = get_clock_microseconds();
    uint64_t ticks_now = SDL_GetTicks64();
    // Event stamps have 32 bits and wrap after about 49 days, so the event's age is found in
    // 32-bit arithmetic and taken from the 64-bit count. With the count at 4294967306 and a stamp
    // of 4294967290, the low half is 10, the age wraps to 16, and the result is 4294967290.
    int64_t ticks = (int64_t)ticks_now - (int64_t)(uint32_t)((uint32_t)ticks_now - sdl_ticks);
    if (!have_offset) {
        offset = now - (int64_t)ticks_now * 1000;
        have_offset = true;
    }
    int64_t stamp = ticks * 1000 + offset;
    // The first offset can be up to a millisecond too large, as ticks are whole milliseconds. If
    // the first event came at 10900 microseconds with 10 ticks, the offset is 900; an event at
    // 20000 with 20 ticks would be stamped 20900, so the offset drops to 0 and the stamp becomes
    // 20000.
    if (stamp > now) {
        offset -= stamp - now;
        stamp = now;
    }
    *seconds = (int32_t)(stamp / 1000000);
    *microseconds = (int32_t)(stamp % 1000000);
}

uint32_t private_message_type()
{
    // Each registration hands out a new number, so it is done once and kept: sender and receiver
    // have to compare against the same type.
    static uint32_t type = SDL_RegisterEvents(1);
    return type;
}

void *get_window_handle(window *w)
{
    return w ? w->sdl_window : nullptr;
}

void *get_gl_proc_address(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

// ---------------------------------------------------------------------------
// Creating and destroying.

int create_window(window *w, uint32_t sdl_flags)
{
    // Runs on the thread that will handle the window's events, which is the new thread when the
    // window is threaded. On failure it leaves the parts already made for
    // destroy_window_resources.
    w->window_thread = std::this_thread::get_id();
    int32_t width = w->client_width, height = w->client_height;
    // One zero is enough to replace both sizes with the desktop's, so 640x0 does not keep its 640.
    if (width == 0 || height == 0) {
        get_desktop_size(&width, &height);
        w->client_width = width;
        w->client_height = height;
    }
    if (w->resizable)
        sdl_flags |= SDL_WINDOW_RESIZABLE;
    log_printf("Creating window\n");
    w->sdl_window = SDL_CreateWindow(w->title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                     width, height, sdl_flags | SDL_WINDOW_SHOWN);
    if (!w->sdl_window) {
        log_printf("SDL: %s\n", SDL_GetError());
        set_error("Can't create window!\n");
        return 0;
    }
    w->sdl_window_id = SDL_GetWindowID(w->sdl_window);
    w->window_mutex = create_mutex();
    w->queue_mutex = create_mutex();
    if (!w->window_mutex || !w->queue_mutex)
        return 0;
    // The -1 is a request left by open_window_with. It is cleared before the switch, which comes
    // after both mutexes exist.
    if (w->full_screen_width == -1) {
        w->full_screen_width = 0;
        switch_display_mode(w, w->client_width, w->client_height);
        w->full_screen = true;
    }
    SDL_RaiseWindow(w->sdl_window);
    // Without text input SDL sends no SDL_TEXTINPUT events, and push_typed_text would get nothing
    // to queue.
    SDL_StartTextInput();
    return 1;
}

// Also cleans up after a failed creation, so the parts may be missing, and pointers are cleared as
// they go. It leaves the title and the record itself to free_record, because the opener still
// needs the record to learn the outcome.
void destroy_window_resources(window *w)
{
    close_mutex(w->window_mutex);
    w->window_mutex = nullptr;
    close_mutex(w->queue_mutex);
    w->queue_mutex = nullptr;
    destroy_framebuffer(w);
    free(w->axis_names);
    w->axis_names = nullptr;
    growable_free(&w->axis_name_list);
    if (w->devices) {
        log_printf("Closing input devices\n");
        close_input_devices(w);
    }
    if (w->joysticks_open) {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        w->joysticks_open = false;
    }
    if (w->palette) {
        release_palette(w->palette);
        w->palette = nullptr;
    }
    if (w->sdl_window) {
        log_printf("Destroying window\n");
        // Destroying a full-screen window gives the display its desktop mode back.
        SDL_DestroyWindow(w->sdl_window);
        w->sdl_window = nullptr;
    }
    log_printf("Window shutdown complete\n");
}

namespace {

// The window and what belongs to it, made on the thread that owns it.
int create_window_and_devices(window *w, uint32_t sdl_flags)
{
    if (!create_window(w, sdl_flags))
        return 0;
    open_dinput(w);
    add_cursor_device(w);
    // Comes after the devices are opened, because it freezes the list of axis names.
    finish_axis_names(w);
    add_alias("cursor-left", "Mouse Left");
    add_alias("cursor-middle", "Mouse Middle");
    add_alias("cursor-right", "Mouse Right");
    return 1;
}

// Stores the message under the lock before signalling, so a waiter that is just about to sleep
// cannot miss it.
void report_to_opener(window *w, int32_t message)
{
    std::lock_guard<std::mutex> guard(w->thread_lock);
    w->thread_report = message;
    w->thread_signal.notify_all();
}

// Also returns when the thread has ended, whatever was asked for; otherwise an opener would wait
// forever for a window whose creation failed. Callers compare the result to tell the two apart.
int32_t wait_for_report(window *w, int32_t message)
{
    std::unique_lock<std::mutex> guard(w->thread_lock);
    w->thread_signal.wait(guard, [&] {
        return w->thread_report == message || w->thread_report == message_thread_ended;
    });
    return w->thread_report;
}

// SDL has one event queue for the whole process, so an event read while pumping `w` may belong to
// another window. The id inside the event decides; where it sits depends on the event type.
void dispatch_event(window *w, SDL_Event *event)
{
    uint32_t id = 0;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: id = event->key.windowID; break;
    case SDL_TEXTINPUT: id = event->text.windowID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: id = event->button.windowID; break;
    case SDL_WINDOWEVENT: id = event->window.windowID; break;
    default:
        if (event->type == private_message_type())
            id = event->user.windowID;
        break;
    }
    // Joystick events carry no window id, so each open window gets them.
    if (event->type >= SDL_JOYAXISMOTION && event->type <= SDL_JOYDEVICEREMOVED) {
        for (window *slot : open_windows)
            if (slot)
                handle_joystick_event(slot, event);
        return;
    }
    // Events without a window (synthesised ones, a focus-less keyboard) go
    // to the window being pumped.
    window *target = id ? window_for_id(id) : w;
    if (target)
        window_procedure(target, event);
}

} // namespace

// The whole life of a threaded window: create, report, pump until the close flag is set, destroy,
// report again. A failed creation skips the loop but still cleans up and reports the end.
void run_window_thread(window *w, uint32_t sdl_flags)
{
    if (create_window_and_devices(w, sdl_flags)) {
        report_to_opener(w, message_window_ready);
        SDL_Event event;
        // The wait is cut to 10 milliseconds so that the close flag is noticed soon even when no
        // event arrives.
        while (!w->close_flag)
            if (SDL_WaitEventTimeout(&event, 10))
                dispatch_event(w, &event);
    }
    destroy_window_resources(w);
    report_to_opener(w, message_thread_ended);
}

namespace {

int window_thread_entry(void *record)
{
    window *w = (window *)record;
    run_window_thread(w, w->thread_sdl_flags);
    return 0;
}

// Frees only the title and the record, so the window's resources must be gone and no thread may
// still use it.
void free_record(window *w)
{
    free(w->title);
    delete w;
}

} // namespace

// Builds the record, then the window on this thread or a new one, and returns only when the window
// is ready or has failed. On failure everything made so far is undone and the result is NULL.
window *open_window_with(const char *title, int32_t width, int32_t height, int32_t flags,
                         uint32_t sdl_flags)
{
    // The braces zero the plain fields, so cleanup after an early failure finds null pointers
    // rather than garbage.
    window *w = new (std::nothrow) window{};
    get_video_modes();
    read_threaded_option();
    if (!w)
        return nullptr;
    size_t title_length = strlen(title);
    w->title = (char *)malloc(title_length + 1);
    if (!w->title) {
        delete w;
        return nullptr;
    }
    memcpy(w->title, title, title_length + 1);
    w->client_width = width;
    w->client_height = height;
    w->colour_bits = flags & 0xff;
    w->options = threaded_option ? 1 : 0;
    w->resizable = !(flags & window_fixed_size);
    w->threaded = threaded_option;
    w->opener_thread = std::this_thread::get_id();
    // -1 asks create_window to switch to full screen.
    w->full_screen_width = (flags & window_full_screen) ? -1 : 0;

    if (!init_sdl_video()) {
        set_error("Can't create window!\n");
        free_record(w);
        return nullptr;
    }
    // Recorded before creation, because a threaded window may start pumping before this function
    // returns and its events must find the record.
    remember_window(w);
    if (w->threaded) {
        log_printf("Starting message processing thread\n");
        w->thread_sdl_flags = sdl_flags;
        w->thread = SDL_CreateThread(window_thread_entry, "window", w);
        if (!w->thread) {
            set_error("Can't create thread!\n");
            forget_window(w);
            free_record(w);
            return nullptr;
        }
        // The thread has already destroyed its resources when it reports failure, so only the join
        // and the record are left to do here.
        if (wait_for_report(w, message_window_ready) != message_window_ready) {
            SDL_WaitThread(w->thread, nullptr);
            forget_window(w);
            free_record(w);
            return nullptr;
        }
    } else if (!create_window_and_devices(w, sdl_flags)) {
        destroy_window_resources(w);
        forget_window(w);
        free_record(w);
        return nullptr;
    }
    return w;
}

window *open_window(const char *title, int32_t width, int32_t height, int32_t flags)
{
    return open_window_with(title, width, height, flags, 0);
}

// Accepts NULL. The pointer is invalid afterwards. A threaded window is destroyed by its own
// thread while the caller waits; otherwise the resources are released right here.
void close_window(window *w)
{
    if (!w)
        return;
    if (w->threaded) {
        log_printf("Setting close flag\n");
        w->close_flag = 1;
        // The flag alone would end the loop; this event only wakes the thread from its wait
        // sooner.
        SDL_Event wake{};
        wake.type = private_message_type();
        wake.user.code = message_close;
        SDL_PushEvent(&wake);
        wait_for_report(w, message_thread_ended);
        // The end is reported while the thread is still running and using the record's lock, so it
        // has to be joined before the record is freed.
        SDL_WaitThread(w->thread, nullptr);
        log_printf("Message processing thread done\n");
    } else {
        w->close_flag = 1;
        destroy_window_resources(w);
    }
    forget_window(w);
    free_record(w);
}

// ---------------------------------------------------------------------------
// The OpenGL window.

int32_t requested_colour_bits(int32_t flags)
{
    // The low eight bits of the flags hold the colour depth. 32 becomes 24, as alpha bits are
    // asked for separately.
    int32_t bits = flags & 0xff;
    return bits == 32 ? 24 : bits;
}

window *open_gl_window(const char *title, int32_t width, int32_t height, int32_t flags,
                       int32_t alpha_bits, int32_t depth_bits, int32_t stencil_bits,
                       int32_t accumulation_bits)
{
    // The pixel format belongs to the SDL window, so it is chosen before it exists.
    if (!init_sdl_video()) {
        set_error("Can't create window!\n");
        return nullptr;
    }
    log_printf("Choosing pixel format\n");
    SDL_GL_ResetAttributes();
    int32_t colour = requested_colour_bits(flags);
    int red = 0, green = 0, blue = 0;
    // The depth is split over the channels: 16 gives 5+6+5 and a small depth such as 8 gives
    // 3+3+2. Zero leaves all three at 0, which sets no minimum.
    if (colour >= 24)
        red = green = blue = 8;
    else if (colour == 16)
        red = 5, green = 6, blue = 5;
    else if (colour == 15)
        red = green = blue = 5;
    else if (colour > 0)
        red = 3, green = 3, blue = 2;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    // Alpha takes what the division leaves over: 32 bits give 8 for each channel, while 30 give 7,
    // 7, 7 and 9.
    int accumulation = accumulation_bits / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accumulation);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accumulation_bits - 3 * accumulation);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);

    window *w = open_window_with(title, width, height, flags, SDL_WINDOW_OPENGL);
    if (!w) {
        log_printf("No suitable pixel formats found\n");
        return nullptr;
    }
    w->gl = (gl_context *)calloc(1, sizeof(gl_context));
    if (!w->gl) {
        close_window(w);
        return nullptr;
    }
    log_printf("Creating OpenGL context\n");
    w->gl->context = SDL_GL_CreateContext(w->sdl_window);
    if (!w->gl->context) {
        log_printf("Couldn't create OpenGL context\n");
        log_printf("SDL: %s\n", SDL_GetError());
        // The context record is freed and cleared first, because close_window deletes the window
        // record that points to it.
        free(w->gl);
        w->gl = nullptr;
        close_window(w);
        return nullptr;
    }
    // A context is current on one thread only, here the caller's, even when the window is
    // threaded. Drawing therefore belongs on the thread that called this function.
    SDL_GL_MakeCurrent(w->sdl_window, w->gl->context);
    return w;
}

// The context is detached and deleted while its SDL window still exists; close_window then does
// the rest. NULL is accepted.
void close_gl_window(window *w)
{
    if (!w)
        return;
    if (w->gl) {
        if (w->gl->context) {
            log_printf("Deleting OpenGL context\n");
            SDL_GL_MakeCurrent(w->sdl_window, nullptr);
            SDL_GL_DeleteContext(w->gl->context);
        }
        free(w->gl);
        w->gl = nullptr;
    }
    close_window(w);
}

// True means the window mutex is now held and the caller must release it; false means that nothing
// is locked.
bool lock_for_frame(window *w)
{
    // A minimised or hidden window takes no lock and draws nothing.
    if (SDL_GetWindowFlags(w->sdl_window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN))
        return false;
    lock_mutex(w->window_mutex);
    // Checked under the lock, since mode switches set it there. As the mutex is recursive, it
    // would not hold back a frame begun on the switching thread itself; this flag does.
    if (w->suspended) {
        unlock_mutex(w->window_mutex);
        return false;
    }
    return true;
}

// A result other than NULL leaves the window mutex locked until end_frame, so each such frame must
// be ended. After NULL, end_frame must not be called, as it would unlock a mutex that was never
// taken. The result points into the window record and is overwritten by the next frame.
frame_info *begin_frame(window *w)
{
    if (!w || !w->gl || !lock_for_frame(w))
        return nullptr;
    int width = 0, height = 0;
    // A threaded window's size is the one its thread last stored.
    if (!w->threaded)
        SDL_GL_GetDrawableSize(w->sdl_window, &width, &height);
    // Reached with zeros for a threaded window, or when SDL reports an empty drawable; the stored
    // client size is used instead.
    if (width <= 0 || height <= 0) {
        width = w->client_width;
        height = w->client_height;
    }
    w->frame = frame_info{nullptr, width, height, 0, 0};
    return &w->frame;
}

int end_frame(window *w)
{
    if (!w || !w->gl)
        return 0;
    // Swapped while the mutex is still held, so the window's thread cannot start a mode switch
    // under the lock in between.
    SDL_GL_SwapWindow(w->sdl_window);
    unlock_mutex(w->window_mutex);
    return 1;
}

// Both outputs are always written; a NULL window gives 0x0.
void get_window_size(window *w, int32_t *width, int32_t *height)
{
    int x = 0, y = 0;
    if (w && w->threaded) {
        lock_mutex(w->window_mutex);
        x = w->client_width;
        y = w->client_height;
        unlock_mutex(w->window_mutex);
    } else if (w && w->sdl_window) {
        if (w->gl)
            SDL_GL_GetDrawableSize(w->sdl_window, &x, &y);
        else
            SDL_GetWindowSize(w->sdl_window, &x, &y);
    }
    *width = x;
    *height = y;
}

int is_full_screen(window *w)
{
    return w && w->full_screen;
}

// ---------------------------------------------------------------------------
// Events.

void window_procedure(window *w, const SDL_Event *event)
{
    // Once closing has begun, events still in the queue are dropped.
    if (w->close_flag)
        return;
    int32_t seconds, microseconds;
    switch (event->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int32_t code = key_code_for_scancode(event->key.keysym.scancode);
        if (!code)
            break;
        int pressed = event->type == SDL_KEYDOWN;
        sdl_stamp_to_clock(event->key.timestamp, &seconds, &microseconds);
        window_push_event(w, code, pressed, seconds, microseconds);
        // One key press can queue two entries with the same time: the key code, then the control
        // character it stands for. A negative value means there is none, and releases never
        // produce one.
        int32_t character = pressed ? control_character_for_key(code) : -1;
        if (character >= 0)
            window_push_event(w, character, 1, seconds, microseconds);
        break;
    }
    case SDL_TEXTINPUT:
        push_typed_text(w, event->text.text, event->text.timestamp);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int32_t code = mouse_button_code(event->button.button);
        if (!code)
            break;
        sdl_stamp_to_clock(event->button.timestamp, &seconds, &microseconds);
        window_push_event(w, code, event->type == SDL_MOUSEBUTTONDOWN, seconds, microseconds);
        break;
    }
    case SDL_WINDOWEVENT:
        handle_window_event(w, &event->window);
        break;
    default:
        if (event->type == private_message_type() && event->user.code == message_close) {
            w->close_flag = 1;
        } else if (event->type == private_message_type()) {
            // The size travels packed in the pointer field, width in the upper 16 bits and height
            // in the lower: 1024x768 is 0x04000300.
            uint32_t size = (uint32_t)(uintptr_t)event->user.data1;
            int32_t width = (int32_t)(size >> 16), height = (int32_t)(size & 0xffff);
            lock_mutex(w->window_mutex);
            w->suspended = 1;
            if (event->user.code == message_full_screen)
                enter_full_screen(w, width, height);
            else
                leave_full_screen(w, width, height);
            w->suspended = 0;
            unlock_mutex(w->window_mutex);
        }
        break;
    }
}

// To be called regularly for a window without its own thread, since nothing else reads its events.
// Calling it for a threaded one is harmless and just gives up the time slice.
void pump_window_messages(window *w)
{
    if (!w || !w->sdl_window)
        return;
    // A threaded window handles its events on its own thread.
    if (w->threaded) {
        std::this_thread::yield();
        return;
    }
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        dispatch_event(w, &event);
}

// ---------------------------------------------------------------------------
// Message box.

int show_error_box(const char *title, const char *format, ...)
{
    // Longer messages are cut to 1023 characters. The text goes to stderr and the log before
    // anything can stop the box, so it is kept even when no box appears; the result is 1 only when
    // SDL showed one.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    size_t length = strlen(text);
    const char *newline = length && text[length - 1] == '\n' ? "" : "\n";
    fprintf(stderr, "%s: %s%s", title, text, newline);
    log_printf("%s: %s%s", title, text, newline);

    // Any non-empty value turns the box off, even "0".
    const char *no_box = getenv("KR_NO_MESSAGE_BOX");
    if (no_box && *no_box)
        return 0;
    const char *driver = getenv("SDL_VIDEODRIVER");
    if (driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0))
        return 0;
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return 0;
    // Set again here because an error may be shown before init_sdl_video has run.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0 ? 1 : 0;
}
