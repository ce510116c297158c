// The message sink: every warning, progress line and console reply.
#include "core/core.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Each message goes to the log, then into a ring where the newest overwrites the oldest slot, and
// raises the number of lines the HUD shows. That number falls again, one line at a time, as
// game_clock passes the expiry.
char console_lines[console_line_count][console_line_length];
int32_t console_next;
int32_t hud_message_count;
int32_t message_lines = 5;
double hud_message_expiry;
double game_clock;
int32_t verbose;

void console_print(const char *text)
{
    size_t length = strlen(text);
    bool ends_in_newline = length > 0 && text[length - 1] == '\n';
    // Text with an escape byte may leave a colour switched on, so the reset sequence is logged
    // after it.
    const char *reset = strchr(text, 27) ? "\033[0m" : "";
    log_printf(ends_in_newline ? "%s%s" : "%s%s\n", text, reset);

    char *slot = console_lines[console_next];
    console_next = (console_next + 1) % console_line_count;
    memset(slot, 0, console_line_length);
    strncpy(slot, text, console_line_length - 1);

    if (hud_message_count < message_lines)
        hud_message_count++;
    hud_message_expiry = game_clock + 2.0;
}

void console_printf(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    console_print(text);
}

void clear_console_lines()
{
    memset(console_lines, 0, sizeof console_lines);
}

void expire_hud_messages()
{
    if (game_clock > hud_message_expiry && hud_message_count > 0) {
        hud_message_count--;
        // The first line goes 2 seconds after the newest message, later ones at intervals of 5.
        hud_message_expiry = game_clock + 5.0;
    }
}
