/* protocol_page.cpp: the printable protocol's HTML - the print stylesheet
 * (A4 portrait, 15 mm margins, system fonts, row groups kept whole) and one
 * run's page. A verdict is told by a word and a sign (✔ / ✘ / ?) as well as
 * by its colour (green, red, amber for an incomplete check), so that a
 * black-and-white print keeps it. */
#include "pictures/protocol_page.h"

#include <cstdio>

#include "resources/version.h"

namespace {

// Turns a filled ProtocolPage into HTML text appended to one Svg buffer. ProtocolBegin empties the
// buffer and writes the head with the stylesheet below, ProtocolAppendPage adds one run's section,
// and ProtocolEnd closes the document, so they are called in that order. A page is its Header,
// Characteristic, picture, the two smaller tables and Closing, written top to bottom. Nothing is
// kept between calls except the buffer, so ProtocolPieces can hand out and clear the text after
// each page. Class names tie the markup to this stylesheet.
const char kStyle[] =
    "@page { size: A4 portrait; margin: 15mm; }\n"
    "* { box-sizing: border-box; }\n"
    "html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
    "body { margin: 0; color: #000; background: #fff; font-family: \"DejaVu Sans\", \"Liberation Sans\", "
    "Arial, \"Helvetica Neue\", Helvetica, sans-serif; font-size: 8.5pt; line-height: 1.25; }\n"
    "section.page { width: 180mm; break-after: page; page-break-after: always; }\n"
    "section.page:last-of-type { break-after: auto; page-break-after: auto; }\n"
    "header { border-bottom: 0.6mm solid #000; padding-bottom: 2mm; margin-bottom: 2mm; }\n"
    "header .title { display: flex; justify-content: space-between; align-items: center; gap: 4mm; "
    "margin-bottom: 1mm; }\n"
    "h1 { font-size: 15pt; margin: 0; }\n"
    "h2 { font-size: 10.5pt; margin: 3mm 0 1.2mm 0; break-after: avoid; page-break-after: avoid; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "thead { display: table-header-group; }\n"
    "tbody, tr, figure, .closing { break-inside: avoid; page-break-inside: avoid; }\n"
    "th, td { border: 0.25mm solid #666; padding: 0.5mm 1.2mm; vertical-align: top; }\n"
    "th { background: #eee; font-weight: bold; text-align: center; }\n"
    "td { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }\n"
    "td.name { text-align: left; font-weight: bold; }\n"
    "table.characteristic { font-size: 7.5pt; }\n"
    "table.characteristic th, table.characteristic td { padding: 0.4mm 0.8mm; }\n"
    "td.norm { color: #333; }\n"
    "td.norm small, td small { display: block; font-size: 7pt; color: #555; }\n"
    "td.pass { color: #005a00; }\n"
    "td.fail { color: #b00000; background: #fde4e4; font-weight: bold; }\n"
    "table.meta { width: auto; }\n"
    "table.meta td { border: none; padding: 0.2mm 3mm 0.2mm 0; text-align: left; }\n"
    "table.meta.long td + td { white-space: normal; overflow-wrap: anywhere; }\n"
    "table.meta.long span.part { white-space: nowrap; }\n"
    "table.meta td:nth-child(odd) { color: #444; white-space: nowrap; }\n"
    ".badge { flex: none; font-size: 20pt; font-weight: bold; border: 0.8mm solid; padding: 1.5mm 4mm; white-space: nowrap; }\n"
    ".pass .sign, .badge.pass, .verdict.pass { color: #005a00; }\n"
    ".badge.fail, .verdict.fail { color: #b00000; }\n"
    ".badge.incomplete, .verdict.incomplete { color: #b36b00; }\n"
    ".badge-simulated { display: block; font-size: 10pt; text-align: center; }\n"
    "ul.not-measured { margin: 0 0 3mm 0; padding-left: 6mm; color: #b36b00; }\n"
    ".simulated { font-size: 10.5pt; font-weight: bold; text-align: center; color: #b36b00; border: 0.8mm dashed; "
    "padding: 0.5mm; margin-bottom: 1.5mm; }\n"
    "td.missing { color: #b36b00; }\n"
    "figure { margin: 2mm 0 0 0; }\n"
    "figure svg { display: block; width: 180mm; height: auto; max-height: 80mm; margin: 0 auto; }\n"
    "p.note { margin: 1mm 0; color: #333; }\n"
    ".pair { display: flex; gap: 6mm; align-items: flex-start; }\n"
    ".pair > div { flex: 2 1 0; }\n"
    ".pair > div + div { flex: 3 1 0; }\n"
    ".closing { margin-top: 3mm; }\n"
    ".verdict { font-size: 28pt; font-weight: bold; text-align: center; border: 1mm solid; padding: 2mm; "
    "margin: 2mm 0 3mm 0; letter-spacing: 0.05em; }\n"
    ".counts { text-align: center; margin-bottom: 4mm; }\n"
    "table.sign-lines { border-collapse: separate; border-spacing: 4mm 0; margin-left: -4mm; }\n"
    "table.sign-lines td { border: none; text-align: left; padding: 5mm 2mm 0 0; vertical-align: bottom; }\n"
    "table.sign-lines .line { border-bottom: 0.3mm solid #000; width: 50mm; }\n"
    "table.sign-lines .hint { font-size: 6.5pt; color: #555; padding-top: 0.5mm; text-align: center; }\n"
    "footer { margin-top: 2mm; font-size: 7pt; color: #555; border-top: 0.25mm solid #999; padding-top: 1mm; }\n";

const char* const kPassSign = SVG_UTF8("✔");
const char* const kFailSign = SVG_UTF8("✘");
const char* const kIncompleteSign = SVG_UTF8("?");

/* The class, sign and words of a page's verdict. */
const char* VerdictClass(const ProtocolPage& p)
{
    // With both flags unset the answer is "fail", and a page without an assessment has both unset,
    // so Header and Closing ask only when p.assessed is set. The sign and the words test the flags
    // in this same order; a change to one of the three must be made in all, or colour and wording
    // would disagree.
    return p.pass ? "pass" : p.incomplete ? "incomplete" : "fail";
}

const char* VerdictSign(const ProtocolPage& p)
{
    return p.pass ? kPassSign : p.incomplete ? kIncompleteSign : kFailSign;
}

// Closing prints these words on one line. Header's badge spells the incomplete case itself, with a
// line break inside, so a new wording has to be changed there too.
const char* VerdictWords(const ProtocolPage& p)
{
    return p.pass ? SVG_UTF8("ГОДЕН") : p.incomplete ? SVG_UTF8("ПРОВЕРКА НЕПОЛНАЯ") : SVG_UTF8("НЕ ГОДЕН");
}

// Variable texts go through here and not into SvgAppend as its format, where a percent sign in
// them would be read as a conversion. The text is passed as a C string and so ends at its first
// zero byte.
void Text(Svg* html, const std::string& utf8)
{
    SvgAppendText(html, utf8.c_str());
}

/* A text of the long facts, which may wrap. A path (one with a separator,
 * / or \) wraps only after a separator (<wbr>): each folder's and the
 * file's name is kept whole on its line (span.part), its blanks and
 * hyphens too. */
void TextPath(Svg* html, const std::string& utf8)
{
    // Without a separator the text goes out plain and wraps at its blanks, as the sentence for a
    // run without a timing stage does. An empty text ends here as well.
    if (utf8.find_first_of("/\\") == std::string::npos) {
        Text(html, utf8);
        return;
    }
    size_t from = 0;
    while (from < utf8.size()) {
        const size_t at = utf8.find_first_of("/\\", from);
        // The separator stays with the name before it: "a/b.wav" gives the parts "a/" and "b.wav".
        // Both separators are ASCII, and no byte of a longer UTF-8 character equals them, so the
        // cut cannot split a character. Each part holds at least one byte, so the loop comes to an
        // end.
        const size_t end = at == std::string::npos ? utf8.size() : at + 1;
        SvgAppend(html, "<span class=\"part\">");
        Text(html, utf8.substr(from, end - from));
        // A break is offered only between parts. A text that ends in a separator gets none after
        // its last part.
        SvgAppend(html, end < utf8.size() ? "</span><wbr>" : "</span>");
        from = end;
    }
}

/* A measured cell: the value with the verdict's sign, or the value alone
 * when it is not assessed. */
void MeasuredCell(Svg* html, const ProtocolCell& c)
{
    // Two cases share this branch: no assessment exists for the cell, or the nominal asks for a
    // value the run did not measure. Only the second has a reason in c.missing, and it turns the
    // cell amber with the reason in small type under the value.
    if (!c.assessed) {
        SvgAppend(html, "<td class=\"measured%s\">", c.missing.empty() ? "" : " missing");
        Text(html, c.measured);
        if (!c.missing.empty()) {
            SvgAppend(html, "<small>");
            Text(html, c.missing);
            SvgAppend(html, "</small>");
        }
    } else {
        // The same word serves as the class of the td, which sets the colour and the red
        // background of a failure. FillPage's Cell gives a note only to a failed cell, so a passed
        // one stays a single line.
        SvgAppend(html, "<td class=\"measured %s\"><span class=\"sign\">%s</span> ", c.pass ? "pass" : "fail",
                  c.pass ? kPassSign : kFailSign);
        Text(html, c.measured);
        if (!c.note.empty()) {
            SvgAppend(html, "<small>");
            Text(html, c.note);
            SvgAppend(html, "</small>");
        }
    }
    SvgAppend(html, "</td>");
}

/* The header: the title with the verdict's badge, then what the run was -
 * the unit, the date, the nominal file, the calibration, the amplifier,
 * the recording. */
void Header(Svg* html, const ProtocolPage& p)
{
    SvgAppend(html, "<header>\n<div class=\"title\">\n<h1>%s", SVG_UTF8("Протокол проверки ТЕЛВ № "));
    Text(html, p.number);
    SvgAppend(html, "</h1>\n");
    /* The incomplete check's two words on two lines: the badge keeps the
     * others' size within the header. */
    /* A run of the simulated bench says so inside the badge as well, in
     * smaller type under the verdict: the badge alone never passes for the
     * verdict of a real unit. */
    if (p.assessed)
        SvgAppend(html, "<div class=\"badge %s\">%s %s%s</div>\n", VerdictClass(p), VerdictSign(p),
                  p.pass || !p.incomplete ? VerdictWords(p) : SVG_UTF8("ПРОВЕРКА<br>НЕПОЛНАЯ"),
                  p.simulated ? SVG_UTF8("<span class=\"badge-simulated\">(симуляция)</span>") : "");
    SvgAppend(html, "</div>\n");
    const std::string program = std::string("telvbench ") + TELV_VERSION_TEXT;
    // The start time is joined on only when there is one, so that no dangling comma is printed
    // after the date.
    const std::string date = p.date + (p.time.empty() ? std::string() : SVG_UTF8(", начало ") + p.time);
    /* Two facts a line in the first table; the long ones (file names, a
     * path) one a line in the second, where they may wrap. */
    const struct {
        // The entries point at the strings of p and at the two locals above, so those must outlive
        // the loops below. A null label2 marks a long fact, which takes a line of its own; value2
        // is null together with it.
        const char* label;
        const std::string* value;
        const char* label2;
        const std::string* value2;
    } lines[] = {
        {SVG_UTF8("Заводской номер"), &p.number, SVG_UTF8("Дата проверки"), &date},
        {SVG_UTF8("Тип"), &p.type, SVG_UTF8("Допуск"), &p.tolerance},
        {SVG_UTF8("Калибровка"), &p.calibration, SVG_UTF8("Усилитель ВН"), &p.amplifier},
        {SVG_UTF8("Номинальная характеристика"), &p.nominalName, nullptr, nullptr},
        {SVG_UTF8("Запись этапа времени"), &p.recording, nullptr, nullptr},
        {SVG_UTF8("Архив"), &p.archive, nullptr, nullptr},
        {SVG_UTF8("Программа"), &program, nullptr, nullptr},
    };
    // The first pass writes the two-fact lines, the second the long ones, both from the same list.
    for (int pass = 0; pass < 2; pass++) {
        SvgAppend(html, "<table class=\"meta%s\">\n", pass ? " long" : "");
        for (const auto& line : lines) {
            // Skips the lines that belong to the other table: those with a second label in the
            // second pass, those without one in the first.
            if ((line.label2 != nullptr) == (pass == 1))
                continue;
            // value2 is tested before it is followed, since the long facts have none.
            const int first = !line.value->empty(), second = line.value2 && !line.value2->empty();
            // A line with nothing to tell is dropped whole. Without a nominal both the type and
            // the tolerance are empty, so their line disappears, and the archive line shows only
            // for a run found in another unit's archive.
            if (!first && !second)
                continue;
            SvgAppend(html, "<tr>");
            for (int k = 0; k < (pass ? 1 : 2); k++) {
                const int shown = k ? second : first;
                // When just one of the two facts is empty, its label and value cells are still
                // written, but blank, so that the other fact keeps its column.
                SvgAppend(html, "<td>%s</td><td>", shown ? (k ? line.label2 : line.label) : "");
                if (shown && pass)
                    TextPath(html, *line.value);
                else if (shown)
                    Text(html, k ? *line.value2 : *line.value);
                SvgAppend(html, "</td>");
            }
            SvgAppend(html, "</tr>\n");
        }
        SvgAppend(html, "</table>\n");
    }
    SvgAppend(html, "</header>\n");
}

// A row's cells are matched to these titles by position alone. FillPage adds them in the order of
// reportOutputNames, so the two lists have to keep the same order and length.
const char* const kOutputs[4] = {"3Io+", "3Io-", "3Uo+", "3Uo-"};

void Characteristic(Svg* html, const ProtocolPage& p)
{
    SvgAppend(html, "<h2>%s</h2>\n", SVG_UTF8("1. Характеристика чувствительности ВЧС (U амплитудное, В)"));
    if (p.characteristic.empty()) {
        SvgAppend(html, "<p class=\"note\">%s</p>\n", SVG_UTF8("В отчёте нет характеристики."));
        return;
    }
    // With an assessment the head has two rows: the frequency title spans both, and each output
    // title spans its measured and nominal columns, nine columns in all. Without one there is a
    // single row of five columns and no spans.
    SvgAppend(html, "<table class=\"cells characteristic\">\n<thead>\n<tr><th%s>%s</th>",
              p.assessed ? " rowspan=\"2\"" : "", SVG_UTF8("Частота"));
    for (const char* name : kOutputs)
        SvgAppend(html, "<th%s>%s</th>", p.assessed ? " colspan=\"2\"" : "", name);
    SvgAppend(html, "</tr>\n");
    if (p.assessed) {
        SvgAppend(html, "<tr>");
        for (int o = 0; o < 4; o++)
            SvgAppend(html, "<th>%s</th><th>%s</th>", SVG_UTF8("измерено"), SVG_UTF8("норма, допуск"));
        SvgAppend(html, "</tr>\n");
    }
    SvgAppend(html, "</thead>\n");
    // Each row is a tbody of its own, which the stylesheet keeps from being split between two
    // sheets.
    for (const ProtocolRow& row : p.characteristic) {
        SvgAppend(html, "<tbody><tr><td class=\"name\">");
        Text(html, row.name);
        SvgAppend(html, "</td>");
        for (const ProtocolCell& c : row.cells) {
            MeasuredCell(html, c);
            // Without an assessment the head has no nominal column, so the row must not have the
            // cell either.
            if (!p.assessed)
                continue;
            SvgAppend(html, "<td class=\"norm\">");
            if (c.assessed) {
                Text(html, c.nominal);
                SvgAppend(html, "<small>");
                Text(html, c.band);
                SvgAppend(html, "</small>");
            } else {
                // On an assessed page a cell may still have no verdict, for example when it was
                // not measured. The dash fills its nominal column, so that the cells after it do
                // not shift to the left.
                SvgAppend(html, "%s", SVG_UTF8("—"));
            }
            SvgAppend(html, "</td>");
        }
        SvgAppend(html, "</tr></tbody>\n");
    }
    SvgAppend(html, "</table>\n");
}

/* A table of one-cell rows: the thresholds or the timing results. */
void OneCellTable(Svg* html, const ProtocolPage& p, const std::vector<ProtocolRow>& rows, const char* nameTitle,
                  const char* unit)
{
    SvgAppend(html, "<table class=\"cells\">\n<thead><tr><th>%s</th><th>%s, %s</th>", nameTitle,
              SVG_UTF8("Измерено"), unit);
    if (p.assessed)
        SvgAppend(html, "<th>%s</th><th>%s</th><th>%s</th><th>%s</th>", SVG_UTF8("Номинал"),
                  SVG_UTF8("Нижняя граница"), SVG_UTF8("Верхняя граница"), SVG_UTF8("Отклонение, %"));
    SvgAppend(html, "</tr></thead>\n");
    for (const ProtocolRow& row : rows) {
        SvgAppend(html, "<tbody><tr><td class=\"name\">");
        Text(html, row.name);
        SvgAppend(html, "</td>");
        // Every row needs at least one cell here; FillPage gives threshold and timing rows exactly
        // one.
        const ProtocolCell& c = row.cells[0];
        MeasuredCell(html, c);
        if (p.assessed) {
            // The order is that of the four titles in the head. A limit or deviation the
            // assessment does not have is left empty by FillPage's Cell and printed as a dash, as
            // are all four values of a cell without a verdict.
            for (const std::string* s : {&c.nominal, &c.lower, &c.upper, &c.deviation}) {
                SvgAppend(html, "<td class=\"norm\">");
                Text(html, c.assessed && !s->empty() ? *s : std::string(SVG_UTF8("—")));
                SvgAppend(html, "</td>");
            }
        }
        SvgAppend(html, "</tr></tbody>\n");
    }
    SvgAppend(html, "</table>\n");
}

/* The same without a nominal, the rows in two halves side by side (name,
 * measured, name, measured): the page of a run without a nominal on one
 * sheet. */
void HalvedTable(Svg* html, const std::vector<ProtocolRow>& rows, const char* nameTitle, const char* unit)
{
    SvgAppend(html, "<table class=\"cells halved\">\n<thead><tr>");
    for (int k = 0; k < 2; k++)
        SvgAppend(html, "<th>%s</th><th>%s, %s</th>", nameTitle, SVG_UTF8("Измерено"), unit);
    SvgAppend(html, "</tr></thead>\n");
    // Rounded up, so that the left half takes the odd row. Five rows give half = 3 and the lines
    // (0, 3), (1, 4) and (2, none): the results read down the left half, then down the right.
    const size_t half = (rows.size() + 1) / 2;
    for (size_t i = 0; i < half; i++) {
        SvgAppend(html, "<tbody><tr>");
        for (size_t j : {i, i + half}) {
            // Only the right index can run past the end, as i stays below half. Two blank cells
            // then complete the line's four columns.
            if (j >= rows.size()) {
                SvgAppend(html, "<td></td><td></td>");
                continue;
            }
            SvgAppend(html, "<td class=\"name\">");
            Text(html, rows[j].name);
            SvgAppend(html, "</td>");
            MeasuredCell(html, rows[j].cells[0]);
        }
        SvgAppend(html, "</tr></tbody>\n");
    }
    SvgAppend(html, "</table>\n");
}

void Closing(Svg* html, const ProtocolPage& p)
{
    SvgAppend(html, "<div class=\"closing\">\n");
    if (p.assessed) {
        SvgAppend(html, "<div class=\"verdict %s\">%s %s: %s%s</div>\n", VerdictClass(p), VerdictSign(p),
                  SVG_UTF8("Заключение"), VerdictWords(p), p.simulated ? SVG_UTF8(" (симуляция)") : "");
        // FillPage may collect reasons for a failed run too; they are listed only where the
        // verdict itself is that the check is incomplete.
        if (!p.pass && p.incomplete && !p.notMeasured.empty()) {
            SvgAppend(html, "<p class=\"counts\">%s</p>\n<ul class=\"not-measured\">\n",
                      SVG_UTF8("Не проверено (годность не подтверждена):"));
            for (const std::string& line : p.notMeasured) {
                SvgAppend(html, "<li>");
                Text(html, line);
                SvgAppend(html, "</li>\n");
            }
            SvgAppend(html, "</ul>\n");
        }
        // The Cyrillic letters take two bytes each, so the sentence with three numbers of full int
        // length needs about 120 bytes. A longer wording has to be measured against this size in
        // bytes, not in letters.
        char counts[256];
        std::snprintf(counts, sizeof counts,
                      SVG_UTF8("Проверено значений: %d; вне допуска: %d; не измерено: %d."), p.cellsAssessed,
                      p.cellsOut, p.cellsMissing);
        SvgAppend(html, "<p class=\"counts\">%s</p>\n", counts);
    }
    SvgAppend(html, "<table class=\"sign-lines\">\n");
    for (const char* who : {SVG_UTF8("Оператор"), SVG_UTF8("Контролёр ОТК")}) {
        // Each signatory takes two table rows of five cells: the blank lines to write on, and the
        // hints under them. The arguments follow the markup row by row, so the date title, fourth
        // cell of the upper row, comes right after the signatory and before the three hints.
        SvgAppend(html,
                  "<tr><td>%s</td><td class=\"line\"></td><td class=\"line\"></td><td>%s</td>"
                  "<td class=\"line\"></td></tr>\n"
                  "<tr><td></td><td class=\"hint\">%s</td><td class=\"hint\">%s</td><td></td>"
                  "<td class=\"hint\">%s</td></tr>\n",
                  who, SVG_UTF8("Дата"), SVG_UTF8("подпись"), SVG_UTF8("фамилия, инициалы"),
                  SVG_UTF8("дд.мм.гггг"));
    }
    SvgAppend(html, "</table>\n</div>\n");
}

}  // namespace

// Clears whatever the buffer held, so it has to come before the first page. ProtocolPieces hands
// the head out together with that page, or with the closing tags when there are no runs.
void ProtocolBegin(Svg* html, const char* titleUtf8)
{
    html->text.clear();
    SvgAppend(html, "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    SvgAppendText(html, titleUtf8);
    SvgAppend(html, "</title>\n<style>\n");
    // Appended directly because the stylesheet contains percent signs ("width: 100%"), which
    // SvgAppend would take for conversions.
    html->text += kStyle;
    SvgAppend(html, "</style>\n</head>\n<body>\n");
}

void ProtocolAppendPage(Svg* html, const ProtocolPage& p)
{
    SvgAppend(html, "<section class=\"page\">\n");
    if (p.simulated)
        SvgAppend(html, "<div class=\"simulated\">%s</div>\n",
                  SVG_UTF8("СИМУЛЯЦИЯ: отчёт записан симулятором стенда, блок на стенде не проверялся"));
    // Borrows the frame of the simulation notice. The two conditions are independent, so a stopped
    // run of the simulator shows both lines.
    if (p.stopped)
        SvgAppend(html, "<div class=\"simulated\">%s</div>\n", SVG_UTF8("Проверка прервана оператором"));
    Header(html, p);
    Characteristic(html, p);
    if (!p.picture.empty()) {
        SvgAppend(html, "<figure class=\"picture\">\n");
        // The picture is finished markup and goes in as it is, neither as a text nor as a format.
        html->text += p.picture;
        SvgAppend(html, "</figure>\n");
    }
    /* Without a nominal the tables of sections 2 and 3 have two columns:
     * side by side, so that a run's page fits on one sheet. */
    if (!p.assessed)
        SvgAppend(html, "<div class=\"pair\">\n<div>\n");
    SvgAppend(html, "<h2>%s</h2>\n", SVG_UTF8("2. Порог чувствительности по НЧС (U действующее, В)"));
    if (p.thresholds.empty())
        SvgAppend(html, "<p class=\"note\">%s</p>\n", SVG_UTF8("В отчёте нет порогов."));
    else
        OneCellTable(html, p, p.thresholds, SVG_UTF8("Порог"), SVG_UTF8("В"));
    // Closes the left column of the pair and opens the right one. The opening above and the
    // closing after the timing table test the same flag; all three must stay in step, or the div
    // elements would not balance.
    if (!p.assessed)
        SvgAppend(html, "</div>\n<div>\n");
    SvgAppend(html, "<h2>%s</h2>\n", SVG_UTF8("3. Время работы ОВЗ (секунды)"));
    if (p.timing.empty()) {
        SvgAppend(html, "<p class=\"note\">%s</p>\n", SVG_UTF8("В отчёте нет времён работы."));
    } else {
        // The assessed table has six columns and takes the full width. The plain one has two, so
        // its rows are folded into halves to save height beside the thresholds.
        if (p.assessed)
            OneCellTable(html, p, p.timing, SVG_UTF8("Результат"), SVG_UTF8("с"));
        else
            HalvedTable(html, p.timing, SVG_UTF8("Результат"), SVG_UTF8("с"));
    }
    if (!p.assessed)
        SvgAppend(html, "</div>\n</div>\n");
    Closing(html, p);
    // ProtocolPieces fills this list for the first page only, so the left-out reports are told
    // once in the document. The entries are joined by semicolons, with a full stop after the last.
    if (!p.skipped.empty()) {
        SvgAppend(html, "<p class=\"note skipped\">%s", SVG_UTF8("Не вошли в протокол из файла отчёта: "));
        for (size_t i = 0; i < p.skipped.size(); i++) {
            Text(html, p.skipped[i]);
            SvgAppend(html, "%s", i + 1 < p.skipped.size() ? "; " : ".");
        }
        SvgAppend(html, "</p>\n");
    }
    SvgAppend(html, "<footer>");
    SvgAppend(html, "%s", SVG_UTF8("Отчёт: "));
    Text(html, p.source);
    // The section ends here as a direct child of body, next to the other pages. The stylesheet
    // relies on that to find the last one and leave out its page break, which would otherwise
    // print an empty sheet.
    SvgAppend(html, "</footer>\n</section>\n");
}

// Closes the body and html elements that ProtocolBegin opened, so it is called once, after the
// last page.
void ProtocolEnd(Svg* html)
{
    SvgAppend(html, "</body>\n</html>\n");
}
