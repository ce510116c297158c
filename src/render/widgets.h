// The widget toolkit of the menus, the HUD and the editor's panel: page and
// overlay frames, primitives and the window size they are laid out in.
#pragma once

#include <cstdint>

/// Client area of the main window in pixels, taken from every frame.
extern int32_t window_width;
extern int32_t window_height;

/// The build string shown on the loading screen and the menu backdrop.
constexpr const char build_text[] = "2013-01-10-1150 snapshot";

/// One quad (x0, y0)-(x1, y1) at z 0 in the colour, untextured and blended
/// (source alpha, one minus source alpha); blending is off afterwards.
void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);

/// Pushes the matrix and sets a frame whose unit is 1/lines of the window
/// height: line 0 (y 0 to 1) is the top line, x 0 the window's left edge.
void begin_2d_overlay(float lines);
/// Pops the matrix of a page or overlay frame.
void end_2d();
