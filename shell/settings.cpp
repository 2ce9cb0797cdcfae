/* settings.cpp: start-up and shutdown of the core, the settings table and
 * the calibration arithmetic. */
#include "shell/settings.h"

#include <cstring>
#include <limits>

#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "run/driver.h"
#include "run/port.h"
#include "run/sweep.h"
#include "run/threads.h"

/* ===========================================================================
 * The settings table
 * ========================================================================= */

struct SettingRow {
    const char* key;
    char* text;
    int size;
    const char* def;
    int writtenBack;
};

static const SettingRow settingsTable[] = {
    {"Ue",       calibText1k,  CALIB_TEXT_SIZE,    "16384", 1},
    {"Ue50",     calibText50,  CALIB_TEXT_SIZE,    "16384", 1},
    {"Uu50",     calibTextHv,  CALIB_TEXT_SIZE,    "16384", 1},
    {"TelvNum",  deviceNumber, DEVICE_NUMBER_SIZE, "1",     1},
    {"SaveDir",  saveDir,      PATH_TEXT_SIZE,     "C:\\",  1},
    {"LastFile", workFile,     PATH_TEXT_SIZE,     "",      0},
    {"FromEvent", fromEventText, FROM_EVENT_TEXT_SIZE, "0",  0},
};

void LoadSettings(void)
{
    for (const SettingRow& row : settingsTable) {
        PlatformProfileRead(TELV_SECTION, row.key, row.def, row.text, row.size);
        row.text[row.size - 1] = '\0';
    }
}

void SaveSettings(void)
{
    for (const SettingRow& row : settingsTable)
        if (row.writtenBack)
            PlatformProfileWrite(TELV_SECTION, row.key, row.text);
}

/* ===========================================================================
 * Calibration
 * ========================================================================= */

int32_t ParseCalibrationText(const char* text)
{
    return ParseLeadingInt32(text);
}

int CalibrationTextUsable(const char* text)
{
    const char* p = text;
    if (*p == '+')
        p++;
    if (*p < '0' || *p > '9')
        return 0;
    while (*p >= '0' && *p <= '9')
        p++;
    return *p == '\0' && ParseCalibrationText(text) > 0;
}

/* A text with no leading integer (an empty box, letters) counts as 0, the
 * same as the text "0". Every user of a factor must take 0, infinity and
 * not-a-number without undefined arithmetic: the tone builders use 1.0 for
 * a factor of 0 and convert to integers through TruncToInt32; the sweeps'
 * overflow test is to end a sweep before its first burst, and a latch
 * divided by an hvGain of 0, infinity or not-a-number is to stay 0. The
 * quotient for hvGain is formed explicitly as IEEE arithmetic gives it
 * (infinite with the dividend's sign, not-a-number for 0 / 0). */
void ComputeCalibration(void)
{
    const double scale = 1.0 / 16384.0;
    runState.calib1k = static_cast<float>(ParseCalibrationText(calibText1k) * scale);
    runState.calib50 = static_cast<float>(ParseCalibrationText(calibText50) * scale);
    float hv = static_cast<float>(ParseCalibrationText(calibTextHv) * scale);
    float divisor = runState.calib50;
    if (divisor != 0.0f) {
        runState.hvGain = hv / divisor;
    } else if (hv == 0.0f) {
        runState.hvGain = std::numeric_limits<float>::quiet_NaN();
    } else {
        runState.hvGain = hv > 0.0f ? std::numeric_limits<float>::infinity()
                                    : -std::numeric_limits<float>::infinity();
    }
}

/* The calibration texts as the dialogs name them: the dialog's button and
 * the box's label. */
struct CalibrationBox {
    const char* name;
    const char* text;
};

int CalibrationPrepare(void)
{
    const CalibrationBox ue = {"Калибровка 1 кГц, U-амплитудное", calibText1k};
    const CalibrationBox ue50 = {"Калибровка 50 Гц, U-амплитудное", calibText50};
    const CalibrationBox uu50 = {"Калибровка 50 Гц, U-усиленное", calibTextHv};
    const int hv = runState.hvMode.load() != 0;
    for (int stage = 0; stage < 5; stage++) {
        if (!RunFlagsTest(RF_STAGE_HF50 << stage) || SweepStageHasBurst(stage))
            continue;
        /* The texts the stage's bursts use: its own dialog's, and through
         * the amplifier the 50 Hz dialog's two (hvGain is their quotient). */
        CalibrationBox used[3];
        int count = 0;
        used[count++] = stage < 3 ? ue : ue50;
        if (hv && stage < 3)
            used[count++] = ue50;
        if (hv)
            used[count++] = uu50;
        /* A text that gives no factor (empty, 0) is the one to name; when
         * every one gives a factor, together they ask too much of the card. */
        int blamed = -1;
        for (int k = 0; k < count && blamed < 0; k++)
            if (ParseCalibrationText(used[k].text) <= 0)
                blamed = k;
        char lines[3 * 64] = "";
        for (int k = 0; k < count; k++) {
            if (blamed >= 0 && k != blamed)
                continue;
            char line[64];
            FormatText(line, sizeof line, "%s%s: \"%s\"", lines[0] ? "\n" : "", used[k].name, used[k].text);
            AppendTextTo(lines, sizeof lines, line);
        }
        ShowMessageFormatted("Калибровка не даёт ни одного тона этапа %d:\n%s\nТест не начат.", stage + 1, lines);
        return 0;
    }
    return 1;
}

/* ===========================================================================
 * The port library
 * ========================================================================= */

int LoadPortLibrary(void)
{
    int ok = PlatformLoadPortLibrary();
    PortOpenGate(ok);
    return ok;
}

void FreePortLibrary(void)
{
    PortCloseGate();
    PlatformFreePortLibrary();
}

/* ===========================================================================
 * Start-up and shutdown
 * ========================================================================= */

void AppStartup(void)
{
    portReady = static_cast<uint8_t>(LoadPortLibrary());
    if (!portReady)
        ShowMessage("Не могу инициализировать InpOut32.DLL!");
    LoadSettings();
    ComputeCalibration();
}

void AppShutdown(void)
{
    /* A window closed during a run: stop it the way the operator's stop
     * does and let the driver finish its sequence (it still writes its
     * report) before the port library goes away under it. */
    if (RunInProgress()) {
        StopRun();
        WaitForWorkers();
    }
    SaveSettings();
    FreePortLibrary();
}
