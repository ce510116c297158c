// The display-mode list and the switches between full screen and a window.
#include "platform/window_local.h"

#include <cstdlib>

namespace {

// Built by the first successful get_video_modes call and handed out again by later ones, so
// callers must not free it. Null means no list has been built yet.
video_mode *mode_list;

bool usable_depth(int32_t bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

listed_mode listed_from_sdl(const SDL_DisplayMode &mode)
{
    return listed_mode{mode.w, mode.h, (int32_t)SDL_BITSPERPIXEL(mode.format), mode.refresh_rate};
}

} // namespace

// Fills out with the desktop mode first, then each listed mode of a usable depth that isn't there
// yet, and closes the list with an all-zero entry. The caller must provide room for count + 2
// entries: the desktop, every listed mode and the terminator. The result leaves the terminator
// out. A null desktop just skips the first step.
int32_t build_video_mode_list(const listed_mode *desktop, const listed_mode *listed,
                              int32_t count, video_mode *out)
{
    int32_t n = 0;
    if (desktop) {
        if (usable_depth(desktop->bits_per_pixel)) {
            out[n++] = video_mode{desktop->width, desktop->height, desktop->bits_per_pixel};
            log_printf("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height,
                       desktop->bits_per_pixel, desktop->refresh_rate);
        } else {
            log_printf("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width,
                       desktop->height, desktop->bits_per_pixel, desktop->refresh_rate);
        }
    }
    for (int32_t i = 0; i < count; i++) {
        const listed_mode &mode = listed[i];
        if (!usable_depth(mode.bits_per_pixel)) {
            log_printf("Found mode %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height,
                       mode.bits_per_pixel, mode.refresh_rate);
            continue;
        }
        // The refresh rate isn't part of a video_mode, so it doesn't count here: 1920x1080x32 at
        // 60 and at 144 Hz become one entry. The search also covers the desktop entry, which
        // therefore doesn't appear twice.
        bool known = false;
        for (int32_t j = 0; j < n && !known; j++)
            known = out[j].width == mode.width && out[j].height == mode.height &&
                    out[j].bits_per_pixel == mode.bits_per_pixel;
        if (known)
            continue;
        out[n++] = video_mode{mode.width, mode.height, mode.bits_per_pixel};
        log_printf("Found mode %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits_per_pixel,
                   mode.refresh_rate);
    }
    out[n] = video_mode{0, 0, 0};
    return n;
}

// Queries SDL on the first call only, so modes that appear later aren't picked up. If SDL video
// can't start, the list holds nothing but its terminator. If the list can't be allocated the
// result is null, and the next call tries again.
const video_mode *get_video_modes()
{
    if (mode_list)
        return mode_list;
    listed_mode desktop{};
    listed_mode *listed = nullptr;
    int32_t count = 0;
    bool have_desktop = false;
    if (init_sdl_video()) {
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            desktop = listed_from_sdl(mode);
            have_desktop = true;
        }
        int available = SDL_GetNumDisplayModes(0);
        if (available > 0)
            listed = (listed_mode *)calloc((size_t)available, sizeof(listed_mode));
        // count moves on only when a mode could be read, so a failed query leaves no gap in the
        // array.
        if (listed)
            for (int i = 0; i < available; i++)
                if (SDL_GetDisplayMode(0, i, &mode) == 0)
                    listed[count++] = listed_from_sdl(mode);
    }
    // The two extra entries are for the desktop mode and the terminator.
    mode_list = (video_mode *)calloc((size_t)count + 2, sizeof(video_mode));
    if (mode_list)
        build_video_mode_list(have_desktop ? &desktop : nullptr, listed, count, mode_list);
    free(listed);
    return mode_list;
}

// Finds the listed mode that covers the asked size with the least excess. The desktop size is set
// first and stays the answer when either dimension is zero, there is no list, or no mode is large
// enough.
void choose_full_screen_size(const video_mode *modes, int32_t width, int32_t height,
                             int32_t desktop_width, int32_t desktop_height,
                             int32_t *chosen_width, int32_t *chosen_height)
{
    *chosen_width = desktop_width;
    *chosen_height = desktop_height;
    if (width == 0 || height == 0 || !modes)
        return;
    int32_t best_excess = -1;
    for (const video_mode *mode = modes; mode->width || mode->height; mode++) {
        if (mode->width < width || mode->height < height)
            continue;
        // For 800x600, a 1024x768 mode has an excess of 224 + 168 = 392 and a 1280x720 mode 480 +
        // 120 = 600, so the first wins. On a tie the earlier entry stays, since only a smaller
        // excess replaces it.
        int32_t excess = mode->width - width + mode->height - height;
        if (best_excess < 0 || excess < best_excess) {
            best_excess = excess;
            *chosen_width = mode->width;
            *chosen_height = mode->height;
        }
    }
}

// Both outputs are written even on failure: 640x480 with a result of 0, which lets
// switch_display_mode tell a real desktop size from the fallback.
int get_desktop_size(int32_t *width, int32_t *height)
{
    SDL_DisplayMode mode;
    if (init_sdl_video()) {
        int status = SDL_GetDesktopDisplayMode(0, &mode);
        if (status == 0) {
            *width = mode.w;
            *height = mode.h;
            return 1;
        }
    }
    *width = 640;
    *height = 480;
    return 0;
}

int switch_display_mode(window *w, int32_t width, int32_t height)
{
    int32_t desktop_width, desktop_height;
    int have_desktop = get_desktop_size(&desktop_width, &desktop_height);
    int32_t chosen_width, chosen_height;
    choose_full_screen_size(get_video_modes(), width, height, desktop_width, desktop_height,
                            &chosen_width, &chosen_height);
    w->full_screen_width = chosen_width;
    w->full_screen_height = chosen_height;

    // SDL reports an error as a negative index; the first display is used then.
    int display = SDL_GetWindowDisplayIndex(w->sdl_window);
    if (display < 0)
        display = 0;
    SDL_DisplayMode mode;
    // The desktop's own mode is taken only when its size is known and equals the chosen one.
    // Otherwise SDL looks for the closest mode, and if it has none the bare size is asked for,
    // with format and refresh rate left at zero.
    if (!have_desktop || chosen_width != desktop_width || chosen_height != desktop_height) {
        SDL_DisplayMode wanted{};
        wanted.w = chosen_width;
        wanted.h = chosen_height;
        if (!SDL_GetClosestDisplayMode(display, &wanted, &mode))
            mode = wanted;
    } else if (SDL_GetDesktopDisplayMode(display, &mode) != 0) {
        return 0;
    }
    if (SDL_SetWindowDisplayMode(w->sdl_window, &mode) != 0)
        return 0;
    return SDL_SetWindowFullscreen(w->sdl_window, SDL_WINDOW_FULLSCREEN) == 0;
}

int enter_full_screen(window *w, int32_t width, int32_t height)
{
    if (!w->resizable)
        return 0;
    w->full_screen = false;
    switch_display_mode(w, width, height);
    w->full_screen = true;
    return 1;
}

void leave_full_screen(window *w, int32_t width, int32_t height)
{
    // The flag is cleared before the test, so a window of fixed size also ends up marked as
    // windowed, though SDL isn't called for it.
    w->full_screen = false;
    if (!w->resizable)
        return;
    SDL_SetWindowFullscreen(w->sdl_window, 0);
    // A zero in either dimension stands for the desktop size, and both are then replaced.
    if (width == 0 || height == 0)
        get_desktop_size(&width, &height);
    SDL_SetWindowSize(w->sdl_window, width, height);
    SDL_SetWindowPosition(w->sdl_window, 0, 0);
}

// Nothing is switched here: the request is queued as an SDL event that carries the window's id,
// the direction and the size, and a result of 1 doesn't mean that the mode has changed.
int set_display_mode(window *w, int32_t width, int32_t height, int32_t flags)
{
    SDL_Event event{};
    event.type = private_message_type();
    event.user.windowID = w->sdl_window_id;
    event.user.code = (flags & window_full_screen) ? message_full_screen : message_windowed;
    // Width and height share one 32-bit value so that they fit in the event's pointer field:
    // 1280x720 becomes 0x050002d0. Each keeps 16 bits, so sizes above 65535 would lose their upper
    // part.
    uint32_t size = (uint32_t)(width & 0xffff) << 16 | (uint32_t)(height & 0xffff);
    event.user.data1 = (void *)(uintptr_t)size;
    SDL_PushEvent(&event);
    return 1;
}
