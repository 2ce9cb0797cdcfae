/* intl.cpp: the marked texts looked up and converted for the terminal,
 * the reader of compiled catalogues, and the language's names. The
 * platform's part (intl_gettext.cpp, intl_win32.cpp) chooses the
 * language and gives the lookup. */
#include "intl/intl.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "common/text.h"

namespace {

const char* (*lookupText)(const char* msgid) = nullptr;
const char* chosenLanguage = "en";
int terminalCodePage = 65001;

/* The translations converted for a terminal other than UTF-8, by the
 * catalogue's text they come from (its address is stable). Nodes of a map
 * do not move, so a text handed out stays valid. Any thread may print. */
std::mutex convertedLock;
std::map<const char*, std::string>& Converted()
{
    static std::map<const char*, std::string>* texts = new std::map<const char*, std::string>;
    return *texts;
}

uint32_t Word(const unsigned char* p, int swapped)
{
    if (swapped)
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
               static_cast<uint32_t>(p[2]) << 8 | p[3];
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[0];
}

/* The string of table entry i (length, offset) at table, or null when the
 * entry or its string lies outside the size bytes or lacks its NUL. */
const char* MoString(const unsigned char* mo, size_t size, uint32_t table, uint32_t i, int swapped,
                     uint32_t* length)
{
    const uint64_t entry = static_cast<uint64_t>(table) + 8ull * i;
    if (entry + 8 > size)
        return nullptr;
    const uint32_t n = Word(mo + entry, swapped);
    const uint32_t at = Word(mo + entry + 4, swapped);
    if (static_cast<uint64_t>(at) + n + 1 > size || mo[at + n] != '\0')
        return nullptr;
    *length = n;
    return reinterpret_cast<const char*>(mo + at);
}

}  // namespace

void IntlUse(const char* (*lookup)(const char* msgid), const char* language, int codePage)
{
    std::lock_guard<std::mutex> hold(convertedLock);
    lookupText = lookup;
    textTranslator = lookup ? IntlText : nullptr;
    chosenLanguage = lookup ? language : "en";
    terminalCodePage = codePage;
    Converted().clear();
}

const char* IntlLanguage(void)
{
    return chosenLanguage;
}

const char* IntlText(const char* msgid)
{
    if (!lookupText || !msgid || !*msgid)
        return msgid;
    const char* text = lookupText(msgid);
    if (!text || !*text)
        return msgid;
    if (terminalCodePage == 65001)
        return text;
    std::lock_guard<std::mutex> hold(convertedLock);
    std::map<const char*, std::string>& texts = Converted();
    auto found = texts.find(text);
    if (found == texts.end())
        found = texts.emplace(text, IntlUtf8ToTerminal(text, terminalCodePage)).first;
    return found->second.c_str();
}

const char* IntlMoLookup(const unsigned char* mo, size_t size, const char* msgid)
{
    if (!mo || size < 28)
        return nullptr;
    int swapped;
    if (Word(mo, 0) == 0x950412deu)
        swapped = 0;
    else if (Word(mo, 1) == 0x950412deu)
        swapped = 1;
    else
        return nullptr;
    /* Major revision 0 or 1 (1 adds system-dependent strings, which the
     * tool's catalogue has none of). */
    if (Word(mo + 4, swapped) >> 16 > 1)
        return nullptr;
    const uint32_t count = Word(mo + 8, swapped);
    const uint32_t originals = Word(mo + 12, swapped);
    const uint32_t translations = Word(mo + 16, swapped);
    const size_t wanted = std::strlen(msgid);
    /* msgfmt sorts the originals by their bytes: a binary search. */
    uint32_t low = 0;
    uint32_t high = count;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        uint32_t length;
        const char* original = MoString(mo, size, originals, middle, swapped, &length);
        if (!original)
            return nullptr;
        const int order = std::strcmp(msgid, original);
        if (order == 0 && length != wanted)
            return nullptr;   /* a plural's msgid: "one\0many" */
        if (order == 0) {
            const char* text = MoString(mo, size, translations, middle, swapped, &length);
            return text && *text ? text : nullptr;
        }
        if (order < 0)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

std::string IntlUtf8ToTerminal(const char* utf8, int codePage)
{
    const size_t n = std::strlen(utf8);
    if (codePage != 1251 && codePage != 866)
        return std::string(utf8, n);
    std::string cp1251;
    cp1251.reserve(n);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char* end = p + n;
    while (p < end) {
        unsigned cp;
        const size_t length = Utf8Sequence(p, end, &cp);
        if (length == 0) {
            cp1251.push_back(static_cast<char>(*p++));
            continue;
        }
        cp1251.push_back(Cp1251OfCodePoint(cp));
        p += length;
    }
    if (codePage == 1251)
        return cp1251;
    std::string out(cp1251.size() + 1, '\0');
    Cp1251ToTerminal(&out[0], out.size(), cp1251.c_str(), 866);
    out.resize(std::strlen(out.c_str()));
    return out;
}
