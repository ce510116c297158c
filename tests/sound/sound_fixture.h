// Fixtures of the engine-sound tests: files in the program's own game-data
// folder, a bike in an ODE world, and the readback driver as the device.
#pragma once

#include "sound/sound_local.h"

#include "platform/audio_local.h"
#include "sim/race.h"
#include "sim/sim.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_test {

/// The game-data folder of this test program (KR_HOME).
const kr_test::temp_dir &game_data();

/// Write a file into the game data; returns its "@" name.
inline std::string write_data(const std::string &name, const std::string &contents)
{
    game_data().write(name, contents);
    return "@" + name;
}

/// 16-bit little-endian samples as a raw file's bytes.
inline std::string raw_bytes(const std::vector<int16_t> &samples)
{
    std::string bytes;
    for (int16_t s : samples) {
        bytes += (char)((uint16_t)s & 0xff);
        bytes += (char)((uint16_t)s >> 8);
    }
    return bytes;
}

/// True when one of the newest console lines equals `text`.
inline bool printed(const std::string &text, int depth = 40)
{
    for (int i = 1; i <= depth; i++)
        if (text == console_lines[(console_next + console_line_count - i) % console_line_count])
            return true;
    return false;
}

/// An ODE world with bikes; the voices used are released afterwards.
class bike_scene : public ::testing::Test {
protected:
    std::vector<rider *> bikes;
    std::vector<engine_voice *> voices;

    void SetUp() override
    {
        ode_world = dWorldCreate();
        contact_group = dJointGroupCreate(0);
        clear_console_lines();
    }
    void TearDown() override
    {
        for (engine_voice *v : voices)
            release_engine_voice(v);
        if (audio_out) {
            close_audio(audio_out);
            audio_out = nullptr;
        }
        for (rider *r : bikes)
            destroy_bike(r);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
    }
    rider *add_bike(const char *name = "crf450(2013)")
    {
        rider *r = create_bike(name, (int32_t)bikes.size(), "1", nullptr, nullptr, nullptr, nullptr);
        bikes.push_back(r);
        return r;
    }
    /// The slot's voice made for `r` from `graphics`.
    engine_voice *voice_for(rider *r, const char *graphics = nullptr)
    {
        engine_voice *v = &engine_voices[r ? r->slot : 159];
        init_engine_voice(v, r, graphics);
        voices.push_back(v);
        return v;
    }
    /// The readback driver at the recording format, as the game's output.
    void open_readback()
    {
        audio_out = open_audio_readback(nullptr, 88320, 690);
        ASSERT_NE(audio_out, nullptr);
    }
};

} // namespace sound_test
