/* text.h: bounded text helpers and the one place where code page 1251 is
 * converted for a terminal. Every text of the system is code page 1251. */
#ifndef TELV_TEXT_H
#define TELV_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

/* Copies src into dst (size bytes, terminator included). Returns 1 if it
 * fitted; otherwise dst holds the first size - 1 characters and 0 is
 * returned. */
int CopyText(char* dst, size_t size, const char* src);

/* Appends src to the text in dst, the same way. */
int AppendTextTo(char* dst, size_t size, const char* src);

/* snprintf into dst; returns 1 if the whole result fitted, 0 if it was cut
 * (dst then holds the cut, terminated text) or the format failed. */
int FormatText(char* dst, size_t size, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

/* 1 if the two texts are equal when ASCII letters are compared without
 * regard to case (other bytes, the Cyrillic letters included, must match
 * exactly), as file extensions and profile names are compared. */
int SameTextIgnoringCase(const char* a, const char* b);

/* The leading decimal integer of text, as "%d" reads it: white space
 * skipped, an optional sign, digits up to the first other character. A text
 * with no digits gives 0; a value beyond the 32-bit range is held at the
 * range's end (where "%d" would be undefined). */
int32_t ParseLeadingInt32(const char* text);

/* The length (1 to 4) of the valid UTF-8 sequence at p, reading nothing at
 * or past end (p < end), with its code point in *cp; 0 when the bytes there
 * are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF
 * included). */
size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, unsigned* cp);

/* 1 when the n bytes at p are valid UTF-8 throughout (see Utf8Sequence). */
int IsValidUtf8(const unsigned char* p, size_t n);

/* The code page 1251 byte of a Unicode code point, or '?' when the code
 * page has none. */
char Cp1251OfCodePoint(unsigned cp);

/* Converts a code page 1251 text into UTF-8 in dst (size bytes). Returns 1
 * if it fitted; a text that does not fit is cut on a character boundary. */
int Cp1251ToUtf8(char* dst, size_t size, const char* src);

/* The UTF-8 of a code page 1251 text, whole (up to its first NUL). */
std::string Utf8FromCp1251(const char* cp1251);
std::string Utf8FromCp1251(const std::string& cp1251);

/* Appends to out the code page 1251 of the UTF-8 from p to end, which must
 * be valid throughout (IsValidUtf8): each code point's byte, or '?' where
 * the code page has none. */
void AppendCp1251OfUtf8(std::string* out, const unsigned char* p, const unsigned char* end);

/* The file's name in path: what follows its last '/' or '\\' (either
 * separates, as Windows takes both), the whole path when it has neither. */
const char* FileNameOf(const char* path);

/* Converts a code page 1251 text for a terminal of codePage: 65001 (UTF-8),
 * 866 (the Russian console code page: letters converted, other signs of
 * 1251 that it lacks become '?') or anything else (the text as it is).
 * Returns 1 if it fitted, 0 if it was cut. */
int Cp1251ToTerminal(char* dst, size_t size, const char* src, int codePage);

#endif
