/* plot_drift.cpp: the drift view - the characteristic of an archive of
 * more runs than one chart can show, as each output's tripping voltage over
 * the runs, one lane per frequency of section 1, per threshold of section
 * 2 and per operating time of section 3, with the band where a nominal is
 * given.
 *
 * The runs are spread over the lane's width in their order in the archive
 * and gathered into columns of DRIFT_BIN_PX pixels: each column shows the
 * least and the largest value of its runs as a pale envelope and their mean
 * as a line, so the picture's size follows the width, never the count of
 * runs. A column with a cell out of band gets a red tick under its lane,
 * and each lane names its count of cells out of band, and of the runs
 * they belong to, with a sign.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "pictures/plot_draw.h"
#include "pictures/svg.h"

namespace {

const double kDriftLeft = 70.0, kDriftWidth = 740.0;
const double kLaneTop = 112.0, kLaneHeight = 84.0, kLaneGap = 30.0;
const double kNoteX = kDriftLeft + kDriftWidth + 12.0;
enum { DRIFT_BIN_PX = 2, THRESHOLD_SERIES = REPORT_OUTPUTS, TIMING_SERIES = REPORT_OUTPUTS + 1 };

/* The title: its size and line step in pixels, and the width its lines
 * keep to (the picture's 1000 less the margins). */
enum { kTitleSize = 16 };
const double kTitleLine = 20.0, kTitleWidth = 960.0;

/* The operating times' colour. */
const uint32_t kTimingColour = 0x8c564b;

/* One output's values in one column of runs. */
struct DriftBin {
    int64_t lo, hi, sum;
    int count;    /* runs with a value */
    int out;      /* runs whose cell fails the nominal */
};

struct DriftSeries {
    int output;                 /* colour: 0..3 the outputs, THRESHOLD_SERIES the 3Uo threshold,
                                   TIMING_SERIES an operating time */
    std::vector<DriftBin> bins;
    const NominalValue* field;  /* the nominal's field, or null */
    PlotBand band;
};

/* A lane: a frequency of section 1 (threshold and timing -1), a named
 * threshold (threshold 0 for 12-50, 1 for 6-50) or an operating time
 * (timing, in reportTimingNames order). */
struct DriftLane {
    int threshold;
    int32_t frequency;
    std::string label;          /* UTF-8 */
    std::vector<DriftSeries> series;
    int64_t lo, hi;             /* value range of the lane, at its scale */
    int any;
    int timing;
    int scale;                  /* 3: volts in thousandths; 6: seconds in millionths */
    long outCells, outRuns;     /* cells out of band, and the runs that have one */
};

/* The lane's unit in its values: 1000 a volt, 1,000,000 a second. */
double Unit(const DriftLane& lane)
{
    return lane.scale == 6 ? 1e6 : 1e3;
}

/* 1 when the run's assessment judged the printed cell of section on the
 * report's line, of row and output, out of band (nothing judged again
 * here: a cut dash is not measured, a row the assessment did not take has
 * no verdict). */
int CellFails(const AssessRun* assessment, AssessSection section, int line, const char* row, const char* output)
{
    const AssessCell* c = assessment ? PlotAssessedCell(*assessment, section, line, row, output) : nullptr;
    return c && c->verdict == ASSESS_FAIL;
}

double BinX(size_t b, size_t binCount)
{
    return kDriftLeft + (static_cast<double>(b) + 0.5) * kDriftWidth / static_cast<double>(binCount);
}

void Widen(DriftLane* lane, int64_t v)
{
    if (!lane->any) {
        lane->lo = lane->hi = v;
        lane->any = 1;
    }
    lane->lo = std::min(lane->lo, v);
    lane->hi = std::max(lane->hi, v);
}

using TitlePiece = PlotTitlePiece;

double TitleWidth(const std::string& text)
{
    return SvgTextWidth(text.c_str(), kTitleSize);
}

/* Adds text to the last of lines (a new one when it has none, or when
 * fresh): after a space unless it starts the line. */
void PutOnLine(std::vector<std::vector<TitlePiece>>* lines, const std::string& text, int simulated, int fresh)
{
    if (lines->empty() || fresh)
        lines->emplace_back();
    std::vector<TitlePiece>& line = lines->back();
    const std::string spaced = line.empty() ? text : " " + text;
    if (!line.empty() && line.back().simulated == simulated)
        line.back().text += spaced;
    else
        line.push_back(TitlePiece{spaced, simulated});
}

double LineWidth(const std::vector<std::vector<TitlePiece>>& lines)
{
    double w = 0;
    for (const TitlePiece& p : lines.empty() ? std::vector<TitlePiece>() : lines.back())
        w += TitleWidth(p.text);
    return w;
}

/* The title's phrases set in lines of at most kTitleWidth pixels, by the
 * width SvgTextWidth gives: a phrase that does not fit the rest of a line
 * starts the next; one longer than a line is broken between its words,
 * and a word longer than a line between its characters. */
std::vector<std::vector<TitlePiece>> WrapTitle(const std::vector<TitlePiece>& phrases)
{
    std::vector<std::vector<TitlePiece>> lines;
    for (const TitlePiece& phrase : phrases) {
        if (LineWidth(lines) + TitleWidth(" " + phrase.text) <= kTitleWidth) {
            PutOnLine(&lines, phrase.text, phrase.simulated, 0);
            continue;
        }
        if (TitleWidth(phrase.text) <= kTitleWidth) {
            PutOnLine(&lines, phrase.text, phrase.simulated, 1);
            continue;
        }
        size_t from = 0;
        while (from < phrase.text.size()) {
            size_t end = phrase.text.find(' ', from);
            if (end == std::string::npos)
                end = phrase.text.size();
            const std::string word = phrase.text.substr(from, end - from);
            from = end + 1;
            if (word.empty())
                continue;
            if (LineWidth(lines) + TitleWidth(" " + word) <= kTitleWidth) {
                PutOnLine(&lines, word, phrase.simulated, 0);
            } else if (TitleWidth(word) <= kTitleWidth) {
                PutOnLine(&lines, word, phrase.simulated, 1);
            } else {
                /* Character by character (never inside a UTF-8 sequence). */
                std::string part;
                for (size_t k = 0; k < word.size();) {
                    size_t next = k + 1;
                    while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80)
                        next++;
                    const std::string more = part + word.substr(k, next - k);
                    if (!part.empty() && TitleWidth(more) > kTitleWidth) {
                        PutOnLine(&lines, part, phrase.simulated, 1);
                        part = word.substr(k, next - k);
                    } else {
                        part = more;
                    }
                    k = next;
                }
                PutOnLine(&lines, part, phrase.simulated, 1);
            }
        }
    }
    return lines;
}

/* The lanes of runs[first..]: every frequency of section 1 in order, then
 * the named thresholds that any run has, then the operating times that any
 * run has measured. */
std::vector<DriftLane> ChooseLanes(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                                   size_t binCount)
{
    std::vector<int32_t> frequencies;
    int named[2] = {0, 0};
    int timed[REPORT_TIMINGS] = {0};
    for (size_t i = first; i < runs.size(); i++) {
        for (int k = 0; runs[i].hasTiming && k < REPORT_TIMINGS; k++)
            timed[k] |= runs[i].timing[k].present;
        for (const ReportRow& row : runs[i].rows)
            if (std::find(frequencies.begin(), frequencies.end(), row.frequency) == frequencies.end())
                frequencies.push_back(row.frequency);
        for (const ReportThreshold& t : runs[i].thresholds)
            for (int k = 0; k < 2; k++)
                named[k] |= std::strcmp(t.name, nominalThresholdNames[k]) == 0;
    }
    std::sort(frequencies.begin(), frequencies.end());
    std::vector<DriftLane> lanes;
    for (int32_t f : frequencies) {
        DriftLane lane{-1, f, std::string(), {}, 0, 0, 0, -1, 3, 0, 0};
        char label[32];
        std::snprintf(label, sizeof label, "%d ", static_cast<int>(f));
        lane.label = std::string(label) + SVG_UTF8("Гц");
        for (int o = 0; o < REPORT_OUTPUTS; o++) {
            const NominalValue* field = PlotCharacteristicField(nominal, f, o);
            lane.series.push_back(DriftSeries{o, std::vector<DriftBin>(binCount, DriftBin{0, 0, 0, 0, 0}), field,
                                              PlotBandOf(field, 3)});
        }
        lanes.push_back(lane);
    }
    for (int k = 0; k < 2; k++) {
        if (!named[k])
            continue;
        DriftLane lane{k, 50, std::string(SVG_UTF8("Порог ")) + nominalThresholdNames[k], {}, 0, 0, 0, -1, 3, 0, 0};
        const NominalValue* field = nominal ? &nominal->thresholds[k] : nullptr;
        lane.series.push_back(DriftSeries{THRESHOLD_SERIES, std::vector<DriftBin>(binCount, DriftBin{0, 0, 0, 0, 0}),
                                          field, PlotBandOf(field, 3)});
        lanes.push_back(lane);
    }
    for (int k = 0; k < REPORT_TIMINGS; k++) {
        if (!timed[k])
            continue;
        DriftLane lane{-1, 0, std::string(reportTimingNames[k]) + SVG_UTF8(", с"), {}, 0, 0, 0, k, 6, 0, 0};
        const NominalValue* field = nominal ? &nominal->timing[k] : nullptr;
        lane.series.push_back(DriftSeries{TIMING_SERIES, std::vector<DriftBin>(binCount, DriftBin{0, 0, 0, 0, 0}),
                                          field, PlotBandOf(field, 6)});
        lanes.push_back(lane);
    }
    return lanes;
}

/* Adds one cell (present 0 for a dash; fails 1 when its run's assessment
 * put it out of band) to column b of a series; returns fails. */
int Add(DriftLane* lane, DriftSeries* s, size_t b, int present, int64_t value, int fails)
{
    if (fails) {
        s->bins[b].out++;
        lane->outCells++;
    }
    if (!present)
        return fails;
    DriftBin& bin = s->bins[b];
    bin.lo = bin.count ? std::min<int64_t>(bin.lo, value) : value;
    bin.hi = bin.count ? std::max<int64_t>(bin.hi, value) : value;
    bin.sum += value;
    bin.count++;
    Widen(lane, value);
    return fails;
}

/* Gathers every run's cells into the lanes' columns, each cell out of band
 * as its run's assessment against nominal (null for none) says. */
void Fill(std::vector<DriftLane>* lanes, const std::vector<ReportRun>& runs, size_t first, size_t binCount,
          const Nominal* nominal)
{
    const size_t count = runs.size() - first;
    AssessRun assessment;
    const AssessRun* judged = nominal ? &assessment : nullptr;
    for (size_t i = 0; i < count; i++) {
        const ReportRun& run = runs[first + i];
        const size_t b = i * binCount / count;
        if (nominal)
            AssessReport(*nominal, run, &assessment);
        for (const ReportRow& row : run.rows)
            for (DriftLane& lane : *lanes)
                if (lane.threshold < 0 && lane.timing < 0 && lane.frequency == row.frequency) {
                    char name[16];
                    std::snprintf(name, sizeof name, "%d", static_cast<int>(row.frequency));
                    int fails = 0;
                    for (int o = 0; o < REPORT_OUTPUTS; o++)
                        fails |= Add(&lane, &lane.series[o], b, row.cells[o].present, row.cells[o].milli,
                                     CellFails(judged, ASSESS_CHARACTERISTIC, row.line, name, reportOutputNames[o]));
                    lane.outRuns += fails;
                    break;
                }
        for (const ReportThreshold& t : run.thresholds)
            for (DriftLane& lane : *lanes)
                if (lane.threshold >= 0 && std::strcmp(t.name, nominalThresholdNames[lane.threshold]) == 0) {
                    lane.outRuns += Add(&lane, &lane.series[0], b, t.cell.present, t.cell.milli,
                                        CellFails(judged, ASSESS_THRESHOLD, t.line, t.name, nullptr));
                    break;
                }
        for (DriftLane& lane : *lanes)
            if (lane.timing >= 0 && run.hasTiming)
                lane.outRuns += Add(&lane, &lane.series[0], b, run.timing[lane.timing].present,
                                    run.timing[lane.timing].micro,
                                    CellFails(judged, ASSESS_TIMING, run.timingLine, reportTimingNames[lane.timing],
                                              nullptr));
    }
    for (DriftLane& lane : *lanes)
        for (const DriftSeries& s : lane.series) {
            if (!s.band.drawn)
                continue;
            Widen(&lane, s.band.nominal);
            if (s.band.hasLower)
                Widen(&lane, s.band.lower);
            if (s.band.hasUpper)
                Widen(&lane, s.band.upper);
        }
}

/* The lane's voltage scale: a nice step, at most three intervals. */
struct LaneScale {
    double vMin, vMax, step;
    int decimals;
};

LaneScale ScaleOf(const DriftLane& lane)
{
    double lo = lane.any ? static_cast<double>(lane.lo) / Unit(lane) : 0.0;
    double hi = lane.any ? static_cast<double>(lane.hi) / Unit(lane) : 1.0;
    if (hi <= lo)
        hi = lo + (lane.scale == 6 ? 0.001 : 0.1);
    LaneScale s;
    s.step = SvgNiceStep(hi - lo, 3, &s.decimals);
    s.vMin = std::floor(lo / s.step) * s.step;
    s.vMax = std::ceil(hi / s.step) * s.step;
    if (s.vMax <= s.vMin)
        s.vMax = s.vMin + s.step;
    return s;
}

double LaneY(const LaneScale& s, double top, double volts)
{
    return top + kLaneHeight - (volts - s.vMin) / (s.vMax - s.vMin) * kLaneHeight;
}

uint32_t SeriesColour(int output)
{
    return output < REPORT_OUTPUTS ? plotOutputColours[output]
           : output == THRESHOLD_SERIES ? plotThresholdColour
                                        : kTimingColour;
}

const char* SeriesName(int output)
{
    return output < REPORT_OUTPUTS ? reportOutputNames[output] : output == THRESHOLD_SERIES ? "3Uo" : "t";
}

/* Tick positions of the run axis: up to six runs, the first and the last
 * among them. */
std::vector<size_t> RunTicks(size_t count)
{
    std::vector<size_t> ticks;
    const size_t n = std::min<size_t>(count, 6);
    for (size_t k = 0; k < n; k++)
        ticks.push_back(n == 1 ? 0 : k * (count - 1) / (n - 1));
    return ticks;
}

double RunX(size_t i, size_t count)
{
    return kDriftLeft + (static_cast<double>(i) + 0.5) * kDriftWidth / static_cast<double>(count);
}

void DrawLane(Svg* svg, const DriftLane& lane, double top, size_t binCount, const std::vector<size_t>& ticks,
              size_t count)
{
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
    SvgTextElement(svg, kDriftLeft, top - 6, "class=\"lane-label\" font-weight=\"bold\" font-size=\"13\"",
                   lane.label.c_str());
    const int steps = static_cast<int>((s.vMax - s.vMin) / s.step + 0.5);
    for (int k = 0; k <= steps; k++) {
        double v = s.vMin + k * s.step;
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
        if (!series.band.drawn)
            continue;
        char colour[8];
        SvgPaleColour(colour, SeriesColour(series.output), 0);
        const double upper = series.band.hasUpper ? static_cast<double>(series.band.upper) / Unit(lane) : s.vMax;
        const double lower = series.band.hasLower ? static_cast<double>(series.band.lower) / Unit(lane) : s.vMin;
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
            for (size_t k = b; k < end; k++) {
                SvgAppend(svg, "%s%s,%s", sep, SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(series.bins[k].hi) / Unit(lane))));
                sep = " ";
            }
            for (size_t k = end; k-- > b;)
                SvgAppend(svg, " %s,%s", SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(series.bins[k].lo) / Unit(lane))));
            SvgAppend(svg, "\"/>\n<polyline class=\"mean\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
                      colour);
            sep = "";
            for (size_t k = b; k < end; k++) {
                const DriftBin& bin = series.bins[k];
                /* The mean at the lane's scale, rounded half away from zero. */
                const int64_t twice = 2 * bin.sum / bin.count;
                const int64_t mean = twice >= 0 ? (twice + 1) / 2 : -((-twice + 1) / 2);
                SvgAppend(svg, "%s%s,%s", sep, SvgNumber(b1, BinX(k, binCount)),
                          SvgNumber(b2, LaneY(s, top, static_cast<double>(mean) / Unit(lane))));
                sep = " ";
            }
            SvgAppend(svg, "\"/>\n");
            b = end;
        }
        SvgAppend(svg, "</g>\n");
    }

    /* Red ticks under the lane at the columns with a cell out of band, and
     * the lane's count of them with its sign. */
    std::string ticksPath;
    for (size_t k = 0; k < binCount; k++) {
        int out = 0;
        for (const DriftSeries& series : lane.series)
            out += series.bins[k].out;
        if (!out)
            continue;
        ticksPath += "M";
        ticksPath += SvgNumber(b1, BinX(k, binCount));
        ticksPath += " ";
        ticksPath += SvgNumber(b2, top + kLaneHeight + 2);
        ticksPath += "v6";
    }
    if (!ticksPath.empty())
        SvgAppend(svg, "<path class=\"out-of-band-ticks\" d=\"%s\" stroke=\"#d00000\" stroke-width=\"2\"/>\n",
                  ticksPath.c_str());
    int anyBand = 0;
    for (const DriftSeries& series : lane.series)
        anyBand |= series.field && series.field->kind != NOMINAL_SKIP;
    if (anyBand) {
        char note[160];
        if (lane.outCells) {
            /* Three short lines beside the lane: the cells out of band, and
             * the runs they are in (a run may have several). */
            SvgAppend(svg, "<text class=\"out-of-band-count\" x=\"%s\" y=\"%s\" fill=\"#d00000\" "
                           "font-weight=\"bold\">",
                      SvgNumber(b1, kNoteX), SvgNumber(b2, top + 12));
            SvgAppendText(svg, SVG_UTF8("✘ вне допуска"));
            std::snprintf(note, sizeof note, SVG_UTF8("значений: %ld"), lane.outCells);
            SvgAppend(svg, "<tspan class=\"cells\" x=\"%s\" dy=\"16\">", SvgNumber(b1, kNoteX));
            SvgAppendText(svg, note);
            std::snprintf(note, sizeof note, SVG_UTF8("проверок: %ld"), lane.outRuns);
            SvgAppend(svg, "</tspan><tspan class=\"runs\" x=\"%s\" dy=\"16\">", SvgNumber(b1, kNoteX));
            SvgAppendText(svg, note);
            SvgAppend(svg, "</tspan></text>\n");
        } else {
            SvgTextElement(svg, kNoteX, top + 12, "class=\"in-band\" fill=\"#007000\"", SVG_UTF8("✔ в допуске"));
        }
    }
    SvgAppend(svg, "</g>\n");
}

}  // namespace

int PlotDriftDraw(Svg* svg, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal)
{
    const size_t count = runs.size() - first;
    const size_t binCount = std::min<size_t>(count, static_cast<size_t>(kDriftWidth) / DRIFT_BIN_PX);
    std::vector<DriftLane> lanes = ChooseLanes(runs, first, nominal, binCount);
    Fill(&lanes, runs, first, binCount, nominal);

    char b1[32], b2[32], b3[32], b4[32];
    /* Title: the unit(s), the count of runs and their span, and the runs of
     * the simulated bench (no test of a real unit) and those of another unit
     * than the archive's name, with how many they are, in lines that fit the
     * picture. */
    char n[256];
    std::vector<TitlePiece> phrases;
    phrases.push_back(TitlePiece{PlotUnitsText(runs, first, 4) + ":", 0});
    phrases.push_back(TitlePiece{SVG_UTF8("дрейф порогов срабатывания и времён работы,"), 0});
    std::snprintf(n, sizeof n, SVG_UTF8("проверок: %ld, с %s по %s"), static_cast<long>(count),
                  runs[first].date.c_str(), runs.back().date.c_str());
    phrases.push_back(TitlePiece{n, 0});
    long simulated = 0;
    for (size_t i = first; i < runs.size(); i++)
        simulated += runs[i].simulated;
    if (simulated) {
        std::snprintf(n, sizeof n, SVG_UTF8("· симуляция: %ld из %ld"), simulated, static_cast<long>(count));
        phrases.push_back(TitlePiece{n, 1});
    }
    /* The runs of another unit than the archive's name, counted as the
     * simulated ones are: the list of units may not show their number. */
    long otherUnit = 0;
    for (size_t i = first; i < runs.size(); i++)
        otherUnit += runs[i].otherUnit;
    if (otherUnit) {
        std::snprintf(n, sizeof n, SVG_UTF8("· другого блока, чем назван архив: %ld из %ld"), otherUnit,
                      static_cast<long>(count));
        phrases.push_back(TitlePiece{n, 2});
    }
    double y = 30 + PlotTitle(svg, phrases);
    /* Under it, with a nominal, how many runs have each outcome. */
    if (PlotVerdictLine(svg, runs, first, nominal, y + 22, 0))
        y += 22;
    const double shift = y - 30;
    SvgTextElement(svg, 20, 50 + shift, "class=\"subtitle\" fill=\"#444444\"",
                   SVG_UTF8("Частоты и пороги: U срабатывания, В; времена работы: с. Проверки по порядку "
                            "архива; столбец - среднее и разброс (min-max) своих проверок"));

    /* The legend. */
    SvgAppend(svg, "<g class=\"legend\">\n");
    double x = 20;
    for (int o = 0; o <= TIMING_SERIES; o++) {
        char colour[8];
        SvgPaleColour(colour, SeriesColour(o), 0);
        SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                  SvgNumber(b1, x), SvgNumber(b3, 70 + shift), SvgNumber(b2, x + 24), SvgNumber(b4, 70 + shift), colour);
        SvgTextElement(svg, x + 30, 74 + shift, "class=\"legend-label\"",
                       o == TIMING_SERIES ? SVG_UTF8("время работы") : SeriesName(o));
        x += o == TIMING_SERIES ? 130 : 80;
    }
    if (nominal) {
        SvgAppend(svg, "<rect x=\"%s\" y=\"%s\" width=\"24\" height=\"14\" fill=\"#888888\" fill-opacity=\"0.2\" "
                       "stroke=\"#888888\" stroke-dasharray=\"4 3\"/>\n",
                  SvgNumber(b1, x), SvgNumber(b2, 63 + shift));
        SvgTextElement(svg, x + 30, 74 + shift, "class=\"legend-label\"", SVG_UTF8("полоса допуска"));
        SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#d00000\" stroke-width=\"2\"/>\n",
                  SvgNumber(b1, x + 150), SvgNumber(b3, 64 + shift), SvgNumber(b2, x + 150), SvgNumber(b4, 76 + shift));
        SvgTextElement(svg, x + 158, 74 + shift, "class=\"legend-label\"", SVG_UTF8("вне допуска"));
    }
    SvgAppend(svg, "</g>\n");

    const std::vector<size_t> ticks = RunTicks(count);
    double top = kLaneTop + shift;
    for (const DriftLane& lane : lanes) {
        DrawLane(svg, lane, top, binCount, ticks, count);
        top += kLaneHeight + kLaneGap;
    }
    if (lanes.empty()) {
        SvgTextElement(svg, kDriftLeft + kDriftWidth / 2, top + 20,
                       "class=\"no-data\" text-anchor=\"middle\" fill=\"#666666\"",
                       SVG_UTF8("в отчётах нет ни характеристики, ни порогов"));
        top += 40;
    }

    /* The run axis under the last lane: the date and the place of a few runs. */
    const double axisY = top - kLaneGap + 16;
    SvgAppend(svg, "<g class=\"x-axis\">\n");
    for (size_t t : ticks) {
        const double tx = RunX(t, count);
        SvgAppend(svg, "<line class=\"x-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, tx), SvgNumber(b2, axisY - 2), SvgNumber(b3, tx), SvgNumber(b4, axisY + 4));
        char label[64];
        std::snprintf(label, sizeof label, "%s", runs[first + t].date.c_str());
        SvgTextElement(svg, tx, axisY + 17, "class=\"x-tick-label\" text-anchor=\"middle\"", label);
        std::snprintf(label, sizeof label, "%ld", static_cast<long>(t + 1));
        SvgTextElement(svg, tx, axisY + 31, "class=\"x-tick-run\" text-anchor=\"middle\" fill=\"#666666\"", label);
    }
    SvgTextElement(svg, kDriftLeft + kDriftWidth / 2, axisY + 50, "class=\"x-label\" text-anchor=\"middle\"",
                   SVG_UTF8("Проверки по порядку архива (дата и номер проверки)"));
    SvgAppend(svg, "</g>\n");
    return static_cast<int>(axisY + 66);
}

std::string PlotUnitsText(const std::vector<ReportRun>& runs, size_t first, size_t most)
{
    /* A number read from another unit's archive (telv-4711.txt holding a
     * run of № 12) says so: "12 (в архиве № 4711)", once for each archive's
     * unit it was read under. */
    std::vector<std::string> numbers;
    for (size_t i = first; i < runs.size(); i++) {
        const std::string key = runs[i].number + '\n' + (runs[i].otherUnit ? runs[i].archiveUnit : std::string());
        if (std::find(numbers.begin(), numbers.end(), key) == numbers.end())
            numbers.push_back(key);
    }
    std::string text = SVG_UTF8("ТЕЛВ № ");
    for (size_t i = 0; i < numbers.size() && i < most; i++) {
        std::string number = Utf8FromCp1251(numbers[i]);
        const size_t cut = number.find('\n');
        if (cut + 1 < number.size())
            number = number.substr(0, cut) + SVG_UTF8(" (в архиве № ") + number.substr(cut + 1) + ")";
        else
            number.resize(cut);
        text += (i ? ", " : "") + number;
    }
    if (numbers.size() > most) {
        char more[64];
        std::snprintf(more, sizeof more, SVG_UTF8(" и ещё %ld"), static_cast<long>(numbers.size() - most));
        text += more;
    }
    return text;
}

double PlotTitle(Svg* svg, const std::vector<PlotTitlePiece>& phrases)
{
    char b1[32];
    const std::vector<std::vector<TitlePiece>> lines = WrapTitle(phrases);
    SvgAppend(svg, "<text class=\"title\" x=\"20\" y=\"30\" font-size=\"%d\" font-weight=\"bold\">",
              kTitleSize);
    double y = 30;
    for (const std::vector<TitlePiece>& line : lines) {
        SvgAppend(svg, "<tspan class=\"title-line\" x=\"20\" y=\"%s\">", SvgNumber(b1, y));
        for (const TitlePiece& piece : line) {
            /* The space before a coloured phrase stands outside its tspan,
             * where every renderer keeps it. */
            const int spaced = piece.simulated && !piece.text.empty() && piece.text[0] == ' ';
            if (spaced)
                SvgAppend(svg, " ");
            if (piece.simulated == 1)
                SvgAppend(svg, "<tspan class=\"simulated\" fill=\"#b36b00\">");
            else if (piece.simulated)
                SvgAppend(svg, "<tspan class=\"other-unit\" fill=\"#b36b00\">");
            SvgAppendText(svg, piece.text.c_str() + spaced);
            if (piece.simulated)
                SvgAppend(svg, "</tspan>");
        }
        SvgAppend(svg, "</tspan>");
        y += kTitleLine;
    }
    SvgAppend(svg, "</text>\n");
    return y - kTitleLine - 30;
}
