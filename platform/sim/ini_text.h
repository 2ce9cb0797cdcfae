/* ini_text.h: the two text rules that the simulated bench's INI files
 * share, the profile and the unit description: blanks around a name or
 * a value do not count, and names match without regard to ASCII case. */
#ifndef TELV_INI_TEXT_H
#define TELV_INI_TEXT_H

#include <cstring>
#include <string>

#include "common/text.h"

/* text without its leading and trailing blanks and tabs. */
inline std::string IniTrim(const std::string& text)
{
    const size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    const size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

/* 1 when the name a is b, ASCII letters compared without regard to case. */
inline int IniSameName(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && SameTextIgnoringCase(a.c_str(), b);
}

#endif
