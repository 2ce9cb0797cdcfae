/* protocol.cpp: the printable test protocol - each run of a report file
 * assessed against the nominal (assess.h) and laid out as a page
 * (protocol_page.h), with the characteristic picture and its band inline
 * (plot.h). */
#include "pictures/protocol.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/files.h"
#include "pictures/plot.h"
#include "pictures/plot_draw.h"
#include "pictures/protocol_page.h"
#include "common/text.h"

namespace {

/* The printed picture's width: the page's text width. */
const double kPictureMm = 180.0;


}  // namespace

std::string ProtocolFileName(const char* path)
{
    const char* name = FileNameOf(path);
#if defined(_WIN32)
    return Utf8FromCp1251(name);
#else
    return name;
#endif
}

namespace {

std::string Number(int64_t value, int scale)
{
    char buf[32];
    return AssessNumberText(buf, value, scale);
}

/* The assessed cell of the printed cell on the report's line of section,
 * row and output (measured: pass or fail), or null. */
const AssessCell* FindCell(const AssessRun* a, AssessSection section, int line, const char* row, const char* output)
{
    const AssessCell* c = a ? PlotAssessedCell(*a, section, line, row, output) : nullptr;
    return c && c->verdict != ASSESS_NOT_MEASURED ? c : nullptr;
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
    default:
        p.nominal = SVG_UTF8("не срабатывает");
        p.band = SVG_UTF8("прочерк");
        break;
    }
    if (c->hasLower)
        p.lower = Number(c->lower, s);
    if (c->hasUpper)
        p.upper = Number(c->upper, s);
    if (c->hasDeviation) {
        /* Hundredths of a percent, with its sign. */
        const int64_t d = c->deviation;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%lld.%02lld", d < 0 ? "-" : d > 0 ? "+" : "",
                      static_cast<long long>((d < 0 ? -d : d) / 100), static_cast<long long>((d < 0 ? -d : d) % 100));
        p.deviation = buf;
    }
    if (c->verdict == ASSESS_FAIL)
        p.note = Utf8FromCp1251(AssessReasonText(c->reason));
    return p;
}

/* An exact number at scale decimals without the zeros after the first
 * keep decimals ("10.000" at keep 0 is "10", "0.050000" at keep 3 is
 * "0.050"). */
std::string Trimmed(int64_t value, int scale, int keep)
{
    std::string text = Number(value, scale);
    const size_t point = text.find('.');
    if (point == std::string::npos)
        return text;
    size_t end = text.size();
    while (end > point + 1 + keep && text[end - 1] == '0')
        end--;
    if (end == point + 1)
        end = point;
    return text.substr(0, end);
}

/* The nominal file's default band as the page prints it: "±10 % или
 * ±0.050 В (большее)", or one of the parts. */
std::string ToleranceText(const NominalTolerance& t)
{
    std::string rel, abs;
    if (t.relative >= 0)
        rel = std::string(SVG_UTF8("±")) + Trimmed(t.relative, 3, 0) + " %";
    if (t.absolute >= 0)
        abs = std::string(SVG_UTF8("±")) + Trimmed(t.absolute, 6, 3) + SVG_UTF8(" В");
    if (!rel.empty() && !abs.empty())
        return rel + SVG_UTF8(" или ") + abs + SVG_UTF8(" (большее)");
    if (rel.empty() && abs.empty())
        return SVG_UTF8("не задан");
    return rel + abs;
}

void FillFacts(ProtocolPage* page, const ReportRun& run, const ProtocolRunFacts* facts)
{
    const char* const notRecorded = SVG_UTF8("не записано");
    if (facts) {
        static const char* const names[3] = {"Ue", "Ue50", "Uu50"};
        for (int k = 0; k < 3; k++)
            page->calibration += std::string(k ? ", " : "") + names[k] + " = " +
                                 (facts->calibration[k] ? Utf8FromCp1251(facts->calibration[k]) : std::string());
        page->amplifier = facts->amplifier ? SVG_UTF8("включён (высоковольтный режим)") : SVG_UTF8("не включён");
    } else {
        page->calibration = std::string(notRecorded) + SVG_UTF8(" (отчёт их не хранит)");
        page->amplifier = std::string(notRecorded) + SVG_UTF8(" (отчёт его не хранит)");
    }
    page->recording = run.hasTiming ? Utf8FromCp1251(run.recording)
                                    : std::string(SVG_UTF8("нет (этап времени работы не выполнялся)"));
    /* A recording not analysed, or not whole: its times are no measurement. */
    if (run.hasTiming && !run.timingNote.empty())
        page->recording += SVG_UTF8(" — ") + Utf8FromCp1251(run.timingNote);
}

/* The reason of a cell the nominal assesses but the run did not measure
 * (UTF-8), or "". */
std::string MissingText(const AssessRun* a, AssessSection section, int line, const char* row, const char* output)
{
    const AssessCell* c = a ? PlotAssessedCell(*a, section, line, row, output) : nullptr;
    return c && c->verdict == ASSESS_NOT_MEASURED ? Utf8FromCp1251(AssessReasonText(c->reason)) : std::string();
}

void FillPage(ProtocolPage* page, const ReportRun& run, const Nominal* nominal, const AssessRun* a,
              const char* sourceName, const ProtocolRunFacts* facts)
{
    page->number = Utf8FromCp1251(run.number);
    page->type = nominal ? nominal->type : std::string();
    page->date = run.date;
    page->time = run.start;
    page->source = sourceName;
    page->nominalName = nominal ? ProtocolFileName(nominal->path.c_str()) : std::string();
    page->tolerance = nominal ? ToleranceText(nominal->tolerance) : std::string();
    FillFacts(page, run, facts);
    page->assessed = a != nullptr;
    page->pass = a && a->verdict == ASSESS_PASS;
    page->incomplete = a && a->verdict == ASSESS_INCOMPLETE;
    page->simulated = run.simulated;
    /* A run in another unit's archive: its page is of the number its report
     * gives, and says in which unit's archive it stood (a number typed
     * wrong, or the wrong archive, shows here). */
    if (run.otherUnit)
        page->archive = SVG_UTF8("файл назван для ТЕЛВ № ") + Utf8FromCp1251(run.archiveUnit) +
                        SVG_UTF8(", а эта проверка в отчёте - ТЕЛВ № ") + Utf8FromCp1251(run.number) +
                        SVG_UTF8(" (другого блока)");
    page->stopped = run.stopStage != 0;
    if (a) {
        std::vector<std::string> reasons;
        AssessIncompleteReasons(*a, &reasons);
        for (const std::string& r : reasons)
            page->notMeasured.push_back(Utf8FromCp1251(r));
    }
    page->cellsAssessed = a ? a->assessed : 0;
    page->cellsOut = a ? a->outOfBand : 0;
    page->cellsMissing = a ? a->notMeasured : 0;

    char row[32], text[32];
    for (const ReportRow& r : run.rows) {
        ProtocolRow out;
        std::snprintf(row, sizeof row, "%d", static_cast<int>(r.frequency));
        out.name = std::string(row) + SVG_UTF8(" Гц");
        for (int o = 0; o < REPORT_OUTPUTS; o++)
        {
            out.cells.push_back(Cell(ReportVoltText(text, r.cells[o]),
                                     FindCell(a, ASSESS_CHARACTERISTIC, r.line, row, reportOutputNames[o])));
            out.cells.back().missing = MissingText(a, ASSESS_CHARACTERISTIC, r.line, row, reportOutputNames[o]);
        }
        page->characteristic.push_back(out);
    }
    for (const ReportThreshold& t : run.thresholds) {
        ProtocolRow out;
        std::snprintf(row, sizeof row, "%d", static_cast<int>(t.frequency));
        out.name = *t.name ? std::string(t.name) + " (" + row + SVG_UTF8(" Гц)") : std::string(row) + SVG_UTF8(" Гц");
        out.cells.push_back(Cell(ReportVoltText(text, t.cell), *t.name ? FindCell(a, ASSESS_THRESHOLD, t.line, t.name, nullptr)
                                                                         : nullptr));
        out.cells.back().missing = *t.name ? MissingText(a, ASSESS_THRESHOLD, t.line, t.name, nullptr)
                                           : a ? Utf8FromCp1251(AssessReasonText(ASSESS_NOT_IDENTIFIED)) : std::string();
        page->thresholds.push_back(out);
    }
    for (int k = 0; run.hasTiming && k < REPORT_TIMINGS; k++) {
        ProtocolRow out;
        out.name = reportTimingNames[k];
        out.cells.push_back(Cell(ReportTimeText(text, run.timing[k]),
                                 FindCell(a, ASSESS_TIMING, run.timingLine, reportTimingNames[k], nullptr)));
        out.cells.back().missing = MissingText(a, ASSESS_TIMING, run.timingLine, reportTimingNames[k], nullptr);
        page->timing.push_back(out);
    }
    std::vector<ReportRun> one(1, run);
    PlotReportSvg(one, 0, nominal, kPictureMm, &page->picture, a);
}

/* The reports of the file that the pages leave out, one line each. */
void SkippedLines(const std::vector<ReportFlaw>& flaws, std::vector<std::string>* out)
{
    char buf[256];
    for (const ReportFlaw& f : flaws) {
        /* A report read and only told (glued, of the same start, of another
         * unit) has its page. */
        if (!ReportFlawSkips(f.kind) && f.kind != REPORT_FLAW_DUPLICATE)
            continue;
        if (f.kind == REPORT_FLAW_DUPLICATE)
            std::snprintf(buf, sizeof buf, SVG_UTF8("запись со строки %d повторяет запись со строки %d: учтена один раз"),
                          f.line, f.at);
        else if (f.kind == REPORT_FLAW_STRAY)
            std::snprintf(buf, sizeof buf, SVG_UTF8("строки со строки %d не прочитаны: не текст или часть записи без заголовка"),
                          f.line);
        else
            std::snprintf(buf, sizeof buf, SVG_UTF8("запись со строки %d не прочитана: %s (строка %d)"), f.line,
                          f.kind == REPORT_FLAW_CUT ? SVG_UTF8("обрезана") : SVG_UTF8("повреждена"), f.at);
        out->push_back(buf);
    }
}

}  // namespace

namespace {

/* The protocol of runs[first..], handed out piece by piece (the document's
 * start with the first page, each page, its end) to put(context, piece),
 * which returns 0 to stop. Returns what put returned last. */
int ProtocolPieces(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, const char* sourceName,
                   const ProtocolRunFacts* facts, const std::vector<ReportFlaw>* flaws, int* outcome,
                   const AssessRun* assessments, int (*put)(void* context, const std::string& piece), void* context)
{
    if (outcome)
        *outcome = 0;
    int ok = 1;
    Svg html;
    const std::string title = std::string(SVG_UTF8("Протокол проверки ТЕЛВ № ")) +
                              (first < runs.size() ? Utf8FromCp1251(runs[first].number) : std::string());
    ProtocolBegin(&html, title.c_str());
    AssessRun own;
    for (size_t i = first; i <= runs.size() && ok; i++) {
        if (i < runs.size()) {
            /* Each run assessed once (or as given), for its page, its
             * picture and the outcome. */
            const AssessRun* assessment = nominal ? (assessments ? &assessments[i] : &own) : nullptr;
            if (nominal) {
                if (!assessments)
                    AssessReport(*nominal, runs[i], &own);
                if (outcome && assessment->verdict == ASSESS_FAIL)
                    *outcome = 3;
                else if (outcome && assessment->verdict == ASSESS_INCOMPLETE && *outcome == 0)
                    *outcome = 4;
            }
            ProtocolPage page;
            FillPage(&page, runs[i], nominal, assessment, sourceName, facts);
            if (i == first && flaws)
                SkippedLines(*flaws, &page.skipped);
            ProtocolAppendPage(&html, page);
        } else {
            ProtocolEnd(&html);
        }
        ok = put(context, html.text);
        html.text.clear();
    }
    return ok;
}

int PutToFile(void* context, const std::string& piece)
{
    return WriteFilePut(static_cast<FILE*>(context), piece.data(), piece.size());
}

int PutToText(void* context, const std::string& piece)
{
    *static_cast<std::string*>(context) += piece;
    return 1;
}

}  // namespace

int ProtocolWriteRuns(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal,
                      const char* sourceName, const ProtocolRunFacts* facts, const char* outPath,
                      const std::vector<ReportFlaw>* flaws, int* outcome, const AssessRun* assessments)
{
    /* Page by page into the file, so that an archive's protocol never
     * needs more memory than one page. */
    FILE* f = WriteFileOpen(outPath);
    if (!f) {
        if (outcome)
            *outcome = 0;
        return 0;
    }
    const int ok = ProtocolPieces(runs, first, nominal, sourceName, facts, flaws, outcome, assessments, PutToFile, f);
    return WriteFileCommit(f, outPath, ok);
}

void ProtocolRunsHtml(const std::vector<ReportRun>& runs, size_t first, const Nominal* nominal, const char* sourceName,
                      const ProtocolRunFacts* facts, const std::vector<ReportFlaw>* flaws, std::string* out,
                      int* outcome, const AssessRun* assessments)
{
    out->clear();
    ProtocolPieces(runs, first, nominal, sourceName, facts, flaws, outcome, assessments, PutToText, out);
}
