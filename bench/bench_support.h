// What the benchmarks share: the game data to run on, and a user folder of
// their own so that a run never touches the player's.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

/// Points KR_HOME at the game data unless it is set already: the build
/// tree's sample data beside bench/, when `probe` (a path inside it) exists.
inline bool find_game_data(const char *probe)
{
    if (getenv("KR_HOME"))
        return true;
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return false;
    auto data = exe.parent_path().parent_path() / "data";
    if (!std::filesystem::exists(data / probe, error))
        return false;
    setenv("KR_HOME", data.c_str(), 1);
    return true;
}

inline std::string &temporary_user_folder()
{
    static std::string folder;
    return folder;
}

/// Makes an empty user folder under /tmp and points XDG_DATA_HOME at it;
/// returns its path, or "" when it could not be made.
inline std::string use_temporary_user_folder()
{
    if (temporary_user_folder().empty()) {
        char folder[] = "/tmp/kestrun-bench-XXXXXX";
        if (!mkdtemp(folder))
            return "";
        temporary_user_folder() = folder;
    }
    setenv("XDG_DATA_HOME", temporary_user_folder().c_str(), 1);
    return temporary_user_folder();
}

/// Removes the folder that use_temporary_user_folder made, with all in it.
inline void remove_temporary_user_folder()
{
    if (temporary_user_folder().empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(temporary_user_folder(), ignored);
    temporary_user_folder().clear();
}

} // namespace bench
