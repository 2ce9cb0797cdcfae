/* Tests of the simulated bench itself: the sound card, the port, the
 * clock, the window feedback and the unit's description that the other
 * tests rely on. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/bench_sim.h"
#include "platform/sim/unit_model.h"
#include "signal/tone.h"

TEST(SimSoundCard, KeepsWhatItPlayedAndHowItWasPlayed)
{
    SimKeepPlayed(1);
    ResetToneBuffer();
    PlatformPlaySync(ToneBuffer, sizeof ToneBuffer);
    PrepareSilenceBuffer();
    PlatformPlayLoop(SilenceBuffer, sizeof SilenceBuffer);
    EXPECT_EQ(SimLooping(), 1);
    PlatformStopSound();
    EXPECT_EQ(SimLooping(), 0);
    EXPECT_EQ(SimStopCount(), 1);

    const std::vector<SimPlayed>& played = SimPlayedImages();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_EQ(played[0].looped, 0);
    EXPECT_EQ(played[0].stopped, 0);
    EXPECT_EQ(played[0].image.size(), sizeof ToneBuffer);
    EXPECT_EQ(played[1].looped, 1);
    EXPECT_EQ(std::memcmp(played[1].image.data(), SilenceBuffer, sizeof SilenceBuffer), 0);
}

/* At a speed that makes the half-second image last days, only a stop can
 * end the playback: the test does not depend on how fast anything runs. */
TEST(SimSoundCard, AStopEndsASynchronousPlaybackEarly)
{
    SimKeepPlayed(1);
    SimSetSpeed(1e-6);
    ResetToneBuffer();
    std::thread player([] { PlatformPlaySync(ToneBuffer, sizeof ToneBuffer); });
    while (SimPlayingSync() == 0)
        std::this_thread::yield();
    PlatformStopSound();
    player.join();
    ASSERT_EQ(SimPlayedImages().size(), 1u);
    EXPECT_EQ(SimPlayedImages()[0].stopped, 1);
    EXPECT_EQ(SimPlayingSync(), 0);
}

TEST(SimPort, StatusRegisterShowsNoOutputActiveAndWritesAreKept)
{
    ASSERT_EQ(PlatformLoadPortLibrary(), 1);
    EXPECT_EQ(PlatformPortIn(0x379) & 0xF8, 0x78);
    PlatformPortOut(0x379, 0x7F);
    int port = 0, value = 0;
    ASSERT_TRUE(SimLastPortWrite(&port, &value));
    EXPECT_EQ(port, 0x379);
    EXPECT_EQ(value, 0x7F);
    EXPECT_EQ(SimPortReads(), 1);
    EXPECT_EQ(SimPortWrites(), 1);
}

TEST(SimClock, PinnedClockAndProgramName)
{
    SystemTime pinned = {2026, 12, 2, 22, 4, 33, 53, 0};
    SimSetClock(&pinned);
    SystemTime now;
    PlatformLocalTime(&now);
    EXPECT_EQ(now.year, 2026);
    EXPECT_EQ(now.second, 53);
    SimSetClock(nullptr);
    PlatformLocalTime(&now);
    EXPECT_GE(now.year, 2024);

    SimSetModuleFileName("C:\\Bench\\tester.exe");
    char name[32];
    EXPECT_EQ(PlatformModuleFileName(name, sizeof name), 19);
    EXPECT_STREQ(name, "C:\\Bench\\tester.exe");
    char tiny[8];
    EXPECT_EQ(PlatformModuleFileName(tiny, sizeof tiny), 0) << "a cut name names another file";
    EXPECT_STREQ(tiny, "");
}

TEST(SimWindow, ControlsKeepWhatTheCoreSet)
{
    EXPECT_EQ(SimControlEnabled(5005), -1);
    PlatformEnableControl(5005, 1);
    PlatformSetControlText(5004, "Тестирование ТЕЛВ");
    EXPECT_EQ(SimControlEnabled(5005), 1);
    EXPECT_STREQ(SimControlText(5004), "Тестирование ТЕЛВ");
}

TEST(SimMemory, TheNthAllocationFailsOnPurpose)
{
    SimFailAllocation(2);
    void* first = PlatformAllocate(16);
    void* second = PlatformAllocate(16);
    void* third = PlatformAllocate(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    PlatformRelease(first);
    PlatformRelease(third);
}

/* A unit description without channel lines hears as the built-in unit
 * does: 3Io+ and 3Io- on the left channel, the three 3Uo outputs on the
 * right; a channel given moves its output alone. A square wave of 50 Hz
 * (441 samples each way) on one channel trips the outputs of that channel
 * only. */
TEST(SimUnit, OutputsWithoutAChannelHearTheBuiltInUnitsChannels)
{
    const char text[] = "[3Io+]\npickup = 50:500\n[3Io-]\npickup = 50:500\n[3Uo+]\npickup = 50:500\n"
                        "[3Uo-]\npickup = 50:500\n[3Uo]\npickup = 50:500\n";
    UnitDescription unit, builtIn;
    char error[UNIT_ERROR_SIZE] = "";
    ASSERT_EQ(UnitParse(text, sizeof text - 1, "unit.ini", &unit, error), 1) << error;
    UnitDefault(&builtIn);
    const int channels[UNIT_OUTPUTS] = {UNIT_LEFT, UNIT_LEFT, UNIT_RIGHT, UNIT_RIGHT, UNIT_RIGHT};
    for (int i = 0; i < UNIT_OUTPUTS; i++) {
        EXPECT_EQ(unit.outputs[i].channel, channels[i]) << unitOutputNames[i];
        EXPECT_EQ(builtIn.outputs[i].channel, channels[i]) << unitOutputNames[i] << " of the built-in unit";
    }
    const struct { int channel; uint8_t status; } heard[] = {
        {UNIT_LEFT, 0x78 ^ 0x40 ^ 0x80},           /* 3Io+, 3Io- */
        {UNIT_RIGHT, 0x78 ^ 0x20 ^ 0x10 ^ 0x08},   /* 3Uo+, 3Uo-, 3Uo */
    };
    for (const auto& h : heard) {
        std::vector<int16_t> frames(2 * UNIT_WINDOW, 0);
        for (int i = 0; i < UNIT_WINDOW; i++)
            frames[2 * static_cast<size_t>(i) + h.channel] = (i / 441) % 2 ? -1000 : 1000;
        EXPECT_EQ(UnitStatusAt(&unit, 0, frames.data(), UNIT_WINDOW, UNIT_WINDOW), h.status)
            << (h.channel == UNIT_LEFT ? "the left channel" : "the right channel");
    }
    const char moved[] = "[3Uo-]\nchannel = left\npickup = 50:500\n";
    ASSERT_EQ(UnitParse(moved, sizeof moved - 1, "unit.ini", &unit, error), 1) << error;
    for (int i = 0; i < UNIT_OUTPUTS; i++)
        EXPECT_EQ(unit.outputs[i].channel, i == UNIT_3UO_NEG ? UNIT_LEFT : channels[i]) << unitOutputNames[i];
}
