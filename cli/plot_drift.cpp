/* plot_drift.cpp: the drift view - the characteristic of an archive of
 * more runs than one chart can show, as each output's tripping voltage over
 * the runs, one lane per frequency of section 1 and per threshold of
 * section 2, with the band where a nominal is given.
 *
 * The runs are spread over the lane's width in their order in the archive
 * and gathered into columns of DRIFT_BIN_PX pixels: each column shows the
 * least and the largest value of its runs as a pale envelope and their mean
 * as a line, so the picture's size follows the width, never the count of
 * runs. A column with a cell out of band gets a red tick under its lane,
 * and each lane names its count of cells out of band with a sign.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/plot_draw.h"
#include "cli/svg.h"

namespace {

// Turns a stretch of runs into a stack of SVG lanes and tells the caller how tall the picture
// became. For each lane key, PlotDriftDraw makes one pass over the runs, in which Fill sorts the
// cells into columns, counts those out of band and widens the lane's value range. Drawing starts
// only after that, because the voltage scale depends on the whole range, band limits included.
// Voltages stay integers in thousandths until they are placed on the scale. Filling and drawing
// must use the same column count, or values would land at the wrong x.
const double kDriftLeft = 110.0, kDriftWidth = 720.0;
// Lanes repeat every 84 + 26 = 110 pixels, so their tops lie at 96, 206, 316 and so on. The gap
// also has to hold the red ticks, which reach 8 pixels below a lane.
const double kLaneTop = 96.0, kLaneHeight = 84.0, kLaneGap = 26.0;
const double kNoteX = kDriftLeft + kDriftWidth + 12.0;
const int kDriftPictureWidth = 1000;
// At 2 pixels a column, the 720 pixel lane holds at most 360 columns.
enum { DRIFT_BIN_PX = 2 };

/* One output's values in one column of runs. */
struct DriftBin {
    // In thousandths of a volt; lo and hi mean something only while count is not zero.
    int64_t lo, hi, sum;
    int count;    /* runs with a value */
    // Counted apart from count, before cells without a value are dropped, so it can be above zero
    // in a column whose count is 0.
    int out;      /* runs whose cell is out of band */
};

struct DriftSeries {
    // Serves the colour and the name only; the threshold series still reads its cells and its band
    // as output 0.
    int output;                 /* colour: 0..3 the outputs, 4 the 3Uo threshold */
    std::vector<DriftBin> bins;
    PlotBand band;
    long outCount;
};

struct DriftLane {
    PlotLaneKey key;
    std::string label;          /* UTF-8 */
    std::vector<DriftSeries> series;
    int64_t lo, hi;             /* value range of the lane, thousandths */
    // 0 until the first Widen; until then lo and hi are placeholders, not a range.
    int any;
};

/* Column of run i of count, of binCount columns. */
size_t BinOf(size_t i, size_t count, size_t binCount)
{
    // Integer division keeps the archive's order and gives a column below binCount for every i
    // below count. With 1000 runs in 360 columns, runs 0 to 2 fall in column 0, run 3 in column 1
    // (1080 / 1000) and run 999 in column 359. As binCount is never above count, no column is left
    // without a run.
    return i * binCount / count;
}

double BinX(size_t b, size_t binCount)
{
    // The middle of the column: with 360 columns, column 0 is at x = 111 and column 359 at 829.
    return kDriftLeft + (static_cast<double>(b) + 0.5) * kDriftWidth / static_cast<double>(binCount);
}

void Widen(DriftLane* lane, int64_t v)
{
    // The first value sets both ends; otherwise the starting zeros would pull every lane's range
    // down to 0 V.
    if (!lane->any) {
        lane->lo = lane->hi = v;
        lane->any = 1;
    }
    lane->lo = std::min(lane->lo, v);
    lane->hi = std::max(lane->hi, v);
}

// Builds the lane's series first, then spreads the runs over their columns, and last adds the band
// limits to the range. Run i is counted from first, so first must not exceed the count of runs:
// the subtraction is unsigned.
void Fill(DriftLane* lane, const PlotRuns& runs, size_t first, size_t binCount, const PlotNominal* nominal)
{
    const size_t count = PlotRunCount(runs) - first;
    // A threshold lane has a single series, a characteristic lane one for each output.
    const int outputs = lane->key.section == PLOT_LANE_THRESHOLD ? 1 : PLOT_OUTPUTS;
    for (int o = 0; o < outputs; o++) {
        DriftSeries s;
        s.output = lane->key.section == PLOT_LANE_THRESHOLD ? 4 : o;
        s.bins.assign(binCount, DriftBin{0, 0, 0, 0, 0});
        s.outCount = 0;
        PlotBandOf(nominal, lane->key, o, &s.band);
        lane->series.push_back(s);
    }
    for (size_t i = 0; i < count; i++) {
        const size_t b = BinOf(i, count, binCount);
        for (int o = 0; o < outputs; o++) {
            DriftSeries& s = lane->series[o];
            int64_t milli = 0;
            const int state = PlotCellOf(runs, first + i, lane->key, o, &milli);
            if (state == PLOT_CELL_ABSENT)
                continue;
            // Judged before the check for a value, so that a cell that is present but has no
            // number reaches the band test too.
            if (PlotCellOutOfBand(s.band, state, milli)) {
                s.bins[b].out++;
                s.outCount++;
            }
            if (state != PLOT_CELL_VALUE)
                continue;
            DriftBin& bin = s.bins[b];
            // count is still the number before this run, so zero means the first value and
            // replaces the placeholder zeros.
            bin.lo = bin.count ? std::min(bin.lo, milli) : milli;
            bin.hi = bin.count ? std::max(bin.hi, milli) : milli;
            bin.sum += milli;
            bin.count++;
            Widen(lane, milli);
        }
    }
    // The limits join the range so that the band stays in view when the values lie far from it:
    // values of 7.0 to 7.2 V with an upper limit of 8.0 V give a range up to 8.0. The nominal is
    // added as well, which matters for a band open on one side.
    for (const DriftSeries& s : lane->series) {
        if (s.band.kind != PLOT_BAND_VALUE)
            continue;
        if (s.band.hasLower)
            Widen(lane, s.band.lower);
        if (s.band.hasUpper)
            Widen(lane, s.band.upper);
        Widen(lane, s.band.nominal);
    }
}

/* The lane's voltage scale: a nice step, at most three intervals. */
struct LaneScale {
    double vMin, vMax, step;
    int decimals;
};

// Converts the range to volts and rounds it outwards to whole steps, so every value and band limit
// lies inside. With a step of 0.5, a range of 6.9 to 8.2 V becomes 6.5 to 8.5.
LaneScale ScaleOf(const DriftLane& lane)
{
    double lo = lane.any ? static_cast<double>(lane.lo) / 1000.0 : 0.0;
    double hi = lane.any ? static_cast<double>(lane.hi) / 1000.0 : 1.0;
    // A lane whose values are all equal has no span; 0.1 V gives SvgNiceStep something to divide.
    if (hi <= lo)
        hi = lo + 0.1;
    LaneScale s;
    s.step = SvgNiceStep(hi - lo, 3, &s.decimals);
    s.vMin = std::floor(lo / s.step) * s.step;
    s.vMax = std::ceil(hi / s.step) * s.step;
    // LaneY divides by vMax - vMin, so the two must differ.
    if (s.vMax <= s.vMin)
        s.vMax = s.vMin + s.step;
    return s;
}

double LaneY(const LaneScale& s, double top, double volts)
{
    // SVG's y grows downwards, hence the subtraction: vMin falls on the lane's lower edge and vMax
    // on its top. On a scale of 6.5 to 8.5 V, 7.5 V lies 42 pixels below the top.
    return top + kLaneHeight - (volts - s.vMin) / (s.vMax - s.vMin) * kLaneHeight;
}

uint32_t SeriesColour(int output)
{
    // The threshold's index lies past the end of the colour table and gets a dark grey of its own.
    return output < PLOT_OUTPUTS ? kPlotOutputColours[output] : 0x444444;
}

const char* SeriesName(int output)
{
    return output < PLOT_OUTPUTS ? kPlotOutputNames[output] : "3Uo";
}

/* Tick positions of the run axis: up to six runs, the first and the last
 * among them. */
std::vector<size_t> RunTicks(size_t count)
{
    std::vector<size_t> ticks;
    const size_t n = std::min<size_t>(count, 6);
    // Spreads the ticks evenly by integer division: 100 runs give 0, 19, 39, 59, 79 and 99. A
    // single run is handled apart because n - 1 would be a zero divisor; no runs give no ticks.
    for (size_t k = 0; k < n; k++)
        ticks.push_back(n == 1 ? 0 : k * (count - 1) / (n - 1));
    return ticks;
}

double RunX(size_t i, size_t count)
{
    // The middle of the run's own share of the width, not of its column. The two agree when each
    // run has a column to itself; with 1000 runs, run 0 is at 110.36 and its column at 111.
    return kDriftLeft + (static_cast<double>(i) + 0.5) * kDriftWidth / static_cast<double>(count);
}

// Later SVG elements paint over earlier ones, so the order here is the stacking: frame and grid,
// bands, then each series with its envelope below its mean line. ticks holds run indices counted
// from the first run drawn.
void DrawLane(Svg* svg, const DriftLane& lane, double top, size_t binCount, const std::vector<size_t>& ticks,
              size_t count)
{
    // One buffer per number in a call: all the arguments are evaluated before the text is
    // formatted, so a shared buffer would repeat one number.
    char b1[32], b2[32], b3[32], b4[32];
    const LaneScale s = ScaleOf(lane);
    SvgAppend(svg, "<g class=\"lane\" data-lane=\"");
    SvgAppendText(svg, lane.label.c_str());
    SvgAppend(svg, "\">\n");
    SvgAppend(svg, "<rect class=\"lane-area\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"none\" "
                   "stroke=\"#000000\"/>\n",
              SvgNumber(b1, kDriftLeft), SvgNumber(b2, top), SvgNumber(b3, kDriftWidth), SvgNumber(b4, kLaneHeight));
    for (size_t t : ticks) {
        const double x = RunX(t, count);
        SvgAppend(svg, "<line class=\"x-grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n",
                  SvgNumber(b1, x), SvgNumber(b2, top), SvgNumber(b3, x), SvgNumber(b4, top + kLaneHeight));
    }
    SvgTextElement(svg, 14, top + kLaneHeight / 2 + 5, "class=\"lane-label\" font-weight=\"bold\" font-size=\"14\"",
                   lane.label.c_str());
    // Adding 0.5 rounds to the nearest whole; a quotient of 2.9999 would otherwise lose the top
    // tick.
    const int steps = static_cast<int>((s.vMax - s.vMin) / s.step + 0.5);
    for (int k = 0; k <= steps; k++) {
        double v = s.vMin + k * s.step;
        // A tiny negative remainder of the floating sum would be printed as "-0.0".
        if (v > -1e-9 * s.step && v < 1e-9 * s.step)
            v = 0.0;
        const double y = LaneY(s, top, v);
        SvgAppend(svg, "<line class=\"y-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, kDriftLeft - 4), SvgNumber(b2, y), SvgNumber(b3, kDriftLeft), SvgNumber(b4, y));
        char label[48];
        std::snprintf(label, sizeof label, "%.*f", s.decimals, v);
        SvgTextElement(svg, kDriftLeft - 7, y + 4, "class=\"y-tick-label\" text-anchor=\"end\" font-size=\"10\"",
                       label);
    }

    /* The bands first, under the values. */
    for (const DriftSeries& series : lane.series) {
        if (series.band.kind != PLOT_BAND_VALUE)
            continue;
        char colour[8];
        SvgPaleColour(colour, SeriesColour(series.output), 0);
        // A side without a limit runs to the edge of the lane, so a one-sided band is still drawn
        // as a closed rectangle.
        const double upper = series.band.hasUpper ? static_cast<double>(series.band.upper) / 1000.0 : s.vMax;
        const double lower = series.band.hasLower ? static_cast<double>(series.band.lower) / 1000.0 : s.vMin;
        const double yTop = LaneY(s, top, std::min(upper, s.vMax)), yBottom = LaneY(s, top, std::max(lower, s.vMin));
        SvgAppend(svg, "<rect class=\"band\" data-output=\"%s\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" "
                       "fill=\"%s\" fill-opacity=\"0.12\" stroke=\"%s\" stroke-dasharray=\"4 3\"/>\n",
                  SeriesName(series.output), SvgNumber(b1, kDriftLeft), SvgNumber(b2, yTop), SvgNumber(b3, kDriftWidth),
                  SvgNumber(b4, std::max(0.0, yBottom - yTop)), colour, colour);
    }

    for (const DriftSeries& series : lane.series) {
        char colour[8], pale[8];
        SvgPaleColour(colour, SeriesColour(series.output), 0);
        SvgPaleColour(pale, SeriesColour(series.output), 600);
        SvgAppend(svg, "<g class=\"series\" data-output=\"%s\">\n", SeriesName(series.output));
        /* One envelope and one mean line per stretch of columns with values. */
        size_t b = 0;
        // A column without values ends the stretch, so no line is drawn across runs that gave no
        // number. Counts of 2, 1, 0, 3 give two stretches: columns 0 to 1, and column 3.
        while (b < binCount) {
            if (!series.bins[b].count) {
                b++;
                continue;
            }
            size_t end = b;
            while (end < binCount && series.bins[end].count)
                end++;
            SvgAppend(svg, "<polygon class=\"envelope\" fill=\"%s\" fill-opacity=\"0.6\" points=\"", pale);
            const char* sep = "";
            // The upper edge goes left to right and the lower edge comes back right to left, so
            // the outline closes without crossing itself.
            for (size_t k = b; k < end; k++) {
                SvgAppend(svg, "%s%s,%s", sep, SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(series.bins[k].hi) / 1000.0)));
                sep = " ";
            }
            // k is compared before it is decremented, which lets the unsigned index reach b even
            // when b is 0: from end = 2 it visits 1, then 0.
            for (size_t k = end; k-- > b;)
                SvgAppend(svg, " %s,%s", SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(series.bins[k].lo) / 1000.0)));
            SvgAppend(svg, "\"/>\n<polyline class=\"mean\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
                      colour);
            sep = "";
            for (size_t k = b; k < end; k++) {
                const DriftBin& bin = series.bins[k];
                /* The mean in thousandths, rounded half away from zero. */
                const int64_t twice = 2 * bin.sum / bin.count;
                // Working on twice the mean keeps the half in integers. A sum of 14001 over 2 runs
                // gives twice = 14001 and a mean of 7001; a sum of -14001 gives -7001.
                const int64_t mean = twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2);
                SvgAppend(svg, "%s%s,%s", sep, SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(mean) / 1000.0)));
                sep = " ";
            }
            SvgAppend(svg, "\"/>\n");
            b = end;
        }
        SvgAppend(svg, "</g>\n");
    }

    /* Red ticks under the lane at the columns with a cell out of band, and
     * the lane's count of them with its sign. */
    long outCells = 0;
    std::string ticksPath;
    for (size_t k = 0; k < binCount; k++) {
        int out = 0;
        for (const DriftSeries& series : lane.series)
            out += series.bins[k].out;
        if (!out)
            continue;
        // Counts cells, not runs: one run with two outputs out of band adds 2.
        outCells += out;
        // All ticks share one path: each moves to 2 pixels below the lane and draws 6 pixels down.
        ticksPath += "M";
        ticksPath += SvgNumber(b1, BinX(k, binCount));
        ticksPath += " ";
        ticksPath += SvgNumber(b2, top + kLaneHeight + 2);
        ticksPath += "v6";
    }
    if (!ticksPath.empty())
        SvgAppend(svg, "<path class=\"out-of-band-ticks\" d=\"%s\" stroke=\"#d00000\" stroke-width=\"2\"/>\n",
                  ticksPath.c_str());
    // Any kind of band brings the note, although only PLOT_BAND_VALUE has a rectangle; a lane
    // without a band makes no statement about tolerance.
    int anyBand = 0;
    for (const DriftSeries& series : lane.series)
        anyBand |= series.band.kind != PLOT_BAND_NONE;
    if (anyBand) {
        char note[96];
        if (outCells) {
            std::snprintf(note, sizeof note, SVG_UTF8("✘ вне допуска: %ld"), outCells);
            SvgTextElement(svg, kNoteX, top + 16, "class=\"out-of-band-count\" fill=\"#d00000\" font-weight=\"bold\"",
                           note);
        } else {
            SvgTextElement(svg, kNoteX, top + 16, "class=\"in-band\" fill=\"#007000\"", SVG_UTF8("✔ в допуске"));
        }
    }
    SvgAppend(svg, "</g>\n");
}

}  // namespace

// Appends the picture's body to svg and returns its height in pixels. first must be less than the
// count of runs, since the title reads the dates of the first and the last run.
size_t PlotDriftDraw(Svg* svg, const PlotRuns& runs, size_t first, const PlotNominal* nominal)
{
    const size_t count = PlotRunCount(runs) - first;
    // Fewer than 360 runs get one column each, wider than 2 pixels: 100 runs give columns of 7.2
    // pixels.
    const size_t binCount = std::min<size_t>(count, static_cast<size_t>(kDriftWidth) / DRIFT_BIN_PX);

    std::vector<DriftLane> lanes;
    for (const PlotLaneKey& key : PlotLanes(runs, first)) {
        DriftLane lane;
        lane.key = key;
        lane.label = PlotLaneLabel(key);
        lane.any = 0;
        lane.lo = lane.hi = 0;
        Fill(&lane, runs, first, binCount, nominal);
        lanes.push_back(lane);
    }

    char b1[32], b2[32], b3[32], b4[32];
    /* Title: the unit(s), the count of runs and their span. */
    SvgAppend(svg, "<text class=\"title\" x=\"20\" y=\"30\" font-size=\"16\" font-weight=\"bold\">");
    SvgAppendText(svg, SVG_UTF8("ТЕЛВ № "));
    // The unit numbers take the code page 1251 route; the texts around them are already UTF-8.
    SvgAppendCp1251(svg, PlotRunNumbers(runs, first).c_str());
    char n[160];
    std::snprintf(n, sizeof n, SVG_UTF8(": дрейф порогов срабатывания, проверок: %ld, с %s по %s"),
                  static_cast<long>(count), PlotRunDate(runs, first).c_str(),
                  PlotRunDate(runs, PlotRunCount(runs) - 1).c_str());
    SvgAppendText(svg, n);
    SvgAppend(svg, "</text>\n");
    SvgTextElement(svg, 20, 50, "class=\"subtitle\" fill=\"#444444\"",
                   SVG_UTF8("По каждой частоте: U срабатывания, В; проверки по порядку архива, "
                            "среднее и разброс (min-max) на столбец"));

    /* The legend. */
    SvgAppend(svg, "<g class=\"legend\">\n");
    double x = 20;
    // The bound is inclusive to give the 3Uo threshold its entry after the outputs.
    for (int o = 0; o <= PLOT_OUTPUTS; o++) {
        char colour[8];
        SvgPaleColour(colour, SeriesColour(o), 0);
        SvgAppend(svg, "<line x1=\"%s\" y1=\"70\" x2=\"%s\" y2=\"70\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                  SvgNumber(b1, x), SvgNumber(b2, x + 24), colour);
        SvgTextElement(svg, x + 30, 74, "class=\"legend-label\"", SeriesName(o));
        x += 90;
    }
    // x now stands just past the last output entry, so the band's sample and the red tick continue
    // the same row.
    if (nominal) {
        SvgAppend(svg, "<rect x=\"%s\" y=\"63\" width=\"24\" height=\"14\" fill=\"#888888\" fill-opacity=\"0.2\" "
                       "stroke=\"#888888\" stroke-dasharray=\"4 3\"/>\n",
                  SvgNumber(b1, x));
        SvgTextElement(svg, x + 30, 74, "class=\"legend-label\"", SVG_UTF8("полоса допуска"));
        SvgAppend(svg, "<line x1=\"%s\" y1=\"64\" x2=\"%s\" y2=\"76\" stroke=\"#d00000\" stroke-width=\"2\"/>\n",
                  SvgNumber(b1, x + 150), SvgNumber(b2, x + 150));
        SvgTextElement(svg, x + 158, 74, "class=\"legend-label\"", SVG_UTF8("вне допуска"));
    }
    SvgAppend(svg, "</g>\n");

    const std::vector<size_t> ticks = RunTicks(count);
    double top = kLaneTop;
    for (const DriftLane& lane : lanes) {
        DrawLane(svg, lane, top, binCount, ticks, count);
        top += kLaneHeight + kLaneGap;
    }
    // The message takes the place of the lanes; the extra 40 pixels keep the run axis below it.
    if (lanes.empty()) {
        SvgTextElement(svg, kDriftLeft + kDriftWidth / 2, top + 20,
                       "class=\"no-data\" text-anchor=\"middle\" fill=\"#666666\"",
                       SVG_UTF8("в отчётах нет ни характеристики, ни порогов"));
        top += 40;
    }

    /* The run axis under the last lane: the date and the place of a few runs. */
    const double axisY = top - kLaneGap + 10;
    SvgAppend(svg, "<g class=\"x-axis\">\n");
    for (size_t t : ticks) {
        const double tx = RunX(t, count);
        SvgAppend(svg, "<line class=\"x-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, tx), SvgNumber(b2, axisY - 2), SvgNumber(b3, tx), SvgNumber(b4, axisY + 4));
        char label[64];
        // The date needs the index in the whole archive, first + t, while the number below it
        // counts from 1 within the runs drawn.
        std::snprintf(label, sizeof label, "%s", PlotRunDate(runs, first + t).c_str());
        SvgTextElement(svg, tx, axisY + 17, "class=\"x-tick-label\" text-anchor=\"middle\"", label);
        std::snprintf(label, sizeof label, "%ld", static_cast<long>(t + 1));
        SvgTextElement(svg, tx, axisY + 31, "class=\"x-tick-run\" text-anchor=\"middle\" fill=\"#666666\"", label);
    }
    SvgTextElement(svg, kDriftLeft + kDriftWidth / 2, axisY + 50, "class=\"x-label\" text-anchor=\"middle\"",
                   SVG_UTF8("Проверки по порядку архива (дата и номер проверки)"));
    SvgAppend(svg, "</g>\n");
    (void)kDriftPictureWidth;
    // Leaves 16 pixels under the baseline of the axis title; two lanes give 300 + 66 = 366.
    return static_cast<size_t>(axisY + 66);
}
