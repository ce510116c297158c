/*
 * Makes scratch folders that last as long as their object, and reads files and runs shell commands
 * for the tests.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kr_test {

temp_dir::temp_dir()
{
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrun-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

temp_dir::~temp_dir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void temp_dir::write(const std::string &name, const std::string &contents) const
{
    std::filesystem::path target = path_ + name;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << contents;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

std::string testdata_dir()
{
    // KR_TESTDATA overrides the folder set at compile time.
    const char *env = getenv("KR_TESTDATA");
    return env ? env : KR_TESTDATA_DIR;
}

int run_command(const std::string &command)
{
    return system(command.c_str());
}

} // namespace kr_test
