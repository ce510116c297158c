// ODE is set up once per test program and closed at its end.
#include <gtest/gtest.h>
#include <ode/ode.h>

namespace {

class ode_environment : public testing::Environment {
public:
    void SetUp() override { dInitODE2(0); }
    void TearDown() override { dCloseODE(); }
};

const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new ode_environment);

} // namespace
