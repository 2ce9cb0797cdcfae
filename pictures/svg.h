/* svg.h: a small writer of self-contained SVG pictures (no script, no
 * external reference, texts in UTF-8) and the arithmetic the pictures'
 * scales need, computed alike on every build.
 *
 * Every coordinate is printed with two decimals as "%.2f" prints it
 * (rounded half to even on the exact binary value), by a formatter of the
 * writer's own in integers (SvgNumber), so both builds write the same
 * bytes for the same picture, whatever their C library.
 */
#ifndef TELV_PICTURES_SVG_H
#define TELV_PICTURES_SVG_H

#include <cstddef>
#include <cstdint>
#include <string>

/* A UTF-8 literal as plain characters, untouched by the execution
 * character set that the system's own texts use. */
#define SVG_UTF8(s) reinterpret_cast<const char*>(u8##s)

/* The picture being written: the text of the SVG document. */
struct Svg {
    std::string text;
};

/* Starts the document: the XML declaration, the svg element of width x
 * height pixels with its view box, a white background and the default
 * font. */
void SvgBegin(Svg* svg, int width, int height);

/* The same start for a picture inside an HTML page to print: no XML
 * declaration, and a width of widthMm millimetres (the height to scale). */
void SvgBeginPrinted(Svg* svg, int width, int height, double widthMm);

/* Ends the document. */
void SvgEnd(Svg* svg);

/* Appends printf-formatted markup as it stands (the caller escapes any
 * text in it with SvgAppendText). A format of %s, %d and %% alone is
 * written without the C library, as it would write it. */
void SvgAppend(Svg* svg, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* Appends a UTF-8 text as XML character data or attribute value: & < > "
 * and ' escaped, characters that XML does not allow (controls other than
 * tab, line feed and carriage return) and bytes that are no valid UTF-8
 * replaced by '?'. */
void SvgAppendText(Svg* svg, const char* utf8);

/* Appends a code page 1251 text, converted to UTF-8 and escaped. */
void SvgAppendCp1251(Svg* svg, const char* text);

/* Appends <text x y ATTRS>TEXT</text> with a UTF-8 text; attrs may be
 * empty. */
void SvgTextElement(Svg* svg, double x, double y, const char* attrs, const char* utf8);

/* An upper estimate of the width in pixels of a UTF-8 text set at
 * fontSize pixels in bold DejaVu Sans, the widest of the pictures' fonts
 * (the others print it narrower): per character, from its class (space,
 * digit, narrow punctuation, lower or upper case, the widest letters).
 * What a picture wraps to fit its width. */
double SvgTextWidth(const char* utf8, double fontSize);

/* A coordinate as the picture prints it: the bytes of "%.2f" (without
 * the C library's formatting, which is slow), with a value that would
 * print as "-0.00" printed as "0.00". buf holds at least 32 bytes; a value
 * that is not finite, or beyond +-1e9, prints as "0.00". Returns buf. */
const char* SvgNumber(char* buf, double value);

/* The decimal logarithm of x > 0 from additions, multiplications and
 * divisions alone (no library logarithm, whose last bit differs between C
 * libraries): the same double on every build. 0 for x <= 0 or not finite. */
double SvgLog10(double x);

/* A colour #RRGGBB mixed toward white: permille 0 gives rgb itself, 1000
 * white. buf holds at least 8 bytes; returns buf. */
const char* SvgPaleColour(char* buf, uint32_t rgb, int permille);

/* A "nice" tick step for a scale that spans range units with at most
 * maxTicks intervals: 1, 2 or 5 times a power of ten, at least range /
 * maxTicks. *decimals gets the count of decimals its labels need (0 for a
 * whole step). range and maxTicks must be positive. */
double SvgNiceStep(double range, int maxTicks, int* decimals);

#endif
