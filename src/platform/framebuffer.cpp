// The software framebuffer window: frames drawn by the CPU into a surface
// of the asked depth (8-bit palette indices, 15, 16, 24 or 32 bits) and
// copied to the window.
#include "platform/window_local.h"

#include <cstdlib>
#include <cstring>

struct framebuffer {
    SDL_Surface *surface; // pixels, rows top-down, pitch a multiple of 4
};

namespace {

constexpr uint8_t entry_no_collapse = 0x04;

// SDL_PIXELFORMAT_UNKNOWN marks a depth that isn't supported; open_fb_window tests for it before
// it creates anything.
uint32_t surface_format(int32_t colour_bits)
{
    switch (colour_bits) {
    case 8: return SDL_PIXELFORMAT_INDEX8;
    case 15: return SDL_PIXELFORMAT_RGB555;
    case 16: return SDL_PIXELFORMAT_RGB565;
    case 24: return SDL_PIXELFORMAT_BGR24;
    case 32: return SDL_PIXELFORMAT_RGB888;
    default: return SDL_PIXELFORMAT_UNKNOWN;
    }
}

int copy_to_window(window *w)
{
    // The window surface is fetched anew for each copy because SDL invalidates it when the window
    // is resized.
    SDL_Surface *target = SDL_GetWindowSurface(w->sdl_window);
    if (!target)
        return 0;
    // The blit converts from the framebuffer's format to the window's. For 8-bit surfaces that
    // includes the palette lookup, so new colours show at the next copy without the pixels being
    // redrawn.
    if (SDL_BlitSurface(w->fb->surface, nullptr, target, nullptr) != 0)
        return 0;
    return SDL_UpdateWindowSurface(w->sdl_window) == 0;
}

// Only 8-bit surfaces have an SDL palette; for other depths this does nothing. With no palette set
// on the window, the surface keeps the colours it has.
void apply_palette(window *w)
{
    SDL_Palette *palette = w->fb->surface->format->palette;
    if (!palette || !w->palette)
        return;
    SDL_Color colours[256];
    for (int i = 0; i < 256; i++)
        colours[i] = SDL_Color{w->palette->entries[i][0], w->palette->entries[i][1],
                               w->palette->entries[i][2], 255};
    SDL_SetPaletteColors(palette, colours, 0, 256);
}

} // namespace

window *open_fb_window(const char *title, int32_t width, int32_t height, int32_t colour_bits)
{
    uint32_t format = surface_format(colour_bits);
    if (format == SDL_PIXELFORMAT_UNKNOWN || width <= 0 || height <= 0)
        return nullptr;
    // The picture goes to the window as it is, not through a GL renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The depth travels in the same integer as the window flags.
    window *w = open_window(title, width, height, window_fixed_size | colour_bits);
    if (!w)
        return nullptr;
    w->fb = (framebuffer *)calloc(1, sizeof(framebuffer));
    if (w->fb)
        w->fb->surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, SDL_BITSPERPIXEL(format), format);
    if (!w->fb || !w->fb->surface) {
        set_error("Can't create DC\n");
        close_window(w);
        return nullptr;
    }
    apply_palette(w);
    return w;
}

// Clearing the pointer makes a second call harmless. SDL_FreeSurface accepts null, so a
// framebuffer whose surface couldn't be created can be passed too.
void destroy_framebuffer(window *w)
{
    if (!w->fb)
        return;
    SDL_FreeSurface(w->fb->surface);
    free(w->fb);
    w->fb = nullptr;
}

frame_info *fb_begin_frame(window *w)
{
    // The lock is tried last, so a refusal by the earlier tests leaves nothing to unlock. After a
    // non-null result the caller must call fb_end_frame, which releases window_mutex.
    if (!w || w->gl || !w->fb || !lock_for_frame(w))
        return nullptr;
    SDL_Surface *surface = w->fb->surface;
    w->frame = frame_info{surface->pixels, surface->w, surface->h, surface->pitch, 0};
    return &w->frame;
}

int fb_end_frame(window *w, frame_info *frame)
{
    if (!w)
        return 0;
    int result = 0;
    // A frame that isn't this window's own is not shown, but the mutex is still released below, so
    // call this only after fb_begin_frame succeeded.
    if (frame == &w->frame && w->fb)
        result = copy_to_window(w);
    unlock_mutex(w->window_mutex);
    return result;
}

int fb_redraw(window *w)
{
    if (!w || !w->fb)
        return 0;
    return copy_to_window(w);
}

fb_palette *make_palette(window *, const uint8_t entries[256][4])
{
    fb_palette *palette = (fb_palette *)calloc(1, sizeof(fb_palette));
    if (!palette)
        return nullptr;
    for (int i = 0; i < 256; i++) {
        // Entries with bit 0 set in their fourth byte are skipped and stay all zero from calloc,
        // which makes them black.
        if (entries[i][3] & 1)
            continue;
        palette->entries[i][0] = entries[i][0];
        palette->entries[i][1] = entries[i][1];
        palette->entries[i][2] = entries[i][2];
        palette->entries[i][3] = entry_no_collapse;
    }
    // This first reference belongs to the caller, who gives it back with release_palette;
    // set_palette takes another for the window.
    palette->references = 1;
    return palette;
}

void release_palette(fb_palette *palette)
{
    if (palette && --palette->references <= 0)
        free(palette);
}

int set_palette(window *w, fb_palette *palette)
{
    if (!w || !w->fb)
        return 0;
    // The new reference is taken before the old one is dropped. Setting the palette that the
    // window already holds as its last owner would otherwise free it while it is still needed.
    if (palette)
        palette->references++;
    release_palette(w->palette);
    w->palette = palette;
    apply_palette(w);
    return 1;
}
