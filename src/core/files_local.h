// Private to the file index.
#pragma once

#include "core/core.h"

/// Add the members of the .saf archive at `path` to the index with `number`;
/// a damaged header adds nothing.
void read_archive_header(char *path, int32_t number);
