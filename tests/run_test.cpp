/* Tests of a whole run: the output monitor, the sweeps, the driver and the
 * simulated unit behind the port. The expected records are worked out here
 * from the unit's description and the stage tables, independently of the
 * code under test. */
#include <gtest/gtest.h>

#include <algorithm>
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
 * unit's frequency estimate cannot move it; a sloping unit instead lists
 * p - p/40 at 0.98 f and p + p/20 at 1.04 f, whose line passes through p
 * at f (a third of the way) and rises 1.25 p per unit of relative
 * frequency: a pickup taken from the wrong end of the line is p + p/40. */
struct TestOutput {
    int channel;
    double pickup[kFrequencies];
};
struct TestUnit {
    double gain = 1.0;
    double hvGain = 1.0;
    int sloping = 0;
    TestOutput outputs[UNIT_OUTPUTS];   /* 3Io+ 3Io- 3Uo+ 3Uo- 3Uo */
};

/* How far the unit's frequency estimate of a stage tone may stray from the
 * tone's frequency, relative (twice the worst measured over windows of 300
 * to 1,764 samples anywhere in a tone): the margin a sloping pickup needs.
 * Tones of a whole number of samples a period are measured exactly. */
double FrequencyError(int freq)
{
    switch (freq) {
    case 251: return 2e-3;
    case 1000: return 7e-4;
    case 2000: return 4e-4;
    case 10000: return 5e-4;
    case 3000: case 4000: case 7000: return 2e-4;
    default: return 1e-5;
    }
}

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
            const double p = unit.outputs[o].pickup[f];
            if (unit.sloping)
                std::snprintf(line, sizeof line, "%s%.17g:%.17g, %.17g:%.17g", points.empty() ? "" : ", ",
                              stageFrequencies[f] * 0.98, p - p / 40, stageFrequencies[f] * 1.04, p + p / 20);
            else
                std::snprintf(line, sizeof line, "%s%.17g:%.17g, %.17g:%.17g", points.empty() ? "" : ", ",
                              stageFrequencies[f] * 0.97, p, stageFrequencies[f] * 1.03, p);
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
    int sloping;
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
    const double slope = b.sloping ? 1.25 * FrequencyError(freq) * pickup : 0.0;
    return 2.0 * (perSample + crestLoss * pickup + slope);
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

/* The program's file as each build names it; its last report is
 * tester.txt beside it on both. */
#if defined(_WIN32)
const char kProgramName[] = "tester.exe";
#else
const char kProgramName[] = "tester";
#endif

class Run : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimSetModuleFileName(TestPath(kProgramName).c_str());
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
        return Bench{runState.calib1k, runState.calib50, runState.hvGain, hv, u.gain, u.hvGain, u.sloping};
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
    int sloping;
};

TEST_F(Run, EveryStageRecordsWhatTheUnitsPickupsImply)
{
    const RunCase cases[] = {
        {"default calibration", "16384", "16384", "16384", 1.0, 1.0, 0, 0},
        {"own calibration", "20000", "24000", "36000", 1.1, 1.5, 0, 0},
        {"high voltage", "20000", "24000", "36000", 1.1, 1.5, 1, 0},
        {"pickups sloping through the stage frequencies", "16384", "16384", "16384", 1.0, 1.0, 0, 1},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunState();
        AppStartup();
        Calibrate(c.ue, c.ue50, c.uu50);
        TestUnit unit = RealisticUnit();
        unit.gain = c.unitGain;
        unit.hvGain = c.unitHvGain;
        unit.sloping = c.sloping;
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
    /* The real bench's bytes; its one threshold row carries its stage. */
    SimPoseAsRealBench(1);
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

/* ===========================================================================
 * The output monitor's latches
 * ========================================================================= */

namespace {

struct Latches {
    int32_t uo, uoNeg, uoPos, ioPos, ioNeg;
    uint32_t flags;
};

Latches CurrentLatches(void)
{
    return {runState.trip3Uo.load(), runState.trip3UoNeg.load(), runState.trip3UoPos.load(),
            runState.trip3IoPos.load(), runState.trip3IoNeg.load(), RunFlagsLoad() & RF_TRIP_MASK};
}

}  // namespace

TEST(OutputMonitor, LatchesCountTwoActiveSamplesAndKeepTheFirstAmplitude)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> passes;   /* (status, amplitude) */
        Latches expected;
    };
    const Case cases[] = {
        {"0x78 shows nothing active", {{0x78, 100}, {0x78, 100}}, {0, 0, 0, 0, 0, 0}},
        {"bit 7 clear and bits 3 to 6 set never latch", {{0x7F, 100}, {0x7F, 200}}, {0, 0, 0, 0, 0, 0}},
        {"one active sample counts 1", {{0x70, 100}}, {1, 0, 0, 0, 0, 0}},
        {"0x80 twice latches all five", {{0x80, 100}, {0x80, 200}},
         {200, 200, 200, 200, 200, RF_TRIP_MASK}},
        {"apart, the second sample latches its amplitude",
         {{0x38, 100}, {0x78, 200}, {0x78, 300}, {0x38, 400}}, {0, 0, 0, 400, 0, RF_TRIP_3IO_POS}},
        {"a tripped output keeps its first amplitude",
         {{0xF8, 100}, {0xF8, 200}, {0xF8, 300}, {0x78, 400}, {0xF8, 500}},
         {0, 0, 0, 0, 200, RF_TRIP_3IO_NEG}},
        {"each input on its own bit",
         {{0x70 & 0xEF & 0xDF, 10}, {0x70 & 0xEF & 0xDF, 20}},
         {20, 20, 20, 0, 0, RF_TRIP_3UO | RF_TRIP_3UO_NEG | RF_TRIP_3UO_POS}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRunState();
        for (const auto& pass : c.passes) {
            runState.amplitude.store(pass.second);
            LatchStatus(pass.first);
        }
        const Latches got = CurrentLatches();
        EXPECT_EQ(got.uo, c.expected.uo);
        EXPECT_EQ(got.uoNeg, c.expected.uoNeg);
        EXPECT_EQ(got.uoPos, c.expected.uoPos);
        EXPECT_EQ(got.ioPos, c.expected.ioPos);
        EXPECT_EQ(got.ioNeg, c.expected.ioNeg);
        EXPECT_EQ(got.flags, c.expected.flags);
    }
}

TEST(OutputMonitor, ReadsThePortOnlyDuringABurstAndEndsWithTheRun)
{
    AppStartup();
    ASSERT_EQ(WorkersAlive(), 0) << "another monitor would count passes too";
    RunFlagsSet(RF_RUNNING);
    const unsigned long before = OutputMonitorPasses();
    std::atomic<int32_t> result{0};
    std::thread monitor([&] { result.store(OutputMonitor()); });
    /* Two whole passes with RF_TONE clear, however the threads are
     * scheduled: the third has begun only once both have ended. */
    while (OutputMonitorPasses() < before + 3)
        std::this_thread::yield();
    EXPECT_EQ(SimPortReads(), 0) << "RF_TONE is clear";
    RunFlagsSet(RF_TONE);
    while (SimPortReads() < 10)
        std::this_thread::yield();
    RunFlagsClear(RF_RUNNING);
    monitor.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(OutputMonitor, ALatchSeenOnceIsRecordedAsOneAndPrintedAsAMillivolt)
{
    runState.frequency.store(50);
    LatchStatus(0x78 ^ 0x20);   /* 3Uo+ once */
    AppendResult(RESULT_KIND_CHARACTERISTIC);
    ResultRecord r;
    ASSERT_EQ(ReadResultRecord(0, &r), 1);
    EXPECT_EQ(r.trip3UoPos, 1);
    EXPECT_EQ(RunFlagsLoad() & RF_TRIP_3UO_POS, 0u);
    BuildReport();
    EXPECT_NE(std::string(reportText).find("\t-----\t-----\t0.001\t-----"), std::string::npos);
}

/* ===========================================================================
 * The result records
 * ========================================================================= */

TEST(AppendResult, HighVoltageDividesTheCurrentLatchesByTheGain)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        uint8_t hv;
        float gain;
        int32_t ioPos, ioNeg;
        int32_t recordedPos, recordedNeg;
    };
    const Case cases[] = {
        {1, 2.0f, 1001, 0, 500, 0},
        {0, 2.0f, 1001, 7, 1001, 7},
        {1, 0.5f, 1001, -3, 2002, -6},
        {1, 0.0f, 1001, 5, 0, 0},
        {1, inf, 1001, 5, 0, 0},
        {1, nan, 1001, 5, 0, 0},
        {1, 1e-30f, 1001, -1, INT32_MAX, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hv " << int(c.hv) << " gain " << c.gain);
        ResetRunState();
        ClearResultTable();
        runState.hvMode.store(c.hv);
        runState.hvGain = c.gain;
        runState.frequency.store(1000);
        runState.trip3IoPos.store(c.ioPos);
        runState.trip3IoNeg.store(c.ioNeg);
        runState.trip3UoPos.store(11);
        runState.trip3UoNeg.store(12);
        runState.trip3Uo.store(13);
        AppendResult(RESULT_KIND_CHARACTERISTIC);
        ResultRecord r;
        ASSERT_EQ(ReadResultRecord(0, &r), 1);
        EXPECT_EQ(r.trip3IoPos, c.recordedPos);
        EXPECT_EQ(r.trip3IoNeg, c.recordedNeg);
        EXPECT_EQ(runState.trip3IoPos.load(), c.recordedPos) << "the latch itself is rescaled";
        EXPECT_EQ(r.trip3UoPos, 11);
        EXPECT_EQ(r.trip3UoNeg, 12);
        EXPECT_EQ(r.trip3Uo, 13);
        EXPECT_EQ(r.frequency, 1000);
    }
}

/* ===========================================================================
 * The edges of the sweeps
 * ========================================================================= */

namespace {

/* What a hook saw of the run, on the driver thread. */
struct Seen {
    std::vector<int32_t> burstAmplitudes;
    std::vector<int32_t> burstFrequencies;
    std::vector<std::string> burstStatus;   /* the status line's three parts, " | " between */
    std::vector<int> burstProgress;         /* and its progress */
    long portWritesBefore = 0;              /* at the run's start */
    long burstsWithoutMark = 0;             /* bursts not preceded by their own 0x7F to 0x379 */
    std::vector<std::pair<std::string, long>> announcements;   /* (part 0, position) */
    long stopAtBurst = 0;
    long stopAtSleep = 0;          /* the n-th 3 s pause */
    long sleeps = 0;
    const char* stopAtStage = nullptr;
    int inProgressAfterStop = -1;
    int startedAfterStop = -1;
} seen;

void StopFromHook(void)
{
    StopRun();
    seen.inProgressAfterStop = RunInProgress();
    seen.startedAfterStop = StartRun();
}

void RecordingHook(int event, long count)
{
    if (event == SIM_EVENT_BURST) {
        seen.burstAmplitudes.push_back(runState.amplitude.load());
        seen.burstFrequencies.push_back(runState.frequency.load());
        seen.burstStatus.push_back(std::string(SimStatusText(0)) + " | " + SimStatusText(1) + " | " +
                                   SimStatusText(2));
        seen.burstProgress.push_back(SimStatusProgress());
        int port = 0, value = 0;
        if (SimPortWrites() - seen.portWritesBefore != count || !SimLastPortWrite(&port, &value) ||
            port != 0x379 || value != 0x7F)
            seen.burstsWithoutMark++;
        if (count == seen.stopAtBurst)
            StopFromHook();
    } else if (event == SIM_EVENT_SLEEP && count == 3000) {
        if (++seen.sleeps == seen.stopAtSleep)
            StopFromHook();
    } else if (event == SIM_EVENT_PROGRESS) {
        seen.announcements.push_back({SimStatusText(0), count});
    } else if (event == SIM_EVENT_STATUS && count == 0 && seen.stopAtStage &&
               std::strcmp(SimStatusText(0), seen.stopAtStage) == 0) {
        StopFromHook();
    }
}

TestUnit UnitWithFlatPickups(double ioPos, double ioNeg, double uoPos, double uoNeg, double uo)
{
    TestUnit u;
    const double values[UNIT_OUTPUTS] = {ioPos, ioNeg, uoPos, uoNeg, uo};
    for (int o = 0; o < UNIT_OUTPUTS; o++) {
        u.outputs[o].channel = o < UNIT_3UO_POS ? UNIT_LEFT : UNIT_RIGHT;
        for (int f = 0; f < kFrequencies; f++)
            u.outputs[o].pickup[f] = values[o];
    }
    return u;
}

class RunEdges : public Run {
protected:
    void SetUp() override
    {
        Run::SetUp();
        seen = Seen();
        SimSetHook(RecordingHook);
    }
};

std::vector<int32_t> Tail(const std::vector<int32_t>& v, size_t from)
{
    return std::vector<int32_t>(v.begin() + static_cast<long>(from), v.end());
}

}  // namespace

TEST_F(RunEdges, NothingTripsThirteenRecordsAndTheEndAmplitudeIsPlayed)
{
    UseTestUnit(TestUnit());   /* no pickups */
    EnableStages(0x1F);
    RunAndWait();
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 13u);
    const int frequencies[13] = {50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000, 50, 50};
    for (size_t i = 0; i < 13; i++) {
        EXPECT_EQ(records[i].kind, i < 11 ? RESULT_KIND_CHARACTERISTIC : RESULT_KIND_THRESHOLD);
        EXPECT_EQ(records[i].frequency, frequencies[i]);
        EXPECT_EQ(Describe(records[i]).substr(Describe(records[i]).find(':')),
                  ": 3Io+ 0, 3Io- 0, 3Uo+ 0, 3Uo- 0, 3Uo 0");
    }
    /* Stage 1 plays 7000 to 25000 by 150, the end included; at the default
     * calibration the threshold stages stop where a sample would pass
     * 32,768. */
    ASSERT_GE(seen.burstAmplitudes.size(), 121u);
    EXPECT_EQ(seen.burstAmplitudes[0], 7000);
    EXPECT_EQ(seen.burstAmplitudes[120], 25000);
    EXPECT_EQ(seen.burstFrequencies[121], 150);
    const size_t stage4 = static_cast<size_t>(
        std::find(seen.burstAmplitudes.begin(), seen.burstAmplitudes.end(), 16970) -
        seen.burstAmplitudes.begin());
    ASSERT_LT(stage4, seen.burstAmplitudes.size());
    const std::vector<int32_t> thresholds = Tail(seen.burstAmplitudes, stage4);
    EXPECT_EQ(thresholds[1], 16970 + 141);
    EXPECT_EQ(thresholds[(32768 - 16970) / 141], 16970 + 141 * ((32768 - 16970) / 141));
    EXPECT_EQ(thresholds[(32768 - 16970) / 141 + 1], 8485) << "stage 5 starts at 8,485";
    EXPECT_EQ(thresholds.back(), 8485 + 141 * ((32768 - 8485) / 141));
}

TEST_F(RunEdges, ATripOnTheFirstBurstPlaysOneBurstPerFrequency)
{
    UseTestUnit(UnitWithFlatPickups(1, 1, 1, 1, 90000));
    EnableStages(0x07);
    RunAndWait();
    ASSERT_EQ(seen.burstAmplitudes.size(), 11u);
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 11u);
    const int starts[11] = {7000, 15000, 3000, 1500, 100, 50, 50, 50, 50, 50, 50};
    for (size_t i = 0; i < 11; i++) {
        EXPECT_EQ(seen.burstAmplitudes[i], starts[i]);
        EXPECT_EQ(records[i].trip3IoPos, starts[i]);
        EXPECT_EQ(records[i].trip3IoNeg, starts[i]);
        EXPECT_EQ(records[i].trip3UoPos, starts[i]);
        EXPECT_EQ(records[i].trip3UoNeg, starts[i]);
    }
}

TEST_F(RunEdges, AQuotientOfExactly32768PassesTheOverflowTest)
{
    /* "3500" gives a factor of 3500 / 16384, and 7000 divided by it is
     * 32,768 exactly: that burst plays, 7,150 does not. */
    Calibrate("3500", "16384", "16384");
    UseTestUnit(TestUnit());
    EnableStages(0x01);
    RunAndWait();
    ASSERT_EQ(seen.burstAmplitudes.size(), 1u);
    EXPECT_EQ(seen.burstAmplitudes[0], 7000);
    ASSERT_EQ(TableRecords().size(), 1u);
}

/* The stages' announcements as the operator reads them. */
const char* const kStageTexts[6] = {
    "Хар-ка Чувствительности ВЧС (50 Гц)",       "Хар-ка Чувствительности ВЧС (150-450 Гц)",
    "Хар-ка Чувствительности ВЧС (1-10 kГц)",     "Порог срабатывания по НЧC (12-50 B)",
    "Порог срабатывания по НЧC (6-50 B, сел)",    "Время Работы ОВЗ",
};

TEST_F(RunEdges, NoStageEnabledStillAnnouncesEveryStageAndWritesTheReport)
{
    RunAndWait();
    const std::vector<std::pair<std::string, long>> expected = {
        {kStageTexts[0], 0}, {kStageTexts[1], 10}, {kStageTexts[2], 45}, {kStageTexts[3], 70},
        {kStageTexts[4], 80}, {kStageTexts[5], 90}, {"Сохранение отчета", 100},
    };
    ASSERT_GE(seen.announcements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(seen.announcements[i].first, expected[i].first);
        EXPECT_EQ(seen.announcements[i].second, expected[i].second);
    }
    EXPECT_TRUE(seen.burstAmplitudes.empty());
    const std::string report(reportText);
    EXPECT_EQ(report.find("\r\n1) "), std::string::npos);
    EXPECT_EQ(report.find("\r\n2) "), std::string::npos);
    EXPECT_EQ(report.find("\r\n3) "), std::string::npos);
    EXPECT_FALSE(ReadFileBytes(TestPath("tester.txt")).empty());
    EXPECT_EQ(SimProcesses().back(), "notepad \"" + TestPath("tester.txt") + "\"");
    ExpectIdleStatus();
}

/* ===========================================================================
 * The operator's stop
 * ========================================================================= */

TEST_F(RunEdges, AStopDuringAPauseStillPlaysOneBurstWithNothingLatched)
{
    UseTestUnit(UnitWithFlatPickups(9990, 9990, 9990, 9990, 20000));
    EnableStages(0x01 | 0x02 | 0x08);
    ChooseRecording((std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783").c_str());
    seen.stopAtSleep = 3;    /* the pause before 251 Hz */
    RunAndWait();
    EXPECT_EQ(seen.inProgressAfterStop, 1) << "a stopped run winds down";
    EXPECT_EQ(seen.startedAfterStop, 0) << "no second run meanwhile";
    EXPECT_EQ(seen.burstFrequencies.back(), 251);
    EXPECT_EQ(seen.burstAmplitudes.back(), 3000);
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(Describe(records[0]), "kind 1, 50 Hz: 3Io+ 10000, 3Io- 10000, 3Uo+ 10000, 3Uo- 10000, 3Uo 0");
    EXPECT_EQ(records[1].frequency, 150);
    EXPECT_EQ(records[1].trip3IoPos, 15000);
    EXPECT_EQ(Describe(records[2]), "kind 1, 251 Hz: 3Io+ 0, 3Io- 0, 3Uo+ 0, 3Uo- 0, 3Uo 0");
    EXPECT_EQ(Describe(records[3]), "kind 2, 50 Hz: 3Io+ 0, 3Io- 0, 3Uo+ 0, 3Uo- 0, 3Uo 0");
    /* The report still has its rows, the stage-4 dash cell and section 3. */
    const std::string report(reportText);
    EXPECT_NE(report.find("251 Гц    \t-----\t-----\t-----\t-----"), std::string::npos);
    EXPECT_NE(report.find("50 Гц    \t-----\t(12-50)\r\n"), std::string::npos);
    EXPECT_NE(report.find("\r\n3) "), std::string::npos);
    /* The report says the run was stopped, and where. */
    EXPECT_NE(report.find("\r\n\r\nПроверка прервана оператором на этапе 2\r\n\r\n["), std::string::npos);
    EXPECT_EQ(report.rfind("/* --- Отчет проверки ТЕЛВ  № 77 от 22.12.2026 [симуляция] --- */\r\n", 0), 0u)
        << "the simulated bench says so";
    EXPECT_NE(EndOZZ, 0) << "the timing stage ran in full";
    ExpectIdleStatus();
    EXPECT_EQ(SimControlEnabled(5005), 1);
    EXPECT_EQ(SimControlEnabled(5006), 1);
}

TEST_F(RunEdges, AStopDuringABurstKeepsWhatThatFrequencyLatchedSoFar)
{
    /* 3Io+ trips at 7,150 (the second burst); the stop comes at the
     * start of the fourth. */
    UseTestUnit(UnitWithFlatPickups(7100, 90000, 90000, 90000, 90000));
    EnableStages(0x01 | 0x02);
    seen.stopAtBurst = 4;
    RunAndWait();
    EXPECT_EQ(seen.burstAmplitudes.size(), 4u) << "no burst after the stopped one";
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 1u) << "stage 2 returns at once";
    EXPECT_EQ(Describe(records[0]), "kind 1, 50 Hz: 3Io+ 7150, 3Io- 0, 3Uo+ 0, 3Uo- 0, 3Uo 0");
    ExpectIdleStatus();
}

TEST_F(RunEdges, AStopDuringAThresholdStageEndsItAndTheNextAppendsAnEmptyRecord)
{
    UseTestUnit(UnitWithFlatPickups(90000, 90000, 17000, 90000, 90000));
    EnableStages(0x08 | 0x10);
    seen.stopAtBurst = 5;
    RunAndWait();
    EXPECT_EQ(seen.burstAmplitudes.size(), 5u);
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Describe(records[0]), "kind 2, 50 Hz: 3Io+ 0, 3Io- 0, 3Uo+ 17111, 3Uo- 0, 3Uo 0");
    EXPECT_EQ(Describe(records[1]), "kind 2, 50 Hz: 3Io+ 0, 3Io- 0, 3Uo+ 0, 3Uo- 0, 3Uo 0");
    ExpectIdleStatus();
}

TEST_F(RunEdges, AStopDuringTheTimingStageLetsItRunInFull)
{
    EnableStages(0x08);
    ChooseRecording((std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783").c_str());
    seen.stopAtStage = kStageTexts[5];
    RunAndWait();
    EXPECT_EQ(TableRecords().size(), 1u);
    EXPECT_NE(StartOZZ, 0);
    EXPECT_NE(EndOZZ, 0);
    EXPECT_NE(std::string(reportText).find("\r\n3) "), std::string::npos);
    ExpectIdleStatus();
}

namespace {

/* A copy of a sample recording (and its .par) in the test's folder, its
 * data cut to keep bytes (or whole with keep -1), its .par asking for
 * perChannel samples of each channel (0: as the sample's). */
std::string CopyOfTheSampleDat(const char* name, long keep, uint32_t perChannel)
{
    const std::string samples = std::string(TELV_SOURCE_DIR) + "/samples/";
    std::vector<unsigned char> data = ReadFileBytes(samples + "telv_ovz.DAT");
    std::vector<unsigned char> par = ReadFileBytes(samples + "telv_ovz.par");
    if (keep >= 0)
        data.resize(static_cast<size_t>(keep));
    for (int i = 0; perChannel && i < 4; i++)
        par[50 + i] = static_cast<unsigned char>(perChannel >> (8 * i));
    const std::string path = TestPath(std::string(name) + ".DAT");
    EXPECT_EQ(WriteFileBytes(path, data.data(), data.size()), 1);
    EXPECT_EQ(WriteFileBytes(TestPath(std::string(name) + ".par"), par.data(), par.size()), 1);
    return path;
}

/* The sample .TXT recording with its first six channels only: no row of
 * the channel map. */
std::string SixChannelTxt(void)
{
    const std::vector<unsigned char> bytes = ReadFileBytes(std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.TXT");
    std::string text(bytes.begin(), bytes.end()), out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(at, end - at);
        if (line.rfind("Channels:", 0) == 0)
            line = "Channels:\t6";
        else if (std::count(line.begin(), line.end(), '\t') == 8)
            line = line.substr(0, line.find_last_of('\t', line.find_last_of('\t') - 1));
        out += line + (end < text.size() ? "\r\n" : "");
        at = end + 2;
    }
    const std::string path = TestPath("six.TXT");
    EXPECT_EQ(WriteFileBytes(path, out.data(), out.size()), 1);
    return path;
}

}  // namespace

/* Stage 6 says in section 3 why its times are no measurement when it did
 * not analyse its whole recording: a line under the recording's; a whole
 * recording analysed has none. */
TEST_F(RunEdges, AStage6ThatDidNotAnalyseItsWholeRecordingSaysWhyInTheReport)
{
    struct Case {
        const char* name;
        std::string path;
        const char* line;   /* "" for none */
    };
    const Case cases[] = {
        {"a recording that is gone", TestPath("gone.DAT"), "Запись не проанализирована: файл не принят"},
        {"a header asking for more than the data can miss", CopyOfTheSampleDat("claims", 0, 9000),
         "Запись не проанализирована: файл не принят"},
        {"no data after the header", CopyOfTheSampleDat("empty", 0, 0),
         "Запись не проанализирована: отсчёты не загружены"},
        {"six channels of .TXT", SixChannelTxt(),
         "Запись не проанализирована: нет строки карты каналов для 6 каналов"},
        {"a .DAT cut short", CopyOfTheSampleDat("cut", 70000, 0),
         "Запись неполная: нет 29000 из 64000 отсчётов (прочитаны как 0)"},
        {"the whole .DAT", CopyOfTheSampleDat("whole", -1, 0), ""},
    };
    SimSetQuiet(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyText(workFile, sizeof workFile, c.path.c_str());
        CopyText(workFileExt, sizeof workFileExt, std::strrchr(c.path.c_str(), '.') + 1);
        RunFlagsSet(RF_STAGE_TIMING);
        RunAndWait();
        const std::vector<unsigned char> written = ReadFileBytes(TestPath("tester.txt"));
        const std::string report(written.begin(), written.end());
        const std::string head = "\r\nФайл работы ТЕЛВ - " + c.path + "\r\n";
        EXPECT_NE(report.find(head + (*c.line ? std::string(c.line) + "\r\n" : std::string()) +
                              "\r\nOVZ1      OVZ2"),
                  std::string::npos)
            << report;
    }
    RunFlagsClear(RF_STAGE_TIMING);
}

/* Every burst is preceded by its own port mark, 0x7F written to 0x379; the
 * status line shows the burst's stage, frequency and amplitude (a
 * characteristic's in mV peak, a threshold's in mV RMS, "%5.0f"). */
TEST_F(RunEdges, EachBurstHasItsPortMarkAndItsStatusLine)
{
    UseTestUnit(UnitWithFlatPickups(7100, 90000, 90000, 90000, 17000));
    EnableStages(0x01 | 0x08);
    seen.portWritesBefore = SimPortWrites();
    RunAndWait();
    ASSERT_GT(seen.burstAmplitudes.size(), 121u);
    EXPECT_EQ(seen.burstsWithoutMark, 0);
    EXPECT_EQ(SimPortWrites() - seen.portWritesBefore, static_cast<long>(seen.burstAmplitudes.size()));
    EXPECT_EQ(seen.burstStatus[0], std::string(kStageTexts[0]) + " | 50 | 7000");
    EXPECT_EQ(seen.burstStatus[1], std::string(kStageTexts[0]) + " | 50 | 7150");
    EXPECT_EQ(seen.burstStatus[120], std::string(kStageTexts[0]) + " | 50 | 25000");
    /* Stage 4: 16,970 / 1.414... is 11,999.6, shown "12000"; the next,
     * 17,111, is 12,099.3. 3Uo trips at 17,111 and ends the stage. */
    ASSERT_EQ(seen.burstStatus.size(), 123u);
    EXPECT_EQ(seen.burstStatus[121], std::string(kStageTexts[3]) + " | 50 | 12000");
    EXPECT_EQ(seen.burstStatus[122], std::string(kStageTexts[3]) + " | 50 | 12099");
    /* The progress: 5 % a characteristic frequency, 70 % in stage 4. */
    EXPECT_EQ(seen.burstProgress[0], 5);
    EXPECT_EQ(seen.burstProgress[120], 5);
    EXPECT_EQ(seen.burstProgress[121], 70);
}

/* Stages 1 to 3 move the progress on by 5 % at every frequency, from
 * where the last stage left it: 5 at 50 Hz, 10 to 25 at 150 to 450 Hz, 30
 * to 55 at 1 to 10 kHz. */
TEST_F(RunEdges, TheProgressMovesOnAtEveryFrequency)
{
    UseTestUnit(UnitWithFlatPickups(1, 1, 1, 1, 90000));
    EnableStages(0x07);
    RunAndWait();
    ASSERT_EQ(seen.burstProgress.size(), 11u);
    for (size_t i = 0; i < 11; i++)
        EXPECT_EQ(seen.burstProgress[i], 5 * static_cast<int>(i + 1)) << "burst " << i;
}

/* In high-voltage mode the characteristic sweep asks for amplitude /
 * calib1k x hvGain / 1.2 and the threshold sweep for amplitude / calib50 x
 * hvGain; a burst whose peak sample would pass 32,768 is not played and
 * ends the sweep. Here only that limit ends each sweep: without the
 * amplifier both would go on. */
TEST_F(RunEdges, TheHighVoltageLimitEndsTheSweeps)
{
    struct Case {
        const char* name;
        unsigned stages;
        float hvGain;
        int32_t last;      /* the last burst played */
        size_t bursts;
    };
    const Case cases[] = {
        /* 2.4 / 1.2 = 2: 16,300 x 2 fits, 16,450 x 2 does not (x 2.4
         * alone would stop after 13,600). */
        {"characteristic", 0x01, 2.4f, 16300, 63},
        /* 1.5: 21,764 x 1.5 = 32,646 fits, 21,905 x 1.5 does not (x 1.5
         * / 1.2 would go on to 26,204). */
        {"threshold", 0x08, 1.5f, 21764, 35},
        /* An hvGain that is not a number (both 50 Hz texts 0) makes every
         * quotient not a number, which passes the test: the whole stage. */
        {"a quotient that is not a number", 0x01, std::nanf(""), 25000, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen = Seen();
        ResetRunState();
        AppStartup();
        UseTestUnit(TestUnit());
        EnableStages(c.stages);
        runState.hvMode.store(1);
        runState.hvGain = c.hvGain;
        RunAndWait();
        ASSERT_EQ(seen.burstAmplitudes.size(), c.bursts);
        EXPECT_EQ(seen.burstAmplitudes.back(), c.last);
        ASSERT_EQ(TableRecords().size(), 1u);
        runState.hvMode.store(0);
    }
}

/* Without the port library the port stages cannot be chosen; a run of the
 * timing stage alone still runs it and writes its report, never touching
 * the port. */
TEST_F(RunEdges, WithoutThePortLibraryTheTimingStageAloneStillReports)
{
    SimSetPortLibrary(0, 0);
    AppStartup();
    CopyText(saveDir, sizeof saveDir, ScratchDir().c_str());
    ASSERT_EQ(portReady, 0);
    ASSERT_FALSE(SimMessages().empty());
    EXPECT_EQ(SimMessages().back().text, "Не могу инициализировать InpOut32.DLL!");
    ChooseRecording((std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783").c_str());
    const long reads = SimPortReads(), writes = SimPortWrites();
    RunAndWait();
    SimSetPortLibrary(1, 1);
    EXPECT_TRUE(seen.burstAmplitudes.empty());
    EXPECT_EQ(SimPortReads(), reads);
    EXPECT_EQ(SimPortWrites(), writes);
    EXPECT_TRUE(TableRecords().empty());
    EXPECT_NE(StartOZZ, 0);
    const std::vector<unsigned char> written = ReadFileBytes(TestPath("tester.txt"));
    const std::string report(written.begin(), written.end());
    EXPECT_NE(report.find("\r\n3) "), std::string::npos);
    EXPECT_EQ(report.find("\r\n1) "), std::string::npos);
    ExpectIdleStatus();
}

TEST_F(Run, EscWithNoRunOnlyStopsTheSoundAndShowsTheIdleLine)
{
    StopRun();
    EXPECT_EQ(SimStopCount(), 1);
    ExpectIdleStatus();
    EXPECT_TRUE(TableRecords().empty());
    EXPECT_TRUE(SimProcesses().empty());
}

/* ===========================================================================
 * Threads that cannot be created
 * ========================================================================= */

TEST_F(Run, ADriverThreadThatCannotStartLeavesTheBenchIdle)
{
    EnableStages(0x01);
    SimFailThread(1);
    EXPECT_EQ(StartRun(), 0);
    EXPECT_FALSE(RunInProgress());
    ASSERT_EQ(SimMessages().size(), 1u);
    ExpectIdleStatus();
    EXPECT_TRUE(SimProcesses().empty()) << "no run, no report";
}

TEST_F(Run, AMonitorThreadThatCannotStartStopsTheRunWhichStillReports)
{
    EnableStages(0x01 | 0x08);
    SimFailThread(2);
    RunAndWait();
    ASSERT_EQ(SimMessages().size(), 1u);
    const std::vector<ResultRecord> records = TableRecords();
    ASSERT_EQ(records.size(), 1u) << "only the threshold stage's empty record";
    EXPECT_EQ(records[0].kind, RESULT_KIND_THRESHOLD);
    EXPECT_FALSE(ReadFileBytes(TestPath("tester.txt")).empty());
    ExpectIdleStatus();
}

/* ===========================================================================
 * Stops at any moment
 * ========================================================================= */

/* Runs of every stage stopped after a random while, again and again (also
 * under ThreadSanitizer): each winds down to its report and an idle bench,
 * and its records are a beginning of the plan. */
TEST_F(Run, StopsAtAnyMomentEndWithAReportAndAnIdleBench)
{
    EnableStages(0x1F);
    ChooseRecording((std::string(TELV_SOURCE_DIR) + "/samples/telv_ovz.783").c_str());
    const int plan[13] = {50, 150, 251, 350, 450, 1000, 2000, 3000, 4000, 7000, 10000, 50, 50};
    std::mt19937 random(20261222);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE(round);
        std::remove(TestPath("tester.txt").c_str());
        ASSERT_EQ(StartRun(), 1);
        const int spins = std::uniform_int_distribution<int>(0, 40000)(random);
        for (int i = 0; i < spins && RunInProgress(); i++)
            std::this_thread::yield();
        StopRun();
        while (RunInProgress())
            std::this_thread::yield();

        const std::vector<ResultRecord> records = TableRecords();
        size_t characteristic = 0;
        while (characteristic < records.size() && records[characteristic].kind == RESULT_KIND_CHARACTERISTIC)
            characteristic++;
        ASSERT_EQ(records.size() - characteristic, 2u) << "both threshold stages append a record";
        for (size_t i = 0; i < characteristic; i++)
            EXPECT_EQ(records[i].frequency, plan[i]);
        EXPECT_FALSE(ReadFileBytes(TestPath("tester.txt")).empty());
        ExpectIdleStatus();
        EXPECT_NE(EndOZZ, 0);
    }
}
