/* sweep.h: the sensitivity sweeps (stages 1 to 5), their stage tables and
 * the result records they append. The sweeps run on the driver thread. */
#ifndef TELV_SWEEP_H
#define TELV_SWEEP_H

#include <cstdint>

/* A stage table: the amplitude step, then (frequency, start, end) triplets
 * of peak amplitudes in calibration units; a frequency of 0 ends it. */
extern const int32_t sweepTable50[];
extern const int32_t sweepTable150[];
extern const int32_t sweepTable1k[];

/* The RMS-to-peak factor of the threshold stages (a decimal, not the full
 * square root of 2). */
#define SWEEP_RMS_TO_PEAK 1.414213562373

/* Sets the five latches to 0; runFlags is left alone. */
void ClearTrips(void);

/* Appends one record of kind (1 characteristic, 2 threshold) built from the
 * run state: in high-voltage mode trip3IoPos and trip3IoNeg are first
 * divided by hvGain in place (a latch of 0, or a quotient that is not a
 * finite number, gives 0; a finite quotient beyond the 32-bit range is held
 * at the range's end). */
void AppendResult(uint8_t kind);

/* One threshold stage (4 or 5): 50 Hz from startRms to endRms by stepRms
 * (RMS values, turned to peaks), the left channel leftCount words long,
 * until 3Uo trips. Appends one kind-2 record, sleeps 100 ms. Returns 1. */
int ThresholdSweep(int32_t startRms, int32_t endRms, int32_t stepRms, int32_t leftCount);

/* One characteristic stage (1 to 3): at each frequency of table, a 3 s
 * pause, then bursts from start to end until the four outputs 3Io+, 3Io-,
 * 3Uo+ and 3Uo- have tripped; one kind-1 record per frequency. Returns 1. */
int CharacteristicSweep(const int32_t* table);

/* 1 when stage (0 to 4: stages 1 to 5) can play a burst with the
 * calibration factors and the amplifier switch as they stand: the factors
 * its bursts use (calib1k for stages 1 to 3, calib50 for 4 and 5, and
 * hvGain with the amplifier) are finite and above 0, and the first burst
 * of one of its frequencies passes the overflow test. 0 otherwise: the
 * sweep would play nothing, or silence, and record dashes for a unit it
 * never drove. */
int SweepStageHasBurst(int stage);

#endif
