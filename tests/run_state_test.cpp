/* Tests of the run state's flags word. */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/run_state.h"

TEST(RunFlags, SetClearToggleReturnTheWordAsItWas)
{
    EXPECT_EQ(RunFlagsSet(RF_RUNNING | RF_TONE), 0u);
    EXPECT_EQ(RunFlagsLoad(), RF_RUNNING | RF_TONE);
    EXPECT_EQ(RunFlagsClear(RF_TONE), RF_RUNNING | RF_TONE);
    EXPECT_EQ(RunFlagsLoad(), uint32_t(RF_RUNNING));
    EXPECT_EQ(RunFlagsToggle(RF_STAGE_HF50), uint32_t(RF_RUNNING));
    EXPECT_EQ(RunFlagsToggle(RF_STAGE_HF50), RF_RUNNING | RF_STAGE_HF50);
    EXPECT_EQ(RunFlagsLoad(), uint32_t(RF_RUNNING));
}

TEST(RunFlags, EndOfBurstClearsToneAndReturnsTripsSetDuringTheBurst)
{
    RunFlagsSet(RF_RUNNING | RF_STAGE_HF1K);
    RunFlagsSet(RF_TONE);
    RunFlagsSet(RF_TRIP_3IO_NEG | RF_TRIP_3UO);   /* the monitor, during the burst */
    uint32_t kept = RunFlagsEndBurst();
    EXPECT_EQ(kept, RF_RUNNING | RF_STAGE_HF1K | RF_TONE | RF_TRIP_3IO_NEG | RF_TRIP_3UO);
    EXPECT_EQ(RunFlagsLoad(), RF_RUNNING | RF_STAGE_HF1K | RF_TRIP_3IO_NEG | RF_TRIP_3UO);
    /* A second end of burst finds the tone bit already clear. */
    EXPECT_EQ(RunFlagsEndBurst() & RF_TONE, 0u);
}

TEST(RunFlags, ClearingTheTripMaskLeavesStagesAndArchive)
{
    RunFlagsSet(RF_RUNNING | RF_STAGE_LF12 | RF_ARCHIVE | RF_TRIP_MASK | RF_FMT_TXT);
    RunFlagsClear(RF_TRIP_MASK);
    EXPECT_EQ(RunFlagsLoad(), RF_RUNNING | RF_STAGE_LF12 | RF_ARCHIVE | RF_FMT_TXT);
    RunFlagsClear(RF_RUNNING);   /* an operator's stop */
    EXPECT_EQ(RunFlagsLoad(), RF_STAGE_LF12 | RF_ARCHIVE | RF_FMT_TXT);
}

TEST(RunFlags, CheckboxIdsMapToTheirBits)
{
    const struct { int id; uint32_t bit; } rows[] = {
        {7001, RF_STAGE_HF50}, {7002, RF_STAGE_HF150}, {7003, RF_STAGE_HF1K},
        {7004, RF_STAGE_LF12}, {7005, RF_STAGE_LF6SEL}, {7006, RF_STAGE_TIMING},
        {7007, RF_ARCHIVE},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RunFlagOfCheckbox(row.id), row.bit) << row.id;
}

/* Three threads change disjoint bits of the word at once, as the UI, the
 * driver and the monitor do; no change may be lost. Run under
 * ThreadSanitizer in CI. */
TEST(RunFlags, ConcurrentChangesAreNeverLost)
{
    const int rounds = 20000;
    std::thread monitor([&] {
        for (int i = 0; i < rounds; i++) {
            RunFlagsSet(RF_TRIP_3UO);
            RunFlagsClear(RF_TRIP_3UO);
        }
        RunFlagsSet(RF_TRIP_3IO_POS);
    });
    std::thread driver([&] {
        for (int i = 0; i < rounds; i++) {
            RunFlagsSet(RF_TONE);
            RunFlagsEndBurst();
        }
    });
    std::thread ui([&] {
        for (int i = 0; i < rounds + 1; i++)   /* odd: the bit ends set */
            RunFlagsToggle(RF_STAGE_HF150);
    });
    monitor.join();
    driver.join();
    ui.join();
    EXPECT_EQ(RunFlagsLoad(), RF_TRIP_3IO_POS | RF_STAGE_HF150);
}

TEST(RunFlags, ResetPutsEveryFieldBackToZero)
{
    RunFlagsSet(RF_RUNNING);
    runState.amplitude = 5;
    runState.calib1k = 2.0f;
    runState.runClock.year = 2026;
    ResetRunState();
    EXPECT_EQ(RunFlagsLoad(), 0u);
    EXPECT_EQ(runState.amplitude.load(), 0);
    EXPECT_EQ(runState.calib1k, 0.0f);
    EXPECT_EQ(runState.runClock.year, 0);
}
