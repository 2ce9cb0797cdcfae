/* Tests of the unit listening to a captured sound path
 * (platform/sim/unit_listener.h): what it shows for blocks of any size,
 * where it finds a burst's tone and how it accounts for the path. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/unit_listener.h"
#include "platform/sim/unit_model.h"
#include "test_support.h"

namespace {

/* Stereo frames: silence, or a sine of peak on one channel. */
std::vector<int16_t> Frames(int count, double frequency = 0.0, double peak = 0.0, int channel = 0)
{
    std::vector<int16_t> frames(2 * static_cast<size_t>(count), 0);
    for (int i = 0; i < count && peak > 0.0; i++)
        frames[2 * static_cast<size_t>(i) + channel] =
            static_cast<int16_t>(peak * std::sin(2.0 * 3.14159265358979323846 * frequency * (i + 0.5) / 44100.0));
    return frames;
}

std::vector<int16_t> Joined(std::vector<int16_t> a, const std::vector<int16_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/* Hears frames in blocks of size frames, the blocks arriving every
 * size / 44100 s from start. Returns the status after each block. */
std::vector<uint8_t> HearInBlocks(UnitListener* l, const std::vector<int16_t>& frames, int size,
                                  double start)
{
    std::vector<uint8_t> statuses;
    const int total = static_cast<int>(frames.size() / 2);
    for (int at = 0; at < total; at += size) {
        const int n = total - at < size ? total - at : size;
        statuses.push_back(ListenerHear(l, frames.data() + 2 * static_cast<size_t>(at), n,
                                        start + (at + n) / 44100.0));
    }
    return statuses;
}

UnitListener listener;

}  // namespace

/* Whatever the block size, the status after a block is the unit's for the
 * window that ends with it, as the simulated card's unit shows it. */
TEST(UnitListener, StatusIsTheWindowEndingWithTheBlockForEveryBlockSize)
{
    UnitDescription unit;
    UnitDefault(&unit);
    const std::vector<int16_t> frames = Joined(Frames(900), Frames(6000, 50.0, 13000.0, 0));
    const int total = static_cast<int>(frames.size() / 2);
    for (int size : {1, 100, 441, 1764, 2000, 8000}) {
        ListenerStart(&listener, &unit, 0);
        const std::vector<uint8_t> statuses = HearInBlocks(&listener, frames, size, 0.0);
        for (size_t b = 0; b < statuses.size(); b++) {
            const int end = static_cast<int>(b + 1) * size < total ? static_cast<int>(b + 1) * size
                                                                   : total;
            ASSERT_EQ(statuses[b], UnitStatusAt(&unit, 0, frames.data(), total, end))
                << "block size " << size << ", block " << b;
        }
        /* 13,000 on the left trips both 3Io outputs of the default unit at 50 Hz. */
        EXPECT_EQ(statuses.back() & 0xC0, 0x80) << "block size " << size;
    }
}

/* Marked, the next burst's tone not begun: the tail of the tripping burst
 * before, still coming in, shows no output; the new tone, once begun, is
 * heard as ever. */
TEST(UnitListener, NoOutputWhileTheMarkedBurstsToneHasNotBegun)
{
    UnitDescription unit;
    UnitDefault(&unit);
    for (int size : {1, 441, 2000}) {
        ListenerStart(&listener, &unit, 0);
        ListenerMark(&listener, 0.0);
        const std::vector<int16_t> loud = Joined(Frames(900), Frames(6000, 50.0, 13000.0, 0));
        EXPECT_EQ(HearInBlocks(&listener, loud, size, 0.0).back() & 0xC0, 0x80) << "block size " << size;
        ListenerMark(&listener, 0.2);
        for (uint8_t status : HearInBlocks(&listener, Frames(4000, 50.0, 13000.0, 0), size, 0.2))
            ASSERT_EQ(status, 0x78) << "block size " << size;
        const std::vector<int16_t> next = Joined(Frames(900), Frames(6000, 50.0, 13000.0, 0));
        EXPECT_EQ(HearInBlocks(&listener, next, size, 0.3).back() & 0xC0, 0x80) << "block size " << size;
    }
}

/* Stage 4 to stage 5 as the virtual unit heard it under Wine (its trace,
 * telvunit.log's "heard" lines): the last burst of stage 4, 50 Hz at
 * 16,970 on the right, trips 3Uo; its last samples have come in a moment
 * before stage 5's mark (the path's latency is about the 100 ms pause
 * between the stages), and the monitor reads the port at once, before
 * the next block. The unit shows no output from the mark on, not the
 * status of the last block heard before it; the 4,387 silent frames that
 * follow and stage 5's first burst (8,485, below the pickup of 9,000) trip
 * nothing, in blocks of any size. */
TEST(UnitListener, FromTheMarkOnTheStatusOfTheBurstBeforeIsNoLongerShown)
{
    UnitDescription unit;
    UnitDefault(&unit);
    unit.outputs[UNIT_3UO].points = 1;
    unit.outputs[UNIT_3UO].frequency[0] = 50.0;
    unit.outputs[UNIT_3UO].pickup[0] = 9000.0;
    for (int size : {441, 2000}) {
        ListenerStart(&listener, &unit, 0);
        ListenerMark(&listener, 0.0);
        HearInBlocks(&listener, Joined(Frames(441), Frames(22050, 50.0, 16970.0, 1)), size, 0.0);
        ASSERT_EQ(listener.status & 0x08, 0) << "stage 4's burst trips 3Uo";
        EXPECT_EQ(ListenerMark(&listener, 0.6), 0x78) << "block size " << size;
        EXPECT_EQ(listener.status, 0x78);
        EXPECT_EQ(listener.trace[1].markStatus & 0x08, 0) << "the trace keeps what the mark found";
        const std::vector<int16_t> heard = Joined(Frames(4387), Frames(8820, 50.0, 8485.0, 1));
        for (uint8_t status : HearInBlocks(&listener, heard, size, 0.6))
            ASSERT_EQ(status & 0x08, 0x08) << "block size " << size;
        EXPECT_EQ(listener.trace[1].sinceMark, 4387);
        EXPECT_EQ(listener.trace[1].tripAt, -1);
    }
}

/* The tone of a marked burst is measured from its start: a louder tone
 * that ended less than a window before it (the silence between two bursts
 * shortened by sound the capture lost) is not heard with it. */
TEST(UnitListener, TheWindowOfABurstBeginsWithItsTone)
{
    UnitDescription unit;
    UnitDefault(&unit);
    unit.outputs[UNIT_3UO].points = 1;
    unit.outputs[UNIT_3UO].frequency[0] = 50.0;
    unit.outputs[UNIT_3UO].pickup[0] = 9000.0;
    for (int size : {100, 441, 2000}) {
        ListenerStart(&listener, &unit, 0);
        ListenerMark(&listener, 0.0);
        HearInBlocks(&listener, Joined(Frames(441), Frames(4410, 50.0, 16970.0, 1)), size, 0.0);
        ASSERT_EQ(listener.status & 0x08, 0);
        ListenerMark(&listener, 0.2);
        const std::vector<int16_t> next = Joined(Frames(441), Frames(8820, 50.0, 8485.0, 1));
        for (uint8_t status : HearInBlocks(&listener, next, size, 0.2))
            ASSERT_EQ(status & 0x08, 0x08) << "block size " << size;
        ASSERT_EQ(listener.latencyCount, 2);
        EXPECT_NEAR(listener.trace[1].leftover[1], 16970.0, 2.0) << "the trace shows what the window held";
        EXPECT_EQ(listener.trace[1].gap, 441);
    }
}

/* A mark's latency runs to the block holding the first sample of its
 * tone after a silence; the tail of the earlier burst that is still
 * coming in, and a tone with no mark (counted as unmarked, or as a
 * dropout when its channel sounded last and the silence was short),
 * start nothing. */
TEST(UnitListener, LatencyRunsFromTheMarkToTheBlockOfItsTonesStart)
{
    UnitDescription unit;
    UnitDefault(&unit);
    ListenerStart(&listener, &unit, 0);

    /* A tone with no mark pending: heard, measured as nothing. */
    HearInBlocks(&listener, Joined(Frames(441), Frames(882, 1000.0, 500.0, 1)), 441, 0.0);
    /* The mark comes while the tone goes on (the earlier burst's tail). */
    ListenerMark(&listener, 0.030);
    HearInBlocks(&listener, Frames(441, 1000.0, 500.0, 1), 441, 0.040);
    EXPECT_EQ(listener.latencyCount, 0);
    EXPECT_EQ(listener.unmarked, 1);
    /* A silence too short to part two tones, then the tone again. */
    HearInBlocks(&listener, Joined(Frames(UNIT_ONSET_GAP - 1), Frames(441, 50.0, 500.0, 0)),
                 UNIT_ONSET_GAP - 1 + 441, 0.050);
    EXPECT_EQ(listener.latencyCount, 0);
    /* The silence between bursts, then the new tone, in the third block. */
    HearInBlocks(&listener, Joined(Frames(1000), Frames(441, 50.0, 500.0, 0)), 500, 0.100);
    ASSERT_EQ(listener.latencyCount, 1);
    EXPECT_DOUBLE_EQ(listener.latency[0], 0.100 + 1441 / 44100.0 - 0.030);
    /* A dropout inside the burst: the same channel goes on after a
     * silence, with no mark pending. */
    HearInBlocks(&listener, Joined(Frames(UNIT_ONSET_GAP), Frames(441, 50.0, 500.0, 0)), 441, 0.200);
    EXPECT_EQ(listener.unmarked, 1);
    ASSERT_EQ(listener.dropouts, 1);
    EXPECT_EQ(listener.dropoutBurst[0], 1);
    EXPECT_EQ(listener.latencyCount, 1);
    /* The second run of a burst, on the other channel, and a tone after a
     * silence longer than any dropout: no dropouts, unmarked tones. */
    HearInBlocks(&listener, Joined(Frames(UNIT_DROPOUT_MOST), Frames(441, 50.0, 500.0, 1)), 441, 0.300);
    HearInBlocks(&listener, Joined(Frames(UNIT_DROPOUT_MOST + 1), Frames(441, 50.0, 500.0, 1)), 441,
                 0.500);
    EXPECT_EQ(listener.unmarked, 3);
    EXPECT_EQ(listener.dropouts, 1);

    /* A mark whose tone never comes is unheard once the next mark comes. */
    ListenerMark(&listener, 1.0);
    ListenerMark(&listener, 2.0);
    HearInBlocks(&listener, Joined(Frames(441), Frames(441, 50.0, 500.0, 0)), 882, 2.010);
    EXPECT_EQ(listener.marks, 3);
    EXPECT_EQ(listener.unheard, 1);
    ASSERT_EQ(listener.latencyCount, 2);
    EXPECT_DOUBLE_EQ(listener.latency[1], 2.010 + 882 / 44100.0 - 2.0);

    const ListenerFigures f = ListenerLatency(&listener);
    EXPECT_EQ(f.bursts, 2);
    EXPECT_NEAR(f.least, (0.010 + 882 / 44100.0) * 1000.0, 1e-9);
    EXPECT_NEAR(f.most, (0.100 + 1441 / 44100.0 - 0.030) * 1000.0, 1e-9);
    EXPECT_NEAR(f.mean, (f.least + f.most) / 2.0, 1e-9);
    EXPECT_NEAR(f.spread, (f.most - f.least) / 2.0, 1e-9);
}

/* A dropout (a playback that stalled for a moment puts a silence into a
 * burst's tone) is named with its burst, where in the tone it fell and
 * how long it was, whatever the blocks the capture delivers; a silence
 * longer than any dropout, or one before the tone goes on on the other
 * channel, is none. */
TEST(UnitListener, DropoutNamesItsBurstWhereInTheToneAndItsLengthForEveryBlockSize)
{
    UnitDescription unit;
    UnitDefault(&unit);
    /* Burst 1: 100 ms of tone on the left, 10 ms lost, the rest; then the
     * other channel after a short silence (the burst's second run). */
    const std::vector<int16_t> first =
        Joined(Joined(Joined(Frames(441), Frames(4410, 50.0, 9000.0, 0)), Frames(441)),
               Joined(Joined(Frames(2205, 50.0, 9000.0, 0), Frames(200)), Frames(2205, 1000.0, 9000.0, 1)));
    /* Burst 2: 20 ms of tone on the right, 5 ms lost, the rest; then a
     * silence longer than a dropout and the same channel again. */
    const std::vector<int16_t> second =
        Joined(Joined(Joined(Frames(100), Frames(882, 1000.0, 9000.0, 1)), Frames(220)),
               Joined(Joined(Frames(441, 1000.0, 9000.0, 1), Frames(UNIT_DROPOUT_MOST + 1)),
                      Frames(441, 1000.0, 9000.0, 1)));
    const int firstFrames = static_cast<int>(first.size() / 2);
    for (int size : {1, 100, 441, 2000}) {
        ListenerStart(&listener, &unit, 0);
        ListenerMark(&listener, 0.0);
        HearInBlocks(&listener, first, size, 0.0);
        ListenerMark(&listener, firstFrames / 44100.0);
        HearInBlocks(&listener, second, size, firstFrames / 44100.0);
        ASSERT_EQ(listener.dropouts, 2) << "block size " << size;
        ASSERT_EQ(listener.dropoutCount, 2);
        EXPECT_EQ(listener.dropoutBurst[0], 1);
        EXPECT_NEAR(listener.dropoutAt[0], 4410 / 44100.0, 1e-9) << "block size " << size;
        EXPECT_NEAR(listener.dropoutSilence[0], 441 / 44100.0, 1e-9);
        EXPECT_EQ(listener.dropoutBurst[1], 2);
        EXPECT_NEAR(listener.dropoutAt[1], 882 / 44100.0, 1e-9) << "block size " << size;
        EXPECT_NEAR(listener.dropoutSilence[1], 220 / 44100.0, 1e-9);
        EXPECT_EQ(listener.unmarked, 2) << "block size " << size;
    }
    char summary[256];
    ListenerSummary(&listener, summary, sizeof summary);
    EXPECT_NE(std::string(summary).find("2 dropouts in bursts 1 2"), std::string::npos) << summary;
}

/* Capture that falls behind the clock counts one overrun for each 50 ms
 * lost; blocks that come late but complete count none. */
TEST(UnitListener, OverrunsCountSoundLostAgainstTheClock)
{
    UnitDescription unit;
    UnitDefault(&unit);
    ListenerStart(&listener, &unit, 0);
    const std::vector<int16_t> block = Frames(441);
    double t = 1.0;
    for (int i = 0; i < 10; i++, t += 0.010)
        ListenerHear(&listener, block.data(), 441, t + (i == 5 ? 0.030 : 0.0));
    EXPECT_EQ(listener.overruns, 0);
    /* 120 ms go by with one block of 10 ms: 110 ms lost, two overruns. */
    t += 0.110;
    ListenerHear(&listener, block.data(), 441, t);
    EXPECT_EQ(listener.overruns, 2);
    EXPECT_EQ(listener.blocks, 11);
    EXPECT_EQ(listener.frames, 11 * 441);
}

/* The log holds the account in its named lines, the caller's first; the
 * summary says the same in one line. */
TEST(UnitListener, LogAndSummaryHoldTheAccount)
{
    UnitDescription unit;
    UnitDefault(&unit);
    ListenerStart(&listener, &unit, 0);
    ListenerMark(&listener, 0.0);
    HearInBlocks(&listener, Joined(Frames(441), Frames(441, 50.0, 500.0, 0)), 441, 0.0);
    /* A dropout in the first burst. */
    HearInBlocks(&listener, Joined(Frames(UNIT_ONSET_GAP), Frames(441, 50.0, 500.0, 0)),
                 UNIT_ONSET_GAP + 441, 0.020);
    ListenerMark(&listener, 1.0);   /* still pending at the end: unheard */

    const std::string path = TestPath("telvunit.log");
    ASSERT_EQ(ListenerWriteLog(&listener, path.c_str(), "unit built-in\n"), 1);
    std::string text;
    for (unsigned char c : ReadFileBytes(path))
        if (c != '\r')   /* a text file: CR LF on Windows */
            text.push_back(static_cast<char>(c));
    EXPECT_EQ(text,
              "unit built-in\nblocks 3\nframes 1387\noverruns 0\nmarks 2\nunheard 1\nunmarked 0\n"
              "dropouts 1\nbursts 1\n"
              "latency_ms 20.00 0.00 20.00 20.00\nburst 1 20.00\ndropout 1 0.010 1.45\n"
              "heard 1 0x78 441 4411 0 0 500 0.0 0 0.0 0x78 -1 0 0.0 0 0.0 0x00\n"
              "heard 2 0x78 -1 0 0 0 0 0.0 0 0.0 0x00 -1 0 0.0 0 0.0 0x00\n");

    char summary[256];
    ListenerSummary(&listener, summary, sizeof summary);
    EXPECT_STREQ(summary, "3 blocks, 0 overruns, latency 20.0 ms (spread 0.0 ms, 20.0-20.0 ms) "
                          "over 1 bursts, 1 unheard, 0 unmarked, 1 dropouts in bursts 1");
    /* A text too short for a burst number leaves the number out whole. */
    char shortSummary[120];
    ListenerSummary(&listener, shortSummary, sizeof shortSummary);
    EXPECT_STREQ(shortSummary, "3 blocks, 0 overruns, latency 20.0 ms (spread 0.0 ms, 20.0-20.0 ms) "
                               "over 1 bursts, 1 unheard, 0 unmarked, 1 dropouts");
    EXPECT_EQ(ListenerWriteLog(&listener, TestPath("no/such/folder/telvunit.log").c_str(), nullptr), 0);
}

/* ===========================================================================
 * The unit model itself
 * ========================================================================= */

/* Pickups between the listed points lie on the line from the point below
 * to the point above, and beyond the ends are held flat. */
TEST(UnitModel, PickupsAreInterpolatedBetweenTheirNeighbours)
{
    const char text[] = "[3Io+]\npickup = 40:10000, 200:26000, 1000:2000\n";
    UnitDescription unit;
    char error[UNIT_ERROR_SIZE];
    ASSERT_EQ(UnitParse(text, sizeof text - 1, "slope.ini", &unit, error), 1) << error;
    const UnitOutput* o = &unit.outputs[UNIT_3IO_POS];
    const struct { double frequency, pickup; } cases[] = {
        {10, 10000}, {40, 10000}, {50, 11000}, {150, 21000}, {200, 26000},
        {251, 26000 - 24000 * 51 / 800.0}, {600, 14000}, {1000, 2000}, {7000, 2000},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(UnitPickup(o, c.frequency), c.pickup, 1e-9) << c.frequency << " Hz";
    EXPECT_LT(UnitPickup(&unit.outputs[UNIT_3IO_NEG], 50), 0.0) << "no pickup: never trips";
}

/* A burst whose crest sample times the gain equals the pickup trips the
 * output; one a sample lower does not. The tone is a square wave of 50 Hz
 * (441 samples each way), so its crest is its every sample. */
TEST(UnitModel, ACrestEqualToThePickupTrips)
{
    const char text[] = "[bench]\ngain = 0.5\n[3Io+]\npickup = 50:500\n[3Uo+]\nchannel = left\npickup = 50:500.5\n";
    UnitDescription unit;
    char error[UNIT_ERROR_SIZE];
    ASSERT_EQ(UnitParse(text, sizeof text - 1, "crest.ini", &unit, error), 1) << error;
    std::vector<int16_t> frames(2 * UNIT_WINDOW, 0);
    for (int i = 0; i < UNIT_WINDOW; i++)
        frames[2 * static_cast<size_t>(i)] = (i / 441) % 2 ? -1000 : 1000;
    const ChannelLevel heard = UnitMeasure(frames.data(), UNIT_WINDOW, 2);
    EXPECT_EQ(heard.peak, 1000.0);
    EXPECT_NEAR(heard.frequency, 50.0, 1e-9);
    EXPECT_EQ(UnitStatusAt(&unit, 0, frames.data(), UNIT_WINDOW, UNIT_WINDOW), 0x78 ^ 0x40)
        << "3Io+ at 1000 x 0.5 = 500 trips, 3Uo+ at 500.5 does not";
    for (auto& v : frames)
        if (v)
            v = static_cast<int16_t>(v > 0 ? 999 : -999);
    EXPECT_EQ(UnitStatusAt(&unit, 0, frames.data(), UNIT_WINDOW, UNIT_WINDOW), 0x78);
    /* The amplifier's gain multiplies: 999 x 0.5 x 1.1 is above both. */
    unit.hvGain = 1.1;
    EXPECT_EQ(UnitStatusAt(&unit, 1, frames.data(), UNIT_WINDOW, UNIT_WINDOW), 0x78 ^ 0x40 ^ 0x20);
}

/* A description that is not the unit's is refused whole, naming the line. */
TEST(UnitModel, MalformedDescriptionsAreRefusedNamingTheLine)
{
    const struct { const char* text; const char* error; } cases[] = {
        {"[3Io+]\npickup = 50:100, 50:200\n", "unit.ini:2: frequencies must rise ('50:200')"},
        {"[3Io+]\npickup = 150:100, 50:200\n", "unit.ini:2: frequencies must rise ('50:200')"},
        {"[3Io+]\npickup = 50:0\n", "unit.ini:2: '50:0' is not frequency:millivolts with both above 0"},
        {"[3Io+]\npickup =\n", "unit.ini:2: an empty pickup list"},
        {"[bench]\ngain = 1\ngain = 2\n", "unit.ini:3: key 'gain' given twice"},
        {"[bench]\n[3Uo]\n[bench]\n", "unit.ini:3: section [bench] given twice"},
        {"; a comment\n[3Io]\n", "unit.ini:2: unknown section [3Io] (bench, 3Io+, 3Io-, 3Uo+, 3Uo-, 3Uo)"},
        {"gain = 1\n", "unit.ini:1: a key before the first section"},
        {"[3Uo-]\nchannel = middle\n", "unit.ini:2: channel must be left or right, not 'middle'"},
    };
    for (const auto& c : cases) {
        UnitDescription unit;
        char error[UNIT_ERROR_SIZE] = "";
        EXPECT_EQ(UnitParse(c.text, std::strlen(c.text), "unit.ini", &unit, error), 0) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
    }
    const char good[] = "[bench]\r\nhvGain = 2\r\n# comment\r\n[3Uo-]\r\nchannel = LEFT\r\npickup = 50:1 60:2,70:3\r\n";
    UnitDescription unit;
    char error[UNIT_ERROR_SIZE] = "";
    ASSERT_EQ(UnitParse(good, sizeof good - 1, "unit.ini", &unit, error), 1) << error;
    EXPECT_EQ(unit.hvGain, 2.0);
    EXPECT_EQ(unit.outputs[UNIT_3UO_NEG].channel, UNIT_LEFT);
    EXPECT_EQ(unit.outputs[UNIT_3UO_NEG].points, 3);
    EXPECT_EQ(unit.outputs[UNIT_3UO_NEG].pickup[2], 3.0);
}

/* A description file is read whole up to 1 MiB (a long one, many points
 * and comments, loads); a larger file is no unit description. */
TEST(UnitModel, DescriptionFilesUpTo1MiB)
{
    std::string text = "[3Io+]\n";
    for (int k = 0; k < 200; k++)
        text += "; a comment line of the description, long enough to make the file grow\n";
    text += "pickup = 50:100, 60:200\n";
    ASSERT_GT(text.size(), 10000u);
    const std::string path = TestPath("long-unit.ini");
    ASSERT_EQ(WriteFileBytes(path, text.data(), text.size()), 1);
    UnitDescription unit;
    char error[UNIT_ERROR_SIZE] = "";
    ASSERT_EQ(UnitLoadFile(path.c_str(), &unit, error), 1) << error;
    EXPECT_EQ(unit.outputs[UNIT_3IO_POS].points, 2);

    std::string huge(1u << 20, ';');
    huge += "\n";
    ASSERT_EQ(WriteFileBytes(path, huge.data(), huge.size()), 1);
    EXPECT_EQ(UnitLoadFile(path.c_str(), &unit, error), 0);
    EXPECT_EQ(std::string(error), path + ": larger than 1 MiB, not a unit description");
}
