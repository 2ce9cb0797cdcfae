/* Tests of a whole run: the output monitor, the sweeps, the driver and the
 * simulated unit behind the port. The expected records are worked out here
 * from the unit's description and the stage tables, independently of the
 * code under test. */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/result_table.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "platform/sim/unit_model.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "report/report.h"
#include "run/driver.h"
#include "run/monitor.h"
#include "run/sweep.h"
#include "run/threads.h"
#include "shell/settings.h"
#include "tests/test_support.h"

namespace {

/* ===========================================================================
 * The test's own model of a run
 * ========================================================================= */

/* The stage tables, written out again: (frequency, start, end, step). */
struct Triplet {
    int freq, start, end, step;
};
const Triplet stage1[] = {{50, 7000, 25000, 150}};
const Triplet stage2[] = {{150, 15000, 35000, 100}, {251, 3000, 13000, 100},
                          {350, 1500, 7000, 100},   {450, 100, 6000, 100}};
const Triplet stage3[] = {{1000, 50, 3000, 50}, {2000, 50, 3000, 50},  {3000, 50, 3000, 50},
                          {4000, 50, 3000, 50}, {7000, 50, 3000, 50}, {10000, 50, 3000, 50}};
const int stageFrequencies[] = {50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000};
const int kFrequencies = 11;

/* A unit of the test's own: per output its channel and its pickup (mV
 * peak) at each stage frequency; all 0: no pickup at all. The description
 * holds each pickup as a plateau 3 % either side of its frequency, so the
 * unit's frequency estimate cannot move it. */
struct TestOutput {
    int channel;
    double pickup[kFrequencies];
};
struct TestUnit {
    double gain = 1.0;
    double hvGain = 1.0;
    TestOutput outputs[UNIT_OUTPUTS];   /* 3Io+ 3Io- 3Uo+ 3Uo- 3Uo */
};

std::string DescriptionOf(const TestUnit& unit)
{
    char line[128];
    std::snprintf(line, sizeof line, "[bench]\ngain = %.17g\nhvGain = %.17g\n", unit.gain,
                  unit.hvGain);
    std::string text = line;
    for (int o = 0; o < UNIT_OUTPUTS; o++) {
        text += std::string("[") + unitOutputNames[o] + "]\nchannel = " +
                (unit.outputs[o].channel == UNIT_LEFT ? "left" : "right") + "\n";
        std::string points;
        for (int f = 0; f < kFrequencies; f++) {
            if (unit.outputs[o].pickup[f] <= 0.0)
                continue;
            std::snprintf(line, sizeof line, "%s%.17g:%.17g, %.17g:%.17g", points.empty() ? "" : ", ",
                          stageFrequencies[f] * 0.97, unit.outputs[o].pickup[f],
                          stageFrequencies[f] * 1.03, unit.outputs[o].pickup[f]);
            points += line;
        }
        if (!points.empty())
            text += "pickup = " + points + "\n";
    }
    return text;
}

void UseTestUnit(const TestUnit& unit)
{
    std::string text = DescriptionOf(unit);
    UnitDescription description;
    char error[UNIT_ERROR_SIZE];
    ASSERT_EQ(UnitParse(text.data(), text.size(), "test.ini", &description, error), 1) << error;
    SimUseUnit(&description);
}

int FrequencyIndex(int freq)
{
    for (int f = 0; f < kFrequencies; f++)
        if (stageFrequencies[f] == freq)
            return f;
    return -1;
}

/* What the bench does to a burst of amplitude A: the sample peak asked for
 * is A / calib, scaled by hvGain / 1.2 in high-voltage mode; the unit sees
 * the sample times its gain (and the amplifier's). */
struct Bench {
    float calib1k, calib50, hvGain;
    int hv;
    double unitGain, unitHvGain;
    double Seen(int32_t amplitude, float calib) const
    {
        double sample = amplitude / static_cast<double>(calib);
        if (hv)
            sample = sample * hvGain / 1.2;
        return sample * unitGain * (hv ? unitHvGain : 1.0);
    }
};

/* A trip decision the unit must take without doubt. The peak sample of a
 * burst lies below its amplitude by the truncation (under one sample) and
 * by the sampling of the sine's crest: the samples' phases repeat every
 * 44,100 / gcd(44,100, f) samples (at most the 1,764 the unit hears at
 * once), so the crest is missed by at most half that phase step. The level
 * seen must be clear of the pickup by twice both. */
int Gcd(int a, int b)
{
    return b ? Gcd(b, a % b) : a;
}

double DecisionMargin(const Bench& b, double pickup, int freq)
{
    int phases = 44100 / Gcd(44100, freq);
    if (phases > UNIT_WINDOW)
        phases = UNIT_WINDOW;
    const double crestLoss = 1.0 - std::cos(3.141592653589793 / phases);
    const double perSample = b.unitGain * (b.hv ? b.unitHvGain : 1.0);
    return 2.0 * (perSample + crestLoss * pickup);
}

void ExpectClearDecision(const Bench& b, double seen, double pickup, const char* what, int freq,
                         int32_t a)
{
    EXPECT_GT(std::fabs(seen - pickup), DecisionMargin(b, pickup, freq))
        << "test unit too close to a step: " << what << " at " << freq << " Hz, amplitude " << a;
}

/* The amplitudes a sweep may play: start, start + step, ... end. */
struct Grid {
    int32_t start, step, end;
    float calib;
};

/* The pickup nearest nominal that every amplitude of the grids decides
 * clearly, so that a unit of the test's own trips where the test says. */
double ClearPickup(const Bench& b, double nominal, int freq, const std::vector<Grid>& grids)
{
    for (int d = 0; d < 4000; d++) {
        const double p = nominal + ((d & 1) ? -(d + 1) / 2 : d / 2);
        int clear = 1;
        for (const Grid& g : grids)
            for (int32_t a = g.start; clear && a <= g.end; a += g.step)
                clear = std::fabs(b.Seen(a, g.calib) - p) > DecisionMargin(b, p, freq);
        if (clear)
            return p;
    }
    return nominal;
}

/* Moves every pickup of u to the nearest value that the bench's sweeps
 * decide clearly. */
void MakePickupsClear(const Bench& b, TestUnit* u)
{
    const int32_t stage4Start = static_cast<int32_t>(12000 * 1.414213562373);
    const int32_t stage5Start = static_cast<int32_t>(6000 * 1.414213562373);
    const int32_t rmsStep = static_cast<int32_t>(100 * 1.414213562373);
    const int32_t rmsEnd = static_cast<int32_t>(50000 * 1.414213562373);
    for (int o = 0; o < UNIT_OUTPUTS; o++) {
        for (int f = 0; f < kFrequencies; f++) {
            double& p = u->outputs[o].pickup[f];
            if (p <= 0.0)
                continue;
            std::vector<Grid> grids;
            for (const Triplet* table : {stage1, stage2, stage3}) {
                const int count = table == stage1 ? 1 : table == stage2 ? 4 : 6;
                for (int t = 0; t < count; t++)
                    if (table[t].freq == stageFrequencies[f])
                        grids.push_back({table[t].start, table[t].step, table[t].end, b.calib1k});
            }
            if (f == 0) {
                grids.push_back({stage5Start, rmsStep, rmsEnd, b.calib50});
                if (u->outputs[o].channel == UNIT_RIGHT)
                    grids.push_back({stage4Start, rmsStep, rmsEnd, b.calib50});
            }
            p = ClearPickup(b, p, stageFrequencies[f], grids);
        }
    }
}

ResultRecord Record(uint8_t kind, int freq, const int32_t trips[UNIT_OUTPUTS])
{
    ResultRecord r;
    r.kind = kind;
    r.frequency = freq;
    r.trip3IoPos = trips[UNIT_3IO_POS];
    r.trip3IoNeg = trips[UNIT_3IO_NEG];
    r.trip3UoPos = trips[UNIT_3UO_POS];
    r.trip3UoNeg = trips[UNIT_3UO_NEG];
    r.trip3Uo = trips[UNIT_3UO];
    return r;
}

void DivideCurrentsInHv(const Bench& b, int32_t trips[UNIT_OUTPUTS])
{
    if (!b.hv)
        return;
    for (int o : {UNIT_3IO_POS, UNIT_3IO_NEG})
        if (trips[o])
            trips[o] = static_cast<int32_t>(trips[o] / static_cast<double>(b.hvGain));
}

void ExpectCharacteristic(const TestUnit& u, const Bench& b, const Triplet* table, int count,
                          std::vector<ResultRecord>* out)
{
    for (int t = 0; t < count; t++) {
        const Triplet& tr = table[t];
        const int f = FrequencyIndex(tr.freq);
        int32_t trips[UNIT_OUTPUTS] = {0, 0, 0, 0, 0};
        for (int32_t a = tr.start; a <= tr.end; a += tr.step) {
            double v = a / static_cast<double>(b.calib1k);
            if (b.hv)
                v = v * b.hvGain / 1.2;
            if (static_cast<float>(v) > 32768.0f)
                break;
            for (int o = 0; o < UNIT_OUTPUTS; o++) {
                const double p = u.outputs[o].pickup[f];
                if (trips[o] || p <= 0.0)
                    continue;
                const double seen = b.Seen(a, b.calib1k);
                ExpectClearDecision(b, seen, p, unitOutputNames[o], tr.freq, a);
                if (seen >= p)
                    trips[o] = a;
            }
            if (trips[0] && trips[1] && trips[2] && trips[3])
                break;
        }
        DivideCurrentsInHv(b, trips);
        out->push_back(Record(RESULT_KIND_CHARACTERISTIC, tr.freq, trips));
    }
}

void ExpectThreshold(const TestUnit& u, const Bench& b, int startRms, int leftCount,
                     std::vector<ResultRecord>* out)
{
    const int32_t start = static_cast<int32_t>(startRms * 1.414213562373);
    const int32_t end = static_cast<int32_t>(50000 * 1.414213562373);
    const int32_t step = static_cast<int32_t>(100 * 1.414213562373);
    int32_t trips[UNIT_OUTPUTS] = {0, 0, 0, 0, 0};
    for (int32_t a = start; a <= end; a += step) {
        double v = a / static_cast<double>(b.calib50);
        if (b.hv)
            v = v * b.hvGain;
        if (static_cast<float>(v) > 32768.0f)
            break;
        for (int o = 0; o < UNIT_OUTPUTS; o++) {
            const double p = u.outputs[o].pickup[0];
            const int hears = u.outputs[o].channel == UNIT_RIGHT || leftCount > 0;
            if (trips[o] || p <= 0.0 || !hears)
                continue;
            const double seen = b.Seen(a, b.calib50);
            ExpectClearDecision(b, seen, p, unitOutputNames[o], 50, a);
            if (seen >= p)
                trips[o] = a;
        }
        if (trips[UNIT_3UO])
            break;
    }
    DivideCurrentsInHv(b, trips);
    out->push_back(Record(RESULT_KIND_THRESHOLD, 50, trips));
}

/* The records a run of the given stages (bit s - 1 for stage s) must give. */
std::vector<ResultRecord> ExpectedRecords(const TestUnit& u, const Bench& b, unsigned stages)
{
    std::vector<ResultRecord> records;
    if (stages & 1)
        ExpectCharacteristic(u, b, stage1, 1, &records);
    if (stages & 2)
        ExpectCharacteristic(u, b, stage2, 4, &records);
    if (stages & 4)
        ExpectCharacteristic(u, b, stage3, 6, &records);
    if (stages & 8)
        ExpectThreshold(u, b, 12000, 0, &records);
    if (stages & 16)
        ExpectThreshold(u, b, 6000, 88200, &records);
    return records;
}

std::vector<ResultRecord> TableRecords(void)
{
    std::vector<ResultRecord> records;
    ResultRecord r;
    for (int i = 0; ReadResultRecord(i, &r) && r.kind != RESULT_KIND_FREE; i++)
        records.push_back(r);
    return records;
}

std::string Describe(const ResultRecord& r)
{
    char text[160];
    std::snprintf(text, sizeof text, "kind %d, %d Hz: 3Io+ %d, 3Io- %d, 3Uo+ %d, 3Uo- %d, 3Uo %d",
                  r.kind, r.frequency, r.trip3IoPos, r.trip3IoNeg, r.trip3UoPos, r.trip3UoNeg,
                  r.trip3Uo);
    return text;
}

void ExpectRecords(const std::vector<ResultRecord>& expected)
{
    std::vector<ResultRecord> actual = TableRecords();
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(Describe(actual[i]), Describe(expected[i])) << "record " << i;
}

/* ===========================================================================
 * Setting up a run
 * ========================================================================= */

std::string ScratchDir(void)
{
    std::string any = TestPath("x");   /* makes the folder */
    return any.substr(0, any.find_last_of('/'));
}

std::string ArchivePath(void)
{
    return ScratchDir() + REPORT_PATH_SEPARATOR + "telv-77.txt";
}

class Run : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimSetModuleFileName(TestPath("tester").c_str());
        std::remove(TestPath("tester.txt").c_str());
        SystemTime clock = {2026, 12, 2, 22, 10, 15, 30, 0};
        SimSetClock(&clock);
        AppStartup();
        CopyText(deviceNumber, sizeof deviceNumber, "77");
        CopyText(saveDir, sizeof saveDir, ScratchDir().c_str());
        std::remove(ArchivePath().c_str());
    }
    void TearDown() override
    {
        SimSetHook(nullptr);
        EXPECT_FALSE(RunInProgress());
    }

    void Calibrate(const char* ue, const char* ue50, const char* uu50)
    {
        CopyText(calibText1k, sizeof calibText1k, ue);
        CopyText(calibText50, sizeof calibText50, ue50);
        CopyText(calibTextHv, sizeof calibTextHv, uu50);
        ComputeCalibration();
    }

    void EnableStages(unsigned stages)
    {
        for (int s = 1; s <= 5; s++)
            if (stages & (1u << (s - 1)))
                RunFlagsSet(RunFlagOfCheckbox(7000 + s));
    }

    void ChooseRecording(const char* path)
    {
        CopyText(workFile, sizeof workFile, path);
        CopyText(workFileExt, sizeof workFileExt, std::strrchr(path, '.') + 1);
        ASSERT_EQ(OpenWorkFile(workFile), 1);
        RunFlagsSet(RF_STAGE_TIMING);
        CloseWorkFile();
    }

    /* Starts the run as the main window does and waits until it has
     * wound down completely. */
    void RunAndWait(void)
    {
        ASSERT_EQ(StartRun(), 1);
        while (RunInProgress())
            std::this_thread::yield();
    }

    Bench BenchOf(const TestUnit& u, int hv)
    {
        runState.hvMode.store(static_cast<uint8_t>(hv));
        SimSetAmplifier(hv);
        return Bench{runState.calib1k, runState.calib50, runState.hvGain, hv, u.gain, u.hvGain};
    }

    void ExpectIdleStatus(void)
    {
        EXPECT_STREQ(SimStatusText(0), TELV_TITLE);
        EXPECT_STREQ(SimStatusText(1), "");
        EXPECT_STREQ(SimStatusText(2), "");
        EXPECT_EQ(SimStatusProgress(), 100);
        EXPECT_STREQ(SimControlText(5004), "Тестирование ТЕЛВ");
        EXPECT_EQ(RunFlagsLoad() & (RF_RUNNING | RF_TONE), 0u);
    }
};

/* A realistic unit: 3Io+ and 3Io- on the left, the 3Uo outputs on the
 * right; every pickup trips inside its sweep with each bench below. */
TestUnit RealisticUnit(void)
{
    TestUnit u;
    u.outputs[UNIT_3IO_POS] = {UNIT_LEFT, {12180, 27030, 7020, 3830, 2230, 1010, 830, 870, 970, 1230, 1570}};
    u.outputs[UNIT_3IO_NEG] = {UNIT_LEFT, {12740, 27770, 7470, 3890, 2470, 1060, 880, 935, 1040, 1330, 1690}};
    u.outputs[UNIT_3UO_POS] = {UNIT_RIGHT, {11530, 26250, 6860, 3450, 2160, 865, 760, 810, 890, 1140, 1460}};
    u.outputs[UNIT_3UO_NEG] = {UNIT_RIGHT, {13330, 28050, 7870, 4060, 2640, 1090, 940, 990, 1110, 1420, 1810}};
    /* 3Uo is the 50 Hz element: out of reach at the higher frequencies. */
    u.outputs[UNIT_3UO] = {UNIT_RIGHT, {28040, 90000, 90000, 90000, 90000, 90000, 90000, 90000,
                                        90000, 90000, 90000}};
    return u;
}

}  // namespace

/* ===========================================================================
 * Whole runs against units the test describes
 * ========================================================================= */

struct RunCase {
    const char* name;
    const char* ue;
    const char* ue50;
    const char* uu50;
    double unitGain;
    double unitHvGain;
    int hv;
};

TEST_F(Run, EveryStageRecordsWhatTheUnitsPickupsImply)
{
    const RunCase cases[] = {
        {"default calibration", "16384", "16384", "16384", 1.0, 1.0, 0},
        {"own calibration", "20000", "24000", "36000", 1.1, 1.5, 0},
        {"high voltage", "20000", "24000", "36000", 1.1, 1.5, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunState();
        AppStartup();
        Calibrate(c.ue, c.ue50, c.uu50);
        TestUnit unit = RealisticUnit();
        unit.gain = c.unitGain;
        unit.hvGain = c.unitHvGain;
        const Bench bench = BenchOf(unit, c.hv);
        MakePickupsClear(bench, &unit);
        UseTestUnit(unit);
        EnableStages(0x1F);
        const std::vector<ResultRecord> expected = ExpectedRecords(unit, bench, 0x1F);

        RunAndWait();
        ExpectRecords(expected);
        ExpectIdleStatus();
        EXPECT_EQ(SimControlEnabled(5005), 1);
        EXPECT_EQ(SimControlEnabled(5006), 1);
        ASSERT_FALSE(SimProcesses().empty());
        EXPECT_EQ(SimProcesses().back(), "notepad \"" + TestPath("tester.txt") + "\"");
        EXPECT_TRUE(SimMessages().empty());
    }
}

/* The same unit, calibration and stages give the same records however the
 * threads are scheduled, at any speed. */
TEST_F(Run, RecordsDoNotDependOnTheMachinesPace)
{
    EnableStages(0x01 | 0x08);
    RunAndWait();
    const std::vector<ResultRecord> first = TableRecords();
    for (int i = 0; i < 3; i++) {
        RunAndWait();
        const std::vector<ResultRecord> again = TableRecords();
        ASSERT_EQ(again.size(), first.size());
        for (size_t r = 0; r < first.size(); r++)
            EXPECT_EQ(Describe(again[r]), Describe(first[r]));
    }
    /* The built-in unit trips every output somewhere inside its sweep. */
    ASSERT_EQ(first.size(), 2u);
    EXPECT_GT(first[0].trip3IoPos, 7000);
    EXPECT_GT(first[0].trip3UoNeg, 7000);
    EXPECT_GT(first[1].trip3Uo, 16970);
}

TEST_F(Run, TheReportOfARunMatchesTheFixtureByteForByte)
{
    TestUnit unit = RealisticUnit();
    MakePickupsClear(BenchOf(unit, 0), &unit);
    UseTestUnit(unit);
    EnableStages(0x01 | 0x08);
    RunFlagsSet(RF_ARCHIVE);
    ChooseRecording((std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783").c_str());
    RunAndWait();

    const std::string fixture = [] {
        std::vector<unsigned char> b =
            ReadFileBytes(std::string(TELV_SOURCE_DIR) + "/tests/fixtures/report/run_report.txt");
        return std::string(b.begin(), b.end());
    }();
    ASSERT_FALSE(fixture.empty());
    std::vector<unsigned char> written = ReadFileBytes(TestPath("tester.txt"));
    std::string text(written.begin(), written.end());
    /* The recording's path is the one line that depends on the checkout. */
    const std::string path = std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783";
    size_t at = text.find(path);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, path.size(), "samples/telv_ovz.783");
    EXPECT_EQ(text, fixture);
    EXPECT_EQ(ReadFileBytes(ArchivePath()), written) << "the archive holds the same report";
    EXPECT_EQ(SimProcesses().back(), "notepad \"" + ArchivePath() + "\"")
        << "the editor opens the file written last";
}
