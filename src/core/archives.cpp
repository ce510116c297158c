// .saf archives: a text header of "size name" lines ended by a "-" line,
// then the members' data back to back.
#include "core/files_local.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t max_header_line = 1024;

// The name after the size and its one separator, up to the line feed, with
// runs of '/' made one.
char *member_name(const char *start, const char *line_feed)
{
    char *name = (char *)malloc((size_t)(line_feed - start) + 1);
    if (!name)
        return nullptr;
    size_t n = 0;
    for (const char *p = start; p < line_feed; p++) {
        if (*p == '/' && n > 0 && name[n - 1] == '/')
            continue;
        name[n++] = *p;
    }
    name[n] = 0;
    return name;
}

void drop_members(int32_t first)
{
    file_index_entry *entries = (file_index_entry *)file_index.data;
    for (int32_t i = first; i < file_index.count; i++)
        free(entries[i].relative_name);
    file_index.count = first;
}

} // namespace

void read_archive_header(char *path, int32_t number)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return;
    int32_t first = file_index.count;
    int64_t header_length = 0, data_offset = 0;
    bool valid = false, out_of_memory = false;
    char line[max_header_line];
    while (fgets(line, sizeof line, file)) {
        size_t length = strlen(line);
        // Too long, or the file ends inside the header (also a zero byte in a line).
        if (length == 0 || line[length - 1] != '\n')
            break;
        header_length += (int64_t)length;
        if (strcmp(line, "-\n") == 0) {
            valid = true;
            break;
        }
        char *end;
        errno = 0;
        int64_t size = strtoll(line, &end, 10);
        // A negative or overflowing size would place every later member wrongly.
        if (end == line || errno == ERANGE || size < 0 || size > INT64_MAX / 2 - data_offset)
            break;
        if (!out_of_memory) {
            const char *name_start = *end == '\n' ? end : end + 1;
            char *name = member_name(name_start, line + length - 1);
            // Without memory for a name the rest of the header adds nothing.
            out_of_memory = name == nullptr;
            file_index_entry record{path, name, data_offset, size, number};
            if (name && !growable_append(&file_index, &record))
                free(name);
        }
        data_offset += size;
    }
    fclose(file);
    if (!valid) {
        drop_members(first);
        return;
    }
    // Data begin after the whole header.
    file_index_entry *entries = (file_index_entry *)file_index.data;
    for (int32_t i = first; i < file_index.count; i++)
        entries[i].offset += header_length;
}
