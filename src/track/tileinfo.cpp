// The tile table: tileinfo and texturelist readers and the tile codes that
// tell the editor which tiles are variants or transitions of which.
#include "track/track.h"
#include "track/track_local.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the text of a tileinfo or texturelist stream into rows of the terrain's tile table. Both
// readers collect one tile at a time in a pending_tile, and store_tile copies it into the row at
// tile_count while its name moves to an array kept for the length of the read. Only when the
// stream ends or the table is full does finish_tile_codes compare the names, because a transition
// tile may refer to tiles listed after it. Malformed tileinfo lines print a warning and the
// reading goes on. Both readers append, so the table has to be reset before they run.
constexpr float min_curve_key = 1.0f / 1048576.0f; // 2^-20
constexpr int32_t line_size = 1024;

// One tile under construction. It owns `name` until store_tile hands it over. Only the first
// friction_count, roll_count and roost_count entries of the arrays were given by the file.
struct pending_tile {
    int32_t texture;
    uint8_t *image;
    int32_t image_width, image_height;
    char *name;
    int32_t friction_count;
    float friction_values[curve_points];
    float friction_keys[curve_points];
    int32_t roll_count;
    float roll_values[curve_points][2];
    float roll_keys[curve_points];
    int32_t roost_count;
    particle_type particles[particle_types_per_tile];
    erosion_settings erosion;
};

// The values follow the member order of erosion_settings, so reordering that struct silently
// changes these defaults.
const erosion_settings default_erosion = {1.0f, 50.0f, 150.0f, 2.0f, 4.0f, 0.25f, 10.0f, 15.0f};

// Kind 0 needs no texture, so clearing the unused slots of a tile loads nothing. Any other kind
// starts with the stock roost texture, which a later texture= token can replace.
void default_particle_type(particle_type *p, int32_t kind)
{
    *p = particle_type{};
    p->kind = kind;
    p->texture = kind ? (int32_t)load_texture("@roost.png") : 0;
    p->count = 10.0f;
    p->dig = 1.0f;
    p->slip_threshold = 4.0f;
    p->slow_angle = (float)(M_PI / 2.0);
    p->fast_angle = (float)(M_PI / 16.0);
    p->slow_speed = 0.0f;
    p->fast_speed = 64.0f;
    p->size = 0.25f;
    p->grow = 4.0f;
    p->drag = 0.5f;
    p->vscale = 1.0f;
    p->randomize = 15.0f;
    p->r = p->g = p->b = p->a = 255;
    p->fade_r = p->fade_g = p->fade_b = 0;
    p->fade_a = -2;
}

// The struct must be zeroed or hold a name it owns, because that name is freed first. After
// store_tile the name is NULL and the free does nothing.
void reset_pending(pending_tile *p)
{
    free(p->name);
    *p = pending_tile{};
    for (particle_type &type : p->particles)
        default_particle_type(&type, 0);
    p->erosion = default_erosion;
}

// The low eight bits of a number truncated toward zero; defined for every value.
uint8_t low_byte(double value)
{
    // Infinity and NaN have no remainder, and converting NaN to an integer is undefined, so they
    // end here.
    if (!std::isfinite(value))
        return 0;
    // 300.7 truncates to 300 and leaves 44. -2.5 truncates to -2, which fmod keeps negative, so
    // adding 256 gives 254, the same bits as a signed -2.
    double m = std::fmod(std::trunc(value), 256.0);
    if (m < 0.0)
        m += 256.0;
    return (uint8_t)m;
}

// Exchange sort by key over the given points only.
void sort_points(float *keys, float *values, int32_t stride, int32_t count)
{
    // Keys 3, 1, 2 become 1, 3, 2 in the first pass and 1, 2, 3 in the second. Entries past
    // `count` must stay out of it: their key is 0, so they would move to the front and end the
    // curve before its first point.
    for (int32_t i = 0; i < count; i++)
        for (int32_t j = i + 1; j < count; j++)
            if (keys[j] < keys[i]) {
                float key = keys[i];
                keys[i] = keys[j];
                keys[j] = key;
                // A point's values travel with its key: one per key for friction, two for rolling
                // resistance.
                for (int32_t k = 0; k < stride; k++) {
                    float value = values[i * stride + k];
                    values[i * stride + k] = values[j * stride + k];
                    values[j * stride + k] = value;
                }
            }
}

void store_friction(terrain *t, int32_t tile, int32_t count, const float *values, const float *keys)
{
    friction_curve &curve = t->friction[tile];
    // Clearing first leaves key 0 after the last point, which ends the list. With all eight points
    // given there is no such end mark, and a reader has to stop at curve_points.
    curve = friction_curve{};
    for (int32_t k = 0; k < count; k++) {
        curve.values[k] = values[k];
        curve.keys[k] = keys[k];
    }
}

void store_roll(terrain *t, int32_t tile, int32_t count, const float (*values)[2], const float *keys)
{
    roll_resist_curve &curve = t->roll_resist[tile];
    // The same end rule holds as for friction: key 0 follows the last stored point unless the
    // curve is full.
    curve = roll_resist_curve{};
    for (int32_t k = 0; k < count; k++) {
        curve.values[k][0] = values[k][0];
        curve.values[k][1] = values[k][1];
        curve.keys[k] = keys[k];
    }
}

// The tile's ground texture: the cached image in method 1, else a texture.
void load_tile_texture(const terrain *t, const char *name, int32_t *texture, uint8_t **image,
                       int32_t *width, int32_t *height)
{
    *texture = 0;
    *image = NULL;
    *width = *height = 0;
    // A refused name leaves the outputs empty as set above, so the tile still enters the table,
    // just without a texture.
    if (!is_game_data_name(name))
        return;
    if (t->texture_mode == 1) {
        if (!load_image(name, image, width, height)) {
            *image = NULL;
            *width = *height = 0;
        }
    } else {
        *texture = (int32_t)load_texture(name);
    }
}

// Needs a free row, tile_count below tile_table_size; both readers test this in their loop
// condition before every line.
void store_tile(terrain *t, pending_tile *p, char **names)
{
    int32_t tile = t->tile_count;
    t->tile_textures[tile] = p->texture;
    t->tile_images[tile] = p->image;
    t->tile_image_widths[tile] = p->image_width;
    t->tile_image_heights[tile] = p->image_height;
    if (p->friction_count > 0) {
        // The file may give points in any order, while the stored curves are sorted by key.
        // Sorting happens here because only now are all the points known.
        sort_points(p->friction_keys, p->friction_values, 1, p->friction_count);
        store_friction(t, tile, p->friction_count, p->friction_values, p->friction_keys);
    } else {
        // A tile without friction lines gets a single point, value 1 at key 1, because an empty
        // curve would start with the end mark.
        const float value = 1.0f, key = 1.0f;
        store_friction(t, tile, 1, &value, &key);
    }
    if (p->roll_count > 0) {
        sort_points(p->roll_keys, &p->roll_values[0][0], 2, p->roll_count);
        store_roll(t, tile, p->roll_count, p->roll_values, p->roll_keys);
    } else {
        const float value[1][2] = {{5.0f, 15.0f}};
        const float key = 1.0f;
        store_roll(t, tile, 1, value, &key);
    }
    for (int32_t k = 0; k < particle_types_per_tile; k++)
        t->particle_types[tile][k] = p->particles[k];
    t->erosion[tile] = p->erosion;
    names[tile] = p->name;
    // The names array owns the string from here on. Without this the reset_pending that follows
    // would free it while finish_tile_codes still needs it.
    p->name = NULL;
    t->tile_count++;
}

// Next token of a roost line: separators blank, tab, CR, LF, FF and 0x08;
// a double quote starts a span copied as it is up to the next quote.
const char *next_token(const char *text, char *token, size_t size)
{
    // Splits off one token and returns where the next search starts, or NULL when only separators
    // are left. The caller passes the returned pointer back in.
    auto separator = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\b';
    };
    while (*text && separator(*text))
        text++;
    if (!*text)
        return NULL;
    size_t length = 0;
    while (*text && !separator(*text)) {
        // Quotes may open anywhere in a token and are not copied: texture="my dir/a.png" yields
        // texture=my dir/a.png. A quote that is never closed runs to the end of the text.
        if (*text == '"') {
            text++;
            while (*text && *text != '"') {
                // Characters that do not fit are dropped but still passed over, so the tail of a
                // long token does not come back as a token of its own. One byte stays free for the
                // terminator.
                if (length + 1 < size)
                    token[length++] = *text;
                text++;
            }
            if (*text == '"')
                text++;
            // The token goes on after the closing quote until a separator is met.
            continue;
        }
        if (length + 1 < size)
            token[length++] = *text;
        text++;
    }
    token[length] = 0;
    return text;
}

void warn_bad(const char *key)
{
    char message[128];
    snprintf(message, sizeof message, "tileinfo warning: bad %s\n", key);
    console_print(message);
}

// A roost value: a float, or 0 with the key's warning when it does not read.
float roost_number(const char *value, const char *key)
{
    float number;
    if (sscanf(value, "%f", &number) != 1) {
        warn_bad(key);
        return 0.0f;
    }
    return number;
}

// Tries one key=value token against the special keys, then the float, colour and fade tables, and
// stops at the first match. The tables hold member pointers, so a new parameter of one of these
// types needs only a new row.
void apply_roost_token(particle_type *p, const char *token)
{
    struct float_key {
        const char *key;
        float particle_type::*field;
    };
    static const float_key float_keys[] = {
        {"count", &particle_type::count},
        {"dig", &particle_type::dig},
        {"slip_threshold", &particle_type::slip_threshold},
        {"slow_angle", &particle_type::slow_angle},
        {"fast_angle", &particle_type::fast_angle},
        {"slow_speed", &particle_type::slow_speed},
        {"fast_speed", &particle_type::fast_speed},
        {"size", &particle_type::size},
        {"grow", &particle_type::grow},
        {"drag", &particle_type::drag},
        {"vscale", &particle_type::vscale},
        {"randomize", &particle_type::randomize},
    };
    struct byte_key {
        const char *key;
        uint8_t particle_type::*field;
    };
    static const byte_key colour_keys[] = {
        {"r", &particle_type::r}, {"g", &particle_type::g}, {"b", &particle_type::b}, {"a", &particle_type::a}};
    struct fade_key {
        const char *key;
        int8_t particle_type::*field;
    };
    static const fade_key fade_keys[] = {{"fade_r", &particle_type::fade_r},
                                         {"fade_g", &particle_type::fade_g},
                                         {"fade_b", &particle_type::fade_b},
                                         {"fade_a", &particle_type::fade_a}};

    // The '=' has to follow the key directly, so "r" does not match "randomize=15" and the order
    // of the tables does not matter.
    auto value_of = [token](const char *key) -> const char * {
        size_t length = strlen(key);
        if (strncmp(token, key, length) == 0 && token[length] == '=')
            return token + length + 1;
        return NULL;
    };
    const char *value;
    if ((value = value_of("texture"))) {
        p->texture = is_game_data_name(value) ? (int32_t)load_texture(value) : 0;
        return;
    }
    // Only a non-zero number changes the kind. splash=0 or an unreadable value leaves it as it is,
    // without a warning.
    if ((value = value_of("splash"))) {
        float number;
        if (sscanf(value, "%f", &number) == 1 && number != 0.0f)
            p->kind = 2;
        return;
    }
    for (const float_key &k : float_keys)
        if ((value = value_of(k.key))) {
            p->*k.field = roost_number(value, k.key);
            return;
        }
    for (const byte_key &k : colour_keys)
        if ((value = value_of(k.key))) {
            // Colours wrap instead of clamping: 255 stays 255, but 300 becomes 44.
            p->*k.field = low_byte(roost_number(value, k.key));
            return;
        }
    for (const fade_key &k : fade_keys)
        if ((value = value_of(k.key))) {
            // Given per second, stored per tick.
            double per_tick = (double)(roost_number(value, k.key) * (1.0f / 128.0f));
            // -512 per second is -4 per tick; low_byte gives 252, which is -4 again as a signed
            // byte. The fraction is cut off, so a rate between -128 and 128 per second becomes 0.
            p->*k.field = (int8_t)low_byte(per_tick);
            return;
        }
    char message[96];
    // The token is cut to 40 characters so that the whole message fits the buffer.
    snprintf(message, sizeof message, "tileinfo warning: unknown roost parameter '%.40s'\n", token);
    console_print(message);
}

// Each roost line fills the next particle slot of the tile and switches it on with the defaults,
// even when the line has no parameters.
void parse_roost(pending_tile *p, const char *argument)
{
    if (p->roost_count >= particle_types_per_tile) {
        console_print("tileinfo warning: too many roost types\n");
        return;
    }
    particle_type *type = &p->particles[p->roost_count++];
    default_particle_type(type, 1);
    // As large as the line buffer the argument comes from, so no token is cut short.
    char token[line_size];
    while ((argument = next_token(argument, token, sizeof token)))
        apply_roost_token(type, token);
}

// The tile's name for its code: the last path element, a leading '@' dropped first.
const char *tile_base_name(const char *name)
{
    // "@tiles/dirt.png" becomes "dirt.png". The result points into `name` and lives no longer than
    // it does.
    if (name[0] == '@')
        name++;
    const char *slash = strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// First tile whose name is `prefix` (length characters) followed by a '.'.
int32_t find_tile_prefix(const char *prefix, size_t length, const char *const *names, int32_t count)
{
    for (int32_t k = 0; k < count; k++) {
        const char *other = names[k];
        // The '.' has to come right after the prefix, so "dirt" finds "dirt.png" but not
        // "dirt2.png". NULL names are skipped, and the lowest index wins when names repeat.
        if (other && strncmp(other, prefix, length) == 0 && other[length] == '.')
            return k;
    }
    return -1;
}

} // namespace

char *split_keyword_line(char *line, const char *leading, char **argument)
{
    char *key = line + strspn(line, leading);
    char *end = key + strcspn(key, " \t\r\n");
    char *rest = end + strspn(end, " \t");
    // The argument is found and cut before the key is terminated, because strspn would stop at a
    // terminator placed there first.
    rest[strcspn(rest, "\r\n")] = 0;
    *end = 0;
    *argument = end == rest ? end : rest;
    return key;
}

// Reads a name as material-altN or material-material-mask. With dirt at index 2 and grass at 5,
// "dirt-grass-0110.png" gives 2 << 16 | 5 << 8 | 6, so the corners of bits 1 and 2 are grass and
// the others dirt. -1 means the name refers to no known tile.
int32_t match_tile_name(const char *name, const char *const *names, int32_t count)
{
    if (!name)
        return -1;
    const char *dash = strchr(name, '-');
    if (!dash)
        return -1;
    int32_t a = find_tile_prefix(name, (size_t)(dash - name), names, count);
    if (a < 0)
        return -1;
    const char *rest = dash + 1;
    // A variant has one material at every corner, so the index goes into both bytes:
    // "dirt-alt1.png" with dirt at 2 gives 2 << 16 | 2 << 8. This is tested before the second
    // dash, which such a name need not have.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return a << 16 | a << 8;
    const char *dash2 = strchr(rest, '-');
    // The first material is known but the second is not. -256 differs from -1, so
    // finish_tile_codes stores it unchanged, and tile_corner_materials then reads 255 at every
    // corner.
    if (!dash2)
        return -256;
    int32_t b = find_tile_prefix(rest, (size_t)(dash2 - rest), names, count);
    if (b < 0)
        return -256;
    int32_t mask = 0;
    for (int k = 1; k <= 4; k++) {
        // A name that ends early is caught here too, since its terminator is neither digit; the
        // loop therefore does not read past the end. The code then has no corner bits set and
        // stands for the first material alone.
        char c = dash2[k];
        if (c != '0' && c != '1')
            return a << 16 | b << 8;
        // The first digit ends up in bit 3 and the last in bit 0, so 0110 gives 6.
        mask = mask << 1 | (c - '0');
    }
    return a << 16 | b << 8 | mask;
}

// Call this before a reader: they append at tile_count, and finish_tile_codes works out the codes
// again from index 0. Particle types are zeroed here, unlike in reset_pending, which fills in the
// defaults.
void reset_tile_table(terrain *t)
{
    for (int32_t k = 0; k < tile_table_size; k++) {
        t->tile_textures[k] = 0;
        t->tile_images[k] = NULL;
        t->tile_image_widths[k] = t->tile_image_heights[k] = 0;
        t->tile_codes[k] = 0;
        t->friction[k] = friction_curve{};
        t->roll_resist[k] = roll_resist_curve{};
        for (particle_type &p : t->particle_types[k])
            p = particle_type{};
        t->erosion[k] = default_erosion;
    }
    t->tile_count = 0;
}

// Codes of every tile from the names kept while reading; frees the names.
static void finish_tile_codes(terrain *t, char **names)
{
    const char *base[tile_table_size];
    for (int32_t k = 0; k < t->tile_count; k++)
        base[k] = names[k] ? tile_base_name(names[k]) : NULL;
    // Runs once every base name is known, so a transition finds its materials wherever they stand
    // in the list.
    for (int32_t k = 0; k < t->tile_count; k++) {
        int32_t code = match_tile_name(base[k], base, t->tile_count);
        // A tile that refers to no other is its own material at every corner: index 3 gives 3 <<
        // 16 | 3 << 8.
        t->tile_codes[k] = code == -1 ? (k << 16 | k << 8) : code;
    }
    // `base` points into these strings, so they are freed only after the last comparison.
    for (int32_t k = 0; k < t->tile_count; k++) {
        free(names[k]);
        names[k] = NULL;
    }
}

int parse_tileinfo(terrain *t, stream *s)
{
    char *names[tile_table_size] = {};
    pending_tile p{};
    reset_pending(&p);
    char line[line_size];
    // The table is tested first, so a full one ends the read without taking another line from the
    // stream.
    while (t->tile_count < tile_table_size && stream_gets(s, line, sizeof line)) {
        char *argument;
        char *keyword = split_keyword_line(line, " \t\r\n", &argument);
        if (!*keyword)
            continue;

        if (strcmp(keyword, "texture") == 0) {
            free(p.name);
            // The argument lies in the line buffer, which the next line overwrites, so the name
            // needs its own copy.
            p.name = strdup(argument);
            if (!p.name)
                fatal_out_of_memory();
            load_tile_texture(t, argument, &p.texture, &p.image, &p.image_width, &p.image_height);
        } else if (strcmp(keyword, "friction") == 0) {
            float a, b;
            if (sscanf(argument, "%f %f", &a, &b) != 2) {
                console_print("tileinfo warning: bad friction parameters\n");
            } else if (p.friction_count >= curve_points) {
                console_print("tileinfo warning: too many friction points\n");
            } else {
                // Negative values become 0, and so does NaN, because every comparison with it is
                // false.
                p.friction_values[p.friction_count] = a > 0.0f ? a : 0.0f;
                // A key of 0 would end the stored curve at this point, so zero, negative and NaN
                // keys are raised to the smallest allowed one.
                p.friction_keys[p.friction_count] = b > min_curve_key ? b : min_curve_key;
                p.friction_count++;
            }
        } else if (strcmp(keyword, "roll_resist") == 0) {
            float a, b, c;
            if (sscanf(argument, "%f %f %f", &a, &b, &c) != 3) {
                console_print("tileinfo warning: bad roll_resist parameters\n");
            } else if (p.roll_count >= curve_points) {
                console_print("tileinfo warning: too many roll_resist points\n");
            } else {
                p.roll_values[p.roll_count][0] = a > 0.0f ? a : 0.0f;
                p.roll_values[p.roll_count][1] = b > 0.0f ? b : 0.0f;
                p.roll_keys[p.roll_count] = c > min_curve_key ? c : min_curve_key;
                p.roll_count++;
            }
        } else if (strcmp(keyword, "roost") == 0) {
            parse_roost(&p, argument);
        } else if (strncmp(keyword, "erode_", 6) == 0) {
            static const char *const keys[8] = {"erode_depth",  "erode_lower",     "erode_upper",
                                                "erode_displacement", "erode_radius", "erode_max_slope",
                                                "erode_off_speed", "erode_on_speed"};
            // Runs parallel to `keys`: entry k of one belongs to entry k of the other, so the two
            // change together.
            float *fields[8] = {&p.erosion.depth,     &p.erosion.lower,     &p.erosion.upper,
                                &p.erosion.displacement, &p.erosion.radius, &p.erosion.max_slope,
                                &p.erosion.off_speed, &p.erosion.on_speed};
            int k = 0;
            while (k < 8 && strcmp(keyword, keys[k]) != 0)
                k++;
            if (k == 8) {
                char message[1024];
                snprintf(message, sizeof message, "tileinfo warning: Unknown identifier '%.950s'\n", keyword);
                console_print(message);
            } else {
                float value;
                // A value that does not read leaves the field as it was, either the default or an
                // earlier line's value.
                if (sscanf(argument, "%f", &value) == 1)
                    *fields[k] = value;
                else
                    warn_bad(keys[k]);
            }
        } else if (strcmp(keyword, "addtile") == 0) {
            // Settings gathered since the last addtile go into this tile only; the reset makes the
            // next one start from the defaults.
            store_tile(t, &p, names);
            reset_pending(&p);
        } else {
            char message[1024];
            snprintf(message, sizeof message, "tileinfo warning: Unknown identifier '%.950s'\n", keyword);
            console_print(message);
        }
    }
    // Settings that no addtile followed do not enter the table, and their name is released here.
    free(p.name);
    finish_tile_codes(t, names);
    return 1;
}

void parse_texturelist(terrain *t, stream *s)
{
    char *names[tile_table_size] = {};
    char line[line_size - 1];
    while (t->tile_count < tile_table_size && stream_gets(s, line, sizeof line)) {
        char *text = line;
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\f' || *text == '\v')
            text++;
        if (!*text)
            continue;
        float friction = 1.0f, roll_a = 5.0f, roll_b = 15.0f;
        int used = 0;
        float a, b, c;
        // The three numbers count only together; otherwise the whole line is the name and the
        // defaults stay. %n is not part of the result: "0.8 4 12 dirt.png" returns 3 with `used`
        // at 8, just before the blank.
        if (sscanf(text, "%f %f %f%n", &a, &b, &c, &used) == 3) {
            friction = a;
            roll_a = b;
            roll_b = c;
            text += used;
            while (*text == ' ' || *text == '\t')
                text++;
        }
        size_t length = strlen(text);
        if (length > 0 && text[length - 1] == '\n')
            text[--length] = 0;
        // Two bytes more than the text, for the '@' in front and the terminator that memcpy takes
        // along.
        char *name = (char *)xmalloc(length + 2);
        name[0] = '@';
        memcpy(name + 1, text, length + 1);

        pending_tile p{};
        reset_pending(&p);
        p.name = name;
        load_tile_texture(t, name, &p.texture, &p.image, &p.image_width, &p.image_height);
        p.friction_count = 1;
        p.friction_values[0] = friction;
        p.friction_keys[0] = 1.0f;
        p.roll_count = 1;
        p.roll_values[0][0] = roll_a;
        p.roll_values[0][1] = roll_b;
        p.roll_keys[0] = 1.0f;
        // A texturelist has no roost settings, so each tile gets one default particle type,
        // switched on.
        default_particle_type(&p.particles[0], 1);
        p.roost_count = 1;
        store_tile(t, &p, names);
    }
    finish_tile_codes(t, names);
}
