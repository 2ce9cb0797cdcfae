/* Tests of the recording readers: the three probes and their messages, the
 * conversions of raw and text samples, the format bits, and the refusal of
 * headers and data that would not fit. Fixtures are written by the helpers
 * below into the test's scratch files. */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/text.h"
#include "platform/sim/bench_sim.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "shell/settings.h"
#include "tests/test_support.h"

#if defined(_WIN32)
#include <direct.h>
#else
#include <sys/stat.h>
#endif

namespace {

/* ---- Fixture builders ---------------------------------------------------- */

using Bytes = std::vector<unsigned char>;

// Writes the low byte first, so a fixture has the same bytes whatever the host's own byte order.
// Both at and at + 1 must lie inside b: indexing does not check, and nothing grows the vector.
void PutU16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Takes an unsigned value, so callers cast signed counts and offsets first. The cast keeps the
// two's complement bits: -4 is stored as FC FF FF FF, which a reader taking a signed field sees as
// -4 again.
void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutF32(Bytes& b, size_t at, float f)
{
    uint32_t u;
    // Copies the bit pattern, where a conversion would round 99.5 to 99. That also lets a NaN, an
    // infinity or -0.0 reach the file exactly as the test gave it.
    std::memcpy(&u, &f, sizeof u);
    PutU32(b, at, u);
}

void PutF64(Bytes& b, size_t at, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    // The low word goes first and the high word four bytes later; with PutU32's own order this
    // gives the eight bytes of a little-endian double.
    PutU32(b, at, static_cast<uint32_t>(u));
    PutU32(b, at + 4, static_cast<uint32_t>(u >> 32));
}

/* A .PAR file: signature, channels, samples per channel, step and scale;
 * cut to size bytes. */
Bytes ParFile(uint16_t channels, int32_t n, float step, double scale, size_t size = 250)
{
    // Always builds all 250 bytes and cuts at the end, so the writes at offsets 48 to 137 stay in
    // bounds even when the caller asks for a 15-byte file. Gaps between the fields stay 0.
    Bytes b(250, 0);
    // 16 bytes are the 15 visible characters and the literal's terminating zero. The zero belongs
    // to the signature the probe compares, as the row that overwrites byte 15 shows.
    std::memcpy(b.data(), "2571090,1618190", 16);
    PutU16(b, 48, channels);
    PutU32(b, 50, static_cast<uint32_t>(n));
    PutF32(b, 58, step);
    PutF64(b, 130, scale);
    // A size of 58 ends just before the step, and 15 ends just before the signature's zero byte.
    b.resize(size);
    return b;
}

/* A .783 header of 30 bytes. */
Bytes Header783(uint16_t channels, int32_t n, uint32_t rate, uint32_t scaleMilli, int32_t offset = 30)
{
    // The default offset of 30 equals this header's length, so data joined to it start right
    // behind it. Any other offset needs filler bytes from the caller, or deliberately points past
    // the file.
    Bytes b(30, 0);
    std::memcpy(b.data(), ".DT1", 4);
    PutU32(b, 4, static_cast<uint32_t>(offset));
    PutU16(b, 12, channels);
    // The file holds a rate, not a step. The probe divides 1,000,000 by it in integers: 1000 gives
    // a step of 1000, and 3000 gives 333.
    PutU32(b, 18, rate);
    // The scale is stored in thousandths as an integer: 10000 is read back as 10.0 and 32768 as
    // 32.768.
    PutU32(b, 22, scaleMilli);
    PutU32(b, 26, static_cast<uint32_t>(n));
    return b;
}

/* Interleaved little-endian frames of channel-major values. */
Bytes Frames(const std::vector<std::vector<int16_t>>& channels)
{
    Bytes b;
    // The first channel sets the length for all of them. Each other channel must hold at least as
    // many values, because ch[k] is not checked.
    size_t n = channels.empty() ? 0 : channels[0].size();
    for (size_t k = 0; k < n; k++)
        for (const auto& ch : channels) {
            // The value becomes unsigned before it is split, so a negative sample gives its two's
            // complement bytes: -2 is written as FE FF.
            uint16_t u = static_cast<uint16_t>(ch[k]);
            b.push_back(static_cast<unsigned char>(u));
            b.push_back(static_cast<unsigned char>(u >> 8));
        }
    return b;
}

// Takes a by value: the caller's vector is left as it was, while a temporary header is simply
// extended and handed back.
Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes TextBytes(const std::string& s)
{
    // Only the characters are copied, with no terminating zero, so the file's length equals
    // s.size(). Tests compare that length with the data offset.
    return Bytes(s.begin(), s.end());
}

/* A .TXT header with the given key values (a null value leaves the key
 * out) and its column-title line. */
std::string TxtHeader(const char* channels, const char* size, const char* step, const char* rate = nullptr)
{
    // "ADC" and "Duration" must both be present for the text probe to go on to the keys; the tests
    // that drop or change either word build their header by hand.
    std::string h = "ADC test export\r\nDuration:\t1 s\r\n";
    if (channels)
        h += std::string("Channels:\t") + channels + "\r\n";
    if (size)
        h += std::string("Size:\t") + size + "\r\n";
    if (step)
        h += std::string("Step:\t") + step + "\r\n";
    if (rate)
        h += std::string("Rate:\t") + rate + "\r\n";
    // The header ends at the first ", V" that is followed directly by CR LF. "U1, V" is followed
    // by a tab, so only the end of this line matches, and the data offset comes out as the length
    // of the whole header.
    h += "Time, s\tU1, V\tU2, V\r\n";
    return h;
}

void Write(const std::string& path, const Bytes& bytes)
{
    // A failed assertion here leaves only this helper. The calling test is marked as failed but
    // still runs on.
    ASSERT_TRUE(WriteFileBytes(path, bytes.data(), bytes.size())) << path;
}

/* ---- Running the readers -------------------------------------------------- */

class Recordings : public ::testing::Test {
protected:
    // Undoes what a test leaves behind in the global recording state, also after an assertion
    // ended the test early. The sample limit is put back here because one test lowers it to 1002
    // bytes.
    void TearDown() override
    {
        // Whatever samples points at is given to PlatformRelease, so a test that sets it to an
        // array or vector of its own must set it back to null before it ends.
        if (recording.samples)
            PlatformRelease(recording.samples);
        recording.samples = nullptr;
        CloseWorkFile();
        recordingSampleLimit = RECORDING_MAX_SAMPLE_BYTES;
        workFileExt[0] = '\0';
    }

    /* OpenWorkFile with the given extension in workFileExt. */
    int Open(const std::string& path, const char* ext)
    {
        // The format is chosen from workFileExt and not from the path, which is why the tests can
        // open one and the same file under several extensions.
        CopyText(workFileExt, sizeof workFileExt, ext);
        return OpenWorkFile(path.c_str());
    }

    /* The stage's steps 3 and 4: allocates the arrays and reads. Returns
     * ReadWorkFile's result. */
    int Read()
    {
        // The size covers channels x samples and one spare value, two bytes each. The narrowing to
        // 32 bits loses nothing while the probes refuse anything above 1 GiB.
        recording.sampleBytes = static_cast<int32_t>(
            RecordingSampleBytes(recording.channels, recording.samplesPerChannel));
        // The result is not checked here, since ReadWorkFile itself returns 0 when samples is
        // null.
        recording.samples = static_cast<int16_t*>(PlatformAllocate(static_cast<size_t>(recording.sampleBytes)));
        return ReadWorkFile();
    }

    /* Opens, reads and closes; returns the channel arrays, one per channel
     * (empty when the file was refused). */
    std::vector<std::vector<int16_t>> Load(const std::string& path, const char* ext)
    {
        std::vector<std::vector<int16_t>> channels;
        if (!Open(path, ext))
            return channels;
        Read();
        // The flag decides, not Read's result: a recording that opened but could not be read also
        // gives an empty list. Callers therefore assert the number of channels before they index.
        if (RunFlagsTest(RF_SAMPLES_READY)) {
            for (int32_t i = 0; i < recording.channels; i++) {
                // The arrays lie one after another, so channel i starts at i x samplesPerChannel.
                // The product is widened to 64 bits before the multiplication.
                const int16_t* ch = recording.samples + static_cast<int64_t>(i) * recording.samplesPerChannel;
                channels.emplace_back(ch, ch + recording.samplesPerChannel);
            }
            // The one value behind the last channel must exist and be 0; with 3 channels of 4
            // samples it is the value at index 12.
            EXPECT_EQ(recording.samples[recording.channels * recording.samplesPerChannel], 0) << "spare value";
        }
        // The vectors hold copies by now, so the shared arrays can go. Clearing the pointer keeps
        // TearDown from releasing them a second time.
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
        CloseWorkFile();
        return channels;
    }

    /* A .DAT recording with its .PAR. */
    std::string WriteDat(const std::vector<std::vector<int16_t>>& channels, double scale = 32.768,
                         float step = 100.0f)
    {
        // The recording ends in upper case DAT and its companion in lower case par, because the
        // probe replaces the last three characters of the path with "par".
        std::string path = TestPath("rec.DAT");
        // The count comes from the first channel, as in Frames, so the header and the data agree.
        // The default scale of 32.768 brings raw values through unchanged, and a test can then
        // compare samples with what it wrote.
        int32_t n = channels.empty() ? 0 : static_cast<int32_t>(channels[0].size());
        Write(TestPath("rec.par"), ParFile(static_cast<uint16_t>(channels.size()), n, step, scale));
        Write(path, Frames(channels));
        return path;
    }

    /* The body of DataLargerThanOneReadBlock. */
    void LargeRecordings();

    /* A .TXT recording of the given data lines, 2 channels. */
    std::string WriteTxt(const std::string& lines, const char* size = "4", const char* channels = "2")
    {
        // The declared counts are independent of the lines: fewer lines than size leave zeros at
        // the end of each channel, and surplus lines are ignored.
        std::string path = TestPath("rec.TXT");
        Write(path, TextBytes(TxtHeader(channels, size, "100") + lines));
        return path;
    }
};

// Collects the texts in the order the simulator holds them, so that one comparison checks the
// wording, the number and the order of the messages at once.
std::vector<std::string> MessageTexts()
{
    std::vector<std::string> texts;
    for (const SimMessage& m : SimMessages())
        texts.push_back(m.text);
    return texts;
}

using Texts = std::vector<std::string>;

// These texts are compared byte for byte with what the readers report, so a change of wording
// there has to be made here as well.
const char* const kParMissing = "Не могу найти .PAR-файл!";
const char* const kParSignature = "Файл не соответствует формату .DAT/PAR (версии '2571090,1618190')!";
const char* const k783Magic = "Файл не соответствует формату .783!";

}  // namespace

/* ===========================================================================
 * Opening and the probes
 * ========================================================================= */

TEST_F(Recordings, ExtensionSelectsTheProbeIgnoringCase)
{
    std::string dat = WriteDat({{1, 2}, {3, 4}});
    std::string m783 = TestPath("rec.783");
    Write(m783, Join(Header783(2, 2, 1000, 32768), Frames({{1, 2}, {3, 4}})));
    std::string txt = WriteTxt("0\t0,1\t0,2\r\n");

    // The bit column also says whether opening should succeed: a row with 0 expects a refusal, no
    // open file and no format bit.
    const struct { const std::string* path; const char* ext; uint32_t bit; } rows[] = {
        {&dat, "DAT", RF_FMT_DAT}, {&dat, "Dat", RF_FMT_DAT}, {&dat, "dat", RF_FMT_DAT},
        {&m783, "783", RF_FMT_783},
        {&txt, "TXT", RF_FMT_TXT}, {&txt, "Txt", RF_FMT_TXT}, {&txt, "txt", RF_FMT_TXT},
        /* Any other extension is refused without a message, whatever the file holds. */
        {&dat, "da", 0}, {&dat, "data", 0}, {&dat, "", 0}, {&dat, "wav", 0},
        {&txt, "TXT2", 0}, {&m783, "7830", 0},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Open(*row.path, row.ext), row.bit ? 1 : 0) << row.ext;
        // Comparing the whole masked value, not testing one bit, also catches a second format bit
        // left over from an earlier row.
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, row.bit) << row.ext;
        EXPECT_EQ(recording.recordingFile != nullptr, row.bit != 0) << "refused files are closed: " << row.ext;
        // Called after refusals too, when no file is open; the format bits must be clear in both
        // cases.
        CloseWorkFile();
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u) << "no format bit after close";
    }
    // Checked once after all rows, so it covers the accepted files as well as the unknown
    // extensions.
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Recordings, OpenFailureAndLastFile)
{
    EXPECT_EQ(Open(TestPath("missing.DAT"), "DAT"), 0);
    EXPECT_EQ(MessageTexts(), Texts{"OpenWorkFile\nfopen( fname, \"rb\")"});

    char last[PATH_TEXT_SIZE];
    // "-" is the default the profile call gives back when the key is absent, so reading "-" shows
    // that the refused open wrote no LastFile entry.
    PlatformProfileRead(TELV_SECTION, "LastFile", "-", last, sizeof last);
    EXPECT_STREQ(last, "-") << "a refused file is not recorded";

    std::string dat = WriteDat({{1}});
    ASSERT_EQ(Open(dat, "DAT"), 1);
    PlatformProfileRead(TELV_SECTION, "LastFile", "-", last, sizeof last);
    // The entry is the full path as it was given to OpenWorkFile, and it is written by the time
    // the open returns.
    EXPECT_EQ(std::string(last), dat);
}

TEST_F(Recordings, ParPathReplacesTheLastThreeCharacters)
{
    /* a.DAT looks for a.par beside it; a name without a dot just loses its
     * last three characters. */
    Write(TestPath("a.DAT"), Frames({{5}}));
    Write(TestPath("a.par"), ParFile(1, 1, 100.0f, 32.768));
    EXPECT_EQ(Open(TestPath("a.DAT"), "DAT"), 1);
    CloseWorkFile();

    Write(TestPath("recordDAT"), Frames({{5}}));
    // "recordDAT" without its last three characters is "record", and "par" is appended to that; no
    // dot is looked for or added.
    Write(TestPath("recordpar"), ParFile(1, 1, 100.0f, 32.768));
    EXPECT_EQ(Open(TestPath("recordDAT"), "dat"), 1);
    CloseWorkFile();
    EXPECT_TRUE(SimMessages().empty());

    Write(TestPath("b.DAT"), Frames({{5}}));
    // The extra X keeps this name from matching b.par even on a file system that ignores case, so
    // the companion is missing everywhere.
    Write(TestPath("b.PARX"), ParFile(1, 1, 100.0f, 32.768));
    EXPECT_EQ(Open(TestPath("b.DAT"), "DAT"), 0);
    EXPECT_EQ(MessageTexts(), Texts{kParMissing});
}

TEST_F(Recordings, ParRefusalsAndTheirMessages)
{
    // The changed byte 6 turns 2571090 into 2571091. The empty file gives two messages, because
    // the failed read is reported first and the signature check then fails on the zero-filled
    // buffer.
    const struct { const char* what; Bytes par; Texts messages; } rows[] = {
        {"empty", Bytes{}, {"readSize = 0", kParSignature}},
        {"other signature", [] { Bytes b = ParFile(2, 2, 100, 10); b[6] = '1'; return b; }(), {kParSignature}},
        {"signature without its zero", [] { Bytes b = ParFile(2, 2, 100, 10); b[15] = ' '; return b; }(),
         {kParSignature}},
    };
    for (const auto& row : rows) {
        // Drops the messages of the row before, so each row is compared with its own alone. The
        // quiet mode and the scratch profile are set again after every reset.
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        Write(TestPath("rec.DAT"), Frames({{1, 2}, {3, 4}}));
        Write(TestPath("rec.par"), row.par);
        EXPECT_EQ(Open(TestPath("rec.DAT"), "DAT"), 0) << row.what;
        EXPECT_EQ(MessageTexts(), row.messages) << row.what;
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u);
        EXPECT_EQ(recording.recordingFile, nullptr);
    }
}

TEST_F(Recordings, ParFieldsAndAShortParFile)
{
    std::string path = TestPath("rec.DAT");
    Write(path, Bytes{});
    Write(TestPath("rec.par"), ParFile(8, 123456, 99.5f, 10.0));
    // The .DAT file is empty, yet opening succeeds: the probe takes everything from the .PAR file,
    // and missing data matter only when the recording is read.
    ASSERT_EQ(Open(path, "DAT"), 1);
    EXPECT_EQ(recording.channels, 8);
    EXPECT_EQ(recording.samplesPerChannel, 123456);
    // 99.5 has an exact float value, so plain equality is enough here.
    EXPECT_EQ(recording.fStep, 99.5f);
    EXPECT_EQ(recording.scale, 10.0);
    EXPECT_EQ(recording.dataOffset, 0);
    CloseWorkFile();
    EXPECT_EQ(recording.fStep, 99.5f) << "the header stays after close";

    /* 58 bytes: the counts are there, step and scale read as 0; a step of
     * 0 is refused. */
    Write(TestPath("rec.par"), ParFile(3, 7, 99.5f, 10.0, 58));
    // The channels end at byte 50 and the sample count at byte 54, so both survive the cut at 58.
    // The step would begin exactly at byte 58 and reads as 0 from the buffer.
    EXPECT_EQ(Open(path, "DAT"), 0);
    EXPECT_EQ(recording.channels, 3);
    EXPECT_EQ(recording.samplesPerChannel, 7);
    EXPECT_EQ(recording.fStep, 0.0f);
    EXPECT_EQ(recording.scale, 0.0);
    EXPECT_EQ(MessageTexts(), Texts{"fStep = 0!"});
    // Without this reset the message of the 58-byte file would still be in the list when the next
    // one is compared.
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());

    /* 15 bytes: the signature's zero byte is the zero-filled buffer's, so
     * the signature passes; every field reads 0, and the step refuses it. */
    Write(TestPath("rec.par"), ParFile(3, 7, 99.5f, 10.0, 15));
    EXPECT_EQ(Open(path, "DAT"), 0);
    EXPECT_EQ(recording.channels, 0);
    EXPECT_EQ(recording.samplesPerChannel, 0);
    EXPECT_EQ(MessageTexts(), Texts{"fStep = 0!"});
}

TEST_F(Recordings, Header783)
{
    std::string path = TestPath("rec.783");
    // The header is 30 bytes and 40 follow, so the file has 70 bytes and the offset of 64 lies
    // inside it. The 100 samples per channel the header claims are not there, and the probe does
    // not mind.
    Write(path, Join(Header783(8, 100, 3000, 10000, 64), Bytes(40, 0)));
    ASSERT_EQ(Open(path, "783"), 1);
    EXPECT_EQ(recording.fStep, 333.0f) << "integer division, remainder dropped";
    EXPECT_EQ(recording.scale, 10.0);
    EXPECT_EQ(recording.channels, 8);
    EXPECT_EQ(recording.samplesPerChannel, 100);
    EXPECT_EQ(recording.dataOffset, 64);
    EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, static_cast<uint32_t>(RF_FMT_783));
    CloseWorkFile();

    // Each row breaks one thing. A file one byte shorter than the header is refused silently, and
    // ".dT1" shows that the magic is compared with its case. A rate of 1000001 gives 1000000 /
    // 1000001 = 0 in integer division, so it ends in the same message as a rate of 0.
    const struct { const char* what; Bytes file; Texts messages; } rows[] = {
        {"29 bytes", [] { Bytes b = Header783(2, 2, 1000, 1000); b.resize(29); return b; }(), {}},
        {"magic in other case", [] { Bytes b = Header783(2, 2, 1000, 1000); b[1] = 'd'; return b; }(),
         {k783Magic}},
        {"rate 0", Header783(2, 2, 0, 1000), {"fStep = 0!"}},
        {"rate above 1 MHz: step 0", Header783(2, 2, 1000001, 1000), {"fStep = 0!"}},
        {"negative data offset", Header783(2, 2, 1000, 1000, -4),
         {"Файл не соответствует формату .783 (dataOffset= -4)!"}},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        Write(path, row.file);
        EXPECT_EQ(Open(path, "783"), 0) << row.what;
        EXPECT_EQ(MessageTexts(), row.messages) << row.what;
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u) << row.what;
    }
}

TEST_F(Recordings, TxtHeader)
{
    // The rate counts only when the step is 0 or missing: 100000 gives a step of 10. Unlike the
    // .783 header, the division is not an integer one, so a rate of 3000 gives 333.33 and not 333.
    // A decimal comma ends the number, so "12,5" is read as 12.
    const struct {
        const char* what;
        std::string file;
        int accepted;
        float step;
        int32_t channels, n;
        Texts messages;
    } rows[] = {
        {"step given", TxtHeader("2", "5", "100"), 1, 100.0f, 2, 5, {}},
        {"step 0, rate 100000", TxtHeader("2", "5", "0", "100000"), 1, 10.0f, 2, 5, {}},
        {"step missing, rate 3000", TxtHeader("7", "5", nullptr, "3000"), 1,
         static_cast<float>(1000000.0 / 3000.0), 7, 5, {}},
        {"step with a comma is cut there", TxtHeader("2", "5", "12,5"), 1, 12.0f, 2, 5, {}},
        {"step 0, no rate", TxtHeader("2", "5", "0"), 0, 0.0f, 2, 5, {"fStep = 0!"}},
        {"step 0, rate 0", TxtHeader("2", "5", "0", "0"), 0, 0.0f, 2, 5, {"fStep = 0!"}},
        {"no channels key", TxtHeader(nullptr, "5", "100"), 0, 100.0f, 0, 5, {}},
        {"0 samples", TxtHeader("2", "0", "100"), 0, 100.0f, 2, 0, {}},
        {"no column titles", "ADC Duration Channels:\t2\r\nSize:\t5\r\nStep:\t100\r\n", 0, 100.0f, 2, 5, {}},
        {"no ADC", "Duration\r\nChannels:\t2\r\nSize:\t5\r\nStep:\t1\r\nt, s\tU, V\r\n", 0, 0.0f, 0, 0, {}},
        {"no Duration", "ADC\r\nChannels:\t2\r\nSize:\t5\r\nStep:\t1\r\nt, s\tU, V\r\n", 0, 0.0f, 0, 0, {}},
        {"adc in lower case", "adc Duration\r\nChannels:\t2\r\nSize:\t5\r\nStep:\t1\r\nt, V\r\n", 0, 0.0f, 0, 0,
         {}},
        {"empty", "", 0, 0.0f, 0, 0, {}},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        // A file refused early may leave the header fields untouched, so they are cleared here;
        // otherwise a row could pass or fail on the values of the row before it.
        recording.fStep = 0.0f;
        recording.channels = recording.samplesPerChannel = 0;
        std::string path = TestPath("rec.TXT");
        Write(path, TextBytes(row.file));
        EXPECT_EQ(Open(path, "TXT"), row.accepted) << row.what;
        EXPECT_EQ(MessageTexts(), row.messages) << row.what;
        // The fields are compared when the file was accepted, when the refusal gave a message, or
        // when the row expects channels. The other refusals are checked by result and messages
        // alone.
        if (row.accepted || !row.messages.empty() || row.channels) {
            EXPECT_EQ(recording.fStep, row.step) << row.what;
            EXPECT_EQ(recording.channels, row.channels) << row.what;
            EXPECT_EQ(recording.samplesPerChannel, row.n) << row.what;
        }
        if (row.accepted) {
            // These fixtures hold no data lines, so the data begin at the very end of the file.
            EXPECT_EQ(recording.dataOffset, static_cast<int32_t>(row.file.size())) << row.what;
            // A text header has no key for the scale. The probe sets 32.768, the scale at which
            // raw values would pass unchanged.
            EXPECT_EQ(recording.scale, 32.768);
        }
        CloseWorkFile();
    }
}

TEST_F(Recordings, TxtHeaderIsTheFirst500Bytes)
{
    /* The marker must lie within the first 500 bytes; the data begin after
     * its first occurrence. */
    const std::string base = "ADC Duration Channels:\t2\r\nSize:\t1\r\nStep:\t1\r\n";
    const std::string path = TestPath("rec.TXT");
    // The padding fills the header up to byte 494, so the five characters of the marker are the
    // last ones the probe sees.
    std::string fits = base + std::string(500 - base.size() - 5, ' ') + ", V\r\n";   /* bytes 495..499 */
    // The second ", V" with its line end sits in the data. An offset of 500 shows that the first
    // occurrence was taken; the last one would give a larger number.
    Write(path, TextBytes(fits + "0\t1,0\t2,0\r\n, V\r\n"));
    ASSERT_EQ(Open(path, "txt"), 1);
    EXPECT_EQ(recording.dataOffset, 500);
    CloseWorkFile();

    // One space more than above pushes the marker's line feed just outside the 500 bytes, so the
    // marker is incomplete and the file is refused without a message.
    std::string late = base + std::string(500 - base.size() - 4, ' ') + ", V\r\n";   /* its LF is byte 500 */
    Write(path, TextBytes(late));
    EXPECT_EQ(Open(path, "txt"), 0);
    EXPECT_TRUE(SimMessages().empty());
}

/* ===========================================================================
 * Conversion of raw values
 * ========================================================================= */

TEST_F(Recordings, RawValuesScaleAndTruncate)
{
    // A sample is raw x scale / 32.768, cut toward zero. At scale 10, 32767 gives 9999.69 and so
    // 9999, and -4 gives -1.22 and so -1. At scale 40, 26843 gives 32767.33 and still fits, while
    // 32767 gives 39998.8, which is out of range and becomes -32,768 rather than 32,767.
    const struct { double scale; int16_t raw, sample; } rows[] = {
        {10.0, 32767, 9999},  {10.0, -32767, -9999}, {10.0, 1, 0},      {10.0, -4, -1},
        {10.0, -32768, -10000},
        {40.0, 32767, -32768}, {40.0, 26843, 32767}, {40.0, -26844, -32768}, {40.0, -26843, -32767},
        {0.0, 1234, 0},
        {-10.0, 32767, -9999},
    };
    for (const auto& row : rows) {
        auto channels = Load(WriteDat({{row.raw}}, row.scale), "DAT");
        ASSERT_EQ(channels.size(), 1u) << row.scale;
        EXPECT_EQ(channels[0][0], row.sample) << "scale " << row.scale << " raw " << row.raw;
    }

    /* A scale that is not finite is refused by the probe; the converter
     * itself still gives -32,768 for it (inf x 0 is not a number). Nine
     * values: the eight-at-a-time path and the single one. */
    const struct { double scale; int16_t raw, sample; } unusable[] = {
        {NAN, 5, -32768}, {INFINITY, 5, -32768}, {INFINITY, 0, -32768}, {-INFINITY, -3, -32768},
    };
    for (const auto& row : unusable) {
        // Nine equal values make one group of eight and one left over, so both paths of the
        // converter have to give the same result.
        Bytes data = Frames({std::vector<int16_t>(9, row.raw)});
        // Nine samples and the spare value behind them; with fewer elements the converter would
        // find the arrays too small.
        int16_t out[10];
        // The fields are filled by hand and ConvertBinary is called directly, since OpenWorkFile
        // would refuse these scales before any conversion.
        recording.channels = 1;
        recording.samplesPerChannel = 9;
        recording.scale = row.scale;
        recording.samples = out;
        recording.sampleBytes = sizeof out;
        recording.rawData = data.data();
        recording.rawSize = static_cast<int32_t>(data.size());
        ASSERT_EQ(ConvertBinary(), 1);
        for (int k = 0; k < 9; k++)
            EXPECT_EQ(out[k], row.sample) << "scale " << row.scale << " raw " << row.raw;
        // Both pointers refer to storage that ends with this loop pass. The samples pointer must
        // also be null for TearDown, which would otherwise release an array on the stack.
        recording.samples = nullptr;
        recording.rawData = nullptr;
    }
}

TEST_F(Recordings, Scale32768IsTheIdentity)
{
    // All 65,536 values are tried. The counter is an int because an int16_t could never exceed
    // 32767, and the loop would not end.
    std::vector<int16_t> all;
    for (int v = -32768; v <= 32767; v++)
        all.push_back(static_cast<int16_t>(v));
    auto channels = Load(WriteDat({all}, 32.768), "DAT");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], all);
}

TEST_F(Recordings, FramesBecomeChannelArrays)
{
    std::string path = TestPath("rec.783");
    // Ten bytes of 0xEE fill the gap between the 30-byte header and the data at offset 40. Should
    // the reader start too early, they would show up as samples.
    Write(path, Join(Header783(3, 4, 1000, 32768, 40), Join(Bytes(10, 0xEE), Frames({{1, 2, 3, 4},
                                                                                      {-1, -2, -3, -4},
                                                                                      {100, 200, 300, 400}}))));
    auto channels = Load(path, "783");
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{-1, -2, -3, -4}));
    EXPECT_EQ(channels[2], (std::vector<int16_t>{100, 200, 300, 400}));
    EXPECT_EQ(SimStatusText(0), std::string("Чтение файла"));
}

TEST_F(Recordings, ShortDataIsConvertedAsFarAsItGoesAndZeroFilled)
{
    /* 3 channels, 4 samples declared; the data hold 2 frames, one value of
     * the third and one odd byte. */
    Bytes data = Frames({{1, 2}, {3, 4}, {5, 6}});
    // The bytes 7 and 0 are the value 7, which belongs to channel 0 of the third frame; the lone
    // 0x55 is half a value and must be dropped.
    data.push_back(7);
    data.push_back(0);
    data.push_back(0x55);
    Write(TestPath("rec.par"), ParFile(3, 4, 100, 32.768));
    Write(TestPath("rec.DAT"), data);
    auto channels = Load(TestPath("rec.DAT"), "DAT");
    ASSERT_EQ(channels.size(), 3u);
    // Channel 0 has one converted value more than the others, so the converter goes value by value
    // and does not stop at the last whole frame.
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1, 2, 7, 0}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{3, 4, 0, 0}));
    EXPECT_EQ(channels[2], (std::vector<int16_t>{5, 6, 0, 0}));

    /* Longer data than declared, by two values or exactly one: the rest
     * is ignored. */
    Write(TestPath("rec.par"), ParFile(1, 2, 100, 32.768));
    Write(TestPath("rec.DAT"), Frames({{9, 8, 7, 6}}));
    channels = Load(TestPath("rec.DAT"), "DAT");
    ASSERT_EQ(channels.size(), 1u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{9, 8}));
    // Six values are declared and a seventh, 9, follows. It is less than a frame of three, so a
    // reader that counts only whole frames would not notice it; it must not land in any channel or
    // in the spare value.
    data = Frames({{1, 2}, {3, 4}, {5, 6}});
    data.push_back(9);
    data.push_back(0);
    Write(TestPath("rec.par"), ParFile(3, 2, 100, 32.768));
    Write(TestPath("rec.DAT"), data);
    channels = Load(TestPath("rec.DAT"), "DAT");
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1, 2}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{3, 4}));
    EXPECT_EQ(channels[2], (std::vector<int16_t>{5, 6}));
    // Neither missing nor surplus data of this size are reported to the user.
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Recordings, DataRegionAtOrPastTheEndIsNotRead)
{
    std::string path = TestPath("rec.783");
    // The file is the 30-byte header and two 2-byte values, 34 bytes in all. Offset 34 is the
    // first one with nothing behind it; both offsets are accepted on opening and refused only by
    // the read.
    const struct { int32_t offset; const char* message; } rows[] = {
        {34, "ReadWorkFile()\nНет данных: dataOffset= 34, длина файла 34"},
        {1000, "ReadWorkFile()\nНет данных: dataOffset= 1000, длина файла 34"},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        Write(path, Join(Header783(1, 2, 1000, 1000, row.offset), Frames({{1, 2}})));
        ASSERT_EQ(Open(path, "783"), 1);
        // Set beforehand, so that the check below shows the failed read clearing the flag and not
        // merely leaving it unset.
        RunFlagsSet(RF_SAMPLES_READY);
        EXPECT_EQ(Read(), 0);
        EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
        EXPECT_EQ(MessageTexts(), Texts{row.message});
        // The failed read leaves the sample array in place, so it is released here before the next
        // pass allocates another.
        PlatformRelease(recording.samples);
        recording.samples = nullptr;
        CloseWorkFile();
    }
}

/* ===========================================================================
 * Header counts that would not fit
 * ========================================================================= */

TEST_F(Recordings, HugeOrNegativeCountsAreRefusedBeforeAllocating)
{
    // The same format string makes all expected messages, and the counts appear as the header gave
    // them, including negative ones.
    const char* const tooBig = "Недопустимый размер записи: каналов %d, отсчётов на канал %d!";
    auto Message = [&](int c, int n) {
        char text[256];
        std::snprintf(text, sizeof text, tooBig, c, n);
        return std::string(text);
    };
    const struct { const char* what; uint16_t channels; int32_t n; } binary[] = {
        {"65535 x 2^31-1", 65535, INT32_MAX},
        {"negative count", 8, -1},
        {"8 x 2^28: 2 GiB", 8, 1 << 28},
        {"one past 1 GiB", 1, 536870912},
    };
    for (const auto& row : binary) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        SimFailAllocation(1);   /* an allocation would fail the test's expectations below */
        Write(TestPath("rec.par"), ParFile(row.channels, row.n, 100, 10));
        Write(TestPath("rec.DAT"), Frames({{1}}));
        EXPECT_EQ(Open(TestPath("rec.DAT"), "DAT"), 0) << row.what;
        Write(TestPath("rec.783"), Join(Header783(row.channels, row.n, 1000, 1000), Frames({{1}})));
        EXPECT_EQ(Open(TestPath("rec.783"), "783"), 0) << row.what;
        // The same counts go through the .PAR and the .783 header, and each probe must report them
        // once, hence two equal texts.
        EXPECT_EQ(MessageTexts(), (Texts{Message(row.channels, row.n), Message(row.channels, row.n)}))
            << row.what;
        // This call takes the failure armed above and gets null. Had a probe allocated anything,
        // the failure would have been used up there and this call would return memory.
        EXPECT_EQ(PlatformAllocate(1), nullptr) << "nothing was allocated: the fault is still armed";
    }

    /* The largest array that is accepted: exactly the limit. */
    Write(TestPath("rec.par"), ParFile(1, 536870911, 100, 10));
    // 536,870,911 samples and the spare value are 536,870,912 values, which is 1 GiB exactly. Only
    // the header is examined, so no such array is ever allocated.
    EXPECT_EQ(Open(TestPath("rec.DAT"), "DAT"), 1);
    CloseWorkFile();

    /* A lowered limit, and text headers with negative counts. */
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    // 2 x 250 samples and the spare value take (500 + 1) x 2 = 1002 bytes, the limit itself; 251
    // samples per channel need 1006 and are refused.
    recordingSampleLimit = 1002;
    Write(TestPath("rec.par"), ParFile(2, 250, 100, 10));
    EXPECT_EQ(Open(TestPath("rec.DAT"), "DAT"), 1);
    Write(TestPath("rec.par"), ParFile(2, 251, 100, 10));
    EXPECT_EQ(Open(TestPath("rec.DAT"), "DAT"), 0);
    Write(TestPath("rec.TXT"), TextBytes(TxtHeader("-2", "5", "100")));
    EXPECT_EQ(Open(TestPath("rec.TXT"), "TXT"), 0);
    Write(TestPath("rec.TXT"), TextBytes(TxtHeader("2", "-5", "100")));
    EXPECT_EQ(Open(TestPath("rec.TXT"), "TXT"), 0);
    Write(TestPath("rec.TXT"), TextBytes(TxtHeader("2", "99999999999", "100")));
    EXPECT_EQ(Open(TestPath("rec.TXT"), "TXT"), 0) << "held at 2^31-1, then too large";
    // The accepted recording of 250 samples adds no text, so the list has one entry per refusal,
    // in the order of the calls.
    EXPECT_EQ(MessageTexts(), (Texts{Message(2, 251), Message(-2, 5), Message(2, -5), Message(2, INT32_MAX)}));
}

TEST(RecordingSampleBytes, NeverOverflows)
{
    // (8 x 1000 + 1) x 2 = 16002. Without any channel the spare value still needs its 2 bytes, and
    // a negative count gives -1, which can never be taken for a size.
    EXPECT_EQ(RecordingSampleBytes(8, 1000), 16002);
    EXPECT_EQ(RecordingSampleBytes(0, 1000), 2);
    EXPECT_EQ(RecordingSampleBytes(-1, 1000), -1);
    EXPECT_EQ(RecordingSampleBytes(8, -1), -1);
    // The largest product, 2 x (2^31 - 1)^2 + 2, is still below 2^63. The expected value starts
    // from an int64_t so that it is not itself computed in 32 bits.
    EXPECT_EQ(RecordingSampleBytes(INT32_MAX, INT32_MAX), int64_t{INT32_MAX} * INT32_MAX * 2 + 2);
    EXPECT_EQ(RecordingSampleBytes(65535, INT32_MAX), int64_t{65535} * INT32_MAX * 2 + 2);
}

/* ===========================================================================
 * Reading: short reads, failed allocations, format bits
 * ========================================================================= */

#if defined(__GLIBC__)
#include <sys/types.h>

namespace {

/* A stream whose end lies beyond what it delivers: a read that falls short
 * (glibc's fopencookie; the Windows build has no such stream, and a short
 * read of a real file cannot be arranged there). */
struct ShortStream {
    // The end is larger than what is delivered, so a reader that measures the stream by seeking
    // expects more than it can get.
    off64_t end;        /* where SEEK_END puts the stream */
    off64_t delivered;  /* bytes a read gives before end of file */
    off64_t position;
};

ssize_t ShortRead(void* cookie, char* buffer, size_t size)
{
    ShortStream* s = static_cast<ShortStream*>(cookie);
    off64_t left = s->delivered - s->position;
    // The smaller of what is left and what was asked for. A position at or past the delivered
    // bytes gives 0, which the C library takes as the end of the file.
    size_t n = left > 0 ? (static_cast<size_t>(left) < size ? static_cast<size_t>(left) : size) : 0;
    std::memset(buffer, 0, n);
    s->position += static_cast<off64_t>(n);
    return static_cast<ssize_t>(n);
}

int ShortSeek(void* cookie, off64_t* offset, int whence)
{
    ShortStream* s = static_cast<ShortStream*>(cookie);
    off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->position : s->end;
    // The position is not checked against any bound; after a seek past the delivered bytes, the
    // next read simply gives nothing. The new position goes back through offset, where the library
    // expects it.
    s->position = base + *offset;
    *offset = s->position;
    return 0;
}

}  // namespace

TEST_F(Recordings, ShortReadLeavesSamplesReadyClear)
{
    std::string path = WriteDat({{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
    ASSERT_EQ(Open(path, "DAT"), 1);
    ASSERT_EQ(Read(), 1);
    EXPECT_TRUE(RunFlagsTest(RF_SAMPLES_READY)) << "an earlier read set it";

    // Seeking to the end reports 100 bytes while reads stop after 10, the two numbers in the
    // expected message. The stream works on this object directly, so the object must outlive the
    // reads.
    ShortStream stream = {100, 10, 0};
    // The cookie has no write and no close function: the stream is only read, and there is nothing
    // behind it to free.
    cookie_io_functions_t io = {ShortRead, nullptr, ShortSeek, nullptr};
    // The real file is closed before its handle is replaced, as nothing else would keep it. The
    // header fields and the sample arrays of the first read stay in use.
    std::fclose(recording.recordingFile);
    recording.recordingFile = fopencookie(&stream, "rb", io);
    ASSERT_NE(recording.recordingFile, nullptr);
    EXPECT_EQ(ReadWorkFile(), 0);
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    EXPECT_EQ(MessageTexts(), Texts{"ReadWorkFile()\nreadSize= 10 from 100"});
    EXPECT_EQ(recording.rawData, nullptr) << "released";
}
#endif

TEST_F(Recordings, FailedAllocationOfTheRawData)
{
    std::string path = WriteDat({{1, 2}});
    ASSERT_EQ(Open(path, "DAT"), 1);
    // One channel of two samples and the spare value: (2 + 1) x 2 bytes.
    recording.sampleBytes = 6;
    recording.samples = static_cast<int16_t*>(PlatformAllocate(6));
    RunFlagsSet(RF_SAMPLES_READY);
    // Armed only after the samples were allocated, so it hits the next allocation, the buffer for
    // the 4 raw bytes.
    SimFailAllocation(1);
    EXPECT_EQ(ReadWorkFile(), 0);
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    EXPECT_EQ(MessageTexts(), Texts{"ReadWorkFile()\nНе хватает памяти: 4 байт данных"});
    EXPECT_EQ(recording.rawData, nullptr);
}

TEST_F(Recordings, ReadWithoutAnOpenRecordingOrArraysDoesNothing)
{
    // No file is open yet. The read has to return 0 and clear the flag, although nothing was there
    // to read.
    RunFlagsSet(RF_SAMPLES_READY);
    EXPECT_EQ(ReadWorkFile(), 0);
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    std::string path = WriteDat({{1, 2}});
    ASSERT_EQ(Open(path, "DAT"), 1);
    // The header is valid now and only the arrays are missing, which is the state after a failed
    // allocation in the stage.
    recording.samples = nullptr;
    EXPECT_EQ(ReadWorkFile(), 0);
    EXPECT_TRUE(SimMessages().empty());

    /* Arrays smaller than the header's counts: nothing is converted, and
     * the read says so. */
    int16_t tooSmall[1] = {0};
    // The header needs 6 bytes and the array has 2. The converter must go by sampleBytes and write
    // nothing, or it would run past this array on the stack.
    recording.samples = tooSmall;
    recording.sampleBytes = sizeof tooSmall;
    EXPECT_EQ(ReadWorkFile(), 0);
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    // tooSmall is a local array, so TearDown must not see it.
    recording.samples = nullptr;
}

TEST_F(Recordings, FormatBitsAfterCloseChooseTheNextConverter)
{
    /* A .783 file opened and closed, then a .TXT file: only the text bit,
     * and the text converter reads it. */
    std::string m783 = TestPath("rec.783");
    Write(m783, Join(Header783(2, 1, 1000, 1000), Frames({{1}, {2}})));
    ASSERT_EQ(Open(m783, "783"), 1);
    CloseWorkFile();
    EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u);

    std::string txt = WriteTxt("0\t0,25\t-0,125\r\n", "1");
    ASSERT_EQ(Open(txt, "TXT"), 1);
    EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, static_cast<uint32_t>(RF_FMT_TXT));
    ASSERT_EQ(Read(), 1);
    // Text values are volts and samples are thousandths: 0,25 gives 250. With one sample per
    // channel, index 1 is already the first sample of channel 1.
    EXPECT_EQ(recording.samples[0], 250);
    EXPECT_EQ(recording.samples[1], -125);
    EXPECT_STREQ(SimStatusText(0), "Импорт данных из .TXT");

    /* Opening another recording while one is open closes the first. */
    ASSERT_EQ(Open(m783, "783"), 1);
    // The text recording was still open here. Equality with the .783 bit alone shows that its own
    // bit was cleared on the way.
    EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, static_cast<uint32_t>(RF_FMT_783));
}

/* ===========================================================================
 * Text import
 * ========================================================================= */

TEST_F(Recordings, TextValues)
{
    // A field is read as a float, multiplied by 1000 and cut toward zero. The float nearest to
    // 32.767 is slightly below it, hence 32766. Out-of-range values, infinities and NaN give
    // -32,768, text that is no number gives 0, and reading stops at the first character that does
    // not fit, so "1,2,3" is 1.2.
    const struct { const char* field; int16_t sample; } rows[] = {
        {"0,009", 8},        /* the float lies just below 0.009 */
        {"-0,5", -500},      {"1,001", 1001},     {"1.001", 1001},     {"+2,5", 2500},
        {"32,767", 32766},   {"-32,768", -32768}, {"32,768", -32768},  {"-32,769", -32768},
        {"40", -32768},      {"1e-3", 1},         {"2,5E1", 25000},    {"  7", 7000},
        {"nan", -32768},     {"-NAN", -32768},    {"inf", -32768},     {"-Infinity", -32768},
        {"0x10", 16000},     {"abc", 0},          {"", 0},             {"-", 0},
        {"0,0009", 0},       {"-0,0009", 0},      {"1,2,3", 1200},     {"12abc", 12000},
    };
    std::string lines;
    // The second column is there for length. A line with 10 characters or fewer after its first
    // field is skipped; with an empty field, this one still has 11: two tabs, eight characters and
    // the CR.
    for (const auto& row : rows)
        lines += std::string("0\t") + row.field + "\t0,000001\r\n";
    char size[16];
    // The declared size equals the number of rows, so a new row in the table needs no other
    // change.
    std::snprintf(size, sizeof size, "%d", static_cast<int>(sizeof rows / sizeof rows[0]));
    auto channels = Load(WriteTxt(lines, size), "TXT");
    ASSERT_EQ(channels.size(), 2u);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++)
        EXPECT_EQ(channels[0][i], rows[i].sample) << "\"" << rows[i].field << "\"";
}

TEST_F(Recordings, TextLinesAndTheirIndex)
{
    /* Line 1 gives nothing (10 characters after the first field) but uses
     * index 1; a line without a tab gives nothing; a channel whose field is
     * missing gets 0; lines not in the file leave 0. */
    std::string lines =
        "t0\t1,000\t2,000\r\n"
        "t1\t1\t222222\r\n"             /* "\t1\t222222\r": 10 characters */
        "t2\t3,000\t4,000000\r\n"
        "no tab at all, long enough\r\n"
        "\t5,000000000\r\n"             /* empty first field, one value */
        "t5\t6,000\t7,000";             /* last line without its line end */
    // Eight samples are declared and the text has six lines, so indexes 6 and 7 stay 0 in both
    // channels.
    auto channels = Load(WriteTxt(lines, "8"), "TXT");
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1000, 0, 3000, 0, 5000, 6000, 0, 0}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{2000, 0, 4000, 0, 0, 7000, 0, 0}));
}

TEST_F(Recordings, MoreTextLinesThanSamples)
{
    // Channel 1 starts directly behind channel 0, so writing the third line at index 2 of channel
    // 0 would turn channel 1's first sample from 1000 into 3000.
    auto channels = Load(WriteTxt("0\t1,000\t1,000\r\n1\t2,000\t2,000\r\n2\t3,000\t3,000\r\n", "2"), "TXT");
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1000, 2000}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{1000, 2000})) << "the third line writes nowhere";
}

TEST_F(Recordings, LongLinesKeepTheirFirst1023Characters)
{
    /* The first line is 1,040 characters: its second field begins at
     * character 1,020 and is cut to "2,5" by the buffer; the rest of the
     * line is dropped, not read as a line of its own. */
    std::string first = std::string(1010, 'x') + "\t1,000000\t2,5678\t8,888888\r";
    // 1010 filler characters and the 9 of the first field put this tab at index 1019. The number
    // then starts at 1020, and a line cut after index 1022 keeps just "2,5".
    ASSERT_EQ(first.find("\t2,5678"), 1019u);
    // If the dropped part counted as a line, it would take index 1 and push these values to index
    // 2, where the zeros are expected.
    std::string lines = first + "\n" + "1\t2,000000\t3,000000\r\n";
    auto channels = Load(WriteTxt(lines, "3"), "TXT");
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], (std::vector<int16_t>{1000, 2000, 0}));
    EXPECT_EQ(channels[1], (std::vector<int16_t>{2500, 3000, 0}));

    /* Many channels on a short line: the position never moves past the
     * line's end. */
    std::string many = TestPath("many.TXT");
    // The first line has three fields for 4000 channels. Every further channel must find the end
    // of the line and get 0, without reading on into old buffer contents or the next line.
    Write(many, TextBytes(TxtHeader("4000", "2", "100") + "0\t1,0\t2,0\t3,5\r\n1\t4,5\r\n"));
    channels = Load(many, "TXT");
    ASSERT_EQ(channels.size(), 4000u);
    EXPECT_EQ(channels[0][0], 1000);
    EXPECT_EQ(channels[2][0], 3500);
    EXPECT_EQ(channels[3][0], 0);
    EXPECT_EQ(channels[3999][1], 0);
    EXPECT_EQ(channels[0][1], 0) << "\"\\t4,5\\r\" is 5 characters";
}

/* ===========================================================================
 * The field scanner against the C library
 * ========================================================================= */

namespace {

// Comparing bits tells 0 from -0, which the == operator treats as equal.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

/* Compares ScanTabFloat with sscanf("\t%f") on text: the same success and
 * the same float, bit for bit (any not-a-number counts as equal). */
::testing::AssertionResult SameAsLibrary(const std::string& text)
{
    // Both start from the same odd value, so a scanner that reports success without storing
    // anything gives a mismatch unless the library did the same.
    float mine = 12345.0f, library = 12345.0f;
    int mineOk = ScanTabFloat(text.c_str(), &mine);
    // A tab in a scanf format matches any run of white space, even none. ScanTabFloat must
    // therefore also accept fields that begin with blanks or directly with the number.
    int libraryOk = std::sscanf(text.c_str(), "\t%f", &library) == 1;
    if (mineOk != libraryOk)
        return ::testing::AssertionFailure() << "\"" << text << "\": scanned " << mineOk << ", library "
                                             << libraryOk;
    // A value that differs from itself is NaN; its payload and sign may differ between the two, so
    // it is left out of the bit comparison.
    if (mineOk && Bits(mine) != Bits(library) && !(mine != mine && library != library))
        return ::testing::AssertionFailure() << "\"" << text << "\": " << std::hexfloat << mine << ", library "
                                             << library;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ScanTabFloat, AgreesWithTheLibraryOnChosenFields)
{
    // Many of these sit on a rounding edge. 16777217 is halfway between the floats 16777216 and
    // 16777218 and goes to the even one, 16777216, while 16777217.0000001 must go up. 8388608.5
    // goes down to 8388608, but 8388609.5 goes up to 8388610. Others test incomplete exponents,
    // hexadecimal numbers, and the words for infinity and NaN.
    const char* const fields[] = {
        "\t0.009", "\t-0.5", "\t1.001", "\t  12.5\r", "\t\r\n 3", "\t1e3", "\t.5", "\t5.", "\t-.5", "\t+.5e1",
        "\t.", "\t-.", "\t+", "\t-", "\t", "", "\t\r", "\tabc", "\tx1", "\t0x1p3", "\t0X1A", "\t0x", "\t00x1",
        "\t1x", "\t1.5.5", "\t1..5", "\t1e", "\t1e+", "\t1e-5x", "\t1E400", "\t-1e-400", "\tinf", "\t-INF",
        "\tinfinity", "\tinfx", "\tnan", "\tNaN(123)", "\tnanx", "\tin", "\tn", "\ti", "\t16777217",
        "\t16777219", "\t16777217.0000001", "\t16777216.9999999", "\t33554435", "\t0.5000000298023223876953125",
        "\t0.50000002980232238769531251", "\t0.1234567890123456789", "\t1234567890123456789",
        "\t12345678901234567890", "\t9007199254740993", "\t9007199254740992", "\t0.0000000000000000000001",
        "\t0.00000000000000000000001", "\t00000000000000000000000000000012.5", "\t3.4028235e38",
        "\t340282356779733661637539395458142568448", "\t1e-45", "\t-0", "\t-0.0000", "\t0\r", "\t7\t8",
        "\t1,5", "\t\xff", "\t9.999999999999999999", "\t0.30000001192092896", "\t0.3000000119209289550781250",
        "\t1.00000005960464477539", "\t1.0000000596046448", "\t1.00000017881393432617187499",
        "\t8388608.5", "\t8388609.5", "\t4194304.25", "\t4194304.75", "\t2097152.125",
        "\t1p5", "\t1.5p3", "\t.e5", "\t+-1", "\t- 5", "\t5-", "\t1e5e5", "\t0.", "\t-0.e1",
    };
    for (const char* field : fields)
        EXPECT_TRUE(SameAsLibrary(field));
}

TEST(ScanTabFloat, AgreesWithTheLibraryOnGeneratedFields)
{
    /* Decimal texts of every shape the fast path takes and many it hands
     * over: random digit strings with a point anywhere, signs, leading
     * zeros and blanks, exponents, the exact halfway points between
     * neighbouring floats, and junk after the number. */
    std::mt19937_64 random(20260101);
    // Draws from the shared generator, so one draw added or removed anywhere in the loop changes
    // all the cases after it.
    auto Digits = [&](int count) {
        std::string s;
        for (int i = 0; i < count; i++)
            s += static_cast<char>('0' + random() % 10);
        return s;
    };
    // The counts of both lists are repeated as literals below, 13 for the tails and 8 for the
    // heads. An entry added without changing them would never be used, and one removed would be
    // read out of bounds.
    const char* const tails[] = {"", "\r", "\t", " ", "x", "e", "e5", "E-2", ".", ",", "\t1", "abc", "\r\n"};
    const char* const heads[] = {"\t", "\t", "\t", "\t ", " ", "", "\t\t", "\t\r"};
    int cases = 0;
    for (int i = 0; i < 300000; i++) {
        std::string text = heads[random() % 8];
        // The values 0 and 3 add no sign, so about half the numbers have none.
        int sign = static_cast<int>(random() % 4);
        if (sign == 1)
            text += '-';
        if (sign == 2)
            text += '+';
        int kind = static_cast<int>(random() % 4);
        if (kind == 0) {
            /* A random digit string, the point anywhere in it. */
            int count = 1 + static_cast<int>(random() % 24);
            std::string d = Digits(count);
            // The range is 0 to count + 1: 0 puts the point before the first digit, count puts it
            // after the last, and count + 1 leaves it out.
            size_t point = random() % (count + 2);
            if (point <= d.size())
                d.insert(point, ".");
            text += d;
        } else if (kind == 1) {
            /* A float printed with a few to many digits. */
            uint32_t u = static_cast<uint32_t>(random());
            float f;
            std::memcpy(&f, &u, sizeof f);
            // Random bits can form an infinity or NaN. Such a case is skipped and not counted,
            // which is why the total is checked only against a lower bound.
            if (!std::isfinite(f))
                continue;
            char buffer[80];
            // The sign was chosen above, so the magnitude is printed. Values from 1e9 up are
            // replaced by 1.5; that keeps the text to 9 or 10 digits before the point and at most
            // 11 after it, well within the buffer.
            std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 12),
                          std::fabs(static_cast<double>(f)) < 1e9 ? std::fabs(static_cast<double>(f)) : 1.5);
            text += buffer;
        } else if (kind == 2) {
            /* The exact midpoint of two floats of modest size, printed in
             * full, then perhaps cut one digit short or nudged. */
            uint32_t u = 0x30000000u + static_cast<uint32_t>(random() % 0x1C000000u);
            // The bit patterns from 0x30000000 to 0x4BFFFFFF are positive floats from 2^-31 up to
            // just below 2^25.
            float f;
            std::memcpy(&f, &u, sizeof f);
            // The midpoint needs one bit more than a float's 24, so a double holds it exactly and
            // nothing is rounded before printing.
            double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, INFINITY))) / 2.0;
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(random() % 30), mid);
            text += buffer;
        } else {
            /* Voltages as an export writes them, with a comma turned point. */
            char buffer[32];
            // The width is only a minimum: 7 with width 3 prints as 007, while 123456 with width 2
            // still prints all six digits.
            std::snprintf(buffer, sizeof buffer, "%d.%0*d", static_cast<int>(random() % 40),
                          static_cast<int>(1 + random() % 6), static_cast<int>(random() % 1000000));
            text += buffer;
        }
        text += tails[random() % 13];
        // Stops at the first mismatch. The seed is fixed, so the case number leads to the same
        // text in every run.
        ASSERT_TRUE(SameAsLibrary(text)) << "case " << i;
        cases++;
    }
    // Guards against a change that makes the loop skip most of its cases and pass without testing
    // much.
    EXPECT_GT(cases, 250000);
}

/* ===========================================================================
 * Fuzz inputs kept as regression fixtures
 * ========================================================================= */

TEST_F(Recordings, FuzzFixturesRunThroughTheStage)
{
    /* tests/fixtures/recording/NAME.fuzz_TARGET: the input of that fuzz
     * target (fuzz_dat: the .PAR's 250 bytes, then the .DAT), run as the
     * target runs it. */
    const struct { const char* name; int opened; Texts messages; } rows[] = {
        {"huge-counts.fuzz_dat", 0, {"Недопустимый размер записи: каналов 65535, отсчётов на канал 2147483647!"}},
        {"offset-past-end.fuzz_783", 1, {"ReadWorkFile()\nНет данных: dataOffset= 4096, длина файла 62"}},
        {"long-line.fuzz_txt", 1, {}},
        /* Counts far beyond the data: refused before the arrays are
         * allocated (16 bytes of data for 8 x 67,108,863 samples; 8 bytes
         * for 65,535 x 8,191; 1.4 KB of short lines for 65,535 x 8,191). */
        {"claims-more.fuzz_dat", 1,
         {"Размер записи не соответствует данным: по заголовку 536870904 отсчётов (каналов 8, отсчётов на "
          "канал 67108863), в данных не более 8!"}},
        {"claims-more.fuzz_783", 1,
         {"Размер записи не соответствует данным: по заголовку 536797185 отсчётов (каналов 65535, отсчётов на "
          "канал 8191), в данных не более 4!"}},
        {"many-channels-short-lines.fuzz_txt", 1,
         {"Размер записи не соответствует данным: по заголовку 536797185 отсчётов (каналов 65535, отсчётов на "
          "канал 8191), в данных не более 725!"}},
        /* Steps and scales that no time or sample can be computed with. */
        {"step-zero.fuzz_dat", 0, {"fStep = 0!"}},
        {"step-nan.fuzz_dat", 0, {"Недопустимый шаг записи: fStep = nan!"}},
        {"step-negative.fuzz_dat", 0, {"Недопустимый шаг записи: fStep = -100!"}},
        {"scale-infinite.fuzz_dat", 0, {"Недопустимый масштаб записи: scale = inf!"}},
        {"step-infinite.fuzz_txt", 0, {"Недопустимый шаг записи: fStep = inf!"}},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        std::string name = row.name;
        Bytes input = ReadFileBytes(std::string(TELV_SOURCE_DIR) + "/tests/fixtures/recording/" + name);
        ASSERT_FALSE(input.empty()) << name;
        // The part after the last dot names the target, so "step-nan.fuzz_dat" is split into a
        // .PAR and a .DAT.
        std::string target = name.substr(name.rfind('.') + 1);
        std::string path;
        if (target == "fuzz_dat") {
            // An input shorter than 250 bytes goes entirely into the .PAR file and leaves the .DAT
            // empty.
            size_t par = input.size() < 250 ? input.size() : 250;
            path = TestPath("fuzz.DAT");
            Write(TestPath("fuzz.par"), Bytes(input.begin(), input.begin() + static_cast<long>(par)));
            Write(path, Bytes(input.begin() + static_cast<long>(par), input.end()));
            CopyText(workFileExt, sizeof workFileExt, "DAT");
        } else {
            const char* ext = target == "fuzz_783" ? "783" : "TXT";
            path = TestPath(std::string("fuzz.") + ext);
            Write(path, input);
            CopyText(workFileExt, sizeof workFileExt, ext);
        }
        // The stage takes its path and extension from these two globals, so both must be set
        // before the call.
        CopyText(workFile, sizeof workFile, path.c_str());
        // The result tells only whether the file was opened. A recording refused afterwards, for
        // its offset or for claiming too many samples, still gives 1 and is recognised by its
        // message.
        EXPECT_EQ(TimingStage(), row.opened) << name;
        EXPECT_EQ(MessageTexts(), row.messages) << name;
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u) << name;
        // Whatever way the stage ended, it has closed the file and released the arrays itself; no
        // test code cleans up in between.
        EXPECT_EQ(recording.recordingFile, nullptr) << name;
        EXPECT_EQ(recording.samples, nullptr) << name;
    }
}

/* ===========================================================================
 * Unusable numbers, counts beyond the data, files that are not files
 * ========================================================================= */

namespace {

/* Makes a folder at path (an existing one is fine). */
bool MakeTestFolder(const std::string& path)
{
#if defined(_WIN32)
    return _mkdir(path.c_str()) == 0 || errno == EEXIST;
#else
    // EEXIST is also reported when a plain file has this name, so true does not prove that path is
    // a folder.
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
#endif
}

}  // namespace

TEST_F(Recordings, UnusableStepsAndScalesAreRefused)
{
    // A step of -0 compares equal to 0 and so gets the message for 0. A rate of -1000 gives
    // 1000000 / -1000 = -1000, a negative step, while an infinite rate gives 0. Rows for text
    // files leave par empty, as they have no companion file.
    const struct { const char* what; std::string path; Bytes file; Bytes par; const char* ext; Texts messages; } rows[] = {
        {".PAR step 0", "rec.DAT", Frames({{1}}), ParFile(1, 1, 0.0f, 10), "DAT", {"fStep = 0!"}},
        {".PAR step -0", "rec.DAT", Frames({{1}}), ParFile(1, 1, -0.0f, 10), "DAT", {"fStep = 0!"}},
        {".PAR step negative", "rec.DAT", Frames({{1}}), ParFile(1, 1, -2.5f, 10), "DAT",
         {"Недопустимый шаг записи: fStep = -2.5!"}},
        {".PAR step not a number", "rec.DAT", Frames({{1}}), ParFile(1, 1, NAN, 10), "DAT",
         {"Недопустимый шаг записи: fStep = nan!"}},
        {".PAR step infinite", "rec.DAT", Frames({{1}}), ParFile(1, 1, -INFINITY, 10), "DAT",
         {"Недопустимый шаг записи: fStep = -inf!"}},
        {".PAR scale not a number", "rec.DAT", Frames({{1}}), ParFile(1, 1, 100, NAN), "DAT",
         {"Недопустимый масштаб записи: scale = nan!"}},
        {".PAR scale infinite", "rec.DAT", Frames({{1}}), ParFile(1, 1, 100, INFINITY), "DAT",
         {"Недопустимый масштаб записи: scale = inf!"}},
        {".TXT step negative", "rec.TXT", TextBytes(TxtHeader("2", "1", "-5")), {}, "TXT",
         {"Недопустимый шаг записи: fStep = -5!"}},
        {".TXT step not a number", "rec.TXT", TextBytes(TxtHeader("2", "1", "nan")), {}, "TXT",
         {"Недопустимый шаг записи: fStep = nan!"}},
        {".TXT negative rate", "rec.TXT", TextBytes(TxtHeader("2", "1", "0", "-1000")), {}, "TXT",
         {"Недопустимый шаг записи: fStep = -1000!"}},
        {".TXT infinite rate: step 0", "rec.TXT", TextBytes(TxtHeader("2", "1", "0", "inf")), {}, "TXT",
         {"fStep = 0!"}},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        Write(TestPath(row.path), row.file);
        if (!row.par.empty())
            Write(TestPath("rec.par"), row.par);
        EXPECT_EQ(Open(TestPath(row.path), row.ext), 0) << row.what;
        EXPECT_EQ(MessageTexts(), row.messages) << row.what;
        // The expected field is chosen by the row's label: one that contains "scale" expects the
        // scale to be named, any other the step. A new row's label must follow this.
        const char* field = std::string(row.what).find("scale") != std::string::npos ? "field scale" : "field fStep";
        EXPECT_NE(std::string(recordingReason).find(field), std::string::npos) << row.what << ": " << recordingReason;
        EXPECT_EQ(RunFlagsLoad() & RF_FMT_MASK, 0u) << row.what;
    }

    /* Usable: a tiny or huge finite step, a scale of 0 (silence) or below
     * (a mirrored signal). */
    const struct { float step; double scale; int16_t sample; } usable[] = {
        {1e-30f, 10.0, 1000}, {3e38f, 10.0, 1000}, {100.0f, 0.0, 0}, {100.0f, -10.0, -1000},
    };
    for (const auto& row : usable) {
        // 3277 x 10 / 32.768 is 1000.06, cut to 1000, whatever the step: the step plays no part in
        // the sample values.
        auto channels = Load(WriteDat({{3277}}, row.scale, row.step), "DAT");
        ASSERT_EQ(channels.size(), 1u) << row.step << " " << row.scale;
        EXPECT_EQ(channels[0][0], row.sample);
    }
}

TEST_F(Recordings, CountsBeyondTheDataAreRefusedBeforeAllocating)
{
    /* The header may ask for up to recordingMissingLimit samples more than
     * the data hold (two bytes a value); the missing ones are 0. */
    recordingMissingLimit = 6;
    // With a limit of 6, the first row lacks 8 - 1 = 7 values and fails, and the second lacks
    // exactly 6 and passes. The last row needs just under 1 GiB, so the probe accepts it and only
    // the comparison with the data can refuse it.
    const struct { const char* what; uint16_t channels; int32_t n; size_t values; int fits; } rows[] = {
        {"2 x 4, data for 1 value: 7 missing", 2, 4, 1, 0},
        {"2 x 4, data for 2 values: 6 missing", 2, 4, 2, 1},
        {"2 x 3, no data at all: 6 missing", 2, 3, 0, 1},
        {"8 x 67,108,863, 16 bytes", 8, 67108863, 8, 0},
    };
    for (const auto& row : rows) {
        SimReset();
        SimSetQuiet(1);
        SimSetProfilePath(TestPath("profile.ini").c_str());
        Write(TestPath("rec.par"), ParFile(row.channels, row.n, 100, 32.768));
        Write(TestPath("rec.DAT"), Bytes(2 * row.values, 1));
        ASSERT_EQ(Open(TestPath("rec.DAT"), "DAT"), 1) << row.what;
        // Called between opening and allocating, since it needs only the header's counts and the
        // length of the file.
        EXPECT_EQ(RecordingDataFits(), row.fits) << row.what;
        if (!row.fits) {
            char text[256];
            std::snprintf(text, sizeof text,
                          "Размер записи не соответствует данным: по заголовку %lld отсчётов (каналов %d, "
                          "отсчётов на канал %d), в данных не более %d!",
                          static_cast<long long>(row.channels) * row.n, row.channels, row.n,
                          static_cast<int>(row.values));
            // The message gives the number of values the data can hold, not bytes: 16 bytes are 8
            // values.
            EXPECT_EQ(MessageTexts(), Texts{text}) << row.what;
            EXPECT_NE(std::string(recordingReason).find("samplesPerChannel"), std::string::npos);
        } else {
            EXPECT_TRUE(SimMessages().empty()) << row.what;
        }
        CloseWorkFile();
    }

    /* The stage: a refusal allocates nothing and analyses nothing; a file
     * a few frames short is read and zero-filled. */
    recordingMissingLimit = RECORDING_MISSING_SAMPLES;
    Write(TestPath("rec.par"), ParFile(8, 67108863, 100, 32.768));
    Write(TestPath("rec.DAT"), Bytes(16, 1));
    CopyText(workFile, sizeof workFile, TestPath("rec.DAT").c_str());
    CopyText(workFileExt, sizeof workFileExt, "DAT");
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    SimFailAllocation(1);
    // The result is 1 because the file did open; that the counts were refused shows in the message
    // and in the flag, which stays clear.
    EXPECT_EQ(TimingStage(), 1);
    // This also uses up the armed failure, so that the second run of the stage below can allocate
    // its arrays.
    EXPECT_EQ(PlatformAllocate(1), nullptr) << "nothing was allocated: the fault is still armed";
    EXPECT_FALSE(RunFlagsTest(RF_SAMPLES_READY));
    EXPECT_EQ(SimMessages().size(), 1u);

    // Channel 7 is raised to 5000 from sample 200 to sample 499 and everything else is 1; the
    // stage is expected to find its start and end on that pulse.
    std::vector<std::vector<int16_t>> channels(8, std::vector<int16_t>(1000, 0));
    for (int c = 0; c < 8; c++)
        for (int k = 0; k < 1000; k++)
            channels[c][k] = static_cast<int16_t>(c == 7 && k >= 200 && k < 500 ? 5000 : 1);
    // 10 missing frames of 8 channels are 80 missing values, which the normal limit lets through.
    Write(TestPath("rec.par"), ParFile(8, 1010, 100, 32.768));   /* 10 frames short */
    Write(TestPath("rec.DAT"), Frames(channels));
    EXPECT_EQ(TimingStage(), 1);
    EXPECT_TRUE(RunFlagsTest(RF_SAMPLES_READY));
    /* The quiet-window search passes the end; the scan for EndOZZ starts
     * at the last (zero-filled) sample. */
    EXPECT_EQ(StartOZZ, 201);
    // 499 is the last raised sample. The samples from 1000 to 1009 are filled with 0 and must not
    // be taken for a part of the signal.
    EXPECT_EQ(EndOZZ, 499);
    EXPECT_EQ(SimMessages().size(), 1u) << "no new message";
}

TEST_F(Recordings, OnlyRegularFilesAreOpened)
{
    /* A folder named as a recording, and one named as its .PAR. */
    std::string folder = TestPath("folder.DAT");
    // Clears away anything removable that an earlier run left under this name, such as a plain
    // file, which MakeTestFolder would report as an existing folder.
    std::remove(folder.c_str());
    ASSERT_TRUE(MakeTestFolder(folder));
    EXPECT_EQ(Open(folder, "DAT"), 0);
    // The user sees the same message as for a missing file; only recordingReason tells the two
    // apart.
    EXPECT_EQ(MessageTexts(), Texts{"OpenWorkFile\nfopen( fname, \"rb\")"});
    EXPECT_STREQ(recordingReason, "not a regular file: a folder, a device or a pipe");

    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    std::string parFolder = TestPath("dir.par");
    ASSERT_TRUE(MakeTestFolder(parFolder));
    Write(TestPath("dir.DAT"), Frames({{1}}));
    EXPECT_EQ(Open(TestPath("dir.DAT"), "DAT"), 0);
    EXPECT_EQ(MessageTexts(), Texts{kParMissing});
    EXPECT_STREQ(recordingReason, "its .par file is not a regular file: a folder, a device or a pipe");

    /* A missing file says so. */
    EXPECT_EQ(Open(TestPath("missing.TXT"), "TXT"), 0);
    // Only the beginning is compared, because the text after the colon depends on the system.
    EXPECT_NE(std::string(recordingReason).find("cannot open it: "), std::string::npos) << recordingReason;

#if !defined(_WIN32)
    /* A FIFO with no writer, as the recording and as its .PAR: refused at
     * once (opening one for reading would wait for a writer). */
    SimReset();
    SimSetQuiet(1);
    SimSetProfilePath(TestPath("profile.ini").c_str());
    std::string fifo = TestPath("fifo.783");
    // mkfifo fails when the name already exists, so a FIFO left by an interrupted run has to go
    // first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(Open(fifo, "783"), 0);
    EXPECT_STREQ(recordingReason, "not a regular file: a folder, a device or a pipe");
    std::string fifoPar = TestPath("fifo.par");
    std::remove(fifoPar.c_str());
    ASSERT_EQ(mkfifo(fifoPar.c_str(), 0600), 0);
    Write(TestPath("fifo.DAT"), Frames({{1}}));
    EXPECT_EQ(Open(TestPath("fifo.DAT"), "DAT"), 0);
    // There was no reset between the two opens, so the list holds one message from each, in that
    // order.
    EXPECT_EQ(MessageTexts(), (Texts{"OpenWorkFile\nfopen( fname, \"rb\")", kParMissing}));
    // Removed at the end, so that nothing that reads the scratch folder later waits on a FIFO
    // without a writer.
    std::remove(fifo.c_str());
    std::remove(fifoPar.c_str());
#endif
}

TEST_F(Recordings, DataLargerThanOneReadBlock)
{
    /* On one thread, and on several from the smallest region up. */
    for (int64_t parallelFrom : {int64_t{RECORDING_PARALLEL_BYTES}, int64_t{1}}) {
        SCOPED_TRACE(parallelFrom == 1 ? "several threads" : "one thread");
        // The threshold is the size from which a region is shared among threads, so 1 makes any
        // data qualify.
        recordingParallelBytes = parallelFrom;
        LargeRecordings();
    }
    // TearDown does not restore this threshold, so each test that changes it sets it back itself.
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
}

TEST_F(Recordings, ReadOnSeveralThreadsAsOnOne)
{
    /* Text whose first character is a line feed, lines of every length
     * (empty, short, longer than the line buffer) wherever the slices are
     * cut, more lines than samples, and binary data a frame and a value
     * short: the same arrays on one thread and on several. */
    std::mt19937 random(3);
    std::string lines = "\n";
    for (int k = 0; lines.size() < 700000; k++) {
        // Cases 0 to 2 each come up about once in eight lines: an empty line, one whose first
        // field of 1000 to 3999 characters mostly overruns the line buffer, and one with ten empty
        // fields before its 7. The other five values give ordinary lines.
        switch (random() % 8) {
        case 0: lines += "\r\n"; break;
        case 1: lines += std::string(1000 + random() % 3000, 'y') + "\t1,5\t2,5\r\n"; break;
        case 2: lines += "0\t\t\t\t\t\t\t\t\t\t\t7\r\n"; break;
        default: lines += std::to_string(k) + "\t" + std::to_string(random() % 30000) + ",5\t-" +
                          std::to_string(random() % 30) + ",125\r\n";
        }
    }
    const std::string txt = WriteTxt(lines, "60000");
    std::vector<std::vector<int16_t>> raw(5, std::vector<int16_t>(70001));
    for (auto& ch : raw)
        for (auto& v : ch)
            v = static_cast<int16_t>(random());
    Bytes data = Frames(raw);
    // A frame is 5 values of 2 bytes, so 12 bytes are one whole frame and one value of the frame
    // before it.
    data.resize(data.size() - 12);
    Write(TestPath("rec.par"), ParFile(5, 70001, 100, 12.5));
    Write(TestPath("rec.DAT"), data);
    for (const auto& file : {std::make_pair(txt, "TXT"), std::make_pair(TestPath("rec.DAT"), "DAT")}) {
        recordingParallelBytes = RECORDING_PARALLEL_BYTES;
        auto one = Load(file.first, file.second);
        // Two refused recordings would compare equal, so the first result must hold something for
        // the comparison below to mean anything.
        ASSERT_FALSE(one.empty()) << file.second;
        recordingParallelBytes = 1;
        auto several = Load(file.first, file.second);
        EXPECT_TRUE(one == several) << file.second;
    }
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
    EXPECT_TRUE(SimMessages().empty());
}

TEST_F(Recordings, ThreadedTextReadKeepsTheLinesAtTheSliceBoundaries)
{
    /* 2.5 MB of text, every line numeric with non-zero samples, in slices
     * of whole read blocks whose boundaries fall inside lines: every line
     * gives its samples, on several threads as on one. */
    /* The first line's time field (skipped by the reader) is padded until
     * no boundary falls at a line's start. */
    std::string lines;
    // Declared outside the loop because the count of the text finally chosen becomes the declared
    // size and the bound of the last check.
    int32_t count = 0;
    for (int pad = 0; pad < 40; pad++) {
        lines = std::string(static_cast<size_t>(pad), '0');
        for (count = 0; lines.size() < 5 * static_cast<size_t>(READ_BLOCK_SIZE) + 1000; count++)
            lines += std::to_string(count) + "\t" + std::to_string(1 + count % 29) + ",25\t-" +
                     std::to_string(1 + count % 31) + ",5\r\n";
        int inside = 1;
        // A line feed just before b would mean that the slice starts with a fresh line, and one at
        // b would mean that only the line end is split. Both must be ruled out for each boundary,
        // as either would make the case easier than intended.
        for (size_t b = READ_BLOCK_SIZE; b < lines.size(); b += READ_BLOCK_SIZE)
            inside = inside && lines[b] != '\n' && lines[b - 1] != '\n';
        if (inside)
            break;
    }
    // The search keeps its last text even when none of the 40 paddings worked, so the condition is
    // asserted again here.
    for (size_t b = READ_BLOCK_SIZE; b < lines.size(); b += READ_BLOCK_SIZE)
        ASSERT_TRUE(lines[b] != '\n' && lines[b - 1] != '\n') << "a boundary inside a line at " << b;
    const std::string txt = WriteTxt(lines, std::to_string(count).c_str());
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
    auto one = Load(txt, "TXT");
    recordingParallelBytes = 1;
    auto several = Load(txt, "TXT");
    recordingParallelBytes = RECORDING_PARALLEL_BYTES;
    ASSERT_EQ(one.size(), 2u);
    EXPECT_TRUE(one == several);
    for (int32_t k = 0; k < count; k++) {
        ASSERT_EQ(several[0][static_cast<size_t>(k)], SampleFromDouble((1 + k % 29 + 0.25) * 1000.0)) << k;
        ASSERT_EQ(several[1][static_cast<size_t>(k)], SampleFromDouble(-(1 + k % 31 + 0.5) * 1000.0)) << k;
    }
    EXPECT_TRUE(SimMessages().empty());
}

// Runs once for each thread threshold set by DataLargerThanOneReadBlock, and must hold for both
// without knowing which is in force.
void Recordings::LargeRecordings()
{
    /* 3 channels of 100,003 samples: 600,018 bytes, more than one block,
     * whose whole frames (6 bytes) do not divide the conversion's parts;
     * read block by block and in one piece, both as SampleFromDouble gives
     * them. */
    const int32_t n = 100003;
    std::mt19937 random(7);
    std::vector<std::vector<int16_t>> raw(3, std::vector<int16_t>(static_cast<size_t>(n)));
    for (auto& ch : raw)
        for (auto& v : ch)
            v = static_cast<int16_t>(random());
    // The two extreme raw values are placed by hand, so they occur whatever the generator gives.
    // At scale 40 both leave the range and must become -32,768.
    raw[1][5] = -32768;
    raw[2][6] = 32767;
    std::string path = WriteDat(raw, 40.0);
    // If the read block ever grows past 600,018 bytes, this fails instead of letting the test pass
    // without crossing a block boundary.
    ASSERT_GT(3 * 2 * n, READ_BLOCK_SIZE);
    auto channels = Load(path, "DAT");
    ASSERT_EQ(channels.size(), 3u);
    for (int c = 0; c < 3; c++)
        for (int32_t k = 0; k < n; k++)
            ASSERT_EQ(channels[c][k], SampleFromDouble(raw[c][k] * (40.0 / 32.768))) << c << " " << k;

    Bytes data = Frames(raw);
    // The last frame keeps 3 of its 6 bytes: the whole value of channel 0 and half of channel 1's.
    data.resize(data.size() - 3);   /* the last frame cut inside its second value */
    // The 77s make untouched places visible: the zeros expected at the end and in the spare value
    // must be written by the converter and cannot come from a cleared buffer.
    std::vector<int16_t> out(3 * static_cast<size_t>(n) + 1, 77);
    recording.channels = 3;
    recording.samplesPerChannel = n;
    recording.scale = 40.0;
    recording.samples = out.data();
    recording.sampleBytes = static_cast<int32_t>(out.size() * 2);
    recording.rawData = data.data();
    recording.rawSize = static_cast<int32_t>(data.size());
    ASSERT_EQ(ConvertBinary(), 1);
    // Cleared before the comparisons, which can end the function early; out would be gone by the
    // time TearDown looked at the pointer.
    recording.samples = nullptr;
    recording.rawData = nullptr;
    for (int c = 0; c < 3; c++)
        for (int32_t k = 0; k < n; k++) {
            // Only the last sample differs between the channels: channel 0 still has its value,
            // while channels 1 and 2 get 0.
            int16_t want = k < n - 1 || c == 0 ? SampleFromDouble(raw[c][k] * (40.0 / 32.768)) : 0;
            ASSERT_EQ(out[static_cast<size_t>(c) * n + k], want) << c << " " << k;
        }
    EXPECT_EQ(out.back(), 0) << "spare value";

    /* Text lines running across blocks, one of them longer than the line
     * buffer and straddling a block's end. */
    std::string lines;
    std::vector<int16_t> first, second;
    for (int k = 0; lines.size() < 3 * static_cast<size_t>(READ_BLOCK_SIZE); k++) {
        // True at most once: the 3000 filler characters start less than 1500 before the end of the
        // first block and carry the text past it. The part of the line that is kept has no tab, so
        // the line uses up an index and gives 0 in both channels.
        if (lines.size() > READ_BLOCK_SIZE - 1500 && lines.size() < READ_BLOCK_SIZE) {
            lines += std::string(3000, 'x') + "\t1,0\t2,0\r\n";
            first.push_back(0);
            second.push_back(0);
            continue;
        }
        char line[96];
        int a = static_cast<int>(random() % 60000) - 30000, b = static_cast<int>(random() % 2000);
        // For a from -999 to -1 the quotient prints as 0 and the minus sign is lost, so -500 is
        // written as 0,500. That does no harm, because the expected samples are read back from the
        // printed line and not taken from a. The 0 to 39 trailing blanks vary the line lengths.
        std::snprintf(line, sizeof line, "%d,%04d\t%d,%03d\t-%d,%03d%s\r\n", k, k % 10000, a / 1000,
                      std::abs(a % 1000), b / 1000, b % 1000, std::string(random() % 40, ' ').c_str());
        lines += line;
        float fa, fb;
        std::string fields(line);
        for (char& ch : fields)
            if (ch == ',')
                ch = '.';
        size_t tab = fields.find('\t');
        // Starts at the first tab, past the time field. Reading into floats first and multiplying
        // by 1000 as a double repeats the rounding that makes 0,009 come out as 8; going straight
        // to double could differ by one.
        std::sscanf(fields.c_str() + tab, "\t%f\t%f", &fa, &fb);
        first.push_back(SampleFromDouble(static_cast<double>(fa) * 1000.0));
        second.push_back(SampleFromDouble(static_cast<double>(fb) * 1000.0));
    }
    char size[16];
    // One sample is declared per line, the long one included, so the last line's values must land
    // at the very end of each channel.
    std::snprintf(size, sizeof size, "%d", static_cast<int>(first.size()));
    channels = Load(WriteTxt(lines, size), "TXT");
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0], first);
    EXPECT_EQ(channels[1], second);
}
