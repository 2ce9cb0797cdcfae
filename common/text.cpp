/* text.cpp: bounded copies and formatting, and code page 1251 to UTF-8. */
#include "common/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

// Writes text into caller-sized char buffers and converts between code page 1251, UTF-8 and the
// console's code page 866. The writers keep one byte for the terminator, leave a cut text
// terminated and answer 0 for it; with size 0 they answer before dst is touched. Conversion out of
// 1251 goes byte by byte through the letter range and cp1251High. The way back decodes with
// Utf8Sequence and looks the code point up in a table made by running that same conversion, so
// both directions rest on one set of code points.
int CopyText(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return 0;
    size_t n = std::strlen(src);
    if (n >= size) {
        std::memcpy(dst, src, size - 1);
        dst[size - 1] = '\0';
        return 0;
    }
    std::memcpy(dst, src, n + 1);
    return 1;
}

int AppendTextTo(char* dst, size_t size, const char* src)
{
    // strnlen stops at size, so a dst without a terminator gives used == size and is refused
    // instead of being read past its end. With size 8 and "abc" in dst, CopyText gets 5 bytes:
    // four characters and the terminator.
    size_t used = strnlen(dst, size);
    if (used >= size)
        return 0;
    return CopyText(dst + used, size - used, src);
}

int FormatText(char* dst, size_t size, const char* format, ...)
{
    if (size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(dst, size, format, args);
    va_end(args);
    // After a failed format dst may hold anything, so it is made empty.
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    // n is the length the whole result needs without its terminator, so n == size already means
    // that one character was lost.
    return static_cast<size_t>(n) < size;
}

int32_t ParseLeadingInt32(const char* text)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        p++;
    int negative = 0;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        p++;
    }
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        // Digits stop being added once value is above the 32-bit maximum. The largest it can reach
        // is 21474836479, well inside int64_t however many digits follow; those are still stepped
        // over.
        if (value <= std::numeric_limits<int32_t>::max())
            value = value * 10 + (*p - '0');
        p++;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int32_t>::max())
        value = std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        value = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int SameTextIgnoringCase(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return 0;
        if (x == '\0')
            return 1;
    }
}

/* Code points of the bytes 0x80..0xFF in code page 1251. 0x98 is not
 * assigned; it is shown as U+FFFD. */
static const unsigned short cp1251High[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

int Cp1251ToUtf8(char* dst, size_t size, const char* src)
{
    if (size == 0)
        return 0;
    size_t out = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; p++) {
        unsigned cp;
        if (*p < 0x80)
            cp = *p;
        else if (*p >= 0xC0)
            cp = 0x0410 + (*p - 0xC0);
        else
            cp = cp1251High[*p - 0x80];
        char seq[3];
        size_t len;
        if (cp < 0x80) {
            seq[0] = static_cast<char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            // The byte 0xC0 is U+0410: 0x410 >> 6 is 0x10 and the low six bits are 0x10, giving D0
            // 90.
            seq[0] = static_cast<char>(0xC0 | (cp >> 6));
            seq[1] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 2;
        } else {
            seq[0] = static_cast<char>(0xE0 | (cp >> 12));
            seq[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            seq[2] = static_cast<char>(0x80 | (cp & 0x3F));
            len = 3;
        }
        // The >= keeps a byte for the terminator, and testing the whole sequence first means no
        // half character is written. With size 3 one two-byte letter fits (0 + 2 < 3) and a second
        // is refused at 2 + 2.
        if (out + len >= size) {
            dst[out] = '\0';
            return 0;
        }
        std::memcpy(dst + out, seq, len);
        out += len;
    }
    dst[out] = '\0';
    return 1;
}

/* Code page 866 has the Russian letters and few of 1251's other signs;
 * those become '?'. */
static unsigned char Cp1251ByteTo866(unsigned char c)
{
    if (c < 0x80)
        return c;
    if (c >= 0xC0 && c <= 0xEF)
        return static_cast<unsigned char>(c - 0xC0 + 0x80);   /* А..п */
    if (c >= 0xF0)
        return static_cast<unsigned char>(c - 0xF0 + 0xE0);   /* р..я */
    if (c == 0xA8)
        return 0xF0;   /* Ё */
    if (c == 0xB8)
        return 0xF1;   /* ё */
    if (c == 0xB9)
        return 0xFC;   /* № */
    if (c == 0xB0)
        return 0xF8;   /* ° */
    return '?';
}

int Cp1251ToTerminal(char* dst, size_t size, const char* src, int codePage)
{
    if (codePage == 65001)
        return Cp1251ToUtf8(dst, size, src);
    if (codePage == 866) {
        if (size == 0)
            return 0;
        size_t out = 0;
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src); *p; p++) {
            if (out + 1 >= size) {
                dst[out] = '\0';
                return 0;
            }
            dst[out++] = static_cast<char>(Cp1251ByteTo866(*p));
        }
        dst[out] = '\0';
        return 1;
    }
    return CopyText(dst, size, src);
}

size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, unsigned* cp)
{
    if (p[0] < 0x80) {
        *cp = p[0];
        return 1;
    }
    size_t n;
    unsigned v, min;
    if ((p[0] & 0xE0) == 0xC0) {
        n = 2, v = p[0] & 0x1F, min = 0x80;
    } else if ((p[0] & 0xF0) == 0xE0) {
        n = 3, v = p[0] & 0x0F, min = 0x800;
    } else if ((p[0] & 0xF8) == 0xF0) {
        n = 4, v = p[0] & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read: a sequence cut off by end is invalid.
    if (static_cast<size_t>(end - p) < n)
        return 0;
    for (size_t i = 1; i < n; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below 0x80. *cp is written after this test,
    // so a refused sequence leaves it as it was.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return n;
}

int IsValidUtf8(const unsigned char* p, size_t n)
{
    const unsigned char* end = p + n;
    unsigned cp;
    while (p < end) {
        const size_t length = Utf8Sequence(p, end, &cp);
        if (!length)
            return 0;
        p += length;
    }
    return 1;
}

namespace {

/* The code points of the bytes 0x80 to 0xFF. */
struct Cp1251High {
    unsigned cp[128];
};

// Gets the table by converting each byte with Cp1251ToUtf8 and decoding the result, so cp1251High
// and the letter formula are not repeated here.
Cp1251High MakeCp1251High(void)
{
    Cp1251High high;
    for (int b = 0x80; b < 0x100; b++) {
        const char one[2] = {static_cast<char>(b), '\0'};
        char utf8[8];
        Cp1251ToUtf8(utf8, sizeof utf8, one);
        unsigned v = 0;
        const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8);
        Utf8Sequence(u, u + std::strlen(utf8), &v);
        high.cp[b - 0x80] = v;
    }
    return high;
}

}  // namespace

char Cp1251OfCodePoint(unsigned cp)
{
    static const Cp1251High high = MakeCp1251High();   /* made once, on any thread */
    if (cp < 0x80)
        return static_cast<char>(cp);
    if (cp >= 0x410 && cp <= 0x44F)   /* the letters А..я at once */
        return static_cast<char>(0xC0 + (cp - 0x410));
    // U+FFFD stands in the table for the unassigned 0x98, so it is kept from matching and ends as
    // '?'.
    for (int i = 0; i < 128; i++)
        if (high.cp[i] == cp && cp != 0xFFFD)
            return static_cast<char>(0x80 + i);
    return '?';
}

std::string Utf8FromCp1251(const char* cp1251)
{
    std::string utf8(3 * std::strlen(cp1251) + 1, '\0');   /* at most three bytes a character */
    Cp1251ToUtf8(&utf8[0], utf8.size(), cp1251);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

std::string Utf8FromCp1251(const std::string& cp1251)
{
    return Utf8FromCp1251(cp1251.c_str());
}

void AppendCp1251OfUtf8(std::string* out, const unsigned char* p, const unsigned char* end)
{
    while (p < end) {
        unsigned cp = 0;
        const size_t length = Utf8Sequence(p, end, &cp);
        *out += length ? Cp1251OfCodePoint(cp) : '?';
        // A byte that starts no valid sequence costs one '?' and one step, so the loop ends on
        // damaged input too.
        p += length ? length : 1;
    }
}

const char* FileNameOf(const char* path)
{
    const char* name = path;
    // Each separator moves name behind it, so the last one wins; a path ending in a separator
    // gives an empty text.
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}
