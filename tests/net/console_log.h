// The console lines the code under test printed since a mark.
#pragma once

#include "core/core.h"

#include <string>
#include <vector>

struct console_log {
    int64_t mark = 0;
    int64_t total = 0;  // lines printed since the first look, counting wraps
    int32_t last_next = console_next;

    console_log() { reset(); }
    void reset()
    {
        last_next = console_next;
        mark = total = 0;
    }
    void catch_up()
    {
        total += (console_next - last_next + console_line_count) % console_line_count;
        last_next = console_next;
    }
    /// Lines since the mark (at most the ring's length), trailing newline removed.
    std::vector<std::string> lines()
    {
        catch_up();
        int64_t n = total - mark;
        if (n > console_line_count - 1)
            n = console_line_count - 1;
        std::vector<std::string> out;
        for (int64_t i = n; i >= 1; i--) {
            std::string s = console_lines[(console_next + console_line_count - i) % console_line_count];
            if (!s.empty() && s.back() == '\n')
                s.pop_back();
            out.push_back(s);
        }
        return out;
    }
    /// Forget the lines seen so far.
    void skip()
    {
        catch_up();
        mark = total;
    }
    bool has(const std::string &text)
    {
        for (const std::string &s : lines())
            if (s == text)
                return true;
        return false;
    }
    int32_t count(const std::string &text)
    {
        int32_t n = 0;
        for (const std::string &s : lines())
            n += s == text;
        return n;
    }
};
