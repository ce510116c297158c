// Looking at what the code under test reported through the message sink.
#pragma once

#include "core/core.h"

#include <string>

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
