// Shared helpers for the tests: temporary folders and file fixtures.
#pragma once

#include <string>

namespace kr_test {

/// A fresh folder under the system's temporary folder, removed with its
/// contents when the object goes out of scope.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    /// The folder's path, ending in '/'.
    const std::string &path() const { return path_; }
    /// path() + name.
    std::string file(const std::string &name) const { return path_ + name; }
    /// Write `contents` to path() + name, making folders on the way.
    void write(const std::string &name, const std::string &contents) const;

private:
    std::string path_;
};

/// The whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string &path);

/// The folder of the outside test files (shared/testdata).
std::string testdata_dir();

/// Run a shell command (fixtures made with real tools); returns its exit status.
int run_command(const std::string &command);

} // namespace kr_test
