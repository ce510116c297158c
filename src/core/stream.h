// Streams: plain and gzip files, formatted reading and writing, numbered backups.
#pragma once

#include "core/core.h"
