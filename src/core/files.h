// Search folders, the file index and .saf archives.
//
// Folder 0 is the user folder (everything the program writes), folder 1 the
// game data. At the first open the index lists every file below them and
// every member of every .saf archive among them, so that "@relative/name"
// resolves to a loose file or an archive member.
#pragma once

#include "core/core.h"

/// One loose file or archive member.
struct file_index_entry {
    /// Loose file: folder + relative name (owned). Member: the archive's
    /// path, shared with the archive's own entry.
    char *full_path;
    /// Loose file: points into full_path after the folder. Member: its own
    /// string, the name as the archive header gives it.
    char *relative_name;
    /// Where the data begin in the file at full_path (0 for loose files).
    int64_t offset;
    /// Byte count of the data.
    int64_t size;
    /// Search folder number of a loose file; archive number of a member
    /// (archives are numbered after the folders).
    int32_t number;
};

/// The index in lookup order: loose files of folder 0, of folder 1, then the
/// members of each archive in archive order. Built once by build_file_index.
extern growable_array file_index;

/// The distinct relative names of the index, sorted by byte order,
/// NULL-terminated. The strings belong to the index.
extern char **file_names;

/// The digest of the data pack's first MiB as 40 hexadecimal digits
/// (build setting KR_DATA_PACK_DIGEST).
extern const char *data_pack_digest;

/// Folder `index` ('/' separators, one trailing '/'), or NULL when there is
/// no such folder. The list is built at the first call.
const char *get_search_folder(int32_t index);

/// first + second with '\' turned into '/' and runs of '/' made one;
/// a new string the caller frees; NULL when an argument is NULL or memory
/// runs out.
char *join_path(const char *first, const char *second);

/// Build the index and the name list the first time; 1, or 0 when the name
/// list cannot be allocated.
int build_file_index();

/// The name list (building the index if needed).
char **list_file_names();

/// The first index entry for `name` in lookup order, ignoring case, also
/// matching name + ".gz"; NULL when none. Sets *gzip when the match is the
/// ".gz" form.
const file_index_entry *find_index_entry(const char *name, int *gzip);

/// Create the user folder with its parents and show it in the file browser.
void open_user_folder();

/// Create the user folder, name the log file lastlog.txt in it, and look for
/// the data pack zzzz.saf in the search folders whose first MiB matches the
/// digest built into the program. 1 when found, 0 otherwise.
int check_data_pack();

/// Create every parent folder of `path` (one mkdir per '/', errors ignored).
void make_parent_folders(const char *path);

/// Forget the search folders and the index so that tests can set the
/// environment again. Not used by the program.
void reset_file_index_for_tests();
