/* judge_test.cpp: the window's verdict after a run on the simulated bench:
 * the outcome in part 1 of the status line (marked for the simulated
 * bench), the protocol beside the last report (and in the archive folder)
 * with the bytes of the command line's protocol but for the calibration and
 * the amplifier the run used, which it names, handed to the browser; no
 * nominal file leaves the run as it was; a nominal file that does not read,
 * or a calibration that gives a stage no tone, keeps the run from
 * starting. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "platform/platform.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "report/report.h"
#include "run/driver.h"
#include "shell/after_run.h"
#include "shell/judge.h"
#include "shell/settings.h"
#include "tests/test_support.h"

namespace {

#if defined(_WIN32)
const char kProgram[] = "judge.exe";
const char kLastReport[] = "judge.txt";
#else
const char kProgram[] = "judge";
const char kLastReport[] = "judge.txt";
#endif


/* A file in the program's folder, one folder per test (TestPath names each
 * test's files apart; these have the names the program itself gives). */
std::string Beside(const std::string& name)
{
    const std::string folder = TestPath("program");
    std::filesystem::create_directories(folder);
    return folder + REPORT_PATH_SEPARATOR + name;
}

void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_EQ(WriteFileBytes(path, text.data(), text.size()), 1);
}

class Judge : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimSetModuleFileName(Beside(kProgram).c_str());
        std::remove(Beside(kLastReport).c_str());
        std::remove(Beside("nominal.ini").c_str());
        std::remove(Beside("protocol.html").c_str());
        SystemTime clock = {2026, 12, 2, 22, 10, 15, 30, 0};
        SimSetClock(&clock);
        AppStartup();
        PlatformProfileWrite(TELV_SECTION, "Nominal", "");
        CopyText(deviceNumber, sizeof deviceNumber, "77");
        CopyText(saveDir, sizeof saveDir, TestPath("archive").c_str());
        std::filesystem::create_directories(saveDir);
        SimSetQuiet(1);
        /* The window on the real bench, unless a test says otherwise. */
        SimPoseAsRealBench(1);
        /* Texts of their own, so that the protocol shows which is which. */
        CopyText(calibText1k, sizeof calibText1k, "16000");
        CopyText(calibText50, sizeof calibText50, "16200");
        CopyText(calibTextHv, sizeof calibTextHv, "16400");
        ComputeCalibration();
        /* Stages 1 and 4: the built-in unit trips every output in them. */
        RunFlagsSet(RF_STAGE_HF50);
        RunFlagsSet(RF_STAGE_LF12);
    }
    void TearDown() override
    {
        PlatformProfileWrite(TELV_SECTION, "Nominal", "");
        runEndStep = nullptr;
        RunFlagsClear(RF_STAGE_HF50 | RF_STAGE_LF12 | RF_ARCHIVE);
        runState.hvMode.store(0);
    }

    /* The window's "Тестирование ТЕЛВ": the nominal file first, then the
     * run, waited for until it has wound down. */
    int PressRun(void)
    {
        if (!JudgePrepare())
            return 0;
        EXPECT_EQ(StartRun(), 1);
        while (RunInProgress())
            std::this_thread::yield();
        return 1;
    }
};

/* A code page 1251 text as the protocol's UTF-8. */
std::string Utf8(const char* cp1251)
{
    char out[256];
    Cp1251ToUtf8(out, sizeof out, cp1251);
    return out;
}

/* What "telvbench protocol LASTREPORT --nominal NOMINAL -o OUT" writes. */
std::vector<unsigned char> CommandLineProtocol(const std::string& nominal)
{
    const std::string out = TestPath("cli-protocol.html");
    /* 0, 3 or 4 by the verdict: written; 1 or 2: not. */
    const int status = ProtocolWriteFile(Beside(kLastReport).c_str(), nominal.c_str(), 0, out.c_str());
    EXPECT_TRUE(status == 0 || status == 3 || status == 4) << status;
    return ReadFileBytes(out);
}

/* The same protocol as the window writes it: the page names the
 * calibration and the amplifier the run used where the report file's page
 * says that the report does not hold them. */
std::vector<unsigned char> WindowProtocol(const std::string& nominal, const char* amplifier)
{
    const std::vector<unsigned char> bytes = CommandLineProtocol(nominal);
    std::string page(bytes.begin(), bytes.end());
    const struct {
        const char* from;
        const char* to;
    } facts[] = {
        {SVG_UTF8("не записано (отчёт их не хранит)"), "Ue = 16000, Ue50 = 16200, Uu50 = 16400"},
        {SVG_UTF8("не записано (отчёт его не хранит)"), amplifier},
    };
    for (const auto& f : facts) {
        const size_t at = page.find(f.from);
        EXPECT_NE(at, std::string::npos) << "the report file's protocol says " << f.from;
        if (at != std::string::npos)
            page.replace(at, std::strlen(f.from), f.to);
    }
    return std::vector<unsigned char>(page.begin(), page.end());
}

const char* const kNotAmplified = SVG_UTF8("не включён");

}  // namespace

TEST_F(Judge, EachOutcomeInThePartOneAndTheProtocolInTheBrowser)
{
    struct Case {
        const char* name;
        const char* nominal;
        const char* outcome;
    };
    const Case cases[] = {
        {"every cell in its band", "[characteristic]\n50 = >=0.001 >=0.001 >=0.001 >=0.001\n", "ГОДЕН"},
        {"a cell above its limit", "[characteristic]\n50 = <=0.001 >=0.001 >=0.001 >=0.001\n", "НЕ ГОДЕН"},
        {"a timing result the run did not measure",
         "[characteristic]\n50 = >=0.001 >=0.001 >=0.001 >=0.001\n[timing]\nOVZ1 = <=1\n", "ПРОВЕРКА НЕПОЛНАЯ"},
        {"nothing the run measured is assessed", "[timing]\nOVZ1 = <=1\n", "ПРОВЕРКА НЕПОЛНАЯ"},
    };
    /* On the real bench the outcome alone; on the simulated one (the
     * training bench's virtual unit) the report is marked, and the outcome
     * and the protocol say so. */
    for (const int simulated : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (simulated ? ", simulated bench" : ", real bench"));
            SimPoseAsRealBench(!simulated);
            WriteText(Beside("nominal.ini"), c.nominal);
            std::remove(Beside("protocol.html").c_str());
            const size_t opened = SimDocuments().size();
            const size_t started = SimProcesses().size();
            ASSERT_EQ(PressRun(), 1);
            EXPECT_STREQ(SimStatusText(0), TELV_TITLE);
            EXPECT_EQ(std::string(SimStatusText(1)), std::string(c.outcome) + (simulated ? " (симуляция)" : ""));
            EXPECT_EQ(SimStatusVerdictShown(), 1) << "the verdict gets the room of the idle progress bar";
            ASSERT_EQ(SimDocuments().size(), opened + 1);
            EXPECT_EQ(SimDocuments().back(), Beside("protocol.html"));
            EXPECT_EQ(SimProcesses().size(), started) << "no editor on the report";
            const std::vector<unsigned char> protocol = ReadFileBytes(Beside("protocol.html"));
            ASSERT_FALSE(protocol.empty());
            EXPECT_EQ(protocol, WindowProtocol(Beside("nominal.ini"), kNotAmplified));
            const std::string page(protocol.begin(), protocol.end());
            EXPECT_EQ(page.find(SVG_UTF8("СИМУЛЯЦИЯ")) != std::string::npos, simulated == 1) << "the page's stamp";
        }
}

namespace {

/* Stops the run as the operator would, at its first burst (a stop once
 * stopped is harmless). */
void StopAtABurst(int event, long)
{
    if (event == SIM_EVENT_BURST)
        StopRun();
}

}  // namespace

/* A run stopped in its first sweep: its report says so, so the cut row's
 * dashes are not measured (never "не сработал") and the rest was never
 * reached; it is no verdict on the unit either way, against a nominal that
 * a dash would fail and one that a measured cell would fail. */
TEST_F(Judge, ARunStoppedInItsFirstSweepIsIncomplete)
{
    for (const char* nominal : {"[characteristic]\n50 = >=0.001 >=0.001 >=0.001 >=0.001\n",
                                "[characteristic]\n50 = <=0.001 - - -\n"}) {
        SCOPED_TRACE(nominal);
        WriteText(Beside("nominal.ini"), nominal);
        const size_t opened = SimDocuments().size();
        SimSetHook(StopAtABurst);
        ASSERT_EQ(PressRun(), 1);
        SimSetHook(nullptr);
        EXPECT_STREQ(SimStatusText(1), "ПРОВЕРКА НЕПОЛНАЯ");
        ASSERT_EQ(SimDocuments().size(), opened + 1);
        EXPECT_EQ(ReadFileBytes(Beside("protocol.html")), WindowProtocol(Beside("nominal.ini"), kNotAmplified));
    }
}

/* A stage 6 that did not analyse its whole recording measured no time:
 * the window says ПРОВЕРКА НЕПОЛНАЯ (not НЕ ГОДЕН for the dashes of a
 * recording without a channel map row, not ГОДЕН for a time in band that
 * zero-filled samples gave), and its protocol, the command line's bytes,
 * names the recording with its mark and says why each time is not
 * measured. */
TEST_F(Judge, AStage6WithoutItsWholeRecordingIsIncomplete)
{
    const std::string samples = std::string(TELV_SOURCE_DIR) + "/samples/";
    std::vector<unsigned char> dat = ReadFileBytes(samples + "telv_ovz.DAT");
    dat.resize(70000);   /* 29,000 of its 64,000 samples missing: OVZ1 still 0.030000 */
    const std::vector<unsigned char> par = ReadFileBytes(samples + "telv_ovz.par");
    ASSERT_EQ(WriteFileBytes(TestPath("cut.DAT"), dat.data(), dat.size()), 1);
    ASSERT_EQ(WriteFileBytes(TestPath("cut.par"), par.data(), par.size()), 1);
    std::string txt = "ADC\r\nDuration\r\nChannels:\t6\r\nSize:\t3\r\nStep:\t100\r\nt, s\tU, V\r\n";
    for (int k = 0; k < 3; k++)
        txt += "0\t0,000\t0,000\t0,000\t0,000\t0,000\t0,000\r\n";
    WriteText(TestPath("six.TXT"), txt);
    struct Case {
        std::string recording;
        const char* reason;
    };
    const Case cases[] = {
        {TestPath("cut.DAT"), "не измерено (запись неполная)"},
        {TestPath("six.TXT"), "не измерено"},
    };
    WriteText(Beside("nominal.ini"), "[characteristic]\n50 = >=0.001 >=0.001 >=0.001 >=0.001\n[timing]\nOVZ1 = <=1\n");
    RunFlagsSet(RF_STAGE_TIMING);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        CopyText(workFile, sizeof workFile, c.recording.c_str());
        CopyText(workFileExt, sizeof workFileExt, std::strrchr(c.recording.c_str(), '.') + 1);
        ASSERT_EQ(PressRun(), 1);
        EXPECT_STREQ(SimStatusText(1), "ПРОВЕРКА НЕПОЛНАЯ");
        const std::vector<unsigned char> protocol = ReadFileBytes(Beside("protocol.html"));
        EXPECT_EQ(protocol, WindowProtocol(Beside("nominal.ini"), kNotAmplified));
        const std::string page(protocol.begin(), protocol.end());
        EXPECT_NE(page.find(Utf8(c.reason)), std::string::npos);
        EXPECT_NE(page.find(Utf8("Запись не")), std::string::npos) << "the recording's mark";
    }
    RunFlagsClear(RF_STAGE_TIMING);
}

TEST_F(Judge, WithTheArchiveACopyNamedByTheUnitAndTheStartIsOpened)
{
    const std::string copy = std::string(saveDir) + REPORT_PATH_SEPARATOR + "telv-77-20261222-101530.html";
    std::remove(copy.c_str());
    std::remove((std::string(saveDir) + REPORT_PATH_SEPARATOR + "telv-77.txt").c_str());
    WriteText(TestPath("other.ini"), "[characteristic]\n50 = <=0.001 - - -\n");
    PlatformProfileWrite(TELV_SECTION, "Nominal", TestPath("other.ini").c_str());
    RunFlagsSet(RF_ARCHIVE);
    runState.hvMode.store(1);   /* the protocol says the amplifier was in */
    ASSERT_EQ(PressRun(), 1);
    EXPECT_STREQ(SimStatusText(1), "НЕ ГОДЕН");
    ASSERT_FALSE(SimDocuments().empty());
    EXPECT_EQ(SimDocuments().back(), copy) << "the protocol written last is opened";
    const std::vector<unsigned char> protocol = ReadFileBytes(Beside("protocol.html"));
    ASSERT_FALSE(protocol.empty());
    EXPECT_EQ(ReadFileBytes(copy), protocol);
    EXPECT_EQ(protocol, WindowProtocol(TestPath("other.ini"), SVG_UTF8("включён (высоковольтный режим)")));
}

/* The step after a run assesses its run once, in the window (its verdict,
 * its protocol and the archive's copy) and on the command line (run
 * --nominal --plot --protocol: the table, the picture and the protocol, as
 * cli/run calls them). */
TEST_F(Judge, TheStepAfterARunAssessesItOnce)
{
    const std::string copy = std::string(saveDir) + REPORT_PATH_SEPARATOR + "telv-77-20261222-101530.html";
    std::remove(copy.c_str());
    std::remove((std::string(saveDir) + REPORT_PATH_SEPARATOR + "telv-77.txt").c_str());
    WriteText(Beside("nominal.ini"), "[characteristic]\n50 = >=0.001 >=0.001 >=0.001 >=0.001\n"
                                     "[threshold]\n12-50 = >=0.001\n");
    RunFlagsSet(RF_ARCHIVE);
    const long before = assessReportCalls;
    ASSERT_EQ(PressRun(), 1);
    EXPECT_STREQ(SimStatusText(1), "ГОДЕН");
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(Beside("protocol.html")));
    EXPECT_EQ(assessReportCalls - before, 1) << "the window";

    Nominal nominal;
    std::string error;
    ASSERT_EQ(NominalReadFile(Beside("nominal.ini").c_str(), &nominal, &error), 1) << error;
    const long start = assessReportCalls;
    AfterRun after;
    ASSERT_EQ(AfterRunRead(reportText, std::strlen(reportText), 0x09u, &nominal, &after, &error), 1) << error;
    EXPECT_EQ(after.assessment.verdict, ASSESS_PASS);
    EXPECT_EQ(CliPlotRuns(after.runs, &nominal, TestPath("once.svg").c_str(), &after.assessment), 0);
    const ProtocolRunFacts facts = {{calibText1k, calibText50, calibTextHv}, 0};
    EXPECT_EQ(AfterRunProtocol(after, "now", &facts, TestPath("once.html").c_str()), 1);
    EXPECT_EQ(assessReportCalls - start, 1) << "the command line";
}

TEST_F(Judge, WithoutANominalFileTheRunOpensItsReportInTheEditorAsBefore)
{
    const size_t opened = SimDocuments().size();
    ASSERT_EQ(PressRun(), 1);
    EXPECT_STREQ(SimStatusText(1), "");
    EXPECT_EQ(SimStatusVerdictShown(), 0) << "the status line keeps its parts and its bar";
    EXPECT_EQ(SimDocuments().size(), opened);
    ASSERT_FALSE(SimProcesses().empty());
    EXPECT_EQ(SimProcesses().back(), "notepad \"" + Beside(kLastReport) + "\"");
    EXPECT_LT(PlatformFileSize(Beside("protocol.html").c_str()), 0);
}

TEST_F(Judge, ANominalFileThatDoesNotReadKeepsTheRunFromStarting)
{
    struct Case {
        const char* name;
        const char* text;   /* null: the profile names a file that is not there */
        const char* told;
    };
    const Case cases[] = {
        {"a field that is no number", "[unit]\ntype = T\n[threshold]\n12-50 = abc\n", ": line 4: "},
        {"a missing file", nullptr, ": line 1: cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TestPath("bad-nominal.ini");
        std::remove(path.c_str());
        if (c.text)
            WriteText(path, c.text);
        PlatformProfileWrite(TELV_SECTION, "Nominal", path.c_str());
        const size_t shown = SimMessages().size();
        const long writes = SimStatusWrites();
        EXPECT_EQ(JudgePrepare(), 0);
        ASSERT_EQ(SimMessages().size(), shown + 1);
        const std::string& text = SimMessages().back().text;
        EXPECT_NE(text.find(path + c.told), std::string::npos) << text;
        EXPECT_EQ(SimStatusWrites(), writes) << "nothing started";
        EXPECT_FALSE(RunInProgress());
    }
}

/* An empty or zero box in a calibration dialog (or a value with which no
 * burst fits the card) would play a stage no tone and record dashes, "не
 * сработал", for a unit never driven: the run does not start, and the
 * message names the stage, the dialog's box and its text. */
TEST_F(Judge, ACalibrationThatGivesAStageNoToneKeepsTheRunFromStarting)
{
    struct Case {
        const char* name;
        uint32_t stages;
        int hv;
        const char* texts[3];   /* Ue, Ue50, Uu50 */
        const char* told;       /* null: the run may start */
    };
    const Case cases[] = {
        {"an empty 1 kHz box, stage 1", RF_STAGE_HF50, 0, {"", "16200", "16400"},
         "Калибровка не даёт ни одного тона этапа 1:\nКалибровка 1 кГц, U-амплитудное: \"\"\nТест не начат."},
        {"a zero 1 kHz box, stage 3", RF_STAGE_HF1K, 0, {"0", "16200", "16400"},
         "Калибровка не даёт ни одного тона этапа 3:\nКалибровка 1 кГц, U-амплитудное: \"0\"\nТест не начат."},
        {"an empty 50 Hz box, stage 4", RF_STAGE_LF12, 0, {"16000", "", "16400"},
         "Калибровка не даёт ни одного тона этапа 4:\nКалибровка 50 Гц, U-амплитудное: \"\"\nТест не начат."},
        {"an empty amplifier box, stage 2 through the amplifier", RF_STAGE_HF150, 1, {"16000", "16200", ""},
         "Калибровка не даёт ни одного тона этапа 2:\nКалибровка 50 Гц, U-усиленное: \"\"\nТест не начат."},
        {"a value with which no burst fits", RF_STAGE_HF50, 0, {"1", "16200", "16400"},
         "Калибровка не даёт ни одного тона этапа 1:\nКалибровка 1 кГц, U-амплитудное: \"1\"\nТест не начат."},
        {"the first stage without a tone is named", RF_STAGE_HF50 | RF_STAGE_LF6SEL, 0, {"16000", "0", "16400"},
         "Калибровка не даёт ни одного тона этапа 5:\nКалибровка 50 Гц, U-амплитудное: \"0\"\nТест не начат."},
        {"the amplifier's box is not used without it", RF_STAGE_HF50 | RF_STAGE_LF12, 0, {"16000", "16200", ""},
         nullptr},
        {"the 50 Hz box is not used by stage 1 without the amplifier", RF_STAGE_HF50, 0, {"16000", "", ""},
         nullptr},
        {"stage 6 alone plays nothing", RF_STAGE_TIMING, 1, {"", "", ""}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFlagsClear(RF_STAGE_HF50 | RF_STAGE_HF150 | RF_STAGE_HF1K | RF_STAGE_LF12 | RF_STAGE_LF6SEL |
                      RF_STAGE_TIMING);
        RunFlagsSet(c.stages);
        runState.hvMode.store(static_cast<uint8_t>(c.hv));
        CopyText(calibText1k, sizeof calibText1k, c.texts[0]);
        CopyText(calibText50, sizeof calibText50, c.texts[1]);
        CopyText(calibTextHv, sizeof calibTextHv, c.texts[2]);
        ComputeCalibration();
        const size_t shown = SimMessages().size();
        EXPECT_EQ(CalibrationPrepare(), c.told ? 0 : 1);
        ASSERT_EQ(SimMessages().size(), shown + (c.told ? 1 : 0));
        if (c.told) {
            EXPECT_EQ(SimMessages().back().text, c.told);
        }
    }
    RunFlagsClear(RF_STAGE_HF150 | RF_STAGE_HF1K | RF_STAGE_LF6SEL | RF_STAGE_TIMING);
}

TEST(JudgeOutcome, TheWindowSaysTheVerdictOfTheAssessment)
{
    const struct {
        AssessVerdict verdict;
        const char* text;
        const char* simulated;
    } cases[] = {
        {ASSESS_PASS, "ГОДЕН", "ГОДЕН (симуляция)"},
        {ASSESS_FAIL, "НЕ ГОДЕН", "НЕ ГОДЕН (симуляция)"},
        {ASSESS_INCOMPLETE, "ПРОВЕРКА НЕПОЛНАЯ", "ПРОВЕРКА НЕПОЛНАЯ (симуляция)"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(JudgeVerdictText(c.verdict, 0), c.text);
        EXPECT_STREQ(JudgeVerdictText(c.verdict, 1), c.simulated);
    }
}
