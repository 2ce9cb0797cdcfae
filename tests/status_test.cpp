/* Tests of the status line, messages and starting the editor. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/json.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"

// Checks the status line, message boxes, the editor's command line and the text helpers. The first
// three are judged by what the simulated bench recorded: status parts, messages and started
// processes. These records grow during a test, so the checks compare with an earlier count or look
// at the last entry. The text helpers are called directly with small buffers, where a return of 1
// means the whole text fitted and 0 that it was cut.
TEST(SetStatus, NullTextsAndMinusOneLeaveTheirPartsAlone)
{
    SetStatus("Диагностик ТЕЛВ 0.9", "a", "b", 100);
    // The count is taken after the first call, so an unchanged count shows that the call with
    // nothing to set sent nothing.
    long writes = SimStatusWrites();

    SetStatus(nullptr, nullptr, nullptr, -1);
    EXPECT_EQ(SimStatusWrites(), writes) << "nothing is sent";

    SetStatus(nullptr, "пауза", nullptr, -1);
    EXPECT_STREQ(SimStatusText(0), "Диагностик ТЕЛВ 0.9");
    EXPECT_STREQ(SimStatusText(1), "пауза");
    EXPECT_STREQ(SimStatusText(2), "b");
    EXPECT_EQ(SimStatusProgress(), 100);

    // An empty text clears its part and 0 is a real progress value; only null and -1 mean no
    // change.
    SetStatus("x", "", "", 0);
    EXPECT_STREQ(SimStatusText(0), "x");
    EXPECT_STREQ(SimStatusText(1), "");
    EXPECT_STREQ(SimStatusText(2), "");
    EXPECT_EQ(SimStatusProgress(), 0);
    EXPECT_STREQ(SimStatusText(3), "") << "part 3 is never written";
}

TEST(ShowMessage, UsesTheWindowTitleAsCaption)
{
    ShowMessage("readSize = 0");
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].caption, "Диагностик ТЕЛВ 0.9");
    EXPECT_EQ(SimMessages()[0].text, "readSize = 0");
}

TEST(Editor, CommandLineIsNotepadWithTheQuotedPathAndNeverOverflows)
{
    /* "notepad \"" and the closing quote take 10 of the 1023 characters. */
    const std::string fits(CMD_LINE_SIZE - 1 - 10, 'p');
    // One character more than fits: 9 + 1014 + 1 = 1024, which leaves no room for the terminator.
    const std::string tooLong(CMD_LINE_SIZE - 10, 'p');
    // 1015 characters would fit after "notepad " without quotes (8 + 1015 = 1023), so this path
    // catches a length check that forgets them.
    const std::string fitsUnquoted(CMD_LINE_SIZE - 1 - 8, 'p');
    struct Case {
        std::string path;
        int started;
    };
    const Case cases[] = {
        {"C:\\Bench\\telvbench.txt", 1},
        {"C:\\Program Files\\Bench\\telvbench.txt", 1},
        {"/home/bench/Мои отчёты/telv-1.txt", 1},
        {fits, 1},
        {tooLong, 0},
        {fitsUnquoted, 0},
    };
    size_t processes = 0, messages = 0;
    for (const Case& c : cases) {
        // Filled with a character other than zero, so that neither an old command line nor a stray
        // terminator can pass for the result.
        std::memset(cmdLine, 'x', sizeof cmdLine);
        OpenInEditor(c.path.c_str());
        if (c.started) {
            // The counters hold the totals expected so far and rise only in the branch that
            // applies.
            ASSERT_EQ(SimProcesses().size(), ++processes) << c.path;
            EXPECT_EQ(SimProcesses().back(), "notepad \"" + c.path + "\"");
            EXPECT_STREQ(cmdLine, ("notepad \"" + c.path + "\"").c_str());
        } else {
            EXPECT_EQ(SimProcesses().size(), processes) << "nothing started: " << c.path.size();
            ASSERT_EQ(SimMessages().size(), ++messages);
            EXPECT_EQ(SimMessages().back().text,
                      "Путь к отчёту слишком длинный, редактор не открыт.");
            EXPECT_STREQ(cmdLine, "");
        }
    }
    // Catches a message shown by a case that did start the editor.
    EXPECT_EQ(SimMessages().size(), messages);
}

TEST(Text, BoundedHelpersAndCodePageConversion)
{
    // Room for five characters and the terminator. A longer text is cut to five and still
    // terminated.
    char small[6];
    EXPECT_EQ(CopyText(small, sizeof small, "12345"), 1);
    EXPECT_EQ(CopyText(small, sizeof small, "123456"), 0);
    EXPECT_STREQ(small, "12345");
    EXPECT_EQ(FormatText(small, sizeof small, "%d", 123456), 0);
    EXPECT_STREQ(small, "12345");
    std::strcpy(small, "ab");
    EXPECT_EQ(AppendTextTo(small, sizeof small, "cdef"), 0);
    EXPECT_STREQ(small, "abcde");

    EXPECT_EQ(SameTextIgnoringCase("DaT", "dat"), 1);
    EXPECT_EQ(SameTextIgnoringCase("dat", "data"), 0);
    EXPECT_EQ(SameTextIgnoringCase("AZ@[", "az@["), 1) << "A and Z fold, the signs beside them do not";
    // These pairs differ only in bit 0x20, as upper and lower case letters do, so folding by that
    // bit alone would make them equal.
    EXPECT_EQ(SameTextIgnoringCase("@", "`"), 0);
    EXPECT_EQ(SameTextIgnoringCase("[", "{"), 0);
    EXPECT_EQ(SameTextIgnoringCase("\xc4", "\xe4"), 0) << "Cyrillic letters are not folded";

    /* Code page 866 for a Windows console: А..п, р..я, Ё, ё, №, °, others '?'. */
    char oem[32];
    // The literal is split before "a" because a is a hex digit and would otherwise join the \x96
    // escape.
    EXPECT_EQ(Cp1251ToTerminal(oem, sizeof oem, "\xc0\xef\xf0\xff\xa8\xb8\xb9\xb0\x96" "a", 866), 1);
    EXPECT_STREQ(oem, "\x80\xaf\xe0\xef\xf0\xf1\xfc\xf8?a");
    // Size 3 holds two characters and the terminator, so the third letter is dropped.
    EXPECT_EQ(Cp1251ToTerminal(oem, 3, "\xc0\xc1\xc2", 866), 0);
    EXPECT_STREQ(oem, "\x80\x81");

    char utf8[64];
    EXPECT_EQ(Cp1251ToUtf8(utf8, sizeof utf8, "\xc4\xe8\xe0\xe3 \xb8\xa8\xb9 ok"), 1);
    EXPECT_STREQ(utf8, "\xd0\x94\xd0\xb8\xd0\xb0\xd0\xb3 \xd1\x91\xd0\x81\xe2\x84\x96 ok");
    char tiny[4];
    // Each letter takes two bytes. After the first, one byte is free besides the terminator, and
    // half a letter must not be written there.
    EXPECT_EQ(Cp1251ToUtf8(tiny, sizeof tiny, "\xc4\xc4"), 0);
    EXPECT_STREQ(tiny, "\xd0\x94") << "cut on a character boundary";
}

/* The helpers every room shares: JSON strings escaped one way, a path's
 * file name, and code page 1251 to UTF-8 and back. */
TEST(Text, JsonStringsFileNamesAndUtf8BothWays)
{
    const struct {
        std::string in, json;
    } strings[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tcr\r\x1f", "\"tab\\u0009cr\\u000d\\u001f\""},
        {"\xd0\x94 / \x7f", "\"\xd0\x94 / \x7f\""},
        {std::string("nul\0in", 6), "\"nul\\u0000in\""},
    };
    for (const auto& c : strings) {
        // Starts non-empty to show that the text is appended and does not replace what is there.
        std::string out = "x";
        JsonAppendText(&out, c.in);
        EXPECT_EQ(out, "x" + c.json) << c.in;
    }
    std::string cp;
    JsonAppendCp1251(&cp, "\xb9 \"12\"");
    EXPECT_EQ(cp, "\"\xe2\x84\x96 \\\"12\\\"\"");

    // The last separator of either kind counts, and a path ending in one has an empty name.
    const struct {
        const char* path;
        const char* name;
    } names[] = {{"a.txt", "a.txt"}, {"d/a.txt", "a.txt"}, {"C:\\d\\a.txt", "a.txt"},
                 {"d\\e/a", "a"}, {"d/", ""}, {"", ""}};
    for (const auto& c : names)
        EXPECT_STREQ(FileNameOf(c.path), c.name) << c.path;

    const std::string all = "\xc0\xff\xa8\xb8\xb9\x96 ok";
    const std::string utf8 = Utf8FromCp1251(all);
    EXPECT_EQ(utf8, "\xd0\x90\xd1\x8f\xd0\x81\xd1\x91\xe2\x84\x96\xe2\x80\x93 ok");
    std::string back;
    const unsigned char* u = reinterpret_cast<const unsigned char*>(utf8.data());
    AppendCp1251OfUtf8(&back, u, u + utf8.size());
    EXPECT_EQ(back, all);
    back.clear();
    // The three bytes form one character and give a single '?'; reading goes on at the x after
    // them.
    const unsigned char beyond[] = {0xe2, 0x82, 0xbf, 'x'};   /* U+20BF: not in the code page */
    AppendCp1251OfUtf8(&back, beyond, beyond + sizeof beyond);
    EXPECT_EQ(back, "?x");
}
