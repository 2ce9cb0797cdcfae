/* cli_verdict_print.cpp: the verdict of a run for the terminal - its
 * table, the reports a file's reader skipped, a nominal file's refusal -
 * and as JSON. */
#include "cli/cli_verdict_print.h"

#include <cstdio>
#include <cstring>

#include "common/json.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/os.h"

namespace {

// Formats value through AssessNumberText and appends the text it returns. The scale is the number
// of decimal places the integer carries: 41 at scale 2 reads 0.41, and scale 0 gives a plain whole
// number.
void AppendNumber(std::string* s, int64_t value, int scale)
{
    char buf[32];
    *s += AssessNumberText(buf, value, scale);
}

/* Deviation in hundredths of a percent as "+0.41", "-12.00", "0.00". */
void AppendDeviation(std::string* s, int64_t d)
{
    // A negative number brings its own minus sign and zero stays unsigned, so only a positive
    // value needs a sign added here.
    if (d > 0)
        s->push_back('+');
    AppendNumber(s, d, 2);
}

// Fills *s with spaces up to an absolute length, so a caller adds the offset at which its line
// begins. A text that already reaches the column still gets one space, which keeps neighbouring
// fields apart at the cost of shifting that line. Lengths are bytes, which match characters only
// while the text is still in code page 1251.
void Pad(std::string* s, size_t column)
{
    if (s->size() < column)
        s->append(column - s->size(), ' ');
    else
        s->push_back(' ');
}

// Writes null when has is 0, so a reader can tell an absent value from a real zero.
void JsonNumber(std::string* out, int has, int64_t value, int scale)
{
    if (!has) {
        *out += "null";
        return;
    }
    AppendNumber(out, value, scale);
}

void AppendInt(std::string* out, int64_t value)
{
    AppendNumber(out, value, 0);
}

/* The reasons as JSON strings, converted once. */
const std::string& ReasonJson(AssessReason reason)
{
    // The table is indexed by the reason itself and sized by ASSESS_SHORT_RECORDING, so that must
    // stay the highest reason value. Being static, the entries outlive the call and can be
    // returned by reference.
    static std::string texts[ASSESS_SHORT_RECORDING + 1];
    std::string& t = texts[reason];
    // A converted entry holds at least its two quotes, so an empty string can only mean that this
    // reason was not converted yet.
    if (t.empty())
        JsonAppendCp1251(&t, AssessReasonText(reason));
    return t;
}

/* Writes a code page 1251 text in the terminal's encoding, as the report
 * is printed. */
void WriteTerminal(FILE* out, const std::string& cp1251)
{
    // One code page 1251 character takes at most three bytes in UTF-8 (the № sign does), plus one
    // byte for the terminator: 10 characters get 31 bytes.
    std::string converted(cp1251.size() * 3 + 1, '\0');
    Cp1251ToTerminal(&converted[0], converted.size(), cp1251.c_str(), OsTerminalCodePage());
    std::fputs(converted.c_str(), out);
}

/* A code page 1251 text in the terminal's encoding. */
std::string TerminalOfCp1251(const std::string& cp1251)
{
    std::string converted(cp1251.size() * 3 + 1, '\0');
    Cp1251ToTerminal(&converted[0], converted.size(), cp1251.c_str(), OsTerminalCodePage());
    // Returning through c_str() cuts the string at its terminator; returning the buffer itself
    // would carry the unused zero bytes along.
    return converted.c_str();
}

// Appends the reasons as " first; second": the leading space parts them from the caller's colon,
// and the later ones are joined by semicolons.
void AppendIncompleteReasons(std::string* text, const AssessRun& assessment)
{
    std::vector<std::string> reasons;
    AssessIncompleteReasons(assessment, &reasons);
    const char* sep = " ";
    for (const std::string& r : reasons) {
        *text += sep;
        *text += r;
        sep = "; ";
    }
}

}  // namespace

// Collects the heading, the rows and the totals in one code page 1251 string and converts it only
// at the end, because the column padding counts bytes.
void AssessPrintTable(FILE* out, const ReportRun& run, const AssessRun& assessment)
{
    std::string text = "ТЕЛВ № " + run.number + ", проверка " + run.date + " " + run.start + " (строка ";
    AppendInt(&text, run.firstLine);
    text += ")";
    if (assessment.simulated)
        text += ", симуляция";
    if (assessment.stopped)
        text += ", прервана оператором";
    text += "\n";
    // Offsets from the start of a line for the second to the eighth column; the first begins at 0.
    // The titles and the rows share them, so a width changed here moves both.
    static const size_t columns[] = {10, 17, 29, 41, 53, 65, 76};
    static const char* const titles[] = {"Строка", "Выход", "Измерено", "Номинал", "Нижняя", "Верхняя",
                                         "Откл., %", "Оценка"};
    size_t start = text.size();
    for (int k = 0; k < 8; k++) {
        if (k)
            Pad(&text, start + columns[k - 1]);
        text += titles[k];
    }
    text += '\n';
    for (const AssessCell& c : assessment.cells) {
        // Taken anew for each row, since Pad measures the whole text gathered so far and not just
        // the current line.
        start = text.size();
        text += c.row;
        if (c.section == ASSESS_CHARACTERISTIC)
            text += " Гц";
        Pad(&text, start + columns[0]);
        text += c.output;
        Pad(&text, start + columns[1]);
        /* A number the cell has at its scale, or what stands for none. */
        const auto number = [&](int has, int64_t value, const char* none) {
            if (has)
                AppendNumber(&text, value, c.scale);
            else
                text += none;
        };
        number(c.hasMeasured, c.measured, "-");
        Pad(&text, start + columns[2]);
        // Without a nominal value the column shows the kind of limit instead: none, at most, or
        // otherwise at least.
        number(c.hasNominal, c.nominal, c.kind == NOMINAL_NONE ? "нет" : c.kind == NOMINAL_AT_MOST ? "<=" : ">=");
        Pad(&text, start + columns[3]);
        number(c.hasLower, c.lower, "-");
        Pad(&text, start + columns[4]);
        number(c.hasUpper, c.upper, "-");
        Pad(&text, start + columns[5]);
        if (c.hasDeviation)
            AppendDeviation(&text, c.deviation);
        else
            text += "-";
        Pad(&text, start + columns[6]);
        // Each mark is two characters wide, blank for a cell that neither passed nor failed, so
        // the reasons line up.
        text += c.verdict == ASSESS_PASS ? "+ " : c.verdict == ASSESS_FAIL ? "X " : "  ";
        text += AssessReasonText(c.reason);
        text += '\n';
    }
    text += std::string("Итог: ") + AssessVerdictText(assessment.verdict) + " (оценено ";
    AppendInt(&text, assessment.assessed);
    text += ", вне допуска ";
    AppendInt(&text, assessment.outOfBand);
    text += ", не измерено ";
    AppendInt(&text, assessment.notMeasured);
    text += ")\n";
    if (assessment.verdict == ASSESS_INCOMPLETE) {
        text += "Не проверено:";
        AppendIncompleteReasons(&text, assessment);
        text += "\n";
    }
    WriteTerminal(out, text);
}

// Sorts the flaws into three groups and prints them as one sentence of counts and line numbers;
// nothing is printed when no group has an entry.
void AssessPrintFlaws(FILE* out, const std::vector<ReportFlaw>& flaws)
{
    /* The lines of each kind: skipped reports, stray lines, repetitions. */
    static const char* const kinds[] = {"отчётов", "фрагментов вне отчётов", "повторов (учтены один раз)"};
    std::vector<int> lines[3];
    for (const ReportFlaw& f : flaws)
        if (f.kind == REPORT_FLAW_DUPLICATE || ReportFlawSkips(f.kind))  /* the told-only ones: their runs are read */
            lines[f.kind == REPORT_FLAW_DUPLICATE ? 2 : f.kind == REPORT_FLAW_STRAY ? 1 : 0].push_back(f.line);
    std::string text;
    for (int k = 0; k < 3; k++) {
        if (lines[k].empty())
            continue;
        // The text is still empty only before the first group that has entries, so that group
        // opens the sentence and later ones follow a semicolon.
        text += text.empty() ? "Пропущено в файле: " : "; ";
        text += kinds[k];
        text += " - ";
        AppendInt(&text, static_cast<int64_t>(lines[k].size()));
        text += lines[k].size() == 1 ? " (строка " : " (строки ";
        // At most ten line numbers are listed, while the count before them is complete: 12 flaws
        // show as 12, ten numbers and an ellipsis.
        for (size_t i = 0; i < lines[k].size() && i < 10; i++) {
            if (i)
                text += ", ";
            AppendInt(&text, lines[k][i]);
        }
        if (lines[k].size() > 10)
            text += ", ...";
        text += ")";
    }
    if (text.empty())
        return;
    WriteTerminal(out, "\n" + text + "; причины - в сообщениях\n");
}

// The refusal's wording is translated here, while TerminalOfCp1251 is handed on for the words
// quoted from the file, so the two are not converted alike.
std::string NominalWhyForTerminal(const Nominal& nominal)
{
    return NominalRefusalText(_(nominal.refusal.what), nominal.refusal, TerminalOfCp1251);
}

std::string NominalErrorForTerminal(const Nominal& nominal, const std::string& error, const char* name)
{
    /* The refusal in parts: its words in the user's language, the file's
     * own words it quotes in the terminal's encoding. */
    if (*nominal.refusal.what) {
        const std::string why = NominalWhyForTerminal(nominal);
        if (!nominal.refusal.line)
            return std::string(name) + ": " + why;
        // The 64 extra bytes are for the translated format's own words and the line number;
        // snprintf cuts anything longer.
        std::string text(why.size() + 64, '\0');
        std::snprintf(&text[0], text.size(), _("line %d: %s"), nominal.refusal.line, why.c_str());
        return std::string(name) + ": " + text.c_str();
    }
    const size_t n = std::strlen(name);
    // When the error begins with the file's name, those bytes are kept unconverted and only the
    // rest is taken as code page 1251. An error shorter than the name simply does not match, and
    // all of it is converted.
    const size_t keep = error.compare(0, n, name) == 0 ? n : 0;
    const std::string rest = error.substr(keep);
    std::string converted(rest.size() * 3 + 1, '\0');
    Cp1251ToTerminal(&converted[0], converted.size(), rest.c_str(), OsTerminalCodePage());
    return error.substr(0, keep) + converted.c_str();
}

// Builds the whole object in memory and writes it once, without the terminal conversion the table
// goes through and without a final newline.
void AssessPrintJson(FILE* out, const ReportRun& run, const AssessRun& assessment)
{
    std::string text = "{\"device\": ";
    JsonAppendCp1251(&text, run.number.c_str());
    text += ", \"date\": ";
    JsonAppendCp1251(&text, run.date.c_str());
    text += ", \"time\": ";
    JsonAppendCp1251(&text, run.start.c_str());
    text += ", \"line\": ";
    AppendInt(&text, run.firstLine);
    text += assessment.simulated ? ", \"simulated\": true" : ", \"simulated\": false";
    text += assessment.stopped ? ", \"stopped\": true" : ", \"stopped\": false";
    text += ", \"verdict\": \"";
    text += AssessVerdictJson(assessment.verdict);
    text += "\", \"assessed\": ";
    AppendInt(&text, assessment.assessed);
    text += ", \"outOfBand\": ";
    AppendInt(&text, assessment.outOfBand);
    text += ", \"notMeasured\": ";
    AppendInt(&text, assessment.notMeasured);
    text += ", \"missingStages\": [";
    // Bit st - 1 stands for stage st, so a mask of 5 gives [1, 3]. The counter n only decides
    // whether a comma is due.
    for (int st = 1, n = 0; st <= 6; st++)
        if (assessment.missingStages & (1u << (st - 1))) {
            text += n++ ? ", " : "";
            AppendInt(&text, st);
        }
    /* A cell's object up to its own members: where it stands. */
    const auto cellHead = [&text](const AssessCell& c) {
        text += "{\"section\": \"";
        text += AssessSectionName(c.section);
        text += "\", \"row\": \"";
        text += c.row;
        text += "\", \"output\": \"";
        text += c.output;
        text += "\"";
    };
    text += "], \"cells\": [";
    const char* sep = "";
    for (const AssessCell& c : assessment.cells) {
        // Unmeasured cells are left for the second list, which is why any verdict but a pass can
        // be written as a fail below.
        if (c.verdict == ASSESS_NOT_MEASURED)
            continue;
        text += sep;
        cellHead(c);
        text += ", \"measured\": ";
        JsonNumber(&text, c.hasMeasured, c.measured, c.scale);
        text += ", \"nominal\": ";
        JsonNumber(&text, c.hasNominal, c.nominal, c.scale);
        text += ", \"lower\": ";
        JsonNumber(&text, c.hasLower, c.lower, c.scale);
        text += ", \"upper\": ";
        JsonNumber(&text, c.hasUpper, c.upper, c.scale);
        text += ", \"deviation\": ";
        // The deviation is in hundredths of a percent whatever the cell's own scale, hence the
        // fixed 2.
        JsonNumber(&text, c.hasDeviation, c.deviation, 2);
        text += c.verdict == ASSESS_PASS ? ", \"verdict\": \"pass\", \"reason\": " : ", \"verdict\": \"fail\", \"reason\": ";
        text += ReasonJson(c.reason);
        text += '}';
        sep = ", ";
    }
    text += "], \"notMeasuredCells\": [";
    // Reset so that the second list does not open with a comma left over from the first.
    sep = "";
    for (const AssessCell& c : assessment.cells) {
        if (c.verdict != ASSESS_NOT_MEASURED)
            continue;
        text += sep;
        cellHead(c);
        text += ", \"reason\": ";
        text += ReasonJson(c.reason);
        text += '}';
        sep = ", ";
    }
    text += "]}";
    std::fwrite(text.data(), 1, text.size(), out);
}
