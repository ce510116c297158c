// Search folders, the file index, name lookup, the user folder and the data
// pack check.
#include "core/files_local.h"

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#ifndef KR_DATA_PACK_DIGEST
#define KR_DATA_PACK_DIGEST "0000000000000000000000000000000000000000"
#endif

// Filled once, on demand: the folders are scanned, then the .saf files found there add their
// members. It ends up ordered by number, which makes a search from the front prefer folders over
// archives and lower numbers over higher.
growable_array file_index;
char **file_names;
const char *data_pack_digest = KR_DATA_PACK_DIGEST;

namespace {

// Folder 0 the user folder (when there is one), then the game data; NULL-terminated.
char *search_folders[3];
int32_t search_folder_count;
bool have_user_folder;
bool folders_built;
bool index_built;

constexpr int32_t max_folder_path = 1023;

void add_folder(char *folder)
{
    if (folder)
        search_folders[search_folder_count++] = folder;
}

void build_search_folders()
{
    // Set before the work, so an attempt that finds no folder is not repeated.
    folders_built = true;
    char buffer[4096];
    if (get_user_data_folder(buffer, sizeof buffer)) {
        char *user = join_path(buffer, "/Kestrun/");
        // Tells whether slot 0 is the user folder; without one, the game data folder moves into
        // slot 0.
        have_user_folder = user != nullptr;
        add_folder(user);
    }
    const char *home = getenv("KR_HOME");
    if (home && *home) {
        add_folder(join_path(home, "/"));
    } else if (get_program_file(buffer, sizeof buffer)) {
        char *slash = strrchr(buffer, '/');
        if (slash) {
            *slash = 0;
            add_folder(join_path(buffer, "/"));
        }
    }
    search_folders[search_folder_count] = nullptr;
}

// A directory on the way down, to keep links from leading back into it.
struct folder_identity {
    // Device and inode together identify a directory whatever path or link led to it.
    dev_t device;
    ino_t inode;
};

// Each entry owns its full path, and its relative name points into that same block. The prefix
// length stays that of the top folder through the recursion: for "/a/" it is 3, so "/a/b/c.txt" is
// indexed as "b/c.txt".
void scan_folder(const char *folder, size_t prefix_length, int32_t number,
                 std::vector<folder_identity> &ancestors)
{
    DIR *dir = opendir(folder);
    if (!dir)
        return;
    size_t folder_length = strlen(folder);
    while (struct dirent *entry = readdir(dir)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        size_t name_length = strlen(entry->d_name);
        char *path = (char *)malloc(folder_length + name_length + 2);
        if (!path)
            break;
        memcpy(path, folder, folder_length);
        path[folder_length] = '/';
        memcpy(path + folder_length + 1, entry->d_name, name_length + 1);

        struct stat info;
        // stat follows links, so a linked folder is entered and a dangling link is skipped.
        if (stat(path, &info) != 0) {
            free(path);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            bool loop = false;
            // Only the directories above this one are compared, so a folder linked from two
            // separate places is indexed under both names.
            for (const folder_identity &a : ancestors)
                loop |= a.device == info.st_dev && a.inode == info.st_ino;
            if (!loop) {
                ancestors.push_back({info.st_dev, info.st_ino});
                scan_folder(path, prefix_length, number, ancestors);
                ancestors.pop_back();
            }
            free(path);
            continue;
        }
        // Only regular files: a FIFO or device would block or make no sense.
        if (!S_ISREG(info.st_mode)) {
            free(path);
            continue;
        }
        file_index_entry record{path, path + prefix_length, 0, (int64_t)info.st_size, number};
        if (!growable_append(&file_index, &record))
            free(path);
    }
    closedir(dir);
}

// Equal names end up side by side with the lowest number first, which the removal of duplicates in
// build_file_index needs.
int compare_by_name(const void *a, const void *b)
{
    const file_index_entry *x = (const file_index_entry *)a, *y = (const file_index_entry *)b;
    int order = strcmp(x->relative_name, y->relative_name);
    if (order)
        return order;
    return (x->number > y->number) - (x->number < y->number);
}

int compare_by_number(const void *a, const void *b)
{
    const file_index_entry *x = (const file_index_entry *)a, *y = (const file_index_entry *)b;
    if (x->number != y->number)
        return (x->number > y->number) - (x->number < y->number);
    return strcmp(x->relative_name, y->relative_name);
}

file_index_entry *index_entries()
{
    return (file_index_entry *)file_index.data;
}

void sort_index(int (*compare)(const void *, const void *))
{
    heap_sort(file_index.data, file_index.count, file_index.element_size, compare);
}

bool ends_with_saf(const char *name)
{
    // The length test keeps out a file named just ".saf".
    return strlen(name) > 4 && name_ends_with(name, ".saf");
}

} // namespace

const char *get_search_folder(int32_t index)
{
    if (!folders_built)
        build_search_folders();
    if (index < 0 || index >= search_folder_count)
        return nullptr;
    return search_folders[index];
}

// Backslashes become slashes and runs of slashes become one, also across the joint: "/home/a/" and
// "/Kestrun/" give "/home/a/Kestrun/". The result is malloc'd for the caller to free, or NULL when
// a part is NULL or memory runs out.
char *join_path(const char *first, const char *second)
{
    if (!first || !second)
        return nullptr;
    size_t a = strlen(first), b = strlen(second);
    char *joined = (char *)malloc(a + b + 1);
    if (!joined)
        return nullptr;
    size_t n = 0;
    for (size_t i = 0; i < a + b; i++) {
        char c = i < a ? first[i] : second[i - a];
        if (c == '\\')
            c = '/';
        if (c == '/' && n > 0 && joined[n - 1] == '/')
            continue;
        joined[n++] = c;
    }
    joined[n] = 0;
    return joined;
}

void make_parent_folders(const char *path)
{
    size_t length = strlen(path);
    if (length > (size_t)max_folder_path)
        return;
    char prefix[max_folder_path + 1];
    // Starting at 1 skips the root slash. A last part without a slash after it is taken for a file
    // name: "/a/b/c" makes "/a" and "/a/b", while "/a/b/" makes the same two.
    for (size_t i = 1; i < length; i++) {
        if (path[i] != '/' || path[i - 1] == '/')
            continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        // The result is ignored, since the folder usually exists already.
        mkdir(prefix, 0755);
    }
}

int build_file_index()
{
    if (index_built)
        return 1;
    if (!file_index.data && !growable_init(&file_index, sizeof(file_index_entry)))
        return 0;

    std::vector<folder_identity> ancestors;
    for (int32_t number = 0; const char *folder = get_search_folder(number); number++) {
        size_t length = strlen(folder);
        char *top = (char *)malloc(length + 1);
        if (!top)
            continue;
        memcpy(top, folder, length + 1);
        top[length - 1] = 0; // the scan adds its own '/'
        struct stat info;
        if (stat(top, &info) == 0) {
            // The top folder is the first ancestor, so a link back to it is caught too.
            ancestors.assign(1, {info.st_dev, info.st_ino});
            scan_folder(top, length, number, ancestors);
        }
        free(top);
    }
    // readdir gives no fixed order; sorting first makes the archive numbers follow the names.
    sort_index(compare_by_name);

    // Taken before any members are appended, so a .saf inside an archive is not opened as one.
    int32_t loose_count = file_index.count;
    // Archives are numbered after the last folder: with two folders, 0 and 1, the first archive is
    // 2, and a loose file hides a member of the same name.
    int32_t archive_number = search_folder_count;
    for (int32_t i = 0; i < loose_count; i++) {
        // Copied, because read_archive_header appends to this array and its storage may move.
        file_index_entry entry = index_entries()[i];
        if (!ends_with_saf(entry.relative_name))
            continue;
        read_archive_header(entry.full_path, archive_number);
        archive_number++;
    }

    // Sorted again to bring members next to loose files of the same name, so comparing with the
    // last name kept is enough to list each once. The list borrows its strings from the entries.
    sort_index(compare_by_name);
    file_names = (char **)malloc(sizeof(char *) * ((size_t)file_index.count + 1));
    if (!file_names)
        return 0;
    int32_t name_count = 0;
    for (int32_t i = 0; i < file_index.count; i++) {
        char *name = index_entries()[i].relative_name;
        if (name_count == 0 || strcmp(file_names[name_count - 1], name) != 0)
            file_names[name_count++] = name;
    }
    file_names[name_count] = nullptr;

    sort_index(compare_by_number);
    index_built = true;
    return 1;
}

char **list_file_names()
{
    build_file_index();
    return file_names;
}

// The first match in index order wins, ignoring case, and the index must already be built. "a.txt"
// also matches "a.txt.gz", so a compressed file in an earlier folder beats a plain one in a later
// folder; within one folder the plain name sorts first.
const file_index_entry *find_index_entry(const char *name, int *gzip)
{
    size_t length = strlen(name);
    for (int32_t i = 0; i < file_index.count; i++) {
        const file_index_entry *entry = &index_entries()[i];
        const char *candidate = entry->relative_name;
        if (strcasecmp(candidate, name) == 0) {
            *gzip = 0;
            return entry;
        }
        if (strlen(candidate) == length + 3 && strncasecmp(candidate, name, length) == 0 &&
            strcasecmp(candidate + length, ".gz") == 0) {
            *gzip = 1;
            return entry;
        }
    }
    return nullptr;
}

void open_user_folder()
{
    const char *folder = get_search_folder(0);
    if (!have_user_folder || !folder)
        return;
    make_parent_folders(folder);
    size_t length = strlen(folder);
    char *path = (char *)malloc(length + 1);
    if (!path)
        return;
    memcpy(path, folder, length + 1);
    // Stops at one character so that a bare "/" survives.
    while (length > 1 && path[length - 1] == '/')
        path[--length] = 0;
    open_in_file_browser(path);
    free(path);
}

// Looks for zzzz.saf in each folder in turn. A file whose digest differs does not end the search;
// the first match returns 1.
int check_data_pack()
{
    const char *first = get_search_folder(0);
    if (first) {
        make_parent_folders(first);
        char naming[1100];
        // A log name that does not fit is left out rather than cut.
        if (snprintf(naming, sizeof naming, "VELK_LOGFILE=%slastlog.txt", first) <= 1023)
            log_printf("%s", naming);
    }
    for (int32_t i = 0; const char *folder = get_search_folder(i); i++) {
        char path[1100];
        if (snprintf(path, sizeof path, "%szzzz.saf", folder) > 1023)
            continue;
        FILE *file = fopen(path, "rb");
        if (!file)
            continue;
        ripemd160_state state;
        ripemd160_init(&state);
        unsigned char chunk[256];
        size_t total = 0, got;
        // At most 1 MiB is hashed, 4096 full chunks of 256 bytes, so anything beyond that in a
        // larger file does not affect the digest.
        while (total < 0x100000 && (got = fread(chunk, 1, sizeof chunk, file)) > 0) {
            ripemd160_update(&state, chunk, got);
            total += got;
        }
        ripemd160_final(&state);
        fclose(file);
        if (digest_matches_hex(data_pack_digest, state.digest))
            return 1;
    }
    return 0;
}

void reset_file_index_for_tests()
{
    // Must run before search_folder_count is cleared, since that count tells archive members from
    // loose files. An archive's path is freed once, through its own loose entry.
    for (int32_t i = 0; i < file_index.count; i++) {
        file_index_entry &entry = index_entries()[i];
        // Members share their archive's path; loose names point into theirs.
        if (entry.number >= search_folder_count)
            free(entry.relative_name);
        else
            free(entry.full_path);
    }
    growable_free(&file_index);
    free(file_names);
    file_names = nullptr;
    for (int32_t i = 0; i < search_folder_count; i++)
        free(search_folders[i]);
    memset(search_folders, 0, sizeof search_folders);
    search_folder_count = 0;
    have_user_folder = false;
    folders_built = false;
    index_built = false;
}
