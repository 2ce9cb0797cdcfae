/* bench_sim.h: control of the simulated bench, for tests and the
 * command-line tool. The core never includes this header; it sees the
 * simulated bench only through platform.h.
 *
 * The simulated bench is one process-wide state. SimReset puts it back to
 * its start: real-time speed 1.0, the port library present, nothing kept,
 * messages printed on stderr, the real clock and executable path.
 */
#ifndef TELV_BENCH_SIM_H
#define TELV_BENCH_SIM_H

#include <cstddef>
#include <string>
#include <vector>

#include "platform/platform.h"

void SimReset(void);

/* --- Time ---------------------------------------------------------------- */

/* Divides every playback and sleep by factor; 0 plays and sleeps in no
 * time at all. The environment variable TELVBENCH_SIM_SPEED sets the
 * factor at start (default 1.0, real time). */
void SimSetSpeed(double factor);
double SimSpeed(void);

/* Pins PlatformLocalTime to *clock; null lets the real clock through. */
void SimSetClock(const SystemTime* clock);

/* Overrides the program's own file name (null: the real one). */
void SimSetModuleFileName(const char* path);

/* --- Sound card ---------------------------------------------------------- */

/* When on, every image played (synchronously or in a loop) is kept. */
void SimKeepPlayed(int on);

struct SimPlayed {
    std::vector<unsigned char> image;
    int looped;      /* 1: started as a loop */
    int stopped;     /* 1: a synchronous playback that a stop ended early */
};
const std::vector<SimPlayed>& SimPlayedImages(void);

/* 1 while a looped image is playing (started and neither stopped nor
 * replaced by another sound). */
int SimLooping(void);

/* 1 while a synchronous playback is under way. */
int SimPlayingSync(void);

/* Number of PlatformStopSound calls since the reset. */
int SimStopCount(void);

/* --- Port library -------------------------------------------------------- */

/* present: whether "inpout32.dll" can be loaded; entryPoints: whether it
 * exports both Inp32 and Out32. Default: both 1. */
void SimSetPortLibrary(int present, int entryPoints);
int SimPortLibraryLoaded(void);

/* Number of port reads and writes since the reset, and the last write. */
long SimPortReads(void);
long SimPortWrites(void);
int SimLastPortWrite(int* port, int* value);

/* --- Profile ------------------------------------------------------------- */

/* The INI file behind the profile: $TELVBENCH_PROFILE if set, otherwise
 * telvbench/profile.ini under $XDG_CONFIG_HOME (or ~/.config, or
 * %APPDATA% on Windows). A test may point it anywhere. */
void SimSetProfilePath(const char* path);
const char* SimProfilePath(void);

/* --- Window feedback ----------------------------------------------------- */

/* The readers below return the bench's own records without a lock: read
 * them while no other thread is using the bench (after a run's threads have
 * ended), as the tests do. */

/* The status line as the program last wrote it (code page 1251). */
const char* SimStatusText(int part);
int SimStatusProgress(void);
/* Number of writes to the status line (texts and progress) since reset. */
long SimStatusWrites(void);

/* Messages shown with PlatformMessageBox, in order ("caption" and text). */
struct SimMessage {
    std::string caption;
    std::string text;
};
const std::vector<SimMessage>& SimMessages(void);

/* When quiet, messages and the status line are kept but not printed. */
void SimSetQuiet(int quiet);

/* State of the main window's controls as the core set them. A control never
 * touched reads enabled -1 and text "". */
int SimControlEnabled(int id);
const char* SimControlText(int id);

/* Command lines given to PlatformRunProcess, in order. */
const std::vector<std::string>& SimProcesses(void);

/* --- Faults -------------------------------------------------------------- */

/* Makes the n-th PlatformAllocate from now (1 = the next) return null;
 * 0 turns the fault off. */
void SimFailAllocation(int n);

#endif
