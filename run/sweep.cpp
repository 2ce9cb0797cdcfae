/* sweep.cpp: the characteristic and threshold sweeps, their stage tables
 * and the records they append to the result table. */
#include "run/sweep.h"

#include <cmath>

#include "common/result_table.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "run/monitor.h"
#include "run/port.h"
#include "run/sweep_tones.h"
#include "signal/numeric.h"
#include "signal/tone.h"

const int32_t sweepTable50[] = {
    150,
    50, 7000, 25000,
    0,
};

const int32_t sweepTable150[] = {
    100,
    150, 15000, 35000,
    251, 3000, 13000,   /* 251 Hz, not 250 */
    350, 1500, 7000,
    450, 100, 6000,
    0,
};

const int32_t sweepTable1k[] = {
    50,
    1000, 50, 3000,
    2000, 50, 3000,
    3000, 50, 3000,
    4000, 50, 3000,
    7000, 50, 3000,
    10000, 50, 3000,
    0,
};

/* The largest peak sample a burst may ask for. */
static const float kSampleLimit = 32768.0f;

void ClearTrips(void)
{
    runState.trip3Uo.store(0);
    runState.trip3UoNeg.store(0);
    runState.trip3UoPos.store(0);
    runState.trip3IoNeg.store(0);
    runState.trip3IoPos.store(0);
}

/* A latch divided by the amplifier's gain: the integer over the float in
 * double precision, cut toward zero. A quotient that is not a finite number
 * (a gain of 0, infinity or not-a-number) gives 0; a finite quotient beyond
 * the 32-bit range (a gain very close to 0) is held at the range's end, the
 * nearest value a record can hold. */
static int32_t LatchOverGain(int32_t latch, float gain)
{
    if (latch == 0)
        return 0;
    const double q = static_cast<double>(latch) / static_cast<double>(gain);
    if (!std::isfinite(q))
        return 0;
    if (q >= 2147483647.0)
        return INT32_MAX;
    if (q <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(q);
}

void AppendResult(uint8_t kind)
{
    if (runState.hvMode.load()) {
        runState.trip3IoPos.store(LatchOverGain(runState.trip3IoPos.load(), runState.hvGain));
        runState.trip3IoNeg.store(LatchOverGain(runState.trip3IoNeg.load(), runState.hvGain));
    }
    ResultRecord record;
    record.kind = kind;
    record.frequency = runState.frequency.load();
    record.trip3IoPos = runState.trip3IoPos.load();
    record.trip3IoNeg = runState.trip3IoNeg.load();
    record.trip3UoPos = runState.trip3UoPos.load();
    record.trip3UoNeg = runState.trip3UoNeg.load();
    record.trip3Uo = runState.trip3Uo.load();
    AppendResultRecord(&record);
}

/* Steps 2 to 5 of every burst: the port mark, RF_TONE, the synchronous
 * playback, and RF_TONE cleared in one step that returns the word as it
 * was, from which the caller takes its stop decisions. */
static uint32_t PlayBurst(void)
{
    PortWrite(PORT_STATUS, PORT_BURST_MARK);
    RunFlagsSet(RF_TONE);
    PlayToneSync();
    return RunFlagsEndBurst();
}

/* The overflow test: the peak sample asked for, as a float, must not exceed
 * 32,768. A quotient that is not a number passes, as the comparison does. */
static int BurstFits(double v)
{
    return !(RoundToFloat(v) > kSampleLimit);
}

/* The peak sample a burst of amplitude asks for, as the overflow test takes
 * it: a characteristic burst over the 1 kHz factor (through the amplifier:
 * times hvGain / 1.2), a threshold burst over the 50 Hz factor (through
 * the amplifier: times hvGain). */
static double CharacteristicPeak(int32_t amplitude, uint8_t hv)
{
    double v = amplitude / static_cast<double>(runState.calib1k);
    if (hv)
        v = v * runState.hvGain / 1.2;
    return v;
}

static double ThresholdPeak(int32_t amplitude, uint8_t hv)
{
    double v = amplitude / static_cast<double>(runState.calib50);
    if (hv)
        v = v * runState.hvGain;
    return v;
}

/* A factor a burst is divided or multiplied by gives a tone only when it is
 * a finite number above 0: at 0 the builders would play at a factor of 1
 * while the overflow test refuses the burst, and a gain of 0 is silence. */
static int FactorPlays(float factor)
{
    return std::isfinite(factor) && factor > 0.0f;
}

int SweepStageHasBurst(int stage)
{
    static const int32_t* const tables[3] = {sweepTable50, sweepTable150, sweepTable1k};
    static const int32_t thresholdStarts[2] = {12000, 6000};   /* the driver's ThresholdSweep calls */
    if (stage < 0 || stage > 4)
        return 0;
    const uint8_t hv = runState.hvMode.load();
    if (hv && !FactorPlays(runState.hvGain))
        return 0;
    if (stage >= 3)
        return FactorPlays(runState.calib50) &&
               BurstFits(ThresholdPeak(TruncToInt32(thresholdStarts[stage - 3] * SWEEP_RMS_TO_PEAK), hv));
    if (!FactorPlays(runState.calib1k))
        return 0;
    for (const int32_t* triplet = tables[stage] + 1; triplet[0] != 0; triplet += 3)
        if (BurstFits(CharacteristicPeak(triplet[1], hv)))
            return 1;
    return 0;
}

/* ===========================================================================
 * Threshold stages
 * ========================================================================= */

int ThresholdSweep(int32_t startRms, int32_t endRms, int32_t stepRms, int32_t leftCount)
{
    runState.frequency.store(50);
    runState.amplitude.store(TruncToInt32(startRms * SWEEP_RMS_TO_PEAK));
    runState.amplitudeEnd = TruncToInt32(endRms * SWEEP_RMS_TO_PEAK);
    runState.amplitudeStep = TruncToInt32(stepRms * SWEEP_RMS_TO_PEAK);
    RunFlagsClear(RF_TRIP_MASK);
    ClearTrips();

    for (;;) {
        if (!(RunFlagsLoad() & RF_RUNNING))
            break;
        const int32_t amplitude = runState.amplitude.load();
        const uint8_t hv = runState.hvMode.load();
        if (!BurstFits(ThresholdPeak(amplitude, hv)))
            break;

        char frequencyText[16];
        char amplitudeText[32];
        FormatText(frequencyText, sizeof frequencyText, "%d", runState.frequency.load());
        FormatText(amplitudeText, sizeof amplitudeText, "%5.0f", amplitude / SWEEP_RMS_TO_PEAK);
        SetStatus(nullptr, frequencyText, amplitudeText, runState.progress);

        BuildThresholdBurst(amplitude, leftCount, hv);
        const uint32_t kept = PlayBurst();
        if (kept & RF_TRIP_3UO)
            break;
        const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(amplitude) +
                                                  static_cast<uint32_t>(runState.amplitudeStep));
        runState.amplitude.store(next);
        if (next > runState.amplitudeEnd)
            break;
    }
    AppendResult(RESULT_KIND_THRESHOLD);
    PlatformSleep(100);
    return 1;
}

/* ===========================================================================
 * Characteristic stages
 * ========================================================================= */

/* The bursts of one table frequency, from the start amplitude until the
 * four outputs have tripped, the end is passed, a burst would overflow or
 * the run is stopped. */
static void SweepFrequency(void)
{
    for (;;) {
        const int32_t amplitude = runState.amplitude.load();
        const int32_t freq = runState.frequency.load();
        const uint8_t hv = runState.hvMode.load();
        if (!BurstFits(CharacteristicPeak(amplitude, hv)))
            return;

        char frequencyText[16];
        char amplitudeText[16];
        FormatText(frequencyText, sizeof frequencyText, "%d", freq);
        FormatText(amplitudeText, sizeof amplitudeText, "%d", amplitude);
        SetStatus(nullptr, frequencyText, amplitudeText, runState.progress);

        BuildCharacteristicBurst(freq, amplitude, hv);
        const uint32_t kept = PlayBurst();
        if ((kept & RF_TRIP4_MASK) == RF_TRIP4_MASK)
            return;
        const int32_t next = static_cast<int32_t>(static_cast<uint32_t>(amplitude) +
                                                  static_cast<uint32_t>(runState.amplitudeStep));
        runState.amplitude.store(next);
        if (next > runState.amplitudeEnd)
            return;
        if (!(kept & RF_RUNNING))
            return;
    }
}

int CharacteristicSweep(const int32_t* table)
{
    runState.amplitudeStep = table[0];
    for (const int32_t* triplet = table + 1;; triplet += 3) {
        if (triplet[0] == 0 || !(RunFlagsLoad() & RF_RUNNING))
            return 1;
        runState.frequency.store(triplet[0]);
        runState.amplitude.store(triplet[1]);
        runState.amplitudeEnd = triplet[2];
        runState.progress += 5;
        SetStatus(nullptr, "пауза", nullptr, -1);
        PlatformSleep(3000);
        ClearTrips();
        RunFlagsClear(RF_TRIP_MASK);
        SweepFrequency();
        AppendResult(RESULT_KIND_CHARACTERISTIC);
    }
}
