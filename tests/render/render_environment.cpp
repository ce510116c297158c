// ODE is set up once for this test program, and its game data is the built
// sample folder, set before the first file is opened.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdlib>
#include <string>

namespace {

[[maybe_unused]] const int data_home = setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);

class ode_environment : public testing::Environment {
public:
    void SetUp() override { dInitODE2(0); }
    void TearDown() override { dCloseODE(); }
};

const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new ode_environment);

} // namespace
