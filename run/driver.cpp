/* driver.cpp: the test driver (the body of the driver thread), StopRun and
 * starting a run. */
#include "run/driver.h"

#include <atomic>

#include "common/control_ids.h"
#include "common/result_table.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/timing.h"
#include "report/report.h"
#include "run/monitor.h"
#include "run/sweep.h"
#include "run/threads.h"
#include "signal/tone.h"

static const char kStartText[] = "Тестирование ТЕЛВ";
static const char kStopText[] = "Прервать Тест (ESC)";

const char* const stageLabels[6] = {
    "Хар-ка Чувствительности ВЧС (50 Гц)",
    "Хар-ка Чувствительности ВЧС (150-450 Гц)",
    "Хар-ка Чувствительности ВЧС (1-10 kГц)",
    "Порог срабатывания по НЧC (12-50 B)",
    "Порог срабатывания по НЧC (6-50 B, сел)",
    "Время Работы ОВЗ",
};

/* 1 from StartRun until the driver's sequence has ended. Set on the UI
 * thread, cleared by the driver as its last step. */
static std::atomic<int> driverActive;

RunEndStep runEndStep;

/* ===========================================================================
 * The stage plan
 * ========================================================================= */

static void RunStage(int stage)
{
    switch (stage) {
    case 0: CharacteristicSweep(sweepTable50); break;
    case 1: CharacteristicSweep(sweepTable150); break;
    case 2: CharacteristicSweep(sweepTable1k); break;
    case 3: ThresholdSweep(12000, 50000, 100, 0); break;
    case 4: ThresholdSweep(6000, 50000, 100, 88200); break;
    default: TimingStage(); break;
    }
}

struct StageStep {
    uint32_t bit;       /* the stage's bit in runFlags */
    int32_t shown;      /* the position its announcement shows */
    int32_t progress;   /* progress set before the announcement; -1: unchanged */
};

static const StageStep stagePlan[6] = {
    {RF_STAGE_HF50,   0,  -1},
    {RF_STAGE_HF150,  10, -1},
    {RF_STAGE_HF1K,   45, -1},
    {RF_STAGE_LF12,   70, 70},
    {RF_STAGE_LF6SEL, 80, 80},
    {RF_STAGE_TIMING, 90, 90},
};

/* Starts the monitor thread. When it cannot be created nothing would see
 * the unit's outputs: the operator is told, and the run is stopped so that
 * it winds down as after a stop (the report is still written). */
static void StartMonitor(void)
{
    threadEntry = OutputMonitor;
    if (!CreateWorker(1)) {
        ShowMessage("Не удалось запустить поток контроля выходов ТЕЛВ.\nТест прерван.");
        StopRun();
    }
}

/* The sequence of a run. */
static void DriveRun(void)
{
    PlatformLocalTime(&runState.runClock);
    ClearResultTable();
    PrepareSilenceBuffer();
    PlaySilenceLoop();
    StartMonitor();
    runState.progress = 0;
    runState.stagesRun = 0;
    runState.stopStage = 0;

    /* Which stages ran, and the first one a stop cut or kept from
     * starting: the report says so, and a cut stage's last row is not
     * taken for a measurement. */
    for (int stage = 0; stage < 6; stage++) {
        const StageStep& step = stagePlan[stage];
        if (step.progress >= 0)
            runState.progress = step.progress;
        SetStatus(stageLabels[stage], "", "", step.shown);
        if (RunFlagsLoad() & step.bit) {
            runState.stagesRun |= 1 << stage;
            RunStage(stage);
            if (stage < 5 && runState.stopStage == 0 && !(RunFlagsLoad() & RF_RUNNING))
                runState.stopStage = stage + 1;
        }
    }
    if (runState.stopStage == 0 && !(RunFlagsLoad() & RF_RUNNING))
        runState.stopStage = 7;

    SetStatus("Сохранение отчета", "", "", 100);
    const int failures = reportSaveFailures;
    WriteReport(0);
    const int lastWritten = reportSaveFailures == failures;
    char lastReport[REPORT_PATH_SIZE];
    CopyText(lastReport, sizeof lastReport, reportPath);
    int archiveWritten = 0;
    if (RunFlagsLoad() & RF_ARCHIVE) {
        WriteReport(RF_ARCHIVE);
        archiveWritten = lastWritten && reportSaveFailures == failures;
    }
    PlatformEnableControl(ID_ARCHIVE_SAVE, 1);
    PlatformEnableControl(ID_VIEW_REPORT, 1);
    StopRun();
    const RunEndStep end = runEndStep;
    if (end)
        end(lastReport, lastWritten, archiveWritten);
    else
        OpenInEditor(reportPath);
}

int32_t TestDriver(void)
{
    DriveRun();
    driverActive.store(0, std::memory_order_release);
    return 1;
}

/* ===========================================================================
 * Starting and stopping
 * ========================================================================= */

void StopRun(void)
{
    PlatformStopSound();
    PlatformSetControlText(ID_RUN, kStartText);
    SetStatus(TELV_TITLE, "", "", 100);
    RunFlagsClear(RF_RUNNING);
}

int StartRun(void)
{
    if (RunInProgress())
        return 0;
    driverActive.store(1, std::memory_order_release);
    RunFlagsSet(RF_RUNNING);
    PlatformSetControlText(ID_RUN, kStopText);
    threadEntry = TestDriver;
    if (!CreateWorker(0)) {
        ShowMessage("Не удалось запустить поток теста ТЕЛВ.\nТест не начат.");
        StopRun();
        driverActive.store(0, std::memory_order_release);
        return 0;
    }
    return 1;
}

/* The monitor of a stopped run may still be finishing its last pass after
 * the driver has ended: a new run waits for it too, so two monitors never
 * latch at once. */
int RunInProgress(void)
{
    return driverActive.load(std::memory_order_acquire) != 0 ||
           (RunFlagsLoad() & RF_RUNNING) != 0 || WorkersAlive();
}
