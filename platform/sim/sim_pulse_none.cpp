/* sim_pulse_none.cpp: the sound server path where there is none (the
 * Windows build of the command-line tool): the simulated card always
 * plays. */
#include "common/text.h"
#include "common/translated.h"
#include "platform/sim/bench_sim.h"
#include "platform/sim/sim_internal.h"

int SimUseSoundServer(char* error, size_t size)
{
    FormatText(error, size, _("the sound server path is for Linux (PulseAudio); this build has only "
                            "the simulated card"));
    return 0;
}

void SimStopSoundServer(char* summary, size_t size)
{
    FormatText(summary, size, _("the sound server was not in use"));
}

int SimSoundServerDropouts(long*, double*, double*, int) { return 0; }

int SimServerPlaySync(const unsigned char*, size_t) { return 0; }
int SimServerPlayLoop(const unsigned char*, size_t) { return 0; }
int SimServerStop(void) { return 0; }
void SimServerPortWritten(int, int) {}
