/* Tests of the WAV images and the tone synthesis: header bytes, burst
 * lengths, sine runs, the callers' tones, fades, and the edges (cut runs,
 * counts below 2, factor 0, wrapped and undefined sample values). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "common/run_state.h"
#include "platform/sim/bench_sim.h"
#include "signal/tone.h"

namespace {

enum { LEFT = 0, RIGHT = 1 };

/* The sample of one channel at one frame of ToneBuffer. */
int Sample(int channel, int frame)
{
    return ImageWord(ToneBuffer, 2 * frame + channel);
}

/* The samples of a sine run as this test computes them on its own: float
 * phase step, double phase, float sample (and float amplifier scaling),
 * truncation, 16-bit wrap. Valid for sample values inside the 32-bit range,
 * which is all these tests use. */
std::vector<int> ExpectedRun(int freq, int amplitude, float calib, int hv, float hvGain, int samples)
{
    if (calib == 0.0f)
        calib = 1.0f;
    const float step = static_cast<float>(3.141592653589793 * freq * 2 / 44100.0);
    std::vector<int> out;
    double phase = 0.0;
    for (int k = 0; k < samples; k++) {
        float e = static_cast<float>(std::sin(phase) * amplitude / calib);
        float v = hv ? static_cast<float>(static_cast<double>(e) * hvGain / 1.2) : e;
        int32_t t = static_cast<int32_t>(v);
        out.push_back(static_cast<int16_t>(static_cast<uint16_t>(t)));
        phase += step;
    }
    return out;
}

/* Checks every frame of one channel: the run's samples from firstFrame on,
 * silence everywhere else. */
void ExpectChannel(int channel, int firstFrame, const std::vector<int>& run, const char* what)
{
    int bad = 0;
    for (int f = 0; f < WAVE_FRAMES && bad < 5; f++) {
        long k = static_cast<long>(f) - firstFrame;
        int want = (k >= 0 && k < static_cast<long>(run.size())) ? run[k] : 0;
        if (Sample(channel, f) != want) {
            ADD_FAILURE() << what << ": channel " << channel << " frame " << f << " is "
                          << Sample(channel, f) << ", expected " << want;
            bad++;
        }
    }
}

/* Checks that the data area is all zero and the header intact. */
void ExpectSilentImage(const char* what)
{
    unsigned char fresh[WAVE_IMAGE_SIZE] = {};
    CopyWaveHeader(fresh);
    EXPECT_EQ(std::memcmp(ToneBuffer, fresh, WAVE_IMAGE_SIZE), 0) << what;
}

void SetTone(int freq, int amplitude)
{
    runState.frequency = freq;
    runState.amplitude = amplitude;
}

void Unity()
{
    runState.calib1k = 1.0f;
    runState.calib50 = 1.0f;
    runState.hvGain = 1.0f;
}

}  // namespace

/* ===========================================================================
 * Images
 * ========================================================================= */

TEST(WaveImage, HeaderBytesOfBothImages)
{
    static const struct {
        int offset, size;
        uint32_t value;
    } fields[] = {
        {0, 4, 0x46464952u},   /* "RIFF" */
        {4, 4, 88236},
        {8, 4, 0x45564157u},   /* "WAVE" */
        {12, 4, 0x20746D66u},  /* "fmt " */
        {16, 4, 16},
        {20, 2, 1},            /* PCM */
        {22, 2, 2},            /* channels */
        {24, 4, 44100},
        {28, 4, 176400},
        {32, 2, 4},            /* block align */
        {34, 2, 16},           /* bits per sample */
        {36, 4, 0x61746164u},  /* "data" */
        {40, 4, 88200},
    };
    std::memset(ToneBuffer, 0xA5, sizeof ToneBuffer);
    std::memset(SilenceBuffer, 0x5A, sizeof SilenceBuffer);
    ResetToneBuffer();
    PrepareSilenceBuffer();
    EXPECT_EQ(sizeof ToneBuffer, 88244u);
    EXPECT_EQ(sizeof SilenceBuffer, 88244u);
    EXPECT_EQ(std::memcmp(ToneBuffer, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(ToneBuffer + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(std::memcmp(ToneBuffer + 36, "data", 4), 0);
    for (const unsigned char* image : {static_cast<const unsigned char*>(ToneBuffer),
                                       static_cast<const unsigned char*>(SilenceBuffer)}) {
        for (const auto& field : fields) {
            uint32_t value = 0;
            for (int i = field.size - 1; i >= 0; i--)
                value = (value << 8) | image[field.offset + i];
            EXPECT_EQ(value, field.value) << "offset " << field.offset;
        }
        int nonZero = 0;
        for (int i = WAVE_HEADER_SIZE; i < WAVE_IMAGE_SIZE; i++)
            nonZero += image[i] != 0;
        EXPECT_EQ(nonZero, 0) << "the data area starts all zero";
    }
}

TEST(WaveImage, ImageWordReadsLittleEndianSamplesInsideTheDataArea)
{
    ResetToneBuffer();
    ToneBuffer[44] = 0x34;
    ToneBuffer[45] = 0x12;
    ToneBuffer[88242] = 0x00;
    ToneBuffer[88243] = 0x80;
    EXPECT_EQ(ImageWord(ToneBuffer, 0), 0x1234);
    EXPECT_EQ(ImageWord(ToneBuffer, 44099), -32768);
    EXPECT_EQ(ImageWord(ToneBuffer, -1), 0);
    EXPECT_EQ(ImageWord(ToneBuffer, 44100), 0);
}

TEST(WaveImage, PlaybackWrappersHandTheImagesToTheSoundCard)
{
    SimKeepPlayed(1);
    Unity();
    BuildTwoTone(1000, 16384, 0.0f, 22050, 22050, 0, 22050, 0);
    PrepareSilenceBuffer();
    EXPECT_EQ(PlayToneSync(), 1);
    EXPECT_EQ(PlayToneLoop(), 1);
    EXPECT_EQ(SimLooping(), 1);
    EXPECT_EQ(PlaySilenceLoop(), 1);
    int stops = SimStopCount();
    StopTone();
    EXPECT_EQ(SimStopCount(), stops + 1);
    EXPECT_EQ(SimLooping(), 0);

    const std::vector<SimPlayed>& played = SimPlayedImages();
    ASSERT_EQ(played.size(), 3u);
    EXPECT_EQ(played[0].looped, 0);
    EXPECT_EQ(played[1].looped, 1);
    EXPECT_EQ(played[2].looped, 1);
    for (int i = 0; i < 2; i++)
        EXPECT_TRUE(played[i].image == std::vector<unsigned char>(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE));
    EXPECT_TRUE(played[2].image == std::vector<unsigned char>(SilenceBuffer, SilenceBuffer + WAVE_IMAGE_SIZE));
}

/* ===========================================================================
 * BurstLength
 * ========================================================================= */

TEST(BurstLength, CallersLengthsAndTheEdges)
{
    static const struct {
        int32_t freq, periods, words;
    } rows[] = {
        {251, 62, 21786},     /* remainder 114 of 5,468,400 / 251 dropped */
        {1000, 250, 22050},   /* 1 kHz calibration */
        {50, 12, 21168},      /* 50 Hz calibration, 50 Hz characteristic */
        {440, 220, 44100},    /* selective mode */
        {1000, 500, 44100},
        {150, 37, 21756},
        {350, 87, 21924},
        {450, 112, 21952},
        {2000, 500, 22050},
        {10000, 2500, 22050},
        /* No division by zero or by a negative frequency: no run. */
        {0, 12, 0},
        {-50, 12, 0},
        {INT32_MIN, 1, 0},
        /* Negative periods give a negative length, which writes nothing. */
        {50, -12, -21168},
        /* Beyond 24,347 periods the product wraps as 32-bit arithmetic
         * gives it: 24,348 * 88,200 = 2,147,493,600 - 2^32. */
        {1, 24348, -2147473696},
        {44100, 0, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(BurstLength(row.freq, row.periods), row.words) << row.freq << " Hz, " << row.periods;
}

/* ===========================================================================
 * WriteSine
 * ========================================================================= */

TEST(WriteSine, FirstSamplesOfTheOneKilohertzCalibrationTone)
{
    BuildTwoTone(1000, 16384, 0.0f, 22050, BurstLength(1000, 250), 0, BurstLength(1000, 250), 0);
    /* The fifth is 8,839, not 8,840: 8,839.999 is truncated. */
    const int first[] = {0, 2326, 4605, 6791, 8839, 10709};
    for (int f = 0; f < 6; f++) {
        EXPECT_EQ(Sample(LEFT, f), first[f]) << "left frame " << f;
        EXPECT_EQ(Sample(RIGHT, 11025 + f), first[f]) << "right frame " << 11025 + f;
    }
    /* First quarter second only on the left, second only on the right. */
    std::vector<int> run = ExpectedRun(1000, 16384, 1.0f, 0, 0.0f, 11025);
    ExpectChannel(LEFT, 0, run, "1 kHz calibration");
    ExpectChannel(RIGHT, 11025, run, "1 kHz calibration");
    EXPECT_EQ(runState.frequency.load(), 1000);
    EXPECT_EQ(runState.amplitude.load(), 16384);
}

TEST(WriteSine, RunsAreCutAtTheEndOfTheirChannel)
{
    SetTone(50, 16384);

    /* 43,218 words from word 883: 21,609 right samples, frames 441 to
     * 22,049, the last one on the last frame. */
    ResetToneBuffer();
    EXPECT_EQ(WriteSine(883, 43218, 1.0f, 0), 1);
    std::vector<int> right = ExpectedRun(50, 16384, 1.0f, 0, 0.0f, 21609);
    ExpectChannel(RIGHT, 441, right, "threshold right run");
    ExpectChannel(LEFT, 0, {}, "threshold right run");
    EXPECT_NE(Sample(RIGHT, 22049), 0);
    EXPECT_EQ(Sample(RIGHT, 22049), right.back());

    /* 88,200 words from word 0: 22,050 left samples, not 44,100. */
    ResetToneBuffer();
    WriteSine(0, 88200, 1.0f, 0);
    ExpectChannel(LEFT, 0, ExpectedRun(50, 16384, 1.0f, 0, 0.0f, 22050), "whole left channel");
    ExpectChannel(RIGHT, 0, {}, "whole left channel");

    /* A run starting on the last frame writes that one sample only. */
    ResetToneBuffer();
    WriteSine(44097, 6, 1.0f, 0);
    EXPECT_EQ(Sample(RIGHT, 22048), 0);   /* phase 0 */
    EXPECT_EQ(Sample(RIGHT, 22049), ExpectedRun(50, 16384, 1.0f, 0, 0.0f, 2)[1]);
}

TEST(WriteSine, NothingIsWrittenOutsideTheDataArea)
{
    SetTone(1000, 16384);
    static const struct {
        int32_t firstWord, count;
    } none[] = {
        {0, 0}, {0, 1}, {1, 1}, {0, -2}, {0, INT32_MIN}, {22051, -1},
        {44100, 100}, {INT32_MAX, INT32_MAX}, {-100, 100}, {-2, 2},
        {INT32_MIN, 2}, {INT32_MIN, 1000},
    };
    for (const auto& row : none) {
        ResetToneBuffer();
        EXPECT_EQ(WriteSine(row.firstWord, row.count, 1.0f, 0), 1);
        ExpectSilentImage("a run with no sample inside the data area");
    }

    /* A run placed before word 0 writes only its part inside the data
     * area, with the phase it has there: samples 5 to 14 at words 0..18. */
    ResetToneBuffer();
    WriteSine(-10, 30, 1.0f, 0);
    std::vector<int> run = ExpectedRun(1000, 16384, 1.0f, 0, 0.0f, 15);
    ExpectChannel(LEFT, 0, std::vector<int>(run.begin() + 5, run.end()), "run from word -10");
    ExpectChannel(RIGHT, 0, {}, "run from word -10");
    unsigned char header[WAVE_HEADER_SIZE];
    CopyWaveHeader(header);
    EXPECT_EQ(std::memcmp(ToneBuffer, header, WAVE_HEADER_SIZE), 0);
}

TEST(WriteSine, FactorZeroIsUsedAsOne)
{
    SetTone(1000, 12345);
    ResetToneBuffer();
    WriteSine(0, 44100, 0.0f, 0);
    WriteSine(1, 44100, 0.0f, 0);
    std::vector<unsigned char> zero(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE);
    ResetToneBuffer();
    WriteSine(0, 44100, 1.0f, 0);
    WriteSine(1, 44100, 1.0f, 0);
    EXPECT_TRUE(zero == std::vector<unsigned char>(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE));
    EXPECT_EQ(Sample(LEFT, 1), ExpectedRun(1000, 12345, 1.0f, 0, 0.0f, 2)[1]);
}

TEST(WriteSine, AmplifierScalingRoundsTheFloatSampleTimesGainOverOnePointTwo)
{
    const float gains[] = {1.0f, 2.5f, 0.37f, 1.2f};
    const float calib = 20000.0f / 16384.0f;
    for (float gain : gains) {
        runState.hvGain = gain;
        SetTone(250, 9000);
        ResetToneBuffer();
        WriteSine(0, 2000, calib, 1);
        WriteSine(1, 2000, calib, 0);
        const float step = static_cast<float>(3.141592653589793 * 250 * 2 / 44100.0);
        double phase = 0.0;
        for (int k = 0; k < 1000; k++) {
            const float e = static_cast<float>(std::sin(phase) * 9000 / calib);
            const float v = static_cast<float>(static_cast<double>(e) * gain / 1.2);
            ASSERT_EQ(Sample(LEFT, k), static_cast<int32_t>(v)) << "gain " << gain << " sample " << k;
            ASSERT_EQ(Sample(RIGHT, k), static_cast<int32_t>(e)) << "no scaling, sample " << k;
            phase += step;
        }
    }
}

TEST(WriteSine, ValuesBeyondSixteenBitsWrap)
{
    /* Factor 1, amplitude 40000: the peak near sample 220 of 50 Hz is
     * stored as its low 16 bits. */
    SetTone(50, 40000);
    ResetToneBuffer();
    WriteSine(0, 882, 1.0f, 0);
    std::vector<int> run = ExpectedRun(50, 40000, 1.0f, 0, 0.0f, 441);
    ExpectChannel(LEFT, 0, run, "amplitude 40000");
    const float step = static_cast<float>(3.141592653589793 * 50 * 2 / 44100.0);
    double phase = 0.0;
    for (int k = 0; k < 220; k++)
        phase += step;
    const float peak = static_cast<float>(std::sin(phase) * 40000);
    EXPECT_GT(peak, 39990.0f);
    EXPECT_EQ(Sample(LEFT, 220), static_cast<int32_t>(peak) - 65536);
    EXPECT_LT(Sample(LEFT, 220), 0);
}

TEST(WriteSine, SampleValuesOutsideThirtyTwoBitsAreStoredAsZero)
{
    /* A quotient beyond the 32-bit range truncates to 0x80000000, whose low
     * 16 bits are 0; so do not-a-number and the infinities. */
    SetTone(50, INT32_MAX);
    ResetToneBuffer();
    WriteSine(0, 882, 1.0f / 16384.0f, 0);
    ExpectSilentImage("every sample beyond 2^31");

    const float gains[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
    for (float gain : gains) {
        runState.hvGain = gain;
        SetTone(50, 16384);
        ResetToneBuffer();
        WriteSine(0, 882, 1.0f, 1);
        ExpectSilentImage("amplifier gain not a finite number");
    }
    /* A factor of not-a-number gives not-a-number samples: silence. */
    SetTone(50, 16384);
    ResetToneBuffer();
    WriteSine(1, 882, std::numeric_limits<float>::quiet_NaN(), 0);
    ExpectSilentImage("factor not a number");
}

/* ===========================================================================
 * The callers' tones
 * ========================================================================= */

TEST(BuildTwoTone, TheCallersTones)
{
    Unity();
    runState.hvGain = 1.5f;
    const float calib = 23000.0f / 16384.0f;
    const int n50 = BurstLength(50, 12);
    const int n150 = BurstLength(150, 37);
    static const struct Row {
        const char* what;
        int freq, amplitude;
        float calib;
        int rightStart, rightCount, leftStart, leftCount, hv;
        int leftFrame, leftSamples, rightFrame, rightSamples;
    } rows[] = {
        {"50 Hz calibration", 50, 16384, 0.0f, 22050, n50, 0, n50, 0, 0, 10584, 11025, 10584},
        {"threshold, stage 4", 50, 16970, calib, 882, 43218, 0, 0, 0, 0, 0, 441, 21609},
        {"threshold, stage 5, hv", 50, 8485, calib, 882, 43218, 0, 88200, 1, 0, 22050, 441, 21609},
        {"characteristic 150 Hz", 150, 15000, calib, 22050, n150, 0, n150, 0, 0, 10878, 11025, 10878},
        {"characteristic 150 Hz, hv", 150, 15000, calib, 22050, n150, 0, n150, 1, 0, 10878, 11025, 10878},
    };
    for (const Row& row : rows) {
        BuildTwoTone(row.freq, row.amplitude, row.calib, row.rightStart, row.rightCount, row.leftStart,
                     row.leftCount, static_cast<uint8_t>(row.hv));
        EXPECT_EQ(runState.frequency.load(), row.freq) << row.what;
        EXPECT_EQ(runState.amplitude.load(), row.amplitude) << row.what;
        ExpectChannel(LEFT, row.leftFrame,
                      ExpectedRun(row.freq, row.amplitude, row.calib, row.hv, 1.5f, row.leftSamples), row.what);
        ExpectChannel(RIGHT, row.rightFrame,
                      ExpectedRun(row.freq, row.amplitude, row.calib, row.hv, 1.5f, row.rightSamples), row.what);
    }
}

TEST(BuildTwoTone, EveryBuildStartsFromSilence)
{
    Unity();
    BuildTwoTone(50, 16384, 1.0f, 0, 88200, 0, 88200, 0);
    BuildTwoTone(1000, 100, 1.0f, 22050, 0, 0, 0, 0);
    ExpectSilentImage("a build with two empty runs");
    /* rightStart + 1 does not overflow. */
    BuildTwoTone(1000, 100, 1.0f, INT32_MAX, 100, INT32_MIN, 100, 0);
    ExpectSilentImage("runs far outside the data area");
}

TEST(BuildSelectiveTone, TheLaggingChannelStartsSilent)
{
    /* calib1k, never calib50, and always the amplifier gain: the peak is
     * amplitude / 1.25 * 1.5 / 1.2, the amplitude itself. */
    runState.calib1k = 1.25f;
    runState.calib50 = 0.5f;
    runState.hvGain = 1.5f;
    static const struct {
        int freq, amplitude, delay, selective;
    } rows[] = {
        {440, 10000, 64, 1},
        {440, 10000, 64, 0},
        {1000, 7000, 28, 1},
        {1000, 7000, 28, 0},
    };
    for (const auto& row : rows) {
        const int rightStart = row.selective ? row.delay : 0;
        const int leftStart = row.selective ? 0 : row.delay;
        BuildSelectiveTone(row.freq, row.amplitude, rightStart, leftStart);
        EXPECT_EQ(runState.frequency.load(), row.freq);
        EXPECT_EQ(runState.amplitude.load(), row.amplitude);
        /* Both runs are 22,050 samples, always scaled for the amplifier. */
        std::vector<int> run = ExpectedRun(row.freq, row.amplitude, 1.25f, 1, 1.5f, 22050);
        const int lagging = row.selective ? RIGHT : LEFT;
        const int leading = row.selective ? LEFT : RIGHT;
        ExpectChannel(leading, 0, run, "leading channel");
        ExpectChannel(lagging, row.delay / 2, run, "lagging channel, cut at the end");
        for (int f = 0; f < row.delay / 2; f++)
            EXPECT_EQ(Sample(lagging, f), 0) << "frame " << f;
        EXPECT_NE(Sample(lagging, row.delay / 2 + 1), 0);
        /* Peak about the amplitude. */
        int peak = 0;
        for (int f = 0; f < WAVE_FRAMES; f++)
            peak = std::max(peak, Sample(leading, f));
        EXPECT_NEAR(peak, row.amplitude, 2.0);
    }
    /* A factor of 0 is used as 1.0 here too. */
    runState.calib1k = 1.0f;
    BuildSelectiveTone(1000, 7000, 0, 28);
    std::vector<unsigned char> unity(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE);
    runState.calib1k = 0.0f;
    BuildSelectiveTone(1000, 7000, 0, 28);
    EXPECT_TRUE(unity == std::vector<unsigned char>(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE));
}

/* ===========================================================================
 * ApplyFades
 * ========================================================================= */

namespace {

/* The gain of the j-th sample of a fade of m samples, accumulated the way
 * the fade does it: exact 1 / m, plus the float 1 / m each sample. */
double FadeGain(int m, int j)
{
    const float step = static_cast<float>(1.0 / m);
    double g = 1.0 / m;
    for (int i = 0; i < j; i++)
        g += step;
    return g;
}

int Faded(int sample, int m, int j)
{
    return static_cast<int>(FadeGain(m, j) * sample);
}

/* Fills one channel of ToneBuffer with a constant sample value. */
void FillChannel(int channel, int value)
{
    ResetToneBuffer();
    for (int f = 0; f < WAVE_FRAMES; f++) {
        ToneBuffer[44 + 4 * f + 2 * channel] = static_cast<unsigned char>(value & 0xFF);
        ToneBuffer[45 + 4 * f + 2 * channel] = static_cast<unsigned char>((value >> 8) & 0xFF);
    }
}

}  // namespace

TEST(ApplyFades, OneKilohertzRunIsScaledOnlyAtItsEnds)
{
    /* A left channel full of tone; the fades go on its first 22,050 words
     * (frames 0 to 11,024), as on a characteristic burst's left run. */
    Unity();
    BuildTwoTone(1000, 16384, 1.0f, 0, 88200, 0, 88200, 0);
    std::vector<unsigned char> before(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE);
    auto Before = [&](int channel, int frame) { return ImageWord(before.data(), 2 * frame + channel); };
    ApplyFades(1000, 0, 22050);

    const double third = 1.0 / 88;
    EXPECT_EQ(Sample(LEFT, 0), 0);
    EXPECT_EQ(Sample(LEFT, 11024), static_cast<int>(third * Before(LEFT, 11024)));
    EXPECT_NE(Sample(LEFT, 11024), Before(LEFT, 11024));
    EXPECT_EQ(Sample(LEFT, 1), static_cast<int>(FadeGain(88, 1) * Before(LEFT, 1)));
    EXPECT_EQ(Sample(LEFT, 11023), static_cast<int>(FadeGain(88, 1) * Before(LEFT, 11023)));
    /* The 88th sample from either end is scaled by about 1. */
    for (int frame : {87, 10937}) {
        EXPECT_NEAR(FadeGain(88, 87), 1.0, 1e-6);
        EXPECT_EQ(Sample(LEFT, frame), Faded(Before(LEFT, frame), 88, 87)) << frame;
        EXPECT_NEAR(Sample(LEFT, frame), Before(LEFT, frame), 1.0) << frame;
    }
    /* Everything between the fades, the rest of the channel and the whole
     * right channel stay as they were. */
    for (int f = 0; f < WAVE_FRAMES; f++) {
        if (f >= 88 && f <= 10936) {
            ASSERT_EQ(Sample(LEFT, f), Before(LEFT, f)) << "between the fades, frame " << f;
        }
        if (f >= 11025) {
            ASSERT_EQ(Sample(LEFT, f), Before(LEFT, f)) << "after the run, frame " << f;
        }
        ASSERT_EQ(Sample(RIGHT, f), Before(RIGHT, f)) << "right channel, frame " << f;
    }
    EXPECT_EQ(std::memcmp(ToneBuffer, before.data(), WAVE_HEADER_SIZE), 0);
}

TEST(ApplyFades, CharacteristicBurstRightRunStartsAtWord22051)
{
    Unity();
    const int n = BurstLength(1000, 250);
    BuildTwoTone(1000, 3000, 1.0f, 22050, n, 0, n, 0);
    std::vector<unsigned char> before(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE);
    auto Before = [&](int channel, int frame) { return ImageWord(before.data(), 2 * frame + channel); };
    ApplyFades(1000, 22051, n);
    EXPECT_EQ(Sample(RIGHT, 22049), static_cast<int>(Before(RIGHT, 22049) / 88.0));
    EXPECT_EQ(Sample(RIGHT, 11026), Faded(Before(RIGHT, 11026), 88, 1));
    EXPECT_EQ(Sample(RIGHT, 11025 + 88), Before(RIGHT, 11025 + 88));
    for (int f = 0; f < WAVE_FRAMES; f++)
        ASSERT_EQ(Sample(LEFT, f), Before(LEFT, f)) << "left frame " << f;
}

TEST(ApplyFades, FadeLengthsOfTheStageFrequencies)
{
    static const struct {
        int freq, m;
    } rows[] = {
        {50, 1764}, {150, 588}, {251, 350}, {350, 252}, {450, 196}, {1000, 88},
        {2000, 44}, {3000, 28}, {4000, 22}, {7000, 12}, {10000, 8}, {44100, 2}, {30000, 2},
    };
    const int value = 20000;
    for (const auto& row : rows) {
        FillChannel(LEFT, value);
        ApplyFades(row.freq, 0, 44100);
        const int m = row.m;
        for (int j = 0; j < m; j++) {
            ASSERT_EQ(Sample(LEFT, j), Faded(value, m, j)) << row.freq << " Hz, fade-in " << j;
            ASSERT_EQ(Sample(LEFT, 22049 - j), Faded(value, m, j)) << row.freq << " Hz, fade-out " << j;
        }
        EXPECT_EQ(Sample(LEFT, 0), value / m) << row.freq;
        EXPECT_GE(Sample(LEFT, m - 1), value - 1) << row.freq;
        for (int f = m; f < 22050 - m; f++)
            ASSERT_EQ(Sample(LEFT, f), value) << row.freq << " Hz, frame " << f;
        for (int f = 0; f < WAVE_FRAMES; f++)
            ASSERT_EQ(Sample(RIGHT, f), 0);
    }
}

TEST(ApplyFades, OverlappingFadesScaleTwice)
{
    /* A run of 10 samples at 10 kHz (fades of 8): the fade-out scales the
     * fade-in's results again. */
    FillChannel(RIGHT, -12000);
    ApplyFades(10000, 1, 20);
    for (int k = 0; k < 10; k++) {
        int v = -12000;
        if (k < 8)
            v = Faded(v, 8, k);
        if (9 - k < 8)
            v = Faded(v, 8, 9 - k);
        EXPECT_EQ(Sample(RIGHT, k), v) << "sample " << k;
    }
    EXPECT_EQ(Sample(RIGHT, 10), -12000);
}

TEST(ApplyFades, NothingChangesWithoutAWholeFadeOrAnySample)
{
    static const struct {
        int32_t freq, firstWord, count;
    } rows[] = {
        {0, 0, 22050}, {-1000, 0, 22050}, {44101, 0, 22050}, {INT32_MAX, 0, 22050}, {INT32_MIN, 0, 22050},
        {1000, 0, 0}, {1000, 0, 1}, {1000, 22051, 1}, {1000, 0, -2}, {1000, 0, INT32_MIN},
        {50, 44100, 22050}, {50, INT32_MAX, INT32_MAX}, {50, INT32_MIN, 2},
    };
    FillChannel(LEFT, 30000);
    for (int f = 0; f < WAVE_FRAMES; f++)
        ToneBuffer[46 + 4 * f] = 0x11;   /* right channel 0x0011 */
    std::vector<unsigned char> before(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE);
    for (const auto& row : rows) {
        ApplyFades(row.freq, row.firstWord, row.count);
        EXPECT_TRUE(before == std::vector<unsigned char>(ToneBuffer, ToneBuffer + WAVE_IMAGE_SIZE))
            << row.freq << " Hz, word " << row.firstWord << ", count " << row.count;
    }
}

TEST(ApplyFades, PositionsOutsideTheDataAreaAreSkipped)
{
    /* A run from word -10 of 20 samples at 10 kHz: the fade-in's words -10
     * to -2 are skipped, its words 0, 2, 4 take gains 5, 6, 7; the fade-out
     * scales words 28 down to 14. The header stays intact. */
    FillChannel(LEFT, 8000);
    ApplyFades(10000, -10, 40);
    for (int k = 0; k < 20; k++) {
        const int word = -10 + 2 * k;
        if (word < 0)
            continue;
        int v = 8000;
        if (k < 8)
            v = Faded(v, 8, k);
        if (19 - k < 8)
            v = Faded(v, 8, 19 - k);
        EXPECT_EQ(ImageWord(ToneBuffer, word), v) << "word " << word;
    }
    EXPECT_EQ(Sample(LEFT, 15), 8000);
    unsigned char header[WAVE_HEADER_SIZE];
    CopyWaveHeader(header);
    EXPECT_EQ(std::memcmp(ToneBuffer, header, WAVE_HEADER_SIZE), 0);

    /* A run reaching past the end: only words up to 44,099 are scaled. */
    FillChannel(RIGHT, 8000);
    ApplyFades(10000, 44087, 40);   /* samples at frames 22043.. (7 inside) */
    for (int f = 22043; f < WAVE_FRAMES; f++)
        EXPECT_EQ(Sample(RIGHT, f), Faded(8000, 8, f - 22043)) << "frame " << f;
    EXPECT_EQ(Sample(RIGHT, 22042), 8000);
}
