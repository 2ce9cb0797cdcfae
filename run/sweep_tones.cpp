/* sweep_tones.cpp: the characteristic and threshold bursts. */
#include "run/sweep_tones.h"

#include "common/run_state.h"
#include "signal/tone.h"

void BuildCharacteristicBurst(int32_t freq, int32_t amplitude, uint8_t hv)
{
    const int32_t n = BurstLength(freq, freq / 4);
    BuildTwoTone(freq, amplitude, runState.calib1k, 22050, n, 0, n, hv);
    ApplyFades(freq, 22051, n);   /* the right run's first sample */
    ApplyFades(freq, 0, n);
}

void BuildThresholdBurst(int32_t amplitude, int32_t leftCount, uint8_t hv)
{
    BuildTwoTone(50, amplitude, runState.calib50, 882, 43218, 0, leftCount, hv);
}
