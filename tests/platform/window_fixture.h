// A GL window for the platform tests; the test is skipped when no display
// can be opened.
#pragma once

#include "platform/platform.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>

// Pump the window until the condition holds, for at most a second.
inline bool pump_until(window *w, const std::function<bool()> &condition)
{
    for (int i = 0; i < 100 && !condition(); i++) {
        pump_window_messages(w);
        sleep_for(0, 10000);
    }
    return condition();
}

class gl_window_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!w)
            GTEST_SKIP() << "no display for a GL window";
    }
    void TearDown() override { close_gl_window(w); }

    bool pump_until(const std::function<bool()> &condition) { return ::pump_until(w, condition); }

    SDL_Window *sdl_window() { return (SDL_Window *)get_window_handle(w); }

    window *w = nullptr;
};
