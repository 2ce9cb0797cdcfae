/* Tests of the tone synthesis's own sine. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "signal/sine.h"

#if !defined(_WIN32)
namespace {

/* How many representable doubles lie between a and b. */
int64_t Ulps(double a, double b)
{
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof a);
    std::memcpy(&ib, &b, sizeof b);
    if (ia < 0) ia = INT64_MIN - ia;
    if (ib < 0) ib = INT64_MIN - ib;
    return ia > ib ? ia - ib : ib - ia;
}

}  // namespace
#endif

/* Within one unit in the last place of glibc's sine, which is correctly
 * rounded in practice, over every phase a tone can reach: the accumulated
 * phases of runs at the stage frequencies and a spread of others, and
 * arguments near multiples of pi/2, where the reduction cancels. The
 * Windows build's C library sine (x87 fsin) is no such reference; there the
 * digest test below shows that the bits are the Linux build's. */
#if !defined(_WIN32)
TEST(ToneSine, AgreesWithTheLibrarySineToOneUlp)
{
    const double pi = 3.141592653589793;
    const int freqs[] = {1, 50, 150, 251, 350, 440, 450, 1000, 2000, 3000, 4000, 7000, 10000, 22050, 44100};
    int64_t worst = 0;
    long differing = 0, total = 0;
    for (int freq : freqs) {
        const float step = static_cast<float>(((pi * freq) * 2.0) / 44100.0);
        double phase = 0.0;
        for (int k = 0; k < 22050; k++) {
            double ours = ToneSine(phase), theirs = std::sin(phase);
            int64_t u = Ulps(ours, theirs);
            if (std::fabs(theirs) < 1e-300)
                u = std::fabs(ours - theirs) < 1e-300 ? 0 : u;
            worst = u > worst ? u : worst;
            differing += u != 0;
            total++;
            phase = phase + step;
        }
    }
    for (int n = -100000; n <= 100000; n += 7) {
        double x = n * (pi / 2);
        for (double d : {-1e-9, 0.0, 1e-9}) {
            double ours = ToneSine(x + d), theirs = std::sin(x + d);
            EXPECT_LE(std::fabs(ours - theirs), 4e-16 * (std::fabs(theirs) + 1e-300) + 1e-300)
                << "x = " << x + d;
        }
    }
    EXPECT_LE(worst, 1) << differing << " of " << total << " differ";
    RecordProperty("differing", static_cast<int>(differing));
}
#endif

/* The bits of every sine over the phases of all stage frequencies, folded
 * into one digest: the same number on both builds. */
TEST(ToneSine, GivesTheSameBitsOnEveryBuild)
{
    const double pi = 3.141592653589793;
    const int freqs[] = {50, 150, 251, 350, 440, 450, 1000, 2000, 3000, 4000, 7000, 10000, 44100};
    uint64_t digest = 1469598103934665603ull;   /* FNV-1a */
    for (int freq : freqs) {
        const float step = static_cast<float>(((pi * freq) * 2.0) / 44100.0);
        double phase = 0.0;
        for (int k = 0; k < 22050; k++) {
            double v = ToneSine(phase);
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 8; b++) {
                digest ^= (bits >> (8 * b)) & 0xFF;
                digest *= 1099511628211ull;
            }
            phase = phase + step;
        }
    }
    EXPECT_EQ(digest, 7499604854827845299ull);
}

TEST(ToneSine, SpecialArguments)
{
    EXPECT_EQ(ToneSine(0.0), 0.0);
    EXPECT_TRUE(std::signbit(ToneSine(-0.0)));
    EXPECT_EQ(ToneSine(1e-300), 1e-300);
    EXPECT_TRUE(std::isnan(ToneSine(NAN)));
    EXPECT_TRUE(std::isnan(ToneSine(INFINITY)));
    EXPECT_TRUE(std::isnan(ToneSine(-INFINITY)));
    EXPECT_EQ(ToneSine(-1.0), -ToneSine(1.0));
    EXPECT_NEAR(ToneSine(1e7), std::sin(1e7), 1e-9) << "beyond the reduction: fmod";
}
