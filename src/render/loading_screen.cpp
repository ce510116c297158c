// The loading screen: the splash picture at its 2:1 aspect, the message and
// the build string.
#include "render/render_local.h"

#include <GL/gl.h>

// Draws one loading frame over the whole view: a filled rectangle, the splash picture, an optional
// message and the build text in a corner. Everything but the message is placed by the screen half
// extents at one unit before the eye, so set_projection must have run first.
uint32_t splash_texture;

// Texture coordinate v = 0 lies on y0, and the loading screen passes its upper edge there.
void draw_textured_quad(uint32_t texture, float x0, float y0, float x1, float y1)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(x0, y0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x0, y1, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x1, y1, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// With half extents 1 and 0.75 the picture spans 3 by 1.5, so a third of its width falls outside
// the view. A null or empty message is neither logged nor drawn.
void draw_loading_screen(const char *message)
{
    float hw = screen_half_width, hh = screen_half_height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glPushMatrix();
    glTranslatef(0, 0, -1);
    fill_rect(0, 0, 0, 1, -hw, hh, hw, -hh);
    // The picture covers the view and is cut along its longer side.
    if (hw > 2 * hh)
        draw_textured_quad(splash_texture, -hw, hw / 2, hw, -hw / 2);
    else
        draw_textured_quad(splash_texture, -2 * hh, hh, 2 * hh, -hh);
    glPopMatrix();
    if (message && message[0]) {
        log_printf("%s\n", message);
        begin_2d_overlay(25);
        draw_text_colored(1, 1, 1, 1, message);
        end_2d();
    }
    glLoadIdentity();
    // The text's origin is the bottom right corner, and one text unit is 1/32 of the view's
    // height.
    glTranslatef(hw, -hh, -1);
    glScalef(hh / 16, hh / 16, hh / 16);
    draw_text_right_shadowed(0.75f, 0.75f, 0.75f, 1, 0, build_text);
}
