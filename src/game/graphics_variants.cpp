// The looks a rider can choose: texture files found by their name prefix
// among the data files, one list per appearance choice, and the prefix of
// each bike's graphics.
#include "game/game.h"

#include "core/files.h"

#include <cstdlib>
#include <cstring>

namespace {

// One prefix per option of the Bike choice, in its order; the 50 cc bikes
// share the 125 graphics.
const struct {
    // Bikes may share a prefix, as the three crf250 years before 2010 do. The closing dash
    // matters: without it "450sxf" would also match files starting with "450sxfv2013-".
    const char *bike, *prefix;
} bike_prefixes[] = {
    {"450sxf(2013)", "450sxfv2013-"}, {"crf450(2013)", "crf450v2013-"}, {"kx450f(2013)", "kx450f-"},
    {"rmz450(2013)", "rmz450-"},      {"yz450f(2013)", "yz450f-"},      {"350sxf(2013)", "350sxfv2013-"},
    {"450sxf(2011)", "450sxf-"},      {"crf450(2011)", "crf450-"},      {"kx450f(2011)", "kx450f-"},
    {"rmz450(2011)", "rmz450-"},      {"yz450f(2011)", "yz450f-"},      {"350sxf(2011)", "350sxf-"},
    {"250sx(2012)", "250sx-"},        {"cr250(2007)", "cr250-"},        {"kx250(2006)", "kx250-"},
    {"rm250(2008)", "rm250-"},        {"yz250(2012)", "yz250-"},        {"250sxf(2013)", "250sxfv2013-"},
    {"crf250(2013)", "crf250v2010-"}, {"kx250f(2013)", "kx250fv2013-"}, {"rmz250(2013)", "rmz250v2010-"},
    {"yz250f(2013)", "yz250fv2010-"}, {"250sxf(2009)", "250sxf-"},      {"crf250(2009)", "crf250-"},
    {"kx250f(2009)", "kx250f-"},      {"rmz250(2009)", "rmz250-"},      {"yz250f(2009)", "yz250f-"},
    {"crf250(2008)", "crf250-"},      {"kx250f(2008)", "kx250f-"},      {"rmz250(2008)", "rmz250-"},
    {"yz250f(2008)", "yz250f-"},      {"crf250(2007)", "crf250-"},      {"kx250f(2007)", "kx250f-"},
    {"rmz250(2007)", "rmz250-"},      {"yz250f(2007)", "yz250f-"},      {"yz250f_se(2006)", "yz250f_se-"},
    {"125sx", "125sx-"},              {"cr125", "cr125-"},              {"kx125", "kx125-"},
    {"rm125", "rm125-"},              {"yz125", "yz125-"},              {"rs50cr", "cr125-"},
    {"rs50kx", "kx125-"},             {"rs50rm", "rm125-"},             {"rs50yz", "yz125-"},
};
// Adding or dropping a row stops the build until this count is changed too. It does not check the
// order or the names.
static_assert(sizeof bike_prefixes / sizeof bike_prefixes[0] == 45);

// The element is the pointer itself, hence the address of text; a null text is a valid entry.
void append_or_die(growable_array *list, const char *text)
{
    if (!growable_append(list, &text))
        fatal_out_of_memory();
}

// Null data marks a list not yet set up, so a new list must start zeroed. A used one keeps its
// storage and only its count goes back to 0.
void make_empty(growable_array *list)
{
    if (!list->data && !growable_init(list, sizeof(const char *)))
        fatal_out_of_memory();
    list->count = 0;
}

// The interned copy of `length` characters of `text` after `before`.
const char *intern_part(const char *before, const char *text, size_t length)
{
    size_t head = strlen(before);
    // A scratch buffer, needed because the wanted characters may end in the middle of text,
    // without a terminator. It is freed once the text is interned.
    char *copy = (char *)xmalloc(head + length + 1);
    memcpy(copy, before, head);
    memcpy(copy + head, text, length);
    copy[head + length] = '\0';
    const char *interned = intern_string(copy);
    free(copy);
    if (!interned)
        fatal_out_of_memory();
    return interned;
}

} // namespace

// Both lists grow in step, so one index picks a path and its name. With prefix "kx450f-", the file
// "dir/kx450f-red.png" adds the path "@dir/kx450f-red.png" and the name "red". Variants keep the
// order of the listing, and a null listing leaves only the default.
void list_graphics_variants_in(growable_array *paths, growable_array *names, const char *prefix,
                               char *const *listing)
{
    make_empty(paths);
    make_empty(names);
    // Option 0 is always the built-in look.
    append_or_die(paths, nullptr);
    append_or_die(names, "default");
    if (!prefix)
        return;
    size_t prefix_length = strlen(prefix);
    for (int32_t i = 0; listing && listing[i]; i++) {
        const char *name = listing[i];
        // The last two endings also end in ".png", so they must be ruled out separately or they
        // would be offered as variants.
        if (!name_ends_with(name, ".png") || name_ends_with(name, "_norm.png") || name_ends_with(name, "_spec.png"))
            continue;
        // The prefix is compared with the part after the last slash, so a folder name cannot
        // match; the path keeps the whole name.
        const char *slash = strrchr(name, '/');
        const char *file = slash ? slash + 1 : name;
        if (strncmp(file, prefix, prefix_length) != 0)
            continue;
        // The ".png" must follow the prefix, not overlap it.
        size_t file_length = strlen(file);
        if (file_length < prefix_length + 4)
            continue;
        const char *variant = file + prefix_length;
        // The length check above keeps this unsigned subtraction from wrapping. "kx450f-red.png"
        // gives 14 - 7 - 4 = 3, while "kx450f-.png" gives 0 and an empty name.
        size_t variant_length = file_length - prefix_length - 4;
        append_or_die(paths, intern_part("@", name, strlen(name)));
        append_or_die(names, intern_part("", variant, variant_length));
    }
}

void list_graphics_variants(growable_array *paths, growable_array *names, const char *prefix)
{
    list_graphics_variants_in(paths, names, prefix, list_file_names());
}

// The match is exact, including case and the year in brackets. A null or unknown name gives null,
// which the list functions turn into a list with only "default".
const char *bike_graphics_prefix(const char *bike_name)
{
    for (const auto &b : bike_prefixes)
        if (bike_name && strcmp(b.bike, bike_name) == 0)
            return b.prefix;
    return nullptr;
}
