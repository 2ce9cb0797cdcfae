/* timing_view.h: what the report reads from the timing stage - the loaded
 * recording's sample step recording.fStep (microseconds) and the eleven
 * timing results (counts of samples).
 *
 * TEMPORARY: while recording/recording.h or recording/timing.h does not
 * exist yet, this header declares a stand-in for the missing one, with the
 * same names and types (defined in report/timing_view.cpp). Once both exist
 * it only includes them; then this file and timing_view.cpp are to be
 * removed and their users include the two headers directly. */
#ifndef TELV_TIMING_VIEW_H
#define TELV_TIMING_VIEW_H

#include <cstdint>

#if __has_include("recording/recording.h")
#include "recording/recording.h"
#else
#define TELV_RECORDING_STAND_IN 1
struct Recording {
    float fStep; /* time between two samples of one channel, microseconds */
};
extern Recording recording;
#endif

#if __has_include("recording/timing.h")
#include "recording/timing.h"
#else
#define TELV_TIMING_STAND_IN 1
extern int32_t OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno;
extern int32_t StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2;
#endif

#endif
