/* sim_pulse.cpp: the simulated bench's sound through a real sound server.
 *
 * Instead of the simulated card, a player thread streams what the program
 * plays into PulseAudio (pacat), block by block in real time: the
 * synchronous image while one plays, else the looped image, else
 * silence. A capture thread records the sink's monitor (parec) in short
 * blocks and lets the unit listener hear them; the status register the
 * unit shows after each block is what the port reads. The port mark of a
 * burst starts the listener's latency measurement.
 *
 * The server is the environment's (PULSE_SERVER, or the user's default);
 * the sink is $PULSE_SINK or the default one, the source its monitor.
 * Only the two processes started here are stopped here, by their ids.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/text.h"
#include "common/translated.h"
#include "platform/sim/bench_sim.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_unit.h"
#include "platform/sim/unit_listener.h"

extern char** environ;

namespace {

const int kBlockFrames = 441;      /* 10 ms a block, both ways */
const int kStartSeconds = 5;       /* for the first captured block */

struct ServerPath {
    std::mutex lock;               /* everything below but the listener */
    std::condition_variable changed;
    int active = 0;
    int stopping = 0;
    int failed = 0;                /* the player could not write */
    pid_t player = -1;
    pid_t recorder = -1;
    int playFd = -1;
    int recordFd = -1;
    std::thread playThread;
    std::thread captureThread;

    /* What plays: the synchronous image (while syncActive), else the loop. */
    std::vector<int16_t> syncFrames;
    int syncCount = 0;
    int syncAt = 0;
    int syncActive = 0;
    long generation = 0;           /* advanced by every start and stop */
    std::vector<int16_t> loopFrames;
    int loopCount = 0;
    int loopAt = 0;

    std::mutex listenLock;         /* the listener */
    UnitListener listener;
};

/* Never destroyed: a thread of the path that is still running when the
 * process exits (a second Ctrl-C leaves at once) finds it intact. */
ServerPath& Path()
{
    static ServerPath* path = new ServerPath;
    return *path;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* Starts program with argv, its standard input (childFd 0) or output
 * (childFd 1) on one end of a new pipe; *ourFd is the other end. */
pid_t Spawn(const char* const* argv, int childFd, int* ourFd)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const int theirs = childFd == 0 ? ends[0] : ends[1];
    const int mine = childFd == 0 ? ends[1] : ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, childFd);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv),
                     environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(theirs);
    if (pid < 0) {
        close(mine);
        return -1;
    }
    *ourFd = mine;
    return pid;
}

/* Writes all of block, or returns 0. */
int WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

/* The next block of what plays, taken under the lock. Returns the
 * generation of the synchronous image the block ends, or 0. */
long NextBlock(ServerPath& p, int16_t* block)
{
    std::memset(block, 0, sizeof(int16_t) * 2 * kBlockFrames);
    if (p.syncActive) {
        int n = p.syncCount - p.syncAt;
        if (n > kBlockFrames)
            n = kBlockFrames;
        std::memcpy(block, p.syncFrames.data() + 2 * static_cast<size_t>(p.syncAt),
                    sizeof(int16_t) * 2 * static_cast<size_t>(n));
        p.syncAt += n;
        return p.syncAt >= p.syncCount ? p.generation : 0;
    }
    for (int i = 0; p.loopCount > 0 && i < kBlockFrames; i++) {
        block[2 * i] = p.loopFrames[2 * static_cast<size_t>(p.loopAt)];
        block[2 * i + 1] = p.loopFrames[2 * static_cast<size_t>(p.loopAt) + 1];
        p.loopAt = (p.loopAt + 1) % p.loopCount;
    }
    return 0;
}

/* The player: one block after another into the server, which takes them
 * at the pace of real time. A synchronous playback is over when its last
 * block has been handed over. */
void PlayThread()
{
    ServerPath& p = Path();
    int16_t block[2 * kBlockFrames];
    std::unique_lock<std::mutex> guard(p.lock);
    while (!p.stopping) {
        const long ends = NextBlock(p, block);
        guard.unlock();
        const int written = WriteAll(p.playFd, block, sizeof block);
        guard.lock();
        if (!written) {
            p.failed = 1;
            p.syncActive = 0;
            p.changed.notify_all();
            break;
        }
        if (ends && ends == p.generation) {
            p.syncActive = 0;
            p.changed.notify_all();
        }
    }
}

/* The capture: blocks of the monitor as they come, whole frames only. */
void CaptureThread()
{
    ServerPath& p = Path();
    unsigned char bytes[4 * kBlockFrames + 4];
    int16_t frames[2 * kBlockFrames + 2];
    size_t held = 0;   /* bytes of an unfinished frame */
    for (;;) {
        const ssize_t n = read(p.recordFd, bytes + held, 4 * kBlockFrames);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const double arrival = Now();
        const size_t total = held + static_cast<size_t>(n);
        const int count = static_cast<int>(total / 4);
        for (int i = 0; i < 2 * count; i++)
            frames[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        held = total - 4 * static_cast<size_t>(count);
        std::memmove(bytes, bytes + 4 * count, held);
        if (count == 0)
            continue;
        {
            /* Shown under the lock: a mark in between shows its own
             * status last. */
            std::lock_guard<std::mutex> guard(p.listenLock);
            SimPublishStatus(Sim(), ListenerHear(&p.listener, frames, count, arrival));
        }
        std::lock_guard<std::mutex> guard(p.lock);
        p.changed.notify_all();
    }
}

long BlocksHeard(ServerPath& p)
{
    std::lock_guard<std::mutex> guard(p.listenLock);
    return p.listener.blocks;
}

/* Ends the processes and threads that were started (lock not held). */
void StopAll(ServerPath& p)
{
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.stopping = 1;
        p.changed.notify_all();
    }
    if (p.playThread.joinable())
        p.playThread.join();
    if (p.playFd >= 0)
        close(p.playFd);   /* the player drains and ends */
    if (p.recorder > 0)
        kill(p.recorder, SIGTERM);
    if (p.captureThread.joinable())
        p.captureThread.join();
    if (p.recordFd >= 0)
        close(p.recordFd);
    for (pid_t* pid : {&p.player, &p.recorder})
        if (*pid > 0) {
            int status;
            while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    p.player = p.recorder = -1;
    p.playFd = p.recordFd = -1;
    std::lock_guard<std::mutex> guard(p.lock);
    p.active = 0;
}

}  // namespace

/* ===========================================================================
 * Control
 * ========================================================================= */

int SimUseSoundServer(char* error, size_t size)
{
    ServerPath& p = Path();
    if (p.active) {
        FormatText(error, size, _("the sound server is in use already"));
        return 0;
    }
    UnitDescription unit;
    int amplifier = 0;
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        SimUnitDescribe(&unit, &amplifier);
    }
    ListenerStart(&p.listener, &unit, amplifier);
    p.stopping = p.failed = 0;
    p.syncActive = p.loopCount = p.syncCount = 0;
    SimSetSpeed(1.0);
    signal(SIGPIPE, SIG_IGN);   /* a player that left shows as a failed write */

    const char* sink = std::getenv("PULSE_SINK");
    std::string source = sink && *sink ? std::string(sink) + ".monitor" : "@DEFAULT_MONITOR@";
    /* The player's stream holds 60 ms in the server, as the Windows
     * program's streams under Wine do (scripts/wine-env.sh): with 20 ms a
     * player or pacat that a loaded machine let wait a little longer ran
     * the server dry, and the sink played a silence inside a tone. */
    const char* playArgs[] = {"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100",
                              "--channels=2", "--latency-msec=60", "--client-name=telvbench",
                              "--stream-name=bench output", nullptr};
    const char* recordArgs[] = {"parec", "--raw", "--format=s16le", "--rate=44100",
                                "--channels=2", "--latency-msec=10", "--client-name=telvbench",
                                "--stream-name=unit input", "-d", source.c_str(), nullptr};
    p.player = Spawn(playArgs, 0, &p.playFd);
    p.recorder = p.player > 0 ? Spawn(recordArgs, 1, &p.recordFd) : -1;
    if (p.player <= 0 || p.recorder <= 0) {
        FormatText(error, size, _("cannot start pacat and parec (pulseaudio-utils): %s"),
                   std::strerror(errno));
        StopAll(p);
        return 0;
    }
    /* A small pipe: what the player hands over is soon heard. */
    fcntl(p.playFd, F_SETPIPE_SZ, 4096);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.active = 1;
    }
    p.playThread = std::thread(PlayThread);
    p.captureThread = std::thread(CaptureThread);

    std::unique_lock<std::mutex> guard(p.lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (!p.failed && BlocksHeard(p) == 0 &&
           p.changed.wait_until(guard, until) != std::cv_status::timeout) {
    }
    const int heard = !p.failed && BlocksHeard(p) > 0;
    guard.unlock();
    if (!heard) {
        FormatText(error, size, _("no sound server answered (is PulseAudio running? PULSE_SERVER=%s)"),
                   std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "");
        StopAll(p);
        return 0;
    }
    return 1;
}

void SimStopSoundServer(char* summary, size_t size)
{
    ServerPath& p = Path();
    if (!p.active) {
        FormatText(summary, size, _("the sound server was not in use"));
        return;
    }
    StopAll(p);
    ListenerSummary(&p.listener, summary, size);
}

int SimSoundServerDropouts(long* bursts, double* at, double* silence, int most)
{
    ServerPath& p = Path();
    std::lock_guard<std::mutex> guard(p.listenLock);
    const UnitListener& l = p.listener;
    for (int i = 0; i < l.dropoutCount && i < most; i++) {
        bursts[i] = l.dropoutBurst[i];
        at[i] = l.dropoutAt[i];
        silence[i] = l.dropoutSilence[i];
    }
    return static_cast<int>(l.dropouts);
}

/* ===========================================================================
 * The sound card's calls, taken over while the path is active
 * ========================================================================= */

int SimServerPlaySync(const unsigned char* image, size_t size)
{
    ServerPath& p = Path();
    std::unique_lock<std::mutex> guard(p.lock);
    if (!p.active)
        return 0;
    p.syncCount = SimImageFrames(image, size, &p.syncFrames);
    p.syncAt = 0;
    p.syncActive = p.syncCount > 0 && !p.failed;
    const long generation = ++p.generation;
    p.loopCount = 0;
    p.changed.wait(guard, [&] { return !p.syncActive || p.generation != generation; });
    return 1;
}

/* A loop of image, or silence for null, in place of whatever plays. */
static int ReplaceSound(const unsigned char* image, size_t size)
{
    ServerPath& p = Path();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.active)
        return 0;
    p.generation++;
    p.syncActive = 0;
    p.loopCount = image ? SimImageFrames(image, size, &p.loopFrames) : 0;
    p.loopAt = 0;
    p.changed.notify_all();
    return 1;
}

int SimServerPlayLoop(const unsigned char* image, size_t size)
{
    return ReplaceSound(image, size);
}

int SimServerStop(void)
{
    return ReplaceSound(nullptr, 0);
}

void SimServerPortWritten(int port, int value)
{
    ServerPath& p = Path();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (!p.active)
            return;
    }
    if (port == 0x379 && value == 0x7F) {
        std::lock_guard<std::mutex> guard(p.listenLock);
        SimPublishStatus(Sim(), ListenerMark(&p.listener, Now()));
    }
}
