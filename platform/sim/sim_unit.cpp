/* sim_unit.cpp: the simulated unit. No output is ever active yet. */
#include "platform/sim/sim_unit.h"

void SimUnitOnPlay(const unsigned char* image, size_t size, int looped)
{
    (void)image;
    (void)size;
    (void)looped;
}

void SimUnitOnSilence(void)
{
}

uint8_t SimUnitStatus(void)
{
    return 0x78;
}

void SimUnitReset(void)
{
}
