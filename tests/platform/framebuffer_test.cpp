/*
 * Draws into framebuffer windows and reads the result back from the SDL window surface. A frame is
 * begun, its pixels are written row by row using the pitch it reports, and ending it brings the
 * picture to the window, where expect_colour compares single points. The window tests skip
 * themselves when no window can be opened.
 */
#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The colour the window shows at (x, y), read from its surface.
SDL_Color shown(window *w, int x, int y)
{
    // The surface belongs to the window, so it is not freed here.
    SDL_Surface *surface = SDL_GetWindowSurface((SDL_Window *)get_window_handle(w));
    const uint8_t *row = (const uint8_t *)surface->pixels + y * surface->pitch;
    uint32_t value = 0;
    // Copies just the bytes of one pixel into a zeroed value, which also works for unaligned
    // 3-byte pixels. They land in the low bytes on a little-endian machine.
    memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    SDL_Color colour{};
    SDL_GetRGB(value, surface->format, &colour.r, &colour.g, &colour.b);
    return colour;
}

void expect_colour(window *w, int x, int y, int r, int g, int b)
{
    SDL_Color c = shown(w, x, y);
    EXPECT_EQ(c.r, r) << x << "," << y;
    EXPECT_EQ(c.g, g) << x << "," << y;
    EXPECT_EQ(c.b, b) << x << "," << y;
}

} // namespace

TEST(framebuffer, eight_bits_show_the_palette_colours)
{
    window *w = open_fb_window("Kestrun framebuffer", 18, 6, 8);
    if (!w)
        GTEST_SKIP() << "no display for a window";
    uint8_t entries[256][4] = {};
    for (int i = 0; i < 256; i++) {
        entries[i][0] = (uint8_t)i;
        entries[i][1] = (uint8_t)(255 - i);
        entries[i][2] = (uint8_t)(i / 2);
    }
    entries[7][3] = 1; // flagged: keeps the default (black)
    fb_palette *palette = make_palette(w, entries);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(set_palette(w, palette), 1);
    release_palette(palette); // the window keeps its own reference

    frame_info *frame = fb_begin_frame(w);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 18);
    EXPECT_EQ(frame->height, 6);
    EXPECT_EQ(frame->pitch, 20); // rows rounded up to 4 bytes
    // Index x * 10 + y peaks at 175, so it fits a byte and differs between neighbours. At (3, 2)
    // it is 32, whose entry is red 32, green 255 - 32 = 223, blue 16.
    for (int y = 0; y < frame->height; y++)
        for (int x = 0; x < frame->width; x++)
            ((uint8_t *)frame->pixels)[y * frame->pitch + x] = (uint8_t)(x * 10 + y);
    ((uint8_t *)frame->pixels)[0] = 7;
    EXPECT_EQ(fb_end_frame(w, frame), 1);

    // Index 7 is the flagged entry, so black shows instead of its 7, 248, 3.
    expect_colour(w, 0, 0, 0, 0, 0);
    expect_colour(w, 3, 2, 32, 223, 16);
    expect_colour(w, 17, 5, 175, 80, 87);
    EXPECT_EQ(fb_redraw(w), 1);
    close_window(w);
}

TEST(framebuffer, thirty_two_bits_show_the_pixels)
{
    window *w = open_fb_window("Kestrun framebuffer", 10, 4, 32);
    if (!w)
        GTEST_SKIP() << "no display for a window";
    frame_info *frame = fb_begin_frame(w);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->pitch, 40);
    for (int y = 0; y < frame->height; y++)
        for (int x = 0; x < frame->width; x++) {
            uint8_t *pixel = (uint8_t *)frame->pixels + y * frame->pitch + x * 4;
            // Blue, green, red, unused: the order of a 32-bit bitmap.
            pixel[0] = (uint8_t)(x * 20);
            // The last pixel, (9, 3), gets blue 9 * 20 = 180 and green 3 * 60 = 180, both within a
            // byte.
            pixel[1] = (uint8_t)(y * 60);
            pixel[2] = 200;
            pixel[3] = 0;
        }
    EXPECT_EQ(fb_end_frame(w, frame), 1);
    expect_colour(w, 0, 0, 200, 0, 0);
    expect_colour(w, 9, 3, 200, 180, 180);
    // A null palette is accepted here, on a window whose pixels hold their own colours.
    EXPECT_EQ(set_palette(w, nullptr), 1);
    close_window(w);
}

TEST(framebuffer, depths_give_their_pitch)
{
    // Five pixels take 10 bytes at 15 or 16 bits and 15 bytes at 24, rounded up to 12 and 16.
    struct {
        int bits, pitch;
    } rows[] = {{15, 12}, {16, 12}, {24, 16}};
    for (const auto &row : rows) {
        window *w = open_fb_window("Kestrun framebuffer", 5, 3, row.bits);
        if (!w)
            GTEST_SKIP() << "no display for a window";
        frame_info *frame = fb_begin_frame(w);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->pitch, row.pitch) << row.bits;
        memset(frame->pixels, 0, (size_t)frame->pitch * 3);
        // The top five bits are red in the 5-6-5 layout; all set, they widen to 255.
        if (row.bits == 16)
            ((uint16_t *)frame->pixels)[0] = 0xf800;
        if (row.bits == 24)
            ((uint8_t *)frame->pixels)[2] = 255; // blue, green, red
        fb_end_frame(w, frame);
        // The 15-bit frame stays all zero, so it has no red pixel to look for.
        if (row.bits != 15)
            expect_colour(w, 0, 0, 255, 0, 0);
        close_window(w);
    }
    EXPECT_EQ(open_fb_window("Kestrun framebuffer", 5, 3, 12), nullptr);
    EXPECT_EQ(fb_begin_frame(nullptr), nullptr);
}
