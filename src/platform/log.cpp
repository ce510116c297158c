// The one log file of the process, and the platform's last error.
#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes time-stamped text to one log file, opened lazily. The first text passed to log_text makes
// set_up_log choose the file, from the environment or from the text itself; later texts go
// straight to write_piece, which does nothing without a file. The printf-style functions format
// their text and then take the same path.
FILE *log_file;
// Set by the first text even if no file opens, so the choice is made only once.
bool log_set_up;
const char *last_error = "Unknown";

constexpr char naming_prefix[] = "VELK_LOGFILE=";

// Stamp and text go out in one fwrite, so that lines from the audio or
// window thread interleave only between pieces, never inside one.
void write_piece(const char *text, size_t length)
{
    if (!log_file)
        return;
    int32_t seconds, microseconds;
    get_clock_time(&seconds, &microseconds);
    char stamp[64];
    // 3725 seconds and 450000 microseconds give "[1:02:05.45] ".
    int stamp_length = snprintf(stamp, sizeof stamp, "[%d:%02d:%02d.%02d] ", seconds / 3600,
                                seconds / 60 % 60, seconds % 60, microseconds / 10000);
    std::string piece;
    piece.reserve((size_t)stamp_length + length);
    piece.append(stamp, (size_t)stamp_length);
    piece.append(text, length);
    fwrite(piece.data(), 1, piece.size(), log_file);
    fflush(log_file);
}

void write_formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
void write_formatted(const char *format, ...)
{
    char buffer[1200];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0)
        return;
    write_piece(buffer, strlen(buffer));
}

// Returns true when this text was the naming call and is now used up.
bool set_up_log(const char *text)
{
    log_set_up = true;
    const char *env_name = getenv("VELK_LOGFILE");
    const char *env_flags = getenv("VELK_LOGFILE_FLAGS");
    bool naming = strncmp(text, naming_prefix, sizeof naming_prefix - 1) == 0;

    std::string name;
    // The environment wins over a naming text, which is still used up.
    if (env_name)
        name = env_name;
    else if (naming)
        name = text + sizeof naming_prefix - 1;
    else
        return false;

    const char *mode = "w";
    // ">>" is tested first because ">" would match it too: ">>run.log" appends to run.log.
    if (name.compare(0, 2, ">>") == 0) {
        name.erase(0, 2);
        mode = "a";
    } else if (name.compare(0, 1, ">") == 0) {
        name.erase(0, 1);
    }
    if (env_flags)
        mode = env_flags;

    log_file = fopen(name.c_str(), mode);
    if (log_file) {
        write_formatted("Logfile \"%s\" opened\n", name.c_str());
        write_formatted("VELK 0.31\n");
    }
    return naming;
}

} // namespace

void log_text(const char *text)
{
    if (!log_set_up && set_up_log(text))
        return;
    write_piece(text, strlen(text));
}

void log_vprintf(const char *format, va_list args)
{
    if (!format) {
        close_log();
        return;
    }
    va_list copy;
    // The first vsnprintf consumes its list, and a long text needs a second pass.
    va_copy(copy, args);
    char small[1024];
    int length = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (length < 0)
        return;
    if ((size_t)length < sizeof small) {
        log_text(small);
        return;
    }
    std::string big((size_t)length + 1, '\0');
    vsnprintf(big.data(), big.size(), format, args);
    log_text(big.c_str());
}

void log_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void close_log()
{
    if (log_file)
        fclose(log_file);
    // Setup stays done, so texts after closing are dropped rather than reopening the file.
    log_file = nullptr;
}

void set_error(const char *text)
{
    log_printf("Error: %s\n", text);
    // Only the pointer is kept, so the text must outlive its use as the last error.
    last_error = text;
}

const char *get_last_error()
{
    return last_error;
}

void reset_log_for_tests()
{
    close_log();
    log_set_up = false;
    last_error = "Unknown";
}
