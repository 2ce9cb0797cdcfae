/* tone.cpp: the WAV images and the sine, two-tone, selective and fade
 * synthesis that fills ToneBuffer. */
#include "signal/tone.h"

#include <cmath>
#include <cstring>

#include "common/bytes.h"
#include "common/run_state.h"
#include "platform/platform.h"
#include "signal/numeric.h"
#include "signal/sine.h"

unsigned char ToneBuffer[WAVE_IMAGE_SIZE];
unsigned char SilenceBuffer[WAVE_IMAGE_SIZE];

const uint32_t waveHeader[11] = {
    0x46464952u,  /* "RIFF" */
    88236u,       /* RIFF chunk size: the image less 8 bytes */
    0x45564157u,  /* "WAVE" */
    0x20746D66u,  /* "fmt " */
    16u,          /* format chunk size */
    0x00020001u,  /* PCM (1), 2 channels */
    44100u,       /* frames per second */
    176400u,      /* bytes per second */
    0x00100004u,  /* block align 4, 16 bits per sample */
    0x61746164u,  /* "data" */
    88200u,       /* bytes of sample data */
};

static const int32_t lastWord = WAVE_DATA_WORDS - 1;

/* ===========================================================================
 * Images
 * ========================================================================= */

void CopyWaveHeader(unsigned char* image)
{
    for (int i = 0; i < 11; i++)
        StoreU32LE(image + 4 * i, waveHeader[i]);
}

int32_t toneSamplesWrapped;
int64_t toneWrappedPeak;

void ResetToneBuffer(void)
{
    std::memset(ToneBuffer, 0, sizeof ToneBuffer);
    CopyWaveHeader(ToneBuffer);
    toneSamplesWrapped = 0;
    toneWrappedPeak = 0;
}

void PrepareSilenceBuffer(void)
{
    std::memset(SilenceBuffer, 0, sizeof SilenceBuffer);
    CopyWaveHeader(SilenceBuffer);
}

int16_t ImageWord(const unsigned char* image, int32_t word)
{
    if (word < 0 || word > lastWord)
        return 0;
    return static_cast<int16_t>(LoadU16LE(image + WAVE_HEADER_SIZE + 2 * word));  /* two's complement */
}

/* Stores the low 16 bits of value as the sample at a word of ToneBuffer
 * that the caller has checked to lie inside the data area. */
static void StoreWord(int64_t word, int32_t value)
{
    if (value < -32768 || value > 32767) {
        const int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
        toneSamplesWrapped++;
        if (magnitude > toneWrappedPeak)
            toneWrappedPeak = magnitude;
    }
    StoreU16LE(ToneBuffer + WAVE_HEADER_SIZE + 2 * word, static_cast<uint16_t>(value));  /* the low 16 bits */
}

/* ===========================================================================
 * Synthesis
 * ========================================================================= */

int32_t BurstLength(int32_t freq, int32_t periods)
{
    if (freq <= 0)
        return 0;
    /* periods * 88,200 as 32-bit arithmetic gives it, wrapped rather than
     * undefined when a caller passes more than 24,347 periods. */
    const int32_t product =
        static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(periods) * 88200));
    return product / freq;
}

/* WriteSine on a 64-bit first word, so that rightStart + 1 cannot
 * overflow. */
static void WriteRun(int64_t firstWord, int32_t count, float calib, uint8_t hv)
{
    const int32_t samples = count / 2;
    if (samples <= 0 || firstWord > lastWord)
        return;
    /* Positions before word 0 are skipped one by one below; a run that
     * ends before word 0 has nothing to write at all. */
    if (firstWord + 2 * (static_cast<int64_t>(samples) - 1) < 0)
        return;

    if (calib == 0.0f)
        calib = 1.0f;
    const double pi = 3.141592653589793;
    const int32_t freq = runState.frequency.load();
    const double amplitude = runState.amplitude.load();
    const double gain = runState.hvGain;
    const float step = RoundToFloat(((pi * freq) * 2.0) / 44100.0);

    double phase = 0.0;
    for (int32_t k = 0; k < samples; k++) {
        const int64_t word = firstWord + 2 * static_cast<int64_t>(k);
        if (word > lastWord)
            break;
        if (word >= 0) {
            const float e = RoundToFloat((ToneSine(phase) * amplitude) / calib);
            const float v = hv ? RoundToFloat((static_cast<double>(e) * gain) / 1.2) : e;
            StoreWord(word, TruncToInt32(v));
        }
        phase = phase + step;
    }
}

int WriteSine(int32_t firstWord, int32_t count, float calib, uint8_t hv)
{
    WriteRun(firstWord, count, calib, hv);
    return 1;
}

int BuildTwoTone(int32_t freq, int32_t amplitude, float calib, int32_t rightStart,
                 int32_t rightCount, int32_t leftStart, int32_t leftCount, uint8_t hv)
{
    ResetToneBuffer();
    runState.amplitude.store(amplitude);
    runState.frequency.store(freq);
    WriteRun(leftStart, leftCount, calib, hv);
    WriteRun(static_cast<int64_t>(rightStart) + 1, rightCount, calib, hv);
    return 1;
}

int BuildSelectiveTone(int32_t freq, int32_t amplitude, int32_t rightStart, int32_t leftStart)
{
    ResetToneBuffer();
    runState.amplitude.store(amplitude);
    runState.frequency.store(freq);
    const int32_t n = BurstLength(freq, freq / 2);
    const float calib = runState.calib1k;
    WriteRun(leftStart, n, calib, 1);
    WriteRun(static_cast<int64_t>(rightStart) + 1, n, calib, 1);
    return 1;
}

/* Scales the sample at one word of ToneBuffer by gain, truncated toward
 * zero; a word outside the data area is left alone. */
static void ScaleWord(int64_t word, double gain)
{
    if (word < 0 || word > lastWord)
        return;
    const int16_t sample = ImageWord(ToneBuffer, static_cast<int32_t>(word));
    StoreWord(word, TruncToInt32(gain * sample));
}

void ApplyFades(int32_t freq, int32_t firstWord, int32_t count)
{
    if (freq <= 0 || freq > WAVE_RATE)
        return;
    const int32_t samples = count / 2;
    if (samples <= 0)
        return;
    const int32_t m = (WAVE_RATE / freq) * 2;  /* at least 2 for freq <= 44,100 */
    const float step = RoundToFloat(1.0 / m);

    double gain = 1.0 / m;
    for (int32_t j = 0; j < m; j++) {
        ScaleWord(static_cast<int64_t>(firstWord) + 2 * static_cast<int64_t>(j), gain);
        gain = gain + step;
    }

    const int64_t last = static_cast<int64_t>(firstWord) + 2 * (static_cast<int64_t>(samples) - 1);
    gain = 1.0 / m;
    for (int32_t j = 0; j < m; j++) {
        ScaleWord(last - 2 * static_cast<int64_t>(j), gain);
        gain = gain + step;
    }
}

/* ===========================================================================
 * Playback
 * ========================================================================= */

int PlayToneSync(void)
{
    return PlatformPlaySync(ToneBuffer, sizeof ToneBuffer);
}

int PlayToneLoop(void)
{
    return PlatformPlayLoop(ToneBuffer, sizeof ToneBuffer);
}

int PlaySilenceLoop(void)
{
    return PlatformPlayLoop(SilenceBuffer, sizeof SilenceBuffer);
}

void StopTone(void)
{
    PlatformStopSound();
}
