// USER32's wsprintfA for native builds of the gauge sources, as far as the readout uses
// it: literal characters and "%d" of an int. Like the real one it takes no capacity and
// writes until the text ends, so an over-long text runs past a short buffer where the
// address sanitizer sees it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "user32.h"

extern "C" int wsprintfA(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char* out = buffer;
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') {
            *out++ = *p;
            continue;
        }
        if (p[1] != 'd') {
            std::fprintf(stderr, "wsprintfA stand-in: unsupported conversion in \"%s\"\n", format);
            std::abort();
        }
        ++p;
        const int n = va_arg(args, int);
        unsigned magnitude = n < 0 ? 0u - unsigned(n) : unsigned(n);
        char digits[10];
        int count = 0;
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (n < 0) *out++ = '-';
        while (count > 0) *out++ = digits[--count];
    }
    *out = '\0';
    va_end(args);
    return int(out - buffer);
}
