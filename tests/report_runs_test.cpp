/* Tests of the one reader of reports and archives (report/report_runs):
 * the cells as printed and the thresholds named by their order, a file read
 * in blocks as its bytes read from memory (and each run's exact text),
 * section 3's line under the recording line, and what an editor or the
 * archive button leaves: a header glued to the line before, a report saved
 * again, rows that no run writes, another unit's report, text that is not
 * UTF-8. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "common/translated.h"
#include "report/report_runs.h"
#include "run/sweep.h"
#include "verdict/assess.h"
#include "tests/test_support.h"

namespace {

/* ===========================================================================
 * The sections of one report
 * ========================================================================= */

/* A report of unit number started at start, its section 1 rows and section
 * 2 rows as given (each "\r\n" and the line), saved at saved. Its rows of
 * section 1 begin on its line 9. */
std::string ReportOf(const char* number, const char* start, const std::string& rows, const std::string& thresholds,
                     const char* saved = "10:20:00")
{
    return std::string("/* --- Отчет проверки ТЕЛВ  № ") + number + " от 22.12.2026 --- */\r\n"
           "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]\r\n\r\n[" + start + "] - Начало проверки\r\n\r\n\r\n"
           "1) Характеристика чувствительности ВЧС (U-амплитудное):\r\nFreq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-" + rows +
           "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\nFreq\\U  \t3Uo" + thresholds +
           "\r\n\r\n[" + saved + "] - Сохранение Отчета\r\n\r\n";
}

/* The report of № 12 at 10:15:30 with sections 1 and 2 as given. */
std::string Report(const char* rows, const char* thresholds)
{
    return ReportOf("12", "10:15:30", rows, thresholds);
}

TEST(ReportRuns, CellsAreTheirPrintedDecimalsAndThresholdsAreNamedByOrder)
{
    const std::string two = Report("\r\n50 Гц    \t7.000\t-----\t-0.500\t12.250", "\r\n50 Гц    \t19.876\r\n50 Гц    \t5.999");
    std::vector<ReportRun> runs;
    std::string error;
    ASSERT_TRUE(ReportReadText(two.data(), two.size(), &runs, nullptr, &error)) << error;
    ASSERT_EQ(runs.size(), 1u);
    const ReportRun& r = runs[0];
    EXPECT_EQ(r.number, "12");
    EXPECT_EQ(r.date, "22.12.2026");
    EXPECT_EQ(r.start, "10:15:30");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].line, 9);
    EXPECT_EQ(r.rows[0].cells[0].milli, 7000);
    EXPECT_EQ(r.rows[0].cells[1].present, 0);
    EXPECT_EQ(r.rows[0].cells[2].milli, -500);
    char buf[32];
    EXPECT_STREQ(ReportVoltText(buf, r.rows[0].cells[2]), "-0.500");
    ASSERT_EQ(r.thresholds.size(), 2u);
    EXPECT_STREQ(r.thresholds[0].name, "12-50");
    EXPECT_STREQ(r.thresholds[1].name, "6-50");
    EXPECT_EQ(r.thresholds[1].cell.milli, 5999);

    /* One row: the report cannot tell which threshold it is. */
    const std::string one = Report("", "\r\n50 Гц    \t19.876");
    ASSERT_TRUE(ReportReadText(one.data(), one.size(), &runs, nullptr, &error)) << error;
    EXPECT_STREQ(runs[0].thresholds[0].name, "");
    ReportNameThresholds(&runs[0], 0, 1);
    EXPECT_STREQ(runs[0].thresholds[0].name, "6-50");
}

/* Two reads agree when every field of every run does. */
void ExpectSameRuns(const std::vector<ReportRun>& a, const std::vector<ReportRun>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].number, b[i].number);
        EXPECT_EQ(a[i].date, b[i].date);
        EXPECT_EQ(a[i].start, b[i].start);
        EXPECT_EQ(a[i].firstLine, b[i].firstLine);
        ASSERT_EQ(a[i].rows.size(), b[i].rows.size());
        for (size_t r = 0; r < a[i].rows.size(); r++) {
            EXPECT_EQ(a[i].rows[r].line, b[i].rows[r].line);
            for (int o = 0; o < REPORT_OUTPUTS; o++)
                EXPECT_EQ(a[i].rows[r].cells[o].milli, b[i].rows[r].cells[o].milli);
        }
        ASSERT_EQ(a[i].thresholds.size(), b[i].thresholds.size());
        EXPECT_EQ(a[i].hasTiming, b[i].hasTiming);
    }
}

/* Two reads skipped the same reports for the same reasons. */
void ExpectSameFlaws(const std::vector<ReportFlaw>& a, const std::vector<ReportFlaw>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].kind, b[i].kind);
        EXPECT_EQ(a[i].line, b[i].line);
        EXPECT_EQ(a[i].at, b[i].at);
        EXPECT_EQ(a[i].reason, b[i].reason);
    }
}

TEST(ReportRuns, AFileReadInBlocksGivesWhatItsBytesGive)
{
    /* An archive of 600 reports (about 250 KB: lines cross the reader's
     * 64 KB blocks), read from the file and from memory; then the same
     * with a fault at every block boundary's neighbourhood: the same runs,
     * and the same report skipped for the same reason at the same line. */
    std::string archive;
    for (int i = 0; i < 600; i++) {
        char row[96];
        std::snprintf(row, sizeof row, "\r\n50 Гц    \t%d.%03d\t-----\t11.650\t0.100", 10 + i % 7, i % 1000);
        std::string report = Report(row, i % 2 ? "\r\n50 Гц    \t19.876\r\n50 Гц    \t-----" : "\r\n50 Гц    \t19.876");
        char start[16];   /* runs of their own, each its start */
        std::snprintf(start, sizeof start, "%02d:%02d:%02d", i / 60, i % 60, 0);
        report.replace(report.find("10:15:30"), 8, start);
        archive += report;
    }
    const std::string path = TestPath("archive-blocks.txt");
    std::vector<ReportRun> fromFile, fromText;
    std::vector<ReportFlaw> fileFlaws, textFlaws;
    std::string fileError, textError;
    ASSERT_TRUE(WriteFileBytes(path, archive.data(), archive.size()));
    ASSERT_EQ(ReportReadFile(path.c_str(), &fromFile, &fileFlaws, &fileError), REPORT_READ) << fileError;
    ASSERT_TRUE(ReportReadText(archive.data(), archive.size(), &fromText, &textFlaws, &textError)) << textError;
    ExpectSameRuns(fromFile, fromText);
    /* Each run's exact text, kept in the same reading: its lines as the
     * file holds them, the archive again with the empty line after each. */
    std::vector<std::string> texts;
    ASSERT_EQ(ReportReadFile(path.c_str(), &fromFile, &fileFlaws, &fileError, &texts), REPORT_READ) << fileError;
    ASSERT_EQ(texts.size(), fromFile.size());
    std::string again;
    for (const std::string& text : texts)
        again += text + "\r\n";
    EXPECT_TRUE(again == archive);
    EXPECT_EQ(fromFile.size(), 600u);
    EXPECT_TRUE(fileFlaws.empty());

    for (size_t at : {size_t{65535}, size_t{65536}, size_t{65537}, size_t{131071}, size_t{131072}, archive.size() - 1}) {
        for (char fault : {'\n', '\r', 'x', '\0'}) {
            std::string broken = archive;
            broken[at] = fault;
            ASSERT_TRUE(WriteFileBytes(path, broken.data(), broken.size()));
            const int textOk = ReportReadText(broken.data(), broken.size(), &fromText, &textFlaws, &textError);
            const ReportFileResult fileResult = ReportReadFile(path.c_str(), &fromFile, &fileFlaws, &fileError);
            ASSERT_EQ(fileResult, REPORT_READ) << at << " " << int(fault);
            ASSERT_TRUE(textOk) << at << " " << int(fault);
            ExpectSameRuns(fromFile, fromText);
            ExpectSameFlaws(fileFlaws, textFlaws);
            /* At most the one report with the fault is lost. */
            EXPECT_GE(fromFile.size() + fileFlaws.size(), 600u) << at << " " << int(fault);
        }
    }
    std::string cut = archive.substr(0, 65536 * 2 + 1);
    ASSERT_TRUE(WriteFileBytes(path, cut.data(), cut.size()));
    ASSERT_EQ(ReportReadFile(path.c_str(), &fromFile, &fileFlaws, &fileError), REPORT_READ);
    ASSERT_TRUE(ReportReadText(cut.data(), cut.size(), &fromText, &textFlaws, &textError));
    ExpectSameRuns(fromFile, fromText);
    ExpectSameFlaws(fileFlaws, textFlaws);
    ASSERT_EQ(fileFlaws.size(), 1u);
    EXPECT_EQ(fileFlaws[0].kind, REPORT_FLAW_CUT);
    EXPECT_GT(fileFlaws[0].line, fromFile.back().firstLine);   /* the report after the last one read */
    EXPECT_EQ(fileFlaws[0].at, static_cast<int>(std::count(cut.begin(), cut.end(), '\n')) + 1) << fileFlaws[0].reason;
}

/* ===========================================================================
 * Section 3: the line under the recording line
 * ========================================================================= */

/* A report of section 3 alone: the recording line, then line (the mark,
 * or "" for none), then the six time cells and the markers as given. */
std::string TimingReport(const std::string& line, const char* cells, const char* markers)
{
    return std::string("/* --- Отчет проверки ТЕЛВ  № 12 от 22.12.2026 --- */\r\n"
                       "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]\r\n\r\n"
                       "[10:15:30] - Начало проверки\r\n\r\n\r\n"
                       "3) Время работы ОВЗ (секунды):\r\n"
                       "Файл работы ТЕЛВ - C:\\rec\\cut.DAT\r\n") +
           (line.empty() ? "" : line + "\r\n") + "\r\nOVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno\r\n" +
           cells + markers + "\r\n\r\n[10:20:00] - Сохранение Отчета\r\n\r\n";
}

/* ===========================================================================
 * What an editor or the archive button leaves
 * ========================================================================= */

/* A fresh, empty folder of the running test. */
std::string ScratchDir(const std::string& name)
{
    std::string dir = TestPath(name);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

const char kRow50[] = "\r\n50 Гц    \t12.250\t-----\t7.150\t7.300";
const char kRow150[] = "\r\n150 Гц    \t15.000\t15.100\t0.001\t34.900";
const char kTwoThresholds[] = "\r\n50 Гц    \t11.999\r\n50 Гц    \t5.741";

/* The report of № 12 at 10:15:30 with section 1 rows and section 3 as
 * given (section 2 of two rows). */
std::string WithRows(const std::string& rows)
{
    return ReportOf("12", "10:15:30", rows, kTwoThresholds);
}

/* Reads text; the runs and flaws, or the refusal. */
struct Read {
    int ok;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    std::string error;
};

Read ReadText(const std::string& text)
{
    Read r;
    r.ok = ReportReadText(text.data(), text.size(), &r.runs, &r.flaws, &r.error);
    return r;
}

/* The line (from 1) where piece begins in text. */
int LineOf(const std::string& text, const std::string& piece)
{
    const size_t at = text.find(piece);
    return at == std::string::npos ? -1 : static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
}

/* A report with a row, a threshold row or a timing line twice, rows or
 * sections out of order, or a row that no stage writes, is damaged: the
 * reader names its line, and no route reads the first row and passes over
 * the second. */
TEST(ReportReader, ARowTwiceOrOutOfPlaceDamagesItsReport)
{
    const std::string timing = "\r\n\r\n3) Время работы ОВЗ (секунды):\r\nФайл работы ТЕЛВ - D:\\r.DAT\r\n\r\n"
                               "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno\r\n"
                               "0.832500  --------  4.110885  0.002331  33.300000  --------  \r\n\r\n"
                               "StartOZZ - 0.499500  \r\nEndOZZ   - --------  \r\n\r\n"
                               "StartOkno - 0.000999  \r\nStartOVZ4 - 1.332000  \r\nEndOVZ2   - 0.666999  ";
    const std::string good = WithRows(std::string(kRow50) + kRow150);
    ASSERT_TRUE(ReadText(good).ok);
    std::string withTiming = good;
    withTiming.insert(withTiming.find("\r\n\r\n[10:20:00]"), timing);
    ASSERT_TRUE(ReadText(withTiming).ok) << ReadText(withTiming).error;
    struct Case {
        const char* name;
        std::string text;
        std::string line;     /* the line of the fault */
        const char* reason;   /* a part of the reason */
    } cases[] = {
        {"a second 50 Гц row of section 1 (16.000, out of band)",
         WithRows(std::string(kRow50) + "\r\n50 Гц    \t16.000\t-----\t7.150\t7.300"),
         "50 Гц    \t16.000", "a second row of section 1"},
        {"rows of section 1 out of order", WithRows(std::string(kRow150) + kRow50), "50 Гц    \t12.250",
         "out of order"},
        {"a row of section 1 that no stage writes (999 Hz)",
         WithRows(std::string(kRow50) + "\r\n999 Гц    \t0.100\t0.200\t0.300\t0.400"), "999 Гц", "no stage writes"},
        {"a row of section 1 at 250 Hz (stage 2 plays 251 Hz)",
         WithRows(std::string(kRow50) + "\r\n250 Гц    \t0.100\t0.200\t0.300\t0.400"), "250 Гц", "no stage writes"},
        {"a third row of section 2", ReportOf("12", "10:15:30", kRow50, std::string(kTwoThresholds) + "\r\n50 Гц    \t-----"),
         "50 Гц    \t-----", "a third row of section 2"},
        {"a row of section 2 at 60 Hz", ReportOf("12", "10:15:30", kRow50, "\r\n60 Гц    \t11.999"), "60 Гц",
         "no threshold stage writes"},
        {"the 12-50 V threshold twice",
         ReportOf("12", "10:15:30", kRow50, "\r\n50 Гц    \t11.999\t(12-50)\r\n50 Гц    \t11.000\t(12-50)"),
         "50 Гц    \t11.000", "the same threshold"},
        {"the 6-50 V threshold before the 12-50 V one",
         ReportOf("12", "10:15:30", kRow50, "\r\n50 Гц    \t5.741\t(6-50)\r\n50 Гц    \t11.999\t(12-50)"),
         "50 Гц    \t11.999", "out of order"},
        {"a marker line of section 3 twice", withTiming, "", "marker line"},
        {"the time cells of section 3 twice", withTiming, "", "empty line"},
        {"section 2 before section 1", "", "1) ", "neither a section"},
        {"section 1 twice", "", "1) ", "neither a section"},
    };
    std::string& marker = cases[8].text;
    marker.insert(marker.find("EndOZZ"), "StartOZZ - 0.499500  \r\n");
    cases[8].line = "StartOZZ - 0.499500  \r\nStartOZZ";
    std::string& cells = cases[9].text;
    const std::string cellLine = "0.832500  --------  4.110885  0.002331  33.300000  --------  \r\n";
    cells.insert(cells.find(cellLine) + cellLine.size(), cellLine);
    cases[9].line = cellLine + cellLine;
    {
        /* Section 2 moved before section 1. */
        const size_t one = good.find("\r\n1) ") + 2, two = good.find("\r\n2) ") + 2,
                     end = good.find("\r\n[10:20:00]");
        cases[10].text = good.substr(0, one) + good.substr(two, end - two) + "\r\n" + good.substr(one, two - one) +
                         good.substr(end + 2);
        cases[11].text = good.substr(0, two) + good.substr(one, two - one) + good.substr(two);
    }
    for (Case& c : cases) {
        const Read r = ReadText(c.text);
        EXPECT_FALSE(r.ok) << c.name;
        int line = LineOf(c.text, c.line);
        if (c.line.rfind("StartOZZ", 0) == 0 || c.line.rfind("0.832500", 0) == 0)
            line++;   /* the second of the two */
        if (c.line == "1) ")
            line = LineOf(c.text.substr(0, c.text.rfind("1) ")) + "@", "@");
        const std::string want = "line " + std::to_string(line) + ": ";
        EXPECT_EQ(r.error.rfind(want, 0), 0u) << c.name << ": " << r.error << ", not " << want;
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << c.name << ": " << r.error;
    }

    /* Between two good reports, the damaged one is skipped, naming its line. */
    const std::string twice = WithRows(std::string(kRow50) + "\r\n50 Гц    \t16.000\t-----\t7.150\t7.300");
    const std::string archive = ReportOf("12", "09:00:00", kRow50, kTwoThresholds) + twice +
                                ReportOf("12", "11:00:00", kRow50, kTwoThresholds);
    const Read r = ReadText(archive);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.runs.size(), 2u);
    ASSERT_EQ(r.flaws.size(), 1u);
    EXPECT_EQ(r.flaws[0].kind, REPORT_FLAW_DAMAGED);
    EXPECT_EQ(r.flaws[0].line, LineOf(archive, twice));
    EXPECT_EQ(r.flaws[0].at, LineOf(archive, "50 Гц    \t16.000"));
}

/* The rows the reader takes are the rows the stages write: the stage
 * tables' frequencies, in their order. */
TEST(ReportReader, RowFrequenciesAreTheStageTables)
{
    std::vector<int32_t> tables;
    for (const int32_t* table : {sweepTable50, sweepTable150, sweepTable1k})
        for (const int32_t* t = table + 1; *t; t += 3)
            tables.push_back(*t);
    EXPECT_EQ(tables, std::vector<int32_t>(reportRowFrequencies, reportRowFrequencies + REPORT_ROW_FREQUENCIES));
}

/* A run is what it measured: the archive button pressed again rebuilds the
 * report with a later closing time, and it is still the one run (its first
 * save kept). Another report of the same unit and start whose values
 * differ is no repetition: both are read, and told. */
TEST(ReportReader, ARunSavedAgainLaterIsOneRunAndOneWithOtherValuesIsTold)
{
    const std::string first = ReportOf("12", "10:15:30", kRow50, kTwoThresholds, "10:20:00");
    const std::string again = ReportOf("12", "10:15:30", kRow50, kTwoThresholds, "10:31:07");
    const std::string other = ReportOf("12", "10:15:30", "\r\n50 Гц    \t13.150\t-----\t7.150\t7.300",
                                       kTwoThresholds, "10:20:00");
    Read r = ReadText(first + again);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].saved, "10:20:00") << "the first save's closing time is kept";
    ASSERT_EQ(r.flaws.size(), 1u);
    EXPECT_EQ(r.flaws[0].kind, REPORT_FLAW_DUPLICATE);
    EXPECT_EQ(r.flaws[0].line, LineOf(first + again, again));
    EXPECT_EQ(r.flaws[0].at, 1);
    EXPECT_EQ(r.flaws[0].reason, "saved again at 10:31:07");

    r = ReadText(first + other + again);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.runs.size(), 2u);
    EXPECT_EQ(r.runs[1].rows[0].cells[0].milli, 13150);
    ASSERT_EQ(r.flaws.size(), 2u);
    EXPECT_EQ(r.flaws[0].kind, REPORT_FLAW_SAME_START);
    EXPECT_EQ(r.flaws[0].line, LineOf(first + other, other));
    EXPECT_EQ(r.flaws[0].at, 1);
    EXPECT_EQ(r.flaws[1].kind, REPORT_FLAW_DUPLICATE);
    EXPECT_FALSE(ReportFlawSkips(REPORT_FLAW_SAME_START));

    /* --last 1 counts runs, not what is only told. */
    ReportKeepLast(&r.runs, &r.flaws, 1);
    ASSERT_EQ(r.runs.size(), 1u);
    EXPECT_EQ(r.runs[0].rows[0].cells[0].milli, 13150);
}

/* A fake catalogue: the few texts below in "Russian". */
const char* FakeRussian(const char* msgid)
{
    static const char* const pairs[][2] = {
        {"saved again at %s", "сохранён ещё раз в %s"},
        {"line %d: %s", "строка %d: %s"},
        {"not the report's log tag line", "не строка метки журнала отчёта"},
    };
    for (const auto& p : pairs)
        if (std::strcmp(p[0], msgid) == 0)
            return p[1];
    return msgid;
}

/* The reader's reasons stay English in what it gives (the files keep
 * them), whatever the user's language; ReportReasonTold words them, the
 * composed ones too, and gives back a text it did not make. */
TEST(ReportReader, ItsReasonsStayEnglishAndAreWordedForTheUser)
{
    textTranslator = FakeRussian;
    const std::string first = ReportOf("12", "10:15:30", kRow50, kTwoThresholds, "10:20:00");
    const std::string again = ReportOf("12", "10:15:30", kRow50, kTwoThresholds, "10:31:07");
    std::string damaged = first;
    damaged.replace(damaged.find("[.LOGv1"), 1, "x");
    Read r = ReadText(first + again + damaged);
    std::vector<ReportRun> runs;
    std::string error;
    const int none = ReportReadText(damaged.data(), damaged.size(), &runs, nullptr, &error);
    textTranslator = nullptr;
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.flaws.size(), 2u);
    EXPECT_EQ(r.flaws[0].reason, "saved again at 10:31:07");
    EXPECT_EQ(r.flaws[1].reason, "not the report's log tag line");
    EXPECT_FALSE(none);
    EXPECT_EQ(error, "line 2: not the report's log tag line");

    textTranslator = FakeRussian;
    EXPECT_EQ(ReportReasonTold(r.flaws[0].reason), "сохранён ещё раз в 10:31:07");
    EXPECT_EQ(ReportReasonTold(r.flaws[1].reason), "не строка метки журнала отчёта");
    EXPECT_EQ(ReportReasonTold(error), "строка 2: не строка метки журнала отчёта");
    EXPECT_EQ(ReportReasonTold("No such file or directory"), "No such file or directory");
    textTranslator = nullptr;
    EXPECT_EQ(ReportReasonTold(error), error);
}

/* A header glued after the text before it on one line (a report appended
 * to an archive that an editor left without a line end, by an older
 * program) begins a report all the same: both reports read, and told. */
TEST(ReportReader, AHeaderGluedToTheLineBeforeBeginsItsReport)
{
    const std::string r1 = ReportOf("12", "09:00:00", kRow50, kTwoThresholds, "09:10:00");
    const std::string r2 = ReportOf("12", "10:00:00", kRow150, kTwoThresholds, "10:10:00");
    const std::string trimmed = r1.substr(0, r1.size() - 4);   /* "[09:10:00] - Сохранение Отчета" last */
    /* The first report saved as UTF-8 by the editor, the next in code page 1251. */
    std::string utf8(trimmed.size() * 3 + 1, '\0');
    Cp1251ToUtf8(&utf8[0], utf8.size(), trimmed.c_str());
    utf8.resize(std::strlen(utf8.c_str()));
    struct Case {
        const char* name;
        std::string text;
        std::string glued;   /* the line of the glue */
        int flaws;           /* flaws besides the glue: a cut report first */
    } cases[] = {
        {"after the closing line", trimmed + r2, "[09:10:00]", 0},
        {"after the closing line and a lone CR", trimmed + "\r" + r2, "[09:10:00]", 0},
        {"after a closing line saved as UTF-8 with BOM", "\xEF\xBB\xBF" + utf8 + r2, "[09:10:00]", 0},
        {"after a note", r1 + "проверено" + r2, "проверено", 0},
        {"after a report cut in a row", r1.substr(0, r1.find("\t7.150")) + r2, "50 Гц    \t12.250", 1},
    };
    for (const Case& c : cases) {
        const Read r = ReadText(c.text);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        EXPECT_EQ(r.runs.size(), c.flaws ? 1u : 2u) << c.name;
        ASSERT_EQ(r.flaws.size(), static_cast<size_t>(c.flaws + 1)) << c.name;
        const int line = LineOf(c.text, c.glued);
        if (c.flaws) {
            EXPECT_EQ(r.flaws[0].kind, REPORT_FLAW_CUT) << c.name;
            EXPECT_EQ(r.flaws[0].at, line) << c.name;
        }
        const ReportFlaw& f = r.flaws.back();
        EXPECT_EQ(f.kind, REPORT_FLAW_GLUED) << c.name;
        EXPECT_EQ(f.line, line) << c.name;
        EXPECT_EQ(r.runs.back().firstLine, line) << c.name;
        EXPECT_EQ(r.runs.back().start, "10:00:00") << c.name;
        if (!c.flaws) {
            EXPECT_EQ(r.runs[0].saved, "09:10:00") << c.name;
            EXPECT_EQ(r.runs[1].rows[0].line, line + 8) << c.name << ": the lines after the glue keep their numbers";
            /* Each report's lines, firstLine..lastLine: the closing line
             * the next header follows is the line they share. */
            EXPECT_EQ(r.runs[0].lastLine, c.glued[0] == '[' ? line : line - 2) << c.name;
            EXPECT_EQ(r.runs[1].lastLine, LineOf(c.text, "[10:10:00]")) << c.name;
        }
    }
    /* A BOM before the first header is no text before it. */
    const Read bom = ReadText("\xEF\xBB\xBF" + r1 + r2);
    EXPECT_EQ(bom.runs.size(), 2u);
    EXPECT_TRUE(bom.flaws.empty());
    /* Each run's exact text from the file begins at its header (the text it
     * is glued to, or the BOM, left out), ends with its closing line's line
     * end, and read alone gives its run again. */
    std::string lf = r1;   /* saved by an editor with LF line ends */
    for (size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at))
        lf.erase(at, 1);
    struct Texts {
        std::string file;
        std::string first, second;   /* the two runs' texts */
    } texts[] = {
        {trimmed + r2, trimmed + "\r\n", r2.substr(0, r2.size() - 2)},
        {trimmed + "\r" + r2, trimmed + "\r\r\n", r2.substr(0, r2.size() - 2)},
        {r1 + "проверено" + r2, r1.substr(0, r1.size() - 2), r2.substr(0, r2.size() - 2)},
        {"\xEF\xBB\xBF" + r1 + "\n" + r2, r1.substr(0, r1.size() - 2), r2.substr(0, r2.size() - 2)},
        {lf + r2, lf.substr(0, lf.size() - 1), r2.substr(0, r2.size() - 2)},
    };
    const std::string path = TestPath("glued-texts.txt");
    for (const Texts& t : texts) {
        std::vector<ReportRun> runs;
        std::vector<std::string> got;
        std::string error;
        ASSERT_TRUE(WriteFileBytes(path, t.file.data(), t.file.size()));
        ASSERT_EQ(ReportReadFile(path.c_str(), &runs, nullptr, &error, &got), REPORT_READ) << error;
        ASSERT_EQ(got.size(), 2u);
        EXPECT_TRUE(got[0] == t.first && got[1] == t.second) << got[0] << "|" << got[1];
        for (size_t i = 0; i < 2; i++) {
            std::vector<ReportRun> back;
            ASSERT_TRUE(ReportReadText(got[i].data(), got[i].size(), &back, nullptr, &error)) << error;
            ASSERT_EQ(back.size(), 1u);
            EXPECT_EQ(back[0].digest, runs[i].digest);
            EXPECT_EQ(back[0].saved, runs[i].saved);
        }
    }
}

/* An archive is named for its unit (telv-NUMBER.txt): a report of another
 * unit inside it is read, marked and told. */
TEST(ReportReader, AReportOfAnotherUnitInAnArchiveIsMarkedAndTold)
{
    const std::string mine = ReportOf("4711", "09:00:00", kRow50, kTwoThresholds);
    const std::string other = ReportOf("12", "10:00:00", kRow50, kTwoThresholds);
    const std::string dir = ScratchDir("other-unit");
    for (const char* name : {"telv-4711.txt", "TELV-4711.TXT"}) {
        const std::string path = dir + "/" + name;
        ASSERT_TRUE(WriteFileBytes(path, (mine + other).data(), (mine + other).size()));
        std::vector<ReportRun> runs;
        std::vector<ReportFlaw> flaws;
        std::string error;
        ASSERT_EQ(ReportReadFile(path.c_str(), &runs, &flaws, &error), REPORT_READ) << error;
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs[0].otherUnit, 0);
        EXPECT_EQ(runs[1].otherUnit, 1);
        ASSERT_EQ(flaws.size(), 1u) << name;
        EXPECT_EQ(flaws[0].kind, REPORT_FLAW_OTHER_UNIT);
        EXPECT_EQ(flaws[0].line, runs[1].firstLine);
        EXPECT_EQ(flaws[0].number, "12");
        EXPECT_EQ(flaws[0].unit, "4711");
        std::string json;
        ReportFlawsJson(&json, flaws);
        EXPECT_NE(json.find("\"otherUnit\": [{\"line\": " + std::to_string(runs[1].firstLine) +
                            ", \"number\": \"12\", \"archive\": \"4711\"}]"),
                  std::string::npos)
            << json;
    }
    /* Under another name (the last report, a copy) nothing is told. */
    const std::string path = dir + "/telvbench.txt";
    ASSERT_TRUE(WriteFileBytes(path, (mine + other).data(), (mine + other).size()));
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    std::string error;
    ASSERT_EQ(ReportReadFile(path.c_str(), &runs, &flaws, &error), REPORT_READ);
    EXPECT_TRUE(flaws.empty());

    struct Name {
        const char* path;
        int archive;
        const char* number;
    } names[] = {
        {"telv-12.txt", 1, "12"},   {"d/telv-12.TXT", 1, "12"}, {"Telv-A7.txt", 1, "A7"},
        {"telv-.txt", 1, ""},       {"telvbench.txt", 0, ""},  {"telv-12.txt.bak", 0, ""},
        {"telv-\xE2\x84\x96" "5.txt", 1, "№5"},   /* a name in UTF-8: the number in code page 1251 */
    };
    for (const Name& n : names) {
        std::string number = "unset";
        EXPECT_EQ(ReportArchiveUnit(n.path, &number), n.archive) << n.path;
        if (n.archive) {
            EXPECT_EQ(number, n.number) << n.path;
        }
    }
}

/* Overlong and surrogate sequences are not UTF-8: a line whose code page
 * 1251 bytes happen to form them stays code page 1251. */
TEST(ReportReader, OverlongAndSurrogateSequencesAreNotUtf8)
{
    struct Bytes8 {
        const char* name;
        const char* bytes;
        int valid;
    } sequences[] = {
        {"two bytes", "\xD0\x9E", 1},
        {"three bytes", "\xE2\x84\x96", 1},
        {"four bytes", "\xF0\x9F\x98\x80", 1},
        {"the last code point", "\xF4\x8F\xBF\xBF", 1},
        {"overlong NUL (\"АЂ\" in code page 1251)", "\xC0\x80", 0},
        {"overlong '/' in two bytes", "\xC1\xAF", 0},
        {"overlong '/' in three bytes", "\xE0\x80\xAF", 0},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", 0},
        {"a high surrogate (\"н Ђ\")", "\xED\xA0\x80", 0},
        {"a low surrogate", "\xED\xBF\xBF", 0},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
    };
    for (const Bytes8& b : sequences)
        EXPECT_EQ(IsValidUtf8(reinterpret_cast<const unsigned char*>(b.bytes), std::strlen(b.bytes)), b.valid)
            << b.name;

    /* A note of the operator's between two reports, "x АЂ" in code page 1251:
     * as UTF-8 it would hold a NUL (not text, the reading skipped to the
     * next report); as the code page 1251 it is, a note passed over. */
    const std::string r1 = ReportOf("12", "09:00:00", kRow50, kTwoThresholds);
    const std::string r2 = ReportOf("12", "10:00:00", kRow50, kTwoThresholds);
    const Read r = ReadText(r1 + "x \xC0\x80\r\n" + r2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.runs.size(), 2u);
    EXPECT_TRUE(r.flaws.empty()) << r.flaws[0].reason;
}

}  // namespace

/* The times of a recording that stage 6 did not analyse, or analysed with
 * samples missing (read as 0), are no measurement: "не измерено" and "не
 * измерено (запись неполная)", never "не сработал" or out of band, and
 * such a run is at best incomplete. Without the line the same cells are
 * judged as always. */
TEST(ReportRuns, TheTimesOfARecordingNotAnalysedOrNotWholeAreNotMeasured)
{
    const char kDashes[] = "--------  --------  --------  --------  --------  --------  ";
    const char kNoMarkers[] = "\r\n\r\nStartOZZ - --------  \r\nEndOZZ   - --------  \r\n\r\nStartOkno - --------  "
                              "\r\nStartOVZ4 - --------  \r\nEndOVZ2   - --------  ";
    /* The cut .DAT's times: OVZ31 far below its nominal, OVZ32 a dash. */
    const char kCutCells[] = "0.030000  0.100000  0.000100  --------  0.045000  0.050000  ";
    const char kCutMarkers[] = "\r\n\r\nStartOZZ - 0.200100  \r\nEndOZZ   - 0.437400  \r\n\r\nStartOkno - 0.299900  "
                               "\r\nStartOVZ4 - 0.260000  \r\nEndOVZ2   - 0.399900  ";
    const std::string nominalText = "[timing]\nOVZ1 = 0.030000\nOVZ31 = 0.080000\nOVZ32 = 0.060000\n";
    Nominal nominal;
    std::string error;
    ASSERT_TRUE(NominalReadText(nominalText.data(), nominalText.size(), "n.ini", &nominal, &error)) << error;
    struct Case {
        const char* name;
        std::string line;
        const char* cells;
        const char* markers;
        int mark;
        AssessVerdict verdict;
        AssessReason reasons[3];   /* OVZ1, OVZ31, OVZ32 */
    };
    const Case cases[] = {
        {"analysed, nothing found", "", kDashes, kNoMarkers, REPORT_TIMING_WHOLE, ASSESS_FAIL,
         {ASSESS_NOT_TRIPPED, ASSESS_NOT_TRIPPED, ASSESS_NOT_TRIPPED}},
        {"analysed in full", "", kCutCells, kCutMarkers, REPORT_TIMING_WHOLE, ASSESS_FAIL,
         {ASSESS_IN_BAND, ASSESS_BELOW, ASSESS_NOT_TRIPPED}},
        {"not analysed", "Запись не проанализирована: нет строки карты каналов для 6 каналов", kDashes, kNoMarkers,
         REPORT_TIMING_NOT_ANALYSED, ASSESS_INCOMPLETE, {ASSESS_MISSING, ASSESS_MISSING, ASSESS_MISSING}},
        {"refused", "Запись не проанализирована: файл не принят", kDashes, kNoMarkers, REPORT_TIMING_NOT_ANALYSED,
         ASSESS_INCOMPLETE, {ASSESS_MISSING, ASSESS_MISSING, ASSESS_MISSING}},
        {"samples missing", "Запись неполная: нет 29000 из 64000 отсчётов (прочитаны как 0)", kCutCells, kCutMarkers,
         REPORT_TIMING_SHORT, ASSESS_INCOMPLETE,
         {ASSESS_SHORT_RECORDING, ASSESS_SHORT_RECORDING, ASSESS_SHORT_RECORDING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = TimingReport(c.line, c.cells, c.markers);
        std::vector<ReportRun> runs;
        ASSERT_TRUE(ReportReadText(text.data(), text.size(), &runs, nullptr, &error)) << error;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].timingMark, c.mark);
        EXPECT_EQ(runs[0].timingNote, c.line);
        EXPECT_EQ(runs[0].recording, "C:\\rec\\cut.DAT");
        AssessRun a;
        AssessReport(nominal, runs[0], &a);
        EXPECT_EQ(a.verdict, c.verdict);
        ASSERT_EQ(a.cells.size(), 3u);
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(a.cells[k].reason, c.reasons[k]) << a.cells[k].row;
        std::vector<std::string> reasons;
        AssessIncompleteReasons(a, &reasons);
        if (c.verdict == ASSESS_INCOMPLETE) {
            ASSERT_FALSE(reasons.empty());
            EXPECT_EQ(reasons.back(), std::string("OVZ1; OVZ31; OVZ32 (") + AssessReasonText(c.reasons[0]) + ")");
        }
    }
    EXPECT_STREQ(AssessReasonText(ASSESS_SHORT_RECORDING), "не измерено (запись неполная)");

    /* In an archive each report has its own mark, or none. */
    const std::string archive = TimingReport(cases[4].line, kCutCells, kCutMarkers) +
                                TimingReport("", kCutCells, kCutMarkers);
    std::vector<ReportRun> two;
    ASSERT_TRUE(ReportReadText(archive.data(), archive.size(), &two, nullptr, &error)) << error;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].timingMark, REPORT_TIMING_SHORT);
    EXPECT_EQ(two[1].timingMark, REPORT_TIMING_WHOLE);
    EXPECT_EQ(two[1].timingNote, "");

    /* Any other line under the recording line is no report's: damaged. */
    const std::string odd = TimingReport("Запись проанализирована", kCutCells, kCutMarkers);
    std::vector<ReportRun> runs;
    EXPECT_FALSE(ReportReadText(odd.data(), odd.size(), &runs, nullptr, &error));
    EXPECT_EQ(error, "line 9: not the empty line after the recording line");
}
