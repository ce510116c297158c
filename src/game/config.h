// The configuration file "@config" and bike setup files: key=value lines
// read into the settings' widgets and the plain globals, and written back.
#pragma once

#include <cstdint>

struct control_binding;
struct stream;

/// Apply one setup key (the 52 keys of the Bike Setup pages). 1 when the key
/// is a setup key, whether or not its value was taken; 0 for any other key.
int set_setup_value(const char *key, const char *value);

/// Write the 52 setup keys, one "key=value\n" line each, in file order.
void write_bike_setup(stream *s);

/// Set a binding from its text form: "(k)name" or "name" binds a key,
/// "(min,max)name" an axis. 1 when set; 0 when the axis numbers are not
/// finite, and the binding is left as it was.
int parse_binding_value(control_binding *b, const char *text);

/// Read key=value lines from an open stream: every known key of the
/// configuration (`setup_only` 0), or only the setup keys (1). Lines longer
/// than 1023 bytes arrive in pieces. Skipped lines are logged, never printed.
void read_settings_lines(stream *s, int setup_only);

/// Read one decimal int32 as "%d" would (leading white space, a sign, digits,
/// anything after them ignored): the characters read, or 0 when there is no
/// number or it does not fit into int32 (*out is then unchanged).
int parse_int32(const char *text, int32_t *out);
