/* comtrade_test.cpp: the COMTRADE reader on bytes and on the fixtures - the
 * configuration's refusals (each naming its line and field), the record
 * count from the data, the values of the four types, the roles, the
 * texts, and the same blocks on one thread and on several. */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "test_support.h"

namespace {

// Tests the COMTRADE reader and the timing stage above it on recordings built in memory, on
// fixture files and on edited copies of them. A test composes a configuration with Cfg and its
// data as binary records or ASCII text, opens the pair into an Opened and reads it with ReadAll,
// whose callback Collect gathers the blocks into one AllValues. Refusals are checked by a piece of
// the reason text. The stage tests pass their input through globals such as workFile,
// comtradeEnabled and recordingParallelBytes, which must be set before the stage runs and put back
// afterwards, because later tests in the process see them.
typedef std::vector<unsigned char> Bytes;

/* A .cfg of 1999 with the given channel lines, rate line, type and
 * counts line. */
std::string Cfg(const std::string& counts, const std::string& channels, const std::string& rates = "1\r\n1000,3\r\n",
                const std::string& type = "BINARY", const std::string& head = "Station,Device,1999")
{
    // The channels and rates strings must bring their own line ends, since the next line is
    // appended straight after them. With two channel lines the result has 11 lines: head 1, counts
    // 2, channels 3 and 4, line frequency 5, nrates 6, the rate 7, the two times 8 and 9, the type
    // 10 and timemult 11. The line numbers expected in the refusals rest on this layout.
    return head + "\r\n" + counts + "\r\n" + channels + "50\r\n" + rates +
           "25/12/2026,10:15:30.000000\r\n25/12/2026,10:15:31.000000\r\n" + type + "\r\n1\r\n";
}

// One analog line in the 13-field form and one status line in the 5-field form, to go with the
// counts "2,1A,1D". The factor a is 1 and b is 0 in mV, so a stored integer comes back unchanged
// as the value and as the sample.
const std::string kOneEach = "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n1,ovz1,,,0\r\n";

/* Binary records of one int16 analog channel and one status word. */
Bytes Records16(const std::vector<int>& analog, const std::vector<int>& status)
{
    // The status vector must be at least as long as the analog one, because the loop runs over
    // analog and indexes both.
    Bytes out;
    for (size_t k = 0; k < analog.size(); k++) {
        unsigned char r[12];
        // A record takes 12 bytes: a 4-byte sample number counted from 1, a 4-byte time stamp,
        // then the analog word and the status word, little-endian. The cast to uint16_t keeps the
        // two's complement bits, so -32768 is stored as 0x8000.
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        StoreU32LE(r + 4, static_cast<uint32_t>(k * 1000));
        StoreU16LE(r + 8, static_cast<uint16_t>(analog[k]));
        StoreU16LE(r + 10, static_cast<uint16_t>(status[k]));
        out.insert(out.end(), r, r + 12);
    }
    return out;
}

// Owns one opened file for the length of a scope, so that a test left early through a failed
// ASSERT still closes it. The struct is zeroed first because the destructor hands it to
// ComtradeClose even when no open was reached. Pass it by pointer: an implicit copy would have the
// same contents closed a second time.
struct Opened {
    ComtradeFile file;
    int ok;
    Opened() { std::memset(&file, 0, sizeof file); ok = 0; }
    ~Opened() { ComtradeClose(&file); }
};

void OpenBytes(Opened* o, const std::string& cfg, const Bytes& dat)
{
    // Empty data goes in as a null pointer with size 0. The outcome is left in ok for the caller
    // to check, and the reason of a refusal stays in file.reason.
    o->ok = ComtradeOpenMemory(&o->file, reinterpret_cast<const unsigned char*>(cfg.data()), cfg.size(),
                               dat.empty() ? nullptr : dat.data(), dat.size());
}

/* Every value of a file, read on threads threads. */
struct AllValues {
    // ReadAll takes these three from the opened file before the read starts. Collect then uses
    // them as loop limits and as the stride of the arrays.
    int64_t records = 0;
    int32_t analog = 0, status = 0;
    std::vector<double> a;        /* [i * records + k] */
    // Laid out like a, one channel after the other: state j of record k is at j * records + k.
    std::vector<int> d;
    std::vector<int64_t> number, time;
    // Atomic because Collect may run on several threads at once, and all of them count here.
    std::atomic<int64_t> blocks{0};
};

// Copies one block to its place among all records. A block holds its values channel by channel
// with its own count as the stride, while the target uses the record count of the whole file. With
// first = 100 and count = 50, value 3 of the second analog channel is b->analog[53] and goes to
// a[records + 103]. No lock is needed as long as blocks cover different records, since each then
// writes elements of its own.
void Collect(const ComtradeBlock* b, void* context)
{
    AllValues* v = static_cast<AllValues*>(context);
    for (int32_t k = 0; k < b->count; k++) {
        const int64_t r = b->first + k;
        for (int32_t i = 0; i < v->analog; i++)
            v->a[static_cast<size_t>(i * v->records + r)] = b->analog[static_cast<int64_t>(i) * b->count + k];
        for (int32_t j = 0; j < v->status; j++)
            v->d[static_cast<size_t>(j * v->records + r)] = b->status[static_cast<int64_t>(j) * b->count + k];
        v->number[static_cast<size_t>(r)] = b->sampleNumber[k];
        v->time[static_cast<size_t>(r)] = b->timestamp[k];
    }
    v->blocks.fetch_add(1);
}

// Sizes the arrays before the read, because Collect writes by index and does not grow them.
// Returns what ComtradeReadBlocks returns: the tests expect 1 for a complete read and 0 for
// refused data.
int ReadAll(ComtradeFile* f, AllValues* v, int threads)
{
    v->blocks.store(0);
    v->records = f->data.records;
    v->analog = f->cfg.analogCount;
    v->status = f->cfg.statusCount;
    // The fill values differ from what the tests expect of the reader, so a record that no block
    // delivered shows up in a comparison. An absent time stamp is read as -1 and a missing status
    // as 2, hence -2 for the times and -1 for the states.
    v->a.assign(static_cast<size_t>(v->analog * v->records), -12345.0);
    v->d.assign(static_cast<size_t>(v->status * v->records), -1);
    v->number.assign(static_cast<size_t>(v->records), -2);
    v->time.assign(static_cast<size_t>(v->records), -2);
    return ComtradeReadBlocks(f, Collect, v, threads);
}

}  // namespace

/* ===========================================================================
 * Refusals: each names its line and field
 * ========================================================================= */

TEST(ComtradeConfig, RefusalsNameTheLineAndTheField)
{
    struct Case {
        const char* what;
        std::string cfg;
        const char* reason;
    };
    // Three well-formed records, matching the endsamp 3 of the default rate line, so that a
    // refusal comes from the configuration and not from the data.
    const Bytes dat = Records16({1, 2, 3}, {0, 1, 0});
    const std::vector<Case> cases = {
        {"TT differs from A + D", Cfg("3,1A,1D", kOneEach), ".cfg line 2, field 1 (TT): 3 channels, but 1 analog and 1 status make 2"},
        {"a count without its letter", Cfg("2,1,1D", kOneEach), ".cfg line 2, field 2 (##A)"},
        {"more channels than lines", Cfg("200,100A,100D", kOneEach), "the configuration has only"},
        {"fewer analog lines than counted", Cfg("3,2A,1D", kOneEach),
         ".cfg line 4 (analog channel 2): 5 fields where 10 or 13 are expected"},
        {"more analog lines than counted",
         Cfg("2,1A,1D", "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n2,x,A,,mV,1,0,0,-32767,32767,1,1,S\r\n1,ovz1,,,0\r\n"),
         ".cfg line 4 (status channel 1): 13 fields where 3 or 5 are expected"},
        {"a not a number", Cfg("2,1A,1D", "1,ozz,A,,mV,one,0,0,-32767,32767,1,1,S\r\n1,ovz1,,,0\r\n"),
         ".cfg line 3, field 6 (a): \"one\" is not a number"},
        {"b infinite", Cfg("2,1A,1D", "1,ozz,A,,mV,1,1e999,0,-32767,32767,1,1,S\r\n1,ovz1,,,0\r\n"), "field 7 (b)"},
        {"PS neither P nor S", Cfg("2,1A,1D", "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,X\r\n1,ovz1,,,0\r\n"),
         ".cfg line 3, field 13 (PS)"},
        {"normal state 2", Cfg("2,1A,1D", "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n1,ovz1,,,2\r\n"),
         ".cfg line 4, field 5 (y): 2 is outside 0..1"},
        {"rate 0", Cfg("2,1A,1D", kOneEach, "1\r\n0,3\r\n"), ".cfg line 7, field 1 (samp): the rate 0 Hz"},
        {"rate negative", Cfg("2,1A,1D", kOneEach, "1\r\n-1000,3\r\n"), ".cfg line 7, field 1 (samp): the rate -1000 Hz"},
        {"rate NaN", Cfg("2,1A,1D", kOneEach, "1\r\nnan,3\r\n"), ".cfg line 7, field 1 (samp): \"nan\" is not a number"},
        {"nrates 0 with a negative rate", Cfg("2,1A,1D", kOneEach, "0\r\n-1,3\r\n"),
         ".cfg line 7, field 1 (samp): the rate -1 Hz is not a finite number of at least 0"},
        {"two rates", Cfg("2,1A,1D", kOneEach, "2\r\n1000,100\r\n2000,300\r\n"),
         ".cfg line 6, field 1 (nrates): 2 sampling rates (1000 Hz to sample 100, 2000 Hz to sample 300)"},
        {"endsamp negative", Cfg("2,1A,1D", kOneEach, "1\r\n1000,-3\r\n"), "field 2 (endsamp)"},
        {"unknown type", Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "BINARY16"),
         ".cfg line 10, field 1 (ft): \"BINARY16\" is none of ASCII, BINARY, BINARY32, FLOAT32"},
        {"a revision year before 1991", Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "BINARY", "S,D,1990"),
         ".cfg line 1, field 3 (rev_year): \"1990\" is not a revision year 1991 or later"},
        {"a revision that is no year", Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "BINARY", "S,D,99"),
         ".cfg line 1, field 3 (rev_year)"},
        {"timemult 0", Cfg("2,1A,1D", kOneEach).substr(0, Cfg("2,1A,1D", kOneEach).size() - 3) + "0\r\n",
         ".cfg line 11, field 1 (timemult)"},
        {"a date with no such month", "S,D,1999\r\n2,1A,1D\r\n" + kOneEach + "50\r\n1\r\n1000,3\r\n25/13/2026,10:15:30.0\r\n"
                                      "25/12/2026,10:15:30.0\r\nBINARY\r\n1\r\n", ".cfg line 8, field 1 (date)"},
        {"a cut configuration", "S,D,1999\r\n2,1A,1D\r\n" + kOneEach + "50\r\n1\r\n",
         ".cfg line 7 (samp,endsamp): the configuration ends before it"},
        {"a zero byte", std::string("S,D,1999\r\n\0", 11), "holds a zero byte"},
    };
    for (const Case& c : cases) {
        Opened o;
        OpenBytes(&o, c.cfg, dat);
        EXPECT_EQ(o.ok, 0) << c.what;
        // The reason has to survive the failed open, although the channel arrays do not: the next
        // check wants the analog pointer null.
        EXPECT_NE(std::string(o.file.reason).find(c.reason), std::string::npos)
            << c.what << ": " << o.file.reason << "\n  lacks: " << c.reason;
        EXPECT_EQ(o.file.cfg.analog, nullptr) << c.what << ": a refused file holds nothing";
    }
}

/* ===========================================================================
 * The record count follows the data
 * ========================================================================= */

TEST(ComtradeData, RecordCountFollowsTheDataNeverEndsamp)
{
    /* endsamp claims a few more samples than the three records: read as
     * three, the mismatch kept. */
    const Bytes three = Records16({1, 2, 3}, {0, 1, 0});
    Opened o;
    OpenBytes(&o, Cfg("2,1A,1D", kOneEach, "1\r\n1000,40\r\n"), three);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    // Four bytes of number, four of time stamp and two 16-bit words make 12, so the 36 bytes of
    // data hold 3 records whatever endsamp says.
    EXPECT_EQ(o.file.data.recordBytes, 12);
    EXPECT_EQ(o.file.data.records, 3);
    EXPECT_EQ(o.file.cfg.endsamp, 40);
    EXPECT_EQ(o.file.data.endsampDiffers, 1);

    /* endsamp claims 10^9 samples over the same three: refused, naming the
     * line and the field, with nothing allocated for the claim. */
    Opened claim;
    OpenBytes(&claim, Cfg("2,1A,1D", kOneEach, "1\r\n1000,1000000000\r\n"), three);
    EXPECT_EQ(claim.ok, 0);
    EXPECT_NE(std::strstr(claim.file.reason, "line 7, field 2 (endsamp): 1000000000 samples claimed"), nullptr)
        << claim.file.reason;

    /* A .dat that ends inside its fourth record: three are read. */
    Bytes cut = Records16({1, 2, 3, 4}, {0, 1, 0, 1});
    // Four records are 48 bytes. Without the last 5 there are 43, which is 3 whole records and 7
    // trailing bytes. The default endsamp of 3 then agrees with the data, so endsampDiffers stays
    // 0.
    cut.resize(cut.size() - 5);
    Opened p;
    OpenBytes(&p, Cfg("2,1A,1D", kOneEach), cut);
    ASSERT_EQ(p.ok, 1) << p.file.reason;
    EXPECT_EQ(p.file.data.records, 3);
    EXPECT_EQ(p.file.data.trailingBytes, 7);
    EXPECT_EQ(p.file.data.endsampDiffers, 0);
    AllValues v;
    ASSERT_EQ(ReadAll(&p.file, &v, 1), 1);
    EXPECT_EQ(v.a, (std::vector<double>{1, 2, 3}));

    /* ASCII: the lines with a record; a cut last line is not one. */
    const std::string ascii = "1,0,5,1\r\n\r\n2,1000,6,0\r\n   \r\n3,2000,7,\r\n4,3000";
    Opened q;
    // The two Cfg calls take the same arguments, so the size of the second fits the bytes of the
    // first. Both temporaries live until the end of this statement and are gone when ReadAll runs
    // below, while the data in ascii stays alive through the read.
    q.ok = ComtradeOpenMemory(&q.file, reinterpret_cast<const unsigned char*>(Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "ASCII").data()),
                              Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "ASCII").size(),
                              reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size());
    ASSERT_EQ(q.ok, 1) << q.file.reason;
    EXPECT_EQ(q.file.data.records, 3);
    EXPECT_EQ(q.file.data.trailingBytes, 6);
    AllValues w;
    ASSERT_EQ(ReadAll(&q.file, &w, 1), 1);
    EXPECT_EQ(w.a[0], 5);
    EXPECT_EQ(w.a[2], 7);
    EXPECT_EQ(w.d, (std::vector<int>{1, 0, 2}));   /* line 5's empty status: missing */
    EXPECT_EQ(w.time, (std::vector<int64_t>{0, 1000, 2000}));
}

/* ===========================================================================
 * Values
 * ========================================================================= */

TEST(ComtradeData, MissingValuesAndTheirSamples)
{
    // The three values lie at the edges of the 16-bit range: the stored pattern 0x8000, the
    // largest value, and -32767, the smallest one that is still a value.
    const Bytes dat = Records16({-32768, 32767, -32767}, {0, 0, 0});
    Opened o;
    OpenBytes(&o, Cfg("2,1A,1D", kOneEach), dat);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    AllValues v;
    ASSERT_EQ(ReadAll(&o.file, &v, 1), 1);
    EXPECT_TRUE(std::isnan(v.a[0])) << "0x8000 marks a missing value";
    EXPECT_EQ(v.a[1], 32767);
    const ComtradeAnalog* ch = &o.file.cfg.analog[0];
    // A missing value travels as NaN in the blocks and turns into -32768 in the conversion to a
    // sample, which is why both steps are checked.
    EXPECT_EQ(ComtradeSample(ch, v.a[0]), -32768) << "a missing value is the bench's mark -32,768";
    EXPECT_EQ(ComtradeSample(ch, v.a[1]), 32767);
    EXPECT_EQ(ComtradeSample(ch, v.a[2]), -32767);

    /* ASCII: empty fields are missing values (a status: 2), blanks
     * around a field do not count, a trailing comma is no field. */
    const std::string cfg = Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "ASCII");
    const std::string ascii = "1,0,,1\r\n2,1000,  -12 ,\r\n3,,1e3,0,\r\n";
    Opened q;
    q.ok = ComtradeOpenMemory(&q.file, reinterpret_cast<const unsigned char*>(cfg.data()), cfg.size(),
                              reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size());
    ASSERT_EQ(q.ok, 1) << q.file.reason;
    AllValues w;
    ASSERT_EQ(ReadAll(&q.file, &w, 1), 1) << q.file.reason;
    EXPECT_TRUE(std::isnan(w.a[0]));
    EXPECT_EQ(w.a[1], -12);
    EXPECT_EQ(w.a[2], 1000);
    EXPECT_EQ(w.time[2], -1) << "an empty time stamp";
    EXPECT_EQ(w.d, (std::vector<int>{1, 2, 0}));
}

/* The .dat is checked as the .cfg is: a malformed record line is refused,
 * naming the line of the data and the field. */
TEST(ComtradeData, MalformedAsciiRecordsAreRefusedByLineAndField)
{
    // A record here has 5 fields: sample number, time stamp, A1, D1 and D2.
    const std::string cfg = Cfg("3,1A,2D", "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n1,ovz1,,,0\r\n2,ovz2,,,0\r\n",
                                "1\r\n1000,3\r\n", "ASCII");
    const std::string good = "1,0,5,1,0\r\n\r\n";
    // The rows cover the three kinds of trouble: a wrong number of fields, a field that does not
    // parse, and a field that parses but is out of range. The separators in "2;1000;5;1;0" are no
    // commas, so the whole line is one field. 5.9e126 is a number, yet far beyond a 64-bit
    // integer.
    struct Case {
        const char* line;
        const char* reason;
    } cases[] = {
        {"2,1000,abc,1,0", ".dat line 3, field 3 (A1): \"abc\" is not a number"},
        {"2,1000,5,1", ".dat line 3: 4 fields where 5 are expected"},
        {"2,1000,5,1,0,7", ".dat line 3: 6 fields where 5 are expected"},
        {"2;1000;5;1;0", ".dat line 3: 1 fields where 5 are expected"},
        {"2,1000,5,2,0", ".dat line 3, field 4 (D1): \"2\" is not a state 0 or 1"},
        {"2,1000,5,1,x", ".dat line 3, field 5 (D2): \"x\" is not a state"},
        {"two,1000,5,1,0", ".dat line 3, field 1 (sample number): \"two\" is not a sample number"},
        {",1000,5,1,0", ".dat line 3, field 1 (sample number): \"\" is not a sample number"},
        {"5.9e126,1000,5,1,0", "field 1 (sample number)"},
        {"2,-4,5,1,0", ".dat line 3, field 2 (time stamp): \"-4\" is not a time stamp"},
        {"2,1000,nan,1,0", "field 3 (A1): \"nan\" is not a number"},
    };
    for (const Case& c : cases) {
        const std::string dat = good + c.line + "\r\n3,2000,7,0,0\r\n";
        // The reason must be the same on one thread and on two. The file is opened anew for each
        // count, so a reason left by the first pass cannot satisfy the second.
        for (int threads = 1; threads <= 2; threads++) {
            Opened o;
            o.ok = ComtradeOpenMemory(&o.file, reinterpret_cast<const unsigned char*>(cfg.data()), cfg.size(),
                                      reinterpret_cast<const unsigned char*>(dat.data()), dat.size());
            // The open still succeeds, because the values of a record line are judged when they
            // are read. The refusal comes from ReadAll, which returns 0 and leaves dataRefused and
            // the reason in the file.
            ASSERT_EQ(o.ok, 1) << c.line << ": " << o.file.reason;
            AllValues v;
            EXPECT_EQ(ReadAll(&o.file, &v, threads), 0) << c.line;
            EXPECT_EQ(o.file.dataRefused, 1) << c.line;
            EXPECT_NE(std::string(o.file.reason).find(c.reason), std::string::npos)
                << c.line << ": " << o.file.reason << "\n  lacks: " << c.reason;
        }
    }
}

// A sample is a * x + b brought to thousandths of the unit, cut toward zero and held to 16 bits.
// The rows go through the prefixes, Latin and Cyrillic, and the letter case: "MA" is taken as mA,
// so 7 stays 7.
TEST(ComtradeData, ScalingBySampleUnit)
{
    struct Case {
        const char* unit;
        double a, b, x;
        int16_t sample;
    } cases[] = {
        {"mV", 1, 0, 1234, 1234},          /* a BINARY channel with a = 1, b = 0: its stored value */
        {"mV", 1, 0, -32767, -32767},
        {"V", 0.002, 0.0005, 100, 200},    /* (0.2 + 0.0005) V = 200.5 mV, truncated */
        {"V", 0.002, 0.0005, -100, -199},  /* -199.5 mV, toward zero */
        {"kV", 0.000001, 0, 5000, 5000},   /* 0.005 kV = 5,000 mV */
        {"A", 0.01, 0, 40000, -32768},     /* 400 A = 400,000 mA: beyond the 16 bits */
        {"Hz", 2, 1, 10, 21},              /* a unit without a known prefix: as it stands */
        {"kv", 0.000001, 0, 5000, 5000},   /* any case */
        {"MA", 1, 0, 7, 7},
        {"\xEA\xC2", 0.000001, 0, 5000, 5000},            /* кВ in code page 1251 */
        {"\xD0\xBA\xD0\x90", 0.000001, 0, 5000, 5000},  /* кА in UTF-8 */
        {"\xC2", 0.002, 0, 100, 200},                      /* В in 1251 */
        {"\xD0\xBC\xD0\x92", 1, 0, 7, 7},               /* мВ in UTF-8 */
    };
    for (const Case& c : cases) {
        ComtradeAnalog ch;
        // The channel is made by hand without opening a file: unit, a and b are set, and the other
        // members are zero.
        std::memset(&ch, 0, sizeof ch);
        ch.uu = c.unit;
        ch.a = c.a;
        ch.b = c.b;
        EXPECT_EQ(ComtradeSample(&ch, c.x), c.sample) << c.unit << " " << c.a << " x " << c.x << " + " << c.b;
    }
}

// Status channels are packed 16 to a word, so 17 of them need a second word for a single bit.
TEST(ComtradeData, SeventeenStatusChannelsTakeTwoWords)
{
    std::string channels = "1,ia,,,A,1,0,0,-1,1,1,1,S\r\n";
    for (int j = 1; j <= 17; j++)
        channels += std::to_string(j) + ",d" + std::to_string(j) + ",,,0\r\n";
    Opened o;
    Bytes dat;
    for (int k = 0; k < 2; k++) {
        // The size is 4 + 4 + 2 for number, time stamp and the analog value, and 2 * 2 for the
        // status words, 14 in total. Record 0 sets just the lowest bit of the second word; record
        // 1 sets the lowest and the highest bit of the first.
        unsigned char r[14];
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        StoreU32LE(r + 4, 0xFFFFFFFFu);
        StoreU16LE(r + 8, 7);
        StoreU16LE(r + 10, k ? 0x8001 : 0x0000);
        StoreU16LE(r + 12, k ? 0x0000 : 0x0001);
        dat.insert(dat.end(), r, r + 14);
    }
    OpenBytes(&o, Cfg("18,1A,17D", channels, "1\r\n1000,2\r\n"), dat);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    EXPECT_EQ(o.file.data.recordBytes, 14);
    AllValues v;
    ASSERT_EQ(ReadAll(&o.file, &v, 1), 1);
    // The index is channel * records + record with 2 records, so 15 * 2 + 1 is D16 in the second
    // record. 0x8001 has bits 0 and 15 set, which are D1 and D16.
    EXPECT_EQ(v.d[0 * 2 + 1], 1) << "D1 is the first word's lowest bit";
    EXPECT_EQ(v.d[15 * 2 + 1], 1) << "D16 its highest";
    EXPECT_EQ(v.d[16 * 2 + 0], 1) << "D17 the second word's lowest";
    EXPECT_EQ(v.d[16 * 2 + 1], 0);
    EXPECT_EQ(v.time[0], -1) << "0xFFFFFFFF: no time stamp";
}

// Both types store an analog value in 4 bytes and share the record layout, so the same loop builds
// both data sets. There are no status channels, hence no status word, and a record is 4 + 4 + 2 *
// 4 = 16 bytes.
TEST(ComtradeData, Binary32AndFloat32)
{
    const std::string channels = "1,x,,,mV,1,0,0,-1,1,1,1,S\r\n2,y,,,mV,1,0,0,-1,1,1,1,S\r\n";
    Bytes b32, f32;
    // Indexed by record first, then by channel, whereas ReadAll gives the channel first. So
    // ints[1][0] is expected at a[1] and ints[0][1] at a[2].
    const int32_t ints[2][2] = {{INT32_MIN, -5}, {2147483647, 70000}};
    const float floats[2][2] = {{0.25f, -1.5e-7f}, {NAN, 3.0e38f}};
    for (int k = 0; k < 2; k++) {
        // Zeroed because the time stamp at bytes 4 to 7 is not set below.
        unsigned char r[16] = {0};
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        for (int i = 0; i < 2; i++)
            StoreU32LE(r + 8 + 4 * i, static_cast<uint32_t>(ints[k][i]));
        b32.insert(b32.end(), r, r + 16);
        for (int i = 0; i < 2; i++) {
            uint32_t u;
            // Takes the bit pattern of the float. A cast would convert the number instead: 0.25f
            // would become 0.
            std::memcpy(&u, &floats[k][i], 4);
            StoreU32LE(r + 8 + 4 * i, u);
        }
        f32.insert(f32.end(), r, r + 16);
    }
    Opened o, p;
    // The type is written in lower case here and in upper case for the other file; both spellings
    // have to be accepted.
    OpenBytes(&o, Cfg("2,2A,0D", channels, "1\r\n1000,2\r\n", "binary32", "S,D,2013"), b32);
    OpenBytes(&p, Cfg("2,2A,0D", channels, "1\r\n1000,2\r\n", "FLOAT32", "S,D,2013"), f32);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    ASSERT_EQ(p.ok, 1) << p.file.reason;
    AllValues v, w;
    ASSERT_EQ(ReadAll(&o.file, &v, 1), 1);
    ASSERT_EQ(ReadAll(&p.file, &w, 1), 1);
    EXPECT_TRUE(std::isnan(v.a[0])) << "0x80000000 marks a missing value";
    EXPECT_EQ(v.a[1], 2147483647);
    EXPECT_EQ(v.a[2], -5);
    EXPECT_EQ(v.a[3], 70000);
    EXPECT_EQ(w.a[0], 0.25);
    EXPECT_TRUE(std::isnan(w.a[1]));
    EXPECT_EQ(w.a[2], static_cast<double>(-1.5e-7f)) << "a float read bit for bit";
    EXPECT_EQ(w.a[3], static_cast<double>(3.0e38f));
}

// The values from one thread are the reference for the run on several threads and for the same
// recording as text. Whole vectors are compared, so a block put in a wrong place or left out would
// show.
TEST(ComtradeData, SeveralThreadsGiveTheSameValues)
{
    /* 8 analog channels, 3 status, 70,000 records (binary: several units),
     * and the same as ASCII beyond one 4 MiB slice. */
    std::string channels;
    for (int i = 1; i <= 8; i++)
        channels += std::to_string(i) + ",a" + std::to_string(i) + ",,,mV,1,0,0,-32767,32767,1,1,S\r\n";
    for (int j = 1; j <= 3; j++)
        channels += std::to_string(j) + ",d" + std::to_string(j) + ",,,0\r\n";
    const int n = 70000;
    Bytes dat;
    std::string ascii;
    for (int k = 0; k < n; k++) {
        // 4 + 4 bytes of number and time stamp, 8 * 2 of analog values and one status word make
        // 26.
        unsigned char r[26];
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        StoreU32LE(r + 4, static_cast<uint32_t>(k * 100));
        ascii += std::to_string(k + 1) + "," + std::to_string(k * 100);
        for (int i = 0; i < 8; i++) {
            // The remainder is 0 to 60000, so v runs from -30000 to 30000 and does not reach the
            // missing mark -32768. That matters for the comparisons below: a missing value is NaN,
            // which is not equal even to itself. The factor i + 3 and the offset make the channels
            // differ, so swapped channels would show.
            const int v = (k * (i + 3) + i * 977) % 60001 - 30000;
            StoreU16LE(r + 8 + 2 * i, static_cast<uint16_t>(v));
            ascii += "," + std::to_string(v);
        }
        // The three states change together every 7 records and count through 0 to 7, so each
        // combination of them occurs.
        const int bits = (k / 7) & 7;
        StoreU16LE(r + 24, static_cast<uint16_t>(bits));
        for (int j = 0; j < 3; j++)
            ascii += std::string(",") + ((bits >> j) & 1 ? "1" : "0");
        ascii += "\r\n";
        dat.insert(dat.end(), r, r + 26);
    }
    const std::string cfgBinary = Cfg("11,8A,3D", channels, "1\r\n10000,70000\r\n");
    const std::string cfgAscii = Cfg("11,8A,3D", channels, "1\r\n10000,70000\r\n", "ASCII");
    Opened b, a;
    OpenBytes(&b, cfgBinary, dat);
    a.ok = ComtradeOpenMemory(&a.file, reinterpret_cast<const unsigned char*>(cfgAscii.data()), cfgAscii.size(),
                              reinterpret_cast<const unsigned char*>(ascii.data()), ascii.size());
    ASSERT_EQ(b.ok, 1) << b.file.reason;
    ASSERT_EQ(a.ok, 1) << a.file.reason;
    // Guards the premise of the test: text of 4 MiB or less would not reach a second slice.
    ASSERT_GT(ascii.size(), size_t{4} << 20);
    EXPECT_EQ(a.file.data.records, n);
    AllValues one, many, text;
    ASSERT_EQ(ReadAll(&b.file, &one, 1), 1);
    ASSERT_EQ(ReadAll(&b.file, &many, 4), 1);
    ASSERT_EQ(ReadAll(&a.file, &text, 3), 1);
    // Even on one thread the data must come in several blocks, or the comparison would not touch
    // the joints between them. The block counts themselves are not compared, since the split may
    // differ between the runs.
    EXPECT_GT(one.blocks.load(), 1);
    EXPECT_TRUE(one.a == many.a && one.d == many.d && one.number == many.number && one.time == many.time);
    EXPECT_TRUE(one.a == text.a && one.d == text.d && one.number == text.number && one.time == text.time);
}

/* ===========================================================================
 * The .cff
 * ========================================================================= */

TEST(ComtradeCff, SectionLinesReadLeniently)
{
    // Two records of 12 bytes, which is the 24 in the section lines.
    const Bytes dat = Records16({10, 20}, {1, 0});
    std::string cfg = Cfg("2,1A,1D", kOneEach, "1\r\n1000,2\r\n", "BINARY", "S,D,2013");
    std::string lf;   /* the same with LF line ends */
    for (char c : cfg)
        if (c != '\r')
            lf += c;
    // Built with an explicit length, since the records contain zero bytes.
    const std::string body(reinterpret_cast<const char*>(dat.data()), dat.size());
    // The variants differ in letter case, in blanks around the words and dashes, in line ends and
    // in extra INF and HDR parts. The second one has a line end after its 24 bytes of data, which
    // must not be taken for part of a record.
    const std::string variants[] = {
        "--- file type: CFG ---\r\n" + cfg + "--- file type: INF ---\r\n--- file type: HDR ---\r\nnotes\r\n"
        "--- file type: DAT BINARY: 24 ---\r\n" + body,
        "---FILE TYPE:cfg---\n" + lf + "---  File Type : dat binary : 24  ---\n" + body + "\r\n",
        "  --- file type: cfg ---\r\n" + cfg + "--- file type: Dat Binary: 24 ---\r\n" + body,
    };
    for (const std::string& cff : variants) {
        Opened o;
        o.ok = ComtradeOpenCffMemory(&o.file, reinterpret_cast<const unsigned char*>(cff.data()), cff.size());
        ASSERT_EQ(o.ok, 1) << o.file.reason << "\n" << cff.substr(0, 40);
        EXPECT_EQ(o.file.data.records, 2);
        AllValues v;
        ASSERT_EQ(ReadAll(&o.file, &v, 1), 1);
        EXPECT_EQ(v.a, (std::vector<double>{10, 20}));
        EXPECT_EQ(v.d, (std::vector<int>{1, 0}));
    }

    struct Refusal {
        std::string cff;
        const char* reason;
    } refusals[] = {
        {"--- file type: CFG ---\r\n" + cfg + "--- file type: DAT BINARY: 25 ---\r\n" + body,
         ".cff line 13: the DAT part claims 25 bytes, but the file holds 24 after its section line"},
        {"--- file type: CFG ---\r\n" + cfg + "--- file type: DAT BINARY: 99999999999 ---\r\n" + body, "claims 99999999999 bytes"},
        {"--- file type: CFG ---\r\n" + cfg + body, "no \"--- file type: DAT TYPE: N ---\" part"},
        {cfg + "--- file type: DAT BINARY: 24 ---\r\n" + body, "no \"--- file type: CFG ---\" part"},
        {"--- file type: CFG ---\r\n" + cfg + "--- file type: DAT ASCII: 24 ---\r\n" + body,
         "its DAT part is ASCII, but its configuration's ft is BINARY"},
        {"--- file type: CFG ---\r\n" + cfg + "--- file type: DAT BINARY ---\r\n" + body, "lacks its type"},
    };
    for (const Refusal& r : refusals) {
        Opened o;
        o.ok = ComtradeOpenCffMemory(&o.file, reinterpret_cast<const unsigned char*>(r.cff.data()), r.cff.size());
        EXPECT_EQ(o.ok, 0);
        EXPECT_NE(std::string(o.file.reason).find(r.reason), std::string::npos) << o.file.reason;
    }
}

/* ===========================================================================
 * Roles and texts
 * ========================================================================= */

TEST(ComtradeRoles, ByChIdOrGiven)
{
    // The ch_ids are in mixed case and leave out ovz4. Channel 4, "trip", is there to be given
    // that role by hand.
    const std::string channels =
        "1,OZZ,,,mV,1,0,0,-1,1,1,1,S\r\n2,Ia,,,mV,1,0,0,-1,1,1,1,S\r\n"
        "1,Ovz1,,,0\r\n2,ovz2,,,0\r\n3,ovz31,,,0\r\n4,trip,,,0\r\n5,okno,,,0\r\n";
    const Bytes none;
    Opened o;
    // A recording without a single record still opens, and the roles are found from the
    // configuration alone.
    OpenBytes(&o, Cfg("7,2A,5D", channels), none);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    ComtradeRole roles[COMTRADE_ROLES];
    // The result is the number of roles that found a channel. A role without one keeps kind 0 and
    // is no error at this level; the stage decides about it later.
    EXPECT_EQ(ComtradeFindRoles(&o.file, nullptr, roles), 5) << "ovz4 has no channel of its name";
    EXPECT_EQ(roles[0].kind, 'A');
    EXPECT_EQ(roles[0].channel, 0);
    EXPECT_EQ(roles[1].kind, 'D');
    EXPECT_EQ(roles[1].channel, 0) << "ch_id compared ignoring case";
    EXPECT_EQ(roles[4].kind, 0);

    // Just the named role is taken from the text, the other five are still found by ch_id, so the
    // count rises to 6. Channels are numbered from 1 in the text and from 0 in the struct, so D4
    // is channel 3.
    EXPECT_EQ(ComtradeFindRoles(&o.file, "ovz4=D4", roles), 6);
    EXPECT_EQ(roles[4].kind, 'D');
    EXPECT_EQ(roles[4].channel, 3);
    // Blanks around names and any letter case are accepted, and the right side may be a ch_id or a
    // letter with a number. ozz moves to "Ia", the second analog channel, which leaves A1 free for
    // okno.
    EXPECT_EQ(ComtradeFindRoles(&o.file, " OZZ = ia , ovz4=TRIP,okno=a1", roles), 6);
    EXPECT_EQ(roles[0].kind, 'A');
    EXPECT_EQ(roles[0].channel, 1) << "a ch_id";
    EXPECT_EQ(roles[5].kind, 'A');
    EXPECT_EQ(roles[5].channel, 0) << "An";

    /* The normal state: y, or the other one with "!". */
    EXPECT_EQ(ComtradeFindRoles(&o.file, "ovz4=D4!", roles), 6);
    // The y of D4 is 0, so "!" makes the normal state 1. ovz31, found by its name and without the
    // mark, keeps 0.
    EXPECT_EQ(roles[4].normal, 1);
    EXPECT_EQ(roles[3].normal, 0);

    // Clashes are judged after the names are resolved, so a given role can collide with one found
    // by ch_id: "ovz1=D2" meets ovz2, which sits on D2 by its name. In "ozz=D4,ovz4=D3" the shared
    // channel is reported and not the wrong kind of ozz, which shows that sharing is checked
    // first.
    struct Bad {
        const char* text;
        const char* reason;
    } bad[] = {
        {"ozz", "--roles: \"ozz\" is not ROLE=CHANNEL"},
        {"ovz9=D1", "\"ovz9\" is none of the roles"},
        {"ozz=A1,ozz=A2", "the role ozz is given twice"},
        {"ovz4=D9", "ovz4=D9: the file has no channel"},
        {"ovz4=D1", "the roles ovz1 and ovz4 are both on channel D1: each role needs a channel of its own"},
        {"ovz1=D2,ovz4=D4", "the roles ovz1 and ovz2 are both on channel D2"},
        {"ozz=D4,ovz4=D3", "the roles ovz31 and ovz4 are both on channel D3"},
        {"ozz=D4,ovz4=A2", "the role ozz is on the status channel D4: it needs an analog channel"},
        {"ovz4=A2!", "ovz4=A2!: \"!\" (the other normal state) is for a status channel"},
    };
    for (const Bad& b : bad) {
        // A bad text gives -1 and writes the reason into the opened file, which stays usable for
        // the next row.
        EXPECT_EQ(ComtradeFindRoles(&o.file, b.text, roles), -1) << b.text;
        EXPECT_NE(std::string(o.file.reason).find(b.reason), std::string::npos) << o.file.reason;
    }
}

TEST(ComtradeTexts, Cp1251AndUtf8Names)
{
    // The cast is needed where a u8 literal has the type char8_t, as it does from C++20 on.
    const char* utf8Name = reinterpret_cast<const char*>(u8"Подстанция Южная");
    /* The same name in code page 1251 bytes. */
    const std::string cp1251 = "\xCF\xEE\xE4\xF1\xF2\xE0\xED\xF6\xE8\xFF \xDE\xE6\xED\xE0\xFF";
    const Bytes none;
    Opened o, p;
    // The 16 characters take 16 bytes in code page 1251 and 31 in UTF-8. The first two bytes, 0xCF
    // 0xEE, cannot occur in valid UTF-8, because 0xCF has to be followed by a byte from 0x80 to
    // 0xBF. So the two encodings can be told apart by the bytes.
    OpenBytes(&o, Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "BINARY", cp1251 + ",Dev,1999"), none);
    OpenBytes(&p, Cfg("2,1A,1D", kOneEach, "1\r\n1000,3\r\n", "BINARY", std::string(utf8Name) + ",Dev,1999"), none);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    ASSERT_EQ(p.ok, 1) << p.file.reason;
    EXPECT_EQ(o.file.cfg.encoding, COMTRADE_TEXT_CP1251);
    EXPECT_EQ(p.file.cfg.encoding, COMTRADE_TEXT_UTF8);
    EXPECT_EQ(std::string(o.file.cfg.station), cp1251) << "kept as read";
    // Shared by the four conversions below: each result has to be compared before the next call
    // overwrites it.
    char out[128];
    EXPECT_STREQ(ComtradeTextUtf8(&o.file, o.file.cfg.station, out, sizeof out), utf8Name);
    EXPECT_STREQ(ComtradeTextUtf8(&p.file, p.file.cfg.station, out, sizeof out), utf8Name);
    EXPECT_EQ(std::string(ComtradeTextCp1251(&p.file, p.file.cfg.station, out, sizeof out)), cp1251);
    EXPECT_EQ(std::string(ComtradeTextCp1251(&o.file, o.file.cfg.station, out, sizeof out)), cp1251);
}

/* ===========================================================================
 * The fixtures, from their files
 * ========================================================================= */

TEST(ComtradeFiles, FixturesOpen)
{
    // One fixture for each combination of revision and data type that is covered, with the channel
    // counts expected from its configuration.
    struct Case {
        const char* name;
        int revision, type;
        int32_t analog, status;
    } cases[] = {
        {"r1991_ascii.cfg", 1991, COMTRADE_ASCII, 3, 5},
        {"r1999_binary.cfg", 1999, COMTRADE_BINARY, 2, 5},
        {"r2013_binary32.cfg", 2013, COMTRADE_BINARY32, 1, 17},
        {"r2013_float32.cfg", 2013, COMTRADE_FLOAT32, 1, 5},
        {"r2013.cff", 2013, COMTRADE_BINARY, 1, 5},
    };
    for (const Case& c : cases) {
        Opened o;
        o.ok = ComtradeOpen(&o.file, (std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/" + c.name).c_str());
        ASSERT_EQ(o.ok, 1) << c.name << ": " << o.file.reason;
        EXPECT_EQ(o.file.cfg.revision, c.revision) << c.name;
        EXPECT_EQ(o.file.cfg.fileType, c.type) << c.name;
        EXPECT_EQ(o.file.cfg.analogCount, c.analog) << c.name;
        EXPECT_EQ(o.file.cfg.statusCount, c.status) << c.name;
        EXPECT_EQ(o.file.data.records, 4000) << c.name;
        EXPECT_EQ(o.file.cfg.sampleRate, 1000.0) << c.name;
        AllValues v;
        EXPECT_EQ(ReadAll(&o.file, &v, 2), 1) << c.name;
        // Checks the last record, so the read on two threads must have reached the end of the
        // 4000.
        EXPECT_EQ(v.number[3999], 4000) << c.name;
    }
    /* 1991's mm/dd/yy, 2013's nanoseconds and time codes. */
    Opened a, b;
    ASSERT_EQ(ComtradeOpen(&a.file, (std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/r1991_ascii.cfg").c_str()), 1);
    // The file writes the month first, so 12 must come out as the month and 25 as the day, and the
    // short year as 1991.
    EXPECT_EQ(a.file.cfg.firstTime.year, 1991);
    EXPECT_EQ(a.file.cfg.firstTime.month, 12);
    EXPECT_EQ(a.file.cfg.firstTime.day, 25);
    EXPECT_EQ(a.file.cfg.analog[0].ps, 'S');
    ASSERT_EQ(ComtradeOpen(&b.file, (std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/r2013_binary32.cfg").c_str()), 1);
    EXPECT_EQ(b.file.cfg.triggerTime.second, 31);
    EXPECT_STREQ(b.file.cfg.timeCode, "+3");
    EXPECT_STREQ(b.file.cfg.localCode, "+3");
}

TEST(ComtradeFiles, MissingDatAndNonRegularFiles)
{
    const std::string cfg = TestPath("comtrade_alone.cfg");
    const std::string text = Cfg("2,1A,1D", kOneEach);
    ASSERT_EQ(WriteFileBytes(cfg, text.data(), text.size()), 1);
    // Removes a data file that an earlier run may have left in the scratch folder. The result is
    // not looked at, since the file is usually not there.
    std::remove(TestPath("comtrade_alone.dat").c_str());
    Opened o;
    EXPECT_EQ(ComtradeOpen(&o.file, cfg.c_str()), 0);
    EXPECT_NE(std::string(o.file.reason).find("cannot open its data file"), std::string::npos) << o.file.reason;
    Opened p;
    EXPECT_EQ(ComtradeOpen(&p.file, TestPath("").c_str()), 0) << "a folder";
}

/* ===========================================================================
 * The timing stage on a COMTRADE recording (both builds)
 * ========================================================================= */

TEST(ComtradeStage, TheSixRolesGiveTheElevenResults)
{
    // In the order of the array got below: OVZ1 is expected to be 100, StartOZZ 1001 and EndOVZ2
    // 1399. The one set serves for all the fixtures, since they hold the same recording in
    // different forms.
    const int32_t expected[11] = {100, 200, 52, 102, 250, 203, 1001, 1998, 1799, 1100, 1399};
    struct Case {
        const char* name;
        const char* roles;
    } cases[] = {
        {"r1999_binary.cfg", nullptr},
        {"r1991_ascii.cfg", nullptr},
        {"r2013_binary32.cfg", nullptr},
        {"r2013_float32.cfg", nullptr},
        {"r2013.cff", "ozz=A1,ovz1=D1,ovz2=D2,ovz31=D3,ovz4=D4,okno=D5"},
        /* As recorders write them: gaps in ozz and in the analog ovz2, a
         * normally-closed ovz1, a = 0.001 in V, ^Z, a revision year of its
         * own, an ASCII .cff part without its count. */
        {"recorder.cfg", nullptr},
        {"recorder.cff", nullptr},
    };
    for (int parallel = 0; parallel < 2; parallel++) {
        // With a limit of 1 byte any file counts as large enough for several threads. The limit is
        // a global, so it is put back after the loop.
        recordingParallelBytes = parallel ? 1 : RECORDING_PARALLEL_BYTES;   /* several threads for any size */
        for (const Case& c : cases) {
            const std::string path = std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/" + c.name;
            CopyText(workFile, sizeof workFile, path.c_str());
            // The extension is handed over separately, as the last three characters without the
            // dot.
            CopyText(workFileExt, sizeof workFileExt, path.substr(path.size() - 3).c_str());
            comtradeEnabled = 1;
            comtradeRolesText = c.roles;
            ASSERT_EQ(TimingStage(), 1) << c.name << ": " << recordingReason;
            const int32_t got[11] = {OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno, StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2};
            EXPECT_EQ(std::vector<int32_t>(got, got + 11), std::vector<int32_t>(expected, expected + 11))
                << c.name << (parallel ? " on several threads" : "");
            // The stage's recording has one channel for each role, however many the file holds:
            // r1999_binary has 2 + 5 and r2013_binary32 has 1 + 17 channels, and both give 6.
            EXPECT_EQ(recording.channels, 6);
            EXPECT_EQ(recording.samplesPerChannel, 4000);
            EXPECT_EQ(recording.fStep, 1000.0f);
            EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u) << "closed at the stage's end";
        }
    }
    // Without this the tests that follow would run with the 1-byte limit.
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;

    /* The program's own chooser: COMTRADE stays out. */
    comtradeEnabled = 0;
    comtradeRolesText = nullptr;
    CopyText(workFileExt, sizeof workFileExt, "cfg");
    CopyText(workFile, sizeof workFile, (std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/r1999_binary.cfg").c_str());
    EXPECT_EQ(TimingStage(), 0);
    // The loop above left 1001 here, so a 0 shows that a refused run clears the old results.
    EXPECT_EQ(StartOZZ, 0);
    comtradeEnabled = 1;
    CopyText(workFile, sizeof workFile, (std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/r2013.cff").c_str());
    // The extension is given in capitals, unlike the file's own name. The stage must get as far as
    // the roles to report this reason, so the letter case does not stop it.
    CopyText(workFileExt, sizeof workFileExt, "CFF");
    EXPECT_EQ(TimingStage(), 0) << "no roles of their names";
    EXPECT_NE(std::string(recordingReason).find("6 of the six roles have no channel"), std::string::npos) << recordingReason;
    comtradeEnabled = 0;
}

/* ===========================================================================
 * Recordings as recorders write them
 * ========================================================================= */

TEST(ComtradeData, ScalingOnTheDecimalsAsWritten)
{
    /* Every value a 16-bit recorder stores, in four channels whose a is a
     * power of ten times an integer (BINARY32, so that -32,768 is a value,
     * not the missing mark). */
    const std::string channels =
        "1,v,,,V,0.001,0,0,-32768,32767,1,1,S\r\n"
        "2,kv,,,kV,1E-6,0,0,-32768,32767,1,1,S\r\n"
        "3,half,,,A,0.0005,0,0,-32768,32767,1,1,S\r\n"
        "4,fine,,,V,2.44140625E-4,0.0005,0,-32768,32767,1,1,S\r\n";
    // One record for each 16-bit value: record k stores k - 32768 in all four channels.
    const int n = 65536;
    Bytes dat;
    for (int k = 0; k < n; k++) {
        unsigned char r[24];
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        StoreU32LE(r + 4, static_cast<uint32_t>(k));
        for (int i = 0; i < 4; i++)
            StoreU32LE(r + 8 + 4 * i, static_cast<uint32_t>(k - 32768));
        dat.insert(dat.end(), r, r + 24);
    }
    Opened o;
    OpenBytes(&o, Cfg("4,4A,0D", channels, "1\r\n1000,65536\r\n", "BINARY32", "S,D,2013"), dat);
    ASSERT_EQ(o.ok, 1) << o.file.reason;
    AllValues v;
    ASSERT_EQ(ReadAll(&o.file, &v, 1), 1);
    int wrong[4] = {0, 0, 0, 0};
    for (int k = 0; k < n; k++) {
        const int64_t x = k - 32768;
        // The exact results in integers. One count is 1 mV in the first two channels and 0.5 mA in
        // the third, where the division cuts toward zero, so -3 gives -1. The fourth has
        // 0.244140625 mV a count plus 0.5 mV, written in billionths: x = 4 gives 1476562500 /
        // 1000000000 = 1. The products go beyond 32 bits, hence int64_t.
        const int64_t want[4] = {x, x, x / 2, (244140625 * x + 500000000) / 1000000000};
        for (int i = 0; i < 4; i++) {
            int kind;
            const int16_t got = ComtradeSampleOf(&o.file.cfg.analog[i], v.a[static_cast<size_t>(i * n + k)], &kind);
            // A factor like 0.001 has no exact double, so a product can land just below a whole
            // number and be cut to one less; this is what the count would reveal. The kind is
            // checked too, because -32768 is a proper value here and looks like the missing mark.
            // Counting keeps the 262,144 checks to at most four messages.
            wrong[i] += got != want[i] || kind != COMTRADE_VALUE_KEPT;
        }
    }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(wrong[i], 0) << "channel " << i + 1 << ": samples off the stored values' decimals";

    /* Beyond the 16 bits: clipped, and told so. */
    const std::string kv = Cfg("1,1A,0D", "1,ozz,,,kV,1,0,0,-32768,32767,1,1,S\r\n", "1\r\n1000,65536\r\n", "BINARY");
    Opened p;
    OpenBytes(&p, kv, Bytes());
    ASSERT_EQ(p.ok, 1) << p.file.reason;
    int kind;
    // 1 kV is 1,000,000 mV. The sample is the same -32768 that a missing value gives, so just the
    // kind tells the two cases apart.
    EXPECT_EQ(ComtradeSampleOf(&p.file.cfg.analog[0], 1, &kind), -32768);
    EXPECT_EQ(kind, COMTRADE_VALUE_CLIPPED);
    EXPECT_EQ(ComtradeSampleOf(&p.file.cfg.analog[0], 0, &kind), 0);
    EXPECT_EQ(kind, COMTRADE_VALUE_KEPT);
    EXPECT_EQ(ComtradeSampleOf(&p.file.cfg.analog[0], NAN, &kind), -32768);
    EXPECT_EQ(kind, COMTRADE_VALUE_MISSING);
}

// Deviations found in recorders' files that must be read and not refused: a ^Z at the end, an
// unlisted revision year, and an ASCII part of a .cff without its size.
TEST(ComtradeConfig, LenientWhereRecordersAre)
{
    const Bytes dat = Records16({10, 20}, {1, 0});
    std::string cfg = Cfg("2,1A,1D", kOneEach, "1\r\n1000,2\r\n");
    /* A ^Z at the end, with or without a line end before it. */
    const std::string cut = cfg.substr(0, cfg.size() - 2);
    for (const std::string& text : {cfg + "\x1a", cut + "\x1a", cut + "\x1a\r\n"}) {
        Opened o;
        OpenBytes(&o, text, dat);
        EXPECT_EQ(o.ok, 1) << o.file.reason;
        EXPECT_EQ(o.file.data.records, 2);
    }
    /* A revision year it does not know: the grammar of the nearest older. */
    struct Year {
        const char* head;
        int revision, year;
    } years[] = {{"S,D,2001", 1999, 2001}, {"S,D,2020", 2013, 2020}, {"S,D,1999", 1999, 1999}};
    for (const Year& y : years) {
        Opened o;
        OpenBytes(&o, Cfg("2,1A,1D", kOneEach,
                          "1\r\n1000,2\r\n", "BINARY", y.head), dat);
        ASSERT_EQ(o.ok, 1) << y.head << ": " << o.file.reason;
        EXPECT_EQ(o.file.cfg.revision, y.revision) << y.head;
        EXPECT_EQ(o.file.cfg.revisionYear, y.year) << y.head;
    }
    /* A .cff whose ASCII part has no byte count, and ASCII data ending in ^Z. */
    const std::string ascii = Cfg("2,1A,1D", kOneEach, "1\r\n1000,2\r\n", "ASCII", "S,D,2013");
    for (const char* section : {"--- file type: DAT ASCII ---", "--- file type: DAT ASCII: 22 ---"}) {
        // With or without the byte count both records must be read, and the ^Z after them must not
        // become a third: the vector compared below has one entry for each record.
        const std::string cff = "--- file type: CFG ---\r\n" + ascii + section + "\r\n1,0,10,1\r\n2,1000,20,0\r\n\x1a";
        Opened o;
        o.ok = ComtradeOpenCffMemory(&o.file, reinterpret_cast<const unsigned char*>(cff.data()), cff.size());
        ASSERT_EQ(o.ok, 1) << section << ": " << o.file.reason;
        AllValues v;
        ASSERT_EQ(ReadAll(&o.file, &v, 1), 1) << o.file.reason;
        EXPECT_EQ(v.a, (std::vector<double>{10, 20})) << section;
    }
}

namespace {

/* A copy of the fixture NAME.cfg and NAME.dat as copy.cfg and copy.dat in
 * the scratch folder, each line of both passed through edit(file, line
 * number from 1, fields). */
typedef void (*LineEdit)(int dat, int line, std::vector<std::string>* fields);

// Returns the path of the new .cfg; its .dat gets the same base name, by which the reader finds
// it.
std::string EditedFixture(const std::string& name, const std::string& copy, LineEdit edit)
{
    for (int dat = 0; dat < 2; dat++) {
        const std::string from =
            std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/" + name + (dat ? ".dat" : ".cfg");
        const Bytes bytes = ReadFileBytes(from);
        std::string text(bytes.begin(), bytes.end()), out;
        // Declared inside the loop, so the line numbers start at 1 again for the .dat.
        int number = 0;
        // Cutting at line ends and commas and joining again restores the bytes, so a binary .dat
        // passes through unharmed when edit leaves it alone. A file that does not end in a line
        // end gains one: in a binary file these are 2 bytes after the last record, too few to make
        // another.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                end = text.size();
            std::vector<std::string> fields;
            for (size_t f = at;;) {
                const size_t comma = text.find(',', f);
                // The search runs on through the whole text, so the comma it finds may belong to a
                // later line. In that case the field ends at the end of this line.
                if (comma == std::string::npos || comma > end) {
                    fields.push_back(text.substr(f, end - f));
                    break;
                }
                fields.push_back(text.substr(f, comma - f));
                f = comma + 1;
            }
            edit(dat, ++number, &fields);
            for (size_t f = 0; f < fields.size(); f++)
                out += (f ? "," : "") + fields[f];
            out += "\r\n";
            // Skips the line end. After a last line without one this lies beyond the text, which
            // ends the loop.
            at = end + 2;
        }
        const std::string to = TestPath(copy + (dat ? ".dat" : ".cfg"));
        EXPECT_EQ(WriteFileBytes(to, out.data(), out.size()), 1);
    }
    return TestPath(copy + ".cfg");
}

/* The eleven results of the stage on path; {} when it refused. */
std::vector<int32_t> StageResults(const std::string& path, const char* roles)
{
    CopyText(workFile, sizeof workFile, path.c_str());
    CopyText(workFileExt, sizeof workFileExt, "cfg");
    comtradeEnabled = 1;
    comtradeRolesText = roles;
    // Cleared so that a reason left by an earlier run is not taken for a refusal of this one.
    recordingReason[0] = '\0';
    const int ok = TimingStage();
    // The switches are put back before the result is judged, so both ways out leave COMTRADE off.
    // The threading limit is not touched here; it belongs to the caller.
    comtradeEnabled = 0;
    comtradeRolesText = nullptr;
    // A reason left behind counts as a refusal even when the stage returned 1.
    if (!ok || recordingReason[0])
        return {};
    const int32_t got[11] = {OVZ1, OVZ2, OVZ31, OVZ32, OVZ4, Okno, StartOZZ, EndOZZ, StartOkno, StartOVZ4, EndOVZ2};
    return std::vector<int32_t>(got, got + 11);
}

}  // namespace

TEST(ComtradeStage, MissingSamplesAreGapsNotPeaks)
{
    /* r1991_ascii: ozz is A1 (in V), ovz2 the analog output channel A2
     * whose pulse runs to EndOVZ2 = 1399; the fault begins at 1001. */
    const std::vector<int32_t> expected = {100, 200, 52, 102, 250, 203, 1001, 1998, 1799, 1100, 1399};
    for (int parallel = 0; parallel < 2; parallel++) {
        recordingParallelBytes = parallel ? 1 : RECORDING_PARALLEL_BYTES;
        EXPECT_EQ(StageResults(std::string(TELV_SOURCE_DIR) + "/tests/fixtures/comtrade/r1991_ascii.cfg", nullptr),
                  expected);
        // A record of this file has the number, the time stamp, three analog values and then the
        // states, so index 2 is A1, 3 is A2 and 5 is D1. An emptied field is a missing value. If
        // its mark -32768 reached the stage as a sample, it would stand out as a large peak.
        const std::string gaps = EditedFixture("r1991_ascii", "gaps", [](int dat, int line, std::vector<std::string>* f) {
            if (dat && (line == 500 || line == 1))
                (*f)[2] = "";   /* ozz before the fault (and its very first sample) */
            if (dat && (line == 1300 || line == 1301))
                (*f)[3] = "";   /* ovz2 inside its pulse */
            if (dat && line == 1500)
                (*f)[5] = "";   /* the status ovz1 */
        });
        EXPECT_EQ(StageResults(gaps, nullptr), expected) << recordingReason << (parallel ? " on several threads" : "");
        EXPECT_EQ(comtradeWorkMissing[0], 2);
        EXPECT_EQ(comtradeWorkMissing[2], 2);
        EXPECT_EQ(comtradeWorkMissing[1], 1);
        EXPECT_EQ(comtradeWorkClipped[0], 0);
    }
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
}

// A state is judged against the channel's normal state, so a contact that rests at 1 must give the
// same results as one that rests at 0.
TEST(ComtradeStage, StatusChannelsHonourTheirNormalState)
{
    const std::vector<int32_t> expected = {100, 200, 52, 102, 250, 203, 1001, 1998, 1799, 1100, 1399};
    /* ovz1 (D1, the sixth field of a record) a normally-closed contact:
     * y = 1, and its states the other way round. */
    const std::string closed = EditedFixture("r1991_ascii", "closed", [](int dat, int line, std::vector<std::string>* f) {
        if (!dat && line == 6)
            (*f)[2] = "1";
        // Turns 0 into 1 and anything else into 0. An empty field stays empty, so a missing state
        // does not become a value.
        if (dat && (*f)[5].size())
            (*f)[5] = (*f)[5] == "0" ? "1" : "0";
    });
    EXPECT_EQ(StageResults(closed, nullptr), expected) << recordingReason;
    /* A y that is wrong, turned over by "!". */
    const std::string wrong = EditedFixture("r1991_ascii", "wrong_y", [](int dat, int line, std::vector<std::string>* f) {
        if (!dat && line == 6)
            (*f)[2] = "1";
    });
    // With y = 1 and the states unchanged, rest and operation change places and the results must
    // differ. The "!" then turns the normal state back to 0.
    EXPECT_NE(StageResults(wrong, nullptr), expected);
    EXPECT_EQ(StageResults(wrong, "ovz1=D1!"), expected) << recordingReason;
}

// A wrong unit makes a recording a million times too large. The stage has to refuse it with a
// reason that names the role, the channel and the unit, and not measure on clipped samples.
TEST(ComtradeStage, ARoleMostlyBeyondSixteenBitsIsRefused)
{
    /* ozz of r1999_binary stored in mV with a = 1: the same in kV. */
    const std::string kv = EditedFixture("r1999_binary", "kv", [](int dat, int line, std::vector<std::string>* f) {
        if (!dat && line == 3)
            (*f)[4] = "kV";
    });
    EXPECT_EQ(StageResults(kv, nullptr), std::vector<int32_t>());
    EXPECT_NE(std::string(recordingReason).find("of the 4000 samples of A1 (ozz, in kV) do not fit the 16-bit"),
              std::string::npos) << recordingReason;
    // More than half of the 4000 samples were clipped.
    EXPECT_GT(comtradeWorkClipped[0], 2000);
}

TEST(ComtradeStage, GapsAcrossBlocksHoldTheSampleBefore)
{
    /* 100,000 records of ozz (A1) and five status roles: gaps at the
     * start, across the ends of blocks, and a run longer than a block;
     * every gap holds the sample before it (the first after it at the
     * start), on one thread and on several. */
    const int n = 100000;
    std::vector<int> stored(n);
    // Runs from -10000 to 10000, so no stored value is itself the missing mark. Neighbouring
    // values differ, so holding the wrong sample would show.
    for (int k = 0; k < n; k++)
        stored[k] = (k * 37) % 20001 - 10000;
    // The four gaps have 5, 20, 40000 and 1 records; the count of missing samples is checked
    // against their sum.
    auto gap = [](int k) {
        return k < 5 || (k >= 18070 && k < 18090) || (k >= 30000 && k < 70000) || k == n - 1;
    };
    Bytes dat;
    for (int k = 0; k < n; k++) {
        unsigned char r[12];
        StoreU32LE(r, static_cast<uint32_t>(k + 1));
        StoreU32LE(r + 4, static_cast<uint32_t>(k * 1000));
        StoreU16LE(r + 8, static_cast<uint16_t>(gap(k) ? -32768 : stored[k]));
        // Sets all five status channels in odd records and none in even ones.
        StoreU16LE(r + 10, static_cast<uint16_t>(k & 1 ? 0x1F : 0));
        dat.insert(dat.end(), r, r + 12);
    }
    std::string channels = "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n";
    // Starts at 1 because role 0 is ozz, the analog channel above. The status channels carry the
    // role names as ch_ids, so no roles text is needed.
    for (int j = 1; j < COMTRADE_ROLES; j++)
        channels += std::to_string(j) + "," + comtradeRoleNames[j] + ",,,0\r\n";
    const std::string cfg = Cfg("6,1A,5D", channels, "1\r\n1000,100000\r\n");
    const std::string path = TestPath("gaps_blocks.cfg");
    ASSERT_EQ(WriteFileBytes(path, cfg.data(), cfg.size()), 1);
    ASSERT_EQ(WriteFileBytes(TestPath("gaps_blocks.dat"), dat.data(), dat.size()), 1);
    std::vector<int16_t> want(n);
    // Has to run upwards, since a gap copies the expected value just before it. Records 30000 to
    // 69999 take stored[29999], which is 1109963 % 20001 - 10000 = -92. The gap at the start has
    // nothing before it and gets 0 here, which the next loop replaces by stored[5].
    for (int k = 0; k < n; k++)
        want[k] = static_cast<int16_t>(gap(k) ? (k ? want[k - 1] : 0) : stored[k]);
    for (int k = 0; k < 5; k++)
        want[k] = static_cast<int16_t>(stored[5]);
    for (int parallel = 0; parallel < 2; parallel++) {
        recordingParallelBytes = parallel ? 1 : RECORDING_PARALLEL_BYTES;
        comtradeEnabled = 1;
        comtradeRolesText = nullptr;
        CopyText(workFile, sizeof workFile, path.c_str());
        CopyText(workFileExt, sizeof workFileExt, "cfg");
        // Does by hand what the stage does, to see the samples themselves. The open fills in
        // channels and samplesPerChannel, from which the buffer size follows, and the read needs
        // the buffer in place.
        ASSERT_EQ(OpenWorkFile(workFile), 1) << recordingReason;
        recording.sampleBytes = static_cast<int32_t>(RecordingSampleBytes(recording.channels, recording.samplesPerChannel));
        std::vector<int16_t> samples(static_cast<size_t>(recording.sampleBytes / 2));
        recording.samples = samples.data();
        EXPECT_EQ(ReadWorkFile(), 1) << recordingReason;
        // The buffer belongs to the local vector, so the global must let go of it before the
        // vector is gone.
        recording.samples = nullptr;
        CloseWorkFile();
        // The samples lie channel after channel with ozz first, so the first n are ozz and the
        // index n + 1 below is the second record of ovz1.
        EXPECT_EQ(std::vector<int16_t>(samples.begin(), samples.begin() + n), want) << (parallel ? "several threads" : "");
        EXPECT_EQ(comtradeWorkMissing[0], 5 + 20 + 40000 + 1);
        EXPECT_EQ(samples[static_cast<size_t>(n) + 1], 1) << "a status role: 1 where operated";
    }
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
    comtradeEnabled = 0;
}

namespace {

/* A BINARY recording of ozz (A1) and the five status roles, one record
 * for each position k of 0..positions-1 that present(k) keeps, numbered
 * number(k); read by the stage's reader into samples (empty when refused). */
std::vector<int16_t> ReadPlaced(const std::string& name, int positions, bool (*present)(int),
                                int64_t (*number)(int, int), int parallel)
{
    Bytes dat;
    // Counts the records actually written, while k counts positions; number is given both.
    int index = 0;
    for (int k = 0; k < positions; k++) {
        if (!present(k))
            continue;
        unsigned char r[12];
        StoreU32LE(r, static_cast<uint32_t>(number(k, index++)));
        // The time stamp and the values follow the position and not the written record, so a
        // reader that ignored the sample numbers would put recognisably wrong values in place.
        StoreU32LE(r + 4, static_cast<uint32_t>(k * 1000));
        StoreU16LE(r + 8, static_cast<uint16_t>((k * 37) % 20001 - 10000));
        StoreU16LE(r + 10, static_cast<uint16_t>(k & 1 ? 0x1F : 0));
        dat.insert(dat.end(), r, r + 12);
    }
    std::string channels = "1,ozz,A,,mV,1,0,0,-32767,32767,1,1,S\r\n";
    for (int j = 1; j < COMTRADE_ROLES; j++)
        channels += std::to_string(j) + "," + comtradeRoleNames[j] + ",,,0\r\n";
    // endsamp is the number of positions, so it stays larger than the record count when records
    // are absent.
    const std::string cfg = Cfg("6,1A,5D", channels, "1\r\n1000," + std::to_string(positions) + "\r\n");
    const std::string path = TestPath(name + ".cfg");
    EXPECT_EQ(WriteFileBytes(path, cfg.data(), cfg.size()), 1);
    EXPECT_EQ(WriteFileBytes(TestPath(name + ".dat"), dat.data(), dat.size()), 1);
    recordingParallelBytes = parallel ? 1 : RECORDING_PARALLEL_BYTES;
    comtradeEnabled = 1;
    comtradeRolesText = nullptr;
    recordingReason[0] = '\0';
    CopyText(workFile, sizeof workFile, path.c_str());
    CopyText(workFileExt, sizeof workFileExt, "cfg");
    std::vector<int16_t> got;
    // A refusal can come from the open or from the read, and both leave got empty. The file is
    // closed after a failed read as well, but not after a failed open.
    if (OpenWorkFile(workFile)) {
        recording.sampleBytes = static_cast<int32_t>(RecordingSampleBytes(recording.channels, recording.samplesPerChannel));
        std::vector<int16_t> samples(static_cast<size_t>(recording.sampleBytes / 2));
        recording.samples = samples.data();
        if (ReadWorkFile())
            got = samples;
        recording.samples = nullptr;
        CloseWorkFile();
    }
    // Put back on the way out whether the read worked or not, so callers need not care for the
    // limit.
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
    comtradeEnabled = 0;
    return got;
}

}  // namespace

TEST(ComtradeStage, RecordsArePlacedByTheirSampleNumbers)
{
    /* 100,000 positions; the records of some are absent (at the start,
     * across the ends of blocks, one alone): each record lies at its
     * number - 1, an absent one holds the sample before it (the first
     * after it at the start), counted as missing (such a file is read on
     * one thread, whatever its size). */
    const int n = 100000;
    auto present = [](int k) {
        return !(k < 3 || (k >= 18070 && k < 18090) || k == 50001 || (k >= 70000 && k < 70500));
    };
    auto byPosition = [](int k, int) { return static_cast<int64_t>(k + 1); };
    // 524 of the 100,000 positions, one term for each gap in present.
    const int absent = 3 + 20 + 1 + 500;
    for (int parallel = 0; parallel < 2; parallel++) {
        const std::vector<int16_t> got = ReadPlaced("placed", n, present, byPosition, parallel);
        // Six channels of n samples and one more element. The length follows the positions, not
        // the 99,476 records in the file.
        ASSERT_EQ(got.size(), static_cast<size_t>(6 * n + 1)) << recordingReason;
        // Read after ReadPlaced has closed the file, so closing must leave these counts in place.
        EXPECT_EQ(comtradeWork.data.records, n - absent);
        EXPECT_EQ(comtradeWork.data.absent, absent);
        int wrongOzz = 0, wrongStatus = 0;
        for (int k = 0; k < n; k++) {
            int from = k;
            // Finds the record whose value position k must show: upwards to 3 at the start,
            // otherwise back to the nearest present one. k = 70200 goes back to 69999, whose value
            // is 2589963 % 20001 - 10000 = -166 and whose state is 1, as 69999 is odd.
            while (!present(from))
                from = from < 3 ? from + 1 : from - 1;
            wrongOzz += got[static_cast<size_t>(k)] != static_cast<int16_t>((from * 37) % 20001 - 10000);
            wrongStatus += got[static_cast<size_t>(n + k)] != (from & 1);
        }
        EXPECT_EQ(wrongOzz, 0) << (parallel ? "several threads" : "one thread");
        EXPECT_EQ(wrongStatus, 0);
        // An absent record counts as missing for each role, analog or status; the first and the
        // last role are checked.
        EXPECT_EQ(comtradeWorkMissing[0], absent);
        EXPECT_EQ(comtradeWorkMissing[5], absent);
    }

    /* Numbers that repeat or go back are refused naming the record: inside
     * a block, and where one block ends and the next begins, on one thread
     * and on several. */
    struct Bad {
        // The record in a reason is counted from 1 by its place in the file. In the first row k =
        // 499 and k = 500 both get the number 500, and the second of them is record 501. In the
        // third row the numbers fall one behind from k = 30000 on, so there is a single repeat,
        // 30000 after 30000 at record 30001.
        int64_t (*number)(int, int);
        const char* reason;
    } bad[] = {
        {[](int k, int) { return static_cast<int64_t>(k == 500 ? 500 : k + 1); },
         "record 501: sample number 500 after 500: sample numbers that repeat or go back are refused"},
        {[](int k, int) { return static_cast<int64_t>(k == 60000 ? 59000 : k + 1); },
         "record 60001: sample number 59000 after 60000"},
        {[](int k, int) { return static_cast<int64_t>(k < 30000 ? k + 1 : k); },
         "record 30001: sample number 30000 after 30000"},
    };
    for (const Bad& b : bad)
        for (int parallel = 0; parallel < 2; parallel++) {
            // All records are present, so the numbering is the sole cause of the refusal.
            EXPECT_TRUE(ReadPlaced("repeats", n, [](int) { return true; }, b.number, parallel).empty());
            EXPECT_NE(std::string(recordingReason).find(b.reason), std::string::npos) << recordingReason;
        }
}
