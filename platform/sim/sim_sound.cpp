/* sim_sound.cpp: the simulated sound card. It plays images in simulated
 * time, step by step, and lets the simulated unit hear each step. */
#include <chrono>

#include "common/bytes.h"
#include "platform/platform.h"
#include "platform/sim/sim_internal.h"
#include "platform/sim/sim_unit.h"

namespace {

/* One step of simulated time: 10 ms of sound. */
const int kStepFrames = 441;
const double kFrameRate = 44100.0;
const uint8_t kStatusIdle = 0x78;

/* Reads of the register at the current step, from the port word. */
int ReadsAtStep(const SimState& s)
{
    return static_cast<int>((s.portWord.load() >> 8) & 0xFFFF);
}

/* Holds the playback of generation until the register has been read
 * `reads` times since it was published: while a raised thread (the
 * monitor) is alive and no other sound has replaced this one. Returns 0
 * when the playback was stopped or replaced. */
int AwaitReads(SimState& s, std::unique_lock<std::mutex>& guard, long generation, int reads)
{
    s.awaitingReads.store(reads);
    s.soundChanged.wait(guard, [&] {
        return s.soundGeneration != generation || ReadsAtStep(s) >= reads || s.raisedAlive == 0;
    });
    s.awaitingReads.store(0);
    return s.soundGeneration == generation;
}

/* Waits until the real clock reaches until or the sound changes. */
int AwaitTime(SimState& s, std::unique_lock<std::mutex>& guard, long generation,
              std::chrono::steady_clock::time_point until)
{
    s.soundChanged.wait_until(guard, until, [&] { return s.soundGeneration != generation; });
    return s.soundGeneration == generation;
}

}  // namespace

void SimPublishStatus(SimState& s, uint8_t status)
{
    s.portWord.store(status);
    s.soundChanged.notify_all();
}

void SimResetSound(SimState& s)
{
    s.keepPlayed = 0;
    s.played.clear();
    s.soundGeneration++;
    s.looping = 0;
    s.stops = 0;
    s.syncPlays = 0;
    SimUnitSilence();
    SimPublishStatus(s, kStatusIdle);
}

void SimKeepPlayed(int on)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().keepPlayed = on;
}

const std::vector<SimPlayed>& SimPlayedImages(void)
{
    return Sim().played;
}

int SimLooping(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().looping;
}

int SimPlayingSync(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().playingSync;
}

int SimStopCount(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().stops;
}

/* ===========================================================================
 * platform.h: the sound card
 * ========================================================================= */

int PlatformPlaySync(const unsigned char* image, size_t size)
{
    if (SimServerPlaySync(image, size))
        return 1;
    SimState& s = Sim();
    std::unique_lock<std::mutex> guard(s.lock);
    const long generation = ++s.soundGeneration;
    s.looping = 0;
    size_t keptIndex = 0;
    if (s.keepPlayed) {
        s.played.push_back(SimPlayed{std::vector<unsigned char>(image, image + size), 0, 0});
        keptIndex = s.played.size();
    }
    SimUnitHear(image, size);
    SimPublishStatus(s, kStatusIdle);
    s.playingSync++;
    const long burst = ++s.syncPlays;
    const double speed = s.speed;

    guard.unlock();
    SimCallHook(SIM_EVENT_BURST, burst);
    guard.lock();

    const int frames = SimUnitFrames();
    const auto start = std::chrono::steady_clock::now();
    int playing = s.soundGeneration == generation;
    for (int position = 0; playing && position < frames;) {
        position = frames - position > kStepFrames ? position + kStepFrames : frames;
        SimPublishStatus(s, SimUnitStatusAt(position));
        if (speed > 0.0) {
            double seconds = position / kFrameRate / speed;
            if (seconds > 1.0e9)
                seconds = 1.0e9;   /* about 30 years: "until stopped", without overflow */
            playing = AwaitTime(s, guard, generation,
                                start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                            std::chrono::duration<double>(seconds)));
        }
        if (playing)
            playing = AwaitReads(s, guard, generation, 2);
    }
    /* The image has ended: the unit hears silence. One more read makes
     * sure the monitor has finished with the last step it read. */
    if (playing) {
        SimUnitSilence();
        SimPublishStatus(s, kStatusIdle);
        playing = AwaitReads(s, guard, generation, 1);
    }
    s.playingSync--;
    if (!playing && keptIndex)
        s.played[keptIndex - 1].stopped = 1;
    guard.unlock();
    SimCallHook(SIM_EVENT_BURST_END, burst);
    return 1;
}

int PlatformPlayLoop(const unsigned char* image, size_t size)
{
    if (SimServerPlayLoop(image, size))
        return 1;
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.soundGeneration++;
    s.looping = 1;
    if (s.keepPlayed)
        s.played.push_back(SimPlayed{std::vector<unsigned char>(image, image + size), 1, 0});
    /* A loop is heard as its steady state: the window at its end. */
    SimUnitHear(image, size);
    SimPublishStatus(s, SimUnitStatusAt(SimUnitFrames()));
    return 1;
}

void PlatformStopSound(void)
{
    if (SimServerStop())
        return;
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.soundGeneration++;
    s.looping = 0;
    s.stops++;
    SimUnitSilence();
    SimPublishStatus(s, kStatusIdle);
}
