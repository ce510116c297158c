// Opening, closing, reading and writing streams; numbered backups;
// renames and replacing saves.
#include "core/stream_local.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest joined "@" path without its terminator; buffers for one are max_at_path + 1 bytes.
constexpr int32_t max_at_path = 511;
constexpr int32_t backup_chunk = 65536;

// "rb" counts as read-only, "r+b" does not. This decides whether the packed and indexed fallbacks
// may be tried.
bool mode_reads_only(const char *mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

bool mode_writes(const char *mode)
{
    return !strchr(mode, 'r') || strchr(mode, '+');
}

void reset_record(stream *s)
{
    // Members from inflater on are not cleared here, so the two path pointers are set by hand;
    // close_stream frees them. pushed_back is -1 when empty because 0 is a real byte.
    memset(s, 0, offsetof(stream, inflater));
    s->pushed_back = -1;
    s->temporary_path = nullptr;
    s->target_path = nullptr;
}

// Folder + rest of an "@" name; false when it does not fit (a cut path would
// name some other file).
bool at_name_path(char *buffer, const char *folder, const char *rest)
{
    size_t a = strlen(folder), b = strlen(rest);
    if (a + b > max_at_path)
        return false;
    memcpy(buffer, folder, a);
    memcpy(buffer + a, rest, b + 1);
    return true;
}

// fopen that refuses folders, as the file layer has always seen them.
FILE *open_regular(const char *path, const char *mode)
{
    FILE *file = fopen(path, mode);
    if (!file)
        return nullptr;
    struct stat info;
    // Opening a folder for reading can succeed and fail only at the first read, so it is refused
    // here.
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return nullptr;
    }
    return file;
}

// Existing means it can be opened for reading: a folder or an unreadable file counts as absent.
bool file_exists(const char *path)
{
    FILE *probe = open_regular(path, "rb");
    if (!probe)
        return false;
    fclose(probe);
    return true;
}

bool copy_file(const char *from, const char *to)
{
    FILE *in = fopen(from, "rb");
    if (!in)
        return false;
    FILE *out = fopen(to, "wb");
    if (!out) {
        fclose(in);
        return false;
    }
    char *chunk = (char *)xmalloc(backup_chunk);
    bool ok = true;
    for (;;) {
        size_t got = fread(chunk, 1, backup_chunk, in);
        if (got > 0 && fwrite(chunk, 1, got, out) != got) {
            ok = false;
            break;
        }
        // A short read is either the end of the file or an error, and only ferror tells which.
        if (got < (size_t)backup_chunk) {
            ok = !ferror(in);
            break;
        }
    }
    free(chunk);
    fclose(in);
    if (fclose(out) != 0)
        ok = false;
    return ok;
}

// Mode "~...": keep the old file as the first free "path.~N~", then open.
FILE *open_with_backup(const char *path, const char *mode)
{
    // The longest suffix, ".~9999~", adds 7 characters and a terminator, which still fits the
    // 1024-byte buffer.
    if (strlen(path) > 1000)
        return nullptr;
    if (!file_exists(path))
        return fopen(path, mode);
    char backup[1024];
    for (int32_t n = 1; n <= 9999; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (file_exists(backup))
            continue;
        // The old file is copied, not renamed, so modes that append or update still find its
        // contents. If the copy fails, the file is not opened and stays as it was.
        if (!copy_file(path, backup))
            return nullptr;
        return fopen(path, mode);
    }
    return nullptr;
}

size_t read_plain(stream *s, void *buffer, size_t count)
{
    // Keeps a read inside the stream's own range, so an indexed entry does not run on into the
    // data behind it. The caller adds the result to bytes_consumed.
    int64_t left = s->byte_limit - s->bytes_consumed;
    if (left <= 0)
        return 0;
    if ((uint64_t)left < count)
        count = (size_t)left;
    return fread(buffer, 1, count, s->file);
}

// The user folder's path for "@name" (search folder 0), else the name itself.
bool rename_path(char *buffer, const char *name)
{
    if (name[0] != '@') {
        size_t length = strlen(name);
        if (length >= 1024)
            return false;
        memcpy(buffer, name, length + 1);
        return true;
    }
    const char *folder = get_search_folder(0);
    if (!folder)
        return false;
    return at_name_path(buffer, folder, name + 1);
}

// Make a new file next to `path` that no one else has; its name in `temporary`.
int create_temporary(const char *path, char *temporary, size_t size)
{
    for (int32_t attempt = 0; attempt < 100; attempt++) {
        // For process 1234 the first try for "a.cfg" is "a.cfg.tmp1234-0". Staying in the target's
        // folder lets a later rename replace the target on the same file system.
        if (snprintf(temporary, size, "%s.tmp%d-%d", path, (int)getpid(), attempt) >= (int)size)
            return -1;
        // O_EXCL makes the check and the creation one step. Only a name already in use leads to
        // another try; any other error ends the search with -1.
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

char *copy_text(const char *text)
{
    size_t length = strlen(text) + 1;
    char *copy = (char *)malloc(length);
    if (copy)
        memcpy(copy, text, length);
    return copy;
}

// Opens a temporary file beside path and records both names. The target itself is not touched
// until commit_file or commit_files renames the temporary over it.
bool open_replacing_path(stream *s, const char *path, const char *mode)
{
    if (strlen(path) > 1023)
        return false;
    make_parent_folders(path);
    char temporary[1100];
    int fd = create_temporary(path, temporary, sizeof temporary);
    if (fd < 0)
        return false;
    // On success the FILE owns the descriptor, so from here fclose alone closes it.
    FILE *file = fdopen(fd, mode);
    if (!file) {
        close(fd);
        unlink(temporary);
        return false;
    }
    s->temporary_path = copy_text(temporary);
    s->target_path = copy_text(path);
    if (!s->temporary_path || !s->target_path) {
        fclose(file);
        unlink(temporary);
        free(s->temporary_path);
        free(s->target_path);
        return false;
    }
    s->file = file;
    s->byte_limit = INT_MAX;
    s->writing = 1;
    return true;
}

void release_replacing(stream *s)
{
    // temporary_path is still set only when the save was not committed, so the unfinished file is
    // removed and the old target stays.
    if (s->temporary_path)
        unlink(s->temporary_path);
    free(s->temporary_path);
    free(s->target_path);
    s->temporary_path = nullptr;
    s->target_path = nullptr;
}

} // namespace

// Fills a record the caller provides and returns 1, or 0 with nothing left open. A leading "~"
// asks for a numbered backup and is stripped before the mode reaches fopen.
int open_path(stream *s, const char *path, const char *mode)
{
    reset_record(s);
    const char *real_mode = mode[0] == '~' ? mode + 1 : mode;
    size_t length = strlen(path);
    if (mode_writes(real_mode) && length <= 1023)
        make_parent_folders(path);

    FILE *file;
    if (mode[0] == '~')
        file = open_with_backup(path, real_mode);
    else
        file = mode_reads_only(real_mode) ? open_regular(path, real_mode) : fopen(path, real_mode);

    int gzip = 0;
    // Only a pure read falls back to "path.gz". A length of at most 1019 plus ".gz" and the
    // terminator fits the 1024 bytes.
    if (!file && mode_reads_only(real_mode) && length < 1020) {
        char packed[1024];
        memcpy(packed, path, length);
        memcpy(packed + length, ".gz", 4);
        file = open_regular(packed, real_mode);
        gzip = file != nullptr;
    }
    if (!file)
        return 0;

    s->file = file;
    s->start_offset = 0;
    s->byte_limit = INT_MAX;
    s->bytes_consumed = 0;
    s->pushed_back = -1;
    s->writing = mode_writes(real_mode);
    s->gzip = gzip;
    if (gzip && !start_gzip(s)) {
        fclose(file);
        s->file = nullptr;
        return 0;
    }
    return 1;
}

// Plain names go straight to open_path. An "@" name tries the search folders in order, then, for
// reading only, the file index, so a loose file wins over an indexed one.
int open_named(stream *s, const char *name, const char *mode)
{
    build_file_index();
    if (name[0] != '@')
        return open_path(s, name, mode);

    const char *rest = name + 1;
    char path[max_at_path + 1];
    for (int32_t i = 0; const char *folder = get_search_folder(i); i++) {
        if (at_name_path(path, folder, rest) && open_path(s, path, mode))
            return 1;
    }

    const char *real_mode = mode[0] == '~' ? mode + 1 : mode;
    // Writing stops here: an index entry can be a slice of a larger file, with its own offset and
    // size.
    if (!mode_reads_only(real_mode))
        return 0;
    int gzip = 0;
    const file_index_entry *entry = find_index_entry(rest, &gzip);
    if (!entry)
        return 0;
    reset_record(s);
    s->file = open_regular(entry->full_path, "rb");
    if (!s->file)
        return 0;
    s->start_offset = entry->offset;
    s->byte_limit = entry->size;
    s->gzip = gzip;
    // The seek must come before start_gzip, so that inflating begins at the entry's own data.
    if (fseeko(s->file, (off_t)entry->offset, SEEK_SET) != 0 || (gzip && !start_gzip(s))) {
        fclose(s->file);
        s->file = nullptr;
        return 0;
    }
    return 1;
}

stream *open_file(const char *name, const char *mode)
{
    stream *s = (stream *)malloc(sizeof(stream));
    if (!s)
        return nullptr;
    if (!open_named(s, name, mode)) {
        free(s);
        return nullptr;
    }
    return s;
}

// Releases what the record holds but not the record itself, which close_file frees. The fields are
// cleared, so closing the same record again does nothing. Only write errors count as failure.
int close_stream(stream *s)
{
    if (s->gzip)
        inflateEnd(&s->inflater);
    // A full disk often shows only in the last flush, or in the close itself.
    bool ok = true;
    if (s->file) {
        if (s->writing && (fflush(s->file) != 0 || ferror(s->file)))
            ok = false;
        if (fclose(s->file) != 0 && s->writing)
            ok = false;
    }
    // A replacing stream closed without a commit is a discarded save: the result is 0 and
    // release_replacing deletes the temporary.
    if (s->temporary_path)
        ok = false;
    s->file = nullptr;
    s->gzip = 0;
    s->writing = 0;
    release_replacing(s);
    return ok ? 1 : 0;
}

int close_file(stream *s)
{
    if (!s)
        return 0;
    int ok = close_stream(s);
    free(s);
    return ok;
}

// Does not overwrite: an existing new_name gives 0. "@" names are resolved in the first search
// folder only.
int rename_file(const char *old_name, const char *new_name)
{
    char from[1024], to[1024];
    if (!rename_path(from, old_name) || !rename_path(to, new_name))
        return 0;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 1;
    // These two errors mean the flag is not supported; anything else, such as an existing target,
    // is a real failure.
    if (errno != EINVAL && errno != ENOSYS)
        return 0;
    // File systems without the flag: a hard link fails on an existing target too.
    if (link(from, to) != 0)
        return 0;
    // Until this call the file has both names, so an interruption between the steps does not lose
    // it.
    unlink(from);
    return 1;
}

namespace {

// An "@" name tries the first `folder_count` search folders in order.
stream *open_replacing_in(const char *name, const char *mode, int32_t folder_count)
{
    stream *s = (stream *)malloc(sizeof(stream));
    if (!s)
        return nullptr;
    reset_record(s);
    build_file_index();
    bool opened = false;
    if (name[0] != '@') {
        opened = open_replacing_path(s, name, mode);
    } else {
        char path[max_at_path + 1];
        for (int32_t i = 0; !opened && i < folder_count && get_search_folder(i); i++)
            opened = at_name_path(path, get_search_folder(i), name + 1) &&
                     open_replacing_path(s, path, mode);
    }
    if (!opened) {
        free(s);
        return nullptr;
    }
    return s;
}

} // namespace

stream *open_replacing_file(const char *name, const char *mode)
{
    // INT32_MAX sets no limit of its own; the list of search folders ends the loop.
    return open_replacing_in(name, mode, INT32_MAX);
}

stream *open_user_replacing_file(const char *name, const char *mode)
{
    return open_replacing_in(name, mode, 1);
}

namespace {

// Flush, sync and close the temporary file of a replacing save.
bool finish_temporary(stream *s)
{
    // fflush hands the buffer to the system, ferror catches earlier failed writes, and fsync waits
    // for the disk. Doing this before the rename keeps a crash from leaving the target name on
    // incomplete data.
    bool ok = fflush(s->file) == 0 && !ferror(s->file) && fsync(fileno(s->file)) == 0;
    if (fclose(s->file) != 0)
        ok = false;
    s->file = nullptr;
    return ok;
}

} // namespace

// Puts the finished temporary in place of the target and returns 1, or returns 0 with the old
// target kept. The stream is closed and freed either way, so the caller must not use it again.
int commit_file(stream *s)
{
    if (!s)
        return 0;
    if (!s->temporary_path) {
        close_file(s);
        return 0;
    }
    bool ok = finish_temporary(s);
    if (ok && rename(s->temporary_path, s->target_path) == 0) {
        // With the name gone, close_file has nothing to delete and will not treat the save as
        // abandoned.
        free(s->temporary_path);
        s->temporary_path = nullptr;
    } else {
        ok = false;
    }
    close_file(s);
    return ok ? 1 : 0;
}

// Commits several saves together: each is finished on disk before any target is touched, then they
// move in one by one, and a failed move undoes the earlier ones. All the streams are freed in
// either case; failed receives the index of the failing file, or -1.
int commit_files(stream **files, int32_t count, int32_t *failed)
{
    int32_t failure = -1;
    for (int32_t k = 0; k < count && failure < 0; k++)
        if (!files[k] || !files[k]->temporary_path || !finish_temporary(files[k]))
            failure = k;

    // Each old file steps aside under a name of its own before its new file
    // moves in, and comes back if a later move fails.
    const size_t name_size = 1100;
    // At least one element is allocated, so a count of 0 passes through and succeeds.
    char *backups = (char *)xmalloc(name_size * (size_t)(count > 0 ? count : 1));
    bool *kept = (bool *)xmalloc(sizeof(bool) * (size_t)(count > 0 ? count : 1));
    int32_t moved = 0;
    for (int32_t k = 0; k < count && failure < 0; k++) {
        stream *s = files[k];
        char *backup = backups + name_size * (size_t)k;
        kept[k] = false;
        struct stat info;
        // lstat looks at the name itself, so a symbolic link with a missing target is also set
        // aside.
        if (lstat(s->target_path, &info) == 0) {
            // The empty file only reserves a unique name; the rename below replaces it with the
            // old target.
            int fd = create_temporary(s->target_path, backup, name_size);
            if (fd < 0) {
                failure = k;
                break;
            }
            close(fd);
            if (rename(s->target_path, backup) != 0) {
                unlink(backup);
                failure = k;
                break;
            }
            kept[k] = true;
        }
        if (rename(s->temporary_path, s->target_path) != 0) {
            // This file is not yet counted in moved, so the undo loop would miss it; its old
            // version goes back here.
            if (kept[k])
                rename(backup, s->target_path);
            failure = k;
            break;
        }
        free(s->temporary_path);
        s->temporary_path = nullptr;
        moved = k + 1;
    }
    if (failure >= 0) {
        // Undoes the completed moves, last first. If the third of three fails, moved is 2 and
        // files 1 and 0 are restored. Going backwards also brings back the oldest version when two
        // streams share a target.
        for (int32_t k = moved - 1; k >= 0; k--) {
            if (kept[k])
                rename(backups + name_size * (size_t)k, files[k]->target_path);
            else
                unlink(files[k]->target_path);
        }
    } else {
        // Success means the move loop reached each file, so all of kept is set. After a failure
        // the later elements are not, and the undo loop stays below moved for that reason.
        for (int32_t k = 0; k < count; k++)
            if (kept[k])
                unlink(backups + name_size * (size_t)k);
    }
    free(backups);
    free(kept);
    // Closing also deletes the temporaries that did not move in; those that did have a null
    // temporary_path.
    for (int32_t k = 0; k < count; k++)
        if (files[k])
            close_file(files[k]);
    if (failed)
        *failed = failure;
    return failure < 0 ? 1 : 0;
}

// Returns a byte from 0 to 255, or -1 at the end or on an error. A pushed-back byte was counted
// when first read, so it is not counted again.
int stream_getc(stream *s)
{
    if (s->pushed_back >= 0) {
        int c = s->pushed_back;
        s->pushed_back = -1;
        return c;
    }
    if (s->gzip) {
        unsigned char byte;
        if (read_gzip(s, &byte, 1) != 1)
            return -1;
        s->bytes_consumed++;
        return byte;
    }
    if (s->bytes_consumed >= s->byte_limit)
        return -1;
    int c = getc_unlocked(s->file);
    if (c == EOF)
        return -1;
    s->bytes_consumed++;
    return c;
}

// The byte goes into the single push-back slot, so repeated peeks return the same one.
int stream_peekc(stream *s)
{
    int c = stream_getc(s);
    if (c >= 0)
        s->pushed_back = c;
    return c;
}

// Keeps the newline and splits long lines: with size 4, "abcdef" gives "abc" and the rest stays
// for the next call. NULL means the end came before any byte; a last line without a newline is
// still returned.
char *stream_gets(stream *s, char *buffer, size_t size)
{
    size_t n = 0;
    int c = 0;
    while (n + 1 < size) {
        c = stream_getc(s);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    if (size > 0)
        buffer[n] = 0;
    if (n == 0 && c < 0)
        return nullptr;
    return buffer;
}

size_t stream_read(stream *s, void *buffer, size_t count)
{
    unsigned char *bytes = (unsigned char *)buffer;
    size_t delivered = 0;
    if (count == 0)
        return 0;
    // The peeked byte comes first. It is already in bytes_consumed, so only got is added below.
    if (s->pushed_back >= 0) {
        bytes[delivered++] = (unsigned char)s->pushed_back;
        s->pushed_back = -1;
    }
    size_t got;
    if (s->gzip) {
        int64_t left = s->byte_limit - s->bytes_consumed;
        size_t wanted = count - delivered;
        if (left < 0)
            left = 0;
        if ((uint64_t)left < wanted)
            wanted = (size_t)left;
        got = read_gzip(s, bytes + delivered, wanted);
    } else {
        got = read_plain(s, bytes + delivered, count - delivered);
    }
    s->bytes_consumed += (int64_t)got;
    return delivered + got;
}

// INT_MIN reports a failed read, so a file that really holds that value looks the same.
int32_t stream_read_int(stream *s)
{
    int32_t value;
    if (stream_scanf(s, "%d", &value) != 1)
        return INT_MIN;
    return value;
}

int stream_skip_comments(stream *s)
{
    // Returns 0 after every '#' line (even an empty one), -1 at the first other text.
    int skipped;
    while (stream_scanf(s, " #%*[^\n]%n", &skipped) == 0) {
    }
    return 0;
}

// Offsets count from the stream's own start, so in an indexed entry 0 is its first byte. Packed
// streams and an offset equal to byte_limit are refused.
int stream_seek(stream *s, int64_t offset)
{
    if (s->gzip || offset < 0 || offset >= s->byte_limit)
        return 0;
    // A byte peeked at the old position must not be delivered after the move.
    s->pushed_back = -1;
    if (fseeko(s->file, (off_t)(s->start_offset + offset), SEEK_SET) != 0)
        return 0;
    s->bytes_consumed = offset;
    return 1;
}

int stream_putc(stream *s, int byte)
{
    return fputc(byte, s->file) == EOF ? 0 : 1;
}

// Returns the result of fputs, negative on failure, where stream_putc gives 1 or 0.
int stream_puts(stream *s, const char *text)
{
    return fputs(text, s->file);
}

size_t stream_write(stream *s, const void *buffer, size_t count)
{
    return fwrite(buffer, 1, count, s->file);
}

// Negative on failure. Success may only mean the text reached the buffer; a full disk can show up
// as late as the flush, close or commit.
int stream_printf(stream *s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vfprintf(s->file, format, args);
    va_end(args);
    return result;
}

// 0 means success here, the opposite of close_file and commit_file.
int stream_flush(stream *s)
{
    return fflush(s->file);
}
