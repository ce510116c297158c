// The rider information text: bike, graphics, number and name of one rider,
// as the client sends its own and the server tells of each slot.
#include "net/net_local.h"

#include <cstdio>
#include <cstring>

// Turns rider information into one text and back: five fields split by bars, then a line for the
// number and a line for the name. The building half asks a hook for the local rider's values; the
// parsing half cuts a received text into one slot's buffers and points that slot's entry at them.
// A later parse of the same slot overwrites those buffers in place, so a pointer taken earlier
// then shows the new text.
slot_rider_info slot_riders[rider_slot_count];

namespace {

// Each slot's texts live in its own buffers, so whatever the server sends
// takes no more memory than this.
struct slot_texts {
    char bike[256], body_graphics[256], bike_graphics[256], wheel_graphics[256], head_graphics[256];
    // Holds three characters and the terminator: "1234" is kept as "123".
    char number[4];
    char name[64];
};
slot_texts slot_text_store[rider_slot_count];

// Copy [begin, end) into a buffer of `size`, cut to fit; the stored text.
const char *keep_text(char *buffer, size_t size, const char *begin, const char *end)
{
    // `size` must be at least 1, or `size - 1` wraps and the cut no longer limits anything.
    size_t length = (size_t)(end - begin);
    if (length > size - 1)
        length = size - 1;
    memcpy(buffer, begin, length);
    buffer[length] = 0;
    return buffer;
}

// Graphics names reach the texture loader: only names of the game data.
const char *keep_graphics(char *buffer, size_t size, const char *begin, const char *end)
{
    keep_text(buffer, size, begin, end);
    // The uncut length is tested too, because a name cut to fit could match a different indexed
    // one. With 256 bytes, 255 characters can pass and 256 give null.
    return (size_t)(end - begin) < size && is_indexed_data_name(buffer) ? buffer : nullptr;
}

const char *or_empty(const char *text)
{
    return text ? text : "";
}

} // namespace

int32_t build_rider_info(char *buffer, int32_t size)
{
    if (size <= 0)
        return 0;
    slot_rider_info mine = {};
    if (net_hooks.local_rider_info)
        net_hooks.local_rider_info(&mine);
    const char *texts[7] = {or_empty(mine.bike),          or_empty(mine.body_graphics),
                            or_empty(mine.bike_graphics), or_empty(mine.wheel_graphics),
                            or_empty(mine.head_graphics), or_empty(mine.number),
                            or_empty(mine.name)};
    size_t total = 0;
    for (const char *t : texts)
        total += strlen(t);
    // The 7 is four bars, two newlines and the terminator: with size 100, 93 characters of text
    // still fit the long form, and 94 switch to the short one without graphics.
    if (total + 7 > (size_t)size)
        snprintf(buffer, (size_t)size, "%s\n%s\n%s", texts[0], texts[5], texts[6]);
    else
        snprintf(buffer, (size_t)size, "%s|%s|%s|%s|%s\n%s\n%s", texts[0], texts[1], texts[2], texts[3],
                 texts[4], texts[5], texts[6]);
    // Measured from the buffer because snprintf returns the uncut length, which may exceed what
    // was written.
    return (int32_t)strlen(buffer);
}

void parse_rider_info(int32_t slot, const char *text)
{
    if (slot < 0 || slot >= rider_slot_count)
        return;
    slot_texts &store = slot_text_store[slot];
    slot_rider_info &info = slot_riders[slot];
    // Reset first, so a text that stops early leaves the later fields at their defaults instead of
    // the previous rider's.
    info = slot_rider_info{};

    const char *line_end = strchr(text, '\n');
    if (!line_end)
        line_end = text + strlen(text);
    const char *field = text;
    // A sixth field is ignored. After a trailing bar, as in "a|", `field` equals `line_end` and
    // the second field is stored empty.
    for (int32_t k = 0; k < 5 && field <= line_end; k++) {
        const char *bar = (const char *)memchr(field, '|', (size_t)(line_end - field));
        const char *end = bar ? bar : line_end;
        switch (k) {
        case 0: info.bike = keep_text(store.bike, sizeof store.bike, field, end); break;
        case 1: info.body_graphics = keep_graphics(store.body_graphics, sizeof store.body_graphics, field, end); break;
        case 2: info.bike_graphics = keep_graphics(store.bike_graphics, sizeof store.bike_graphics, field, end); break;
        case 3: info.wheel_graphics = keep_graphics(store.wheel_graphics, sizeof store.wheel_graphics, field, end); break;
        case 4: info.head_graphics = keep_graphics(store.head_graphics, sizeof store.head_graphics, field, end); break;
        }
        if (!bar)
            break;
        field = bar + 1;
    }
    if (!*line_end)
        return;

    const char *number = line_end + 1;
    const char *number_end = strchr(number, '\n');
    if (!number_end)
        number_end = number + strlen(number);
    info.number = keep_text(store.number, sizeof store.number, number, number_end);
    if (!*number_end)
        return;

    const char *name = number_end + 1;
    const char *name_end = strchr(name, '\n');
    if (!name_end)
        name_end = name + strlen(name);
    info.name = keep_text(store.name, sizeof store.name, name, name_end);
}

void clear_slot_rider_info()
{
    // Only the entries are reset; the characters stay in their buffers until the next parse of
    // that slot.
    for (slot_rider_info &info : slot_riders)
        info = slot_rider_info{};
}
