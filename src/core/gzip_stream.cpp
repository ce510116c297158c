// Inflating gzip files and archive members on the fly: one header parsed
// here, raw deflate data through zlib, 16 KiB of input and a 1 KiB window.
#include "core/stream_local.h"

#include <cstring>

namespace {

constexpr int gzip_extra = 4;
constexpr int gzip_name = 8;
constexpr int gzip_comment = 16;
constexpr int gzip_header_crc = 2;

// Skip through a zero byte; false when the buffer ends first.
bool skip_text(const unsigned char *bytes, size_t size, size_t *position)
{
    while (*position < size) {
        if (bytes[(*position)++] == 0)
            return true;
    }
    return false;
}

// Length of the gzip header at the start of `bytes`, or 0 when it is not
// one or does not end inside the buffer.
size_t parse_gzip_header(const unsigned char *bytes, size_t size)
{
    if (size < 10 || bytes[0] != 0x1f || bytes[1] != 0x8b || bytes[2] != 8 || bytes[3] >= 32)
        return 0;
    int flags = bytes[3];
    size_t position = 10;
    if (flags & gzip_extra) {
        if (position + 2 > size)
            return 0;
        size_t length = bytes[position] | (size_t)bytes[position + 1] << 8;
        position += 2 + length;
        if (position > size)
            return 0;
    }
    if ((flags & gzip_name) && !skip_text(bytes, size, &position))
        return 0;
    if ((flags & gzip_comment) && !skip_text(bytes, size, &position))
        return 0;
    if (flags & gzip_header_crc) {
        position += 2;
        if (position > size)
            return 0;
    }
    return position;
}

int32_t window_filled(const stream *s)
{
    return stream_window_size - (int32_t)s->inflater.avail_out;
}

// Top up the input buffer; false when no compressed byte is left.
bool refill_input(stream *s)
{
    int64_t left = s->compressed_size - s->compressed_read;
    if (left <= 0)
        return false;
    size_t wanted = left < stream_input_size ? (size_t)left : (size_t)stream_input_size;
    size_t got = fread(s->input, 1, wanted, s->file);
    if (got == 0)
        return false;
    s->compressed_read += (int64_t)got;
    s->inflater.next_in = s->input;
    s->inflater.avail_in = (uInt)got;
    return true;
}

} // namespace

int start_gzip(stream *s)
{
    s->compressed_size = s->byte_limit;
    s->compressed_read = 0;
    s->byte_limit = INT32_MAX;
    s->at_end = 0;
    memset(&s->inflater, 0, sizeof s->inflater);
    s->read_position = 0;

    size_t wanted = s->compressed_size < stream_input_size ? (size_t)s->compressed_size
                                                           : (size_t)stream_input_size;
    size_t got = wanted > 0 ? fread(s->input, 1, wanted, s->file) : 0;
    s->compressed_read = (int64_t)got;
    size_t header = parse_gzip_header(s->input, got);
    if (header == 0)
        return 0;
    if (inflateInit2(&s->inflater, -15) != Z_OK)
        return 0;
    s->inflater.next_in = s->input + header;
    s->inflater.avail_in = (uInt)(got - header);
    s->inflater.next_out = s->window;
    s->inflater.avail_out = stream_window_size;
    return 1;
}

size_t read_gzip(stream *s, unsigned char *buffer, size_t count)
{
    size_t delivered = 0;
    for (;;) {
        size_t available = (size_t)(window_filled(s) - s->read_position);
        size_t take = available < count - delivered ? available : count - delivered;
        memcpy(buffer + delivered, s->window + s->read_position, take);
        s->read_position += (int32_t)take;
        delivered += take;
        if (delivered == count || s->at_end)
            return delivered;

        if (s->read_position == stream_window_size) {
            s->read_position = 0;
            s->inflater.next_out = s->window;
            s->inflater.avail_out = stream_window_size;
        }
        while (s->inflater.avail_out > 0 && !s->at_end) {
            bool no_input = s->inflater.avail_in == 0 && !refill_input(s);
            uInt room = s->inflater.avail_out;
            int result = inflate(&s->inflater, Z_NO_FLUSH);
            // Without input zlib may still hold output; once it makes no
            // progress, truncated or corrupt data end here instead of waiting.
            if (result != Z_OK || (no_input && s->inflater.avail_out == room))
                s->at_end = 1;
        }
    }
}
