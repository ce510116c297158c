// Once per test program: ODE, and a game-data folder of its own for the
// fixture files, set before the first file is opened.
#include "sound_fixture.h"

#include <cstdlib>
#include <memory>

namespace sound_test {

namespace {
std::unique_ptr<kr_test::temp_dir> data_folder;
} // namespace

const kr_test::temp_dir &game_data()
{
    if (!data_folder) {
        data_folder = std::make_unique<kr_test::temp_dir>();
        setenv("KR_HOME", data_folder->path().c_str(), 1);
    }
    return *data_folder;
}

} // namespace sound_test

namespace {

class sound_environment : public testing::Environment {
public:
    void SetUp() override
    {
        sound_test::game_data();
        dInitODE2(0);
    }
    void TearDown() override
    {
        free_engine_sound_tables();
        dCloseODE();
    }
};

const testing::Environment *const environment = testing::AddGlobalTestEnvironment(new sound_environment);

} // namespace
