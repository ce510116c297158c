// ODE is set up once for this test program, and its game data is the built
// sample folder, set before the first file is opened.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const int data_home = setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
// Mesa's shader-cache thread may still be writing when the program ends,
// where the leak checker's stop of all threads can trip over it.
[[maybe_unused]] const int no_shader_cache = setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

class ode_environment : public testing::Environment {
public:
    void SetUp() override { dInitODE2(0); }
    void TearDown() override { dCloseODE(); }
};

const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ode_environment);

} // namespace
