/* Tests of the status line, messages and starting the editor. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/status.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"

TEST(SetStatus, NullTextsAndMinusOneLeaveTheirPartsAlone)
{
    SetStatus("Диагностик ТЕЛВ 0.9", "a", "b", 100);
    long writes = SimStatusWrites();

    SetStatus(nullptr, nullptr, nullptr, -1);
    EXPECT_EQ(SimStatusWrites(), writes) << "nothing is sent";

    SetStatus(nullptr, "пауза", nullptr, -1);
    EXPECT_STREQ(SimStatusText(0), "Диагностик ТЕЛВ 0.9");
    EXPECT_STREQ(SimStatusText(1), "пауза");
    EXPECT_STREQ(SimStatusText(2), "b");
    EXPECT_EQ(SimStatusProgress(), 100);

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

TEST(Editor, CommandLineIsNotepadWithThePathAndNeverOverflows)
{
    OpenInEditor("C:\\Bench\\telvbench.txt");
    ASSERT_EQ(SimProcesses().size(), 1u);
    EXPECT_EQ(SimProcesses()[0], "notepad C:\\Bench\\telvbench.txt");

    std::string fits(CMD_LINE_SIZE - 1 - 8, 'p');     /* "notepad " + path fills it */
    OpenInEditor(fits.c_str());
    ASSERT_EQ(SimProcesses().size(), 2u);
    EXPECT_EQ(SimProcesses()[1], "notepad " + fits);

    std::string tooLong(CMD_LINE_SIZE - 8, 'p');
    OpenInEditor(tooLong.c_str());
    EXPECT_EQ(SimProcesses().size(), 2u) << "nothing started";
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_STREQ(cmdLine, "");
}

TEST(Text, BoundedHelpersAndCodePageConversion)
{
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
    EXPECT_EQ(SameTextIgnoringCase("\xc4", "\xe4"), 0) << "Cyrillic letters are not folded";

    char utf8[64];
    EXPECT_EQ(Cp1251ToUtf8(utf8, sizeof utf8, "\xc4\xe8\xe0\xe3 \xb8\xa8\xb9 ok"), 1);
    EXPECT_STREQ(utf8, "\xd0\x94\xd0\xb8\xd0\xb0\xd0\xb3 \xd1\x91\xd0\x81\xe2\x84\x96 ok");
    char tiny[4];
    EXPECT_EQ(Cp1251ToUtf8(tiny, sizeof tiny, "\xc4\xc4"), 0);
    EXPECT_STREQ(tiny, "\xd0\x94") << "cut on a character boundary";
}
