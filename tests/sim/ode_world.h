// A fresh ODE world like the game's for each test of the bike simulation.
#pragma once

#include "autopilot/autopilot.h"
#include "game/game.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <string>

class ode_world_test : public testing::Test {
protected:
    void SetUp() override
    {
        world = dWorldCreate();
        dWorldSetGravity(world, 0, -32, 0);
        ode_world = world;
        contact_group = dJointGroupCreate(0);
    }
    void TearDown() override
    {
        dJointGroupDestroy(contact_group);
        dWorldDestroy(world);
        ode_world = nullptr;
        contact_group = nullptr;
    }
    dWorldID world = nullptr;
};

/// The newest line of the console ring.
inline std::string last_console_line()
{
    return console_lines[(console_next + console_line_count - 1) % console_line_count];
}

/// True when one of the newest `depth` console lines equals `text`.
inline bool console_has(const std::string &text, int depth = 40)
{
    for (int i = 1; i <= depth; i++)
        if (text == console_lines[(console_next + console_line_count - i) % console_line_count])
            return true;
    return false;
}
