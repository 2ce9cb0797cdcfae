/* sim_unit.h: the simulated ТЕЛВ unit behind the simulated parallel port:
 * one unit (platform/sim/unit_model.h), the amplifier switch, and the image
 * it is hearing. The sound card tells it what it plays and where the play
 * position is; it answers with the status register. Called with the
 * bench's lock held. */
#ifndef TELV_SIM_UNIT_H
#define TELV_SIM_UNIT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sim/unit_model.h"

/* The stereo frames of a WAV image's data area (interleaved, left first),
 * as its header gives them and never past size, into *frames. Returns the
 * number of frames (0 for an image too short to have a header). */
int SimImageFrames(const unsigned char* image, size_t size, std::vector<int16_t>* frames);

/* The unit the port shows and whether the amplifier is in the path. */
void SimUnitDescribe(UnitDescription* unit, int* amplifier);

/* The sound card starts playing image: the unit takes its frames. */
void SimUnitHear(const unsigned char* image, size_t size);

/* The sound card stopped: the unit hears nothing. */
void SimUnitSilence(void);

/* Frames of the image being heard (0 in silence). */
int SimUnitFrames(void);

/* The status register while the window ending at frame position plays. */
uint8_t SimUnitStatusAt(int position);

#endif
