// Stand-ins until the terrain renderer lands.
#include "render/render.h"

#include "track/track.h"

#include <GL/gl.h>

#include <initializer_list>

int32_t fugly;
int32_t has_mmx;

void update_terrain_textures(terrain *) {}

// The height field as plain lit triangles over a coarse grid, shaded by the
// track's shading bytes.
void draw_terrain(terrain *t)
{
    if (!t || !t->heights || t->samples < 2)
        return;
    int32_t S = t->samples;
    int32_t step = S > 129 ? (S - 1) / 128 : 1;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    for (int32_t j = 0; j + step < S; j += step) {
        glBegin(GL_TRIANGLE_STRIP);
        for (int32_t i = 0; i < S; i += step) {
            for (int32_t row : {j, j + step}) {
                size_t k = (size_t)row * (size_t)S + (size_t)i;
                const uint8_t *c = t->shading ? t->shading + 3 * k : nullptr;
                float shade = c ? (float)(c[0] + c[1] + c[2]) / (3 * 127.5f) : 1.0f;
                glColor3f(0.45f * shade, 0.4f * shade, 0.28f * shade);
                glVertex3f((float)i * t->cell_size, t->heights[k], (float)row * t->cell_size);
            }
        }
        glEnd();
    }
}

void detect_mmx() { has_mmx = 1; }
