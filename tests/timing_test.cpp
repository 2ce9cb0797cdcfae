/* Tests of the operating-time analysis: WindowPeak, Binarize, the eleven
 * results on small hand-made channels, the channel map, and the whole stage
 * on recording files (the sample recordings among them). */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "shell/settings.h"
#include "tests/test_support.h"

namespace {

/* Channel roles in the scenes below: AnalyseTiming(0, 1, 2, 3, 4, 5). */
enum { OZZ, OVZ1CH, OVZ2CH, OVZ31CH, OVZ4CH, OKNO };

/* Six channels of n samples; the reference quiet at 10, the others 0. */
struct Scene {
    int32_t n;
    std::vector<std::vector<int16_t>> ch;

    explicit Scene(int32_t samples) : n(samples), ch(6, std::vector<int16_t>(static_cast<size_t>(samples), 0))
    {
        for (auto& v : ch[OZZ])
            v = 10;
    }
    /* Sets [a, b) of a channel to level. */
    Scene& Fill(int c, int32_t a, int32_t b, int16_t level)
    {
        for (int32_t k = a; k < b; k++)
            ch[c][static_cast<size_t>(k)] = level;
        return *this;
    }
};

/* The eleven results as one line, for comparisons that name the result. */
std::string Results()
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "OVZ1=%d OVZ2=%d OVZ31=%d OVZ32=%d OVZ4=%d Okno=%d StartOZZ=%d EndOZZ=%d "
                  "StartOkno=%d StartOVZ4=%d EndOVZ2=%d",
                  OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno, StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2);
    return text;
}

std::string ResultsOf(int32_t ovz1, int32_t ovz2, int32_t ovz31, int32_t ovz32, int32_t ovz4, int32_t okno,
                      int32_t startOzz, int32_t endOzz, int32_t startOkno, int32_t startOvz4, int32_t endOvz2)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "OVZ1=%d OVZ2=%d OVZ31=%d OVZ32=%d OVZ4=%d Okno=%d StartOZZ=%d EndOZZ=%d "
                  "StartOkno=%d StartOVZ4=%d EndOVZ2=%d",
                  ovz1, ovz2, ovz31, ovz32, ovz4, okno, startOzz, endOzz, startOkno, startOvz4, endOvz2);
    return text;
}

const std::string kNothing = ResultsOf(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);

class Timing : public ::testing::Test {
protected:
    std::vector<int16_t> storage;

    void SetUp() override { ClearTimingResults(); }

    void TearDown() override
    {
        recording.samples = nullptr;
        CloseWorkFile();
        workFileExt[0] = '\0';
        workFile[0] = '\0';
    }

    /* Puts channel-major arrays into the recording, step in microseconds. */
    void Use(const std::vector<std::vector<int16_t>>& channels, float step = 100.0f)
    {
        storage.clear();
        for (const auto& c : channels)
            storage.insert(storage.end(), c.begin(), c.end());
        storage.push_back(0);
        recording.channels = static_cast<int32_t>(channels.size());
        recording.samplesPerChannel = channels.empty() ? 0 : static_cast<int32_t>(channels[0].size());
        recording.fStep = step;
        recording.samples = storage.data();
        recording.sampleBytes = static_cast<int32_t>(storage.size() * 2);
    }

    void Analyse(const Scene& scene, float step = 100.0f)
    {
        Use(scene.ch, step);
        ClearTimingResults();
        AnalyseTiming(OZZ, OVZ1CH, OVZ2CH, OVZ31CH, OVZ4CH, OKNO);
    }

    std::vector<int16_t> Channel(int c) const
    {
        const int16_t* p = recording.samples + static_cast<int64_t>(c) * recording.samplesPerChannel;
        return std::vector<int16_t>(p, p + recording.samplesPerChannel);
    }
};

}  // namespace

/* ===========================================================================
 * WindowPeak and Binarize
 * ========================================================================= */

TEST_F(Timing, WindowPeakCountsWindowSamples)
{
    std::vector<int16_t> ch(400, 1);
    ch[119] = 50;
    ch[120] = 90;
    ch[300] = -32768;
    Use({ch});
    const int16_t* p = recording.samples;
    const struct { float step; int ms; int32_t first; int32_t end; int peak; } rows[] = {
        {100.0f, 12, 0, 400, 50},      /* 120 samples: 0..119 */
        {99.0f, 12, 0, 400, 90},       /* 121.2 -> 121 samples */
        {100.0f, 12, 1, 400, 90},
        {100.0f, 25, 200, 400, 32768}, /* -32,768 has the largest magnitude */
        {100.0f, 12, 0, 100, 1},       /* never reaches end */
        {100.0f, 12, 400, 400, 0},     /* empty window */
        {100.0f, 12, 399, 400, 1},     /* at least the first sample */
        {20000.0f, 12, 0, 400, 32768}, /* count 0: no limit */
        {-100.0f, 12, 0, 400, 32768},  /* negative count: no limit */
        {0.0f, 12, 0, 400, 32768},     /* infinite count: no limit */
        {NAN, 12, 0, 400, 32768},
        {1e-30f, 12, 0, 400, 32768},   /* count beyond 32 bits */
    };
    for (const auto& row : rows) {
        recording.fStep = row.step;
        EXPECT_EQ(WindowPeak(p + row.first, row.ms, p + row.end), row.peak)
            << "step " << row.step << " first " << row.first << " end " << row.end;
    }
}

TEST_F(Timing, BinarizeAtTwoFifthsOfThePeak)
{
    const struct { std::vector<int16_t> in, out; } rows[] = {
        {{0, 40, 41, -41, 100, -40}, {0, 0, 1, 1, 1, 0}},       /* t = 40, strict */
        {{0, 1, 2, 3, 4, 5}, {0, 0, 0, 1, 1, 1}},                /* t = 10 / 5 = 2 */
        {{0, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1}},                /* t = 0 */
        {{2, 2, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}},                /* t = 4 / 5 = 0 */
        {{-32768, 13107, 13108, -13108, 32767, 0}, {1, 0, 1, 1, 1, 0}},  /* c 32,768, t 13,107 */
        {{-5, -5, -5, -5, -5, -5}, {1, 1, 1, 1, 1, 1}},          /* all equal and non-zero */
        {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},                /* all zero */
    };
    for (const auto& row : rows) {
        Use({std::vector<int16_t>(6, 7), row.in});
        EXPECT_EQ(Binarize(1), 1);
        EXPECT_EQ(Channel(1), row.out);
        EXPECT_EQ(Channel(0), std::vector<int16_t>(6, 7)) << "other channels untouched";
    }
    EXPECT_EQ(Binarize(2), 0) << "no such channel";
    EXPECT_EQ(Binarize(-1), 0);
}

/* ===========================================================================
 * The OZZ event
 * ========================================================================= */

TEST_F(Timing, OzzEventAndTheQuietWindow)
{
    /* 100 us: 12 ms = 120 samples, 25 ms = 250, 30 ms = 300. Quiet peak 10,
     * thr 20. Loud (500) from 1000 to 2499, quiet again, a bump of 80 at
     * 2600: the window at StartOZZ + 2000 = 3001 is quiet, p = 4001, the
     * quiet level 10 from there, thr2 79, so the bump is EndOZZ. */
    Scene s(6000);
    s.Fill(OZZ, 1000, 2500, 500).Fill(OZZ, 2600, 2601, -80);
    Analyse(s);
    EXPECT_EQ(StartOZZ, 1001);
    EXPECT_EQ(EndOZZ, 2600);

    /* A bump of 78 is below thr2: the last loud sample is EndOZZ. */
    s.Fill(OZZ, 2600, 2601, 78);
    Analyse(s);
    EXPECT_EQ(EndOZZ, 2499);

    /* A quiet level of 40 after the window (measured over 30 ms from 4001)
     * lifts thr2 to 109: the 80 bump no longer counts. */
    s.Fill(OZZ, 2600, 2601, 80).Fill(OZZ, 4100, 4101, 40);
    Analyse(s);
    EXPECT_EQ(EndOZZ, 2499);
    /* A window whose only loud sample is its first is loud. Loud at 1000
     * and 1001: StartOZZ 1001, the window at 1001 is loud by its first
     * sample, the one at 2001 quiet, p = 3001; the bump of 80 at 2500 lies
     * below p and is EndOZZ. */
    Scene t(6000);
    t.Fill(OZZ, 1000, 1002, 500).Fill(OZZ, 2500, 2501, 80);
    Analyse(t);
    EXPECT_EQ(StartOZZ, 1001);
    EXPECT_EQ(EndOZZ, 2500);
}

TEST_F(Timing, TheStrideOfTheQuietWindowSearchDecidesEndOzz)
{
    /* 100 us: 25 ms = 250 samples, 30 ms = 300. Quiet peak 10, thr 20.
     * Loud (500) from 500 to 3399: StartOZZ 501, the windows at 501, 1501
     * and 2501 are loud, the one at 3501 is quiet, so p = 4501. A brief
     * re-ignition at 4500 (500) lies between the quiet window and p, and a
     * bump of 100 at 4502 sets the quiet level: thr2 169, EndOZZ 4500. A
     * stride of 999 would measure the quiet level over the re-ignition
     * (thr2 569, EndOZZ 0); one of 1,001 would find the bump (4502). */
    Scene s(6000);
    s.Fill(OZZ, 500, 3400, 500).Fill(OZZ, 4500, 4501, 500).Fill(OZZ, 4502, 4503, 100);
    Analyse(s);
    EXPECT_EQ(StartOZZ, 501);
    EXPECT_EQ(EndOZZ, 4500);
}

namespace {

/* EndOZZ as the quiet-window search defines it, window by window with
 * WindowPeak (time proportional to windows x window length). */
int32_t EndOzzWindowByWindow(const int16_t* ch, int32_t n, int32_t startOzz, int32_t thr)
{
    int64_t p = startOzz;
    for (;;) {
        int32_t m = WindowPeak(ch + p, 25, ch + n);
        p += 1000;
        if (m <= thr || p >= n)
            break;
    }
    const int32_t thr2 = (p < n ? WindowPeak(ch + p, 30, ch + n) : 0) + 69;
    for (int64_t k = (p < n ? p : n) - 1; k >= 0; k--)
        if ((ch[k] < 0 ? -ch[k] : ch[k]) >= thr2)
            return static_cast<int32_t>(k);
    return 0;
}

}  // namespace

TEST_F(Timing, QuietWindowSearchAtEveryStep)
{
    /* Random bursts on the reference, at steps from far shorter than a
     * sample stride to far longer than a window: the same EndOZZ as the
     * window-by-window search. */
    std::mt19937 random(11);
    const float steps[] = {0.004f, 1.0f, 7.3f, 24.0f, 25.0f, 26.0f, 100.0f, 250.0f, 1e6f};
    int compared[9] = {};   /* scenes compared, by step */
    for (int round = 0; round < 40; round++) {
        Scene s(20000 + static_cast<int32_t>(random() % 5000));
        for (int b = 0; b < 12; b++) {
            int32_t a = static_cast<int32_t>(random() % static_cast<uint32_t>(s.n));
            int32_t len = 1 + static_cast<int32_t>(random() % 3000);
            s.Fill(OZZ, a, std::min(s.n, a + len), static_cast<int16_t>(20 + random() % 500));
        }
        for (int k = 0; k < 9; k++) {
            const float step = steps[k];
            Analyse(s, step);
            if (StartOZZ == 0)
                continue;
            const int32_t thr = 2 * WindowPeak(recording.samples, 12, recording.samples + s.n);
            EXPECT_EQ(EndOZZ, EndOzzWindowByWindow(recording.samples, s.n, StartOZZ, thr))
                << "round " << round << " step " << step;
            compared[k]++;
        }
    }
    /* A scene with no StartOZZ compares nothing. The steps from 7.3 us to
     * 250 us find one in 27 to 39 of the 40 scenes; at 0.004, 1 and 1e6 us
     * the searches' windows hardly fit a scene (the windows longer than the
     * recording have a test of their own). */
    for (int k = 2; k <= 7; k++)
        EXPECT_GE(compared[k], 25) << "scenes compared at step " << steps[k] << " of 40";
}

TEST_F(Timing, QuietWindowSearchWithWindowsLongerThanTheRecording)
{
    /* 0.004 us: 12 ms = 3,000,000 samples, 25 ms = 6,250,000. The
     * reference is silent for its first 12 ms and loud to the end of its
     * 4,000,000 samples: thr 0, StartOZZ 1, and every window from there
     * runs to the end and stays loud (4,000 of them), so p passes n and
     * EndOZZ is the last sample. */
    const int32_t n = 4000000;
    std::vector<std::vector<int16_t>> ch(6, std::vector<int16_t>(static_cast<size_t>(n), 0));
    std::fill(ch[OZZ].begin() + 3000000, ch[OZZ].end(), 100);
    Use(ch, 0.004f);
    AnalyseTiming(OZZ, OVZ1CH, OVZ2CH, OVZ31CH, OVZ4CH, OKNO);
    EXPECT_EQ(StartOZZ, 1);
    EXPECT_EQ(EndOZZ, n - 1);
}

TEST_F(Timing, OzzEdgeCases)
{
    {
        /* The first 12 ms are all zero: thr is 0 and sample 0 qualifies.
         * The first 25 ms window (from 1) is quiet too, so p is 1001, the
         * quiet level 0 and thr2 69: nothing below 1001 reaches it. */
        Scene s(3000);
        s.Fill(OZZ, 0, 3000, 0).Fill(OZZ, 1500, 1600, 300);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 1);
        EXPECT_EQ(EndOZZ, 0);
        s.Fill(OZZ, 900, 901, 69);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 1);
        EXPECT_EQ(EndOZZ, 900);
    }
    {
        /* Nothing reaches thr: nothing at all. */
        Scene s(3000);
        s.Fill(OZZ, 1000, 1500, 19).Fill(OVZ4CH, 100, 200, 100);
        Analyse(s);
        EXPECT_EQ(Results(), kNothing);
    }
    {
        /* Only the last sample reaches thr: nothing either. */
        Scene s(3000);
        s.Fill(OZZ, 2999, 3000, 20).Fill(OVZ4CH, 100, 200, 100);
        Analyse(s);
        EXPECT_EQ(Results(), kNothing);
    }
    {
        /* The last but one does: StartOZZ is the last sample. */
        Scene s(3000);
        s.Fill(OZZ, 2998, 2999, 20);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 2999);
    }
    {
        /* Loud to the end: p passes n, the quiet level is 0, thr2 69 and the
         * scan starts at the last sample. */
        Scene s(5000);
        s.Fill(OZZ, 1000, 5000, 69);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 1001);
        EXPECT_EQ(EndOZZ, 4999);
        s.Fill(OZZ, 4990, 5000, 68);
        Analyse(s);
        EXPECT_EQ(EndOZZ, 4989);
    }
    {
        /* No sample at or above thr2: EndOZZ 0, and OVZ32 and OVZ31 stay 0
         * although their channels are on from sample 0. */
        Scene s(3000);
        s.Fill(OZZ, 1000, 1200, 60).Fill(OVZ1CH, 0, 10, 100).Fill(OVZ31CH, 0, 10, 100);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 1001);
        EXPECT_EQ(EndOZZ, 0);
        EXPECT_EQ(OVZ32, 0);
        EXPECT_EQ(OVZ31, 0);
    }
    {
        /* -32,768 in the first 12 ms: thr 65,536, which no sample reaches
         * (a 16-bit threshold would have wrapped). */
        Scene s(3000);
        s.Fill(OZZ, 5, 6, -32768).Fill(OZZ, 1000, 2000, 32767);
        Analyse(s);
        EXPECT_EQ(Results(), kNothing);
    }
    {
        /* Empty and one-sample channels. */
        Scene s(1);
        s.Fill(OZZ, 0, 1, 0);
        Analyse(s);
        EXPECT_EQ(Results(), kNothing);
        Use({{}, {}, {}, {}, {}, {}});
        AnalyseTiming(0, 1, 2, 3, 4, 5);
        EXPECT_EQ(Results(), kNothing);
    }
}

/* ===========================================================================
 * The timed elements
 * ========================================================================= */

TEST_F(Timing, OknoPassesOverShortGaps)
{
    /* StartOZZ 1001, so the scan starts at 2002. Gaps of 0s below it, from
     * the top: a gap of `short` samples, then one of `next`. */
    const struct { int32_t shortGap, next, okno, startOkno; } rows[] = {
        {1, 20, 20, 1779},
        {4, 20, 20, 1779},   /* 4 is passed over */
        {5, 20, 5, 1894},    /* exactly 5 qualifies */
        {6, 20, 6, 1893},
    };
    for (const auto& row : rows) {
        Scene s(6000);
        s.Fill(OZZ, 1000, 1100, 500);
        /* 1s from 1000 to 2100, with the short gap ending at 1899 and the
         * long gap ending at 1799. */
        s.Fill(OKNO, 1000, 2100, 100);
        s.Fill(OKNO, 1900 - row.shortGap, 1900, 0);
        s.Fill(OKNO, 1800 - row.next, 1800, 0);
        Analyse(s);
        EXPECT_EQ(StartOZZ, 1001);
        EXPECT_EQ(Okno, row.okno) << "short gap " << row.shortGap;
        EXPECT_EQ(StartOkno, row.startOkno) << "short gap " << row.shortGap;
    }
}

TEST_F(Timing, OknoEdgeCases)
{
    {
        /* The start point 2 x StartOZZ lies past the end: the last sample. */
        Scene s(3000);
        s.Fill(OZZ, 2000, 2100, 500);      /* StartOZZ 2001, 2 x = 4002 */
        s.Fill(OKNO, 2900, 3000, 100);     /* on at the last sample */
        s.Fill(OKNO, 2800, 2890, 100);     /* gap 2890..2899 */
        Analyse(s);
        EXPECT_EQ(Okno, 10);
        EXPECT_EQ(StartOkno, 2889);
    }
    {
        /* Only short gaps, then 0s down to sample 0: Okno keeps the last
         * short gap with a 1 below it, StartOkno becomes 0. */
        Scene s(3000);
        s.Fill(OZZ, 1000, 1100, 500);
        s.Fill(OKNO, 1500, 2100, 100).Fill(OKNO, 1900, 1903, 0);
        Analyse(s);
        EXPECT_EQ(Okno, 3);
        EXPECT_EQ(StartOkno, 0);
    }
    {
        /* A run of 1s reaching down to sample 0 ends the search, whatever
         * sample 0 holds. */
        Scene s(3000);
        s.Fill(OZZ, 1000, 1100, 500);
        s.Fill(OKNO, 0, 2100, 100).Fill(OKNO, 1900, 1902, 0);
        Analyse(s);
        EXPECT_EQ(Okno, 2);
        EXPECT_EQ(StartOkno, 1899);
    }
    {
        /* An all-zero channel: nothing. */
        Scene s(3000);
        s.Fill(OZZ, 1000, 1100, 500);
        Analyse(s);
        EXPECT_EQ(Okno, 0);
        EXPECT_EQ(StartOkno, 0);
    }
}

TEST_F(Timing, Ovz2EndsAtOrBeforeEndOzz)
{
    /* StartOZZ 1001 (lo 500), EndOZZ 1999. */
    const struct { int32_t a, b; int32_t endOvz2, ovz2; } rows[] = {
        {1500, 1800, 1799, 300},
        {1500, 2100, 1999, 500},   /* on at EndOZZ: the run ends there */
        {1999, 2000, 1999, 1},
        {2000, 2100, 0, 0},        /* after EndOZZ */
        {400, 1800, 1799, 0},      /* reaches down to lo: length not found */
        {501, 1800, 1799, 0},      /* the only 0 below is lo itself, which is excluded */
        {502, 1800, 1799, 1298},
        {200, 501, 0, 0},          /* ends at 500 = lo: not above lo */
        {200, 502, 501, 0},
    };
    for (const auto& row : rows) {
        Scene s(8000);
        s.Fill(OZZ, 1000, 2000, 500);
        s.Fill(OVZ2CH, row.a, row.b, 100);
        Analyse(s);
        EXPECT_EQ(EndOZZ, 1999);
        EXPECT_EQ(EndOVZ2, row.endOvz2) << row.a << ".." << row.b;
        EXPECT_EQ(OVZ2, row.ovz2) << row.a << ".." << row.b;
    }
}

TEST_F(Timing, Ovz4StartsAtOrAfterStartOzz)
{
    const struct { int32_t a, b; int32_t startOvz4, ovz4; } rows[] = {
        {1500, 1800, 1500, 300},
        {1001, 1002, 1001, 1},
        {900, 1100, 1001, 99},     /* on at StartOZZ: counted from there */
        {900, 1001, 0, 0},         /* over before StartOZZ */
        {7000, 8000, 0, 0},        /* still on at the last sample: no result */
    };
    for (const auto& row : rows) {
        Scene s(8000);
        s.Fill(OZZ, 1000, 2000, 500);
        s.Fill(OVZ4CH, row.a, row.b, 100);
        Analyse(s);
        EXPECT_EQ(StartOVZ4, row.startOvz4) << row.a << ".." << row.b;
        EXPECT_EQ(OVZ4, row.ovz4) << row.a << ".." << row.b;
    }
}

TEST_F(Timing, Ovz1AndOvz32)
{
    /* StartOZZ 1001: the OVZ1 stretch is 500..1000; EndOZZ 1999. */
    const struct { std::vector<std::pair<int32_t, int32_t>> pulses; int32_t ovz1, ovz32; } rows[] = {
        {{{600, 700}}, 100, 0},
        {{{400, 550}, {600, 700}}, 100, 0},   /* one straddling lo is skipped */
        {{{500, 550}, {600, 700}}, 100, 0},   /* one starting at lo too */
        {{{501, 550}}, 49, 0},
        {{{900, 1001}}, 0, 0},                /* still on at StartOZZ */
        {{{900, 1000}}, 100, 0},
        {{{400, 1001}}, 0, 0},
        {{{1900, 2100}}, 0, 101},             /* on at EndOZZ */
        {{{1999, 2000}}, 0, 1},
        {{{1990, 1999}}, 0, 0},               /* off at EndOZZ: 0 */
        {{{1999, 8000}}, 0, 0},               /* on to the end: 0 */
    };
    for (const auto& row : rows) {
        Scene s(8000);
        s.Fill(OZZ, 1000, 2000, 500);
        for (const auto& p : row.pulses)
            s.Fill(OVZ1CH, p.first, p.second, 100);
        Analyse(s);
        EXPECT_EQ(OVZ1, row.ovz1) << row.pulses[0].first << ".." << row.pulses[0].second;
        EXPECT_EQ(OVZ32, row.ovz32) << row.pulses[0].first << ".." << row.pulses[0].second;
    }
}

TEST_F(Timing, AllElevenOnOneScene)
{
    Scene s(8000);
    s.Fill(OZZ, 1000, 2000, 500);               /* StartOZZ 1001, EndOZZ 1999 */
    s.Fill(OVZ1CH, 600, 750, 3000).Fill(OVZ1CH, 1900, 2300, 3000);   /* OVZ1 150, OVZ32 301 */
    s.Fill(OVZ2CH, 1200, 1700, 3000);           /* EndOVZ2 1699, OVZ2 500 */
    s.Fill(OVZ31CH, 1800, 2400, -3000);         /* OVZ31 401 */
    s.Fill(OVZ4CH, 1300, 1550, 3000);           /* StartOVZ4 1300, OVZ4 250 */
    s.Fill(OKNO, 1000, 1500, 3000).Fill(OKNO, 1560, 2100, 3000);     /* Okno 60, StartOkno 1499 */
    Analyse(s);
    EXPECT_EQ(Results(), ResultsOf(150, 500, 401, 301, 250, 60, 1001, 1999, 1499, 1300, 1699));
    EXPECT_EQ(Channel(OZZ)[1500], 500) << "the reference is not binarized";
    EXPECT_EQ(Channel(OVZ31CH)[1800], 1) << "the others are";

    /* Channels outside the recording give no analysis. */
    ClearTimingResults();
    AnalyseTiming(0, 1, 2, 3, 4, 6);
    EXPECT_EQ(Results(), kNothing);
}

/* ===========================================================================
 * The channel map and the whole stage
 * ========================================================================= */

TEST(TimingChannelMap, RowsByFormatAndChannelCount)
{
    const struct { uint32_t bits; int32_t channels; int found; int32_t roles[6]; } rows[] = {
        {RF_FMT_DAT, 8, 1, {7, 0, 3, 5, 1, 4}}, {RF_FMT_783, 8, 1, {7, 0, 3, 5, 1, 4}},
        {RF_FMT_DAT, 7, 1, {6, 0, 3, 5, 1, 4}}, {RF_FMT_783, 6, 1, {5, 0, 2, 4, 1, 3}},
        {RF_FMT_TXT, 8, 1, {1, 2, 5, 7, 3, 6}}, {RF_FMT_TXT, 7, 1, {0, 1, 4, 6, 2, 5}},
        {RF_FMT_TXT, 6, 0, {}}, {RF_FMT_DAT, 5, 0, {}}, {RF_FMT_DAT, 9, 0, {}}, {RF_FMT_TXT, 9, 0, {}},
        {0, 8, 0, {}},
    };
    for (const auto& row : rows) {
        int32_t roles[6] = {-1, -1, -1, -1, -1, -1};
        EXPECT_EQ(TimingChannelMap(row.bits, row.channels, roles), row.found) << row.bits << "/" << row.channels;
        if (row.found) {
            EXPECT_EQ(std::vector<int32_t>(roles, roles + 6), std::vector<int32_t>(row.roles, row.roles + 6));
        }
    }
}

namespace {

/* A .DAT recording of the given channels (scale 32.768: raw values are the
 * samples) at 100 us; workFile and workFileExt name it. */
void WriteStageDat(const std::vector<std::vector<int16_t>>& channels)
{
    std::string path = TestPath("stage.DAT");
    std::vector<unsigned char> par(250, 0), data;
    std::memcpy(par.data(), "2571090,1618190", 16);
    uint16_t c = static_cast<uint16_t>(channels.size());
    uint32_t n = static_cast<uint32_t>(channels[0].size());
    float step = 100.0f;
    double scale = 32.768;
    uint32_t stepBits;
    uint64_t scaleBits;
    std::memcpy(&stepBits, &step, 4);
    std::memcpy(&scaleBits, &scale, 8);
    par[48] = static_cast<unsigned char>(c);
    par[49] = static_cast<unsigned char>(c >> 8);
    for (int i = 0; i < 4; i++) {
        par[50 + i] = static_cast<unsigned char>(n >> (8 * i));
        par[58 + i] = static_cast<unsigned char>(stepBits >> (8 * i));
    }
    for (int i = 0; i < 8; i++)
        par[130 + i] = static_cast<unsigned char>(scaleBits >> (8 * i));
    for (uint32_t k = 0; k < n; k++)
        for (const auto& ch : channels) {
            data.push_back(static_cast<unsigned char>(ch[k]));
            data.push_back(static_cast<unsigned char>(static_cast<uint16_t>(ch[k]) >> 8));
        }
    WriteFileBytes(TestPath("stage.par"), par.data(), par.size());
    WriteFileBytes(path, data.data(), data.size());
    CopyText(workFile, sizeof workFile, path.c_str());
    CopyText(workFileExt, sizeof workFileExt, "DAT");
}

/* Channels where every map row would find an OZZ event (all-zero start). */
std::vector<std::vector<int16_t>> LoudChannels(int count)
{
    std::vector<std::vector<int16_t>> channels(static_cast<size_t>(count), std::vector<int16_t>(3000, 0));
    for (auto& ch : channels)
        for (int k = 1000; k < 1100; k++)
            ch[static_cast<size_t>(k)] = 500;
    return channels;
}

}  // namespace

TEST_F(Timing, StageNeedsAMapRow)
{
    const struct { int channels; int analysed; } rows[] = {{5, 0}, {6, 1}, {7, 1}, {8, 1}, {9, 0}};
    for (const auto& row : rows) {
        WriteStageDat(LoudChannels(row.channels));
        EXPECT_EQ(TimingStage(), 1) << row.channels;
        EXPECT_EQ(StartOZZ, row.analysed ? 1 : 0) << row.channels << " channels";
        EXPECT_EQ(recording.samples, nullptr) << "released";
        EXPECT_EQ(recording.recordingFile, nullptr) << "closed";
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u);
    }

    /* A .TXT recording with 6 channels gets no analysis. */
    std::string txt = "ADC\r\nDuration\r\nChannels:\t6\r\nSize:\t3\r\nStep:\t100\r\nt, s\tU, V\r\n";
    for (int k = 0; k < 3; k++)
        txt += "0\t0,000\t0,000\t0,000\t0,000\t0,000\t0,000\r\n";
    std::string path = TestPath("stage.TXT");
    WriteFileBytes(path, txt.data(), txt.size());
    CopyText(workFile, sizeof workFile, path.c_str());
    CopyText(workFileExt, sizeof workFileExt, "txt");
    EXPECT_EQ(TimingStage(), 1);
    EXPECT_TRUE(RunFlagsTest(RF_SAMPLES_READY)) << "read, but not analysed";
    EXPECT_EQ(StartOZZ, 0);
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Timing, StageFailuresEndWithoutAnalysis)
{
    /* A refused file: 0, results cleared. */
    OVZ1 = 7;
    CopyText(workFile, sizeof workFile, TestPath("missing.DAT").c_str());
    CopyText(workFileExt, sizeof workFileExt, "DAT");
    EXPECT_EQ(TimingStage(), 0);
    EXPECT_EQ(Results(), kNothing);

    /* The channel arrays cannot be allocated: a message, no analysis, the
     * recording closed. */
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    WriteStageDat(LoudChannels(8));
    RunFlagsSet(RF_SAMPLES_READY);
    SimFailAllocation(1);
    EXPECT_EQ(TimingStage(), 1);
    EXPECT_EQ(Results(), kNothing);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, "TimingStage()\nНе хватает памяти: 48002 байт отсчётов");
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    EXPECT_EQ(recording.recordingFile, nullptr);
    EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u);

    /* The raw data cannot be allocated: the read's message, no analysis,
     * the arrays released. */
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    SimFailAllocation(2);
    EXPECT_EQ(TimingStage(), 1);
    EXPECT_EQ(Results(), kNothing);
    ASSERT_EQ(SimMessages().size(), 1u);
    EXPECT_EQ(SimMessages()[0].text, "ReadWorkFile()\nНе хватает памяти: 48000 байт данных");
    EXPECT_EQ(recording.samples, nullptr);
    EXPECT_EQ(recording.recordingFile, nullptr);

    /* And then it works again. */
    EXPECT_EQ(TimingStage(), 1);
    EXPECT_EQ(StartOZZ, 1);
}

TEST_F(Timing, SampleRecordings)
{
    /* The recordings of samples/, made by scripts/make_samples.py, whose
     * pulses are placed so that every result is known. */
    const struct { const char* file; const char* ext; float step; std::string results; } rows[] = {
        {"telv_ovz.DAT", "DAT", 100.0f, ResultsOf(300, 1000, 800, 600, 450, 500, 2001, 4500, 2999, 2600, 3999)},
        {"telv_ovz.783", "783", 250.0f, ResultsOf(150, 500, 460, 260, 350, 5, 801, 1840, 1299, 1000, 1699)},
        {"telv_ovz.TXT", "TXT", 500.0f, ResultsOf(80, 250, 300, 110, 170, 60, 401, 900, 699, 520, 849)},
    };
    /* Their events lie where the bench recorder puts them: the windows
     * taken from the event give the same results. */
    for (int fromEvent = 0; fromEvent < 2; fromEvent++) {
        timingFromEvent = fromEvent;
        for (const auto& row : rows) {
            std::string path = std::string(TELV_SOURCE_DIR) + "/samples/" + row.file;
            CopyText(workFile, sizeof workFile, path.c_str());
            CopyText(workFileExt, sizeof workFileExt, row.ext);
            EXPECT_EQ(TimingStage(), 1) << row.file;
            EXPECT_EQ(Results(), row.results) << row.file << (fromEvent ? " from the event" : "");
            EXPECT_EQ(recording.fStep, row.step) << row.file;
            EXPECT_EQ(recording.channels, 8) << row.file;
            EXPECT_EQ(TimingEventFar(), 0) << row.file;
        }
    }
    timingFromEvent = 0;
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Timing, FromTheEventTheSameDurationsWhateverThePreTrigger)
{
    /* One event at 100 us a sample (the bench's StartOZZ 2001) recorded
     * with the fault at sample S: ozz loud over [S, S + 1000); okno 1 but
     * for 0s over [S + 100, S + 160) and [S + 2100, S + 2300); ovz1's
     * pulse [S - 900, S - 850) lies within half the bench's pre-trigger
     * before the event, a shorter one [S - 2000, S - 1970) before that. */
    for (int32_t S : {2000, 5000, 9000}) {
        Scene s(S + 6000);
        s.Fill(OZZ, S, S + 1000, 500);
        s.Fill(OKNO, 0, S + 6000, 100).Fill(OKNO, S + 100, S + 160, 0).Fill(OKNO, S + 2100, S + 2300, 0);
        s.Fill(OVZ1CH, S - 900, S - 850, 100).Fill(OVZ1CH, S - 2000, S - 1970, 100);
        timingFromEvent = 1;
        Analyse(s);
        EXPECT_EQ(StartOZZ, S + 1);
        EXPECT_EQ(Okno, 60) << S;
        EXPECT_EQ(StartOkno, S + 99) << S;
        EXPECT_EQ(OVZ1, 50) << S;
        timingFromEvent = 0;
        Analyse(s);
        /* The program's own windows: from 2 x StartOZZ and StartOZZ / 2. */
        const int32_t q = 2 * (S + 1), lo = (S + 1) / 2;
        EXPECT_EQ(Okno, q > S + 2300 ? 200 : 60) << S;
        EXPECT_EQ(OVZ1, S - 2000 >= lo ? 30 : 50) << S;
        EXPECT_EQ(TimingEventFar(), S != 2000) << S;
    }
}
