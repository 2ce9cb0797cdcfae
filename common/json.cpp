/* json.cpp: JSON strings, quoted and escaped one way. */
#include "common/json.h"

#include <cstdio>
#include <cstring>

#include "common/text.h"

namespace {

// Appends one JSON string to whatever out already holds, quotes included. The three public
// functions all end here and differ only in how the length is found and in the conversion to UTF-8
// made first.
void AppendEscaped(std::string* out, const char* text, size_t size)
{
    out->push_back('"');
    for (size_t i = 0; i < size; i++) {
        // Unsigned, so that a UTF-8 byte of 0x80 or more is not taken for a negative value below
        // 0x20.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out->push_back('\\');
            out->push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            *out += buf;
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

}  // namespace

void JsonAppendText(std::string* out, const char* utf8)
{
    AppendEscaped(out, utf8, std::strlen(utf8));
}

void JsonAppendText(std::string* out, const std::string& utf8)
{
    AppendEscaped(out, utf8.data(), utf8.size());
}

void JsonAppendCp1251(std::string* out, const char* cp1251)
{
    JsonAppendText(out, Utf8FromCp1251(cp1251));
}
