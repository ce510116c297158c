// Allocation, heap sort, string interning and file-name helpers.
#include "core/core.h"

#include <cstdlib>
#include <cstring>

// The audio device and window are closed before the error box is shown, and both pointers are
// cleared so that a second call would not close them twice. It ends in exit, so callers go on
// without handling a failed allocation.
void fatal_out_of_memory()
{
    if (audio_out) {
        close_audio(audio_out);
        audio_out = nullptr;
    }
    if (main_window) {
        close_gl_window(main_window);
        main_window = nullptr;
    }
    show_error_box("Error", "Out of virtual memory");
    exit(1);
}

// The caller owns the block and may use it without a null check. A size of 0 is raised to 1,
// because malloc(0) may return null, which would look like exhausted memory.
void *xmalloc(size_t size)
{
    void *block = malloc(size ? size : 1);
    if (!block)
        fatal_out_of_memory();
    return block;
}

namespace {

void swap_bytes(char *a, char *b, int32_t size)
{
    for (int32_t i = 0; i < size; i++) {
        char t = a[i];
        a[i] = b[i];
        b[i] = t;
    }
}

// Restores the max-heap over the first n elements when a alone may be out of place; the subtrees
// below it must already be heaps. The larger child, at 2a+1 or 2a+2, moves up until neither child
// is greater.
void sift_down(char *base, int32_t a, int32_t n, int32_t size, int (*compare)(const void *, const void *))
{
    int32_t b = 2 * a + 1;
    while (b < n) {
        if (b + 1 < n && compare(base + (size_t)(b + 1) * size, base + (size_t)b * size) > 0)
            b++;
        if (compare(base + (size_t)b * size, base + (size_t)a * size) <= 0)
            return;
        swap_bytes(base + (size_t)a * size, base + (size_t)b * size, size);
        a = b;
        b = 2 * b + 1;
    }
}

growable_array intern_table;

} // namespace

// Sorts in place, ascending by compare; equal elements may change order. The heap is built from
// the last parent up, index 1 for 5 elements, then the greatest goes repeatedly to the end of the
// shrinking heap.
void heap_sort(void *base, int32_t count, int32_t element_size, int (*compare)(const void *, const void *))
{
    char *bytes = (char *)base;
    for (int32_t a = count / 2 - 1; a >= 0; a--)
        sift_down(bytes, a, count, element_size, compare);
    for (int32_t n = count; n > 0;) {
        n--;
        swap_bytes(bytes, bytes + (size_t)n * element_size, element_size);
        sift_down(bytes, 0, n, element_size, compare);
    }
}

// Equal texts give the same pointer, so interned strings can be compared by address. The search is
// linear, and callers must not free the result.
const char *intern_string(const char *text)
{
    if (!intern_table.data && !growable_init(&intern_table, sizeof(char *)))
        fatal_out_of_memory();
    char **strings = (char **)intern_table.data;
    for (int32_t i = 0; i < intern_table.count; i++)
        if (strcmp(strings[i], text) == 0)
            return strings[i];
    size_t length = strlen(text);
    char *copy = (char *)xmalloc(length + 1);
    memcpy(copy, text, length + 1);
    growable_append(&intern_table, &copy);
    return copy;
}

bool name_ends_with(const char *text, const char *suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    return n >= m && strcmp(text + n - m, suffix) == 0;
}

bool is_plain_file_name(const char *name)
{
    if (!name || !name[0] || name[0] == '.')
        return false;
    for (const char *c = name; *c; c++) {
        // Unsigned, so that bytes from 128 up, as in UTF-8 names, are not taken for control
        // characters.
        unsigned char b = (unsigned char)*c;
        if (b < 32 || b == 127 || b == '/' || b == '\\' || b == ':')
            return false;
    }
    return true;
}

// Returns a new block the caller must free, or null when the name lacks the old suffix. "a.png"
// with ".png" and ".info" keeps a stem of 1 and gives "a.info".
char *replace_name_suffix(const char *name, const char *old_suffix, const char *new_suffix)
{
    size_t name_length = strlen(name);
    size_t old_length = strlen(old_suffix);
    if (old_length > name_length || strcmp(name + name_length - old_length, old_suffix) != 0)
        return nullptr;
    size_t stem = name_length - old_length;
    size_t new_length = strlen(new_suffix);
    char *result = (char *)xmalloc(stem + new_length + 1);
    memcpy(result, name, stem);
    memcpy(result + stem, new_suffix, new_length + 1);
    return result;
}

// Base "a/x.png", variant "b/y-red-2.png" and suffix ".tga" give "a/x-red.tga": the middle runs
// from the first hyphen up to the second. The caller frees the result.
char *build_variant_name(const char *base_path, const char *variant_name, const char *suffix)
{
    const char *dot = strrchr(base_path, '.');
    // A slash after the last dot means the dot belongs to a directory, so the file has no
    // extension to replace.
    if (!dot || strchr(dot, '/'))
        return nullptr;
    const char *slash = strrchr(variant_name, '/');
    const char *file_part = slash ? slash + 1 : variant_name;
    const char *first = strchr(file_part, '-');
    if (!first)
        return nullptr;
    const char *second = strchr(first + 1, '-');
    if (!second)
        return nullptr;
    size_t stem = (size_t)(dot - base_path);
    size_t middle = (size_t)(second - first);
    size_t suffix_length = strlen(suffix);
    char *result = (char *)xmalloc(stem + middle + suffix_length + 1);
    memcpy(result, base_path, stem);
    memcpy(result + stem, first, middle);
    memcpy(result + stem + middle, suffix, suffix_length + 1);
    return result;
}
