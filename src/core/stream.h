// Streams: plain and gzip files, formatted reading and writing, numbered backups.
//
// Every file the program reads or writes goes through a `stream`. A stream is
// a whole file, a member of a .saf archive (a window of bytes in a larger
// file), or gzip data inflated on the fly. Names that begin with "@" are
// resolved through the search folders and the file index (core/files.h).
// Program thread only.
#pragma once

#include "core/core.h"

#include <cstdio>
#include <zlib.h>

constexpr int32_t stream_input_size = 16384;
constexpr int32_t stream_window_size = 1024;

/// One open file. Heap record owned by whoever opened it (`open_file`),
/// released with `close_file`.
struct stream {
    FILE *file;
    /// Where the data begin in the file (an archive member's offset, else 0).
    int64_t start_offset;
    /// How many bytes the stream may deliver: a member's size, or INT_MAX
    /// for a whole file and for every gzip stream.
    int64_t byte_limit;
    /// Bytes delivered so far (inflated bytes for gzip).
    int64_t bytes_consumed;
    /// A byte read ahead and not yet delivered, or -1.
    int32_t pushed_back;
    /// Opened for writing: closing it must get every byte out.
    int32_t writing;
    int32_t gzip;
    /// gzip: the byte limit the file or member had before inflation.
    int64_t compressed_size;
    /// gzip: compressed bytes taken from the file so far.
    int64_t compressed_read;
    /// gzip: inflation reached the end of the data (or stopped on an error).
    int32_t at_end;
    z_stream inflater;
    unsigned char input[stream_input_size];
    unsigned char window[stream_window_size];
    /// Next undelivered byte in `window`.
    int32_t read_position;
    /// Replacing saves (`open_replacing_file`): the temporary file written
    /// and the file it replaces on `commit_file`; NULL otherwise.
    char *temporary_path;
    char *target_path;
};

// ---------------------------------------------------------------------------
// Opening and closing.

/// Open `name` with an fopen mode ("rb", "wb", "r", "w", ...), optionally
/// prefixed with '~' to keep a numbered backup ("%s.~%d~") of an existing
/// file first. "@name" looks in the user folder, then the game data, then the
/// file index (ignoring case, also "name.gz"). A read-only open of a missing
/// path falls back to path + ".gz", inflated. Opening for writing creates the
/// missing folders. NULL on any failure; nothing is logged.
stream *open_file(const char *name, const char *mode);

/// End inflation, close the file and free the record. A replacing save that
/// was not committed is thrown away (the old file stays). 1 when whatever
/// was written reached the file; 0 when a write, the final flush or the
/// close failed, for an uncommitted replacing save, and for NULL.
int close_file(stream *s);

/// `close_file` without freeing the record.
int close_stream(stream *s);

/// Open `name` into an existing record (see `open_file`); 1 or 0.
int open_named(stream *s, const char *name, const char *mode);

/// Open a plain path into an existing record: folders, backups, ".gz"
/// fallback; 1 or 0.
int open_path(stream *s, const char *path, const char *mode);

/// Rename a file; "@name" means the user folder's file. Fails (0) when the
/// new name exists already, never replacing it; 1 on success.
int rename_file(const char *old_name, const char *new_name);

/// Open `name` (resolved as `open_file` resolves names for writing) for a
/// save that must replace the file in one step: the data go to a temporary
/// file in the same folder, and `commit_file` moves it over the old one.
/// NULL on failure.
stream *open_replacing_file(const char *name, const char *mode);

/// `open_replacing_file` for files the program must never write into the
/// game data: an "@" name goes to the user folder only. NULL on failure.
stream *open_user_replacing_file(const char *name, const char *mode);

/// Finish a stream of `open_replacing_file`: flush and close it and, when
/// every write succeeded, move the temporary file over the target. Frees
/// the record. 1 when the file was replaced; 0 leaves the old file as it was.
int commit_file(stream *s);

/// Finish `count` streams of `open_replacing_file` as one set: either every
/// target is replaced (1), or none is and each keeps its old file, a target
/// that did not exist staying absent (0). The old files are moved aside
/// until every new file is in place. Frees every record. On 0, `failed`
/// (may be NULL) is the index of the file that could not be written or moved.
int commit_files(stream **files, int32_t count, int32_t *failed);

// ---------------------------------------------------------------------------
// Reading.

/// Next byte 0..255, or -1 at the end (the pushed-back byte comes first).
int stream_getc(stream *s);

/// The byte `stream_getc` would return, kept as the pushed-back byte.
int stream_peekc(stream *s);

/// Like fgets: bytes up to and including a line feed or until size - 1 are
/// stored, then a terminator. NULL when the end came before any byte.
/// `size` must be at least 1.
char *stream_gets(stream *s, char *buffer, size_t size);

/// Read up to `count` bytes; returns how many were delivered (short at the
/// end of the file or member).
size_t stream_read(stream *s, void *buffer, size_t count);

/// Formatted reader in the manner of fscanf: conversions d i o x X f s c [ n %
/// with '*', widths and the sizes h, l, ll, L, q. Returns the number of
/// assigned conversions, or -1 when a literal does not match, or when the
/// input ends before the first conversion. The first byte a conversion looked
/// at and did not take stays pushed back. Give every %s and %[ a width.
int stream_scanf(stream *s, const char *format, ...) __attribute__((format(scanf, 2, 3)));

/// One "%d", or INT_MIN when it did not convert.
int32_t stream_read_int(stream *s);

/// Skip white space and every following line that starts with '#'. Returns 0.
int stream_skip_comments(stream *s);

/// Move to `offset` bytes from the start of the data (plain files and
/// archive members only, offset below the byte limit); 1 when it moved.
int stream_seek(stream *s, int64_t offset);

// ---------------------------------------------------------------------------
// Writing (plain files only).

/// 1 on success, 0 on failure.
int stream_putc(stream *s, int byte);
/// The fputs result.
int stream_puts(stream *s, const char *text);
/// Bytes written (fwrite).
size_t stream_write(stream *s, const void *buffer, size_t count);
/// The vfprintf result; the C library's formatting rules.
int stream_printf(stream *s, const char *format, ...) __attribute__((format(printf, 2, 3)));
/// The fflush result.
int stream_flush(stream *s);
