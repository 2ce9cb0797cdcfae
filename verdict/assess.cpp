/* assess.cpp: the band rule on exact decimals and the assessment of a run
 * against its nominal file, with the reasons of its cells. */
#include "verdict/assess.h"

#include <cstdlib>
#include <cstring>

#include "run/sweep.h"

namespace {

/* ---------------------------------------------------------------------------
 * Exact decimals
 * ------------------------------------------------------------------------- */

/* The percent's scale: thousandths of a percent, so relative / 100000 is
 * the fraction of the nominal. */
const int64_t kPercentScale = 100000;

/* Floor and ceiling of a / b for b > 0. */
int64_t FloorDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    const int64_t q = a / b;
    return (a % b != 0 && a > 0) ? q + 1 : q;
}

int64_t Abs64(int64_t v)
{
    return v < 0 ? -v : v;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * The assessment
 * ------------------------------------------------------------------------- */

const char* AssessReasonText(AssessReason reason)
{
    switch (reason) {
    case ASSESS_IN_BAND: return "в допуске";
    case ASSESS_BELOW: return "ниже допуска";
    case ASSESS_ABOVE: return "выше допуска";
    case ASSESS_NOT_TRIPPED: return "не сработал";
    case ASSESS_TRIPPED: return "сработал";
    case ASSESS_NO_TRIP: return "нет срабатывания";
    case ASSESS_MISSING: return "не измерено";
    case ASSESS_CUT: return "не измерено (прервано)";
    case ASSESS_NOT_IDENTIFIED: return "не опознан";
    case ASSESS_SHORT_RECORDING: return "не измерено (запись неполная)";
    }
    return "";
}

char* AssessNumberText(char* out, int64_t value, int scale)
{
    /* Digits from the right, then the sign. */
    char buf[32];
    int n = 0;
    uint64_t a = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    for (int k = 0; k < scale; k++) {
        buf[n++] = static_cast<char>('0' + a % 10);
        a /= 10;
    }
    if (scale > 0)
        buf[n++] = '.';
    do {
        buf[n++] = static_cast<char>('0' + a % 10);
        a /= 10;
    } while (a);
    int o = 0;
    if (value < 0)
        out[o++] = '-';
    while (n > 0)
        out[o++] = buf[--n];
    out[o] = '\0';
    return out;
}

void AssessValue(const NominalValue& field, int scale, int present, int64_t measured, AssessCell* cell)
{
    cell->scale = scale;
    cell->kind = field.kind;
    cell->hasMeasured = present;
    cell->measured = present ? measured : 0;
    cell->hasNominal = cell->hasLower = cell->hasUpper = cell->hasDeviation = 0;
    cell->nominal = cell->lower = cell->upper = cell->deviation = 0;
    cell->nominalLine = field.line;
    switch (field.kind) {
    case NOMINAL_SKIP:
    case NOMINAL_NONE:
        break;
    case NOMINAL_BAND: {
        /* In units of 1/100000 of the printed resolution, exactly. */
        const int64_t n = field.value;
        const int64_t rel = field.tolerance.relative >= 0 ? Abs64(n) * field.tolerance.relative : -1;
        const int64_t abs =
            field.tolerance.absolute >= 0 ? field.tolerance.absolute * NominalPower10(scale - 1) : -1;
        int64_t band = rel > abs ? rel : abs;
        if (band < 0)
            band = 0;
        cell->hasNominal = 1;
        cell->nominal = n;
        cell->hasLower = cell->hasUpper = 1;
        cell->lower = CeilDiv(n * kPercentScale - band, kPercentScale);
        cell->upper = FloorDiv(n * kPercentScale + band, kPercentScale);
        if (scale == 6 && cell->lower < 0 && n >= 0)
            cell->lower = 0;  /* no time is negative: the band is clamped at 0 s */
        break;
    }
    case NOMINAL_AT_MOST:
        cell->hasUpper = 1;
        cell->upper = field.value;
        break;
    case NOMINAL_AT_LEAST:
        cell->hasLower = 1;
        cell->lower = field.value;
        break;
    }
    if (field.kind == NOMINAL_NONE) {
        cell->verdict = present ? ASSESS_FAIL : ASSESS_PASS;
        cell->reason = present ? ASSESS_TRIPPED : ASSESS_NO_TRIP;
        return;
    }
    if (!present) {
        cell->verdict = ASSESS_FAIL;
        cell->reason = ASSESS_NOT_TRIPPED;
        return;
    }
    if (cell->hasNominal && cell->nominal != 0 && Abs64(measured - cell->nominal) < 100000000000000LL) {
        /* Rounded half away from zero. */
        const int64_t num = (measured - cell->nominal) * 10000;
        const int64_t den = Abs64(cell->nominal);
        const int64_t q = (Abs64(num) * 2 + den) / (2 * den);
        cell->hasDeviation = 1;
        cell->deviation = num < 0 ? -q : q;
    }
    if (cell->hasLower && measured < cell->lower) {
        cell->verdict = ASSESS_FAIL;
        cell->reason = ASSESS_BELOW;
    } else if (cell->hasUpper && measured > cell->upper) {
        cell->verdict = ASSESS_FAIL;
        cell->reason = ASSESS_ABOVE;
    } else {
        cell->verdict = ASSESS_PASS;
        cell->reason = ASSESS_IN_BAND;
    }
}

int AssessCellStage(const AssessCell& cell)
{
    if (cell.section == ASSESS_TIMING)
        return 6;
    if (cell.section == ASSESS_THRESHOLD)
        return std::strcmp(cell.row, "6-50") == 0 ? 5 : 4;
    const int32_t f = static_cast<int32_t>(std::atoi(cell.row));
    return f == 50 ? 1 : f < 1000 ? 2 : 3;
}

const char* AssessVerdictText(AssessVerdict verdict)
{
    return verdict == ASSESS_PASS ? "ГОДЕН" : verdict == ASSESS_FAIL ? "НЕ ГОДЕН" : "ПРОВЕРКА НЕПОЛНАЯ";
}

const char* AssessVerdictJson(AssessVerdict verdict)
{
    return verdict == ASSESS_PASS ? "pass" : verdict == ASSESS_FAIL ? "fail" : "incomplete";
}

namespace {

/* The stage (1 to 3) of a characteristic row's frequency. */
int RowStage(int32_t frequency)
{
    return frequency == 50 ? 1 : frequency < 1000 ? 2 : 3;
}

/* How the report holds a cell: found 0 for a row it lacks (why says
 * which reason), cut 1 for a dash that the stop left. */
struct Holding {
    int found;
    int present;
    int64_t measured;
    int reportLine;
    int cut;
    AssessReason why;
};

void AddCell(AssessRun* out, const Nominal& nominal, AssessSection section, const char* row, const char* output,
             const NominalValue& field, const Holding& h)
{
    if (field.kind == NOMINAL_SKIP)
        return;
    AssessCell cell;
    std::memset(&cell, 0, sizeof cell);
    cell.section = section;
    std::snprintf(cell.row, sizeof cell.row, "%s", row);
    cell.output = output;
    const int measured = h.found && !(h.cut && !h.present);
    AssessValue(field, AssessScale(section), h.found && h.present, h.measured, &cell);
    /* The line the cell stands on, also for one not measured there (section
     * 3's times of a recording not analysed): the pictures find each cell's
     * verdict by its line. */
    cell.reportLine = h.reportLine;
    if (!measured) {
        cell.hasMeasured = 0;
        cell.hasDeviation = 0;
        cell.verdict = ASSESS_NOT_MEASURED;
        cell.reason = h.found ? ASSESS_CUT : h.why;
        out->notMeasured++;
        if (nominal.stages == 0 || (nominal.stages & (1u << (AssessCellStage(cell) - 1))))
            out->notMeasuredRequired++;
    } else {
        out->assessed++;
        if (cell.verdict == ASSESS_FAIL) {
            out->outOfBand++;
            out->verdict = ASSESS_FAIL;
        }
    }
    out->cells.push_back(cell);
}

/* 1 when a stop cut a dash of stage (1 to 5) in a row that is the stage's
 * last (last 1) or not. */
int CutByStop(const ReportRun& run, int stage, int last)
{
    if (run.stopStage < 1 || run.stopStage > 5 || stage > 5)
        return 0;
    return stage > run.stopStage || (stage == run.stopStage && last);
}

}  // namespace

std::atomic<long> assessReportCalls;

void AssessReport(const Nominal& nominal, const ReportRun& run, AssessRun* out)
{
    assessReportCalls++;
    out->cells.clear();
    out->verdict = ASSESS_PASS;
    out->assessed = out->outOfBand = out->notMeasured = out->notMeasuredRequired = 0;
    out->missingStages = 0;
    out->stopped = run.stopStage != 0;
    out->simulated = run.simulated;

    /* The last row of each characteristic stage in the report: the one a
     * stop may have cut. */
    const ReportRow* lastOfStage[4] = {nullptr, nullptr, nullptr, nullptr};
    unsigned shown = 0;  /* the stages the report shows */
    for (const ReportRow& r : run.rows) {
        lastOfStage[RowStage(r.frequency)] = &r;
        shown |= 1u << (RowStage(r.frequency) - 1);
    }
    int unnamed = 0;
    for (const ReportThreshold& t : run.thresholds) {
        if (std::strcmp(t.name, "12-50") == 0)
            shown |= 1u << 3;
        else if (std::strcmp(t.name, "6-50") == 0)
            shown |= 1u << 4;
        else
            unnamed = 1;
    }
    if (run.hasTiming)
        shown |= 1u << 5;
    out->missingStages = nominal.stages & ~shown;

    for (const NominalRow& row : nominal.rows) {
        const ReportRow* found = nullptr;
        for (const ReportRow& r : run.rows)
            if (r.frequency == row.frequency) {
                found = &r;
                break;
            }
        char name[12];
        std::snprintf(name, sizeof name, "%d", static_cast<int>(row.frequency));
        const int stage = RowStage(row.frequency);
        const int cut = found && CutByStop(run, stage, found == lastOfStage[stage]);
        for (int o = 0; o < REPORT_OUTPUTS; o++) {
            const Holding h = {found != nullptr, found && found->cells[o].present, found ? found->cells[o].milli : 0,
                               found ? found->line : 0, cut, ASSESS_MISSING};
            AddCell(out, nominal, ASSESS_CHARACTERISTIC, name, reportOutputNames[o], row.cells[o], h);
        }
    }
    for (int k = 0; k < 2; k++) {
        const ReportThreshold* found = nullptr;
        for (const ReportThreshold& t : run.thresholds)
            if (std::strcmp(t.name, nominalThresholdNames[k]) == 0) {
                found = &t;
                break;
            }
        const Holding h = {found != nullptr, found && found->cell.present, found ? found->cell.milli : 0,
                           found ? found->line : 0, found && CutByStop(run, 4 + k, 1),
                           unnamed ? ASSESS_NOT_IDENTIFIED : ASSESS_MISSING};
        AddCell(out, nominal, ASSESS_THRESHOLD, nominalThresholdNames[k], "3Uo", nominal.thresholds[k], h);
    }
    /* Only the analysis of a whole recording measured its times: section
     * 3's mark says when the recording was not analysed or not whole. */
    const int timed = run.hasTiming && run.timingMark == REPORT_TIMING_WHOLE;
    const AssessReason untimed = run.timingMark == REPORT_TIMING_SHORT ? ASSESS_SHORT_RECORDING : ASSESS_MISSING;
    for (int k = 0; k < REPORT_TIMINGS; k++) {
        const Holding h = {timed, run.timing[k].present, run.timing[k].micro, run.hasTiming ? run.timingLine : 0, 0,
                           untimed};
        AddCell(out, nominal, ASSESS_TIMING, reportTimingNames[k], "t", nominal.timing[k], h);
    }
    if (out->verdict != ASSESS_FAIL &&
        (out->assessed == 0 || out->stopped || out->missingStages || out->notMeasuredRequired))
        out->verdict = ASSESS_INCOMPLETE;
}

/* ---------------------------------------------------------------------------
 * Printing
 * ------------------------------------------------------------------------- */

void AssessIncompleteReasons(const AssessRun& assessment, std::vector<std::string>* out)
{
    out->clear();
    if (assessment.stopped)
        out->push_back("проверка прервана оператором");
    for (int st = 1; st <= 6; st++)
        if (assessment.missingStages & (1u << (st - 1))) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "этап %d не выполнен", st);
            out->push_back(buf);
        }
    if (assessment.assessed == 0)
        out->push_back("ни одна величина не оценена");
    /* The cells not measured: "50 Гц: 3Io-, 3Uo-" for some outputs of a
     * row, "150 Гц" for all four, "12-50 В", "OVZ1"; items in a row with
     * the same reason share one line: "150 Гц, 251 Гц (не измерено)". */
    struct Item {
        std::string label;
        AssessReason reason;
    };
    std::vector<Item> items;
    const std::vector<AssessCell>& cells = assessment.cells;
    for (size_t i = 0; i < cells.size(); i++) {
        const AssessCell& c = cells[i];
        if (c.verdict != ASSESS_NOT_MEASURED)
            continue;
        if (c.section != ASSESS_CHARACTERISTIC) {
            items.push_back(Item{std::string(c.row) + (c.section == ASSESS_THRESHOLD ? " В" : ""), c.reason});
            continue;
        }
        /* The row's cells not measured with this reason, and whether they
         * are all of its assessed outputs. */
        std::string outputs;
        int all = 1;
        size_t j = i;
        for (; j < cells.size() && cells[j].section == ASSESS_CHARACTERISTIC && std::strcmp(cells[j].row, c.row) == 0;
             j++) {
            if (cells[j].verdict == ASSESS_NOT_MEASURED && cells[j].reason == c.reason)
                outputs += std::string(outputs.empty() ? "" : ", ") + cells[j].output;
            else
                all = 0;
        }
        std::string label = std::string(c.row) + " Гц";
        if (!all)
            label += ": " + outputs;
        items.push_back(Item{label, c.reason});
        /* Skip the cells taken; others of the row (another reason) follow. */
        for (size_t k = i + 1; k < j; k++)
            if (cells[k].verdict == ASSESS_NOT_MEASURED && cells[k].reason != c.reason) {
                std::string more;
                for (size_t m = k; m < j; m++)
                    if (cells[m].verdict == ASSESS_NOT_MEASURED && cells[m].reason == cells[k].reason)
                        more += std::string(more.empty() ? "" : ", ") + cells[m].output;
                items.push_back(Item{std::string(c.row) + " Гц: " + more, cells[k].reason});
                break;
            }
        i = j - 1;
    }
    for (size_t i = 0; i < items.size();) {
        std::string line = items[i].label;
        size_t j = i + 1;
        for (; j < items.size() && items[j].reason == items[i].reason; j++)
            line += "; " + items[j].label;
        out->push_back(line + " (" + AssessReasonText(items[i].reason) + ")");
        i = j;
    }
}
