// The formatted reader. Every text format of the program is read through it,
// so its rules (return values, what is consumed, the byte left pushed back)
// are fixed here rather than left to the C library.
#include "core/core.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t default_text_width = 1000000;
constexpr int32_t no_width = -1;

bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// The input side of one call: counts what is taken, pushes back what is not.
struct reader {
    stream *s;
    int32_t consumed;

    int get()
    {
        int c = stream_getc(s);
        if (c >= 0)
            consumed++;
        return c;
    }
    // Give back a byte that was looked at and not taken.
    void unget(int c)
    {
        if (c >= 0) {
            s->pushed_back = c;
            consumed--;
        }
    }
    // Skip white space; the next byte (or -1 at the end) stays unread.
    int skip_space()
    {
        int c;
        while (is_space(c = get())) {
        }
        unget(c);
        return c;
    }
};

enum size_kind { size_default, size_short, size_long, size_long_double };

struct directive {
    bool suppress;
    int32_t width; // no_width when none was given
    size_kind size;
};

// Width budget: characters a conversion may still take.
struct budget {
    int32_t left;
    bool take()
    {
        if (left == 0)
            return false;
        if (left > 0)
            left--;
        return true;
    }
};

// 1 when a number was converted, 0 when there were no digits.
int read_integer(reader &in, int base, const directive &d, va_list *args)
{
    budget width{d.width};
    uint32_t value = 0;
    bool negative = false;
    int digits = 0;
    int c = in.get();
    if ((c == '+' || c == '-') && width.take()) {
        negative = c == '-';
        c = in.get();
    }
    if (base == 0) {
        base = 10;
        if (c == '0' && width.take()) {
            digits = 1;
            base = 8;
            c = in.get();
            if ((c == 'x' || c == 'X') && width.take()) {
                base = 16;
                c = in.get();
            }
        }
    }
    while (digit_value(c) < base && width.take()) {
        value = value * (uint32_t)base + (uint32_t)digit_value(c);
        digits++;
        c = in.get();
    }
    in.unget(c);
    if (digits == 0)
        return 0;
    if (negative)
        value = 0u - value;
    if (!d.suppress) {
        if (d.size == size_short)
            *va_arg(*args, int16_t *) = (int16_t)value;
        else
            *va_arg(*args, int32_t *) = (int32_t)value;
    }
    return 1;
}

// Counters that stop growing far past any exponent a long double can use.
void add_digit(int32_t *counter, int32_t digit)
{
    if (*counter < 100000000)
        *counter = *counter * 10 + digit;
}

// Significant digits kept: more than any decimal needs to round correctly to
// a long double (about 11,500 in the worst case). Digits past these only
// matter through whether any of them is non-zero.
constexpr size_t kept_digits = 12000;

int read_float(reader &in, const directive &d, va_list *args)
{
    budget width{d.width};
    // The number is gathered as significant digits times a power of ten and
    // handed to the C library's conversion, which rounds to the nearest value
    // of the type: what the writer printed reads back as itself, and only
    // values truly beyond the range become infinite.
    std::string text;
    size_t significant = 0;
    bool point = false, any_digit = false, dropped_nonzero = false;
    int64_t power = 0;
    int32_t exponent = 0;
    int c = in.get();
    if ((c == '+' || c == '-') && width.take()) {
        if (c == '-')
            text += '-';
        c = in.get();
    }
    for (;;) {
        if (c >= '0' && c <= '9' && width.take()) {
            any_digit = true;
            if (significant == 0 && c == '0') {
                if (point)
                    power--;
            } else if (significant < kept_digits) {
                text += (char)c;
                significant++;
                if (point)
                    power--;
            } else {
                if (!point)
                    power++;
                if (c != '0')
                    dropped_nonzero = true;
            }
        } else if (c == '.' && !point && width.take()) {
            point = true;
        } else {
            break;
        }
        c = in.get();
    }
    if (!any_digit && !point) {
        in.unget(c);
        return 0;
    }
    if ((c == 'e' || c == 'E') && width.take()) {
        bool exponent_negative = false;
        c = in.get();
        if ((c == '+' || c == '-') && width.take()) {
            exponent_negative = c == '-';
            c = in.get();
        }
        while (c >= '0' && c <= '9' && width.take()) {
            add_digit(&exponent, c - '0');
            c = in.get();
        }
        if (exponent_negative)
            exponent = -exponent;
    }
    in.unget(c);
    if (d.suppress)
        return 1;

    if (dropped_nonzero) {
        // Stands for the dropped digits: only their being above zero counts.
        text += '1';
        power--;
    }
    if (significant == 0)
        text += '0';
    text += 'e';
    text += std::to_string(power + exponent);
    if (d.size == size_long_double)
        *va_arg(*args, long double *) = strtold(text.c_str(), nullptr);
    else if (d.size == size_long)
        *va_arg(*args, double *) = strtod(text.c_str(), nullptr);
    else
        *va_arg(*args, float *) = strtof(text.c_str(), nullptr);
    return 1;
}

// The scan set after '['; returns the format position after the closing ']'.
const char *parse_scan_set(const char *format, bool set[256])
{
    bool negate = false;
    if (*format == '^') {
        negate = true;
        format++;
    }
    bool member[256] = {};
    const char *p = format;
    if (*p == ']') {
        member[(unsigned char)']'] = true;
        p++;
    }
    while (*p && *p != ']') {
        unsigned char first = (unsigned char)*p;
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char last = (unsigned char)p[2];
            for (int c = first; c <= last; c++)
                member[c] = true;
            p += 3;
        } else {
            member[first] = true;
            p++;
        }
    }
    if (*p == ']')
        p++;
    for (int c = 0; c < 256; c++)
        set[c] = member[c] != negate;
    return p;
}

int scan(stream *s, const char *format, va_list *args)
{
    reader in{s, 0};
    int count = 0;
    while (*format) {
        unsigned char f = (unsigned char)*format;
        if (is_space(f)) {
            in.skip_space();
            format++;
            continue;
        }
        if (f != '%' || format[1] == '%') {
            format += f == '%' ? 2 : 1;
            int c = in.get();
            if (c != f) {
                in.unget(c);
                return -1;
            }
            continue;
        }

        format++;
        directive d{false, no_width, size_default};
        if (*format == '*') {
            d.suppress = true;
            format++;
        }
        if (*format >= '0' && *format <= '9') {
            int32_t width = 0;
            while (*format >= '0' && *format <= '9')
                add_digit(&width, *format++ - '0');
            if (width > 0)
                d.width = width;
        }
        for (;;) {
            if (*format == 'h') {
                d.size = size_short;
            } else if (*format == 'l') {
                d.size = d.size == size_long ? size_long_double : size_long;
            } else if (*format == 'L' || *format == 'q') {
                d.size = size_long_double;
            } else {
                break;
            }
            format++;
        }

        char conversion = *format;
        if (conversion)
            format++;
        int converted = 0;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'f':
            if (in.skip_space() < 0)
                return count ? count : -1;
            if (conversion == 'f')
                converted = read_float(in, d, args);
            else
                converted = read_integer(in, conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16, d, args);
            if (!converted)
                return count;
            break;
        case 's': {
            if (in.skip_space() < 0)
                return count ? count : -1;
            char *out = d.suppress ? nullptr : va_arg(*args, char *);
            budget width{d.width == no_width ? default_text_width : d.width};
            int c;
            while ((c = in.get()) >= 0 && !is_space(c) && width.take()) {
                if (out)
                    *out++ = (char)c;
            }
            in.unget(c);
            if (out)
                *out = 0;
            converted = 1;
            break;
        }
        case 'c': {
            char *out = d.suppress ? nullptr : va_arg(*args, char *);
            int32_t wanted = d.width == no_width ? 1 : d.width;
            for (int32_t i = 0; i < wanted; i++) {
                int c = in.get();
                if (c < 0)
                    return count ? count : -1;
                if (out)
                    *out++ = (char)c;
            }
            converted = 1;
            break;
        }
        case '[': {
            bool set[256];
            format = parse_scan_set(format, set);
            char *out = d.suppress ? nullptr : va_arg(*args, char *);
            budget width{d.width == no_width ? default_text_width : d.width};
            int c = in.get();
            if (c < 0)
                return count ? count : -1;
            int32_t taken = 0;
            while (c >= 0 && set[c] && width.take()) {
                if (out)
                    *out++ = (char)c;
                taken++;
                c = in.get();
            }
            in.unget(c);
            if (taken == 0)
                return count;
            if (out)
                *out = 0;
            converted = 1;
            break;
        }
        case 'n':
            if (!d.suppress) {
                if (d.size == size_short)
                    *va_arg(*args, int16_t *) = (int16_t)in.consumed;
                else
                    *va_arg(*args, int32_t *) = in.consumed;
            }
            continue;
        default:
            return count;
        }
        if (converted && !d.suppress)
            count++;
    }
    return count;
}

} // namespace

int stream_scanf(stream *s, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = scan(s, format, &args);
    va_end(args);
    return result;
}
