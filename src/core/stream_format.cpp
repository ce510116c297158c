// The formatted reader. Every text format of the program is read through it,
// so its rules (return values, what is consumed, the byte left pushed back)
// are fixed here rather than left to the C library.
#include "core/core.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>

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

// 10^power from binary powers of ten.
long double power_of_ten(int32_t power)
{
    static const long double binary_powers[] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L,
                                                1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};
    long double result = 1.0L;
    for (int i = 0; power != 0 && i < 13; i++, power >>= 1) {
        if (power & 1)
            result *= binary_powers[i];
    }
    if (power != 0)
        result *= binary_powers[12] * binary_powers[12];
    return result;
}

// Counters that stop growing far past any exponent a long double can use.
void add_digit(int32_t *counter, int32_t digit)
{
    if (*counter < 100000000)
        *counter = *counter * 10 + digit;
}

int read_float(reader &in, const directive &d, va_list *args)
{
    budget width{d.width};
    long double mantissa = 0.0L;
    bool negative = false, point = false, any_digit = false;
    int32_t fraction_digits = 0, exponent = 0;
    int c = in.get();
    if ((c == '+' || c == '-') && width.take()) {
        negative = c == '-';
        c = in.get();
    }
    for (;;) {
        if (c >= '0' && c <= '9' && width.take()) {
            mantissa = mantissa * 10.0L + (c - '0');
            any_digit = true;
            if (point && fraction_digits < 100000000)
                fraction_digits++;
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

    long double value = mantissa;
    int32_t power = exponent - fraction_digits;
    if (mantissa != 0.0L && power > 0)
        value = mantissa * power_of_ten(power);
    else if (mantissa != 0.0L && power < 0)
        value = mantissa * (1.0L / power_of_ten(-power));
    if (negative)
        value = -value;
    if (d.suppress)
        return 1;
    if (d.size == size_long_double) {
        *va_arg(*args, long double *) = value;
    } else if (d.size == size_long) {
        if (value > DBL_MAX || value < -DBL_MAX)
            value = value > 0 ? HUGE_VALL : -HUGE_VALL;
        *va_arg(*args, double *) = (double)value;
    } else {
        if (value > FLT_MAX || value < -FLT_MAX)
            value = value > 0 ? HUGE_VALL : -HUGE_VALL;
        *va_arg(*args, float *) = (float)value;
    }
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
