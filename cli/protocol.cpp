/* protocol.cpp: the printable test protocol - each run of a report file
 * assessed against the nominal (assess.h) and laid out as a page
 * (protocol_page.h), with the characteristic picture and its band inline
 * (plot.h). */
#include "cli/protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli_files.h"
#include "cli/plot.h"
#include "cli/protocol_page.h"
#include "common/text.h"

namespace {

/* The printed picture's width: the page's text width. */
const double kPictureMm = 180.0;

std::string FromCp1251(const std::string& text)
{
    // One code page 1251 byte takes at most three bytes in UTF-8, so this size holds the longest
    // result and its closing null. Two Cyrillic letters get 7 bytes here and use 4 before the
    // null; the resize below then cuts the string to those 4.
    std::string utf8(3 * text.size() + 1, '\0');
    Cp1251ToUtf8(&utf8[0], utf8.size(), text.c_str());
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

/* The file name of a path as given on the command line, for the page: the
 * Windows build's arguments are code page 1251, the Linux build's UTF-8. */
std::string FileNameFromSystem(const char* path)
{
    // The last separator of either kind wins: "runs/may\a.txt" gives "a.txt". A path without
    // separators is kept whole, and one that ends in a separator gives an empty name. The path
    // must not be null.
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\')
            name = p + 1;
#if defined(_WIN32)
    return FromCp1251(name);
#else
    return name;
#endif
}

std::string Number(int64_t value, int scale)
{
    char buf[32];
    return AssessNumberText(buf, value, scale);
}

/* The assessed cell of section, row and output, or null. */
const AssessCell* FindCell(const AssessRun* a, AssessSection section, const char* row, const char* output)
{
    // There is no assessment when the protocol is made without a nominal; the cells then print as
    // measured only.
    if (!a)
        return nullptr;
    // A null output matches whatever output the cell has, as thresholds and timings are looked up
    // by row alone. A match that was not measured also gives null, so Cell prints it without
    // limits or a verdict. The pointer leads into a->cells and is good only while those stay
    // unchanged.
    for (const AssessCell& c : a->cells)
        if (c.section == section && std::strcmp(c.row, row) == 0 && (!output || std::strcmp(c.output, output) == 0))
            return c.verdict == ASSESS_NOT_MEASURED ? nullptr : &c;
    return nullptr;
}

/* The printed cell: measured as the report prints it, with the nominal's
 * texts when the cell is assessed. */
ProtocolCell Cell(const std::string& measured, const AssessCell* c)
{
    ProtocolCell p;
    p.measured = measured;
    p.assessed = c != nullptr;
    p.pass = c && c->verdict == ASSESS_PASS;
    if (!c)
        return p;
    const int s = c->scale;
    switch (c->kind) {
    case NOMINAL_BAND:
        p.nominal = Number(c->nominal, s);
        p.band = Number(c->lower, s) + SVG_UTF8(" … ") + Number(c->upper, s);
        break;
    case NOMINAL_AT_MOST:
        p.nominal = std::string(SVG_UTF8("≤ ")) + Number(c->upper, s);
        p.band = p.nominal;
        break;
    case NOMINAL_AT_LEAST:
        p.nominal = std::string(SVG_UTF8("≥ ")) + Number(c->lower, s);
        p.band = p.nominal;
        break;
    // Here the expected result is that nothing operates, so words stand in place of a number and
    // its limits.
    default:
        p.nominal = SVG_UTF8("не срабатывает");
        p.band = SVG_UTF8("прочерк");
        break;
    }
    if (c->hasLower)
        p.lower = Number(c->lower, s);
    if (c->hasUpper)
        p.upper = Number(c->upper, s);
    // The sign is printed apart from the digits because the whole part alone would lose it: -5
    // divides to 0, yet must read "-0.05". Likewise 1234 gives "+12.34", and zero has no sign.
    if (c->hasDeviation) {
        /* Hundredths of a percent, with its sign. */
        const int64_t d = c->deviation;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld", d < 0 ? "-" : d > 0 ? "+" : "",
                      static_cast<long long>((d < 0 ? -d : d) / 100), static_cast<long long>((d < 0 ? -d : d) % 100));
        p.deviation = buf;
    }
    // Only a failed cell carries a note; the reason text is code page 1251, while the page is
    // UTF-8.
    if (c->verdict == ASSESS_FAIL)
        p.note = FromCp1251(AssessReasonText(c->reason));
    return p;
}

void FillPage(ProtocolPage* page, const ReportRun& run, const Nominal* nominal, const AssessRun* a,
              const char* sourceName)
{
    // The number is kept in the report's own bytes, so it needs converting; the reader lets only
    // digits, dots and colons into the date and time.
    page->number = FromCp1251(run.number);
    page->type = nominal ? nominal->type : std::string();
    page->date = run.date;
    page->time = run.start;
    page->source = sourceName;
    page->nominalName = nominal ? FileNameFromSystem(nominal->path.c_str()) : std::string();
    page->assessed = a != nullptr;
    page->pass = a && a->verdict == ASSESS_PASS;
    page->cellsAssessed = a ? a->assessed : 0;
    page->cellsOut = a ? a->outOfBand : 0;
    page->cellsMissing = a ? a->notMeasured : 0;

    // row is the key FindCell compares, so it holds the bare frequency, such as "1000", and the
    // unit is added only to the printed name. text must hold the 32 bytes ReportTimeText may
    // write, and is reused because Cell takes a copy.
    char row[32], text[32];
    for (const ReportRow& r : run.rows) {
        ProtocolRow out;
        std::snprintf(row, sizeof row, "%d", static_cast<int>(r.frequency));
        out.name = std::string(row) + SVG_UTF8(" Гц");
        for (int o = 0; o < REPORT_OUTPUTS; o++)
            out.cells.push_back(Cell(ReportVoltText(text, r.cells[o]),
                                     FindCell(a, ASSESS_CHARACTERISTIC, row, reportOutputNames[o])));
        page->characteristic.push_back(out);
    }
    for (const ReportThreshold& t : run.thresholds) {
        ProtocolRow out;
        std::snprintf(row, sizeof row, "%d", static_cast<int>(t.frequency));
        out.name = *t.name ? std::string(t.name) + " (" + row + SVG_UTF8(" Гц)") : std::string(row) + SVG_UTF8(" Гц");
        // A threshold without a name cannot be matched to the nominal, so it is printed
        // unassessed.
        out.cells.push_back(Cell(ReportVoltText(text, t.cell), *t.name ? FindCell(a, ASSESS_THRESHOLD, t.name, nullptr)
                                                                         : nullptr));
        page->thresholds.push_back(out);
    }
    for (int k = 0; run.hasTiming && k < REPORT_TIMINGS; k++) {
        ProtocolRow out;
        out.name = reportTimingNames[k];
        out.cells.push_back(Cell(ReportTimeText(text, run.timing[k]),
                                 FindCell(a, ASSESS_TIMING, reportTimingNames[k], nullptr)));
        page->timing.push_back(out);
    }
    // The picture gets a list of this run alone, so its index is 0 whatever the run's place in the
    // archive.
    std::vector<ReportRun> one(1, run);
    PlotReportSvg(one, 0, nominal, kPictureMm, &page->picture);
}

}  // namespace

// Returns 1 once the file is committed and 0 after telling of a failure. first must not exceed
// runs.size(), or the loop writes nothing.
int ProtocolWriteRuns(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                      const char* sourceName, const char* outPath)
{
    /* Page by page into the file, so that an archive's protocol never
     * needs more memory than one page. */
    FILE* f = WriteFileOpen(outPath);
    if (!f) {
        CliTellWriteFailed("protocol", outPath);
        return 0;
    }
    int ok = 1;
    Svg html;
    const std::string title = std::string(SVG_UTF8("Протокол проверки ТЕЛВ № ")) +
                              (first < runs.size() ? FromCp1251(runs[first].number) : std::string());
    ProtocolBegin(&html, title.c_str());
    AssessRun assessment;
    // One pass more than there are runs: with first 3 of 5 runs, passes 3 and 4 write pages and
    // pass 5 writes the ending. The opening goes out with the first pass.
    for (size_t i = first; i <= runs.size() && ok; i++) {
        if (i < runs.size()) {
            if (nominal)
                AssessReport(*nominal, runs[i], &assessment);
            ProtocolPage page;
            FillPage(&page, runs[i], nominal, nominal ? &assessment : nullptr, sourceName);
            ProtocolAppendPage(&html, page);
        } else {
            ProtocolEnd(&html);
        }
        ok = std::fwrite(html.text.data(), 1, html.text.size(), f) == html.text.size();
        // Without this, each pass would write the earlier pages again.
        html.text.clear();
    }
    // Called after a failed write too, since nothing else here closes f.
    if (!WriteFileCommit(f, outPath, ok)) {
        CliTellWriteFailed("protocol", outPath);
        return 0;
    }
    return 1;
}

int ProtocolWriteReport(const char* text, size_t size, const Nominal* nominal, int ran12, int ran6,
                        const char* outPath)
{
    std::vector<ReportRun> runs;
    std::string error;
    if (!ReportReadText(text, size, &runs, &error)) {
        std::fprintf(stderr, "telvbench run: --protocol: the run's report: %s; nothing written\n", error.c_str());
        return 0;
    }
    // The reader names thresholds only when there are exactly two. With ran12 0 and ran6 1, a
    // single row becomes "6-50" and can be assessed.
    for (ReportRun& run : runs)
        ReportNameThresholds(&run, ran12, ran6);
    return ProtocolWriteRuns(runs, 0, nominal, SVG_UTF8("отчёт проверки, записанный сейчас"), outPath);
}

// Returns 0 when written, 1 when writing fails and 2 when an input or the output path is refused.
int ProtocolWriteFile(const char* path, const char* nominalPath, int lastRuns, const char* outPath)
{
    Nominal nominal;
    std::string error;
    if (nominalPath && !NominalReadFile(nominalPath, &nominal, &error)) {
        std::fprintf(stderr, "telvbench protocol: %s; nothing written\n", error.c_str());
        return 2;
    }
    // Checked before the output is opened, so that the protocol cannot replace the report or
    // nominal it is made from.
    const char* const inputs[] = {path, nominalPath};
    if (!CliOutputIsNotInput("protocol", outPath, inputs, 2))
        return 2;
    std::vector<ReportRun> runs;
    switch (ReportReadFile(path, &runs, &error)) {
    case REPORT_CANNOT_OPEN:
        std::fprintf(stderr, "telvbench protocol: cannot open '%s': %s\n", path, error.c_str());
        return 2;
    // The reader leaves the error text empty in this case, so the message states the reason
    // itself.
    case REPORT_NOT_REGULAR:
        std::fprintf(stderr, "telvbench protocol: '%s' is not a regular file (a FIFO, a device or a folder)\n", path);
        return 2;
    case REPORT_CANNOT_READ:
        std::fprintf(stderr, "telvbench protocol: cannot read '%s': %s\n", path, error.c_str());
        return 2;
    case REPORT_REFUSED:
        std::fprintf(stderr, "telvbench protocol: %s: %s; nothing written\n", path, error.c_str());
        return 2;
    case REPORT_READ:
        break;
    }
    // With 5 runs and lastRuns 2, first is 3. Zero, a negative count or one not below the number
    // of runs prints them all.
    const size_t first = lastRuns > 0 && static_cast<size_t>(lastRuns) < runs.size() ? runs.size() - lastRuns : 0;
    return ProtocolWriteRuns(runs, first, nominalPath ? &nominal : nullptr, FileNameFromSystem(path).c_str(), outPath)
               ? 0
               : 1;
}
