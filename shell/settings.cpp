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
