/* comtrade_write_test.cpp: the COMTRADE writer - the whole text of a small
 * file, the rate text that gives the step back, the field texts, the
 * BINARY channels that hold -32,768, the bytes of a write on several
 * threads, and the refusals. What convert writes from every recording is
 * checked by an independent reader in tests/scripts/check_convert.py. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "recording/comtrade.h"
#include "recording/comtrade_write.h"
#include "test_support.h"

namespace {

// Copies byte for byte, zero bytes included, so that whole files can be compared as strings and a
// mismatch prints readable text.
std::string Text(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

/* Two analog channels and one status channel of three samples. */
struct Small {
    // Channel-major, three samples a channel: 0, -32768, 32767, then 5, -6, 7, then the status
    // channel 0, 1, 9. The 9 is there because a status sample that is not zero must be written as
    // 1.
    int16_t samples[9] = {0, -32768, 32767, 5, -6, 7, 0, 1, 9};
    ComtradeOutput out;
    // out.samples points into this same object, so a Small must outlive the write, and a copy of
    // it would still point at the samples of the first one.
    Small(int revision, int fileType)
    {
        // The defaults go first: they fill the whole structure, and the assignments after them
        // replace only what the test needs.
        ComtradeOutputDefaults(&out);
        out.samples = samples;
        out.channels = 3;
        out.samplesPerChannel = 3;
        out.fStep = 250.0f;
        out.revision = revision;
        out.fileType = fileType;
        out.statusChannels = 1;
        CopyDevice("rec.DAT");
    }
    void CopyDevice(const char* name) { ComtradeFieldText(out.device, sizeof out.device, name, 1); }
};

}  // namespace

TEST(ComtradeWrite, SmallFileWholeText)
{
    // Channel 1 holds both -32768 and 32767, which ASCII can keep because its numbers are written
    // as text.
    Small s(2013, COMTRADE_ASCII);
    const std::string cfg = TestPath("small.cfg"), dat = TestPath("small.dat");
    ASSERT_EQ(WriteComtrade(&s.out, cfg.c_str(), dat.c_str()), 1) << comtradeWriteReason;
    // The whole text is compared, so field order, empty fields and the CR LF line ends are all
    // fixed. 3 channels less 1 status channel give "3,2A,1D", the step of 250 us gives 1000000 /
    // 250 = 4000, and the 3 after it is the last sample number.
    EXPECT_EQ(Text(ReadFileBytes(cfg)),
              "telvbench,rec.DAT,2013\r\n"
              "3,2A,1D\r\n"
              "1,ch1,,,mV,1,0,0,-32768,32767,1,1,P\r\n"
              "2,ch2,,,mV,1,0,0,-6,7,1,1,P\r\n"
              "1,ch3,,,0\r\n"
              "50\r\n"
              "1\r\n"
              "4000,3\r\n"
              "01/01/1970,00:00:00.000000\r\n"
              "01/01/1970,00:00:00.000000\r\n"
              "ASCII\r\n"
              "1\r\n"
              "0,0\r\n"
              "F,0\r\n");
    // Each row is the sample number from 1, the time (index * 250) and one value from each
    // channel, so the channel-major input comes out turned to rows. The status value 9 of the
    // third sample is written as 1.
    EXPECT_EQ(Text(ReadFileBytes(dat)), "1,0,0,5,0\r\n2,250,-32768,-6,1\r\n3,500,32767,7,1\r\n");
}

TEST(ComtradeWrite, BinaryKeepsMinus32768OneHigherWithBMinusOne)
{
    // Channel 1 is -32768, 0, 32766. Stored one higher it becomes -32767, 1, 32767, which just
    // fits 16 bits, and the multiplier 1 with offset -1 gives the samples back.
    int16_t samples[6] = {-32768, 0, 32766, 1, 2, 3};
    ComtradeOutput out;
    ComtradeOutputDefaults(&out);
    out.samples = samples;
    out.channels = 2;
    out.samplesPerChannel = 3;
    out.fStep = 100.0f;
    const std::string cfg = TestPath("shift.cfg"), dat = TestPath("shift.dat");
    ASSERT_EQ(WriteComtrade(&out, cfg.c_str(), dat.c_str()), 1) << comtradeWriteReason;
    const std::string text = Text(ReadFileBytes(cfg));
    // The minimum and maximum are those of the stored values, after the shift: -32767 and 32767,
    // not -32768 and 32766.
    EXPECT_NE(text.find("1,ch1,,,mV,1,-1,0,-32767,32767,1,1,P\r\n"), std::string::npos) << text;
    // Channel 2 has no -32768, so its offset stays 0: the shift is chosen for each channel on its
    // own.
    EXPECT_NE(text.find("2,ch2,,,mV,1,0,0,1,3,1,1,P\r\n"), std::string::npos) << text;
    const std::vector<unsigned char> d = ReadFileBytes(dat);
    // A record is a 4-byte sample number, a 4-byte time stamp and two 2-byte samples: 12 bytes,
    // three times.
    ASSERT_EQ(d.size(), 3u * 12);
    // Bytes 8 and 9 are the first sample of channel 1, low byte first. Unshifted it would read
    // 0x8000.
    EXPECT_EQ(d[8] | d[9] << 8, 0x8001);   /* -32,767: -32,768 stored one higher */
    EXPECT_EQ(d[12 + 4], 100);             /* the second time stamp */

    /* Both ends in one channel: BINARY cannot keep it; nothing is written. */
    samples[2] = 32767;
    const std::string cfg2 = TestPath("both.cfg"), dat2 = TestPath("both.dat");
    // Files left by an earlier run would make the checks for empty results fail, so they go first.
    std::remove(cfg2.c_str());
    std::remove(dat2.c_str());
    EXPECT_EQ(WriteComtrade(&out, cfg2.c_str(), dat2.c_str()), 0);
    EXPECT_NE(std::strstr(comtradeWriteReason, "channel 1 holds both"), nullptr) << comtradeWriteReason;
    EXPECT_TRUE(ReadFileBytes(cfg2).empty());
    EXPECT_TRUE(ReadFileBytes(dat2).empty());
    // A refused write must not leave its temporary file either.
    EXPECT_TRUE(ReadFileBytes(cfg2 + ".tmp").empty());
    // The same samples are accepted as ASCII, so the refusal came from the file type and not from
    // the samples alone.
    out.fileType = COMTRADE_ASCII;
    EXPECT_EQ(WriteComtrade(&out, cfg2.c_str(), dat2.c_str()), 1);
}

TEST(ComtradeWrite, RateTextGivesTheStepBack)
{
    // The text is only as long as the step needs. For 333 the rate is 3003.003003..., and 3003.003
    // already rounds back to the float 333, while 3003 would give 333.00033. For 3e6 eight digits
    // are needed, because 0.3333333 gives 3000000.3, which rounds to another float.
    const struct {
        float step;
        const char* rate;
    } cases[] = {
        {100.0f, "10000"}, {250.0f, "4000"}, {333.0f, "3003.003"}, {500.0f, "2000"},
        {1.0f, "1000000"}, {0.5f, "2000000"}, {1e6f, "1"}, {3e6f, "0.33333333"},
    };
    for (const auto& c : cases) {
        char text[COMTRADE_RATE_SIZE];
        ASSERT_EQ(ComtradeRateText(c.step, text, sizeof text), 1);
        EXPECT_STREQ(text, c.rate) << c.step;
    }
    /* Every step the readers can give: the rate text's step is the step. */
    const float steps[] = {static_cast<float>(1000000.0 / 3000.0), static_cast<float>(1000000.0 / 44100.0),
                           0.1f, 12.5f, 1e-3f, 123456.789f, 7.0f / 3.0f};
    for (float step : steps) {
        char text[COMTRADE_RATE_SIZE];
        ASSERT_EQ(ComtradeRateText(step, text, sizeof text), 1);
        // Exact equality is meant: the text is parsed to a rate, the rate turned to a step, and
        // the float must be the same to the last bit.
        EXPECT_EQ(ComtradeStepOfRate(std::strtod(text, nullptr)), step) << text;
        // The step 1e-3 gives a rate near 1e9, which must still be written in plain digits without
        // an exponent.
        EXPECT_EQ(std::strchr(text, 'e'), nullptr) << text;
    }
    char text[COMTRADE_RATE_SIZE];
    // Zero, negative, NaN and infinite steps have no usable rate, and the result is 0.
    EXPECT_EQ(ComtradeRateText(0.0f, text, sizeof text), 0);
    EXPECT_EQ(ComtradeRateText(-1.0f, text, sizeof text), 0);
    EXPECT_EQ(ComtradeRateText(NAN, text, sizeof text), 0);
    EXPECT_EQ(ComtradeRateText(INFINITY, text, sizeof text), 0);
}

TEST(ComtradeWrite, RealTextIsShortAndExact)
{
    // The shortest text that parses to the same double: 0.1 takes one digit, 110000 / 3 takes all
    // 17. Small values such as 1e-7 are written out in full, while 1e20 keeps its exponent.
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.0, "1"}, {1000.0, "1000"}, {0.1, "0.1"}, {110000.0 / 3.0, "36666.666666666664"},
                 {1e20, "1e+20"}, {-2.5, "-2.5"}, {1e-7, "0.0000001"}};
    for (const auto& c : cases) {
        char text[40];
        EXPECT_STREQ(ComtradeRealText(c.value, text, sizeof text), c.text);
        EXPECT_EQ(std::strtod(text, nullptr), c.value) << text;
    }
}

TEST(ComtradeWrite, FieldTextNeverBreaksTheLine)
{
    // A comma would start a new field and a CR or LF a new line, so each such character turns to
    // one '_'. The ascii flag decides whether valid UTF-8 is kept: the three two-byte letters stay
    // with 0 and become "___" with 1.
    const struct {
        const char* in;
        int ascii;
        const char* out;
    } cases[] = {
        {"rec.DAT", 1, "rec.DAT"},
        {"a,b,c.DAT", 0, "a_b_c.DAT"},
        {"line\r\nbreak\t.dat", 0, "line__break_.dat"},
        {"\xD0\x97\xD0\xB0\xD0\xBF.dat", 0, "\xD0\x97\xD0\xB0\xD0\xBF.dat"},   /* UTF-8 kept in 2013 */
        {"\xD0\x97\xD0\xB0\xD0\xBF.dat", 1, "___.dat"},                         /* one '_' a character in 1999 */
        {"\xC7\xE0\xEF.dat", 0, "___.dat"},                                     /* not UTF-8: each byte */
        {"\xE2\x82", 0, "__"},                                                  /* cut sequence */
        {"\xC0\xAF", 0, "__"},                                                  /* overlong */
        {"\xED\xA0\x80", 0, "___"},                                             /* a surrogate */
        {"x\x7F", 1, "x_"},
    };
    for (const auto& c : cases) {
        char out[COMTRADE_FIELD_SIZE];
        EXPECT_STREQ(ComtradeFieldText(out, sizeof out, c.in, c.ascii), c.out) << c.in;
    }
    /* At most 64 characters, never past the buffer, never inside a character. */
    std::string longName;
    // 100 characters of two bytes each. The limit counts characters, so 64 of them are left, which
    // is 128 bytes.
    for (int i = 0; i < 100; i++)
        longName += "\xD0\x96";
    char out[COMTRADE_FIELD_SIZE];
    ComtradeFieldText(out, sizeof out, longName.c_str(), 0);
    EXPECT_EQ(std::strlen(out), 128u);
    // Six bytes leave five beside the terminator: two whole characters take four, and the fifth
    // byte stays unused because half a character must not be written.
    char small[6];
    ComtradeFieldText(small, sizeof small, longName.c_str(), 0);
    EXPECT_STREQ(small, "\xD0\x96\xD0\x96");
}

TEST(ComtradeWrite, BenchNamesFollowTheChannelMap)
{
    char texts[8 * 16];
    const char* names[8];
    // With 8 channels this format has its own names; positions without one, here 3 and 7, get "ch"
    // and the channel number from 1.
    ComtradeBenchNames(0x10000 /* RF_FMT_DAT */, 8, texts, names);
    const char* const dat[8] = {"ovz1", "ovz4", "ch3", "ovz2", "okno", "ovz31", "ch7", "ozz"};
    for (int i = 0; i < 8; i++)
        EXPECT_STREQ(names[i], dat[i]) << i;
    // The other format has its map for 7 channels, in another order: "ozz" comes first and
    // position 4 has no name.
    ComtradeBenchNames(0x40000 /* RF_FMT_TXT */, 7, texts, names);
    const char* const txt[7] = {"ozz", "ovz1", "ovz4", "ch4", "ovz2", "okno", "ovz31"};
    for (int i = 0; i < 7; i++)
        EXPECT_STREQ(names[i], txt[i]) << i;
    // The same format as in the first call but with 5 channels: the map does not apply, and every
    // name is the plain channel number.
    ComtradeBenchNames(0x10000, 5, texts, names);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(std::string(names[i]), "ch" + std::to_string(i + 1));
}

/* A write on several threads gives the bytes of a write on one, for every
 * type, in a .cfg/.dat pair and in a .cff. */
TEST(ComtradeWrite, ThreadsWriteTheSameBytes)
{
    const int channels = 5, n = 40000;
    std::vector<int16_t> samples(static_cast<size_t>(channels) * n);
    // A fixed seed gives the same samples in every run. The arithmetic is unsigned, so its
    // overflow wraps by definition.
    uint32_t seed = 7;
    for (auto& v : samples) {
        seed = seed * 1103515245u + 12345u;
        // The upper 16 bits are taken because the low bits of such a generator repeat after short
        // periods.
        v = static_cast<int16_t>(seed >> 16);
    }
    for (int k = 0; k < n; k++)   /* the status channel: 0 and 1 */
        samples[static_cast<size_t>(4) * n + k] = static_cast<int16_t>((k / 7) & 1);
    samples[3] = -32768;          /* channel 1 stored one higher in BINARY */
    // The first n samples are channel 1. A 32767 beside the -32768 set above would make BINARY
    // refuse the channel, so it is taken out.
    for (int k = 0; k < n; k++)
        if (samples[k] == 32767)
            samples[k] = 0;
    // Stepping by one relies on the file type constants being consecutive from ASCII to FLOAT32.
    for (int fileType = COMTRADE_ASCII; fileType <= COMTRADE_FLOAT32; fileType++) {
        for (int single = 0; single < 2; single++) {
            ComtradeOutput out;
            ComtradeOutputDefaults(&out);
            out.samples = samples.data();
            out.channels = channels;
            out.samplesPerChannel = n;
            out.fStep = 333.0f;
            out.revision = 2013;
            out.fileType = fileType;
            out.statusChannels = 1;
            std::string got[2][2];
            for (int threaded = 0; threaded < 2; threaded++) {
                // A threshold of 1 byte sends the second pass to several threads; the first pass
                // keeps the normal threshold.
                comtradeWriteParallelBytes = threaded ? 1 : COMTRADE_WRITE_PARALLEL_BYTES;
                const std::string base = TestPath("threads" + std::to_string(threaded));
                const std::string cfg = base + (single ? ".cff" : ".cfg"), dat = base + ".dat";
                const int ok = WriteComtrade(&out, cfg.c_str(), single ? nullptr : dat.c_str());
                // The threshold is global and is put back before the ASSERT, which leaves the test
                // at once on failure and would otherwise change the writes of later tests.
                comtradeWriteParallelBytes = COMTRADE_WRITE_PARALLEL_BYTES;
                ASSERT_EQ(ok, 1) << comtradeWriteReason;
                got[threaded][0] = Text(ReadFileBytes(cfg));
                got[threaded][1] = single ? "" : Text(ReadFileBytes(dat));
            }
            EXPECT_EQ(got[0][0], got[1][0]) << fileType << " " << single;
            EXPECT_EQ(got[0][1], got[1][1]) << fileType << " " << single;
            // Two empty results would also be equal, so the size is checked too: more than 10
            // bytes a sample instant, 400,000 in all. A BINARY record here takes 4 + 4 + 4 * 2 + 2
            // = 18.
            EXPECT_GT(got[0][0].size() + got[0][1].size(), static_cast<size_t>(n) * 10);
        }
    }
}

TEST(ComtradeWrite, Refusals)
{
    // The same structure is changed step by step below. Each earlier cause is put right before the
    // next one is tried, so that a refusal has a single cause.
    Small s(1999, COMTRADE_FLOAT32);
    const std::string cfg = TestPath("refused.cfg"), dat = TestPath("refused.dat");
    std::remove(cfg.c_str());
    std::remove(dat.c_str());
    EXPECT_EQ(WriteComtrade(&s.out, cfg.c_str(), dat.c_str()), 0);
    EXPECT_STREQ(comtradeWriteReason, "the file type FLOAT32 needs revision 2013");
    s.out.fileType = COMTRADE_BINARY32;
    EXPECT_EQ(WriteComtrade(&s.out, cfg.c_str(), dat.c_str()), 0);
    s.out.fileType = COMTRADE_ASCII;
    // No .dat path asks for a single .cff file, which revision 1999 does not have.
    EXPECT_EQ(WriteComtrade(&s.out, cfg.c_str(), nullptr), 0);
    EXPECT_STREQ(comtradeWriteReason, "a .cff file needs revision 2013");
    s.out.fStep = 0.0f;
    EXPECT_EQ(WriteComtrade(&s.out, cfg.c_str(), dat.c_str()), 0);
    // The step is made valid again so that the null samples are what is refused next.
    s.out.fStep = 100.0f;
    s.out.samples = nullptr;
    EXPECT_EQ(WriteComtrade(&s.out, cfg.c_str(), dat.c_str()), 0);
    EXPECT_TRUE(ReadFileBytes(cfg).empty());
    EXPECT_TRUE(ReadFileBytes(dat).empty());

    /* A folder that does not exist: nothing is left behind. */
    Small t(1999, COMTRADE_BINARY);
    // Without this, channel 1 would hold both ends and BINARY would refuse it before the missing
    // folder is ever reached.
    t.samples[2] = 0;
    const std::string missing = TestPath("no-such-folder") + "/x";
    EXPECT_EQ(WriteComtrade(&t.out, (missing + ".cfg").c_str(), (missing + ".dat").c_str()), 0);
    EXPECT_NE(std::strstr(comtradeWriteReason, "cannot create"), nullptr) << comtradeWriteReason;
}

namespace {

/* What the project's reader gives back: every channel's samples as the
 * analysis takes them, channel-major. */
struct ReadBack {
    // Borrowed, not owned: the callback needs the channel counts and the scaling from it, so the
    // file must stay open during the read.
    const ComtradeFile* file;
    std::vector<int16_t> samples;
    // Samples per channel, the distance between two channels in the vector. The vector must have
    // its full size before the read, as blocks are written by index.
    int64_t n;
};

// Called by ComtradeReadBlocks for each block. A block is channel-major with its own count as the
// distance between channels, so each sample is moved to channel * n + first + k: with n = 3000,
// channel index 1, first 1000 and k = 2 it lands at 4002.
void CollectBlock(const ComtradeBlock* block, void* context)
{
    ReadBack* r = static_cast<ReadBack*>(context);
    const ComtradeConfig& cfg = r->file->cfg;
    // Analog values go through ComtradeSample with their channel's configuration, which is where a
    // sample stored one higher is brought back.
    for (int32_t i = 0; i < cfg.analogCount; i++)
        for (int32_t k = 0; k < block->count; k++)
            r->samples[static_cast<size_t>(i * r->n + block->first + k)] =
                ComtradeSample(&cfg.analog[i], block->analog[static_cast<int64_t>(i) * block->count + k]);
    // Status channels follow the analog ones, as in the writer's input, and are taken without
    // scaling.
    for (int32_t j = 0; j < cfg.statusCount; j++)
        for (int32_t k = 0; k < block->count; k++)
            r->samples[static_cast<size_t>((cfg.analogCount + j) * r->n + block->first + k)] =
                block->status[static_cast<int64_t>(j) * block->count + k];
}

}  // namespace

/* The project's COMTRADE reader gives back every sample bit for bit, in
 * every revision and type, from a .cfg/.dat pair and from a .cff. */
TEST(ComtradeWrite, TheReaderGivesEverySampleBack)
{
    // 17 status channels are one more than a 16-bit status word holds, so the binary types need a
    // second word.
    const int analog = 3, status = 17, n = 3000;
    std::vector<int16_t> samples(static_cast<size_t>(analog + status) * n);
    uint32_t seed = 11;
    for (int i = 0; i < analog + status; i++) {
        for (int k = 0; k < n; k++) {
            seed = seed * 1103515245u + 12345u;
            int16_t v = static_cast<int16_t>(seed >> 16);
            samples[static_cast<size_t>(i) * n + k] = i < analog ? v : static_cast<int16_t>(v & 1);
        }
    }
    samples[5] = -32768;   /* channel 1 holds -32768 (stored one higher in BINARY) */
    // Channel 1 must not hold both ends; 32766 is the highest value that can still be stored one
    // higher.
    for (int k = 0; k < n; k++)
        if (samples[k] == 32767)
            samples[k] = 32766;
    samples[static_cast<size_t>(n) + 7] = -32768;   /* channel 2 holds both ends: not in BINARY */
    samples[static_cast<size_t>(n) + 8] = 32767;
    // Revision 1999 appears only with ASCII and BINARY in a file pair, since the other types and
    // the .cff need 2013.
    const struct {
        int revision, fileType, single;
    } combos[] = {
        {1999, COMTRADE_ASCII, 0},    {2013, COMTRADE_ASCII, 0},    {2013, COMTRADE_ASCII, 1},
        {2013, COMTRADE_BINARY32, 0}, {2013, COMTRADE_BINARY32, 1}, {2013, COMTRADE_FLOAT32, 0},
        {2013, COMTRADE_FLOAT32, 1},  {1999, COMTRADE_BINARY, 0},   {2013, COMTRADE_BINARY, 1},
    };
    for (const auto& c : combos) {
        ComtradeOutput out;
        ComtradeOutputDefaults(&out);
        out.samples = samples.data();
        out.channels = analog + status;
        out.samplesPerChannel = n;
        out.fStep = static_cast<float>(1000000.0 / 3000.0);
        out.revision = c.revision;
        out.fileType = c.fileType;
        out.statusChannels = status;
        const int binary = c.fileType == COMTRADE_BINARY;
        // The copy must live as long as the comparison at the end, because out.samples may point
        // into it.
        std::vector<int16_t> source = samples;
        if (binary) {   /* without the channel BINARY cannot keep */
            // Taking out the -32768 leaves channel 2 with 32767, which BINARY stores without a
            // shift.
            source[static_cast<size_t>(n) + 7] = 0;
            out.samples = source.data();
        }
        const std::string base = TestPath("back" + std::to_string(c.revision) + "-" + std::to_string(c.fileType));
        const std::string cfg = base + (c.single ? ".cff" : ".cfg"), dat = base + ".dat";
        ASSERT_EQ(WriteComtrade(&out, cfg.c_str(), c.single ? nullptr : dat.c_str()), 1) << comtradeWriteReason;

        ComtradeFile f;
        std::memset(&f, 0, sizeof f);
        ASSERT_EQ(ComtradeOpen(&f, cfg.c_str()), 1) << f.reason;
        EXPECT_EQ(f.cfg.revision, c.revision);
        EXPECT_EQ(f.cfg.fileType, c.fileType);
        EXPECT_EQ(f.cfg.analogCount, analog);
        EXPECT_EQ(f.cfg.statusCount, status);
        EXPECT_EQ(f.data.records, n);
        EXPECT_EQ(f.data.endsampDiffers, 0);
        // The step 333.333... is not exact in a float, so this shows that the rate read from the
        // file still gives the very same float.
        EXPECT_EQ(static_cast<float>(1000000.0 / f.cfg.sampleRate), out.fStep);
        // Prefilled with 12345 so that a sample no block delivered shows up; in a status channel,
        // which holds only 0 and 1, it can never match.
        ReadBack r = {&f, std::vector<int16_t>(source.size(), 12345), n};
        ASSERT_EQ(ComtradeReadBlocks(&f, CollectBlock, &r, 1), 1) << f.reason;
        // Compared with what was written, out.samples, because for BINARY that is the changed copy
        // and not the common samples.
        EXPECT_TRUE(r.samples == std::vector<int16_t>(out.samples, out.samples + source.size()))
            << c.revision << " " << c.fileType << " " << c.single;
        ComtradeClose(&f);
    }
}
