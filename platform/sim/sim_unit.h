/* sim_unit.h: the simulated ТЕЛВ unit behind the simulated parallel port.
 * The sound card tells it what it plays; the port reads its outputs.
 * This first model shows no output active; the unit's pickup model comes
 * with the sweeps. */
#ifndef TELV_SIM_UNIT_H
#define TELV_SIM_UNIT_H

#include <cstddef>
#include <cstdint>

/* The sound card starts playing image (synchronously or in a loop). */
void SimUnitOnPlay(const unsigned char* image, size_t size, int looped);

/* The sound card stopped, or a synchronous image finished. */
void SimUnitOnSilence(void);

/* The value of the status register at 0x379 now. 0x78: no output active. */
uint8_t SimUnitStatus(void);

/* Back to the unit's start state. */
void SimUnitReset(void);

#endif
