// Graphics variant lists given by a test: list_graphics_variants is wrapped
// at link time, so a test can hand the graphics choices variants of its own.
#pragma once

#include <string>
#include <vector>

/// While not empty, every list is rebuilt as these names (paths "@" + name
/// + ".png"); otherwise the real lists are made.
extern std::vector<std::string> fake_variants;
