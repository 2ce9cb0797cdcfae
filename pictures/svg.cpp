/* svg.cpp: the SVG writer, the escaping of texts and the scales'
 * arithmetic. */
#include "pictures/svg.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/text.h"

void SvgBegin(Svg* svg, int width, int height)
{
    svg->text.clear();
    SvgAppend(svg,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%d\" height=\"%d\" "
              "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n"
              "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
              width, height, width, height, width, height);
}

void SvgBeginPrinted(Svg* svg, int width, int height, double widthMm)
{
    svg->text.clear();
    char w[32], h[32];
    SvgNumber(w, widthMm);
    SvgNumber(h, widthMm * height / width);
    SvgAppend(svg,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%smm\" height=\"%smm\" "
              "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Arial, sans-serif\" font-size=\"12\">\n"
              "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
              w, h, width, height, width, height);
}

void SvgEnd(Svg* svg)
{
    svg->text += "</svg>\n";
}

namespace {

/* The format holds only what SvgAppend writes itself: %s, %d and %%. */
int PlainFormat(const char* format)
{
    for (const char* p = format; (p = std::strchr(p, '%')) != nullptr; p += 2)
        if (p[1] != 's' && p[1] != 'd' && p[1] != '%')
            return 0;
    return 1;
}

void AppendInt(std::string* out, int v)
{
    char buf[16];
    char* end = buf + sizeof buf;
    char* p = end;
    unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    if (v < 0)
        *--p = '-';
    out->append(p, static_cast<size_t>(end - p));
}

}  // namespace

void SvgAppend(Svg* svg, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    /* The pictures' markup is %s and %d alone: written here, as printf
     * writes them, and faster than the C library's formatting. */
    if (PlainFormat(format)) {
        const char* p = format;
        for (;;) {
            const char* at = std::strchr(p, '%');
            if (!at) {
                svg->text.append(p);
                break;
            }
            svg->text.append(p, static_cast<size_t>(at - p));
            if (at[1] == 's')
                svg->text.append(va_arg(args, const char*));
            else if (at[1] == 'd')
                AppendInt(&svg->text, va_arg(args, int));
            else
                svg->text += '%';
            p = at + 2;
        }
        va_end(args);
        return;
    }
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        svg->text.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    svg->text.append(big.data(), static_cast<size_t>(n));
}

void SvgAppendText(Svg* svg, const char* utf8)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + std::strlen(utf8);
    while (*p) {
        switch (*p) {
        case '&': svg->text += "&amp;"; p++; continue;
        case '<': svg->text += "&lt;"; p++; continue;
        case '>': svg->text += "&gt;"; p++; continue;
        case '"': svg->text += "&quot;"; p++; continue;
        case '\'': svg->text += "&apos;"; p++; continue;
        default: break;
        }
        if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
            svg->text += '?';
            p++;
            continue;
        }
        /* U+FFFE and U+FFFF are no characters of XML either. */
        unsigned cp = 0;
        const size_t len = Utf8Sequence(p, end, &cp);
        if (len == 0 || cp == 0xFFFE || cp == 0xFFFF) {
            svg->text += '?';
            p++;
            continue;
        }
        svg->text.append(reinterpret_cast<const char*>(p), len);
        p += len;
    }
}

void SvgAppendCp1251(Svg* svg, const char* text)
{
    SvgAppendText(svg, Utf8FromCp1251(text).c_str());
}

void SvgTextElement(Svg* svg, double x, double y, const char* attrs, const char* utf8)
{
    char bx[32], by[32];
    SvgAppend(svg, "<text x=\"%s\" y=\"%s\"%s%s>", SvgNumber(bx, x), SvgNumber(by, y), *attrs ? " " : "",
              attrs);
    SvgAppendText(svg, utf8);
    svg->text += "</text>\n";
}

double SvgTextWidth(const char* utf8, double fontSize)
{
    /* The advance of each class in em, rounded up from bold DejaVu Sans. */
    static const char kWideLower[] = "mw";
    static const char32_t kWideCyrillic[] = U"ЖШЩЫЮФМжшщыюфм";
    double em = 0.0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        /* One code point; a byte that starts none counts as one. */
        char32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= 0x3F >> more;
        p++;
        for (; more && (*p & 0xC0) == 0x80; more--, p++)
            c = (c << 6) | (*p & 0x3F);
        int wide = 0;
        for (const char32_t* w = kWideCyrillic; *w; w++)
            wide |= c == *w;
        if (c == ' ')
            em += 0.36;
        else if (c >= '0' && c <= '9')
            em += 0.70;
        else if (c < 0x80 && std::strchr(".,:;'!|", static_cast<int>(c)))
            em += 0.42;
        else if (c == 0xB7)  /* the middle dot */
            em += 0.42;
        else if (c < 0x80 && c >= 'a' && c <= 'z')
            em += std::strchr(kWideLower, static_cast<int>(c)) ? 1.06 : 0.74;
        else if (c < 0x80 && c >= 'A' && c <= 'Z')
            em += c == 'M' || c == 'W' ? 1.16 : 0.86;
        else if (c < 0x80)
            em += 0.60;  /* other punctuation: ( ) - + = */
        else if (c >= 0x0430 && c <= 0x045F)
            em += wide ? 1.10 : 0.76;  /* Cyrillic lower case */
        else if (c >= 0x0400 && c <= 0x042F)
            em += wide ? 1.22 : 0.90;  /* Cyrillic upper case */
        else
            em += 1.30;  /* the numero sign, and whatever else */
    }
    return em * fontSize;
}

const char* SvgNumber(char* buf, double value)
{
    if (!(value > -1e9 && value < 1e9) || (value > -0.005 && value < 0.005))
        value = 0.0;
    /* "%.2f" of the exact binary value, rounded half to even as the C
     * libraries round it, in integers: value = m 2^-k with m < 2^53, so the
     * hundredths are m 100 >> k (below 2^60) and the rest decides the
     * rounding. |value| >= 0.005 keeps k at most 61. */
    const int negative = value < 0;
    int e = 0;
    const double f = std::frexp(negative ? -value : value, &e);
    uint64_t hundredths = 0;
    if (value != 0.0) {
        const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
        const int k = 53 - e;
        if (k <= 0) {
            hundredths = (m << -k) * 100;
        } else {
            const uint64_t scaled = m * 100;
            hundredths = scaled >> k;
            const uint64_t rest = scaled & ((uint64_t{1} << k) - 1), half = uint64_t{1} << (k - 1);
            if (rest > half || (rest == half && (hundredths & 1)))
                hundredths++;
        }
    }
    /* A value that rounds to zero prints as "0.00", without a sign. */
    char digits[32];
    char* end = digits + sizeof digits;
    char* p = end;
    uint64_t u = hundredths;
    for (int i = 0; i < 3 || u; i++) {
        if (i == 2)
            *--p = '.';
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    if (negative && hundredths)
        *--p = '-';
    std::memcpy(buf, p, static_cast<size_t>(end - p));
    buf[end - p] = '\0';
    return buf;
}

double SvgLog10(double x)
{
    if (!(x > 0.0) || !std::isfinite(x))
        return 0.0;
    /* x = m * 2^e with m in [sqrt(1/2), sqrt(2)); frexp is exact. */
    int e = 0;
    double m = std::frexp(x, &e);
    if (m < 0.70710678118654752) {
        m *= 2.0;
        e--;
    }
    /* ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| < 0.172: fourteen terms
     * of the series reach far below the last bit. */
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double term = s;
    double sum = 0.0;
    for (int k = 1; k <= 27; k += 2) {
        sum += term / k;
        term *= s2;
    }
    const double ln2 = 0.69314718055994530942;
    const double ln10 = 2.30258509299404568402;
    return (2.0 * sum + e * ln2) / ln10;
}

const char* SvgPaleColour(char* buf, uint32_t rgb, int permille)
{
    if (permille < 0)
        permille = 0;
    if (permille > 1000)
        permille = 1000;
    unsigned parts[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    for (unsigned& c : parts)
        c = c + (255 - c) * static_cast<unsigned>(permille) / 1000;
    std::snprintf(buf, 8, "#%02x%02x%02x", parts[0], parts[1], parts[2]);
    return buf;
}

double SvgNiceStep(double range, int maxTicks, int* decimals)
{
    /* Powers of ten walked by multiplication from 1, so every build gets
     * the same doubles. */
    double power = 1.0;
    int exponent = 0;
    while (power * 10.0 <= range / maxTicks && exponent < 300) {
        power *= 10.0;
        exponent++;
    }
    while (power > range / maxTicks && exponent > -300) {
        power /= 10.0;
        exponent--;
    }
    static const double factors[] = {1.0, 2.0, 5.0, 10.0};
    double step = power * 10.0;
    int stepExponent = exponent + 1;
    for (double f : factors) {
        if (power * f * maxTicks >= range) {
            step = power * f;
            stepExponent = f == 10.0 ? exponent + 1 : exponent;
            break;
        }
    }
    *decimals = stepExponent < 0 ? -stepExponent : 0;
    return step;
}
