/* site_pages.cpp: the index and the unit pages of the shop's site
 * (site_parts.h). Plain HTML for a screen and for A4 paper, in Russian as
 * the protocol words it; the index's filter box and column sorting are a
 * few lines of script of its own, inline, and the table is whole without
 * them. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "resources/version.h"
#include "site/site_parts.h"

namespace {

// The look of every page SiteBegin starts, carried inline so that a page needs no style file
// beside it. The cell classes pass, fail, incomplete and none are the words SiteVerdictClass
// returns, so a renamed class has to change in both places. In print the table head repeats on
// each sheet, a row is not split between sheets, and the drift picture is held to 235 mm of
// height.
const char kStyle[] =
    "@page { size: A4 portrait; margin: 12mm; }\n"
    "* { box-sizing: border-box; }\n"
    "html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
    "body { margin: 1em; color: #000; background: #fff; font-family: \"DejaVu Sans\", \"Liberation Sans\", "
    "Arial, Helvetica, sans-serif; font-size: 10pt; line-height: 1.3; }\n"
    "@media print { body { margin: 0; font-size: 8.5pt; } .noprint { display: none; }\n"
    "  img.drift { width: auto; max-width: 100%; max-height: 235mm; } p.drift { break-inside: avoid; } }\n"
    "h1 { font-size: 15pt; margin: 0 0 2mm 0; }\n"
    "h2 { font-size: 11pt; margin: 4mm 0 1.5mm 0; break-after: avoid; page-break-after: avoid; }\n"
    "table { border-collapse: collapse; }\n"
    "thead { display: table-header-group; }\n"
    "tr { break-inside: avoid; page-break-inside: avoid; }\n"
    "th, td { border: 1px solid #888; padding: 1px 5px; vertical-align: top; text-align: left; }\n"
    "th { background: #eee; }\n"
    "td.num { text-align: right; font-variant-numeric: tabular-nums; }\n"
    "td.pass, td.fail, td.incomplete { color: #fff; font-weight: bold; white-space: nowrap; }\n"
    "td.pass { background: #005a00; }\n"
    "td.fail { background: #b00000; }\n"
    "td.incomplete { background: #b36b00; }\n"
    "td.none { color: #555; }\n"
    "td.overdue { color: #b00000; font-weight: bold; }\n"
    ".sim { font-weight: normal; font-style: italic; }\n"
    "p.counts { font-size: 11pt; margin: 0 0 3mm 0; }\n"
    "p.counts b { margin-right: 1.5em; }\n"
    "ul.cells { margin: 0; padding-left: 1.2em; }\n"
    "img.drift { display: block; width: 100%; max-width: 186mm; height: auto; border: 1px solid #ccc; }\n"
    "footer { margin-top: 4mm; font-size: 8pt; color: #555; }\n"
    "a { color: #0645ad; }\n";

}  // namespace

/* ---------------------------------------------------------------------------
 * What the pages share
 * ------------------------------------------------------------------------- */

std::string SiteEscape(const std::string& utf8)
{
    // A temporary Svg serves as the buffer, so page text is escaped by the same routine as the
    // text of the pictures. It goes in through c_str() and so ends at its first zero byte.
    Svg s;
    SvgAppendText(&s, utf8.c_str());
    return s.text;
}

std::string SiteUtf8(const std::string& cp1251)
{
    // A byte of code page 1251 becomes at most three bytes of UTF-8: a Cyrillic letter takes two,
    // "№" takes three. The extra byte is for the closing zero, so empty text still has a buffer of
    // one byte.
    std::string utf8(3 * cp1251.size() + 1, '\0');
    Cp1251ToUtf8(&utf8[0], utf8.size(), cp1251.c_str());
    // Cut back to the length written; otherwise the unused zero bytes would go into the page with
    // the text.
    utf8.resize(std::strlen(utf8.c_str()));
    return utf8;
}

std::string SiteEscapeCp1251(const std::string& text)
{
    // The conversion has to come first, since SiteEscape takes UTF-8.
    return SiteEscape(SiteUtf8(text));
}

// Appends to *out and leaves the body element open for the caller's content; SiteEnd closes it.
// The title is taken as plain UTF-8 and escaped here, so a caller must not escape it beforehand,
// or its ampersands would be escaped twice.
void SiteBegin(std::string* out, const std::string& titleUtf8, const char* extraStyle)
{
    *out += "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"generator\" content=\"telvbench pages\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    *out += SiteEscape(titleUtf8);
    *out += "</title>\n<style>\n";
    *out += kStyle;
    // Placed after kStyle, so that a page's own rule wins over a shared one of equal weight. Null
    // adds nothing.
    if (extraStyle)
        *out += extraStyle;
    *out += "</style>\n</head>\n<body>\n";
}

// Has to be the last call on a page, since it closes the body and html elements that SiteBegin
// opened.
void SiteEnd(std::string* out)
{
    *out += "<footer>telvbench " TELV_VERSION_RELEASE "</footer>\n</body>\n</html>\n";
}

const char* SiteVerdictClass(int verdict)
{
    // The default takes the -1 of a run that was not assessed as well as any other value, so the
    // caller can put the result into a class attribute without a check.
    switch (verdict) {
    case ASSESS_PASS:
        return "pass";
    case ASSESS_FAIL:
        return "fail";
    case ASSESS_INCOMPLETE:
        return "incomplete";
    default:
        return "none";
    }
}

std::string SiteVerdictWords(int verdict, int simulated)
{
    // The negative value is sorted out before the cast, because -1 stands for "not assessed" and
    // is not passed to AssessVerdictText, whose code page 1251 text is converted here.
    std::string words = verdict < 0 ? std::string(SVG_UTF8("не оценено"))
                                    : SiteUtf8(AssessVerdictText(static_cast<AssessVerdict>(verdict)));
    // The mark is an HTML element, so the result goes into a page as it is; escaping it again
    // would show the tag as text.
    if (simulated)
        words += std::string(" <span class=\"sim\">") + SVG_UTF8("(симуляция)") + "</span>";
    return words;
}

namespace {

/* "22.12.2026" of "dd.mm.yyyy", escaped: a report's date as it stands. */
std::string DateTime(const ReportRun& r)
{
    // The start time follows the date after a space. This is the text a reader sees in the index,
    // while SortKey gives the same moment in an order that sorts.
    return SiteEscapeCp1251(r.date + " " + r.start);
}

/* "yyyy-mm-dd hh:mm:ss" of a run, the key the index sorts by. */
std::string SortKey(const ReportRun& r)
{
    // Only a ten-character date is taken apart: "22.12.2026" gives "2026-12-22", and comparing
    // such keys as text puts them in order of time. Any other length is left as it stands, since
    // substr would throw on a date shorter than six characters.
    if (r.date.size() != 10)
        return SiteEscapeCp1251(r.date + " " + r.start);
    return SiteEscapeCp1251(r.date.substr(6, 4) + "-" + r.date.substr(3, 2) + "-" + r.date.substr(0, 2) + " " +
                            r.start);
}

/* Days since 1970-01-01 of y-m-d (the proleptic Gregorian calendar). */
long DaysOf(int y, int m, int d)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of the counted year.
    y -= m <= 2;
    // The calendar repeats every 400 years, which are 146097 days. Division in C++ rounds towards
    // zero, so a negative year is shifted by 399 first to round down.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // The day within a year that starts on 1 March, from 0. The fraction 153/5 follows the 31 and
    // 30 day months: 1 April gives (153 * 1 + 2) / 5 = 31.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count of days from 1 March of year 0 to 1970-01-01. For that date era is 4 and
    // doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

/* The date of days since 1970-01-01 as "dd.mm.yyyy". */
std::string DateOfDays(long z)
{
    // The inverse of DaysOf, by the same years that begin in March.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The leap days gone by are taken out before dividing by 365. For 1970-01-01 doe is 135080,
    // and (135080 - 92 + 3 - 0) / 365 gives 369.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long d = doy - (153 * mp + 2) / 5 + 1;
    // Back from months counted from March to calendar months: 0 to 9 become March to December, 10
    // and 11 become January and February. The next line then gives those two months the following
    // year.
    const long m = mp + (mp < 10 ? 3 : -9);
    const long y = yoe + era * 400 + (m <= 2);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02ld.%02ld.%04ld", d, m, y);
    return buf;
}

/* 1 with *days of a report's "dd.mm.yyyy". */
int ReportDays(const std::string& date, long* days)
{
    int d = 0, m = 0, y = 0;
    // The length test refuses one-digit days or trailing text that sscanf alone would accept. The
    // month has to be in range for the arithmetic of DaysOf. *days is left untouched when 0 is
    // returned.
    if (date.size() != 10 || std::sscanf(date.c_str(), "%2d.%2d.%4d", &d, &m, &y) != 3 || m < 1 || m > 12 || d < 1 ||
        d > 31)
        return 0;
    *days = DaysOf(y, m, d);
    return 1;
}

// Today comes year first, "2026-12-22", unlike the day-first date of a report, hence a reader of
// its own. On 0 *days is not written.
int TodayDays(const std::string& today, long* days)
{
    int d = 0, m = 0, y = 0;
    if (std::sscanf(today.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3)
        return 0;
    *days = DaysOf(y, m, d);
    return 1;
}

/* A cell's place in words: "150 Гц 3Uo-", "12-50 В", "OVZ2". */
std::string CellPlace(const AssessCell& c)
{
    // The result is not escaped; SiteUnitPage does that when it puts the place into a list item.
    if (c.section == ASSESS_CHARACTERISTIC)
        return std::string(c.row) + SVG_UTF8(" Гц ") + c.output;
    if (c.section == ASSESS_THRESHOLD)
        return std::string(c.row) + SVG_UTF8(" В");
    return c.row;
}

// Runs as soon as it is read, so it has to stand after the table and the filter box, which it
// finds by the ids units, filter and shown. A row stays visible when its text holds every typed
// word, in any order and any case. A click on a heading sorts ascending, a second one descending;
// aria-sort on the heading remembers which. A cell's data-sort wins over its text, and headings
// with data-type number compare as numbers.
const char kScript[] =
    "<script>\n"
    "(function () {\n"
    "  var table = document.getElementById('units'), body = table.tBodies[0];\n"
    "  var box = document.getElementById('filter'), shown = document.getElementById('shown');\n"
    "  var heads = table.tHead.rows[0].cells;\n"
    "  box.parentNode.parentNode.hidden = false;\n"
    "  function filter() {\n"
    "    var words = box.value.toLowerCase().split(/\\s+/).filter(function (w) { return w; }), n = 0;\n"
    "    for (var i = 0; i < body.rows.length; i++) {\n"
    "      var row = body.rows[i], text = row.textContent.toLowerCase();\n"
    "      var keep = words.every(function (w) { return text.indexOf(w) >= 0; });\n"
    "      row.hidden = !keep;\n"
    "      n += keep;\n"
    "    }\n"
    "    shown.textContent = n + ' \\u0438\\u0437 ' + body.rows.length;\n"
    "  }\n"
    "  function key(row, k) {\n"
    "    var cell = row.cells[k];\n"
    "    return cell.hasAttribute('data-sort') ? cell.getAttribute('data-sort') : cell.textContent;\n"
    "  }\n"
    "  function sort(k) {\n"
    "    var head = heads[k], down = head.getAttribute('aria-sort') === 'ascending';\n"
    "    for (var i = 0; i < heads.length; i++) heads[i].removeAttribute('aria-sort');\n"
    "    head.setAttribute('aria-sort', down ? 'descending' : 'ascending');\n"
    "    var number = head.getAttribute('data-type') === 'number', rows = Array.prototype.slice.call(body.rows);\n"
    "    rows.sort(function (a, b) {\n"
    "      var x = key(a, k), y = key(b, k);\n"
    "      var order = number ? Number(x) - Number(y) : x.localeCompare(y, 'ru', {numeric: true});\n"
    "      return down ? -order : order;\n"
    "    });\n"
    "    for (var j = 0; j < rows.length; j++) body.appendChild(rows[j]);\n"
    "  }\n"
    "  for (var k = 0; k < heads.length; k++) (function (k) {\n"
    "    heads[k].tabIndex = 0;\n"
    "    heads[k].style.cursor = 'pointer';\n"
    "    heads[k].addEventListener('click', function () { sort(k); });\n"
    "    heads[k].addEventListener('keydown', function (e) { if (e.key === 'Enter') sort(k); });\n"
    "  })(k);\n"
    "  box.addEventListener('input', filter);\n"
    "  filter();\n"
    "})();\n"
    "</script>\n";

}  // namespace

/* ---------------------------------------------------------------------------
 * The index
 * ------------------------------------------------------------------------- */

std::string SiteTypeName(const Nominal* nominal)
{
    // No nominal file gives a dash; a nominal file without a type gives its file name. The result
    // is not escaped, so it also suits SiteBegin, which escapes the title itself.
    if (!nominal)
        return SVG_UTF8("—");
    return nominal->type.empty() ? ProtocolFileName(nominal->path.c_str()) : nominal->type;
}

void SiteIndexPage(const std::vector<SiteIndexRow>& rows, const std::vector<Nominal>& nominals,
                   const SiteOptions& options, std::string* out)
{
    // The rows are built into body first, because the totals gathered in the same loop stand above
    // the table in the page.
    long tests = 0, failed = 0, due = 0;
    long today = 0;
    // The due column exists whenever dueDays is positive. When today's date can't be read the
    // column stays, but its cells hold a dash and nothing counts as overdue.
    const int dueKnown = options.dueDays > 0 && TodayDays(options.today, &today);
    std::string body;
    char buf[512];
    for (const SiteIndexRow& r : rows) {
        tests += r.runs;
        // Counts units by their latest verdict: one that failed earlier and has passed since adds
        // nothing.
        failed += r.lastVerdict == ASSESS_FAIL;
        const std::string type = SiteTypeName(r.nominal);
        body += "<tr><td>" + SiteEscape(type) + "</td><td><a href=\"" + r.page + "\">" +
                SiteEscapeCp1251(r.unit->number) + "</a></td>";
        std::snprintf(buf, sizeof buf, "<td class=\"num\">%zu</td>", static_cast<size_t>(r.runs));
        body += buf;
        if (r.last) {
            body += "<td data-sort=\"" + SortKey(r.last->run) + "\">" + DateTime(r.last->run) + "</td><td>" +
                    (r.last->bench.empty() ? std::string(SVG_UTF8("—")) : SiteEscape(r.last->bench)) + "</td>";
            body += std::string("<td class=\"") + SiteVerdictClass(r.lastVerdict) + "\">" +
                    SiteVerdictWords(r.lastVerdict, r.last->run.simulated) + "</td>";
        } else {
            // Three empty cells stand for the date, bench and result. The script sorts by cell
            // position, so every row needs the same number of cells.
            body += "<td></td><td></td><td class=\"none\"></td>";
        }
        // The same condition as for the column's heading below; the two have to agree or the
        // columns shift.
        if (options.dueDays > 0) {
            long last = 0;
            if (r.last && dueKnown && ReportDays(r.last->run.date, &last)) {
                // The last day still in time. With 365 days, a test on 01.03.2026 gives
                // 01.03.2027: the unit is in time on that day and overdue from the next. The day
                // number is also the sort key.
                const long until = last + options.dueDays;
                const int over = until < today;
                due += over;
                std::snprintf(buf, sizeof buf, "<td data-sort=\"%ld\"%s>", until, over ? " class=\"overdue\"" : "");
                body += buf;
                body += (over ? std::string(SVG_UTF8("просрочена с ")) : std::string(SVG_UTF8("до "))) +
                        DateOfDays(until) + "</td>";
            } else {
                // Zero is 1970-01-01 as a day number, so units without a known due date gather at
                // one end of the sorted column.
                body += "<td data-sort=\"0\">" + std::string(SVG_UTF8("—")) + "</td>";
            }
        }
        body += "</tr>\n";
    }
    // Everything so far went into body and the counters; from here the page is written in its
    // final order.
    SiteBegin(out, SVG_UTF8("Проверки ТЕЛВ"), nullptr);
    *out += SVG_UTF8("<h1>Проверки ТЕЛВ</h1>\n");
    std::snprintf(buf, sizeof buf, SVG_UTF8("<p class=\"counts\"><b id=\"count-units\">Блоков: %zu</b> "
                                            "<b id=\"count-tests\">Проверок: %ld</b> "
                                            "<b id=\"count-failed\">НЕ ГОДЕН: %ld</b>"),
                  rows.size(), tests, failed);
    *out += buf;
    if (options.dueDays > 0) {
        std::snprintf(buf, sizeof buf, SVG_UTF8(" <b id=\"count-due\">Просрочено: %ld</b>"), due);
        *out += buf;
    }
    *out += "</p>\n";
    if (options.dueDays > 0) {
        // Shows the day the deadlines were compared with. If it could not be read, the option's
        // own text is shown, escaped.
        std::snprintf(buf, sizeof buf, SVG_UTF8("<p>Срок проверки: %d дн. после последней, на "), options.dueDays);
        *out += buf;
        *out += (dueKnown ? DateOfDays(today) : SiteEscape(options.today)) + ".</p>\n";
    }
    if (!nominals.empty()) {
        *out += SVG_UTF8("<p>Типы:");
        // The names come from SiteTypePageName with the whole list, because the suffix of a
        // repeated name depends on the position in it.
        for (size_t n = 0; n < nominals.size(); n++)
            *out += std::string(n ? ", " : " ") + "<a href=\"" + SiteTypePageName(nominals, n) + "\">" +
                    SiteEscape(SiteTypeName(&nominals[n])) + "</a>";
        *out += "</p>\n";
    }
    *out += SVG_UTF8("<p class=\"noprint\" hidden><label>Фильтр: <input id=\"filter\" type=\"search\" size=\"30\" "
                     "autocomplete=\"off\"></label> показано <span id=\"shown\"></span></p>\n");
    *out += SVG_UTF8("<table id=\"units\">\n<thead><tr><th>Тип</th><th>Номер</th><th data-type=\"number\">"
                     "Проверок</th><th>Последняя проверка</th><th>Стенд</th><th>Результат</th>");
    if (options.dueDays > 0)
        *out += SVG_UTF8("<th data-type=\"number\">Срок</th>");
    *out += "</tr></thead>\n<tbody>\n";
    *out += body;
    *out += "</tbody>\n</table>\n";
    *out += kScript;
    SiteEnd(out);
}

/* ---------------------------------------------------------------------------
 * A unit's page
 * ------------------------------------------------------------------------- */

void SiteUnitPage(const SiteUnit& unit, const Nominal* nominal, const std::vector<SiteRunRow>& rows,
                  const std::string& drift, std::string* out)
{
    // Escaped once for the body of the page. The title below takes the unescaped number instead,
    // since SiteBegin escapes it.
    const std::string number = SiteEscapeCp1251(unit.number);
    SiteBegin(out, std::string(SVG_UTF8("ТЕЛВ № ")) + SiteUtf8(unit.number), nullptr);
    *out += SVG_UTF8("<p class=\"noprint\"><a href=\"index.html\">← все блоки</a></p>\n");
    *out += SVG_UTF8("<h1>ТЕЛВ № ") + number + "</h1>\n";
    char buf[160];
    std::snprintf(buf, sizeof buf, SVG_UTF8("<p>Тип: %s · проверок: %zu</p>\n"),
                  SiteEscape(SiteTypeName(nominal)).c_str(), rows.size());
    *out += buf;
    *out += SVG_UTF8("<h2>Дрейф характеристики</h2>\n<p class=\"drift\"><a href=\"") + drift + "\"><img class=\"drift\" src=\"" +
            drift + SVG_UTF8("\" alt=\"Дрейф характеристики ТЕЛВ № ") + number + "\"></a></p>\n";
    *out += SVG_UTF8("<h2>Проверки, последняя первой</h2>\n<table id=\"runs\">\n<thead><tr><th>Дата</th><th>Начало"
                     "</th><th>Стенд</th><th>Файл</th><th>Результат</th><th>Вне допуска</th><th>Не измерено</th>"
                     "<th>Протокол</th></tr></thead>\n<tbody>\n");
    char text[32];
    for (const SiteRunRow& r : rows) {
        const ReportRun& run = r.site->run;
        // Without an assessment the verdict is -1, which SiteVerdictClass and SiteVerdictWords
        // turn into "none" and "не оценено".
        const int verdict = r.assessment ? static_cast<int>(r.assessment->verdict) : -1;
        *out += "<tr><td>" + SiteEscapeCp1251(run.date) + "</td><td>" + SiteEscapeCp1251(run.start) + "</td><td>" +
                (r.site->bench.empty() ? std::string(SVG_UTF8("—")) : SiteEscape(r.site->bench)) + "</td><td>" +
                SiteEscape(ProtocolFileName(r.site->source.c_str()));
        std::snprintf(buf, sizeof buf, SVG_UTF8(", строка %d"), run.firstLine);
        *out += buf;
        *out += std::string("</td><td class=\"") + SiteVerdictClass(verdict) + "\">" +
                SiteVerdictWords(verdict, run.simulated) + "</td><td>";
        // Fills two columns, the cells out of band and the reasons for what was not measured. The
        // other branch writes the same cell border, so both columns exist even when empty.
        if (r.assessment) {
            std::string items;
            for (const AssessCell& c : r.assessment->cells) {
                // Only failed cells are listed; the items are gathered first so that a run without
                // them gets no empty list.
                if (c.verdict != ASSESS_FAIL)
                    continue;
                items += "<li>" + SiteEscape(CellPlace(c));
                // A cell can fail without a measured value; then the reason alone follows its
                // place.
                if (c.hasMeasured)
                    items += std::string(" ") + AssessNumberText(text, c.measured, c.scale);
                items += " (" + SiteEscape(SiteUtf8(AssessReasonText(c.reason))) + ")</li>";
            }
            if (!items.empty())
                *out += "<ul class=\"cells\">" + items + "</ul>";
            *out += "</td><td>";
            std::vector<std::string> reasons;
            // A failed run is asked as well as an incomplete one, since it may also have cells
            // that were not measured. For a passed run the list stays empty.
            if (r.assessment->verdict != ASSESS_PASS)
                AssessIncompleteReasons(*r.assessment, &reasons);
            if (!reasons.empty()) {
                *out += "<ul class=\"cells\">";
                for (const std::string& reason : reasons)
                    *out += "<li>" + SiteEscapeCp1251(reason) + "</li>";
                *out += "</ul>";
            }
        } else {
            *out += "</td><td>";
        }
        *out += SVG_UTF8("</td><td><a href=\"") + r.protocol + SVG_UTF8("\">протокол</a></td></tr>\n");
    }
    *out += "</tbody>\n</table>\n";
    SiteEnd(out);
}
