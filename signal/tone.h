/* tone.h: the two in-memory WAV images (ToneBuffer, SilenceBuffer) and the
 * tone synthesis that fills ToneBuffer.
 *
 * An image is a 44-byte RIFF/WAVE header and 22,050 stereo frames of signed
 * 16-bit little-endian samples: 0.5 s at 44,100 Hz. The synthesis counts
 * positions and lengths in words, the 16-bit sample slots of the data area:
 * word w is at bytes 44 + 2w and 45 + 2w of the image, frame f is word 2f
 * (left) and word 2f + 1 (right). The data area holds words 0 to 44,099; no
 * operation here writes outside it, whatever its arguments.
 *
 * Numbers: the phase step, the calibration factor, hvGain, every sample
 * value before truncation and the fade step are 32-bit floats; everything
 * in between is double precision; every conversion to an integer truncates
 * toward zero, and a stored sample keeps the low 16 bits of that integer.
 *
 * The builders run on their caller's thread (the driver's during sweeps,
 * the UI thread's in the dialogs); ToneBuffer has no lock, and a caller
 * rebuilds it only when nothing is playing it.
 */
#ifndef TELV_TONE_H
#define TELV_TONE_H

#include <cstdint>

enum {
    WAVE_IMAGE_SIZE  = 88244,   /* bytes of a whole image */
    WAVE_HEADER_SIZE = 44,      /* bytes of its header */
    WAVE_DATA_WORDS  = 44100,   /* 16-bit sample slots of the data area */
    WAVE_FRAMES      = 22050,   /* stereo frames, 0.5 s */
    WAVE_RATE        = 44100,   /* frames per second */
};

/* The tone that the sweeps and dialogs play; holds the last tone built. */
extern unsigned char ToneBuffer[WAVE_IMAGE_SIZE];

/* Half a second of silence that a run loops between its bursts. */
extern unsigned char SilenceBuffer[WAVE_IMAGE_SIZE];

/* The 44 header bytes of both images as eleven little-endian 32-bit words:
 * "RIFF", 88236, "WAVE", "fmt ", 16, PCM/2 channels, 44100, 176400,
 * align 4/16 bits, "data", 88200. Copy it with CopyWaveHeader, which lays
 * the words out little-endian on any host. */
extern const uint32_t waveHeader[11];

/* ---------------------------------------------------------------------------
 * Images
 * ------------------------------------------------------------------------- */

/* Writes the 44 bytes of waveHeader, little-endian, to image[0..43]. */
void CopyWaveHeader(unsigned char* image);

/* Zeroes all of ToneBuffer and writes the header: a silent image. */
void ResetToneBuffer(void);

/* The samples of ToneBuffer built since the last ResetToneBuffer whose
 * value lay past 16-bit full scale (-32768..32767), stored as their low 16
 * bits as the program plays them, and the largest magnitude among them. */
extern int32_t toneSamplesWrapped;
extern int64_t toneWrappedPeak;

/* Zeroes all of SilenceBuffer and writes the header (the test driver does
 * this at the start of every run). */
void PrepareSilenceBuffer(void);

/* The sample at word `word` of an image's data area, or 0 for a word
 * outside 0..44,099. For tests and tools that look at an image. */
int16_t ImageWord(const unsigned char* image, int32_t word);

/* ---------------------------------------------------------------------------
 * Synthesis
 * ------------------------------------------------------------------------- */

/* The length in words of `periods` periods of `freq` Hz:
 * periods * 88,200 / freq, the product wrapped to 32 bits as 32-bit
 * arithmetic gives it, the quotient truncated toward zero. A freq of 0 or
 * below gives 0, so a caller that writes a run of that length writes
 * nothing. Negative periods give a negative length (again: no run). */
int32_t BurstLength(int32_t freq, int32_t periods);

/* Writes one sine run of count / 2 samples into ToneBuffer, sample k at
 * word firstWord + 2k (even firstWord: left channel, odd: right), at
 * runState.frequency and peak runState.amplitude / calib; with hv non-zero
 * also scaled by runState.hvGain / 1.2. A calib of exactly 0 is used as 1.0.
 * The run starts at phase 0. Words beyond 44,099 are not written (the run
 * is cut at the end of its channel), nor are words below 0 (the run is
 * placed as asked and only its part inside the data area is written). A
 * count below 2 writes nothing. Returns 1. */
int WriteSine(int32_t firstWord, int32_t count, float calib, uint8_t hv);

/* A fresh ToneBuffer: ResetToneBuffer, runState.amplitude = amplitude,
 * runState.frequency = freq (both stay there after the build), then the
 * left run WriteSine(leftStart, leftCount, calib, hv) and the right run
 * WriteSine(rightStart + 1, rightCount, calib, hv). The starts are the even
 * first word of the run's first frame. Returns 1. */
int BuildTwoTone(int32_t freq, int32_t amplitude, float calib, int32_t rightStart,
                 int32_t rightCount, int32_t leftStart, int32_t leftCount, uint8_t hv);

/* The selective-mode tone: ResetToneBuffer, store amplitude and freq into
 * the run state, n = BurstLength(freq, freq / 2), then the left run
 * WriteSine(leftStart, n, calib1k, 1) and the right run
 * WriteSine(rightStart + 1, n, calib1k, 1): both always scaled by calib1k
 * and for the amplifier. A delayed run is cut at the end of the data area.
 * Returns 1. */
int BuildSelectiveTone(int32_t freq, int32_t amplitude, int32_t rightStart, int32_t leftStart);

/* Linear fade-in and fade-out over m = (44,100 / freq) * 2 samples at each
 * end of the run of count / 2 samples that starts at word firstWord. The
 * gain starts at exactly 1 / m and grows by the float 1 / m per sample; the
 * fade-in runs first, then the fade-out walks back from the run's last
 * sample. A scaled sample is trunc(gain * sample), its low 16 bits stored.
 * Positions outside the data area are skipped. Changes nothing when freq
 * is 0 or below or above 44,100 (no whole fade), or when the run holds no
 * sample (count below 2). */
void ApplyFades(int32_t freq, int32_t firstWord, int32_t count);

/* ---------------------------------------------------------------------------
 * Playback (over platform.h)
 * ------------------------------------------------------------------------- */

/* Plays ToneBuffer once and returns when it has played or a stop ended it.
 * Returns what the platform returns: 1 if it was played. */
int PlayToneSync(void);

/* Starts ToneBuffer looping (replacing any sound) and returns at once. The
 * caller leaves ToneBuffer alone until it stops or replaces the loop.
 * Returns 1 if the loop was started. */
int PlayToneLoop(void);

/* Starts SilenceBuffer looping, the same way. */
int PlaySilenceLoop(void);

/* Stops whatever the process is playing; a synchronous playback on another
 * thread returns early. */
void StopTone(void);

#endif
