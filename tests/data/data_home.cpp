// The game data of every test in this program is the built sample folder,
// set before the first file is opened.
#include <cstdlib>
#include <string>

namespace {
[[maybe_unused]] const int data_home = setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
} // namespace
