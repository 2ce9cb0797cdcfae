/* nominal_make.cpp: a nominal file made from the reports of a reference
 * unit (nominal_make.h): each cell's median over the runs that have its
 * row, in the file's own layout with its comments. */
#include "verdict/nominal_make.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/text.h"

namespace {

/* ---------------------------------------------------------------------------
 * nominal: the medians
 * ------------------------------------------------------------------------- */

/* The values of one cell over the runs that have its row. */
struct CellValues {
    std::vector<int64_t> values;
    int dash = 0;  /* 1 when some run shows the dash */
};

void Add(CellValues* c, int present, int64_t value)
{
    if (present)
        c->values.push_back(value);
    else
        c->dash = 1;
}

/* The field's text: "-" for a dash or no value, else the median. */
std::string FieldText(CellValues* c, int scale)
{
    if (c->dash || c->values.empty())
        return "-";
    std::sort(c->values.begin(), c->values.end());
    char buf[32];
    return AssessNumberText(buf, c->values[(c->values.size() - 1) / 2], scale);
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
                     const std::string& tolText, std::string* out, int* unnamed)
{
    *unnamed = 0;
    /* The cells, over the runs that have their rows. */
    std::vector<int32_t> frequencies;
    for (const ReportRun& r : runs)
        for (const ReportRow& row : r.rows)
            if (NominalIsStageFrequency(row.frequency) &&
                std::find(frequencies.begin(), frequencies.end(), row.frequency) == frequencies.end())
                frequencies.push_back(row.frequency);
    std::sort(frequencies.begin(), frequencies.end());
    std::vector<CellValues> characteristic(frequencies.size() * REPORT_OUTPUTS);
    CellValues thresholds[2], timing[REPORT_TIMINGS];
    int timed = 0;
    for (const ReportRun& r : runs) {
        for (const ReportRow& row : r.rows) {
            const size_t f = std::find(frequencies.begin(), frequencies.end(), row.frequency) - frequencies.begin();
            if (f == frequencies.size())
                continue;
            for (int o = 0; o < REPORT_OUTPUTS; o++)
                Add(&characteristic[f * REPORT_OUTPUTS + o], row.cells[o].present, row.cells[o].milli);
        }
        for (const ReportThreshold& t : r.thresholds) {
            int k = std::strcmp(t.name, "12-50") == 0 ? 0 : std::strcmp(t.name, "6-50") == 0 ? 1 : -1;
            if (k < 0)
                *unnamed = 1;
            else
                Add(&thresholds[k], t.cell.present, t.cell.milli);
        }
        if (r.hasTiming) {
            timed++;
            for (int k = 0; k < REPORT_TIMINGS; k++)
                Add(&timing[k], r.timing[k].present, r.timing[k].micro);
        }
    }

    std::string text;
    char buf[128];
    Line(&text, "; Номинальная характеристика типа ТЕЛВ (telvbench nominal): медианы проверок");
    std::snprintf(buf, sizeof buf, "; эталонного блока, %d.", static_cast<int>(runs.size()));
    Line(&text, std::string(buf) + " Отредактируйте тип и допуски; \"-\" - не оценивать,");
    Line(&text, "; none - выход не должен сработать; значение ±N% или ±N - свой допуск, <=N, >=N - предел.");
    const size_t shown = std::min<size_t>(sources.size(), 20);
    for (size_t i = 0; i < shown; i++)
        Line(&text, sources[i]);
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
            row += (o ? " " : "") + FieldText(&characteristic[f * REPORT_OUTPUTS + o], 3);
        Line(&text, row);
    }
    Line(&text, "");
    Line(&text, "[threshold]                    ; строки 3Uo раздела 2 (вольты, действующее)");
    for (int k = 0; k < 2; k++)
        if (!thresholds[k].values.empty() || thresholds[k].dash)
            Line(&text, Key(nominalThresholdNames[k], 5) + FieldText(&thresholds[k], 3));
    if (timed) {
        Line(&text, "");
        Line(&text, "[timing]                       ; раздел 3 (секунды; нижняя граница не ниже 0)");
        for (int k = 0; k < REPORT_TIMINGS; k++)
            Line(&text, Key(reportTimingNames[k], 9) + FieldText(&timing[k], 6));
    }

    std::string utf8(text.size() * 3 + 4, '\0');
    utf8[0] = '\xEF';
    utf8[1] = '\xBB';
    utf8[2] = '\xBF';
    Cp1251ToUtf8(&utf8[3], utf8.size() - 3, text.c_str());
    utf8.resize(std::strlen(utf8.c_str() + 3) + 3);
    out->swap(utf8);
}
