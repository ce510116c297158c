// Hand a fuzz input to a parser as a stream: the bytes go to a file in
// memory-backed storage, opened through the program's own stream layer.
#pragma once

#include "core/core.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace kr_fuzz {

inline const std::string &input_path(const char *suffix)
{
    static std::string path;
    if (path.empty()) {
        const char *folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path = std::string(folder) + "/kestrun-fuzz-" + std::to_string(getpid()) + suffix;
    }
    return path;
}

/// Write the input to the scratch file; its path, or NULL when it cannot be written.
inline const char *write_input(const uint8_t *data, size_t size, const char *suffix = ".bin")
{
    const std::string &path = input_path(suffix);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return nullptr;
    fwrite(data, 1, size, f);
    fclose(f);
    return path.c_str();
}

} // namespace kr_fuzz
