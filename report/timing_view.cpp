/* timing_view.cpp: TEMPORARY definitions behind the stand-ins of
 * report/timing_view.h, so the report links while the recording module is
 * being written. On GCC's ELF builds they are weak: the recording module's
 * own definitions win as soon as they exist, and a stale object cannot
 * clash with them. Remove together with timing_view.h. */
#include "report/timing_view.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define TELV_TEMPORARY __attribute__((weak))
#define TELV_WEAK_AVAILABLE 1
#else
#define TELV_TEMPORARY
#endif

#if defined(TELV_RECORDING_STAND_IN) || defined(TELV_WEAK_AVAILABLE)
TELV_TEMPORARY Recording recording;
#endif

#if defined(TELV_TIMING_STAND_IN)
TELV_TEMPORARY int32_t OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno;
TELV_TEMPORARY int32_t StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2;
#endif
