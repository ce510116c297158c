// Uploading a file from the user's outgoing folder: "sendfile", and once
// the server is ready a part of up to 256 bytes every 0.25 s, then the name.
#include "net/net_local.h"

#include <cstdio>
#include <cstring>

stream *upload_file;
int32_t upload_ready;
double upload_part_time;
char upload_command[1024];

namespace {

constexpr const char *outgoing_folder = "@outgoing/";
constexpr const char *name_command = "namefile ";
constexpr const char *part_command = "sendpart -";
constexpr int32_t part_size = 256;
constexpr double part_interval = 0.25;

// Letters and digits by their ASCII ranges, whatever the locale calls a letter.
bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

} // namespace

void end_file_upload()
{
    if (upload_file)
        close_file(upload_file);
    upload_file = nullptr;
    upload_ready = 0;
    upload_part_time = 0;
    upload_command[0] = 0;
}

void start_file_upload(const char *line)
{
    const char *p = line;
    while (is_blank(*p))
        p++;
    while (*p && !is_blank(*p))
        p++;
    while (is_blank(*p))
        p++;
    const char *name = p;
    for (const char *c = name; *c; c++)
        if (!is_name_character(*c)) {
            console_print("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    size_t prefix = strlen(outgoing_folder) > strlen(name_command) ? strlen(outgoing_folder) : strlen(name_command);
    if (prefix + strlen(name) + 1 > sizeof upload_command) {
        console_print("Filename too long");
        return;
    }
    if (upload_file) {
        close_file(upload_file);
        upload_file = nullptr;
        console_print("Stopping previous transfer");
    }
    char path[sizeof upload_command];
    snprintf(path, sizeof path, "%s%s", outgoing_folder, name);
    // The file layer opens no folder: "", "." and ".." name none.
    stream *file = open_file(path, "rb");
    if (!file) {
        upload_command[0] = 0;
        console_print("Can't open file");
        return;
    }
    if (net_socket == -1) {
        // Nothing can go out: no announcement, and the file is not kept.
        close_file(file);
        upload_command[0] = 0;
        console_print("Not connected to server");
        return;
    }
    snprintf(upload_command, sizeof upload_command, "%s%s", name_command, name);
    upload_file = file;
    // Waiting again: parts go only after this upload's "sendready".
    upload_ready = 0;
    queue_reliable_message(reliable_command, "sendfile", 8);
    console_print("Sending file");
}

void upload_step()
{
    if (!upload_ready || game_clock < upload_part_time || !upload_file)
        return;
    upload_part_time = game_clock + part_interval;
    uint8_t part[10 + part_size];
    memcpy(part, part_command, 10);
    size_t got = stream_read(upload_file, part + 10, part_size);
    if (got > 0) {
        queue_reliable_message(reliable_command, part, 10 + (int32_t)got);
        return;
    }
    // The end of the file, or a read error: the name closes the upload.
    close_file(upload_file);
    upload_file = nullptr;
    int32_t n = (int32_t)strlen(upload_command);
    queue_reliable_message(reliable_command, upload_command, n < 466 ? n : 466);
}
