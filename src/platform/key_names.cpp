// Key codes and their names: PC scan codes (with the extended bit 0x100)
// for SDL's keys, the built-in names stored in configuration files, and the
// "0x%x" fallback.
#include "platform/window_local.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Translates key codes to names and back, and SDL scan codes to key codes. Names come from three
// tables, consulted in the same order both ways: the special names, the system names, then the
// built-in ones. A keyboard key found in none of them is written as a hexadecimal scan code, which
// find_key_code can read back. The system names live in a process-wide array that build_key_names
// fills once; its entries are null before that, so both lookups call it before they touch the
// array.
struct key_row {
    int32_t scan_code;
    const char *name;
};

// In this order: names are searched and chosen in table order.
constexpr key_row builtin_key_names[] = {
    {0x01, "Esc"},
    {0x0b, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"},
    {0x06, "5"}, {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0a, "9"},
    {0x1e, "A"}, {0x30, "B"}, {0x2e, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"},
    {0x22, "G"}, {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"},
    {0x32, "M"}, {0x31, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"},
    {0x1f, "S"}, {0x14, "T"}, {0x16, "U"}, {0x2f, "V"}, {0x11, "W"}, {0x2d, "X"},
    {0x15, "Y"}, {0x2c, "Z"},
    {0x0c, "-"}, {0x0d, "="}, {0x1a, "["}, {0x1b, "]"}, {0x27, ";"}, {0x28, "'"},
    {0x29, "`"}, {0x2b, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0e, "Backspace"}, {0x0f, "Tab"}, {0x1c, "Enter"}, {0x1d, "Left Ctrl"},
    {0x2a, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3a, "Caps Lock"}, {0x11d, "Right Ctrl"},
    {0x152, "Insert"}, {0x153, "Delete"}, {0x147, "Home"}, {0x14f, "End"},
    {0x149, "Page Up"}, {0x151, "Page Down"}, {0x148, "Up"}, {0x150, "Down"},
    {0x14b, "Left"}, {0x14d, "Right"},
    {0x3b, "F1"}, {0x3c, "F2"}, {0x3d, "F3"}, {0x3e, "F4"}, {0x3f, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"},
    {0x135, "Keypad /"}, {0x37, "Keypad *"}, {0x4a, "Keypad -"},
    {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"}, {0x4e, "Keypad +"},
    {0x4b, "Keypad 4"}, {0x4c, "Keypad 5"}, {0x4d, "Keypad 6"},
    {0x4f, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11c, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};
// This counts rows, not keys: scan code 0x39 appears as both "Space" and " ". Either text finds
// the key, while key_name returns the earlier row, "Space".
static_assert(sizeof builtin_key_names / sizeof builtin_key_names[0] == 98);

// The keys that have no built-in name get the names the platform's own key
// name table gives them; every other entry of that table stays empty.
constexpr key_row system_key_names[] = {
    {0x38, "Alt"}, {0x138, "Right Alt"}, {0x46, "Scroll Lock"}, {0x137, "Prnt Scrn"},
    {0x15b, "Left Windows"}, {0x15c, "Right Windows"}, {0x15d, "Application"},
};

// Holds a complete key code, unlike key_row, whose scan code still needs key_code_keyboard added.
struct special_row {
    int32_t code;
    const char *name;
};
constexpr special_row special_names[] = {
    {key_code_close, "Close"},
    {key_code_mouse_left, "Mouse Left"},
    {key_code_mouse_middle, "Mouse Middle"},
    {key_code_mouse_right, "Mouse Right"},
};

// SDL scan code (USB usage) to PC set-1 scan code.
struct scancode_row {
    // Each SDL key may appear once, but two may share a scan code: the backslash and the non-US
    // hash key both give 0x2b and can't be told apart afterwards.
    SDL_Scancode sdl;
    int32_t scan_code;
};
// A key may be listed without having a name: 0x56 is in neither name table, so key_name shows it
// as "0x56".
constexpr scancode_row scancode_map[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0a},
    {SDL_SCANCODE_0, 0x0b}, {SDL_SCANCODE_MINUS, 0x0c}, {SDL_SCANCODE_EQUALS, 0x0d},
    {SDL_SCANCODE_BACKSPACE, 0x0e}, {SDL_SCANCODE_TAB, 0x0f},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1a},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1b}, {SDL_SCANCODE_RETURN, 0x1c},
    {SDL_SCANCODE_LCTRL, 0x1d},
    {SDL_SCANCODE_A, 0x1e}, {SDL_SCANCODE_S, 0x1f}, {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21}, {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2a},
    {SDL_SCANCODE_BACKSLASH, 0x2b}, {SDL_SCANCODE_NONUSHASH, 0x2b},
    {SDL_SCANCODE_Z, 0x2c}, {SDL_SCANCODE_X, 0x2d}, {SDL_SCANCODE_C, 0x2e},
    {SDL_SCANCODE_V, 0x2f}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32}, {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3a},
    {SDL_SCANCODE_F1, 0x3b}, {SDL_SCANCODE_F2, 0x3c}, {SDL_SCANCODE_F3, 0x3d},
    {SDL_SCANCODE_F4, 0x3e}, {SDL_SCANCODE_F5, 0x3f}, {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_PAUSE, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4a}, {SDL_SCANCODE_KP_4, 0x4b}, {SDL_SCANCODE_KP_5, 0x4c},
    {SDL_SCANCODE_KP_6, 0x4d}, {SDL_SCANCODE_KP_PLUS, 0x4e}, {SDL_SCANCODE_KP_1, 0x4f},
    {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x11c}, {SDL_SCANCODE_RCTRL, 0x11d},
    {SDL_SCANCODE_KP_DIVIDE, 0x135}, {SDL_SCANCODE_PRINTSCREEN, 0x137},
    {SDL_SCANCODE_RALT, 0x138}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x145},
    {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148}, {SDL_SCANCODE_PAGEUP, 0x149},
    {SDL_SCANCODE_LEFT, 0x14b}, {SDL_SCANCODE_RIGHT, 0x14d}, {SDL_SCANCODE_END, 0x14f},
    {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153},
    {SDL_SCANCODE_LGUI, 0x15b}, {SDL_SCANCODE_RGUI, 0x15c},
    {SDL_SCANCODE_APPLICATION, 0x15d},
};

// One name per 9-bit scan code, empty where there is none; interned.
const char *system_names[512];
// Set only after the whole array is filled; until then its entries must not be dereferenced.
bool system_names_built;

// Letters without case; white space and '_' count as a blank.
int loose_char(unsigned char c)
{
    // The parameter is an unsigned char because isspace and tolower are undefined for negative
    // values other than EOF.
    if (c == '_' || isspace(c))
        return ' ';
    return tolower(c);
}

// Compares character by character, so a blank must face a blank: "caps_lock" equals "Caps Lock",
// but "CapsLock" does not.
bool loose_equal(const char *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (loose_char((unsigned char)*a) != loose_char((unsigned char)*b))
            return false;
    // At least one text has ended here, so the two are equal only if both have; a mere prefix
    // fails.
    return *a == *b;
}

// Gives strcmp the true-or-false form that match_names takes as its comparison.
bool exact_equal(const char *a, const char *b)
{
    return strcmp(a, b) == 0;
}

// The first row that matches wins. The system names must have been built before the call, and code
// is left untouched when nothing matches.
bool match_names(int32_t *code, const char *name, bool (*equal)(const char *, const char *))
{
    for (const special_row &row : special_names)
        if (equal(name, row.name)) {
            *code = row.code;
            return true;
        }
    // The index is the 9-bit scan code itself. Testing the first character passes over scan codes
    // that have no system name.
    for (int32_t i = 0; i < 512; i++)
        if (system_names[i][0] && equal(name, system_names[i])) {
            *code = key_code_keyboard + i;
            return true;
        }
    for (const key_row &row : builtin_key_names)
        if (equal(name, row.name)) {
            *code = key_code_keyboard + row.scan_code;
            return true;
        }
    return false;
}

} // namespace

// Later calls return at once, so every lookup can afford to call this.
void build_key_names()
{
    if (system_names_built)
        return;
    // If interning fails, string literals stand in, here and in the loop below, so no entry is
    // left null for the lookups to trip over.
    const char *empty = intern_name("");
    for (const char *&name : system_names)
        name = empty ? empty : "";
    for (const key_row &row : system_key_names) {
        const char *name = intern_name(row.name);
        // The scan code is used as an index, so a row of system_key_names has to stay below 0x200.
        system_names[row.scan_code] = name ? name : row.name;
    }
    system_names_built = true;
}

// Returns 0 and leaves code alone when the name is unknown.
int find_key_code(int32_t *code, const char *name)
{
    build_key_names();
    // The exact pass covers every table before the loose one starts, so an exact name in a later
    // table beats a loose match in an earlier one. "esc" fails the first pass and matches "Esc" in
    // the second, giving 0x1001.
    if (match_names(code, name, exact_equal) || match_names(code, name, loose_equal))
        return 1;
    unsigned value = 0;
    int used = 0;
    // %n stores how many characters were read without counting as a conversion, so the result is
    // still 1. The terminator test then refuses trailing text, and the limit keeps the value to 9
    // bits: "0x56" gives 0x1056, while "0x56z" and "0x200" fail.
    if (sscanf(name, "0x%x%n", &value, &used) == 1 && name[used] == '\0' && value <= 0x1ff) {
        *code = key_code_keyboard + (int32_t)value;
        return 1;
    }
    return 0;
}

// The window is needed only for device buttons and may be NULL.
const char *key_name(window *w, int32_t code)
{
    for (const special_row &row : special_names)
        if (code == row.code)
            return intern_name(row.name);
    if (code < key_code_keyboard || code > key_code_keyboard + 0x1ff) {
        // The upper 16 bits hold the device id: 0x30005 is looked up as device 0x30000. A typed
        // character such as 0x41 leaves id 0, which is refused, so it has no name.
        int32_t id = (int32_t)((uint32_t)code & 0xffff0000u);
        for (input_device *device = w ? w->devices : nullptr; device; device = device->next)
            if (id != 0 && device->id == id)
                return device_button_name(device, code);
        return nullptr;
    }
    build_key_names();
    int32_t scan_code = code - key_code_keyboard;
    if (system_names[scan_code][0])
        return system_names[scan_code];
    for (const key_row &row : builtin_key_names)
        if (row.scan_code == scan_code)
            return intern_name(row.name);
    char text[16];
    // At most "0x1ff", which fits easily; interning gives the caller a pointer that outlives this
    // buffer.
    snprintf(text, sizeof text, "0x%x", (unsigned)scan_code);
    return intern_name(text);
}

// Right Ctrl, for example, gives 0x1000 + 0x11d = 0x111d. No row has scan code 0, so 0 can't be
// confused with a real key.
int32_t key_code_for_scancode(int32_t sdl_scancode)
{
    for (const scancode_row &row : scancode_map)
        if (row.sdl == sdl_scancode)
            return key_code_keyboard + row.scan_code;
    return 0;
}

int32_t control_character_for_key(int32_t code)
{
    // The cases are scan codes. Both Enter keys give 13, but only the extended Delete key, 0x153,
    // gives 127; the keypad point, 0x53, gives -1. Codes below the keyboard range turn negative
    // and reach the default.
    switch (code - key_code_keyboard) {
    case 0x0e: return 8;
    case 0x0f: return 9;
    case 0x1c:
    case 0x11c: return 13;
    case 0x01: return 27;
    case 0x153: return 127;
    default: return -1;
    }
}
