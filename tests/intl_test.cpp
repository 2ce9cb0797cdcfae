/* The messages in the user's language (intl/): the reader of compiled
 * catalogues that the Windows build uses, on the catalogue the build made
 * from po/ru.po and on damaged and hand-made ones; the texts converted for
 * the terminal; the lookup as _() makes it. Both builds run it. The
 * expected Russian texts are written here as the sources write texts, in
 * code page 1251, and converted to UTF-8 for the catalogue. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "intl/intl.h"
#include "tests/test_support.h"

namespace {

std::string Utf8Of(const char* cp1251)
{
    std::string utf8(std::strlen(cp1251) * 3 + 1, '\0');
    Cp1251ToUtf8(&utf8[0], utf8.size(), cp1251);
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

std::vector<unsigned char> BuiltCatalogue(void)
{
    return ReadFileBytes(std::string(TELV_BINARY_DIR) + "/locale/ru/LC_MESSAGES/telvbench.mo");
}

void PutWord(std::vector<unsigned char>* mo, size_t at, uint32_t value, int bigEndian)
{
    for (int i = 0; i < 4; i++)
        (*mo)[at + i] = static_cast<unsigned char>(bigEndian ? value >> (24 - 8 * i) : value >> (8 * i));
}

/* A .mo file of the pairs (sorted by msgid), in either byte order. */
std::vector<unsigned char> MakeMo(const std::vector<std::pair<std::string, std::string>>& pairs, int bigEndian)
{
    const uint32_t n = static_cast<uint32_t>(pairs.size());
    const uint32_t originals = 28, translations = 28 + 8 * n;
    std::vector<unsigned char> mo(28 + 16 * n, 0);
    PutWord(&mo, 0, 0x950412deu, bigEndian);
    PutWord(&mo, 8, n, bigEndian);
    PutWord(&mo, 12, originals, bigEndian);
    PutWord(&mo, 16, translations, bigEndian);
    for (int table = 0; table < 2; table++) {
        for (uint32_t i = 0; i < n; i++) {
            const std::string& s = table ? pairs[i].second : pairs[i].first;
            const uint32_t entry = (table ? translations : originals) + 8 * i;
            PutWord(&mo, entry, static_cast<uint32_t>(s.size()), bigEndian);
            PutWord(&mo, entry + 4, static_cast<uint32_t>(mo.size()), bigEndian);
            mo.insert(mo.end(), s.begin(), s.end());
            mo.push_back(0);
        }
    }
    return mo;
}

const char* FakeLookup(const char* msgid)
{
    static const std::string ru = Utf8Of("ГОДЕН: %s\n");
    return std::strcmp(msgid, "pass: %s\n") == 0 ? ru.c_str() : nullptr;
}

}  // namespace

TEST(Intl, TheBuiltCatalogueGivesTheRussianTexts)
{
    const std::vector<unsigned char> mo = BuiltCatalogue();
    ASSERT_FALSE(mo.empty()) << "the build makes locale/ru/LC_MESSAGES/telvbench.mo";
    const struct { const char* msgid; const char* cp1251; } rows[] = {
        {"unknown command '%s'\n", "неизвестная команда '%s'\n"},
        {"unknown option '%s'\n", "неизвестный параметр '%s'\n"},
        {"-o needs a file name", "-o требует имя файла"},
    };
    for (const auto& row : rows) {
        const char* text = IntlMoLookup(mo.data(), mo.size(), row.msgid);
        ASSERT_NE(text, nullptr) << row.msgid;
        EXPECT_EQ(text, Utf8Of(row.cp1251)) << row.msgid;
    }
    EXPECT_EQ(IntlMoLookup(mo.data(), mo.size(), "no such message"), nullptr);
    EXPECT_EQ(IntlMoLookup(mo.data(), mo.size(), "unknown command"), nullptr);
}

TEST(Intl, ADamagedCatalogueGivesNothingAndIsNeverReadPastItsEnd)
{
    const std::vector<unsigned char> mo = BuiltCatalogue();
    ASSERT_FALSE(mo.empty());
    const char* msgid = "unknown command '%s'\n";
    /* Every cut of the file, in a buffer of exactly its size (AddressSanitizer
     * sees a read past it). */
    for (size_t size = 0; size < mo.size(); size += 7) {
        std::vector<unsigned char> cut(mo.begin(), mo.begin() + static_cast<std::ptrdiff_t>(size));
        const char* text = IntlMoLookup(cut.empty() ? nullptr : cut.data(), cut.size(), msgid);
        if (text) {
            EXPECT_EQ(text, Utf8Of("неизвестная команда '%s'\n"));
        }
    }
    /* Offsets and counts that point outside, a wrong magic, a later
     * revision. */
    const struct { size_t at; uint32_t value; } faults[] = {
        {0, 0x12345678u}, {4, 0x00020000u}, {8, 0xffffffffu}, {12, 0xfffffff0u}, {16, 0xfffffff0u},
    };
    for (const auto& fault : faults) {
        std::vector<unsigned char> bad = mo;
        PutWord(&bad, fault.at, fault.value, 0);
        EXPECT_EQ(IntlMoLookup(bad.data(), bad.size(), msgid), nullptr) << fault.at;
    }
}

TEST(Intl, ReadsEitherByteOrder)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"fail", Utf8Of("НЕ ГОДЕН")}, {"incomplete", Utf8Of("ПРОВЕРКА НЕПОЛНАЯ")}, {"pass", Utf8Of("ГОДЕН")},
        {"untranslated", ""},
    };
    for (int bigEndian = 0; bigEndian < 2; bigEndian++) {
        const std::vector<unsigned char> mo = MakeMo(pairs, bigEndian);
        for (size_t i = 0; i < 3; i++) {
            const char* text = IntlMoLookup(mo.data(), mo.size(), pairs[i].first.c_str());
            ASSERT_NE(text, nullptr) << pairs[i].first << bigEndian;
            EXPECT_EQ(text, pairs[i].second);
        }
        EXPECT_EQ(IntlMoLookup(mo.data(), mo.size(), "untranslated"), nullptr);
        EXPECT_EQ(IntlMoLookup(mo.data(), mo.size(), "aaa"), nullptr);
        EXPECT_EQ(IntlMoLookup(mo.data(), mo.size(), "zzz"), nullptr);
    }
}

TEST(Intl, ConvertsForTheTerminalsCodePage)
{
    const std::string utf8 = Utf8Of("ГОДЕН, этап 6: ±5 % ");
    EXPECT_EQ(IntlUtf8ToTerminal(utf8.c_str(), 65001), utf8);
    EXPECT_EQ(IntlUtf8ToTerminal(utf8.c_str(), 1251), "ГОДЕН, этап 6: ±5 % ");
    char cp866[64];
    Cp1251ToTerminal(cp866, sizeof cp866, "ГОДЕН, этап 6: ±5 % ", 866);
    EXPECT_EQ(IntlUtf8ToTerminal(utf8.c_str(), 866), cp866);
    EXPECT_EQ(IntlUtf8ToTerminal(utf8.c_str(), 866).substr(0, 5), "\x83\x8e\x84\x85\x8d");
    /* A sign code page 1251 lacks, and a byte that is no UTF-8. */
    EXPECT_EQ(IntlUtf8ToTerminal("\xe2\x9c\x94 ok \xff", 1251), "? ok \xff");
}

TEST(Intl, TheLookupOfUnderscoreConvertsOnceAndFallsBackToEnglish)
{
    EXPECT_STREQ(IntlLanguage(), "en");
    EXPECT_STREQ(_("pass: %s\n"), "pass: %s\n");
    IntlUse(FakeLookup, "ru", 1251);
    EXPECT_STREQ(IntlLanguage(), "ru");
    const char* first = _("pass: %s\n");
    EXPECT_STREQ(first, "ГОДЕН: %s\n");
    EXPECT_EQ(_("pass: %s\n"), first);
    EXPECT_STREQ(_("not in the catalogue"), "not in the catalogue");
    IntlUse(FakeLookup, "ru", 65001);
    EXPECT_EQ(std::string(_("pass: %s\n")), Utf8Of("ГОДЕН: %s\n"));
    IntlUse(nullptr, "ru", 65001);
    EXPECT_STREQ(IntlLanguage(), "en");
    EXPECT_STREQ(_("pass: %s\n"), "pass: %s\n");
}
