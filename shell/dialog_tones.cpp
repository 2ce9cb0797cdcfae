/* dialog_tones.cpp: the calibration and selective-mode tones. */
#include "shell/dialog_tones.h"

#include "signal/tone.h"

// Builds looped dialog tones by placing one burst per channel; 22050 words are 11,025 stereo
// frames, so the right channel starts at 0.25 s.
void BuildCalibrationTone1k(void)
{
    const int32_t n = BurstLength(1000, 250);
    BuildTwoTone(1000, 16384, 0.0f, 22050, n, 0, n, 0);
}

void BuildCalibrationTone50(void)
{
    const int32_t n = BurstLength(50, 12);
    BuildTwoTone(50, 16384, 0.0f, 22050, n, 0, n, 0);
}

int BuildSelectiveModeTone(int32_t freq, int selective)
{
    // Must come first: the choices below treat anything but 440 as 1000.
    if (freq != 440 && freq != 1000)
        return 0;
    const int32_t amplitude = freq == 440 ? 10000 : 7000;
    const int32_t delay = freq == 440 ? 64 : 28;   /* words: 32 or 14 frames */
    if (selective)
        BuildSelectiveTone(freq, amplitude, delay, 0);
    else
        BuildSelectiveTone(freq, amplitude, 0, delay);
    return 1;
}
