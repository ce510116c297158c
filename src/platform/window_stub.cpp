// Stand-ins until the window module lands; that work deletes this file.
#include "platform/platform.h"

#include <cstdio>

window *main_window;

void close_gl_window(window *) {}

int show_error_box(const char *title, const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fprintf(stderr, "%s: %s", title, text);
    log_printf("%s: %s", title, text);
    return 1;
}
