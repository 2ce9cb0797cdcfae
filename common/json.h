/* json.h: the one writer of JSON strings. Every JSON the system writes
 * (the command line's --json outputs, the report reader's flaws) quotes
 * its texts here, so that they are escaped one way: '"' and '\\' behind a
 * backslash, the control characters below 0x20 as \u00XX, every other
 * byte as it is (the texts are UTF-8). Numbers, true, false and null are
 * written where they are made, with the format each needs. */
#ifndef TELV_JSON_H
#define TELV_JSON_H

#include <string>

/* Appends the UTF-8 text utf8 to out as a JSON string, quoted and
 * escaped; the std::string form takes every byte, a NUL included. */
void JsonAppendText(std::string* out, const char* utf8);
void JsonAppendText(std::string* out, const std::string& utf8);

/* The same for a text in code page 1251, converted to UTF-8 whole. */
void JsonAppendCp1251(std::string* out, const char* cp1251);

#endif
