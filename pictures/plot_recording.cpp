/* plot_recording.cpp: the recording picture - every channel of the timing
 * stage's recording against time as a min/max envelope per pixel column,
 * the binarised state of each timed channel beneath, and the eleven results
 * as markers on the time axis.
 *
 * The envelopes are taken while the stage holds its channel arrays (through
 * timingSamplesObserver, before the analysis binarises them), in one pass
 * over the samples; what is kept and drawn is a few numbers per pixel
 * column, so a recording of any length gives a picture of the same size.
 * The binarised state of a column follows the rule of Binarize: a sample is
 * 1 when its magnitude exceeds two fifths (integer division) of its
 * channel's peak magnitude.
 */
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "pictures/plot.h"
#include "pictures/svg.h"
#include "common/run_state.h"
#include "common/workers.h"
#include "common/text.h"
#include "common/translated.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "recording/timing.h"

namespace {

enum {
    PLOT_COLUMNS = 1060,      /* pixel columns of the time axis */
    PLOT_MAX_CHANNELS = 16,   /* channels drawn; more are named, not drawn */
    TIMED_ROLES = 5,          /* ovz1, ovz2, ovz31, ovz4, okno */
    INSTANT_LABEL_ROWS = 7,   /* rows of the markers' labels above the plot */
};

const char* const kRoleNames[6] = {"ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno"};

/* What the picture keeps of the recording. */
struct RecordingCapture {
    int captured;                  /* 1 once the stage handed over its samples */
    int32_t channels;
    int32_t samplesPerChannel;
    float fStep;
    int drawn;                     /* channels with an envelope */
    int mapped;                    /* 1 when the channel map has a row */
    int32_t roles[6];              /* ozz, ovz1, ovz2, ovz31, ovz4, okno */
    int columns;                   /* min(samplesPerChannel, PLOT_COLUMNS) */
    std::vector<int16_t> lo, hi;   /* [channel * columns + k] */
    std::vector<int32_t> peak;     /* per channel: the largest magnitude */
    std::vector<unsigned char> state;  /* [role * columns + k]: bit 0 a 0 in the column, bit 1 a 1 */
    std::vector<std::string> names;    /* per channel: its name (a COMTRADE ch_id, UTF-8); "" for none */
};

RecordingCapture capture;

inline int32_t Magnitude(int16_t v)
{
    return v < 0 ? -static_cast<int32_t>(v) : v;
}

/* The first sample of column k of n samples in columns columns. */
inline int64_t ColumnStart(int64_t k, int64_t n, int64_t columns)
{
    return k * n / columns;
}

/* The least and largest sample of s[0..count) (count >= 1) and, when
 * least is not null, the least magnitude, in one pass. Written as plain
 * loops over independent accumulators so that the compiler can vectorize
 * them: this is the one pass over every sample that the picture costs. */
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("O3")))
#endif
void ColumnExtremes(const int16_t* s, int64_t count, int16_t* lo, int16_t* hi, int32_t* least)
{
    int16_t mn = s[0], mx = s[0];
    if (!least) {
        for (int64_t j = 1; j < count; j++) {
            const int16_t v = s[j];
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
        }
    } else {
        int32_t m = Magnitude(s[0]);
        for (int64_t j = 1; j < count; j++) {
            const int16_t v = s[j];
            const int32_t a = Magnitude(v);
            mn = v < mn ? v : mn;
            mx = v > mx ? v : mx;
            m = a < m ? a : m;
        }
        *least = m;
    }
    *lo = mn;
    *hi = mx;
}

/* Channel ch's columns: its envelope, its peak and, for a timed channel,
 * its states. minMagnitude: room for the columns' least magnitudes. */
void CaptureChannel(int ch, int32_t* minMagnitude)
{
    RecordingCapture& c = capture;
    const int64_t n = c.samplesPerChannel;
    const int16_t* s = recording.samples + static_cast<int64_t>(ch) * n;
    int timedRole = -1;
    for (int r = 1; c.mapped && r <= TIMED_ROLES; r++)
        if (c.roles[r] == ch)
            timedRole = r - 1;
    int32_t peak = 0;
    for (int k = 0; k < c.columns; k++) {
        const int64_t b = ColumnStart(k, n, c.columns), e = ColumnStart(k + 1, n, c.columns);
        int16_t mn, mx;
        ColumnExtremes(s + b, e - b, &mn, &mx, timedRole >= 0 ? &minMagnitude[k] : nullptr);
        c.lo[static_cast<size_t>(ch) * c.columns + k] = mn;
        c.hi[static_cast<size_t>(ch) * c.columns + k] = mx;
        const int32_t m = Magnitude(mn) > Magnitude(mx) ? Magnitude(mn) : Magnitude(mx);
        peak = m > peak ? m : peak;
    }
    c.peak[ch] = peak;
    if (timedRole >= 0) {
        const int32_t t = (2 * peak) / 5;
        for (int k = 0; k < c.columns; k++) {
            const size_t i = static_cast<size_t>(ch) * c.columns + k;
            const int32_t most = Magnitude(c.lo[i]) > Magnitude(c.hi[i]) ? Magnitude(c.lo[i]) : Magnitude(c.hi[i]);
            c.state[static_cast<size_t>(timedRole) * c.columns + k] =
                static_cast<unsigned char>((minMagnitude[k] <= t ? 1 : 0) | (most > t ? 2 : 0));
        }
    }
}

/* The channels' passes share out among threads: each takes the next
 * channel until none is left. Every channel writes only its own cells, so
 * the picture is the same however the channels fall to the threads. */
struct CaptureWork {
    std::atomic<int> nextChannel;
    std::vector<int32_t> minMagnitude;   /* [channel * columns + k] */
};

CaptureWork captureWork;

void CaptureChannels(void)
{
    for (int ch = captureWork.nextChannel.fetch_add(1); ch < capture.drawn;
         ch = captureWork.nextChannel.fetch_add(1))
        CaptureChannel(ch, captureWork.minMagnitude.data() + static_cast<size_t>(ch) * capture.columns);
}

/* Recordings of fewer samples than this are drawn on one thread. */
const int64_t kParallelSamples = 1 << 22;

/* The observer: one pass over each drawn channel, the channels on as many
 * threads as there are cores (at most one a channel) for a large
 * recording. */
void CaptureSamples(void)
{
    RecordingCapture& c = capture;
    c.captured = 0;
    const int64_t n = recording.samplesPerChannel;
    if (!recording.samples || n <= 0 || recording.channels <= 0)
        return;
    c.channels = recording.channels;
    c.samplesPerChannel = recording.samplesPerChannel;
    c.fStep = recording.fStep;
    c.drawn = c.channels < PLOT_MAX_CHANNELS ? c.channels : PLOT_MAX_CHANNELS;
    c.mapped = TimingChannelMap(RunFlagsLoad(), c.channels, c.roles);
    c.names.assign(c.drawn, std::string());
    for (int ch = 0; ch < c.drawn && RunFlagsTest(RF_FMT_CFG); ch++) {
        char name[256];
        if (ComtradeWorkChannelName(ch, name, sizeof name))
            c.names[ch] = name;
    }
    c.columns = n < PLOT_COLUMNS ? static_cast<int>(n) : PLOT_COLUMNS;
    const size_t cells = static_cast<size_t>(c.drawn) * c.columns;
    c.lo.assign(cells, 0);
    c.hi.assign(cells, 0);
    c.peak.assign(c.drawn, 0);
    c.state.assign(static_cast<size_t>(TIMED_ROLES) * c.columns, 0);
    captureWork.minMagnitude.assign(cells, 0);

    int threads = 1;
    if (n * c.drawn >= kParallelSamples) {
        const unsigned cores = std::thread::hardware_concurrency();
        threads = cores ? static_cast<int>(cores) : 1;
        threads = threads < c.drawn ? threads : c.drawn;
    }
    captureWork.nextChannel.store(0);
    RunOnThreads(CaptureChannels, threads, 65536);
    c.captured = 1;
}

/* ---------------------------------------------------------------------------
 * The picture
 * ------------------------------------------------------------------------- */

const double kLeft = 110.0, kWidth = PLOT_COLUMNS;
const double kTop = 156.0;
const double kLaneHeight = 56.0, kLaneGap = 10.0;
const double kStateHeight = 22.0, kStateGap = 6.0;
const int kPictureWidth = 1200;
const uint32_t kLaneColours[8] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd, 0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22};

struct ResultRow {
    const char* name;
    const int32_t* value;
    int position;  /* 1 for a position, 0 for a length */
};

const ResultRow kResults[11] = {
    {"OVZ1", &OVZ1, 0},         {"OVZ2", &OVZ2, 0},         {"OVZ31", &OVZ31, 0},
    {"OVZ32", &OVZ32, 0},       {"OVZ4", &OVZ4, 0},         {"Okno", &Okno, 0},
    {"StartOZZ", &StartOZZ, 1}, {"EndOZZ", &EndOZZ, 1},     {"StartOkno", &StartOkno, 1},
    {"StartOVZ4", &StartOVZ4, 1}, {"EndOVZ2", &EndOVZ2, 1},
};

/* A count of samples in seconds as the report's time cell prints it:
 * "%f" of value x fStep / 1,000,000 (product first), eight dashes for 0. */
void SecondsText(char* buf, size_t size, int32_t value, float fStep)
{
    if (value == 0)
        std::snprintf(buf, size, "--------");
    else
        std::snprintf(buf, size, "%f", static_cast<double>(value) * static_cast<double>(fStep) / 1000000.0);
}

/* x of sample position (or column edge) p of n. */
double XOfSample(double p, double n)
{
    return kLeft + p / n * kWidth;
}

void DrawChannel(Svg* svg, int ch, double top)
{
    const RecordingCapture& c = capture;
    char b1[32], b2[32], b3[32], b4[32], colour[8];
    const double mid = top + kLaneHeight / 2;
    const double scale = c.peak[ch] > 0 ? (kLaneHeight / 2) / c.peak[ch] : 0.0;
    SvgPaleColour(colour, kLaneColours[ch % 8], 0);
    std::string role;
    for (int r = 0; c.mapped && r < 6; r++)
        if (c.roles[r] == ch)
            role = kRoleNames[r];
    SvgAppend(svg, "<g class=\"channel\" data-channel=\"%d\" data-role=\"%s\">\n", ch + 1, role.c_str());
    SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#cccccc\"/>\n", SvgNumber(b1, kLeft),
              SvgNumber(b2, mid), SvgNumber(b3, kLeft + kWidth), SvgNumber(b4, mid));
    char label[300];
    if (!c.names[ch].empty())
        std::snprintf(label, sizeof label, "%s", c.names[ch].c_str());   /* a COMTRADE channel's ch_id */
    else
        std::snprintf(label, sizeof label, "%s %d", SVG_UTF8("канал"), ch + 1);
    SvgTextElement(svg, 8, top + 16, "font-weight=\"bold\"", label);
    if (!role.empty())
        SvgTextElement(svg, 8, top + 31, "", role.c_str());
    std::snprintf(label, sizeof label, "%s%d", SVG_UTF8("±"), static_cast<int>(c.peak[ch]));
    SvgTextElement(svg, 8, top + 46, "fill=\"#666666\"", label);

    /* The envelope: along the maxima, back along the minima. */
    SvgAppend(svg, "<path class=\"envelope\" fill=\"%s\" stroke=\"%s\" stroke-width=\"1\" d=\"", colour, colour);
    const double n = c.columns;
    for (int k = 0; k < c.columns; k++) {
        const size_t i = static_cast<size_t>(ch) * c.columns + k;
        SvgAppend(svg, "%s%s,%s", k ? " L" : "M", SvgNumber(b1, XOfSample(k + 0.5, n)),
                  SvgNumber(b2, mid - c.hi[i] * scale));
    }
    for (int k = c.columns - 1; k >= 0; k--) {
        const size_t i = static_cast<size_t>(ch) * c.columns + k;
        SvgAppend(svg, " L%s,%s", SvgNumber(b1, XOfSample(k + 0.5, n)), SvgNumber(b2, mid - c.lo[i] * scale));
    }
    SvgAppend(svg, " Z\"/>\n</g>\n");
}

void DrawState(Svg* svg, int role, double top)
{
    const RecordingCapture& c = capture;
    char b1[32], b2[32], b3[32], b4[32];
    const int ch = c.roles[role + 1];
    SvgAppend(svg, "<g class=\"state\" data-role=\"%s\" data-channel=\"%d\">\n", kRoleNames[role + 1], ch + 1);
    char label[64];
    std::snprintf(label, sizeof label, "%s (%d)", kRoleNames[role + 1], ch + 1);
    SvgTextElement(svg, 8, top + 15, "", label);
    SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#888888\"/>\n", SvgNumber(b1, kLeft),
              SvgNumber(b2, top + kStateHeight - 2), SvgNumber(b3, kLeft + kWidth),
              SvgNumber(b4, top + kStateHeight - 2));
    /* One bar per stretch of columns that hold a 1. */
    const unsigned char* s = &c.state[static_cast<size_t>(role) * c.columns];
    const double n = c.columns;
    int k = 0;
    while (k < c.columns) {
        if (!(s[k] & 2)) {
            k++;
            continue;
        }
        const int first = k;
        while (k < c.columns && (s[k] & 2))
            k++;
        SvgAppend(svg, "<rect class=\"on\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#333333\"/>\n",
                  SvgNumber(b1, XOfSample(first, n)), SvgNumber(b2, top + 2),
                  SvgNumber(b3, XOfSample(k, n) - XOfSample(first, n)), SvgNumber(b4, kStateHeight - 4));
    }
    SvgAppend(svg, "</g>\n");
}

void DrawTimeAxis(Svg* svg, double bottom)
{
    const RecordingCapture& c = capture;
    char b1[32], b2[32], b3[32], b4[32];
    const double n = c.samplesPerChannel;
    const double total = n * static_cast<double>(c.fStep) / 1000000.0;
    int decimals = 0;
    const double step = SvgNiceStep(total, 10, &decimals);
    SvgAppend(svg, "<g class=\"time-axis\">\n");
    SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n", SvgNumber(b1, kLeft),
              SvgNumber(b2, bottom), SvgNumber(b3, kLeft + kWidth), SvgNumber(b4, bottom));
    for (int k = 0; k * step <= total * (1 + 1e-12) && k <= 100; k++) {
        const double t = k * step;
        const double x = kLeft + t / total * kWidth;
        SvgAppend(svg, "<line class=\"t-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, x), SvgNumber(b2, bottom), SvgNumber(b3, x), SvgNumber(b4, bottom + 5));
        char label[48];
        std::snprintf(label, sizeof label, "%.*f", decimals, t);
        SvgTextElement(svg, x, bottom + 18, "class=\"t-tick-label\" text-anchor=\"middle\"", label);
    }
    SvgTextElement(svg, kLeft + kWidth / 2, bottom + 36, "class=\"t-label\" text-anchor=\"middle\"",
                   SVG_UTF8("Время от начала записи, с"));
    SvgAppend(svg, "</g>\n");
}

/* The eleven results: a marker for each one found, and a table of all. */
void DrawResults(Svg* svg, double lineTop, double lineBottom, double tableTop)
{
    const RecordingCapture& c = capture;
    char b1[32], b2[32], b3[32], b4[32];
    const double n = c.samplesPerChannel;
    SvgAppend(svg, "<g class=\"instants\">\n");
    /* Labels go into the first of the rows above the plot where they
     * overlap no label already placed (widths estimated from the count of
     * characters), taking the markers from left to right. */
    int order[11], count = 0;
    for (int i = 0; i < 11; i++)
        if (*kResults[i].value != 0)
            order[count++] = i;
    for (int a = 1; a < count; a++)
        for (int b = a; b > 0 && *kResults[order[b]].value < *kResults[order[b - 1]].value; b--) {
            const int t = order[b];
            order[b] = order[b - 1];
            order[b - 1] = t;
        }
    double rowEnd[INSTANT_LABEL_ROWS];
    for (double& e : rowEnd)
        e = -1e9;
    for (int j = 0; j < count; j++) {
        const ResultRow& r = kResults[order[j]];
        const int32_t v = *r.value;
        char seconds[48];
        SecondsText(seconds, sizeof seconds, v, c.fStep);
        double x = XOfSample(v, n);
        x = x < kLeft ? kLeft : (x > kLeft + kWidth ? kLeft + kWidth : x);
        char label[96];
        std::snprintf(label, sizeof label, "%s %s", r.name, seconds);
        const double width = 7.0 * static_cast<double>(std::strlen(label));
        const int right = x + 3 + width > kPictureWidth - 4;
        const double from = right ? x - 3 - width : x + 3;
        int row = 0;
        for (int k = 0; k < INSTANT_LABEL_ROWS; k++) {
            if (rowEnd[k] + 6 < from) {
                row = k;
                break;
            }
            if (rowEnd[k] < rowEnd[row])
                row = k;
        }
        rowEnd[row] = from + width;
        const double labelY = lineTop - 3 - row * 13;
        const char* colour = r.position ? "#b00000" : "#0050b0";
        SvgAppend(svg,
                  "<line class=\"instant\" data-name=\"%s\" data-samples=\"%d\" data-seconds=\"%s\" x1=\"%s\" "
                  "y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"1\" stroke-dasharray=\"%s\"/>\n",
                  r.name, static_cast<int>(v), seconds, SvgNumber(b1, x), SvgNumber(b2, labelY + 2),
                  SvgNumber(b3, x), SvgNumber(b4, lineBottom), colour, r.position ? "4 2" : "1 2");
        char attrs[96];
        std::snprintf(attrs, sizeof attrs, "class=\"instant-label\" font-size=\"11\" fill=\"%s\" text-anchor=\"%s\"", colour,
                      right ? "end" : "start");
        SvgTextElement(svg, right ? x - 3 : x + 3, labelY, attrs, label);
    }
    SvgAppend(svg, "</g>\n<g class=\"results\">\n");
    SvgTextElement(svg, kLeft, tableTop, "font-weight=\"bold\"",
                   SVG_UTF8("Время работы ОВЗ (секунды), как в отчёте; отметки: красные - моменты, "
                            "синие - длительности, отложенные от начала записи"));
    for (int i = 0; i < 11; i++) {
        char seconds[48], text[96];
        SecondsText(seconds, sizeof seconds, *kResults[i].value, c.fStep);
        std::snprintf(text, sizeof text, "%s %s", kResults[i].name, seconds);
        SvgTextElement(svg, kLeft + (i % 6) * 176, tableTop + 20 + (i / 6) * 18,
                       kResults[i].position ? "class=\"result\" fill=\"#b00000\"" : "class=\"result\" fill=\"#0050b0\"",
                       text);
    }
    SvgAppend(svg, "</g>\n");
}

/* The recording's file name (after the last slash or backslash) as UTF-8:
 * Windows hands the program its arguments in code page 1251. */
void AppendFileName(Svg* svg, const char* path)
{
    const char* name = FileNameOf(path);
#if defined(_WIN32)
    SvgAppendCp1251(svg, name);
#else
    SvgAppendText(svg, name);
#endif
}

}  // namespace

void PlotRecordingCapture(void)
{
    capture.captured = 0;
    timingSamplesObserver = CaptureSamples;
}

int PlotRecordingSvg(const char* sourceName, std::string* out, const char** reason)
{
    timingSamplesObserver = nullptr;
    const RecordingCapture& c = capture;
    if (!c.captured) {
        *reason = _("the samples did not load");
        return 0;
    }
    if (!(c.fStep > 0.0f) || !(static_cast<double>(c.fStep) < 1e30)) {
        *reason = _("the sample step is not a positive number");
        return 0;
    }
    const int states = c.mapped ? TIMED_ROLES : 0;
    const double lanesEnd = kTop + c.drawn * (kLaneHeight + kLaneGap);
    const double statesEnd = lanesEnd + 4 + states * (kStateHeight + kStateGap);
    const double tableTop = statesEnd + 62;
    const int height = static_cast<int>(tableTop + 60);

    Svg svg;
    SvgBegin(&svg, kPictureWidth, height);
    SvgAppend(&svg, "<text class=\"title\" x=\"8\" y=\"26\" font-size=\"16\" font-weight=\"bold\">");
    SvgAppendText(&svg, SVG_UTF8("Запись "));
    AppendFileName(&svg, sourceName);
    char line[160];
    std::snprintf(line, sizeof line, SVG_UTF8(": каналов %d, отсчётов на канал %d, шаг %.9g мкс"),
                  static_cast<int>(c.channels), static_cast<int>(c.samplesPerChannel), static_cast<double>(c.fStep));
    SvgAppendText(&svg, line);
    SvgAppend(&svg, "</text>\n");
    if (c.drawn < c.channels) {
        std::snprintf(line, sizeof line, SVG_UTF8("показаны каналы 1-%d из %d"), c.drawn, static_cast<int>(c.channels));
        SvgTextElement(&svg, 8, 44, "fill=\"#666666\"", line);
    }
    if (!c.mapped)
        SvgTextElement(&svg, 8, 44 + (c.drawn < c.channels ? 14 : 0), "fill=\"#666666\"",
                       SVG_UTF8("для такого числа каналов нет распределения ролей: анализа нет"));

    for (int ch = 0; ch < c.drawn; ch++)
        DrawChannel(&svg, ch, kTop + ch * (kLaneHeight + kLaneGap));
    for (int r = 0; r < states; r++)
        DrawState(&svg, r, lanesEnd + 4 + r * (kStateHeight + kStateGap));
    DrawTimeAxis(&svg, statesEnd);
    DrawResults(&svg, kTop - 6, statesEnd, tableTop);
    SvgEnd(&svg);
    out->swap(svg.text);
    return 1;
}
