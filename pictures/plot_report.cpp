/* plot_report.cpp: the characteristic picture - the tripping voltages of
 * the four outputs of the reports of a last-report or archive file against
 * frequency, one set of lines per run, with the thresholds beside the
 * chart. The reports are read by the shared reader (report_runs.h).
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "verdict/assess.h"
#include "common/files.h"
#include "pictures/plot.h"
#include "pictures/plot_draw.h"
#include "report/report_runs.h"
#include "pictures/svg.h"

const uint32_t plotOutputColours[REPORT_OUTPUTS] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd};
const uint32_t plotThresholdColour = 0x444444;

PlotBand PlotBandOf(const NominalValue* field, int scale)
{
    PlotBand band = {0, 0, 0, 0, 0, 0};
    if (!field || field->kind == NOMINAL_SKIP || field->kind == NOMINAL_NONE)
        return band;
    /* The edges as the assessment keeps them: those of the nominal value
     * itself, measured. */
    AssessCell cell;
    AssessValue(*field, scale, 1, field->value, &cell);
    band.drawn = 1;
    band.nominal = field->value;
    band.hasLower = cell.hasLower;
    band.lower = cell.lower;
    band.hasUpper = cell.hasUpper;
    band.upper = cell.upper;
    return band;
}

const NominalValue* PlotCharacteristicField(const Nominal* nominal, int32_t frequency, int output)
{
    if (!nominal)
        return nullptr;
    for (const NominalRow& row : nominal->rows)
        if (row.frequency == frequency)
            return &row.cells[output];
    return nullptr;
}

const AssessCell* PlotAssessedCell(const AssessRun& assessment, AssessSection section, int reportLine,
                                   const char* row, const char* output)
{
    for (const AssessCell& c : assessment.cells)
        if (c.section == section && c.reportLine == reportLine && reportLine > 0 && std::strcmp(c.row, row) == 0 &&
            (!output || std::strcmp(c.output, output) == 0))
            return &c;
    return nullptr;
}

namespace {

enum { OUTPUTS = REPORT_OUTPUTS };
using VoltCell = ReportVolt;
using CharacteristicRow = ReportRow;
using ThresholdRow = ReportThreshold;

/* ---------------------------------------------------------------------------
 * The picture
 * ------------------------------------------------------------------------- */

const char* const kOutputNames[OUTPUTS] = {"3Io+", "3Io-", "3Uo+", "3Uo-"};
const uint32_t* const kOutputColours = plotOutputColours;

/* The plot area and the panel beside it, in pixels. */
const double kLeft = 80.0, kTop = 70.0, kWidth = 600.0, kHeight = 440.0;
const double kPanel = 720.0;
const int kPictureWidth = 1000;

/* The two scales of the chart. The voltage axis is logarithmic, whole
 * decades from the least value above 0 to the largest, so that the
 * 1-10 kHz cells (tenths of a volt, bands under 1 V) can be read beside
 * the 50-450 Hz ones (tens of volts); a band's edge at or below 0 lies on
 * the chart's floor. A report with a cell at or below 0 (a latch over a
 * negative gain) cannot be drawn on it: that picture has a linear axis
 * that reaches below 0 and says so. */
struct Axes {
    double logMin, logMax;   /* decimal logarithms of the frequency range */
    int logVolts;            /* 1: the voltage axis is logarithmic */
    int decadeMin, decadeMax;/* its range: 10^decadeMin .. 10^decadeMax V */
    double vMin, vMax;       /* the linear axis's range, V */
    double vStep;
    int vDecimals;
};

double XOf(const Axes& a, double frequency)
{
    return kLeft + (SvgLog10(frequency) - a.logMin) / (a.logMax - a.logMin) * kWidth;
}

double YOf(const Axes& a, double volts)
{
    if (a.logVolts) {
        if (!(volts > 0.0))
            return kTop + kHeight;
        const double at = (SvgLog10(volts) - a.decadeMin) / (a.decadeMax - a.decadeMin);
        return kTop + kHeight - std::max(0.0, std::min(1.0, at)) * kHeight;
    }
    return kTop + kHeight - (volts - a.vMin) / (a.vMax - a.vMin) * kHeight;
}

/* The decade of milli thousandths of a volt (above 0): the e with 10^e V
 * <= milli / 1000 < 10^(e + 1), worked out on the integer. */
int DecadeBelow(int64_t milli)
{
    int e = -3;
    for (int64_t p = 10; p <= milli; p *= 10)
        e++;
    return e;
}

Axes ChooseAxes(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal)
{
    double fMin = 50.0, fMax = 10000.0;
    int64_t lo = 0, hi = 0, positiveLo = 0;
    int any = 0, nonPositiveCell = 0;
    auto widen = [&](int64_t milli) {
        lo = any ? std::min(lo, milli) : std::min<int64_t>(0, milli);
        hi = any ? std::max(hi, milli) : milli;
        any = 1;
        if (milli > 0)
            positiveLo = positiveLo ? std::min(positiveLo, milli) : milli;
    };
    for (size_t i = first; i < runs.size(); i++) {
        for (const CharacteristicRow& row : runs[i].rows) {
            fMin = std::min(fMin, static_cast<double>(row.frequency));
            fMax = std::max(fMax, static_cast<double>(row.frequency));
            for (const VoltCell& c : row.cells) {
                if (!c.present)
                    continue;
                nonPositiveCell |= c.milli <= 0;
                widen(c.milli);
            }
        }
    }
    /* The bands stay inside the chart. */
    for (size_t r = 0; nominal && r < nominal->rows.size(); r++) {
        for (const NominalValue& field : nominal->rows[r].cells) {
            const PlotBand band = PlotBandOf(&field, 3);
            if (!band.drawn)
                continue;
            for (int64_t edge : {band.nominal, band.hasLower ? band.lower : band.nominal,
                                 band.hasUpper ? band.upper : band.nominal})
                widen(edge);
        }
    }
    Axes a;
    a.logMin = SvgLog10(fMin);
    a.logMax = SvgLog10(fMax);
    a.logVolts = !nonPositiveCell;
    /* Without any value above 0: the decade 1..10 V. */
    a.decadeMin = positiveLo ? DecadeBelow(positiveLo) : 0;
    a.decadeMax = positiveLo ? DecadeBelow(hi) : 0;
    if (positiveLo) {
        /* Up to the decade above the largest value, unless it is one. */
        int64_t p = 1;
        for (int e = -3; e < a.decadeMax; e++)
            p *= 10;
        if (hi > p)
            a.decadeMax++;
    }
    if (a.decadeMax <= a.decadeMin)
        a.decadeMax = a.decadeMin + 1;
    if (hi <= lo)
        hi = lo + 1000;
    const double vLo = static_cast<double>(lo) / 1000.0, vHi = static_cast<double>(hi) / 1000.0;
    a.vStep = SvgNiceStep(vHi - vLo, 6, &a.vDecimals);
    a.vMin = std::floor(vLo / a.vStep) * a.vStep;
    a.vMax = std::ceil(vHi / a.vStep) * a.vStep;
    if (a.vMax <= a.vMin)
        a.vMax = a.vMin + a.vStep;
    return a;
}

void DrawAxes(Svg* svg, const Axes& a)
{
    char b1[32], b2[32], b3[32], b4[32];
    SvgAppend(svg, "<g class=\"axes\" stroke=\"#000000\" stroke-width=\"1\" fill=\"none\">\n");
    SvgAppend(svg, "<rect class=\"plot-area\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>\n", SvgNumber(b1, kLeft),
              SvgNumber(b2, kTop), SvgNumber(b3, kWidth), SvgNumber(b4, kHeight));
    SvgAppend(svg, "</g>\n");

    /* Frequency ticks at 1, 2 and 5 of every decade in the range. */
    SvgAppend(svg, "<g class=\"x-axis\">\n");
    double decade = 1.0;
    while (SvgLog10(decade * 10.0) <= a.logMin)
        decade *= 10.0;
    for (; SvgLog10(decade) <= a.logMax + 1e-12; decade *= 10.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double f = decade * m;
            const double lf = SvgLog10(f);
            if (lf < a.logMin - 1e-12 || lf > a.logMax + 1e-12)
                continue;
            const double x = XOf(a, f);
            SvgAppend(svg,
                      "<line class=\"x-grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n",
                      SvgNumber(b1, x), SvgNumber(b2, kTop), SvgNumber(b3, x), SvgNumber(b4, kTop + kHeight));
            SvgAppend(svg,
                      "<line class=\"x-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                      SvgNumber(b1, x), SvgNumber(b2, kTop + kHeight), SvgNumber(b3, x),
                      SvgNumber(b4, kTop + kHeight + 5));
            char label[32];
            std::snprintf(label, sizeof label, "%.0f", f);
            SvgTextElement(svg, x, kTop + kHeight + 18, "class=\"x-tick-label\" text-anchor=\"middle\"", label);
        }
    }
    SvgTextElement(svg, kLeft + kWidth / 2, kTop + kHeight + 40, "class=\"x-label\" text-anchor=\"middle\"",
                   SVG_UTF8("Частота, Гц (логарифмическая шкала)"));
    SvgAppend(svg, "</g>\n");

    /* Voltage ticks: at 1, 2 and 5 of every decade (at 1 alone beyond six
     * decades) on the logarithmic axis, at every step on the linear one. */
    SvgAppend(svg, "<g class=\"y-axis\">\n");
    std::vector<std::pair<double, std::string>> ticks;
    if (a.logVolts) {
        const int decades = a.decadeMax - a.decadeMin;
        for (int e = a.decadeMin; e <= a.decadeMax; e++) {
            double unit = 1.0;
            for (int k = 0; k < e; k++)
                unit *= 10.0;
            for (int k = 0; k > e; k--)
                unit /= 10.0;
            for (int m : {1, 2, 5}) {
                if ((m != 1 && decades > 6) || (e == a.decadeMax && m != 1))
                    continue;
                char label[48];
                std::snprintf(label, sizeof label, "%.*f", e < 0 ? -e : 0, m * unit);
                ticks.push_back({m * unit, label});
            }
        }
    } else {
        const int steps = static_cast<int>((a.vMax - a.vMin) / a.vStep + 0.5);
        for (int k = 0; k <= steps; k++) {
            double v = a.vMin + k * a.vStep;
            if (v > -1e-9 * a.vStep && v < 1e-9 * a.vStep)
                v = 0.0;  /* no "-0.0" label */
            char label[48];
            std::snprintf(label, sizeof label, "%.*f", a.vDecimals, v);
            ticks.push_back({v, label});
        }
    }
    for (const auto& tick : ticks) {
        const double y = YOf(a, tick.first);
        SvgAppend(svg, "<line class=\"y-grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n",
                  SvgNumber(b1, kLeft), SvgNumber(b2, y), SvgNumber(b3, kLeft + kWidth), SvgNumber(b4, y));
        SvgAppend(svg, "<line class=\"y-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, kLeft - 5), SvgNumber(b2, y), SvgNumber(b3, kLeft), SvgNumber(b4, y));
        SvgTextElement(svg, kLeft - 8, y + 4, "class=\"y-tick-label\" text-anchor=\"end\"", tick.second.c_str());
    }
    char transform[96];
    std::snprintf(transform, sizeof transform, "class=\"y-label\" text-anchor=\"middle\" transform=\"rotate(-90 %s %s)\"",
                  SvgNumber(b1, kLeft - 52), SvgNumber(b2, kTop + kHeight / 2));
    SvgTextElement(svg, kLeft - 52, kTop + kHeight / 2, transform,
                   a.logVolts ? SVG_UTF8("U срабатывания, В (амплитудное; логарифмическая шкала)")
                              : SVG_UTF8("U срабатывания, В (амплитудное; линейная шкала: есть значения ≤ 0)"));
    SvgAppend(svg, "</g>\n");
}

/* One output's marker at (x, y): a circle, a square, a triangle or a
 * diamond, each centred on the point. */
void DrawMarker(Svg* svg, int output, double x, double y, const char* colour)
{
    char b1[32], b2[32], b3[32], b4[32], b5[32], b6[32];
    const double r = 3.5;
    switch (output) {
    case 0:
        SvgAppend(svg, "<circle class=\"point\" cx=\"%s\" cy=\"%s\" r=\"3.50\" fill=\"%s\"/>\n", SvgNumber(b1, x),
                  SvgNumber(b2, y), colour);
        break;
    case 1:
        SvgAppend(svg, "<rect class=\"point\" x=\"%s\" y=\"%s\" width=\"7.00\" height=\"7.00\" fill=\"%s\"/>\n",
                  SvgNumber(b1, x - r), SvgNumber(b2, y - r), colour);
        break;
    case 2:
        /* Vertices whose centroid is the point. */
        SvgAppend(svg, "<polygon class=\"point\" points=\"%s,%s %s,%s ", SvgNumber(b1, x), SvgNumber(b2, y - 1.2 * r),
                  SvgNumber(b3, x - 1.04 * r), SvgNumber(b4, y + 0.6 * r));
        SvgAppend(svg, "%s,%s\" fill=\"%s\"/>\n", SvgNumber(b5, x + 1.04 * r), SvgNumber(b6, y + 0.6 * r), colour);
        break;
    default:
        SvgAppend(svg, "<polygon class=\"point\" points=\"%s,%s %s,%s ", SvgNumber(b1, x), SvgNumber(b2, y - 1.2 * r),
                  SvgNumber(b3, x + 1.2 * r), SvgNumber(b4, y));
        SvgAppend(svg, "%s,%s %s,%s\" fill=\"%s\"/>\n", SvgNumber(b1, x), SvgNumber(b2, y + 1.2 * r),
                  SvgNumber(b3, x - 1.2 * r), SvgNumber(b4, y), colour);
        break;
    }
}

/* How pale run i of count is: the latest 0, the oldest palest. */
int RunPaleness(size_t i, size_t count)
{
    return static_cast<int>(800 * (count - 1 - i) / count);
}

/* "dd.mm.yyyy hh:mm:ss" of a run. */
std::string RunLabel(const ReportRun& run)
{
    return run.date + " " + run.start;
}

void DrawRun(Svg* svg, const Axes& a, const ReportRun& run, size_t index, size_t count)
{
    const std::string label = RunLabel(run);
    SvgAppend(svg, "<g class=\"run\" data-run=\"%d\" data-date=\"", static_cast<int>(index + 1));
    SvgAppendText(svg, label.c_str());
    SvgAppend(svg, "\" data-line=\"%d\">\n<title>", run.firstLine);
    SvgAppendText(svg, label.c_str());
    SvgAppend(svg, "</title>\n");

    /* The rows in order of frequency, so that each line runs left to right. */
    std::vector<CharacteristicRow> rows = run.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CharacteristicRow& x, const CharacteristicRow& y) { return x.frequency < y.frequency; });
    const int latest = index + 1 == count;
    for (int o = 0; o < OUTPUTS; o++) {
        char colour[8];
        SvgPaleColour(colour, kOutputColours[o], RunPaleness(index, count));
        SvgAppend(svg, "<g class=\"series\" data-output=\"%s\">\n", kOutputNames[o]);
        /* One polyline per stretch of rows without a dash cell. */
        size_t k = 0;
        while (k < rows.size()) {
            if (!rows[k].cells[o].present) {
                k++;
                continue;
            }
            SvgAppend(svg, "<polyline class=\"segment\" fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" points=\"",
                      colour, latest ? "2" : "1.5");
            const char* sep = "";
            for (; k < rows.size() && rows[k].cells[o].present; k++) {
                char bx[32], by[32];
                SvgAppend(svg, "%s%s,%s", sep, SvgNumber(bx, XOf(a, rows[k].frequency)),
                          SvgNumber(by, YOf(a, static_cast<double>(rows[k].cells[o].milli) / 1000.0)));
                sep = " ";
            }
            SvgAppend(svg, "\"/>\n");
        }
        for (const CharacteristicRow& row : rows)
            if (row.cells[o].present)
                DrawMarker(svg, o, XOf(a, row.frequency), YOf(a, static_cast<double>(row.cells[o].milli) / 1000.0),
                           colour);
        SvgAppend(svg, "</g>\n");
    }
    SvgAppend(svg, "</g>\n");
}

/* The legend of the outputs, then per run its date and its thresholds;
 * returns the y below the last line. */
double DrawPanel(Svg* svg, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                 const AssessRun* assessments)
{
    char b1[32], b2[32], b3[32], b4[32];
    double y = kTop + 4;
    SvgAppend(svg, "<g class=\"legend\">\n");
    for (int o = 0; o < OUTPUTS; o++) {
        char colour[8];
        SvgPaleColour(colour, kOutputColours[o], 0);
        SvgAppend(svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"2\"/>\n",
                  SvgNumber(b1, kPanel), SvgNumber(b2, y), SvgNumber(b3, kPanel + 30), SvgNumber(b4, y), colour);
        DrawMarker(svg, o, kPanel + 15, y, colour);
        SvgTextElement(svg, kPanel + 40, y + 4, "class=\"legend-label\"", kOutputNames[o]);
        y += 20;
    }
    SvgAppend(svg, "</g>\n");

    y += 14;
    SvgTextElement(svg, kPanel, y, "font-weight=\"bold\"", SVG_UTF8("Порог чувствительности по НЧС,"));
    y += 16;
    SvgTextElement(svg, kPanel, y, "font-weight=\"bold\"", SVG_UTF8("В (действующее):"));
    y += 22;
    const size_t count = runs.size() - first;
    for (size_t i = first; i < runs.size(); i++) {
        const ReportRun& run = runs[i];
        char grey[8];
        SvgPaleColour(grey, 0x000000, RunPaleness(i - first, count));
        SvgAppend(svg, "<g class=\"run-thresholds\" data-run=\"%d\">\n", static_cast<int>(i - first + 1));
        SvgAppend(svg, "<rect x=\"%s\" y=\"%s\" width=\"12\" height=\"12\" fill=\"%s\"/>\n", SvgNumber(b1, kPanel),
                  SvgNumber(b2, y - 10), grey);
        SvgTextElement(svg, kPanel + 18, y, "class=\"run-label\"", RunLabel(run).c_str());
        y += 17;
        if (run.thresholds.empty()) {
            SvgTextElement(svg, kPanel + 18, y, "class=\"threshold-none\" fill=\"#666666\"",
                           SVG_UTF8("порогов в отчёте нет"));
            y += 17;
        }
        /* Each threshold's verdict is the run's assessment of it: a dash
         * that a stop left is not measured, not a failure. */
        for (const ThresholdRow& t : run.thresholds) {
            char text[64], cell[24];
            std::snprintf(text, sizeof text, "%d ", static_cast<int>(t.frequency));
            std::string value = std::string(text) + SVG_UTF8("Гц: ") + ReportVoltText(cell, t.cell);
            const AssessCell* judged =
                nominal ? PlotAssessedCell(assessments[i], ASSESS_THRESHOLD, t.line, t.name, nullptr) : nullptr;
            if (judged) {
                const int fails = judged->verdict == ASSESS_FAIL, missing = judged->verdict == ASSESS_NOT_MEASURED;
                value += std::string(" (") + t.name + ") " +
                         (fails ? SVG_UTF8("✘") : missing ? SVG_UTF8("не измерено") : SVG_UTF8("✔"));
                SvgTextElement(svg, kPanel + 18, y,
                               fails     ? "class=\"threshold out-of-band-threshold\" fill=\"#d00000\""
                               : missing ? "class=\"threshold not-measured-threshold\" fill=\"#b36b00\""
                                         : "class=\"threshold\"",
                               value.c_str());
            } else {
                SvgTextElement(svg, kPanel + 18, y, "class=\"threshold\"", value.c_str());
            }
            y += 17;
        }
        SvgAppend(svg, "</g>\n");
        y += 6;
    }
    return y;
}

/* The title: the unit's number (each different number once) and the date
 * of the run, or of the first and the last run, in as many lines as keep
 * it within the picture. Returns how far below its first line it ends. */
double DrawTitle(Svg* svg, const std::vector<ReportRun>& runs, size_t first)
{
    std::vector<PlotTitlePiece> phrases;
    phrases.push_back(PlotTitlePiece{PlotUnitsText(runs, first, runs.size()) + ":", 0});
    phrases.push_back(PlotTitlePiece{SVG_UTF8("характеристика чувствительности ВЧС,"), 0});
    const size_t count = runs.size() - first;
    if (count == 1) {
        phrases.push_back(PlotTitlePiece{SVG_UTF8("проверка ") + RunLabel(runs[first]), 0});
    } else {
        char n[160];
        std::snprintf(n, sizeof n, SVG_UTF8("проверок: %d, с %s по %s"), static_cast<int>(count),
                      runs[first].date.c_str(), runs.back().date.c_str());
        phrases.push_back(PlotTitlePiece{n, 0});
    }
    return PlotTitle(svg, phrases);
}

/* The band of each output around its nominal curve, in the output's
 * colour: one area per stretch of the nominal's rows (in order of
 * frequency) with a band, the nominal as a dashed line. A one-sided field
 * is open toward the chart's edge. A stretch of one row is a short bar. */
void DrawBands(Svg* svg, const Axes& a, const Nominal& nominal)
{
    std::vector<const NominalRow*> rows;
    for (const NominalRow& row : nominal.rows)
        rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NominalRow* x, const NominalRow* y) { return x->frequency < y->frequency; });
    char b1[32], b2[32];
    SvgAppend(svg, "<g class=\"bands\">\n");
    for (int o = 0; o < OUTPUTS; o++) {
        char colour[8];
        SvgPaleColour(colour, kOutputColours[o], 0);
        size_t k = 0;
        while (k < rows.size()) {
            if (!PlotBandOf(&rows[k]->cells[o], 3).drawn) {
                k++;
                continue;
            }
            size_t end = k;
            while (end < rows.size() && PlotBandOf(&rows[end]->cells[o], 3).drawn)
                end++;
            /* Upper edge left to right, lower edge back; a single row gets
             * a bar 10 pixels wide. */
            struct Vertex {
                double x, upper, lower, nominal;
            };
            std::vector<Vertex> v;
            for (size_t r = k; r < end; r++) {
                const PlotBand band = PlotBandOf(&rows[r]->cells[o], 3);
                const double x = XOf(a, rows[r]->frequency);
                v.push_back(Vertex{x, band.hasUpper ? YOf(a, static_cast<double>(band.upper) / 1000.0) : kTop,
                                   band.hasLower ? YOf(a, static_cast<double>(band.lower) / 1000.0) : kTop + kHeight,
                                   YOf(a, static_cast<double>(band.nominal) / 1000.0)});
            }
            if (v.size() == 1) {
                const Vertex one = v[0];
                v = {Vertex{one.x - 5, one.upper, one.lower, one.nominal}, Vertex{one.x + 5, one.upper, one.lower, one.nominal}};
            }
            SvgAppend(svg, "<polygon class=\"band\" data-output=\"%s\" fill=\"%s\" fill-opacity=\"0.15\" stroke=\"%s\" "
                           "stroke-opacity=\"0.5\" stroke-width=\"0.8\" points=\"",
                      kOutputNames[o], colour, colour);
            for (size_t i = 0; i < v.size(); i++)
                SvgAppend(svg, "%s%s,%s", i ? " " : "", SvgNumber(b1, v[i].x), SvgNumber(b2, v[i].upper));
            for (size_t i = v.size(); i-- > 0;)
                SvgAppend(svg, " %s,%s", SvgNumber(b1, v[i].x), SvgNumber(b2, v[i].lower));
            SvgAppend(svg, "\"/>\n<polyline class=\"nominal\" data-output=\"%s\" fill=\"none\" stroke=\"%s\" "
                           "stroke-width=\"1\" stroke-dasharray=\"5 3\" points=\"",
                      kOutputNames[o], colour);
            for (size_t i = 0; i < v.size(); i++)
                SvgAppend(svg, "%s%s,%s", i ? " " : "", SvgNumber(b1, v[i].x), SvgNumber(b2, v[i].nominal));
            SvgAppend(svg, "\"/>\n");
            k = end;
        }
    }
    SvgAppend(svg, "</g>\n");
}

/* A red ring and a cross sign at each cell of run that fails the nominal
 * (as assess judges it: a dash that the operator's stop left is not
 * measured, never a failure); a cell that did not trip is marked at its
 * nominal value. assessment is run's. */
void DrawOutOfBand(Svg* svg, const Axes& a, const ReportRun& run, size_t index, const AssessRun& assessment)
{
    char b1[32], b2[32];
    for (const CharacteristicRow& row : run.rows) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", static_cast<int>(row.frequency));
        for (int o = 0; o < OUTPUTS; o++) {
            /* The verdict of this very row's cell, as the assessment gave it. */
            const AssessCell* c = PlotAssessedCell(assessment, ASSESS_CHARACTERISTIC, row.line, name, reportOutputNames[o]);
            if (!c || c->verdict != ASSESS_FAIL)
                continue;
            const double x = XOf(a, row.frequency);
            /* A dash at the value it should have had: the nominal, or the
             * edge of a one-sided field. */
            const int64_t at = row.cells[o].present ? row.cells[o].milli
                               : c->hasNominal   ? c->nominal
                               : c->hasUpper     ? c->upper
                                                 : c->lower;
            const double y = YOf(a, static_cast<double>(at) / 1000.0);
            SvgAppend(svg, "<g class=\"out-of-band\" data-run=\"%d\" data-frequency=\"%d\" data-output=\"%s\" "
                           "data-tripped=\"%d\">\n",
                      static_cast<int>(index + 1), static_cast<int>(row.frequency), kOutputNames[o],
                      row.cells[o].present ? 1 : 0);
            SvgAppend(svg, "<circle cx=\"%s\" cy=\"%s\" r=\"7.00\" fill=\"none\" stroke=\"#d00000\" "
                           "stroke-width=\"2\"/>\n",
                      SvgNumber(b1, x), SvgNumber(b2, y));
            SvgTextElement(svg, x + 7, y - 7, "class=\"out-of-band-sign\" fill=\"#d00000\" font-size=\"14\" "
                                              "font-weight=\"bold\"",
                           SVG_UTF8("✘"));
            SvgAppend(svg, "</g>\n");
        }
    }
}

}  // namespace

int PlotVerdictLine(Svg* svg, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, double y,
                    int tellSimulated, const AssessRun* assessments)
{
    int simulated = 0;
    for (size_t i = first; tellSimulated && i < runs.size(); i++)
        simulated |= runs[i].simulated;
    if (!nominal && !simulated)
        return 0;
    int counts[4] = {0, 0, 0, 0};
    AssessVerdict last = ASSESS_PASS;
    AssessRun assessment;
    for (size_t i = first; nominal && i < runs.size(); i++) {
        if (!assessments)
            AssessReport(*nominal, runs[i], &assessment);
        const AssessRun& a = assessments ? assessments[i] : assessment;
        counts[a.verdict]++;
        last = a.verdict;
    }
    const char* colour = !nominal ? "#444444"
                         : counts[ASSESS_FAIL] ? "#b00000"
                         : counts[ASSESS_INCOMPLETE] ? "#b36b00"
                                                     : "#005a00";
    char at[32];
    SvgAppend(svg, "<text class=\"picture-verdict\" x=\"20\" y=\"%s\" font-size=\"14\" font-weight=\"bold\" fill=\"%s\">",
              SvgNumber(at, y), colour);
    if (nominal && runs.size() - first == 1) {
        SvgAppendText(svg, SVG_UTF8("Оценка: "));
        SvgAppendCp1251(svg, AssessVerdictText(last));
    } else if (nominal) {
        char buf[160];
        std::snprintf(buf, sizeof buf, SVG_UTF8("Оценки: ГОДЕН %d, НЕ ГОДЕН %d, ПРОВЕРКА НЕПОЛНАЯ %d"),
                      counts[ASSESS_PASS], counts[ASSESS_FAIL], counts[ASSESS_INCOMPLETE]);
        SvgAppendText(svg, buf);
    }
    if (simulated) {
        SvgAppendText(svg, nominal ? SVG_UTF8(" · симуляция") : SVG_UTF8("симуляция"));
    }
    SvgAppend(svg, "</text>\n");
    return 1;
}

namespace {

void DrawCharacteristic(Svg* body, const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                        const AssessRun* assessments)
{
    const Axes a = ChooseAxes(runs, first, nominal);
    PlotVerdictLine(body, runs, first, nominal, 54, 1, assessments);
    DrawAxes(body, a);
    if (nominal)
        DrawBands(body, a, *nominal);
    int anyRow = 0;
    for (size_t i = first; i < runs.size(); i++)
        anyRow |= !runs[i].rows.empty();
    if (!anyRow)
        SvgTextElement(body, kLeft + kWidth / 2, kTop + kHeight / 2, "class=\"no-data\" text-anchor=\"middle\" fill=\"#666666\"",
                       SVG_UTF8("в отчёте нет характеристики (раздел 1)"));
    for (size_t i = first; i < runs.size(); i++)
        DrawRun(body, a, runs[i], i - first, runs.size() - first);
    for (size_t i = first; nominal && i < runs.size(); i++)
        DrawOutOfBand(body, a, runs[i], i - first, assessments[i]);
}

}  // namespace

void PlotReportSvg(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, double widthMm,
                   std::string* out, const AssessRun* assessments)
{
    Svg head, body;
    int height = 0;
    double shift = 0;
    if (runs.size() - first > PLOT_OVERLAY_RUNS_MAX) {
        height = PlotDriftDraw(&body, runs, first, nominal);
    } else {
        /* The panel decides the height, so the body is drawn first; a title
         * of more than one line moves it down. */
        shift = DrawTitle(&head, runs, first);
        /* Each run shown assessed once, for the verdict line, its marks and
         * its thresholds. */
        std::vector<AssessRun> own;
        if (nominal && !assessments) {
            own.resize(runs.size());
            for (size_t i = first; i < runs.size(); i++)
                AssessReport(*nominal, runs[i], &own[i]);
            assessments = own.data();
        }
        DrawCharacteristic(&body, runs, first, nominal, assessments);
        const double panelEnd = DrawPanel(&body, runs, first, nominal, assessments);
        height = std::max(580, static_cast<int>(panelEnd) + 20) + static_cast<int>(shift);
    }
    Svg svg;
    if (widthMm > 0.0)
        SvgBeginPrinted(&svg, kPictureWidth, height, widthMm);
    else
        SvgBegin(&svg, kPictureWidth, height);
    svg.text += head.text;
    if (shift > 0) {
        char by[32];
        SvgAppend(&svg, "<g class=\"below-title\" transform=\"translate(0 %s)\">\n", SvgNumber(by, shift));
    }
    svg.text += body.text;
    if (shift > 0)
        SvgAppend(&svg, "</g>\n");
    SvgEnd(&svg);
    out->swap(svg.text);
}
