/* sim_internal.h: the simulated bench's one process-wide state, shared by
 * its files (bench_sim.cpp: control, time, threads, memory; sim_sound.cpp:
 * the sound card; sim_port.cpp: the port library; sim_profile.cpp: the
 * INI profile; sim_window.cpp: the window feedback). Only platform/sim/
 * includes this header. */
#ifndef TELV_SIM_INTERNAL_H
#define TELV_SIM_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/bench_sim.h"

struct SimState {
    std::mutex lock;
    std::condition_variable soundChanged;  /* generation, port reads, threads */

    double speed = 1.0;
    int clockPinned = 0;
    SystemTime clock = {};
    int moduleOverridden = 0;
    int posingAsReal = 0;        /* SimPoseAsRealBench */
    std::string moduleFileName;
    SimHook hook = nullptr;

    /* Threads started through the platform, and those of them raised above
     * normal (the output monitor), while they run. */
    int raisedAlive = 0;

    /* The sound card. */
    int keepPlayed = 0;
    std::vector<SimPlayed> played;
    long soundGeneration = 0;   /* advanced by every start and stop */
    int looping = 0;
    int playingSync = 0;
    long syncPlays = 0;         /* synchronous playbacks since the reset */
    int stops = 0;

    /* The status register as the unit shows it now, and how often it was
     * read since it last changed: bits 0-7 the value, bits 8-23 the reads
     * (held at 0xFFFF). Written by the sound card, read by PlatformPortIn
     * without the lock. */
    std::atomic<uint32_t> portWord{0x78};
    std::atomic<int> awaitingReads{0};   /* a playback waits for reads */

    int libraryPresent = 1;
    int libraryEntryPoints = 1;
    int libraryLoaded = 0;
    std::atomic<long> portReads{0};
    std::atomic<long> portWrites{0};
    std::atomic<long> portMarks{0};    /* burst marks (0x7F to 0x379) written */
    int lastWritePort = -1;
    int lastWriteValue = -1;

    std::string profilePath;

    std::string status[4];
    int progress = 0;
    int verdictParts = 0;       /* a verdict has the progress bar's room (PlatformStatusVerdict) */
    long statusWrites = 0;
    int statusShown = 0;        /* the terminal line holds the status */
    int statusEcho = SIM_ECHO_TERMINAL;
    std::string echoedStage;    /* parts 0 and 1 of the last plain line */
    std::string echoedFrequency;
    int echoPending = 0;        /* a changed state not printed yet */
    int lastPartWritten = -1;   /* the part of the last text write, -1 after progress */
    std::vector<SimMessage> messages;
    int quiet = 0;
    SimMessageEcho messageEcho = nullptr;
    std::map<int, int> controlEnabled;
    std::map<int, std::string> controlText;
    std::vector<std::string> processes;
    std::vector<std::string> documents;

    int failAllocationIn = 0;
    int failThreadIn = 0;
};

SimState& Sim();

/* The speed from TELVBENCH_SIM_SPEED (1.0 when unset or unusable). */
double SimSpeedFromEnvironment();

/* Calls the test's hook, if any; the caller holds no lock. */
void SimCallHook(int event, long count);

/* The sound card's part of SimReset and the window's (lock held). */
void SimResetSound(SimState& s);
void SimResetWindow(SimState& s);

/* Publishes a new status register value with no reads yet, and wakes a
 * playback that waits for reads. */
void SimPublishStatus(SimState& s, uint8_t status);

/* The sound server path (sim_pulse.cpp) takes over the sound card's calls
 * while it is in use: each returns 1 when it took the call, 0 when the
 * simulated card is to handle it. */
int SimServerPlaySync(const unsigned char* image, size_t size);
int SimServerPlayLoop(const unsigned char* image, size_t size);
int SimServerStop(void);
/* A port write, for the path's latency marks. */
void SimServerPortWritten(int port, int value);

#endif
