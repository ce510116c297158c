// The widget toolkit: frames and primitives drawn in the 2-D plane z = -1.
#include "render/widgets.h"

#include "core/view.h"

#include <GL/gl.h>

int32_t window_width;
int32_t window_height;

void fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(r, g, b, a);
    glBegin(GL_QUADS);
    glVertex3f(x0, y0, 0);
    glVertex3f(x0, y1, 0);
    glVertex3f(x1, y1, 0);
    glVertex3f(x1, y0, 0);
    glEnd();
    glDisable(GL_BLEND);
}

void begin_2d_overlay(float lines)
{
    float w = screen_half_width, h = screen_half_height;
    float a = 2 * h / lines;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-w, h - a, -1);
    glScalef(a, a, a);
}

void end_2d()
{
    glPopMatrix();
}
