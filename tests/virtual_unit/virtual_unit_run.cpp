/* virtual_unit_run.cpp: the Windows program's run without its window, on
 * the real Windows platform layer: the port library beside this program
 * (the virtual unit), the driver, the monitor and the sweeps, the bursts
 * played with PlaySoundA after their port marks, the report written. For
 * the virtual unit's tests under Wine, which compare what it prints with
 * the simulated bench's run of the same unit.
 *
 *   virtual_unit_run STAGES CALIBRATION
 *     STAGES       the stages 1 to 5 to run, as digits ("15", "12345")
 *     CALIBRATION  the text of all three calibration settings ("16384")
 *
 * Prints one line: {"records": [...]} in the form of telvbench run --json.
 * Exit status 0; 1 when the port library is not there; 2 for bad
 * arguments. No window is made: the platform layer's window handles stay
 * null, and it passes the status line and the buttons by. */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/result_table.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/platform.h"
#include "run/driver.h"
#include "shell/settings.h"

int main(int argc, char** argv)
{
    if (argc != 3 || !argv[1][0] || std::strspn(argv[1], "12345") != std::strlen(argv[1])) {
        std::fprintf(stderr, "usage: virtual_unit_run STAGES(1-5 as digits) CALIBRATION\n");
        return 2;
    }
    if (!LoadPortLibrary()) {
        std::fprintf(stderr, "virtual_unit_run: inpout32.dll is not usable beside the program\n");
        return 1;
    }
    LoadSettings();
    CopyText(calibText1k, CALIB_TEXT_SIZE, argv[2]);
    CopyText(calibText50, CALIB_TEXT_SIZE, argv[2]);
    CopyText(calibTextHv, CALIB_TEXT_SIZE, argv[2]);
    ComputeCalibration();
    for (const char* s = argv[1]; *s; s++)
        RunFlagsSet(RunFlagOfCheckbox(7000 + (*s - '0')));

    StartRun();
    while (RunInProgress())
        PlatformWaitServingUi(10);

    std::printf("{\"records\": ");
    WriteResultRecordsJson(stdout);
    std::printf("}\n");
    std::fflush(stdout);
    FreePortLibrary();
    return 0;
}
