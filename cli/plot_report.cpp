/* plot_report.cpp: the characteristic picture - reading the reports of a
 * last-report or archive file from their bytes, and drawing the tripping
 * voltages of the four outputs against frequency, one set of lines per
 * run, with the thresholds beside the chart.
 *
 * The reader follows the report's layout line by line and refuses anything
 * else, naming the line: a report is its header line, the log tag line, an
 * empty line, the start line, two empty lines, then sections 1, 2 and 3
 * (each optional, in this order, each followed by one empty line), the
 * closing line and one empty line. An archive is such reports one after
 * another.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_files.h"
#include "cli/plot.h"
#include "cli/svg.h"

namespace {

/* ---------------------------------------------------------------------------
 * The report's texts (code page 1251, as the report writes them)
 * ------------------------------------------------------------------------- */

const char kHeaderPrefix[] = "/* --- Отчет проверки ТЕЛВ  № ";
const char kHeaderDate[] = " от ";
const char kHeaderSuffix[] = " --- */";
const char kTagPrefix[] = "[.LOGv1 (cp1251) - ";
const char kTagSuffix[] = " ]";
const char kStartSuffix[] = "] - Начало проверки";
const char kClosingSuffix[] = "] - Сохранение Отчета";
const char kSection1Title[] = "1) Характеристика чувствительности ВЧС (U-амплитудное):";
const char kSection1Columns[] = "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-";
const char kSection2Title[] = "2) Порог чувствительности по НЧС (U-действительное):";
const char kSection2Columns[] = "Freq\\U  \t3Uo";
const char kSection3Title[] = "3) Время работы ОВЗ (секунды):";
const char kSection3File[] = "Файл работы ТЕЛВ - ";
const char kSection3Columns[] = "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno";
const char* const kSection3Markers[2][3] = {
    {"StartOZZ - ", "EndOZZ   - ", nullptr},
    {"StartOkno - ", "StartOVZ4 - ", "EndOVZ2   - "},
};
const char kRowUnit[] = " Гц  ";

enum { OUTPUTS = 4 };

/* ---------------------------------------------------------------------------
 * The reports as read
 * ------------------------------------------------------------------------- */

struct VoltCell {
    int present;        /* 0 for a dash cell */
    int64_t milli;      /* the printed value in thousandths */
    std::string text;   /* as printed: "7.000" or "-----" */
};

struct CharacteristicRow {
    int32_t frequency;
    VoltCell cells[OUTPUTS];  /* 3Io+, 3Io-, 3Uo+, 3Uo- */
};

struct ThresholdRow {
    int32_t frequency;
    VoltCell cell;
};

struct ReportRun {
    std::string number;  /* the unit's serial number, code page 1251 */
    std::string date;    /* dd.mm.yyyy of the start */
    std::string start;   /* hh:mm:ss of the start */
    int firstLine;       /* line of the header, counted from 1 */
    std::vector<CharacteristicRow> rows;
    std::vector<ThresholdRow> thresholds;
};

/* The file's lines (without their CR LF) and the reading position. */
struct ReportReader {
    std::vector<std::string> lines;
    size_t next;              /* index of the next line to read */
    size_t splitErrorAt;      /* index of the first line not ended by CR LF */
    std::string splitError;   /* why that line is not a line of a report */
    std::string splitPartial; /* that line's bytes up to the fault */
    int failed;
    std::string error;        /* "line N: what" */
};

void Fail(ReportReader* r, size_t index, const char* what)
{
    if (r->failed)
        return;
    r->failed = 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "line %d: ", static_cast<int>(index + 1));
    r->error = std::string(buf) + what;
}

/* Splits the bytes into lines ended by CR LF. The first bare CR, bare LF or
 * unended last line stops the split; reading up to that line gives its
 * error. */
void SplitLines(ReportReader* r, const char* text, size_t size)
{
    r->lines.clear();
    r->next = 0;
    r->failed = 0;
    r->splitErrorAt = SIZE_MAX;
    size_t begin = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') {
            r->lines.emplace_back(text + begin, i - begin);
            begin = i + 2;
            i++;
        } else if (text[i] == '\r' || text[i] == '\n') {
            r->splitErrorAt = r->lines.size();
            r->splitPartial.assign(text + begin, i - begin);
            r->splitError = text[i] == '\n' ? "a line feed without its carriage return (not a report's CR LF)"
                                            : "a carriage return without its line feed (not a report's CR LF)";
            return;
        }
    }
    if (begin < size) {
        r->splitErrorAt = r->lines.size();
        r->splitPartial.assign(text + begin, size - begin);
        r->splitError = "the file ends inside this line (the report is cut)";
    }
}

/* The next line, or null after failing: at the end of the file (the report
 * is cut) or at a line that is not ended by CR LF. */
const std::string* Take(ReportReader* r)
{
    if (r->failed)
        return nullptr;
    if (r->next == r->splitErrorAt) {
        Fail(r, r->next, r->splitError.c_str());
        return nullptr;
    }
    if (r->next >= r->lines.size()) {
        Fail(r, r->next, "the file ends before the report's closing line (the report is cut)");
        return nullptr;
    }
    return &r->lines[r->next++];
}

int StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

int EndsWith(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Takes the next line and fails unless it is exactly want. */
int Expect(ReportReader* r, const char* want, const char* what)
{
    const std::string* line = Take(r);
    if (!line)
        return 0;
    if (*line != want) {
        Fail(r, r->next - 1, what);
        return 0;
    }
    return 1;
}

/* "hh:mm:ss" at s[at], as "%02d:%02d:%02d" prints a time of day. */
int ParseClock(const std::string& s, size_t at, std::string* out)
{
    if (s.size() < at + 8)
        return 0;
    for (size_t i = 0; i < 8; i++) {
        const char c = s[at + i];
        if ((i == 2 || i == 5) ? c != ':' : !IsDigit(c))
            return 0;
    }
    *out = s.substr(at, 8);
    return 1;
}

/* A line "[hh:mm:ss]" followed by suffix. */
int ParseClockLine(const std::string& s, const char* suffix, std::string* out)
{
    return s.size() == 9 + std::strlen(suffix) && s[0] == '[' && ParseClock(s, 1, out) && EndsWith(s, suffix);
}

/* An optional minus and one to ten digits at s[*at] (a 32-bit value as
 * "%i" prints it, or the whole part of a volt cell): the value in *value,
 * *at moved past them. Returns 0 when there are no digits or more than
 * ten. */
int ParseWhole(const std::string& s, size_t* at, int64_t* value)
{
    size_t i = *at;
    const int negative = i < s.size() && s[i] == '-';
    i += negative;
    int64_t v = 0;
    int digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (++digits > 10)
            return 0;
        v = v * 10 + (s[i] - '0');
        i++;
    }
    if (digits == 0)
        return 0;
    *value = negative ? -v : v;
    *at = i;
    return 1;
}

/* One voltage cell at s[*at]: "\t-----" or "\t" and a number with three
 * decimals ("%2.3f" of millivolts / 1000). */
int ParseVoltCell(const std::string& s, size_t* at, VoltCell* cell)
{
    size_t i = *at;
    if (i >= s.size() || s[i] != '\t')
        return 0;
    i++;
    if (s.compare(i, 5, "-----") == 0 && (i + 5 == s.size() || s[i + 5] == '\t')) {
        cell->present = 0;
        cell->milli = 0;
        cell->text = "-----";
        *at = i + 5;
        return 1;
    }
    const size_t first = i;
    int64_t whole = 0;
    if (!ParseWhole(s, &i, &whole) || i + 4 > s.size() || s[i] != '.' || !IsDigit(s[i + 1]) ||
        !IsDigit(s[i + 2]) || !IsDigit(s[i + 3]))
        return 0;
    const int negative = s[first] == '-';
    const int64_t frac = (s[i + 1] - '0') * 100 + (s[i + 2] - '0') * 10 + (s[i + 3] - '0');
    i += 4;
    if (i < s.size() && s[i] != '\t')
        return 0;
    cell->present = 1;
    cell->milli = negative ? whole * 1000 - frac : whole * 1000 + frac;
    cell->text = s.substr(first, i - first);
    *at = i;
    return 1;
}

/* A result row "%i Гц  ", two more blanks below 1000 Hz, then cellCount
 * voltage cells and the end of the line. */
int ParseRow(const std::string& s, int cellCount, int32_t* frequency, VoltCell* cells)
{
    size_t i = 0;
    int64_t value = 0;
    if (!ParseWhole(s, &i, &value) || value < INT32_MIN || value > INT32_MAX || s.compare(i, std::strlen(kRowUnit), kRowUnit) != 0)
        return 0;
    i += std::strlen(kRowUnit);
    if (value < 1000) {
        if (s.compare(i, 2, "  ") != 0)
            return 0;
        i += 2;
    }
    for (int c = 0; c < cellCount; c++)
        if (!ParseVoltCell(s, &i, &cells[c]))
            return 0;
    *frequency = static_cast<int32_t>(value);
    return i == s.size();
}

/* One time cell at s[*at]: eight dashes or a number with six decimals, then
 * two blanks. */
int ParseTimeCell(const std::string& s, size_t* at)
{
    size_t i = *at;
    if (s.compare(i, 10, "--------  ") == 0) {
        *at = i + 10;
        return 1;
    }
    if (i < s.size() && s[i] == '-')
        i++;
    const size_t digitsAt = i;
    while (i < s.size() && IsDigit(s[i]))
        i++;
    if (i == digitsAt || i >= s.size() || s[i] != '.')
        return 0;
    i++;
    for (int k = 0; k < 6; k++, i++)
        if (i >= s.size() || !IsDigit(s[i]))
            return 0;
    if (s.compare(i, 2, "  ") != 0)
        return 0;
    *at = i + 2;
    return 1;
}

/* Rows of a result section up to its closing empty line. */
int ParseRows(ReportReader* r, int cellCount, ReportRun* run)
{
    for (;;) {
        const std::string* line = Take(r);
        if (!line)
            return 0;
        if (line->empty())
            return 1;
        int32_t frequency = 0;
        VoltCell cells[OUTPUTS];
        if (!ParseRow(*line, cellCount, &frequency, cells)) {
            Fail(r, r->next - 1,
                 cellCount == OUTPUTS ? "not a row of section 1 (frequency, then four voltage cells)"
                                      : "not a row of section 2 (frequency, then one voltage cell)");
            return 0;
        }
        if (frequency <= 0) {
            Fail(r, r->next - 1, "a frequency that is not positive");
            return 0;
        }
        if (cellCount == OUTPUTS) {
            CharacteristicRow row;
            row.frequency = frequency;
            for (int c = 0; c < OUTPUTS; c++)
                row.cells[c] = cells[c];
            run->rows.push_back(row);
        } else {
            run->thresholds.push_back(ThresholdRow{frequency, cells[0]});
        }
    }
}

/* Section 3 after its title: the recording line, the time cells and the
 * marker lines, then the closing empty line. Read for its layout only. */
int ParseTimingSection(ReportReader* r)
{
    const std::string* line = Take(r);
    if (!line)
        return 0;
    if (!StartsWith(*line, kSection3File)) {
        Fail(r, r->next - 1, "not the recording line of section 3");
        return 0;
    }
    if (!Expect(r, "", "not the empty line after the recording line") ||
        !Expect(r, kSection3Columns, "not the column titles of section 3"))
        return 0;
    if (!(line = Take(r)))
        return 0;
    size_t at = 0;
    for (int k = 0; k < 6; k++) {
        if (!ParseTimeCell(*line, &at)) {
            Fail(r, r->next - 1, "not the six time cells of section 3");
            return 0;
        }
    }
    if (at != line->size()) {
        Fail(r, r->next - 1, "not the six time cells of section 3");
        return 0;
    }
    for (const auto& group : kSection3Markers) {
        if (!Expect(r, "", "not the empty line before the markers of section 3"))
            return 0;
        for (const char* marker : group) {
            if (!marker)
                continue;
            if (!(line = Take(r)))
                return 0;
            size_t i = std::strlen(marker);
            if (!StartsWith(*line, marker) || !ParseTimeCell(*line, &i) || i != line->size()) {
                Fail(r, r->next - 1, "not the marker line of section 3 that belongs here");
                return 0;
            }
        }
    }
    return Expect(r, "", "not the empty line after section 3");
}

/* One whole report from the reader's position. */
int ParseReport(ReportReader* r, ReportRun* run)
{
    run->firstLine = static_cast<int>(r->next) + 1;
    const std::string& partial = r->splitPartial;
    if (r->next == r->splitErrorAt && !StartsWith(partial, kHeaderPrefix) &&
        (partial.empty() || std::strncmp(kHeaderPrefix, partial.c_str(), partial.size()) != 0 ||
         std::memchr(partial.data(), '\0', partial.size()))) {
        /* A file of another kind says so before its line ends are judged;
         * a header cut short is a cut report. */
        Fail(r, r->next, "not a report's header line");
        return 0;
    }
    const std::string* line = Take(r);
    if (!line)
        return 0;
    const size_t prefix = std::strlen(kHeaderPrefix);
    const size_t dateAt = line->rfind(kHeaderDate);
    if (!StartsWith(*line, kHeaderPrefix) || !EndsWith(*line, kHeaderSuffix) || dateAt == std::string::npos ||
        dateAt < prefix) {
        Fail(r, r->next - 1, "not a report's header line");
        return 0;
    }
    run->number = line->substr(prefix, dateAt - prefix);
    const size_t dayAt = dateAt + std::strlen(kHeaderDate);
    const size_t dateEnd = line->size() - std::strlen(kHeaderSuffix);
    const std::string date = dateEnd > dayAt ? line->substr(dayAt, dateEnd - dayAt) : std::string();
    int dateOk = date.size() >= 7 && IsDigit(date[0]) && IsDigit(date[1]) && date[2] == '.' && IsDigit(date[3]) &&
                 IsDigit(date[4]) && date[5] == '.';
    for (size_t i = 6; dateOk && i < date.size(); i++)
        dateOk = IsDigit(date[i]);
    if (!dateOk) {
        Fail(r, r->next - 1, "the header line has no date dd.mm.yyyy");
        return 0;
    }
    run->date = date;

    if (!(line = Take(r)))
        return 0;
    if (!StartsWith(*line, kTagPrefix) || !EndsWith(*line, kTagSuffix)) {
        Fail(r, r->next - 1, "not the report's log tag line");
        return 0;
    }
    if (!Expect(r, "", "not the empty line after the log tag line"))
        return 0;
    if (!(line = Take(r)))
        return 0;
    if (!ParseClockLine(*line, kStartSuffix, &run->start)) {
        Fail(r, r->next - 1, "not the report's start line");
        return 0;
    }
    if (!Expect(r, "", "not the first empty line after the start line") ||
        !Expect(r, "", "not the second empty line after the start line"))
        return 0;

    if (!(line = Take(r)))
        return 0;
    if (*line == kSection1Title) {
        if (!Expect(r, kSection1Columns, "not the column line of section 1") || !ParseRows(r, OUTPUTS, run) ||
            !(line = Take(r)))
            return 0;
    }
    if (*line == kSection2Title) {
        if (!Expect(r, "", "not the empty line after the title of section 2") ||
            !Expect(r, kSection2Columns, "not the column line of section 2") || !ParseRows(r, 1, run) ||
            !(line = Take(r)))
            return 0;
    }
    if (*line == kSection3Title) {
        if (!ParseTimingSection(r) || !(line = Take(r)))
            return 0;
    }
    std::string closing;
    if (!ParseClockLine(*line, kClosingSuffix, &closing)) {
        Fail(r, r->next - 1, "neither a section of the report nor its closing line");
        return 0;
    }
    return Expect(r, "", "not the empty line that ends the report");
}

/* Every report of the text; 0 with reader->error when one is broken or
 * there is none. */
int ParseReports(ReportReader* r, const char* text, size_t size, std::vector<ReportRun>* runs)
{
    SplitLines(r, text, size);
    runs->clear();
    if (size == 0) {
        r->failed = 1;
        r->error = "the file is empty: it holds no report";
        return 0;
    }
    while (r->next < r->lines.size() || r->next == r->splitErrorAt) {
        ReportRun run;
        if (!ParseReport(r, &run))
            return 0;
        runs->push_back(run);
    }
    return 1;
}

/* ---------------------------------------------------------------------------
 * The picture
 * ------------------------------------------------------------------------- */

const char* const kOutputNames[OUTPUTS] = {"3Io+", "3Io-", "3Uo+", "3Uo-"};
const uint32_t kOutputColours[OUTPUTS] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd};

/* The plot area and the panel beside it, in pixels. */
const double kLeft = 80.0, kTop = 70.0, kWidth = 600.0, kHeight = 440.0;
const double kPanel = 720.0;
const int kPictureWidth = 1000;

/* The two scales of the chart. */
struct Axes {
    double logMin, logMax;   /* decimal logarithms of the frequency range */
    double vMin, vMax;       /* voltage range, V */
    double vStep;
    int vDecimals;
};

double XOf(const Axes& a, double frequency)
{
    return kLeft + (SvgLog10(frequency) - a.logMin) / (a.logMax - a.logMin) * kWidth;
}

double YOf(const Axes& a, double volts)
{
    return kTop + kHeight - (volts - a.vMin) / (a.vMax - a.vMin) * kHeight;
}

Axes ChooseAxes(const std::vector<ReportRun>& runs, size_t first)
{
    double fMin = 50.0, fMax = 10000.0;
    int64_t lo = 0, hi = 0;
    int any = 0;
    for (size_t i = first; i < runs.size(); i++) {
        for (const CharacteristicRow& row : runs[i].rows) {
            fMin = std::min(fMin, static_cast<double>(row.frequency));
            fMax = std::max(fMax, static_cast<double>(row.frequency));
            for (const VoltCell& c : row.cells) {
                if (!c.present)
                    continue;
                lo = any ? std::min(lo, c.milli) : std::min<int64_t>(0, c.milli);
                hi = any ? std::max(hi, c.milli) : c.milli;
                any = 1;
            }
        }
    }
    if (hi <= lo)
        hi = lo + 1000;
    Axes a;
    a.logMin = SvgLog10(fMin);
    a.logMax = SvgLog10(fMax);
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

    /* Voltage ticks at every step. */
    SvgAppend(svg, "<g class=\"y-axis\">\n");
    const int steps = static_cast<int>((a.vMax - a.vMin) / a.vStep + 0.5);
    for (int k = 0; k <= steps; k++) {
        double v = a.vMin + k * a.vStep;
        if (v > -1e-9 * a.vStep && v < 1e-9 * a.vStep)
            v = 0.0;  /* no "-0.0" label */
        const double y = YOf(a, v);
        SvgAppend(svg, "<line class=\"y-grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#dddddd\"/>\n",
                  SvgNumber(b1, kLeft), SvgNumber(b2, y), SvgNumber(b3, kLeft + kWidth), SvgNumber(b4, y));
        SvgAppend(svg, "<line class=\"y-tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#000000\"/>\n",
                  SvgNumber(b1, kLeft - 5), SvgNumber(b2, y), SvgNumber(b3, kLeft), SvgNumber(b4, y));
        char label[48];
        std::snprintf(label, sizeof label, "%.*f", a.vDecimals, v);
        SvgTextElement(svg, kLeft - 8, y + 4, "class=\"y-tick-label\" text-anchor=\"end\"", label);
    }
    char transform[96];
    std::snprintf(transform, sizeof transform, "class=\"y-label\" text-anchor=\"middle\" transform=\"rotate(-90 %s %s)\"",
                  SvgNumber(b1, kLeft - 52), SvgNumber(b2, kTop + kHeight / 2));
    SvgTextElement(svg, kLeft - 52, kTop + kHeight / 2, transform, SVG_UTF8("U срабатывания, В (амплитудное)"));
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
double DrawPanel(Svg* svg, const std::vector<ReportRun>& runs, size_t first)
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
        for (const ThresholdRow& t : run.thresholds) {
            char text[64];
            std::snprintf(text, sizeof text, "%d ", static_cast<int>(t.frequency));
            const std::string value = std::string(text) + SVG_UTF8("Гц: ") + t.cell.text;
            SvgTextElement(svg, kPanel + 18, y, "class=\"threshold\"", value.c_str());
            y += 17;
        }
        SvgAppend(svg, "</g>\n");
        y += 6;
    }
    return y;
}

/* The title: the unit's number (each different number once) and the date
 * of the run, or of the first and the last run. */
void DrawTitle(Svg* svg, const std::vector<ReportRun>& runs, size_t first)
{
    std::vector<std::string> numbers;
    for (size_t i = first; i < runs.size(); i++)
        if (std::find(numbers.begin(), numbers.end(), runs[i].number) == numbers.end())
            numbers.push_back(runs[i].number);
    SvgAppend(svg, "<text class=\"title\" x=\"%d\" y=\"30\" font-size=\"16\" font-weight=\"bold\">", 20);
    SvgAppendText(svg, SVG_UTF8("ТЕЛВ № "));
    for (size_t i = 0; i < numbers.size(); i++) {
        if (i)
            SvgAppendText(svg, ", ");
        SvgAppendCp1251(svg, numbers[i].c_str());
    }
    SvgAppendText(svg, SVG_UTF8(": характеристика чувствительности ВЧС, "));
    const size_t count = runs.size() - first;
    if (count == 1) {
        SvgAppendText(svg, SVG_UTF8("проверка "));
        SvgAppendText(svg, RunLabel(runs[first]).c_str());
    } else {
        char n[32];
        std::snprintf(n, sizeof n, "%d", static_cast<int>(count));
        SvgAppendText(svg, SVG_UTF8("проверок: "));
        SvgAppendText(svg, n);
        SvgAppendText(svg, SVG_UTF8(", с "));
        SvgAppendText(svg, runs[first].date.c_str());
        SvgAppendText(svg, SVG_UTF8(" по "));
        SvgAppendText(svg, runs.back().date.c_str());
    }
    SvgAppend(svg, "</text>\n");
}

void DrawCharacteristic(Svg* body, const std::vector<ReportRun>& runs, size_t first)
{
    const Axes a = ChooseAxes(runs, first);
    DrawTitle(body, runs, first);
    DrawAxes(body, a);
    int anyRow = 0;
    for (size_t i = first; i < runs.size(); i++)
        anyRow |= !runs[i].rows.empty();
    if (!anyRow)
        SvgTextElement(body, kLeft + kWidth / 2, kTop + kHeight / 2, "class=\"no-data\" text-anchor=\"middle\" fill=\"#666666\"",
                       SVG_UTF8("в отчёте нет характеристики (раздел 1)"));
    for (size_t i = first; i < runs.size(); i++)
        DrawRun(body, a, runs[i], i - first, runs.size() - first);
}

}  // namespace

int PlotReportText(const char* text, size_t size, const char* sourceName, const char* outPath, int lastRuns)
{
    ReportReader reader;
    std::vector<ReportRun> runs;
    if (!ParseReports(&reader, text, size, &runs)) {
        std::fprintf(stderr, "telvbench plot: %s: %s; nothing written\n", sourceName, reader.error.c_str());
        return 0;
    }
    const size_t first = lastRuns > 0 && static_cast<size_t>(lastRuns) < runs.size() ? runs.size() - lastRuns : 0;

    /* The panel decides the height, so the body is drawn first. */
    Svg body;
    DrawCharacteristic(&body, runs, first);
    const double panelEnd = DrawPanel(&body, runs, first);
    const int height = std::max(580, static_cast<int>(panelEnd) + 20);

    Svg svg;
    SvgBegin(&svg, kPictureWidth, height);
    svg.text += body.text;
    SvgEnd(&svg);
    if (!WriteFileWhole(outPath, svg.text.data(), svg.text.size())) {
        std::fprintf(stderr, "telvbench plot: cannot write '%s'\n", outPath);
        return 0;
    }
    return 1;
}

int PlotReportFile(const char* path, const char* outPath, int lastRuns)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "telvbench plot: cannot open '%s'\n", path);
        return 0;
    }
    std::string bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    const int failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        std::fprintf(stderr, "telvbench plot: cannot read '%s'\n", path);
        return 0;
    }
    return PlotReportText(bytes.data(), bytes.size(), path, outPath, lastRuns);
}
