// Where the user's data live, where the program is, the file browser and
// the machine's memory size.
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// Copy a non-empty text that fits whole; an empty variable counts as unset.
int copy_whole(char *buffer, size_t size, const char *first, const char *second)
{
    size_t a = strlen(first), b = strlen(second);
    if (a == 0 || a + b + 1 > size)
        return 0;
    memcpy(buffer, first, a);
    memcpy(buffer + a, second, b + 1);
    return 1;
}

} // namespace

int get_user_data_folder(char *buffer, size_t size)
{
    const char *data_home = getenv("XDG_DATA_HOME");
    if (data_home && *data_home)
        return copy_whole(buffer, size, data_home, "");
    const char *home = getenv("HOME");
    if (home && *home)
        return copy_whole(buffer, size, home, "/.local/share");
    return 0;
}

int get_program_file(char *buffer, size_t size)
{
    if (size < 2)
        return 0;
    ssize_t length = readlink("/proc/self/exe", buffer, size);
    // A full buffer may mean a cut path.
    if (length <= 0 || (size_t)length >= size)
        return 0;
    buffer[length] = 0;
    return 1;
}

int open_in_file_browser(const char *path)
{
    char program[] = "xdg-open";
    char *arguments[] = {program, const_cast<char *>(path), nullptr};
    pid_t child;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0)
        return 0;
    // Reap the child without holding up the program.
    std::thread([child] {
        int status;
        waitpid(child, &status, 0);
    }).detach();
    return 1;
}

uint64_t get_physical_memory_bytes()
{
    auto pages = sysconf(_SC_PHYS_PAGES);
    auto page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0)
        return 0;
    return (uint64_t)pages * (uint64_t)page_size;
}
