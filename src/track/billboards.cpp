// Billboards: upright textured quads facing the viewer (flaggers, roost
// particle slots and the track's own), and the billboards file.
#include "track/track.h"
#include "track/track_local.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the billboards in one growing list and writes the track's own back as text. A colour can
// travel in front of the texture name as #rrggbb#, which add_billboard takes off and
// save_billboards puts back. Saving starts at first_file_billboard, so entries before that index
// stay out of the file.
growable_array billboards;
growable_array billboard_order;
int32_t first_file_billboard, first_file_statue;

int32_t add_billboard(float x, float height_offset, float z, float height, float width_factor,
                      const char *texture_name)
{
    billboard b{};
    b.r = b.g = b.b = b.a = 255;
    const char *name = texture_name;
    if (name && strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
        bool hex = true;
        // %x alone would also take spaces, a sign or 0x, so the six digits are checked first.
        // "#ff8000#flag" gives 255, 128, 0 and the texture "flag"; a bad prefix stays part of the
        // name.
        for (int k = 1; k <= 6; k++)
            hex = hex && isxdigit((unsigned char)name[k]);
        unsigned int colour;
        if (hex && sscanf(name, "#%x#", &colour) == 1) {
            b.r = (uint8_t)(colour >> 16);
            b.g = (uint8_t)(colour >> 8);
            b.b = (uint8_t)colour;
            name += 8;
        }
    }
    b.texture = name ? load_track_texture(name) : 0;
    b.x = x;
    b.z = z;
    b.y = terrain_height(track_terrain, x, z) + height_offset;
    b.height = height;
    // Kept beside y because the file stores the height above the ground, not y.
    b.height_offset = height_offset;
    b.width_factor = width_factor;
    const int32_t zero = 0;
    growable_append(&billboard_order, &zero);
    growable_append(&billboard_order, &zero);
    growable_append(&billboards, &b);
    return billboards.count - 1;
}

int save_billboards()
{
    const billboard *list = (const billboard *)billboards.data;
    // All names are checked before the save is opened, so an unsavable one stops it with nothing
    // written.
    for (int32_t k = first_file_billboard; k < billboards.count; k++) {
        const char *name = get_texture_name((uint32_t)list[k].texture);
        if (name && !is_savable_name("billboards", name))
            return 0;
    }
    stream *s = open_track_save("billboards");
    if (!s)
        return 0;
    bool ok = true;
    for (int32_t k = first_file_billboard; k < billboards.count; k++) {
        const billboard &b = list[k];
        const char *name = get_texture_name((uint32_t)b.texture);
        if (!name)
            continue;
        if (stream_printf(s, "[%f %f %f] %f %f ", b.x, b.height_offset, b.z, b.height, b.width_factor) < 0)
            ok = false;
        int written;
        // White is what add_billboard starts from, so its prefix is left out.
        if (b.r == 255 && b.g == 255 && b.b == 255)
            written = stream_printf(s, "%s\n", name);
        else
            written = stream_printf(s, "#%02x%02x%02x#%s\n", b.r, b.g, b.b, name);
        if (written < 0)
            ok = false;
    }
    return finish_track_save(s, ok, "billboards");
}
