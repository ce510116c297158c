// Platform options from VELK_OPTIONS, for example "[threaded:yes][sound-rate:44100]".
#include "platform/platform.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each lookup searches one cached copy of the environment text for the bracketed name, and the two
// readers parse what follows the colon, returning the caller's default when the name is absent or
// its value does not parse. The copy is taken at the first lookup, so later changes to the
// environment go unseen until the reset.
bool options_read;
std::string options_text;

// The text right after "[name:", or NULL when the option is absent.
const char *find_option(const char *name)
{
    if (!options_read) {
        const char *env = getenv("VELK_OPTIONS");
        options_text = env ? env : "";
        options_read = true;
    }
    char key[80];
    snprintf(key, sizeof key, "[%.60s:", name);
    const char *found = strstr(options_text.c_str(), key);
    return found ? found + strlen(key) : nullptr;
}

} // namespace

int get_option_flag(const char *name, int default_value)
{
    const char *value = find_option(name);
    if (!value)
        return default_value;
    if (strncmp(value, "yes]", 4) == 0 || strncmp(value, "on]", 3) == 0)
        return 1;
    if (strncmp(value, "no]", 3) == 0 || strncmp(value, "off]", 4) == 0)
        return 0;
    log_printf("unrecognized setting for %s\n", name);
    return default_value;
}

int get_option_number(const char *name, int default_value)
{
    const char *value = find_option(name);
    if (!value)
        return default_value;
    int number;
    // Parsing stops at the first character that is no digit, so "44100]" gives 44100; a value that
    // starts with a letter fails.
    if (sscanf(value, "%d", &number) != 1) {
        log_printf("unrecognized setting for %s\n", name);
        return default_value;
    }
    return number;
}

void reset_options_for_tests()
{
    options_read = false;
    options_text.clear();
}
