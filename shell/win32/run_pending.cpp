/* run_pending.cpp: TEMPORARY stand-ins for run/driver.cpp until it lands;
 * removed at the merge. */
#include "run/driver.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/settings_texts.h"
#include "platform/platform.h"

const char* const stageLabels[6] = {"", "", "", "", "", ""};
int32_t TestDriver(void) { return 1; }
void StopRun(void)
{
    PlatformStopSound();
    PlatformSetControlText(5004, "Тестирование ТЕЛВ");
    SetStatus(TELV_TITLE, "", "", 100);
    RunFlagsClear(RF_RUNNING);
}
int StartRun(void) { return 0; }
int RunInProgress(void) { return 0; }
int RunDriverHere(void) { return 1; }
