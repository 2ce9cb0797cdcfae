/* nominal_make.cpp: a nominal file made from the reports of a reference
 * unit (nominal_make.h): each cell's median over the runs that measured
 * it, counted as the assessment counts them, in the file's own layout with
 * its comments. */
#include "verdict/nominal_make.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "common/translated.h"

namespace {

/* ---------------------------------------------------------------------------
 * nominal: the medians
 * ------------------------------------------------------------------------- */

/* One cell over the runs: the values of those that measured it, and how
 * many showed its row without a value. */
struct CellValues {
    std::vector<int64_t> values;
    int shown = 0;    /* runs whose report has the cell's row */
    int failed = 0;   /* a dash in a row measured in full: the output did not trip */
    int cut = 0;      /* a dash the operator's stop left */
    int other = 0;    /* not measured for another reason the assessment gives */
};

/* The field's text: "-" for no value, else the median. */
std::string FieldText(CellValues* c, int scale)
{
    if (c->values.empty())
        return "-";
    std::sort(c->values.begin(), c->values.end());
    char buf[32];
    return AssessNumberText(buf, c->values[(c->values.size() - 1) / 2], scale);
}

/* Why a cell shown in some run has no value, for the user: "did not trip
 * in 2 runs, cut by the operator's stop in 1 run". */
std::string WhyNoValue(const CellValues& c)
{
    std::string why;
    const auto part = [&why](int count, const char* one, const char* many) {
        if (!count)
            return;
        char buf[256];
        std::snprintf(buf, sizeof buf, count == 1 ? _(one) : _(many), count);
        why += (why.empty() ? "" : ", ") + std::string(buf);
    };
    part(c.failed, N_("did not trip in %d run"), N_("did not trip in %d runs"));
    part(c.cut, N_("cut by the operator's stop in %d run"), N_("cut by the operator's stop in %d runs"));
    part(c.other, N_("not measured in %d run"), N_("not measured in %d runs"));
    return why;
}

/* A field that every value meets: the assessment of a run against it says
 * only whether each cell was measured, and how. */
NominalValue AnyValue(void)
{
    NominalValue v;
    v.kind = NOMINAL_AT_LEAST;
    v.value = INT64_MIN / 4;
    v.own = 0;
    v.tolerance = NominalTolerance{-1, -1};
    v.line = 0;
    return v;
}

/* "10%" or "0.050": a tolerance part as the file writes it (at least three
 * decimals for an absolute part, no trailing zeros beyond them). */
std::string PartText(int64_t value, int scale, int keep)
{
    char buf[32];
    std::string s = AssessNumberText(buf, value, scale);
    if (scale > 0) {
        while (static_cast<int>(s.size() - s.find('.') - 1) > keep && s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s;
}

void Line(std::string* out, const std::string& text)
{
    *out += text;
    *out += "\r\n";
}

/* "50" padded to a column, then " = ". */
std::string Key(const char* key, size_t width)
{
    std::string s = key;
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s + " = ";
}

}  // namespace

std::string NominalToleranceText(const Nominal& check)
{
    std::string tolText = PartText(check.tolerance.relative, 3, 0) + "%";
    if (check.tolerance.absolute >= 0)
        tolText += " " + PartText(check.tolerance.absolute, 6, 3);
    if (check.timeAbsolute >= 0)
        tolText += " " + PartText(check.timeAbsolute, 6, 3) + "s";
    return tolText;
}

void NominalMakeText(const std::vector<ReportRun>& runs, const std::vector<std::string>& sources,
                     const std::string& tolText, NominalMade* made)
{
    made->unnamed = 0;
    made->simulated = 0;
    made->otherUnit = 0;
    made->failed.assign(runs.size(), std::string());
    made->leftOut.clear();
    /* The rows: the stage frequencies that some run shows. */
    std::vector<int32_t> frequencies;
    for (const ReportRun& r : runs)
        for (const ReportRow& row : r.rows)
            if (NominalIsStageFrequency(row.frequency) &&
                std::find(frequencies.begin(), frequencies.end(), row.frequency) == frequencies.end())
                frequencies.push_back(row.frequency);
    std::sort(frequencies.begin(), frequencies.end());

    /* Every cell assessed against a field any value meets: its cells come
     * in the probe's order, rows by outputs, 12-50, 6-50, then timing. */
    Nominal probe;
    probe.tolerance = NominalTolerance{-1, -1};
    probe.timeAbsolute = -1;
    probe.stages = 0;
    for (int32_t f : frequencies) {
        NominalRow row;
        row.frequency = f;
        row.line = 0;
        for (NominalValue& v : row.cells)
            v = AnyValue();
        probe.rows.push_back(row);
    }
    for (NominalValue& v : probe.thresholds)
        v = AnyValue();
    for (NominalValue& v : probe.timing)
        v = AnyValue();
    const size_t characteristicCells = frequencies.size() * REPORT_OUTPUTS;
    std::vector<CellValues> cells(characteristicCells + 2 + REPORT_TIMINGS);
    /* The user's language (told); code page 1251 (the file's comments). */
    std::vector<std::string> labels(cells.size()), words(cells.size());
    for (size_t i = 0; i < cells.size(); i++) {
        char buf[64];
        if (i < characteristicCells) {
            const int f = static_cast<int>(frequencies[i / REPORT_OUTPUTS]);
            const char* output = reportOutputNames[i % REPORT_OUTPUTS];
            std::snprintf(buf, sizeof buf, _("%d Hz %s"), f, output);
            labels[i] = buf;
            std::snprintf(buf, sizeof buf, "%d Гц %s", f, output);
            words[i] = buf;
        } else if (i < characteristicCells + 2) {
            std::snprintf(buf, sizeof buf, _("%s V"), nominalThresholdNames[i - characteristicCells]);
            labels[i] = buf;
            words[i] = std::string(nominalThresholdNames[i - characteristicCells]) + " В";
        } else {
            labels[i] = words[i] = reportTimingNames[i - characteristicCells - 2];
        }
    }
    std::vector<std::string> failedWords(runs.size());
    AssessRun a;
    for (size_t r = 0; r < runs.size(); r++) {
        made->simulated += runs[r].simulated != 0;
        made->otherUnit += runs[r].otherUnit != 0;
        AssessReport(probe, runs[r], &a);
        for (size_t i = 0; i < a.cells.size() && i < cells.size(); i++) {
            const AssessCell& c = a.cells[i];
            CellValues* v = &cells[i];
            if (c.verdict == ASSESS_NOT_MEASURED && c.reason == ASSESS_NOT_IDENTIFIED) {
                made->unnamed = 1;
                continue;
            }
            if (c.verdict == ASSESS_NOT_MEASURED && c.reason == ASSESS_MISSING)
                continue;
            v->shown++;
            if (c.verdict == ASSESS_PASS) {
                v->values.push_back(c.measured);
            } else if (c.verdict == ASSESS_FAIL) {
                v->failed++;
                made->failed[r] += (made->failed[r].empty() ? "" : ", ") + labels[i];
                failedWords[r] += (failedWords[r].empty() ? "" : ", ") + words[i];
            } else if (c.reason == ASSESS_CUT) {
                v->cut++;
            } else {
                v->other++;
            }
        }
    }
    /* The cells the file writes: the rows some run shows, a threshold some
     * run names, [timing] when some run timed; and those written "-"
     * because no run measured them. */
    int timed = 0;
    for (const ReportRun& r : runs)
        timed |= r.hasTiming;
    std::vector<int> written(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); i++)
        written[i] = i < characteristicCells ? 1 : i < characteristicCells + 2 ? cells[i].shown > 0 : timed;
    std::string leftOutWords;
    for (size_t i = 0; i < cells.size(); i++) {
        if (!written[i] || !cells[i].values.empty())
            continue;
        made->leftOut.push_back(labels[i] + " (" + WhyNoValue(cells[i]) + ")");
        leftOutWords += (leftOutWords.empty() ? "" : ", ") + words[i];
    }

    std::string text;
    char buf[160];
    Line(&text, "; Номинальная характеристика типа ТЕЛВ (telvbench nominal): медианы проверок");
    std::snprintf(buf, sizeof buf, "; эталонного блока, %d.", static_cast<int>(runs.size()));
    Line(&text, std::string(buf) + " Отредактируйте тип и допуски; \"-\" - не оценивать,");
    Line(&text, "; none - выход не должен сработать; значение ±N% или ±N - свой допуск, <=N, >=N - предел.");
    if (made->simulated) {
        if (made->simulated == static_cast<int>(runs.size()))
            std::snprintf(buf, sizeof buf, "; ВНИМАНИЕ: все проверки (%d) - на симулированном стенде [симуляция],",
                          made->simulated);
        else
            std::snprintf(buf, sizeof buf, "; ВНИМАНИЕ: %d из %d проверок - на симулированном стенде [симуляция],",
                          made->simulated, static_cast<int>(runs.size()));
        Line(&text, buf);
        Line(&text, "; а не реального блока: их значения - не характеристика блока.");
    }
    if (made->otherUnit) {
        if (made->otherUnit == static_cast<int>(runs.size()))
            std::snprintf(buf, sizeof buf, "; ВНИМАНИЕ: все проверки (%d) - другого блока, чем назван их архив "
                          "(telv-N.txt),", made->otherUnit);
        else
            std::snprintf(buf, sizeof buf, "; ВНИМАНИЕ: %d из %d проверок - другого блока, чем назван их архив "
                          "(telv-N.txt),", made->otherUnit, static_cast<int>(runs.size()));
        Line(&text, buf);
        Line(&text, "; но учтены как эталонные: убедитесь, что это проверки эталонного блока.");
    }
    if (!leftOutWords.empty())
        Line(&text, "; Не измерены ни в одной проверке (\"-\", не оцениваются): " + leftOutWords + ".");
    const size_t shown = std::min<size_t>(sources.size(), 20);
    for (size_t i = 0; i < shown; i++) {
        std::string source = sources[i];
        if (i < runs.size()) {
            if (runs[i].simulated)
                source += " [симуляция]";
            if (runs[i].otherUnit)
                source += " (другой блок: архив назван для № " + runs[i].archiveUnit + ")";
            if (runs[i].stopStage)
                source += " (прервана оператором)";
            if (!failedWords[i].empty())
                source += "; не сработал: " + failedWords[i];
        }
        Line(&text, source);
    }
    if (sources.size() > shown) {
        std::snprintf(buf, sizeof buf, ";   ... и ещё %d", static_cast<int>(sources.size() - shown));
        Line(&text, buf);
    }
    Line(&text, "");
    Line(&text, "[unit]");
    Line(&text, "type = ТЕЛВ                    ; название типа, печатается в протоколе");
    Line(&text, Key("tolerance", 9) + tolText + "          ; допуск по умолчанию: больший из его частей");
    Line(&text, ";   N% - относительная часть (знак % обязателен), затем абсолютная в вольтах (0.050)");
    Line(&text, ";   для напряжений и в секундах с буквой s (0.005s) для [timing]; без неё время - по N%");
    Line(&text, ";stages = 1-6                  ; этапы полной проверки (без строки - все оцениваемые ячейки)");
    Line(&text, "");
    Line(&text, "[characteristic]               ; Гц = 3Io+ 3Io- 3Uo+ 3Uo-  (вольты, амплитуда), ровно четыре поля");
    for (size_t f = 0; f < frequencies.size(); f++) {
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(frequencies[f]));
        std::string row = Key(buf, 5);
        for (int o = 0; o < REPORT_OUTPUTS; o++)
            row += (o ? " " : "") + FieldText(&cells[f * REPORT_OUTPUTS + o], 3);
        Line(&text, row);
    }
    Line(&text, "");
    Line(&text, "[threshold]                    ; строки 3Uo раздела 2 (вольты, действующее)");
    for (int k = 0; k < 2; k++)
        if (written[characteristicCells + k])
            Line(&text, Key(nominalThresholdNames[k], 5) + FieldText(&cells[characteristicCells + k], 3));
    if (timed) {
        Line(&text, "");
        Line(&text, "[timing]                       ; раздел 3 (секунды; нижняя граница не ниже 0)");
        for (int k = 0; k < REPORT_TIMINGS; k++)
            Line(&text, Key(reportTimingNames[k], 9) + FieldText(&cells[characteristicCells + 2 + k], 6));
    }

    made->utf8 = "\xEF\xBB\xBF" + Utf8FromCp1251(text);   /* with a byte order mark */
}

void NominalDropRepeats(const char* path, std::vector<ReportRun>* some, NominalSeen* seen,
                        std::vector<NominalRepeat>* repeats)
{
    size_t kept = 0;
    for (size_t i = 0; i < some->size(); i++) {
        ReportRun& r = (*some)[i];
        const auto same = seen->where.find(r.digest);
        if (same != seen->where.end()) {
            repeats->push_back(NominalRepeat{r.firstLine, same->second});
            continue;
        }
        seen->where.emplace(r.digest, std::string(path) + ":" + std::to_string(r.firstLine));
        if (kept != i)
            (*some)[kept] = std::move(r);
        kept++;
    }
    some->resize(kept);
}
