/* Tests of start-up and shutdown: settings, calibration, the port library. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "common/run_state.h"
#include "platform/sim/bench_sim.h"
#include "run/port.h"
#include "run/threads.h"
#include "shell/settings.h"
#include "tests/test_support.h"

namespace {

// Checks how texts in the profile become settings and calibration factors, and how start-up and
// shutdown treat the port library. The calibration tests fill three global texts through SetTexts,
// and ComputeCalibration leaves its results in runState. SetTexts copies without a length check,
// so a text must fit its variable. The settings tests go through the file at SimProfilePath and
// compare it as written. The shutdown tests run a real worker, whose entry must be in threadEntry
// before CreateWorker is called.
void SetTexts(const char* ue, const char* ue50, const char* uu50)
{
    std::strcpy(calibText1k, ue);
    std::strcpy(calibText50, ue50);
    std::strcpy(calibTextHv, uu50);
}

std::string ProfileText()
{
    // Raw bytes keep the line ends, so expected texts must spell out each \r\n.
    std::vector<unsigned char> bytes = ReadFileBytes(SimProfilePath());
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(Calibration, FactorsFromTheThreeTexts)
{
    const float inf = INFINITY;
    // The first two factors are the number over 16384, the gain is uu50 over ue50: 40000 / 20000 =
    // 2. Dividing these small integers by a power of two is exact in float, which is why the
    // checks can ask for equality.
    const struct {
        const char *ue, *ue50, *uu50;
        float calib1k, calib50, hvGain;
    } rows[] = {
        {"16384", "16384", "16384", 1.0f, 1.0f, 1.0f},
        {"8192", "16384", "16384", 0.5f, 1.0f, 1.0f},
        {"16384", "20000", "40000", 1.0f, 20000.0f / 16384.0f, 2.0f},
        {"1", "-16384", "16384", 1.0f / 16384.0f, -1.0f, -1.0f},
        {" +32768", "16384x", "12abc", 2.0f, 1.0f, 12.0f / 16384.0f},
        /* 0 and texts with no number: the factor is 0 and the gain the IEEE
         * quotient, never an undefined operation. */
        {"0", "0", "16384", 0.0f, 0.0f, inf},
        {"", "", "-5", 0.0f, 0.0f, -inf},
        {"abc", "16384", "", 0.0f, 1.0f, 0.0f},
    };
    for (const auto& row : rows) {
        SetTexts(row.ue, row.ue50, row.uu50);
        ComputeCalibration();
        EXPECT_EQ(runState.calib1k, row.calib1k) << row.ue;
        EXPECT_EQ(runState.calib50, row.calib50) << row.ue50;
        EXPECT_EQ(runState.hvGain, row.hvGain) << row.ue50 << " " << row.uu50;
    }
    // NaN is unequal even to itself, so this case cannot be a row of the table.
    SetTexts("0", "", "x");
    ComputeCalibration();
    EXPECT_TRUE(std::isnan(runState.hvGain)) << "0 / 0 is not a number";
}

TEST(Calibration, ParseHoldsHugeNumbersAtTheRangeEnds)
{
    EXPECT_EQ(ParseCalibrationText("99999999999999999999"), 2147483647);
    // Written as a difference because 2147483648 does not fit an int.
    EXPECT_EQ(ParseCalibrationText("-99999999999999999999"), -2147483647 - 1);
    EXPECT_EQ(ParseCalibrationText("\t 123456"), 123456);
    // The sign must touch its digits; the space ends the number before it has begun.
    EXPECT_EQ(ParseCalibrationText("- 5"), 0);
}

TEST(Settings, FirstStartGivesTheDefaultsAndWritesBackFiveKeysInOrder)
{
    AppStartup();
    EXPECT_STREQ(calibText1k, "16384");
    EXPECT_STREQ(calibText50, "16384");
    EXPECT_STREQ(calibTextHv, "16384");
    EXPECT_STREQ(deviceNumber, "1");
    EXPECT_STREQ(saveDir, "C:\\");
    EXPECT_STREQ(workFile, "");
    EXPECT_EQ(runState.calib1k, 1.0f);
    EXPECT_EQ(runState.calib50, 1.0f);
    EXPECT_EQ(runState.hvGain, 1.0f);
    EXPECT_EQ(portReady, 1);
    EXPECT_TRUE(SimMessages().empty());

    AppShutdown();
    // Comparing the whole file also fixes the section, the order and the absence of a LastFile
    // line while workFile is empty.
    EXPECT_EQ(ProfileText(),
              "[telv]\r\nUe=16384\r\nUe50=16384\r\nUu50=16384\r\nTelvNum=1\r\nSaveDir=C:\\\r\n");
    EXPECT_EQ(SimPortLibraryLoaded(), 0);
}

TEST(Settings, TextsAreCutToTheirVariablesAndEmptyValuesStayEmpty)
{
    std::string longDir(1500, 'd');
    // Ue also stands in [other] with the value 1, so a lookup that ignored sections would show.
    // Ue50 is present but empty, while Uu50 is missing altogether.
    std::string profile = "[other]\r\nUe=1\r\n\r\n[telv]\r\nUe=12345678901\r\nUe50=\r\n"
                          "TelvNum=123456789012345\r\nSaveDir=" + longDir + "\r\nLastFile=C:\\rec\\a.DAT\r\n";
    ASSERT_TRUE(WriteFileBytes(SimProfilePath(), profile.data(), profile.size()));
    LoadSettings();
    EXPECT_STREQ(calibText1k, "1234567");
    EXPECT_STREQ(calibText50, "");
    EXPECT_STREQ(calibTextHv, "16384");        /* missing key: default */
    EXPECT_STREQ(deviceNumber, "12345678901");  /* 15 characters read as 11 */
    EXPECT_EQ(std::strlen(saveDir), 1023u);
    EXPECT_STREQ(workFile, "C:\\rec\\a.DAT");

    SaveSettings();
    std::string text = ProfileText();
    EXPECT_NE(text.find("[other]\r\nUe=1\r\n"), std::string::npos) << "other sections are kept";
    // The cut values are what gets saved. Keys already in the section keep their places, and the
    // missing Uu50 is added at its end, hence after LastFile.
    EXPECT_NE(text.find("[telv]\r\nUe=1234567\r\nUe50=\r\nTelvNum=12345678901\r\nSaveDir=" +
                        longDir.substr(0, 1023) + "\r\nLastFile=C:\\rec\\a.DAT\r\nUu50=16384\r\n"),
              std::string::npos)
        << text;
}

TEST(Settings, MissingPortLibraryIsReportedOnceAndStartUpGoesOn)
{
    const struct { int present, entryPoints; } rows[] = {{0, 0}, {1, 0}};
    for (const auto& row : rows) {
        // Without a reset for each row the message of the first would still be counted in the
        // second. The bench is set up again before AppStartup uses it.
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        SimSetPortLibrary(row.present, row.entryPoints);
        AppStartup();
        EXPECT_EQ(portReady, 0);
        ASSERT_EQ(SimMessages().size(), 1u);
        EXPECT_EQ(SimMessages()[0].caption, "Диагностик ТЕЛВ 0.9");
        EXPECT_EQ(SimMessages()[0].text, "Не могу инициализировать InpOut32.DLL!");
        EXPECT_STREQ(deviceNumber, "1");
        EXPECT_EQ(SimPortLibraryLoaded(), row.present) << "a library without both exports stays loaded";
        // 0x78 is the status with no output active.
        EXPECT_EQ(PortRead(0x379), 0x78) << "no port access without the library";
        AppShutdown();
        EXPECT_EQ(SimPortLibraryLoaded(), 0);
    }
}

namespace {
// Shared between threads, hence atomic. A test sets it to 0 before creating its worker; a leftover
// 1 would end the reader's first loop at once.
std::atomic<int> workerRelease;
int32_t WorkerThatReadsThePort(void)
{
    while (!workerRelease.load())
        PortRead(0x379);
    /* Still reading after the release: the gate must keep it out. */
    for (int i = 0; i < 1000; i++)
        PortRead(0x379);
    return 1;
}
int32_t WorkerThatWaitsForTheStop(void)
{
    // Ends only when RF_RUNNING is cleared, so a shutdown that waited before clearing the flag
    // would hang here.
    while (RunFlagsTest(RF_RUNNING))
        PortRead(0x379);
    workerRelease.store(1);
    return 1;
}
}  // namespace

TEST(Shutdown, ClosingDuringARunStopsItAndWaitsBeforeReleasingThePort)
{
    AppStartup();
    // Set before the worker exists, or its loop could end before the shutdown begins.
    RunFlagsSet(RF_RUNNING);
    workerRelease.store(0);
    threadEntry = WorkerThatWaitsForTheStop;
    ASSERT_TRUE(CreateWorker(0));
    AppShutdown();                       /* returns only once the worker has ended */
    EXPECT_FALSE(WorkersAlive());
    EXPECT_EQ(RunFlagsLoad() & RF_RUNNING, 0u);
    EXPECT_EQ(SimPortLibraryLoaded(), 0);
    EXPECT_GE(SimStopCount(), 1);
}

TEST(Shutdown, PortGateKeepsLateCallsOutOfAReleasedLibrary)
{
    AppStartup();
    workerRelease.store(0);
    threadEntry = WorkerThatReadsThePort;
    ASSERT_TRUE(CreateWorker(1));
    // Waits for the first read, so that the library is released while the worker is busy with the
    // port.
    while (SimPortReads() == 0) {
    }
    FreePortLibrary();
    // Counted after the release but before the worker may leave its loop: the 1000 reads that
    // follow must add nothing.
    long afterRelease = SimPortReads();
    workerRelease.store(1);
    WaitForWorkers();
    EXPECT_EQ(SimPortReads(), afterRelease);
}
