/* bench_sim.h: control of the simulated bench, for tests and the
 * command-line tool. The core never includes this header; it sees the
 * simulated bench only through platform.h.
 *
 * The simulated bench is one process-wide state. SimReset puts it back to
 * its start: the speed of TELVBENCH_SIM_SPEED (default 1.0, real time), the
 * clock of TELVBENCH_SIM_CLOCK (default the real one), the port library
 * present, the built-in unit with the amplifier out of the path, nothing
 * kept, messages printed on stderr, the real executable path, no hook.
 *
 * Simulated time. A synchronous playback advances its play position in
 * steps of 10 ms of sound (441 frames). At each step the simulated unit
 * listens to the window of the image that ends at the new position and
 * shows its outputs on the status register; while a raised-priority thread
 * (the output monitor) is alive, the step is held until the register has
 * been read twice at it, and the playback ends only after one more read of
 * the silent register that follows. So the monitor sees every step of
 * every burst, and a run's records depend only on the unit, the
 * calibration and the stages, never on the machine's load. The speed only
 * paces the steps against the real clock (0: not at all).
 */
#ifndef TELV_BENCH_SIM_H
#define TELV_BENCH_SIM_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/unit_model.h"

void SimReset(void);

/* --- Hooks for tests ----------------------------------------------------- */

/* Events of the bench a test can act on, on the thread that caused them
 * and with no lock of the bench held (a hook may stop the run). */
enum {
    SIM_EVENT_BURST = 1,   /* a synchronous playback began; count: the
                              number of synchronous playbacks since reset */
    SIM_EVENT_BURST_END,   /* that playback is over; count: its number */
    SIM_EVENT_SLEEP,       /* PlatformSleep is about to sleep; count: ms */
    SIM_EVENT_STATUS,      /* a status part was written; count: the part */
    SIM_EVENT_PROGRESS,    /* the progress bar was set; count: the position */
    SIM_EVENT_MARK,        /* a burst's port mark (0x7F to 0x379) was
                              written; count: the number of marks since reset */
};
typedef void (*SimHook)(int event, long count);
void SimSetHook(SimHook hook);

/* --- Time ---------------------------------------------------------------- */

/* Divides every playback and sleep by factor; 0 plays and sleeps in no
 * time at all. The environment variable TELVBENCH_SIM_SPEED sets the
 * factor at start (default 1.0, real time). */
void SimSetSpeed(double factor);
double SimSpeed(void);

/* Pins PlatformLocalTime to *clock; null lets the real clock through. */
void SimSetClock(const SystemTime* clock);

/* Parses "YYYY-MM-DD HH:MM:SS" (the form of TELVBENCH_SIM_CLOCK) into
 * *out, the day of the week computed. Returns 1, or 0 for another text. */
int SimParseClock(const char* text, SystemTime* out);

/* Overrides the program's own file name (null: the real one). */
void SimSetModuleFileName(const char* path);

/* With on 1, PlatformBenchIsSimulated answers 0 as the real bench does, so
 * that a test can check the real bench's report bytes; SimReset ends it. */
void SimPoseAsRealBench(int on);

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

/* --- The real sound path ------------------------------------------------- */

/* Plays through the sound server of the environment instead of the
 * simulated card (POSIX: PulseAudio's pacat into $PULSE_SINK or the
 * default sink, parec from that sink's monitor, both from
 * pulseaudio-utils). The unit set with SimUseUnit and SimSetAmplifier
 * before this call listens to the capture in blocks of 10 ms, and a port
 * read returns what it shows after the last block: a run then takes real
 * time (the speed is set to 1) and its records follow the sound path, not
 * the steps of simulated time. Returns 1 once the first captured block has
 * come; 0 with the reason in error (size bytes) when the path cannot play
 * and hear within 5 s. */
int SimUseSoundServer(char* error, size_t size);

/* Stops the path and goes back to the simulated card; writes the path's
 * account into summary (size bytes): blocks, overruns, the latency from
 * each burst's port mark (0x7F to 0x379) to its first captured sample. */
void SimStopSoundServer(char* summary, size_t size);

/* After SimStopSoundServer: the dropouts the unit heard (sound lost inside
 * a burst's tone), the first most of them into bursts (the number of each
 * one's port mark since the path was taken into use, 1 = the first), at
 * (seconds from the start of that burst's tone) and silence (seconds).
 * Returns how many the unit heard in all (0 when the path was not used). */
int SimSoundServerDropouts(long* bursts, double* at, double* silence, int most);

/* --- The unit behind the port -------------------------------------------- */

/* The unit the bench's port shows: *unit, or the built-in one for null. */
void SimUseUnit(const UnitDescription* unit);

/* Whether the bench's high-voltage amplifier is in the path between the
 * sound card and the unit (the program's high-voltage mode). */
void SimSetAmplifier(int inPath);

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

/* The profile's folder is never created: a profile whose folder is
 * missing is read as empty and not written. Returns 1 when the folder of
 * SimProfilePath exists (or the path names none); 0 otherwise, with the
 * folder in folder (size bytes, cut to fit). */
int SimProfileFolderExists(char* folder, size_t size);

/* 1 when SimProfilePath names a regular file, or nothing that can be
 * opened (a missing profile reads as empty); 0 when it names a folder, a
 * FIFO or a device, which is never read (a FIFO would wait for a writer)
 * nor written over. */
int SimProfileIsFileOrNone(void);

/* --- Window feedback ----------------------------------------------------- */

/* The readers below return the bench's own records without a lock: read
 * them while no other thread is using the bench (after a run's threads have
 * ended), as the tests do. */

/* The status line as the program last wrote it (code page 1251). */
const char* SimStatusText(int part);
int SimStatusProgress(void);
/* 1 while a verdict has the room of the progress bar (PlatformStatusVerdict,
 * until the next progress write). */
int SimStatusVerdictShown(void);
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

/* Unless quiet, a message is printed on stderr as "caption: text". With an
 * echo set (null: that default) the echo words it instead: it writes the
 * line to print (code page 1251, without its line feed) into line (size
 * bytes) and returns 1, or returns 0 to print nothing. It runs on the
 * thread that showed the message, with the bench's lock held: it must not
 * call the bench. The window's texts are for a message box; the
 * command-line tool says the same in its own words. */
typedef int (*SimMessageEcho)(const char* caption, const char* text, char* line, size_t size);
void SimSetMessageEcho(SimMessageEcho echo);

/* How the status line is echoed on stderr (unless quiet):
 *   SIM_ECHO_TERMINAL  redrawn in place when stderr is a terminal, else
 *                      not at all (the default);
 *   SIM_ECHO_LINES     the same on a terminal, else one plain line each
 *                      time the stage or the frequency part changes.
 * Texts go out in the terminal's encoding (UTF-8, code page 1251 or 866). */
enum { SIM_ECHO_TERMINAL, SIM_ECHO_LINES };
void SimSetStatusEcho(int mode);

/* Writes a code page 1251 text to out in the terminal's encoding. */
void SimPrintText(FILE* out, const char* cp1251);

/* Ends the status line on the terminal (a line feed) if it is shown, so
 * that what is printed next starts on a line of its own. */
void SimEndStatusLine(void);

/* State of the main window's controls as the core set them. A control never
 * touched reads enabled -1 and text "". */
int SimControlEnabled(int id);
const char* SimControlText(int id);

/* Command lines given to PlatformRunProcess, in order. */
const std::vector<std::string>& SimProcesses(void);

/* Paths given to PlatformOpenDocument, in order. */
const std::vector<std::string>& SimDocuments(void);

/* --- Faults -------------------------------------------------------------- */

/* Makes the n-th PlatformAllocate from now (1 = the next) return null;
 * 0 turns the fault off. */
void SimFailAllocation(int n);

/* Makes the n-th PlatformCreateThread from now (1 = the next) fail; 0 turns
 * the fault off. */
void SimFailThread(int n);

#endif
