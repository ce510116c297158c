// Private to the stream and file modules.
#pragma once

#include "core/core.h"

/// Turn an opened file or member (positioned at its data) into a gzip
/// stream: parse the gzip header and start raw inflation. 1 or 0.
int start_gzip(stream *s);

/// Deliver up to `count` inflated bytes; fewer only at the end of the data
/// (also a truncated or corrupt one). Does not count bytes_consumed.
size_t read_gzip(stream *s, unsigned char *buffer, size_t count);
