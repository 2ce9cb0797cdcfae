/* site_type.cpp: the page of a unit type (one nominal file) - per cell the
 * count, minimum, median, maximum and out of band of its units' runs, a
 * picture of each voltage cell's values against its band on a logarithmic
 * axis of whole decades (as the protocol's picture draws volts), and the
 * first-pass and overall yield by month. Runs of the simulated bench are
 * no test of a unit: they are counted apart and left out of the figures. */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/workers.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "site/site_parts.h"

namespace {

/* One cell's values over the runs: each value with its count, so that the
 * median is exact and memory follows the distinct values. */
struct CellFigures {
    AssessSection section;
    std::string row, output;
    // The number of decimals handed to AssessNumberText, replaced by the scale of the first cell
    // found.
    int scale = 3;
    const AssessCell* band = nullptr;  /* a cell of it: its band's edges */
    // A copy of the first assessed cell under this key. The table and the picture take their band
    // from it, so all values of the cell are shown against that one band.
    AssessCell bandCell;
    // Being ordered, the map gives the minimum at its start, the maximum at its end and the median
    // by a walk between them.
    std::map<int64_t, long> values;
    // count is the sum of the counts in values. outOfBand is counted apart and also includes
    // failed cells that have no measured value, so it can't be derived from values.
    long count = 0, outOfBand = 0;
};

std::string Key(const AssessCell& c)
{
    // The section is part of the key, so that equal row names in different sections stay separate
    // cells.
    return std::to_string(static_cast<int>(c.section)) + "|" + c.row + "|" + c.output;
}

std::string Place(const CellFigures& f)
{
    // Without the output, unlike a place on the unit page: the table has a column for it, and
    // Picture adds it to the lane's label itself.
    if (f.section == ASSESS_CHARACTERISTIC)
        return f.row + SVG_UTF8(" Гц");
    if (f.section == ASSESS_THRESHOLD)
        return f.row + SVG_UTF8(" В");
    return f.row;
}

/* The lower middle value, as the nominal file's median. */
int64_t Median(const CellFigures& f)
{
    // The position of the wanted value, counted from 0. With 10 twice, 20 once and 30 once, count
    // is 4 and want is 1; after the first entry seen is 2, so the result is 10.
    const long want = (f.count - 1) / 2;
    long seen = 0;
    for (const auto& v : f.values) {
        seen += v.second;
        if (seen > want)
            return v.first;
    }
    // Reached when there are no values. The table asks for a median only when count is not zero,
    // so this 0 is not shown as a measurement.
    return 0;
}

std::string Number(int64_t v, int scale)
{
    char buf[32];
    return AssessNumberText(buf, v, scale);
}

std::string BandText(const AssessCell& c)
{
    // A cell that should not trip has no edges to print, only words. The default gives an empty
    // text, which leaves the table's band cell blank.
    switch (c.kind) {
    case NOMINAL_BAND:
        return Number(c.lower, c.scale) + SVG_UTF8(" … ") + Number(c.upper, c.scale);
    case NOMINAL_AT_MOST:
        return std::string(SVG_UTF8("≤ ")) + Number(c.upper, c.scale);
    case NOMINAL_AT_LEAST:
        return std::string(SVG_UTF8("≥ ")) + Number(c.lower, c.scale);
    case NOMINAL_NONE:
        return SVG_UTF8("не срабатывает");
    default:
        return "";
    }
}

/* The picture: one lane per voltage cell, its band pale green with its
 * nominal, its values as ticks gathered into columns of 2 pixels (the
 * taller the more values), red where the values lie outside the band. */
void Picture(const std::vector<CellFigures*>& cells, std::string* out)
{
    std::vector<const CellFigures*> lanes;
    // Start values that the first positive number replaces. If hi is still 0 after the loop, there
    // was nothing positive to place on the axis.
    double lo = 1e300, hi = 0;
    long nonPositive = 0;
    for (const CellFigures* f : cells) {
        // Timing cells are not volts and have no place on this axis; they appear in the table
        // alone.
        if (f->section == ASSESS_TIMING)
            continue;
        lanes.push_back(f);
        for (const auto& v : f->values) {
            // A logarithm needs a positive number. Values at or below zero are counted here and
            // reported in the note under the picture.
            if (v.first <= 0) {
                nonPositive += v.second;
                continue;
            }
            // Values are whole thousandths, so 12500 is drawn at 12.5 V.
            lo = std::min(lo, v.first / 1000.0);
            hi = std::max(hi, v.first / 1000.0);
        }
        // Band edges widen the axis too, so that a band is visible in full even when all values
        // lie in a small part of it.
        const AssessCell& b = f->bandCell;
        if (b.hasLower && b.lower > 0)
            lo = std::min(lo, b.lower / 1000.0), hi = std::max(hi, b.lower / 1000.0);
        if (b.hasUpper && b.upper > 0)
            lo = std::min(lo, b.upper / 1000.0), hi = std::max(hi, b.upper / 1000.0);
    }
    if (lanes.empty() || hi <= 0)
        return;
    // The axis covers whole decades: d0 is the power of ten at or below lo, d1 the one at or above
    // hi and at least one more than d0, which keeps X from dividing by zero. For 0.35 V to 42 V
    // the logarithms are about -0.46 and 1.62, so d0 is -1 and d1 is 2: an axis from 0.1 V to 100
    // V.
    int d0 = 0, d1 = 0;
    while (SvgLog10(lo) < d0)
        d0--;
    while (SvgLog10(lo) >= d0 + 1)
        d0++;
    d1 = d0 + 1;
    while (SvgLog10(hi) > d1)
        d1++;
    // The 150 units on the left hold the lane labels; the 40 added to the height hold the lower
    // axis labels and the note.
    const double left = 150, right = 980, top = 50, lane = 16;
    const int height = static_cast<int>(top + lane * lanes.size() + 40);
    // Equal ratios take equal widths. On an axis from 0.1 V to 100 V, 1 V lies one third of the
    // way: 150 + 830 / 3, about 427.
    auto X = [&](double volts) { return left + (right - left) * (SvgLog10(volts) - d0) / (d1 - d0); };
    Svg svg;
    SvgBegin(&svg, 1000, height);
    // Four buffers, because one SvgAppend call takes up to four numbers and each text has to last
    // until the call has used it.
    char a[32], b[32], c[32], e[32];
    SvgTextElement(&svg, 20, 24, "font-size=\"15\" font-weight=\"bold\"",
                   SVG_UTF8("Значения ячеек по блокам типа и их допуски (В, логарифмическая шкала)"));
    for (int d = d0; d <= d1; d++) {
        double v = 1;
        for (int k = 0; k < d; k++)
            v *= 10;
        for (int k = 0; k > d; k--)
            v /= 10;
        const double x = X(v);
        SvgAppend(&svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#bbb\"/>\n", SvgNumber(a, x),
                  SvgNumber(b, top - 6), SvgNumber(c, x), SvgNumber(e, top + lane * lanes.size()));
        char label[32];
        // The decimals follow the decade, so that 0.01 is not rounded to 0.0. The smallest
        // positive value is one thousandth, which three decimals can still show.
        std::snprintf(label, sizeof label, d >= 0 ? "%.0f" : d == -1 ? "%.1f" : d == -2 ? "%.2f" : "%.3f", v);
        SvgTextElement(&svg, x - 8, top - 10, "font-size=\"11\"", label);
        SvgTextElement(&svg, x - 8, top + lane * lanes.size() + 14, "font-size=\"11\"", label);
    }
    for (size_t i = 0; i < lanes.size(); i++) {
        const CellFigures& f = *lanes[i];
        const double y = top + lane * i;
        // SVG paints later elements over earlier ones, so the order in a lane matters: stripe,
        // label, band, nominal, then the values on top.
        if (i % 2)
            SvgAppend(&svg, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#f6f6f6\"/>\n",
                      SvgNumber(a, 20), SvgNumber(b, y), SvgNumber(c, right - 20), SvgNumber(e, lane));
        const std::string label = Place(f) + (f.section == ASSESS_CHARACTERISTIC ? " " + f.output : std::string());
        SvgTextElement(&svg, 24, y + 12, "font-size=\"11\"", label.c_str());
        const AssessCell& bc = f.bandCell;
        if (bc.kind != NOMINAL_NONE && bc.kind != NOMINAL_SKIP) {
            // A band without a lower edge starts at the left end of the axis, one without an upper
            // edge runs to the right end. An edge at or below zero is treated the same way, as it
            // has no logarithm.
            const double x0 = bc.hasLower && bc.lower > 0 ? X(bc.lower / 1000.0) : left;
            const double x1 = bc.hasUpper && bc.upper > 0 ? X(bc.upper / 1000.0) : right;
            // At least one unit wide, so that a band whose edges nearly meet can still be seen.
            SvgAppend(&svg, "<rect x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" fill=\"#c8ecc8\"/>\n",
                      SvgNumber(a, x0), SvgNumber(b, y + 2), SvgNumber(c, std::max(1.0, x1 - x0)),
                      SvgNumber(e, lane - 4));
            if (bc.hasNominal && bc.nominal > 0) {
                const double xn = X(bc.nominal / 1000.0);
                SvgAppend(&svg, "<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"#2a8a2a\"/>\n",
                          SvgNumber(a, xn), SvgNumber(b, y + 2), SvgNumber(c, xn), SvgNumber(e, y + lane - 2));
            }
        }
        /* The values, column by column. */
        std::map<int, std::pair<long, int>> columns;
        // The fullest column of this lane sets the height scale, so tick heights can't be compared
        // between lanes.
        long most = 1;
        for (const auto& v : f.values) {
            if (v.first <= 0)
                continue;
            // Two units of width to a column: a value drawn at 427 falls into (427 - 150) / 2 =
            // 138, whose tick starts at 150 + 276 = 426.
            const int col = static_cast<int>((X(v.first / 1000.0) - left) / 2);
            // A value equal to an edge is inside the band. For a cell that should not trip, every
            // value is outside.
            const int outside = (bc.kind == NOMINAL_NONE) || (bc.hasLower && v.first < bc.lower) ||
                                (bc.hasUpper && v.first > bc.upper);
            auto& slot = columns[col];
            slot.first += v.second;
            // One outside value is enough to turn the whole column red, so it can't hide among
            // good neighbours.
            slot.second |= outside;
            most = std::max(most, slot.first);
        }
        for (const auto& col : columns) {
            // From just over 3 up to 13 units in a lane of 16, centred on its middle. With 8
            // values in the fullest column, a column of 2 gets 3 + 10 * 2 / 8 = 5.5. The fixed 3
            // keeps a single value visible beside a very full column.
            const double h = 3 + (lane - 6) * static_cast<double>(col.second.first) / most;
            const double x = left + 2 * col.first;
            SvgAppend(&svg, "<rect x=\"%s\" y=\"%s\" width=\"2\" height=\"%s\" fill=\"%s\"/>\n", SvgNumber(a, x),
                      SvgNumber(b, y + lane / 2 - h / 2), SvgNumber(c, h), col.second.second ? "#b00000" : "#333");
        }
    }
    if (nonPositive) {
        char note[128];
        std::snprintf(note, sizeof note, SVG_UTF8("значений ≤ 0 не показано: %ld"), nonPositive);
        SvgTextElement(&svg, 20, height - 8, "font-size=\"11\"", note);
    }
    SvgEnd(&svg);
    /* Inline, without the XML declaration. */
    const size_t at = svg.text.find("<svg");
    *out += "<figure>" + svg.text.substr(at == std::string::npos ? 0 : at) + "</figure>\n";
}

/* A month's figures: units first tested in it and those whose first test
 * passed; units tested in it and those whose last test in it passed. */
struct Month {
    // The columns of the yield table come in pairs, each passed count shown as a share of the
    // count before it. Adding these counts over units is valid because a unit adds at most one to
    // each of them per month.
    long first = 0, firstPassed = 0, tested = 0, lastPassed = 0;
};

std::string Percent(long part, long whole)
{
    // A month can have tested units but none tested for the first time, so the whole may be zero;
    // it then shows a dash instead of dividing.
    if (whole == 0)
        return SVG_UTF8("—");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", 100.0 * part / whole);
    return buf;
}

}  // namespace

namespace {

/* A nominal file's name without its ".ini" (any case), as its page's name
 * part. */
std::string TypeBase(const Nominal& nominal)
{
    std::string name = ProtocolFileName(nominal.path.c_str());
    // Setting bit 0x20 turns an ASCII capital into its small letter, so ".INI" and ".Ini" match as
    // well. A name of four characters or fewer is kept whole, so that something is left of it.
    if (name.size() > 4 && name[name.size() - 4] == '.' && (name[name.size() - 3] | 0x20) == 'i' &&
        (name[name.size() - 2] | 0x20) == 'n' && (name[name.size() - 1] | 0x20) == 'i')
        name.resize(name.size() - 4);
    return SiteNamePart(name);
}

}  // namespace

std::string SiteTypePageName(const std::vector<Nominal>& nominals, size_t n)
{
    const std::string base = TypeBase(nominals[n]);
    // Counts the earlier files with the same name part. The first gets no suffix and the second,
    // with same at 1, gets "-2". Links and written pages agree as long as callers pass the same
    // list in the same order.
    int same = 0;
    for (size_t k = 0; k < n; k++)
        same += TypeBase(nominals[k]) == base;
    return "type-" + base + (same ? "-" + std::to_string(same + 1) : std::string()) + ".html";
}

namespace {

/* One unit's figures: its cells in the order they first come, its months,
 * its runs. */
struct UnitFigures {
    std::vector<CellFigures> cells;
    // Holds positions in cells rather than pointers, because the vector may move its elements as
    // it grows. Only FiguresOf fills it; figures read back from text leave it empty.
    std::map<std::string, size_t> cellOf;
    // Keyed by the first seven characters of a year-first date, such as "2026-12", so the map's
    // order is the order of time.
    std::map<std::string, Month> months;
    long runs = 0, simulated = 0;
};

void FiguresOf(const Nominal& nominal, const SiteUnit& unit, UnitFigures* out)
{
    AssessRun a;
    /* The unit's real runs in the order of their start. */
    std::vector<std::pair<std::string, const SiteRun*>> real;
    for (const SiteRun& s : unit.runs) {
        // A run on the simulated bench leaves before the sort, so it can't become a unit's first
        // test or its last in a month.
        if (s.run.simulated) {
            out->simulated++;
            continue;
        }
        const ReportRun& r = s.run;
        // Year first, so that comparing the texts compares the times: "05.01.2027" becomes
        // "2027-01-05" and sorts after "2026-12-22". A date of another length is used as it
        // stands.
        const std::string when = r.date.size() == 10 ? r.date.substr(6, 4) + "-" + r.date.substr(3, 2) + "-" +
                                                           r.date.substr(0, 2) + " " + r.start
                                                     : r.date + " " + r.start;
        real.push_back({when, &s});
    }
    // Runs with the same start keep their order in unit.runs, so which of them counts as first or
    // last does not change from one build of the page to the next.
    std::stable_sort(real.begin(), real.end(),
                     [](const std::pair<std::string, const SiteRun*>& x,
                        const std::pair<std::string, const SiteRun*>& y) { return x.first < y.first; });
    std::map<std::string, int> lastInMonth;  /* the verdict of its last run in each month */
    for (size_t i = 0; i < real.size(); i++) {
        AssessReport(nominal, real[i].second->run, &a);
        out->runs++;
        const std::string month = real[i].first.substr(0, 7);
        // After the sort, index 0 is the unit's first real test, so each unit enters the
        // first-pass yield once, in one month.
        if (i == 0) {
            out->months[month].first++;
            out->months[month].firstPassed += a.verdict == ASSESS_PASS;
        }
        // A later run in the month overwrites an earlier one, which leaves the verdict of the
        // last.
        lastInMonth[month] = a.verdict;
        for (const AssessCell& c : a.cells) {
            const std::string key = Key(c);
            auto it = out->cellOf.find(key);
            if (it == out->cellOf.end()) {
                // The position is taken before the new element is added, so the size at this
                // moment is the index it will get.
                it = out->cellOf.emplace(key, out->cells.size()).first;
                out->cells.emplace_back();
                CellFigures& f = out->cells.back();
                f.section = c.section;
                f.row = c.row;
                f.output = c.output;
                f.scale = c.scale;
                f.bandCell = c;
            }
            // Looked up by index after a possible emplace_back, which could have invalidated a
            // reference taken earlier.
            CellFigures& f = out->cells[it->second];
            // Skipped only after the entry was made, so a cell that was never measured still has
            // its row in the table, with a count of 0.
            if (c.verdict == ASSESS_NOT_MEASURED)
                continue;
            if (c.hasMeasured) {
                f.values[c.measured]++;
                f.count++;
            }
            // Stands outside the hasMeasured test: a cell can fail without giving a value, and it
            // still counts as out of band.
            f.outOfBand += c.verdict == ASSESS_FAIL;
        }
    }
    for (const auto& m : lastInMonth) {
        // Done once per month after all runs, so a unit tested five times in a month counts as one
        // unit tested.
        out->months[m.first].tested++;
        out->months[m.first].lastPassed += m.second == ASSESS_PASS;
    }
}

/* A unit's figures as one line of words (pages-state.txt): texts as x and
 * their bytes in hex, numbers in decimal. */
void Word(std::string* out, long long v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, " %lld", v);
    *out += buf;
}

void WordText(std::string* out, const std::string& text)
{
    // The x in front makes even an empty text a word of its own, and hex keeps spaces out of it.
    // The text "50" is written as x3530.
    static const char hex[] = "0123456789abcdef";
    *out += " x";
    // The bytes are taken as unsigned, otherwise one above 127 could be negative and the shift
    // would give an index outside the table.
    for (unsigned char c : text) {
        *out += hex[c >> 4];
        *out += hex[c & 15];
    }
}

// The order of the words is the whole format: nothing names a field, and FiguresRead has to take
// them in exactly this order. A change here needs the same change there, and texts kept from
// before would no longer read correctly. Each list has its length in front.
std::string FiguresText(const UnitFigures& f)
{
    std::string out;
    Word(&out, f.runs);
    Word(&out, f.simulated);
    Word(&out, static_cast<long long>(f.cells.size()));
    for (const CellFigures& c : f.cells) {
        const AssessCell& b = c.bandCell;
        Word(&out, c.section);
        Word(&out, b.kind);
        Word(&out, c.scale);
        Word(&out, b.hasLower);
        Word(&out, b.lower);
        Word(&out, b.hasUpper);
        Word(&out, b.upper);
        Word(&out, b.hasNominal);
        Word(&out, b.nominal);
        Word(&out, c.count);
        Word(&out, c.outOfBand);
        WordText(&out, c.row);
        WordText(&out, c.output);
        Word(&out, static_cast<long long>(c.values.size()));
        // Written in ascending order of value, which the hint in FiguresRead makes use of.
        for (const auto& v : c.values) {
            Word(&out, v.first);
            Word(&out, v.second);
        }
    }
    Word(&out, static_cast<long long>(f.months.size()));
    for (const auto& m : f.months) {
        WordText(&out, m.first);
        Word(&out, m.second.first);
        Word(&out, m.second.firstPassed);
        Word(&out, m.second.tested);
        Word(&out, m.second.lastPassed);
    }
    return out;
}

/* Reads the words FiguresText wrote; 0 when they are not so. */
struct Words {
    const char* p;
    const char* end;
    // Once 0 it stays 0, so a reader may take many words in a row and check once at the end.
    int ok = 1;
    long long Number()
    {
        while (p < end && *p == ' ')
            p++;
        char* stop = nullptr;
        // strtoll does not know end; it stops because the std::string behind p has a zero byte
        // after its last character. If it finds no digits, stop equals p, ok is cleared and the
        // position stays where it is.
        const long long v = p < end ? std::strtoll(p, &stop, 10) : 0;
        if (p >= end || stop == p)
            ok = 0;
        else
            p = stop;
        return v;
    }
    std::string Text()
    {
        while (p < end && *p == ' ')
            p++;
        std::string t;
        if (p >= end || *p != 'x') {
            ok = 0;
            return t;
        }
        // Takes bytes two digits at a time and stops at the first pair that is not hex, normally
        // the space before the next word. Both digits are tested first, so stoi can't throw.
        for (p++; p + 1 < end && std::isxdigit(static_cast<unsigned char>(p[0])) &&
                  std::isxdigit(static_cast<unsigned char>(p[1]));
             p += 2)
            t += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        return t;
    }
};

// The mirror of FiguresText. On 0 *f may be partly filled, so the caller has to discard it, as
// FigureUnits does.
int FiguresRead(const std::string& text, UnitFigures* f)
{
    Words w{text.data(), text.data() + text.size()};
    f->runs = static_cast<long>(w.Number());
    f->simulated = static_cast<long>(w.Number());
    const long long cells = w.Number();
    // The test of w.ok ends the loop at the first bad word, so a wrong count can't make it run on
    // past the end of the text.
    for (long long i = 0; w.ok && i < cells; i++) {
        f->cells.emplace_back();
        CellFigures& c = f->cells.back();
        AssessCell& b = c.bandCell;
        // The words carry only part of an AssessCell; the members not set below are left at zero
        // rather than undefined.
        std::memset(&b, 0, sizeof b);
        c.section = static_cast<AssessSection>(w.Number());
        b.section = c.section;
        b.kind = static_cast<NominalKind>(w.Number());
        c.scale = static_cast<int>(w.Number());
        b.scale = c.scale;
        b.hasLower = static_cast<int>(w.Number());
        b.lower = w.Number();
        b.hasUpper = static_cast<int>(w.Number());
        b.upper = w.Number();
        b.hasNominal = static_cast<int>(w.Number());
        b.nominal = w.Number();
        c.count = static_cast<long>(w.Number());
        c.outOfBand = static_cast<long>(w.Number());
        c.row = w.Text();
        c.output = w.Text();
        // Copies the row into the fixed array, cut to its size if need be and closed with a zero.
        std::snprintf(b.row, sizeof b.row, "%s", c.row.c_str());
        const long long values = w.Number();
        auto hint = c.values.end();
        for (long long k = 0; w.ok && k < values; k++) {
            // The value is read in a statement of its own, because C++ does not fix the order in
            // which the arguments of one call are evaluated. Two reads inside the call could swap
            // value and count.
            const int64_t v = w.Number();
            hint = c.values.emplace_hint(hint, v, static_cast<long>(w.Number()));
        }
    }
    const long long months = w.Number();
    for (long long i = 0; w.ok && i < months; i++) {
        const std::string name = w.Text();
        Month& m = f->months[name];
        m.first = static_cast<long>(w.Number());
        m.firstPassed = static_cast<long>(w.Number());
        m.tested = static_cast<long>(w.Number());
        m.lastPassed = static_cast<long>(w.Number());
    }
    return w.ok;
}

/* The units' figures are worked out on several threads, a unit by one (an
 * assessment of every run of the type), and added up in the units' order. */
struct TypePass {
    // What the worker threads share. The pointers and the sizes of the vectors are set before the
    // threads start, and each thread then writes only the elements of the units it took, so next
    // is the one member that needs to be atomic.
    const Nominal* nominal;
    const std::vector<const SiteUnit*>* units;
    std::vector<UnitFigures> figures;
    std::vector<std::string>* texts;   /* each unit's figures as kept, or null */
    std::atomic<size_t> next;
};
// One object for the whole program, because FigureUnits takes no argument. Two type pages must
// therefore not be built at the same time.
TypePass typePass;

void FigureUnits(void)
{
    TypePass& p = typePass;
    for (;;) {
        // fetch_add hands each index to one thread only. Each thread ends when it draws an index
        // past the last unit, so threads with quick units simply take more of them.
        const size_t u = p.next.fetch_add(1);
        if (u >= p.units->size())
            return;
        const SiteUnit& unit = *(*p.units)[u];
        // A kept unit brings its figures as text, which saves assessing its runs again. Text that
        // can't be read is replaced by empty figures, so that no half-read counts reach the sums.
        if (unit.kept) {
            if (!FiguresRead(unit.kept->figures, &p.figures[u]))
                p.figures[u] = UnitFigures();
        } else {
            FiguresOf(*p.nominal, unit, &p.figures[u]);
        }
        // Has to happen here, before the summing: SiteTypePageKept moves cells out of the figures,
        // and the text could not be made from them afterwards.
        if (p.texts)
            (*p.texts)[u] = unit.kept ? unit.kept->figures : FiguresText(p.figures[u]);
    }
}

/* 1 MB each, as the units' writers. */
enum { TYPE_THREAD_STACK = 1 << 20, TYPE_THREADS_MOST = 4 };

}  // namespace

// Gives the same text as FigureUnits stores for a unit, but works on a local object and leaves
// typePass alone.
std::string SiteFiguresText(const Nominal& nominal, const SiteUnit& unit)
{
    if (unit.kept)
        return unit.kept->figures;
    UnitFigures f;
    FiguresOf(nominal, unit, &f);
    return FiguresText(f);
}

void SiteTypePage(const Nominal& nominal, const std::vector<const SiteUnit*>& units, std::string* out)
{
    // Null means that the caller does not want the figures' texts back.
    SiteTypePageKept(nominal, units, out, nullptr);
}

void SiteTypePageKept(const Nominal& nominal, const std::vector<const SiteUnit*>& units, std::string* out,
                      std::vector<std::string>* figures)
{
    TypePass& pass = typePass;
    pass.nominal = &nominal;
    pass.units = &units;
    pass.texts = figures;
    // Sized before the threads start, since they assign to elements by index and must not make the
    // vector grow.
    if (figures)
        figures->assign(units.size(), std::string());
    pass.figures.assign(units.size(), UnitFigures());
    pass.next.store(0);
    const unsigned cores = std::thread::hardware_concurrency();
    // At most one thread per unit, per core and four in all: 30 units on 8 cores get 4, 3 units
    // get 3. hardware_concurrency may return 0 when it can't tell, which counts as one core here.
    const int threads =
        static_cast<int>(std::min<size_t>(units.size(), cores < 2 ? 1 : std::min<unsigned>(cores, TYPE_THREADS_MOST)));
    // One thread or none needed means the work is done right here. With no units FigureUnits
    // returns at its first index. The sums below need all units finished.
    if (threads <= 1)
        FigureUnits();
    else
        RunOnThreads(FigureUnits, threads, TYPE_THREAD_STACK);
    /* Added up: a cell in the order it first comes over the units, with the
     * band of its first. */
    std::vector<CellFigures*> order;
    // A std::map does not move its elements when others are added, so the pointers in order stay
    // valid through the loop.
    std::map<std::string, CellFigures> cells;
    std::map<std::string, Month> months;
    long runs = 0, simulated = 0;
    // Goes by the units' order and not by the order in which threads finished, so equal input
    // gives an equal page.
    for (UnitFigures& u : pass.figures) {
        runs += u.runs;
        simulated += u.simulated;
        for (const auto& m : u.months) {
            Month& all = months[m.first];
            all.first += m.second.first;
            all.firstPassed += m.second.firstPassed;
            all.tested += m.second.tested;
            all.lastPassed += m.second.lastPassed;
        }
        for (CellFigures& f : u.cells) {
            // The same form as Key, built from the figures because figures read from text have no
            // complete AssessCell.
            const std::string key = std::to_string(static_cast<int>(f.section)) + "|" + f.row + "|" + f.output;
            auto it = cells.find(key);
            if (it == cells.end()) {
                // The first unit with this cell gives up its figures instead of having them
                // copied. Its band is the one shown for the whole type.
                it = cells.emplace(key, std::move(f)).first;
                order.push_back(&it->second);
                continue;
            }
            CellFigures& all = it->second;
            // Equal values add up their counts, so the median over all units is as exact as for
            // one.
            for (const auto& v : f.values)
                all.values[v.first] += v.second;
            all.count += f.count;
            all.outOfBand += f.outOfBand;
        }
    }
    pass.figures.clear();

    const std::string type = SiteTypeName(&nominal);
    SiteBegin(out, std::string(SVG_UTF8("Тип ")) + type, "figure { margin: 2mm 0; } figure svg { width: 100%; "
                                                          "max-width: 186mm; height: auto; }\n");
    *out += SVG_UTF8("<p class=\"noprint\"><a href=\"index.html\">← все блоки</a></p>\n");
    *out += SVG_UTF8("<h1>Тип ") + SiteEscape(type) + "</h1>\n";
    char buf[256];
    std::snprintf(buf, sizeof buf, SVG_UTF8("<p>Номинальный файл: %s · блоков: %zu · проверок: %ld"),
                  SiteEscape(ProtocolFileName(nominal.path.c_str())).c_str(), units.size(), runs);
    *out += buf;
    if (simulated) {
        std::snprintf(buf, sizeof buf, SVG_UTF8(" · проверок на симуляции не учтено: %ld"), simulated);
        *out += buf;
    }
    *out += "</p>\n";
    *out += SVG_UTF8("<p>Блоки:");
    // The page name is built here from the unit's number and has to agree with the name under
    // which that unit's page is written.
    for (size_t u = 0; u < units.size(); u++)
        *out += std::string(u ? ", " : " ") + "<a href=\"unit-" + SiteNamePart(units[u]->number) + ".html\">" +
                SiteEscapeCp1251(units[u]->number) + "</a>";
    *out += "</p>\n";
    *out += SVG_UTF8("<h2>Ячейки</h2>\n<table id=\"cells\">\n<thead><tr><th>Строка</th><th>Выход</th><th>Допуск</th>"
                     "<th>Значений</th><th>Минимум</th><th>Медиана</th><th>Максимум</th><th>Вне допуска</th></tr>"
                     "</thead>\n<tbody>\n");
    for (const CellFigures* f : order) {
        *out += "<tr><td>" + SiteEscape(Place(*f)) + "</td><td>" + SiteEscape(f->output) + "</td><td>" +
                SiteEscape(BandText(f->bandCell)) + "</td>";
        std::snprintf(buf, sizeof buf, "<td class=\"num\">%ld</td>", f->count);
        *out += buf;
        // Without values begin() and rbegin() would have nothing to point to, so three empty cells
        // take their place.
        if (f->count) {
            *out += "<td class=\"num\">" + Number(f->values.begin()->first, f->scale) + "</td><td class=\"num\">" +
                    Number(Median(*f), f->scale) + "</td><td class=\"num\">" +
                    Number(f->values.rbegin()->first, f->scale) + "</td>";
        } else {
            *out += "<td></td><td></td><td></td>";
        }
        // A count above zero borrows the class overdue from the shared style, which makes it bold
        // and red.
        std::snprintf(buf, sizeof buf, "<td class=\"num%s\">%ld</td></tr>\n", f->outOfBand ? " overdue" : "",
                      f->outOfBand);
        *out += buf;
    }
    *out += "</tbody>\n</table>\n";
    Picture(order, out);
    *out += SVG_UTF8("<h2>Выход годных по месяцам</h2>\n<table id=\"yield\">\n<thead><tr><th>Месяц</th>"
                     "<th>Впервые проверено блоков</th><th>Годны с первой проверки</th><th>Проверено блоков</th>"
                     "<th>Годны (последняя проверка в месяце)</th></tr></thead>\n<tbody>\n");
    // The keys start with the year, so the months come out oldest first.
    for (const auto& m : months) {
        std::snprintf(buf, sizeof buf, "<tr><td>%s</td><td class=\"num\">%ld</td><td class=\"num\">%s</td>"
                                       "<td class=\"num\">%ld</td><td class=\"num\">%s</td></tr>\n",
                      SiteEscape(m.first).c_str(), m.second.first,
                      Percent(m.second.firstPassed, m.second.first).c_str(), m.second.tested,
                      Percent(m.second.lastPassed, m.second.tested).c_str());
        *out += buf;
    }
    *out += "</tbody>\n</table>\n";
    SiteEnd(out);
}
