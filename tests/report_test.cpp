/* Tests of the result table and of the test report: its text byte for
 * byte, the two files it is written to, and its failures (the report's
 * reader: report_runs_test.cpp). */
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/stat.h>
#endif
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/small_file.h"
#include "common/result_table.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report.h"
#include "report/report_runs.h"
#include "run/sweep.h"
#include "shell/settings.h"
#include "signal/numeric.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

/* ===========================================================================
 * Helpers
 * ========================================================================= */

const char kSaveFailed[] = "Сохранение Отчёта не удалось!";

/* The program's file name in the tests: the Windows program has its
 * extension replaced, the POSIX one (no extension) gets ".txt" appended;
 * both give "tester.txt". */
#if defined(_WIN32)
const char kProgram[] = "tester.exe";
#else
const char kProgram[] = "tester";
#endif

ResultRecord Record(uint8_t kind, int32_t frequency, int32_t ioPos, int32_t ioNeg, int32_t uoPos,
                    int32_t uoNeg, int32_t uo)
{
    ResultRecord r;
    r.kind = kind;
    r.frequency = frequency;
    r.trip3IoPos = ioPos;
    r.trip3IoNeg = ioNeg;
    r.trip3UoPos = uoPos;
    r.trip3UoNeg = uoNeg;
    r.trip3Uo = uo;
    return r;
}

ResultRecord Characteristic(int32_t f, int32_t ioPos, int32_t ioNeg, int32_t uoPos, int32_t uoNeg)
{
    return Record(RESULT_KIND_CHARACTERISTIC, f, ioPos, ioNeg, uoPos, uoNeg, 0);
}

ResultRecord Threshold(int32_t uo)
{
    return Record(RESULT_KIND_THRESHOLD, 50, 0, 0, 0, 0, uo);
}

SystemTime Clock(int year, int month, int day, int hour, int minute, int second)
{
    SystemTime t{};
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = static_cast<uint16_t>(hour);
    t.minute = static_cast<uint16_t>(minute);
    t.second = static_cast<uint16_t>(second);
    return t;
}

void SetTiming(float fStep, const std::vector<int32_t>& v)
{
    ClearTimingResults();   /* and a stage 6 that analysed its whole recording */
    recording.fStep = fStep;
    int32_t* results[] = {&OVZ1,     &OVZ2,   &OVZ31,     &OVZ32,     &OVZ4,   &Okno,
                          &StartOZZ, &EndOZZ, &StartOkno, &StartOVZ4, &EndOVZ2};
    for (size_t i = 0; i < 11; i++)
        *results[i] = i < v.size() ? v[i] : 0;
}

std::string Bytes(const std::vector<unsigned char>& v)
{
    return std::string(v.begin(), v.end());
}

/* A fresh, empty folder of the running test. */
std::string ScratchDir(const std::string& name)
{
    std::string dir = TestPath(name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

/* The names of the files in dir (ASCII names only are ever listed). */
std::vector<std::string> Listing(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

/* The header, log tag and start line for runClock 07.03.2024 09:05:03 and
 * serial number 1, and the closing line for 09:41:27. */
const char kHead[] =
    "/* --- Отчет проверки ТЕЛВ  № 1 от 07.03.2024 --- */\r\n"
    "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]\r\n"
    "\r\n"
    "[09:05:03] - Начало проверки\r\n";
const char kTail[] = "\r\n\r\n[09:41:27] - Сохранение Отчета\r\n\r\n";

/* Every test starts with an empty table, no timing stage, serial number 1,
 * the run started 07.03.2024 09:05:03, the clock pinned at 09:41:27, and
 * the program beside a scratch folder. */
class Report : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimPoseAsRealBench(1);  /* the bytes of the real bench's report */
        ClearResultTable();
        reportText[0] = '\0';
        reportPath[0] = '\0';
        CopyText(deviceNumber, sizeof deviceNumber, "1");
        CopyText(workFile, sizeof workFile, "");
        dir = ScratchDir("archive");
        CopyText(saveDir, sizeof saveDir, dir.c_str());
        program = TestPath(kProgram);
        SimSetModuleFileName(program.c_str());
        std::remove(TestPath("tester.txt").c_str());
        runState.runClock = Clock(2024, 3, 7, 9, 5, 3);
        SetClock(Clock(2024, 3, 7, 9, 41, 27));
        SetTiming(0.0f, {});
    }

    void SetClock(SystemTime t)
    {
        now = t;
        SimSetClock(&now);
    }

    std::string ArchivePath(const char* number) const
    {
        return dir + REPORT_PATH_SEPARATOR + "telv-" + number + ".txt";
    }

    std::string dir;
    std::string program;
    SystemTime now{};
};

/* ===========================================================================
 * The result table
 * ========================================================================= */

TEST(ResultTable, RecordsArePacked25BytesLittleEndian)
{
    ClearResultTable();
    ResultRecord r = Record(2, 0x01020304, -1, 0x7FFFFFFF, INT32_MIN, 0x11223344, -2);
    ASSERT_EQ(WriteResultRecord(1, &r), 1);

    const unsigned char expected[25] = {
        0x02,                    /* kind */
        0x04, 0x03, 0x02, 0x01,  /* frequency */
        0xFF, 0xFF, 0xFF, 0xFF,  /* trip3IoPos -1 */
        0xFF, 0xFF, 0xFF, 0x7F,  /* trip3IoNeg */
        0x00, 0x00, 0x00, 0x80,  /* trip3UoPos */
        0x44, 0x33, 0x22, 0x11,  /* trip3UoNeg */
        0xFE, 0xFF, 0xFF, 0xFF,  /* trip3Uo -2 */
    };
    EXPECT_EQ(std::memcmp(ResultTable + 25, expected, 25), 0);
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(ResultTable[i], 0) << "slot 0 untouched, byte " << i;
    EXPECT_EQ(ResultTable[50], 0) << "slot 2 untouched";

    ResultRecord back{};
    ASSERT_EQ(ReadResultRecord(1, &back), 1);
    EXPECT_EQ(back.kind, 2);
    EXPECT_EQ(back.frequency, 0x01020304);
    EXPECT_EQ(back.trip3IoPos, -1);
    EXPECT_EQ(back.trip3IoNeg, 0x7FFFFFFF);
    EXPECT_EQ(back.trip3UoPos, INT32_MIN);
    EXPECT_EQ(back.trip3UoNeg, 0x11223344);
    EXPECT_EQ(back.trip3Uo, -2);
}

TEST(ResultTable, IndexesOutsideThe40RecordsAreRefused)
{
    ClearResultTable();
    ResultRecord r = Characteristic(50, 1, 2, 3, 4), out = Threshold(9);
    EXPECT_EQ(WriteResultRecord(39, &r), 1);
    EXPECT_EQ(WriteResultRecord(40, &r), 0);
    EXPECT_EQ(WriteResultRecord(-1, &r), 0);
    EXPECT_EQ(ReadResultRecord(40, &out), 0);
    EXPECT_EQ(ReadResultRecord(-1, &out), 0);
    EXPECT_EQ(out.trip3Uo, 9) << "a refused read leaves the record alone";
    for (int i = 40 * 25; i < RESULT_TABLE_SIZE; i++)
        EXPECT_EQ(ResultTable[i], 0) << "the last 24 bytes are never used";
}

TEST(ResultTable, AppendTakesTheFirstFreeSlotAndStopsAtForty)
{
    ClearResultTable();
    std::memset(ResultTable + 1000, 0xAA, 24);   /* the unused tail */
    for (int i = 0; i < 40; i++) {
        ResultRecord r = Characteristic(100 + i, i, 0, 0, 0);
        ASSERT_EQ(AppendResultRecord(&r), 1) << i;
    }
    ResultRecord extra = Threshold(1);
    EXPECT_EQ(AppendResultRecord(&extra), 0) << "the table is full";
    for (int i = 1000; i < RESULT_TABLE_SIZE; i++)
        EXPECT_EQ(ResultTable[i], 0xAA) << "nothing written past the 40 records";
    ResultRecord r{};
    ASSERT_EQ(ReadResultRecord(39, &r), 1);
    EXPECT_EQ(r.frequency, 139);

    /* A free slot in the middle is found before the later records. */
    ResultRecord freeSlot = Record(0, 0, 0, 0, 0, 0, 0);
    WriteResultRecord(7, &freeSlot);
    EXPECT_EQ(AppendResultRecord(&extra), 1);
    ASSERT_EQ(ReadResultRecord(7, &r), 1);
    EXPECT_EQ(r.kind, RESULT_KIND_THRESHOLD);

    ClearResultTable();
    for (int i = 0; i < RESULT_TABLE_SIZE; i++)
        ASSERT_EQ(ResultTable[i], 0);
}

/* ===========================================================================
 * Cells
 * ========================================================================= */

TEST_F(Report, VoltAndTimeCells)
{
    struct Cell {
        int seconds;      /* 0: a volt cell, 1: a time cell */
        int32_t value;
        const char* text;
    };
    const Cell cells[] = {
        {0, 0, "\t-----"},
        {0, 1, "\t0.001"},
        {0, 7000, "\t7.000"},
        {0, 7150, "\t7.150"},
        {0, 11999, "\t11.999"},
        {0, -1500, "\t-1.500"},
        {0, INT32_MIN, "\t-2147483.648"},
        {1, 0, "--------  "},
        {1, 2500, "0.250000  "},
        {1, 1, "0.000100  "},
        {1, -2500, "-0.250000  "},
        {1, INT32_MAX, "214748.364700  "},
    };
    recording.fStep = 100.0f;
    for (const Cell& c : cells) {
        reportText[0] = '\0';
        EXPECT_EQ(c.seconds ? AppendSeconds(c.value) : AppendVolts(c.value), 1);
        EXPECT_STREQ(reportText, c.text) << c.value;
    }

    /* The product is formed first, in double, with the float step as it is. */
    recording.fStep = 333.0f;
    reportText[0] = '\0';
    AppendSeconds(2500);
    EXPECT_STREQ(reportText, "0.832500  ");
    recording.fStep = 1e6f / 3000.0f;   /* 333.333343... as a float */
    reportText[0] = '\0';
    AppendSeconds(3000);
    EXPECT_STREQ(reportText, "1.000000  ");
}

TEST(ReportNumbers, ThresholdRmsIsRoundedToFloatThenCut)
{
    struct Case {
        int32_t peak;
        int32_t rms;
    };
    const Case cases[] = {
        {16970, 11999}, {8485, 5999}, {0, 0},    {1, 0},
        {2, 1},         {-16970, -11999},
        {8119, 5741},   /* 5740.99996 in double; the float rounding gives 5741.0 */
        {INT32_MAX, 1518500224}, {INT32_MIN, -1518500224},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThresholdRms(c.peak), c.rms) << c.peak;
}

TEST(ReportNumbers, FloatToIntCutsTowardZeroAndGivesInt32MinOutOfRange)
{
    EXPECT_EQ(TruncToInt32(11999.6f), 11999);
    EXPECT_EQ(TruncToInt32(-5.9f), -5);
    EXPECT_EQ(TruncToInt32(-0.5f), 0);
    EXPECT_EQ(TruncToInt32(2147483520.0f), 2147483520);   /* largest float below 2^31 */
    EXPECT_EQ(TruncToInt32(-2147483648.0f), INT32_MIN);
    EXPECT_EQ(TruncToInt32(2147483648.0f), INT32_MIN);
    EXPECT_EQ(TruncToInt32(-2147483904.0f), INT32_MIN);   /* next float below -2^31 */
    EXPECT_EQ(TruncToInt32(1e30f), INT32_MIN);
    EXPECT_EQ(TruncToInt32(std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(TruncToInt32(-std::numeric_limits<float>::infinity()), INT32_MIN);
    EXPECT_EQ(TruncToInt32(std::numeric_limits<float>::quiet_NaN()), INT32_MIN);
}

/* ===========================================================================
 * The text
 * ========================================================================= */

TEST_F(Report, SectionsAsTheTableAndTheTimingBitGiveThem)
{
    struct Case {
        const char* name;
        std::vector<ResultRecord> records;
        const char* middle;   /* between the start line and the closing line */
    };
    const Case cases[] = {
        {"empty table", {}, ""},
        {"a threshold record first: section 2 alone",
         {Threshold(16970)},
         "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n"
         "Freq\\U  \t3Uo"
         "\r\n50 Гц    \t11.999"},
        {"999 Hz gets two more blanks, 1000 Hz does not",
         {Characteristic(999, 0, 0, 0, 0), Characteristic(1000, 0, 0, 0, 0)},
         "\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
         "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"
         "\r\n999 Гц    \t-----\t-----\t-----\t-----"
         "\r\n1000 Гц  \t-----\t-----\t-----\t-----"},
        {"the 50 Hz row",
         {Characteristic(50, 7000, 0, 7150, 7300)},
         "\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
         "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"
         "\r\n50 Гц    \t7.000\t-----\t7.150\t7.300"},
        {"threshold cells",
         {Threshold(16970), Threshold(8485), Threshold(0), Threshold(1)},
         "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n"
         "Freq\\U  \t3Uo"
         "\r\n50 Гц    \t11.999\r\n50 Гц    \t5.999\r\n50 Гц    \t-----\r\n50 Гц    \t-----"},
        {"section 1 ends at the first record of another kind",
         {Characteristic(50, 1000, 0, 0, 0), Threshold(16970), Characteristic(150, 1, 1, 1, 1)},
         "\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
         "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-"
         "\r\n50 Гц    \t1.000\t-----\t-----\t-----"
         "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n"
         "Freq\\U  \t3Uo"
         "\r\n50 Гц    \t11.999"},
        {"an unknown kind first prints neither section",
         {Record(3, 50, 1, 1, 1, 1, 1), Characteristic(50, 1, 1, 1, 1)},
         ""},
        {"a free slot ends the list",
         {Threshold(16970), Record(0, 0, 0, 0, 0, 0, 0), Threshold(8485)},
         "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n"
         "Freq\\U  \t3Uo"
         "\r\n50 Гц    \t11.999"},
    };
    for (const Case& c : cases) {
        ClearResultTable();
        for (size_t i = 0; i < c.records.size(); i++)
            WriteResultRecord(static_cast<int>(i), &c.records[i]);
        EXPECT_EQ(BuildReport(), 1) << c.name;
        EXPECT_EQ(std::string(reportText), std::string(kHead) + c.middle + kTail) << c.name;
    }
}

TEST_F(Report, FortyCharacteristicRecordsStopAtTheTableEnd)
{
    for (int i = 0; i < RESULT_RECORD_COUNT; i++) {
        ResultRecord r = Characteristic(1000 + i, 0, 0, 0, 0);
        WriteResultRecord(i, &r);
    }
    std::memset(ResultTable + 1000, RESULT_KIND_THRESHOLD, 24);   /* would look like a record */
    ASSERT_EQ(BuildReport(), 1);
    std::string text = reportText;
    size_t rows = 0;
    for (size_t at = text.find(" Гц  "); at != std::string::npos; at = text.find(" Гц  ", at + 1))
        rows++;
    EXPECT_EQ(rows, 40u);
    EXPECT_EQ(text.find("2)"), std::string::npos);
    EXPECT_NE(text.find("\r\n1039 Гц  \t-----\t-----\t-----\t-----\r\n\r\n[09:41:27]"),
              std::string::npos);
}

TEST_F(Report, TimingSectionOnlyWithTheTimingBit)
{
    CopyText(workFile, sizeof workFile, "C:\\rec\\a.783");
    SetTiming(100.0f, {2500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    BuildReport();
    EXPECT_EQ(std::string(reportText), std::string(kHead) + kTail);

    RunFlagsSet(RF_STAGE_TIMING);
    BuildReport();
    EXPECT_EQ(std::string(reportText),
              std::string(kHead) +
                  "\r\n\r\n3) Время работы ОВЗ (секунды):"
                  "\r\nФайл работы ТЕЛВ - C:\\rec\\a.783\r\n\r\n"
                  "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno\r\n"
                  "0.250000  --------  --------  --------  --------  --------  "
                  "\r\n\r\nStartOZZ - --------  "
                  "\r\nEndOZZ   - --------  "
                  "\r\n\r\nStartOkno - --------  "
                  "\r\nStartOVZ4 - --------  "
                  "\r\nEndOVZ2   - --------  " +
                  kTail);
}

/* A stage 6 that did not analyse its whole recording says so on the line
 * under the recording's, and the reader keeps it: those times are no
 * measurement. A whole recording has no such line (the test above). */
TEST_F(Report, AStage6ThatDidNotAnalyseItsWholeRecordingSaysWhyUnderItsRecordingLine)
{
    struct Case {
        TimingStageEnd end;
        const char* line;
        int mark;
    };
    const Case cases[] = {
        {{TIMING_REFUSED, 0, 0, 0}, "Запись не проанализирована: файл не принят", REPORT_TIMING_NOT_ANALYSED},
        {{TIMING_NOT_LOADED, 8, 64000, 0}, "Запись не проанализирована: отсчёты не загружены",
         REPORT_TIMING_NOT_ANALYSED},
        {{TIMING_NO_MAP_ROW, 6, 9600, 0}, "Запись не проанализирована: нет строки карты каналов для 6 каналов",
         REPORT_TIMING_NOT_ANALYSED},
        {{TIMING_SHORT, 8, 64000, 29000}, "Запись неполная: нет 29000 из 64000 отсчётов (прочитаны как 0)",
         REPORT_TIMING_SHORT},
    };
    CopyText(workFile, sizeof workFile, "C:\\rec\\a.DAT");
    RunFlagsSet(RF_STAGE_TIMING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetTiming(100.0f, {2500, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
        timingStageEnd = c.end;
        BuildReport();
        EXPECT_EQ(std::string(reportText),
                  std::string(kHead) +
                      "\r\n\r\n3) Время работы ОВЗ (секунды):"
                      "\r\nФайл работы ТЕЛВ - C:\\rec\\a.DAT\r\n" +
                      c.line +
                      "\r\n\r\n"
                      "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno\r\n"
                      "0.250000  --------  --------  --------  --------  --------  "
                      "\r\n\r\nStartOZZ - --------  "
                      "\r\nEndOZZ   - --------  "
                      "\r\n\r\nStartOkno - --------  "
                      "\r\nStartOVZ4 - --------  "
                      "\r\nEndOVZ2   - --------  " +
                      kTail);
        std::vector<ReportRun> runs;
        std::string error;
        ASSERT_TRUE(ReportReadText(reportText, std::strlen(reportText), &runs, nullptr, &error)) << error;
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].timingMark, c.mark);
        EXPECT_EQ(runs[0].timingNote, c.line);
        EXPECT_EQ(runs[0].recording, "C:\\rec\\a.DAT");
        EXPECT_EQ(runs[0].timing[0].micro, 250000) << "the times are read as printed";
    }
    /* The command line's analysis prints the section without it (it says
     * the same on stderr). */
    BuildTimingSection();
    EXPECT_EQ(std::string(reportText).find("Запись"), std::string::npos);
}

TEST_F(Report, CompleteReportMatchesTheFixtureByteForByte)
{
    CopyText(deviceNumber, sizeof deviceNumber, "1234");
    CopyText(workFile, sizeof workFile, "D:\\Records\\telv 1234.DAT");
    const ResultRecord records[] = {
        Characteristic(50, 7000, 0, 7150, 7300),
        Characteristic(150, 15000, 15100, 1, 34900),
        Characteristic(1000, 50, 0, 3000, 2950),
        Characteristic(10000, 0, 0, 0, 0),
        Threshold(16970),
        Threshold(8119),
    };
    for (const ResultRecord& r : records)
        ASSERT_EQ(AppendResultRecord(&r), 1);
    RunFlagsSet(RF_STAGE_TIMING);
    SetTiming(333.0f, {2500, 0, 12345, 7, 100000, 0, 1500, 0, 333, 4000, 2001});

    WriteReport(0);
    EXPECT_TRUE(SimMessages().empty());
    std::string fixture =
        Bytes(ReadFileBytes(std::string(TELV_SOURCE_DIR) + "/tests/fixtures/report/full_report.txt"));
    ASSERT_EQ(fixture.size(), 835u) << "the fixture is read whole";
    EXPECT_EQ(Bytes(ReadFileBytes(TestPath("tester.txt"))), fixture);
    EXPECT_EQ(std::string(reportText), fixture);
}

TEST_F(Report, ABuildAfterTheRunShowsTheRunsStartAndTheTimeOfTheCall)
{
    runState.runClock = Clock(2023, 12, 31, 23, 59, 58);
    SetClock(Clock(2024, 1, 1, 0, 0, 7));
    WriteReport(RF_ARCHIVE);
    std::string first = reportText;
    EXPECT_EQ(first.rfind("/* --- Отчет проверки ТЕЛВ  № 1 от 31.12.2023 --- */\r\n", 0), 0u);
    EXPECT_NE(first.find("\r\n[23:59:58] - Начало проверки\r\n"), std::string::npos);
    EXPECT_NE(first.find("\r\n\r\n[00:00:07] - Сохранение Отчета\r\n\r\n"), std::string::npos);

    /* Later, from the main window: the same start, a new closing time. */
    SetClock(Clock(2024, 1, 2, 8, 30, 0));
    WriteReport(RF_ARCHIVE);
    std::string second = reportText;
    EXPECT_EQ(second.rfind("/* --- Отчет проверки ТЕЛВ  № 1 от 31.12.2023 --- */\r\n", 0), 0u);
    EXPECT_NE(second.find("\r\n[23:59:58] - Начало проверки\r\n"), std::string::npos);
    EXPECT_NE(second.find("\r\n\r\n[08:30:00] - Сохранение Отчета\r\n\r\n"), std::string::npos);
    EXPECT_EQ(runState.runClock.year, 2023);
    EXPECT_EQ(runState.runClock.second, 58) << "runClock is left unchanged";
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), first + second);
}

TEST_F(Report, TheLongestReportFitsAndACutOneNeverOverruns)
{
    /* Every buffer full, every value at its widest. */
    std::string longNumber(DEVICE_NUMBER_SIZE - 1, '8');
    CopyText(deviceNumber, sizeof deviceNumber, longNumber.c_str());
    CopyText(workFile, sizeof workFile, std::string(PATH_TEXT_SIZE - 1, 'w').c_str());
    for (int i = 0; i < RESULT_RECORD_COUNT; i++) {
        ResultRecord r = Characteristic(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN);
        WriteResultRecord(i, &r);
    }
    RunFlagsSet(RF_STAGE_TIMING);
    SetTiming(std::numeric_limits<float>::max(), std::vector<int32_t>(11, INT32_MIN));
    timingStageEnd = TimingStageEnd{TIMING_SHORT, INT32_MIN, INT64_MIN, INT64_MIN};   /* the longest mark */
    EXPECT_EQ(BuildReport(), 1);
    EXPECT_NE(std::string(reportText).find("\r\nЗапись неполная: нет -9223372036854775808 из "), std::string::npos);
    EXPECT_LT(std::strlen(reportText), size_t(REPORT_TEXT_SIZE - 1));

    /* A text that does not fit is cut at the buffer's end, and nothing is
     * added after the cut. */
    EXPECT_EQ(AppendText("%s", std::string(REPORT_TEXT_SIZE, 'x').c_str()), 0);
    EXPECT_EQ(std::strlen(reportText), size_t(REPORT_TEXT_SIZE - 1));
    EXPECT_EQ(AppendText("more"), 0);
    EXPECT_EQ(std::strlen(reportText), size_t(REPORT_TEXT_SIZE - 1));
    std::string cut = reportText;

    /* What fitted is still written, with a message of its own. */
    EXPECT_EQ(SaveReport(0), 0);
    EXPECT_EQ(Bytes(ReadFileBytes(TestPath("tester.txt"))), cut);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, "Отчёт не поместился в буфер и сохранён не полностью.");

    /* The next build starts over. */
    ClearResultTable();
    RunFlagsClear(RF_STAGE_TIMING);
    CopyText(deviceNumber, sizeof deviceNumber, "1");
    EXPECT_EQ(BuildReport(), 1);
    EXPECT_EQ(std::string(reportText), std::string(kHead) + kTail);
}

/* ===========================================================================
 * Files
 * ========================================================================= */

TEST_F(Report, StatusLineDuringTheReport)
{
    SetStatus("x", "50", "7000", 5);
    long writes = SimStatusWrites();
    WriteReport(0);
    EXPECT_EQ(SimStatusWrites() - writes, 4) << "two texts and two progress writes";
    EXPECT_STREQ(SimStatusText(0), "Сохранение Отчёта");
    EXPECT_STREQ(SimStatusText(1), "50");
    EXPECT_STREQ(SimStatusText(2), "7000");
    EXPECT_EQ(SimStatusProgress(), 98);
}

TEST(ReportPaths, ArchivePathFromFolderAndSerialNumber)
{
    struct Case {
        const char* dir;
        const char* number;
        char separator;
        const char* path;
    };
    const Case cases[] = {
        /* Windows: a backslash unless the folder ends with one. */
        {"C:\\", "1", '\\', "C:\\telv-1.txt"},
        {"D:\\Reports", "1", '\\', "D:\\Reports\\telv-1.txt"},
        {"D:\\Reports\\", "1", '\\', "D:\\Reports\\telv-1.txt"},
        {"D:\\Reports", "A-12", '\\', "D:\\Reports\\telv-A-12.txt"},
        {"D:\\Reports", "", '\\', "D:\\Reports\\telv-.txt"},
        {"D:/Reports/", "1", '\\', "D:/Reports/\\telv-1.txt"},
        {"D:/Reports", "1", '\\', "D:/Reports\\telv-1.txt"},
        {"", "1", '\\', "\\telv-1.txt"},
        /* POSIX: a slash unless the folder ends with one; a backslash is
         * part of the folder's name. */
        {"/tmp/r", "1", '/', "/tmp/r/telv-1.txt"},
        {"/tmp/r/", "1", '/', "/tmp/r/telv-1.txt"},
        {"/tmp/r\\", "1", '/', "/tmp/r\\/telv-1.txt"},
        {"C:\\", "1", '/', "C:\\/telv-1.txt"},
        {"", "1", '/', "/telv-1.txt"},
    };
    for (const Case& c : cases) {
        char out[REPORT_PATH_SIZE];
        ASSERT_EQ(BuildArchivePath(out, sizeof out, c.dir, c.number, c.separator), 1) << c.dir;
        EXPECT_STREQ(out, c.path);
    }

    /* 1012 + 1 + "telv-1.txt" = 1023 characters fit; one more does not. */
    char out[REPORT_PATH_SIZE];
    EXPECT_EQ(BuildArchivePath(out, sizeof out, std::string(1012, 'd').c_str(), "1", '\\'), 1);
    EXPECT_EQ(std::strlen(out), 1023u);
    EXPECT_EQ(BuildArchivePath(out, sizeof out, std::string(1013, 'd').c_str(), "1", '\\'), 0);
}

TEST(ReportPaths, LastReportPathFromTheProgramsPath)
{
    const int replace = LAST_PATH_REPLACE_EXTENSION, append = LAST_PATH_APPEND_TXT;
    struct Case {
        const char* program;
        int rule;
        const char* path; /* nullptr: refused */
    };
    const Case cases[] = {
        /* Windows: the last three characters, whatever they are. */
        {"C:\\Bench\\tester.exe", replace, "C:\\Bench\\tester.txt"},
        {"C:\\Bench\\TESTER.EXE", replace, "C:\\Bench\\TESTER.txt"},
        {"C:\\Bench\\tester.com", replace, "C:\\Bench\\tester.txt"},
        {"C:\\Bench\\tester", replace, "C:\\Bench\\testxt"},
        {"abc", replace, "txt"},
        {"ab", replace, nullptr},
        {"", replace, nullptr},
        /* POSIX: ".txt" appended to whatever the name is. */
        {"/opt/bench/telvbench", append, "/opt/bench/telvbench.txt"},
        {"/opt/bench/telvbench.sh", append, "/opt/bench/telvbench.sh.txt"},
        {"/opt/bench/tester.exe", append, "/opt/bench/tester.exe.txt"},
        {"a", append, "a.txt"},
        {"", append, nullptr},
    };
    for (const Case& c : cases) {
        char out[REPORT_PATH_SIZE];
        EXPECT_EQ(BuildLastReportPath(out, sizeof out, c.program, c.rule), c.path ? 1 : 0)
            << c.program << " rule " << c.rule;
        if (c.path) {
            EXPECT_STREQ(out, c.path);
        }
    }

    /* The result must fit out with its NUL. */
    char out[8];
    EXPECT_EQ(BuildLastReportPath(out, sizeof out, "abc.exe", replace), 1);
    EXPECT_EQ(BuildLastReportPath(out, sizeof out, "abcd.exe", replace), 0);
    EXPECT_EQ(BuildLastReportPath(out, sizeof out, "abc", append), 1);
    EXPECT_EQ(BuildLastReportPath(out, sizeof out, "abcd", append), 0) << "\"abcd.txt\" needs 9 bytes";
}

TEST_F(Report, LastReportFileBesideTheProgramHoldsOnlyTheLatestReport)
{
    WriteReport(0);
    std::string first = reportText;
    EXPECT_EQ(std::string(reportPath), TestPath("tester.txt"));

    SetClock(Clock(2024, 3, 7, 10, 0, 0));
    WriteReport(0);
    std::string second = reportText;
    ASSERT_NE(first, second);
    EXPECT_EQ(Bytes(ReadFileBytes(TestPath("tester.txt"))), second);

    /* The rule of this build for another program name. */
#if defined(_WIN32)
    const std::string other = TestPath("OTHER.EXE"), otherReport = TestPath("OTHER.txt");
#else
    const std::string other = TestPath("other.bin"), otherReport = TestPath("other.bin.txt");
#endif
    std::remove(otherReport.c_str());
    SimSetModuleFileName(other.c_str());
    WriteReport(0);
    EXPECT_EQ(std::string(reportPath), otherReport);
    EXPECT_EQ(Bytes(ReadFileBytes(otherReport)), second);
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Report, ArchiveGrowsByOneCompleteReportPerCall)
{
    WriteReport(RF_ARCHIVE);
    std::string first = reportText;
    SetClock(Clock(2024, 3, 7, 10, 0, 0));
    WriteReport(RF_ARCHIVE);
    std::string second = reportText;
    ASSERT_NE(first, second);
    EXPECT_EQ(std::string(reportPath), ArchivePath("1"));
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), first + second);
    EXPECT_TRUE(SimMessages().empty());

    /* A folder given with its separator gets no second one. */
    std::string withSeparator = dir + REPORT_PATH_SEPARATOR;
    CopyText(saveDir, sizeof saveDir, withSeparator.c_str());
    WriteReport(RF_ARCHIVE);
    std::string third = reportText;
    EXPECT_EQ(std::string(reportPath), ArchivePath("1"));
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), first + second + third);

#if defined(_WIN32)
    /* A folder ending in '/' still gets the backslash, and the path names
     * the same archive. */
    std::string withSlash = dir + "/";
    CopyText(saveDir, sizeof saveDir, withSlash.c_str());
    WriteReport(RF_ARCHIVE);
    EXPECT_EQ(std::string(reportPath), withSlash + "\\telv-1.txt");
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), first + second + third + reportText);
    EXPECT_TRUE(SimMessages().empty());
#endif
}

/* The archive fixture of the characteristic picture's tests: three runs of
 * one unit whose characteristic drifts, as the program appends them. */
TEST_F(Report, ThreeArchivedRunsMatchTheArchiveFixtureByteForByte)
{
    CopyText(deviceNumber, sizeof deviceNumber, "1234");
    const int32_t frequencies[11] = {50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000};
    const int32_t base[11] = {7300, 15400, 3600, 1900, 1100, 300, 450, 600, 800, 1350, 2000};
    struct Run {
        SystemTime start, end;
        int32_t drift;       /* added to every latch, per mille of it */
        int dashAt;          /* row of a 3Io- latch that is missing, or -1 */
        int32_t thresholds[2];
        int timing;
    } runs[3] = {
        {Clock(2024, 1, 12, 10, 12, 40), Clock(2024, 1, 12, 10, 48, 2), 0, -1, {16970, 8485}, 0},
        {Clock(2024, 2, 5, 14, 30, 5), Clock(2024, 2, 5, 15, 2, 51), 60, 4, {17110, 8625}, 1},
        {Clock(2024, 3, 7, 9, 5, 3), Clock(2024, 3, 7, 9, 41, 27), 150, 10, {17390, 0}, 0},
    };
    for (const Run& run : runs) {
        ClearResultTable();
        for (int i = 0; i < 11; i++) {
            const int32_t v = base[i] + base[i] * run.drift / 1000;
            const ResultRecord r =
                Characteristic(frequencies[i], v, i == run.dashAt ? 0 : v + v / 8, v * 3 / 4, v * 3 / 4 + v / 10);
            ASSERT_EQ(AppendResultRecord(&r), 1);
        }
        for (int32_t t : run.thresholds) {
            const ResultRecord r = Threshold(t);
            ASSERT_EQ(AppendResultRecord(&r), 1);
        }
        RunFlagsClear(RF_STAGE_TIMING);
        CopyText(workFile, sizeof workFile, "");
        if (run.timing) {
            RunFlagsSet(RF_STAGE_TIMING);
            CopyText(workFile, sizeof workFile, "D:\\Records\\telv_ovz.DAT");
            SetTiming(100.0f, {300, 1000, 800, 600, 450, 500, 2001, 4500, 2999, 2600, 3999});
        }
        runState.runClock = run.start;
        SetClock(run.end);
        WriteReport(RF_ARCHIVE);
    }
    RunFlagsClear(RF_STAGE_TIMING);
    EXPECT_TRUE(SimMessages().empty());
    const std::string fixture = Bytes(
        ReadFileBytes(std::string(TELV_SOURCE_DIR) + "/tests/fixtures/report/archive_three_runs.txt"));
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1234"))), fixture);
}

TEST_F(Report, RunWithArchiveLeavesTheArchivePathInReportPath)
{
    WriteReport(0);
    WriteReport(RF_ARCHIVE);
    EXPECT_EQ(std::string(reportPath), ArchivePath("1"));
    EXPECT_EQ(Bytes(ReadFileBytes(TestPath("tester.txt"))), Bytes(ReadFileBytes(ArchivePath("1"))));
}

/* ===========================================================================
 * Failures
 * ========================================================================= */

TEST_F(Report, AFolderThatDoesNotExist)
{
    WriteReport(RF_ARCHIVE);
    WriteReport(RF_ARCHIVE);
    std::string archive = Bytes(ReadFileBytes(ArchivePath("1")));
    std::string good = saveDir;

    std::string missing = TestPath("no-such-folder");
    std::error_code ec;
    fs::remove_all(missing, ec);
    CopyText(saveDir, sizeof saveDir, missing.c_str());
    WriteReport(RF_ARCHIVE);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, kSaveFailed);
    EXPECT_EQ(std::string(reportPath), missing + REPORT_PATH_SEPARATOR + "telv-1.txt")
        << "reportPath keeps the path that was tried";
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), archive) << "the archive is untouched";
    EXPECT_NE(std::string(reportText).find("Сохранение Отчета"), std::string::npos)
        << "reportText keeps the report";

    std::string lost = missing + "/" + kProgram;
    SimSetModuleFileName(lost.c_str());
    WriteReport(0);
    ASSERT_EQ(SimMessages().size(), 2u);
    EXPECT_EQ(SimMessages()[1].text, kSaveFailed);
    EXPECT_EQ(std::string(reportPath), missing + "/tester.txt");
}

/* A short write needs a file that refuses data: /dev/full, reached through
 * a symbolic link with the report's own name. Both exist only on POSIX
 * systems, so the Windows build leaves this case out. */
#if !defined(_WIN32)
TEST_F(Report, AShortWriteShowsTheMessage)
{
    WriteReport(RF_ARCHIVE);
    WriteReport(RF_ARCHIVE);
    std::string archive = Bytes(ReadFileBytes(ArchivePath("1")));

    fs::create_symlink("/dev/full", ArchivePath("F"));
    CopyText(deviceNumber, sizeof deviceNumber, "F");
    WriteReport(RF_ARCHIVE);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, kSaveFailed);
    EXPECT_EQ(std::string(reportPath), ArchivePath("F"));
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), archive);

    /* The last report goes through its temporary file: one that cannot
     * take the report leaves the report before it whole, and the failure
     * keeps the system's reason. */
    std::string program = dir + "/full";
    const std::string before = "the report before";
    WriteFileBytes(dir + "/full.txt", before.data(), before.size());
    fs::create_symlink("/dev/full", dir + "/full.txt.tmp");
    SimSetModuleFileName(program.c_str());
    const int failures = reportSaveFailures;
    WriteReport(0);
    ASSERT_EQ(SimMessages().size(), 2u);
    EXPECT_EQ(SimMessages()[1].text, kSaveFailed);
    EXPECT_EQ(std::string(reportPath), dir + "/full.txt");
    EXPECT_EQ(Bytes(ReadFileBytes(dir + "/full.txt")), before);
    ASSERT_EQ(reportSaveFailures, failures + 1);
    ASSERT_LT(failures, static_cast<int>(REPORT_FAILURES_KEPT));
    EXPECT_EQ(reportSaveFailure[failures].error, ENOSPC);
    EXPECT_EQ(std::string(reportSaveFailure[failures].path), dir + "/full.txt");
}
#endif

/* A disk that fills up in the middle of an append, made with a file size
 * limit (POSIX only: Windows has no such per-process limit). The half
 * report written is taken back, so the archive keeps exactly its reports. */
#if !defined(_WIN32)
TEST_F(Report, AnAppendCutShortIsTakenBackFromTheArchive)
{
    WriteReport(RF_ARCHIVE);
    WriteReport(RF_ARCHIVE);
    std::string archive = Bytes(ReadFileBytes(ArchivePath("1")));
    ASSERT_GT(archive.size(), 100u);

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved;
    limit.rlim_cur = archive.size() + 100;   /* room for 100 bytes of the third */
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WriteReport(RF_ARCHIVE);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, kSaveFailed);
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), archive);

    /* A new archive that cannot take one whole report is not left behind. */
    CopyText(deviceNumber, sizeof deviceNumber, "2");
    limit.rlim_cur = 100;
    signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WriteReport(RF_ARCHIVE);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    ASSERT_EQ(SimMessages().size(), 2u);
    EXPECT_FALSE(fs::exists(ArchivePath("2")));
}
#endif

TEST_F(Report, PathsTooLongForReportPathAreRefusedBeforeAnythingIsOpened)
{
    WriteReport(RF_ARCHIVE);
    std::string previous = reportPath;

    /* saveDir at its longest: the path needs more than 1023 characters. */
    CopyText(saveDir, sizeof saveDir, std::string(PATH_TEXT_SIZE - 1, 'd').c_str());
    WriteReport(RF_ARCHIVE);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, "Путь к файлу архива слишком длинный.\nОтчёт в архив не сохранён.");
    EXPECT_EQ(std::string(reportPath), previous);

    /* 1023 characters fit reportPath; the system then refuses the name. */
    CopyText(saveDir, sizeof saveDir, std::string(1012, 'd').c_str());
    WriteReport(RF_ARCHIVE);
    ASSERT_EQ(SimMessages().size(), 2u);
    EXPECT_EQ(SimMessages()[1].text, kSaveFailed);
    EXPECT_EQ(std::strlen(reportPath), 1023u);

    /* A program path that leaves no room for the last-report path: on
     * Windows one as long as reportPath (the name keeps its length), on a
     * POSIX system one that leaves no room for ".txt". */
    CopyText(reportPath, sizeof reportPath, previous.c_str());
    const size_t tooLong = REPORT_LAST_PATH_RULE == LAST_PATH_APPEND_TXT ? 1020 : 1024;
    SimSetModuleFileName(std::string(tooLong, 'p').c_str());
    WriteReport(0);
    ASSERT_EQ(SimMessages().size(), 3u);
    EXPECT_EQ(SimMessages()[2].text, "Путь к файлу отчёта слишком длинный.\nОтчёт не сохранён.");
    EXPECT_EQ(std::string(reportPath), previous);

    /* No program name at all. */
    SimSetModuleFileName(std::string(2000, 'p').c_str());
    WriteReport(0);
    ASSERT_EQ(SimMessages().size(), 4u);
    EXPECT_EQ(SimMessages()[3].text, kSaveFailed);
    EXPECT_EQ(std::string(reportPath), previous);

    /* Under the Windows rule a path shorter than the three characters it
     * loses names no file. */
    if (REPORT_LAST_PATH_RULE == LAST_PATH_REPLACE_EXTENSION) {
        SimSetModuleFileName("ab");
        WriteReport(0);
        ASSERT_EQ(SimMessages().size(), 5u);
        EXPECT_EQ(SimMessages()[4].text, kSaveFailed);
        EXPECT_EQ(std::string(reportPath), previous);
    }
}

TEST_F(Report, SerialNumbersThatPassAsArchiveNames)
{
    /* Whatever keeps the archive in its folder: empty, device names, blanks
     * and dots anywhere, and the byte 0x98, which code page 1251 leaves
     * unassigned. */
    const char* const numbers[] = {
        "1",    "A-123", "12 34",  "ТЕЛВ-5", "ёЁ_я.7", "a.b",  "0042",  "",
        "CON",  "COM1",  "LPT1.2", "nul",    "conin$", " 1",   "1 ",    "1.",
        ".1",   "a..b",  "..",     "a\x98",
    };
    for (const char* number : numbers) {
        EXPECT_EQ(ArchiveNameAcceptable(number), 1) << number;
        CopyText(deviceNumber, sizeof deviceNumber, number);
        WriteReport(RF_ARCHIVE);
        EXPECT_EQ(std::string(reportPath), ArchivePath(number));
        EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath(number))), std::string(reportText)) << number;
        EXPECT_NE(std::string(reportText).find(std::string("№ ") + number + " от"),
                  std::string::npos);
    }
    EXPECT_TRUE(SimMessages().empty());

    /* < > " | pass the check; Windows refuses them when the file is opened,
     * with the message of any file that cannot be opened. */
    size_t shown = 0;
    for (const char* number : {"a<b", "a>b", "a\"b", "a|b"}) {
        EXPECT_EQ(ArchiveNameAcceptable(number), 1) << number;
        CopyText(deviceNumber, sizeof deviceNumber, number);
        WriteReport(RF_ARCHIVE);
        EXPECT_EQ(std::string(reportPath), ArchivePath(number));
#if defined(_WIN32)
        ASSERT_EQ(SimMessages().size(), ++shown) << number;
        EXPECT_EQ(SimMessages().back().text, kSaveFailed);
#else
        EXPECT_EQ(SimMessages().size(), shown) << number;
        EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath(number))), std::string(reportText)) << number;
#endif
    }
}

TEST_F(Report, SerialNumbersRefusedAsArchiveNames)
{
    WriteReport(RF_ARCHIVE);
    WriteReport(RF_ARCHIVE);
    std::string archive = Bytes(ReadFileBytes(ArchivePath("1")));
    std::string previous = reportPath;

    /* Path separators, ':' (a drive or a stream), the wildcards and the
     * control characters. */
    const char* const numbers[] = {
        "a/b",  "a\\b",  "../x", "..\\x",  "/",     "\\",     "C:x",  "a:b",
        "a?b",  "a*b",   "*",    "a\x01" "b", "a\tb", "a\x1f", "\x7f", "1\r\n",
    };
    size_t shown = 0;
    for (const char* number : numbers) {
        EXPECT_EQ(ArchiveNameAcceptable(number), 0) << number;
        CopyText(deviceNumber, sizeof deviceNumber, number);
        WriteReport(RF_ARCHIVE);
        ASSERT_EQ(SimMessages().size(), ++shown) << number;
        EXPECT_EQ(SimMessages().back().text,
                  std::string("Номер ТЕЛВ «") + number +
                      "» не годится для имени файла архива.\nОтчёт в архив не сохранён.");
        EXPECT_EQ(std::string(reportPath), previous) << "reportPath still names the archive";
    }
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"telv-1.txt"}) << "no file was created";
    EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), archive) << "the archive is untouched";

    /* The last-report file does not depend on the serial number. */
    CopyText(deviceNumber, sizeof deviceNumber, "a/b");
    WriteReport(0);
    EXPECT_EQ(SimMessages().size(), shown);
    EXPECT_EQ(std::string(reportPath), TestPath("tester.txt"));
}

/* A write that the system reports done but did not make (Wine on a full
 * disk reports fwrite, fflush and fclose done): the closed file is shorter
 * than the bytes given, and that is a failed write, the older file left
 * whole and no NAME.tmp. Here the bytes are taken back behind the stream's
 * back (POSIX: Windows does not cut a file another handle holds open). */
#if !defined(_WIN32)
TEST(WholeFiles, AFileShorterThanTheBytesGivenIsAFailedWrite)
{
    const std::string dir = ScratchDir("whole-files");
    const std::string path = dir + "/out.svg";
    const std::string older = "the output before";
    ASSERT_TRUE(WriteFileBytes(path, older.data(), older.size()));
    const std::string data(5000, 'x');

    FILE* f = WriteFileOpen(path.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(WriteFilePut(f, data.data(), 3000), 1);
    ASSERT_EQ(WriteFilePut(f, data.data() + 3000, 2000), 1);
    ASSERT_EQ(std::fflush(f), 0);
    fs::resize_file(path + ".tmp", 100);   /* the disk kept 100 bytes */
    EXPECT_EQ(WriteFileCommit(f, path.c_str(), 1), 0);
    EXPECT_STREQ(WriteFileReason(), "the write fell short");
    EXPECT_EQ(Bytes(ReadFileBytes(path)), older);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.svg"});

    /* The bytes all there: written, and the next write of the same kind
     * is not held to the last one's count. */
    EXPECT_EQ(WriteFileWhole(path.c_str(), data.data(), data.size()), 1);
    EXPECT_EQ(Bytes(ReadFileBytes(path)), data);
    EXPECT_EQ(WriteFileWhole(path.c_str(), older.data(), older.size()), 1);
    EXPECT_EQ(Bytes(ReadFileBytes(path)), older);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.svg"});
}
#endif

/* The one reader of small files: each kind of path gets its own status,
 * at once (a FIFO is not opened, so nothing waits for a writer), and a
 * file one byte over the most is refused, never cut. */
TEST(SmallFiles, EachKindOfPathIsToldAndNothingWaits)
{
    const std::string dir = ScratchDir("small-files");
    const std::string text = "a = 1\r\n\0b";
    ASSERT_TRUE(WriteFileBytes(dir + "/f.ini", text.data(), text.size()));
    std::string read = "old";
    int why = -1;
    EXPECT_EQ(ReadSmallFile((dir + "/f.ini").c_str(), text.size(), &read, &why), SMALL_FILE_READ);
    EXPECT_EQ(read, text) << "every byte, a NUL included";
    EXPECT_EQ(why, 0);
    EXPECT_EQ(ReadSmallFile((dir + "/f.ini").c_str(), text.size() - 1, &read, &why), SMALL_FILE_TOO_LARGE);
    EXPECT_EQ(read, "");
    EXPECT_EQ(ReadSmallFile((dir + "/none.ini").c_str(), 100, &read, &why), SMALL_FILE_CANNOT_OPEN);
    EXPECT_EQ(why, ENOENT);
    EXPECT_EQ(ReadSmallFile(dir.c_str(), 100, &read, &why), SMALL_FILE_FOLDER);
#if !defined(_WIN32)
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadSmallFile(fifo.c_str(), 100, &read, &why), SMALL_FILE_NOT_REGULAR);
    EXPECT_EQ(ReadSmallFile("/dev/zero", 100, &read, &why), SMALL_FILE_NOT_REGULAR);
#endif
}

/* What Ctrl-C's handler does during a write (WriteTempRemoveAll, before
 * the process ends): the open NAME.tmp goes, on Windows too, where it is
 * open (removed when its handle closes); the older file stays whole, and
 * a write that went on would fail. A temporary file written to its end is
 * no longer removed. */
TEST(WholeFiles, AnInterruptRemovesTheTemporaryFileBeingWritten)
{
    const std::string dir = ScratchDir("interrupted-write");
    const std::string path = dir + "/out.svg";
    const std::string older = "the output before";
    ASSERT_TRUE(WriteFileBytes(path, older.data(), older.size()));
    const std::string data(5000, 'x');

    FILE* f = WriteFileOpen(path.c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(WriteFilePut(f, data.data(), data.size()), 1);
    WriteTempRemoveAll();
    EXPECT_EQ(WriteFileCommit(f, path.c_str(), 1), 0);
    EXPECT_EQ(Bytes(ReadFileBytes(path)), older);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.svg"});

    EXPECT_EQ(WriteFileWhole(path.c_str(), data.data(), data.size()), 1);
    WriteTempRemoveAll();
    EXPECT_EQ(Bytes(ReadFileBytes(path)), data);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"out.svg"});
}

/* ===========================================================================
 * The archive after an editor's save
 * ========================================================================= */

/* The operator deletes the empty lines at the archive's end in notepad and
 * saves it: its last line has no line end. The next report starts on a
 * line of its own, and the archive reads back whole. */
TEST_F(Report, AnAppendAfterAnEditorTookTheLastLineEndStartsOnALineOfItsOwn)
{
    WriteReport(RF_ARCHIVE);
    std::string archive = Bytes(ReadFileBytes(ArchivePath("1")));
    ASSERT_EQ(archive.substr(archive.size() - 4), "\r\n\r\n");
    struct Trim {
        const char* name;
        size_t cut;          /* bytes taken off the end */
        const char* lead;    /* what the append writes first */
    } trims[] = {
        {"the empty line and the last line end", 4, "\r\n"},
        {"the LF of the last line end (a lone CR left)", 3, "\n"},
        {"nothing", 0, ""},
    };
    int minute = 0;
    for (const Trim& t : trims) {
        archive.resize(archive.size() - t.cut);
        ASSERT_TRUE(WriteFileBytes(ArchivePath("1"), archive.data(), archive.size()));
        runState.runClock = Clock(2024, 3, 7, 10, ++minute, 0);
        WriteReport(RF_ARCHIVE);
        archive += t.lead + std::string(reportText);
        EXPECT_EQ(Bytes(ReadFileBytes(ArchivePath("1"))), archive) << t.name;
    }
    EXPECT_TRUE(SimMessages().empty());
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    std::string error;
    ASSERT_EQ(ReportReadFile(ArchivePath("1").c_str(), &runs, &flaws, &error), REPORT_READ) << error;
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_TRUE(flaws.empty()) << flaws[0].reason;
}

}  // namespace
