/* report_runs.cpp: the reader of reports and archives - the report's layout
 * followed line by line from a text in memory or from a file read in
 * blocks, every cell kept as the exact integer of its printed decimals.
 * Each line is first made what the program wrote (Normalize: no BOM, no
 * blanks at its end, code page 1251); between reports ParseReports passes
 * over empty lines and notes, and a report that fails is skipped up to the
 * next header line. A new line inside a report is ParseReport's alone. */
#include "report/report_runs.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "common/json.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"

const char* const reportOutputNames[REPORT_OUTPUTS] = {"3Io+", "3Io-", "3Uo+", "3Uo-"};

const char* const reportTimingNames[REPORT_TIMINGS] = {
    "OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ", "StartOkno", "StartOVZ4", "EndOVZ2",
};

const int32_t reportRowFrequencies[REPORT_ROW_FREQUENCIES] = {
    50,                                     /* stage 1 */
    150, 251, 350, 450,                     /* stage 2 */
    1000, 2000, 3000, 4000, 7000, 10000,    /* stage 3 */
};

/* What ends a folder's name in a path: also the backslash on Windows. */
#if defined(_WIN32)
#define REPORT_NAME_SEPARATORS "/\\"
#else
#define REPORT_NAME_SEPARATORS "/"
#endif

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
const char kSection3File[] = "Файл работы ТЕЛВ -";   /* then " " and the recording's name */
const char kSection3Columns[] = "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno";
const char* const kSection3Markers[2][3] = {
    {"StartOZZ - ", "EndOZZ   - ", nullptr},
    {"StartOkno - ", "StartOVZ4 - ", "EndOVZ2   - "},
};
const char kRowUnit[] = " Гц  ";
const char kSimulatedMark[] = " [симуляция]";
const char kStopPrefix[] = "Проверка прервана оператором на этапе ";
const char kStopAfterAll[] = "Проверка прервана оператором после этапа 5";
const char* const kThresholdMarks[2] = {"\t(12-50)", "\t(6-50)"};
const char kTimingNotAnalysed[] = "Запись не проанализирована: ";
const char kTimingShort[] = "Запись неполная: ";

using Line = std::string_view;

/* ---------------------------------------------------------------------------
 * Lines, in place: from a text in memory, or from a file through a buffer
 * that holds the line being read and what follows it in the last block
 * ------------------------------------------------------------------------- */

enum LineKind {
    LINE_OK,        /* a line ended by LF (CR LF: its CR goes with the blanks at its end) */
    LINE_UNENDED,   /* the file ends inside the line */
    LINE_END,       /* no bytes left */
    LINE_PIECE,     /* the text before a report's header line on the same line (the report was
                       appended to a file that did not end with a line end): the header is
                       the next line, on the same line of the file */
};

struct LineSource {
    const char* text;   /* the bytes at hand; for a file, buffer's */
    size_t size;
    size_t at;          /* where the next line begins */
    FILE* file;         /* null for a text in memory */
    std::string buffer; /* a file's bytes from its current line on */
    int atEnd;          /* 1 when no more bytes will come */
    int readFailed;
};

enum { kBlock = 1 << 16 };

/* Reads the next block of the file behind the bytes at hand, dropping the
 * lines already read. Returns 0 at the end of the file. */
int Refill(LineSource* s)
{
    if (!s->file || s->atEnd)
        return 0;
    if (s->at > 0) {
        s->buffer.erase(0, s->at);
        s->at = 0;
    }
    const size_t had = s->buffer.size();
    s->buffer.resize(had + kBlock);
    const size_t n = std::fread(&s->buffer[had], 1, kBlock, s->file);
    s->buffer.resize(had + n);
    if (n < kBlock) {
        s->atEnd = 1;
        s->readFailed = std::ferror(s->file) != 0;
    }
    s->text = s->buffer.data();
    s->size = s->buffer.size();
    return n > 0;
}

/* Finds the next line without taking it: its kind, and in *line its bytes
 * up to its LF (or the file's end). The view holds until the next Scan. */
LineKind Scan(LineSource* s, Line* line)
{
    size_t from = s->at;  /* where the search goes on after a refill */
    for (;;) {
        const char* begin = s->text + s->at;
        const char* end = s->text + s->size;
        const void* lf = from < s->size ? std::memchr(s->text + from, '\n', s->size - from) : nullptr;
        if (lf) {
            *line = Line(begin, static_cast<size_t>(static_cast<const char*>(lf) - begin));
            return LINE_OK;
        }
        const size_t searched = static_cast<size_t>(end - begin);
        if (Refill(s)) {
            from = s->at + searched;
            continue;
        }
        *line = Line(s->text + s->at, searched);
        return searched == 0 ? LINE_END : LINE_UNENDED;
    }
}

/* The reading position in the file's lines, and the current report's
 * failure. */
struct ReportReader {
    LineSource* source;
    size_t next;        /* lines taken so far: the index of the next line */
    size_t runStart;    /* the index of the current report's first line */
    int lastUnended;    /* 1 when the line taken last ends with the file */
    int lastPiece;      /* 1 when the line taken last is a LINE_PIECE: next was not moved on */
    size_t rawSize;     /* the bytes of the line peeked last, without its LF */
    LineKind rawKind;
    std::string scratch;/* the line peeked last, when it was converted from UTF-8 */
    uint64_t digest;    /* of the current report's lines so far */
    uint64_t digestBefore; /* the same before the line taken last */
    int failed;
    int cut;            /* 1 when the failure is the report's end coming too soon */
    size_t failLine;    /* the index of the line of the failure */
    std::string error;  /* what, without the line */
    std::string* text;  /* or null: the current report's lines as the file holds them */
};

/* The line as the report wrote it: without a BOM at its start and without
 * the blanks, tabs and CRs at its end; a line of valid UTF-8 with a byte
 * beyond ASCII converted into code page 1251 (in r->scratch). */
Line Normalize(ReportReader* r, Line raw)
{
    if (raw.starts_with("\xEF\xBB\xBF"))
        raw.remove_prefix(3);
    while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\r'))
        raw.remove_suffix(1);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
    const unsigned char* end = p + raw.size();
    const unsigned char* high = p;
    while (high < end && *high < 0x80)
        high++;
    if (high == end || !IsValidUtf8(high, static_cast<size_t>(end - high)))
        return raw;
    r->scratch.assign(raw.data(), static_cast<size_t>(high - p));
    AppendCp1251OfUtf8(&r->scratch, high, end);
    return Line(r->scratch);
}

int IsHeader(Line line);

/* Where a report's header line begins after other text on the line raw
 * (an editor took the line end off the file's last line and a report was
 * appended after it): its offset, or 0 when there is none. */
size_t GluedHeaderAt(ReportReader* r, Line raw)
{
    const char glue[] = "/* --- ";   /* the header's start, ASCII in code page 1251 and UTF-8 alike */
    const size_t from = raw.starts_with("\xEF\xBB\xBF") ? 4 : 1;   /* a BOM is no text */
    for (size_t at = raw.find(glue, from); at != Line::npos; at = raw.find(glue, at + 1))
        if (IsHeader(Normalize(r, raw.substr(at))))
            return at;
    return 0;
}

/* The next line, normalized, without taking it; LINE_END when none is
 * left. A report's header line glued to the text before it is a line of
 * its own: that text comes first as a LINE_PIECE. The view holds until
 * the next Peek. */
LineKind Peek(ReportReader* r, Line* line)
{
    Line raw;
    r->rawKind = Scan(r->source, &raw);
    if (r->rawKind != LINE_END) {
        const size_t glued = GluedHeaderAt(r, raw);
        if (glued) {
            raw = raw.substr(0, glued);
            r->rawKind = LINE_PIECE;
        }
    }
    r->rawSize = raw.size();
    *line = r->rawKind == LINE_END ? Line() : Normalize(r, raw);
    return r->rawKind;
}

/* Takes the line peeked last. A LINE_PIECE shares its line of the file
 * with the header after it: next counts that line once, at the header. */
void Skip(ReportReader* r)
{
    r->source->at += r->rawSize + (r->rawKind == LINE_OK ? 1 : 0);
    r->lastUnended = r->rawKind == LINE_UNENDED;
    r->lastPiece = r->rawKind == LINE_PIECE;
    if (!r->lastPiece)
        r->next++;
}

/* The index of the line taken last. */
size_t TakenIndex(const ReportReader* r)
{
    return r->next - 1 + static_cast<size_t>(r->lastPiece);
}

/* A duplicate's reason when its closing time is later: "saved again at
 * hh:mm:ss" (the record's English; ReportReasonTold words it). */
const char kSavedAgain[] = N_("saved again at %s");

std::string SavedAgain(const char* format, const std::string& saved)
{
    char buf[160];
    std::snprintf(buf, sizeof buf, format, saved.c_str());
    return buf;
}

const char kCutInLine[] = N_("the file ends inside this line (the report is cut)");

void Failure(ReportReader* r, size_t index, int cut, const char* what)
{
    if (r->failed)
        return;
    /* The line taken last, named as next - 1: a piece stands on line next. */
    if (r->lastPiece && index + 1 == r->next)
        index = r->next;
    /* A line of the report that the next report's header follows on the
     * same line: the report is cut there. */
    if (!cut && r->lastPiece && index == r->next) {
        cut = 1;
        what = N_("the next report's header line follows on this line, before this report's closing line (the "
                  "report is cut)");
    }
    r->failed = 1;
    r->failLine = index;
    r->cut = cut;
    r->error = what;
    /* A line that fails where the file ends inside it is a cut line. */
    if (!cut && r->lastUnended && index + 1 == r->next) {
        r->cut = 1;
        r->error = kCutInLine;
    }
}

void Fail(ReportReader* r, size_t index, const char* what)
{
    Failure(r, index, 0, what);
}

/* A 64-bit digest of the line and its end, eight bytes at a time. */
void Digest(uint64_t* digest, Line line)
{
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = *digest ^ line.size();
    size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (; i < line.size(); i++)
        tail = (tail << 8) | static_cast<unsigned char>(line[i]);
    h = (h ^ tail) * k;
    *digest = h ^ (h >> 32);
}

/* The next line of the current report, or 0 after failing: at the end of
 * the file or at the next report's header line (the report is cut). */
int Take(ReportReader* r, Line* line)
{
    if (r->failed)
        return 0;
    if (Peek(r, line) == LINE_END) {
        Failure(r, r->next, 1, N_("the file ends before the report's closing line (the report is cut)"));
        return 0;
    }
    if (r->next != r->runStart && IsHeader(*line)) {
        Failure(r, r->next, 1, N_("the next report's header line comes before this report's closing line (the report is cut)"));
        return 0;
    }
    if (r->text) {
        /* The bytes of the line and its line end, from the header on (a
         * BOM before it is the file's, not the report's); a line that the
         * next report's header follows ends here with CR LF. */
        const char* raw = r->source->text + r->source->at;
        size_t size = r->rawSize;
        if (r->next == r->runStart) {
            r->text->clear();
            if (Line(raw, size).starts_with("\xEF\xBB\xBF")) {
                raw += 3;
                size -= 3;
            }
        }
        r->text->append(raw, size + (r->rawKind == LINE_OK ? 1 : 0));
        if (r->rawKind == LINE_PIECE)
            r->text->append("\r\n");
    }
    Skip(r);
    r->digestBefore = r->digest;
    Digest(&r->digest, *line);
    return 1;
}

int StartsWith(Line s, const char* prefix)
{
    return s.starts_with(prefix);
}

int EndsWith(Line s, const char* suffix)
{
    return s.ends_with(suffix);
}

int IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* Takes the next line and fails unless it is exactly want. */
int Expect(ReportReader* r, const char* want, const char* what)
{
    Line line;
    if (!Take(r, &line))
        return 0;
    if (line != want) {
        Fail(r, r->next - 1, what);
        return 0;
    }
    return 1;
}

/* "hh:mm:ss" at s[at], as "%02d:%02d:%02d" prints a time of day. */
int ParseClock(Line s, size_t at, std::string* out)
{
    if (s.size() < at + 8)
        return 0;
    for (size_t i = 0; i < 8; i++) {
        const char c = s[at + i];
        if ((i == 2 || i == 5) ? c != ':' : !IsDigit(c))
            return 0;
    }
    out->assign(s.substr(at, 8));
    return 1;
}

/* A line "[hh:mm:ss]" followed by suffix. */
int ParseClockLine(Line s, const char* suffix, std::string* out)
{
    return s.size() == 9 + std::strlen(suffix) && s[0] == '[' && ParseClock(s, 1, out) && EndsWith(s, suffix);
}

/* An optional minus and one to maxDigits digits at s[*at]: the value in
 * *value, *at moved past them. Returns 0 when there are no digits or more
 * than maxDigits. */
int ParseWhole(Line s, size_t* at, int64_t* value, int maxDigits)
{
    size_t i = *at;
    const int negative = i < s.size() && s[i] == '-';
    i += negative;
    int64_t v = 0;
    int digits = 0;
    while (i < s.size() && IsDigit(s[i])) {
        if (++digits > maxDigits)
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

/* A number with exactly `decimals` decimals at s[*at] ("%2.3f", "%f"): its
 * value times 10^decimals in *value. */
int ParseDecimal(Line s, size_t* at, int decimals, int maxWhole, int64_t* value)
{
    size_t i = *at;
    const size_t first = i;
    int64_t whole = 0;
    if (!ParseWhole(s, &i, &whole, maxWhole) || i >= s.size() || s[i] != '.')
        return 0;
    i++;
    int64_t frac = 0, scale = 1;
    for (int k = 0; k < decimals; k++, i++) {
        if (i >= s.size() || !IsDigit(s[i]))
            return 0;
        frac = frac * 10 + (s[i] - '0');
        scale *= 10;
    }
    const int negative = s[first] == '-';
    *value = negative ? whole * scale - frac : whole * scale + frac;
    *at = i;
    return 1;
}

/* One voltage cell at s[*at]: "\t-----" or "\t" and a number with three
 * decimals ("%2.3f" of millivolts / 1000) within the 32-bit range. */
int ParseVoltCell(Line s, size_t* at, ReportVolt* cell)
{
    size_t i = *at;
    if (i >= s.size() || s[i] != '\t')
        return 0;
    i++;
    if (s.compare(i, 5, "-----") == 0 && (i + 5 == s.size() || s[i + 5] == '\t')) {
        cell->present = 0;
        cell->milli = 0;
        *at = i + 5;
        return 1;
    }
    int64_t milli = 0;
    if (!ParseDecimal(s, &i, 3, 10, &milli) || milli < INT32_MIN || milli > INT32_MAX)
        return 0;
    if (i < s.size() && s[i] != '\t')
        return 0;
    cell->present = 1;
    cell->milli = static_cast<int32_t>(milli);
    *at = i;
    return 1;
}

/* A result row "%i Гц  ", two more blanks below 1000 Hz, then cellCount
 * voltage cells and the end of the line. */
int ParseRow(Line s, int cellCount, int32_t* frequency, ReportVolt* cells)
{
    size_t i = 0;
    int64_t value = 0;
    if (!ParseWhole(s, &i, &value, 10) || value < INT32_MIN || value > INT32_MAX ||
        s.compare(i, std::strlen(kRowUnit), kRowUnit) != 0)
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
 * two blanks (or the line's end, where an editor dropped them). */
int ParseTimeCell(Line s, size_t* at, ReportTime* cell)
{
    size_t i = *at;
    int64_t micro = 0;
    if (s.compare(i, 8, "--------") == 0) {
        cell->present = 0;
        cell->micro = 0;
        i += 8;
    } else if (ParseDecimal(s, &i, 6, 12, &micro)) {
        cell->present = 1;
        cell->micro = micro;
    } else {
        return 0;
    }
    if (i == s.size()) {
        *at = i;
        return 1;
    }
    if (s.compare(i, 2, "  ") != 0)
        return 0;
    *at = i + 2;
    return 1;
}

/* Why a row of section 1 at frequency cannot follow the rows of run read
 * so far, or null: the stages write one row at each frequency of their
 * tables, in the order of reportRowFrequencies, so a frequency no stage
 * writes, a row twice and rows out of order are damage (a row that the
 * assessment would judge and the second one it would not). */
const char* MisplacedRow(const ReportRun& run, int32_t frequency)
{
    int known = 0;
    for (int32_t f : reportRowFrequencies)
        known |= f == frequency;
    if (!known)
        return N_("a row of section 1 at a frequency that no stage writes");
    if (!run.rows.empty() && run.rows.back().frequency == frequency)
        return N_("a second row of section 1 at the same frequency");
    if (!run.rows.empty() && run.rows.back().frequency > frequency)
        return N_("a row of section 1 out of order (the stages write their frequencies rising)");
    return nullptr;
}

/* The same for a row of section 2 named name ("" when unmarked): both
 * threshold stages write one row each, at 50 Hz, 12-50 V first. */
const char* MisplacedThreshold(const ReportRun& run, int32_t frequency, const char* name)
{
    if (frequency != 50)
        return N_("a row of section 2 at a frequency that no threshold stage writes (they write 50 Hz)");
    if (run.thresholds.size() >= 2)
        return N_("a third row of section 2 (the two threshold stages write one row each)");
    if (!run.thresholds.empty() && *name && std::strcmp(run.thresholds.back().name, name) == 0)
        return N_("a second row of section 2 for the same threshold");
    if (!run.thresholds.empty() && !std::strcmp(name, "12-50") && *run.thresholds.back().name)
        return N_("a row of section 2 out of order (the 12-50 V threshold comes first)");
    return nullptr;
}

/* Rows of a result section up to its closing empty line. */
int ParseRows(ReportReader* r, int cellCount, ReportRun* run)
{
    for (;;) {
        Line line;
        if (!Take(r, &line))
            return 0;
        if (line.empty())
            return 1;
        int32_t frequency = 0;
        ReportVolt cells[REPORT_OUTPUTS];
        const char* name = "";
        for (int k = 0; k < 2 && cellCount == 1; k++)
            if (EndsWith(line, kThresholdMarks[k])) {
                line.remove_suffix(std::strlen(kThresholdMarks[k]));
                name = k == 0 ? "12-50" : "6-50";
            }
        if (!ParseRow(line, cellCount, &frequency, cells)) {
            Fail(r, r->next - 1,
                 cellCount == REPORT_OUTPUTS ? N_("not a row of section 1 (frequency, then four voltage cells)")
                                             : N_("not a row of section 2 (frequency, then one voltage cell)"));
            return 0;
        }
        if (frequency <= 0) {
            Fail(r, r->next - 1, N_("a frequency that is not positive"));
            return 0;
        }
        const char* misplaced = cellCount == REPORT_OUTPUTS ? MisplacedRow(*run, frequency)
                                                            : MisplacedThreshold(*run, frequency, name);
        if (misplaced) {
            Fail(r, r->next - 1, misplaced);
            return 0;
        }
        const int32_t lineNumber = static_cast<int32_t>(r->next);
        if (cellCount == REPORT_OUTPUTS) {
            ReportRow row;
            row.frequency = frequency;
            row.line = lineNumber;
            for (int c = 0; c < REPORT_OUTPUTS; c++)
                row.cells[c] = cells[c];
            run->rows.push_back(row);
        } else {
            run->thresholds.push_back(ReportThreshold{frequency, lineNumber, cells[0], name});
        }
    }
}

/* Section 3 after its title: the recording line, the time cells and the
 * marker lines, then the closing empty line. */
int ParseTimingSection(ReportReader* r, ReportRun* run)
{
    Line line;
    if (!Take(r, &line))
        return 0;
    const size_t fileTitle = std::strlen(kSection3File);
    if (!StartsWith(line, kSection3File) || (line.size() > fileTitle && line[fileTitle] != ' ')) {
        Fail(r, r->next - 1, N_("not the recording line of section 3"));
        return 0;
    }
    /* The name after the title's blank (none when the line was trimmed). */
    run->recording.assign(line.size() > fileTitle ? line.substr(fileTitle + 1) : std::string_view());
    /* The line of a recording not analysed, or not whole, then the empty
     * line. */
    if (!Take(r, &line))
        return 0;
    if (StartsWith(line, kTimingNotAnalysed) || StartsWith(line, kTimingShort)) {
        run->timingMark = StartsWith(line, kTimingShort) ? REPORT_TIMING_SHORT : REPORT_TIMING_NOT_ANALYSED;
        run->timingNote.assign(line);
        if (!Take(r, &line))
            return 0;
    }
    if (!line.empty()) {
        Fail(r, r->next - 1, N_("not the empty line after the recording line"));
        return 0;
    }
    if (!Expect(r, kSection3Columns, N_("not the column titles of section 3")))
        return 0;
    if (!Take(r, &line))
        return 0;
    size_t at = 0;
    for (int k = 0; k < 6; k++) {
        if (!ParseTimeCell(line, &at, &run->timing[k])) {
            Fail(r, r->next - 1, N_("not the six time cells of section 3"));
            return 0;
        }
    }
    if (at != line.size()) {
        Fail(r, r->next - 1, N_("not the six time cells of section 3"));
        return 0;
    }
    run->timingLine = static_cast<int>(r->next);
    int k = 6;
    for (const auto& group : kSection3Markers) {
        if (!Expect(r, "", N_("not the empty line before the markers of section 3")))
            return 0;
        for (const char* marker : group) {
            if (!marker)
                continue;
            if (!Take(r, &line))
                return 0;
            size_t i = std::strlen(marker);
            if (!StartsWith(line, marker) || !ParseTimeCell(line, &i, &run->timing[k]) || i != line.size()) {
                Fail(r, r->next - 1, N_("not the marker line of section 3 that belongs here"));
                return 0;
            }
            k++;
        }
    }
    run->hasTiming = 1;
    return Expect(r, "", N_("not the empty line after section 3"));
}

/* One whole report from the reader's position, up to its closing line. */
int ParseReport(ReportReader* r, ReportRun* run)
{
    run->firstLine = static_cast<int>(r->next) + 1;
    Line line;
    if (!Take(r, &line))
        return 0;
    const size_t prefix = std::strlen(kHeaderPrefix);
    const size_t dateAt = line.rfind(kHeaderDate);
    if (!StartsWith(line, kHeaderPrefix) || !EndsWith(line, kHeaderSuffix) || dateAt == Line::npos ||
        dateAt < prefix) {
        Fail(r, r->next - 1, N_("not a report's header line"));
        return 0;
    }
    run->number.assign(line.substr(prefix, dateAt - prefix));
    const size_t dayAt = dateAt + std::strlen(kHeaderDate);
    size_t dateEnd = line.size() - std::strlen(kHeaderSuffix);
    run->simulated = line.substr(0, dateEnd).ends_with(kSimulatedMark);
    if (run->simulated)
        dateEnd -= std::strlen(kSimulatedMark);
    const Line date = dateEnd > dayAt ? line.substr(dayAt, dateEnd - dayAt) : Line();
    int dateOk = date.size() >= 7 && IsDigit(date[0]) && IsDigit(date[1]) && date[2] == '.' && IsDigit(date[3]) &&
                 IsDigit(date[4]) && date[5] == '.';
    for (size_t i = 6; dateOk && i < date.size(); i++)
        dateOk = IsDigit(date[i]);
    if (!dateOk) {
        Fail(r, r->next - 1, N_("the header line has no date dd.mm.yyyy"));
        return 0;
    }
    run->date.assign(date);

    if (!Take(r, &line))
        return 0;
    if (!StartsWith(line, kTagPrefix) || !EndsWith(line, kTagSuffix)) {
        Fail(r, r->next - 1, N_("not the report's log tag line"));
        return 0;
    }
    if (!Expect(r, "", N_("not the empty line after the log tag line")))
        return 0;
    if (!Take(r, &line))
        return 0;
    if (!ParseClockLine(line, kStartSuffix, &run->start)) {
        Fail(r, r->next - 1, N_("not the report's start line"));
        return 0;
    }
    if (!Expect(r, "", N_("not the first empty line after the start line")) ||
        !Expect(r, "", N_("not the second empty line after the start line")))
        return 0;

    if (!Take(r, &line))
        return 0;
    if (line == kSection1Title) {
        if (!Expect(r, kSection1Columns, N_("not the column line of section 1")) || !ParseRows(r, REPORT_OUTPUTS, run) ||
            !Take(r, &line))
            return 0;
    }
    if (line == kSection2Title) {
        if (!Expect(r, "", N_("not the empty line after the title of section 2")) ||
            !Expect(r, kSection2Columns, N_("not the column line of section 2")) || !ParseRows(r, 1, run) ||
            !Take(r, &line))
            return 0;
    }
    if (line == kSection3Title) {
        if (!ParseTimingSection(r, run) || !Take(r, &line))
            return 0;
    }
    run->stopStage = 0;
    if (line == kStopAfterAll) {
        run->stopStage = 7;
    } else if (StartsWith(line, kStopPrefix) && line.size() == std::strlen(kStopPrefix) + 1 &&
               line.back() >= '1' && line.back() <= '5') {
        run->stopStage = line.back() - '0';
    }
    if (run->stopStage && (!Expect(r, "", N_("not the empty line after the line of the stop")) || !Take(r, &line)))
        return 0;
    if (!ParseClockLine(line, kClosingSuffix, &run->saved)) {
        Fail(r, r->next - 1, N_("neither a section of the report nor its closing line"));
        return 0;
    }
    run->lastLine = static_cast<int>(TakenIndex(r)) + 1;
    /* A run is what it measured: the closing line (the time of the save)
     * is left out of its digest, so that a report saved again later is the
     * same run. */
    r->digest = r->digestBefore;
    if (run->thresholds.size() == 2 && !*run->thresholds[0].name && !*run->thresholds[1].name) {
        run->thresholds[0].name = "12-50";
        run->thresholds[1].name = "6-50";
    }
    return 1;
}

int IsHeader(Line line)
{
    return !line.empty() && line[0] == kHeaderPrefix[0] && StartsWith(line, kHeaderPrefix);
}

/* 1 for section 3's line of six time cells. */
int IsTimeCellsLine(Line line)
{
    ReportTime time;
    size_t at = 0;
    for (int k = 0; k < 6; k++)
        if (!ParseTimeCell(line, &at, &time))
            return 0;
    return at == line.size();
}

/* 1 for a line that only a report holds: found outside one, it is what is
 * left of a report whose header line is lost. */
int IsReportLine(Line line)
{
    std::string clock;
    int32_t frequency = 0;
    ReportVolt cells[REPORT_OUTPUTS];
    return StartsWith(line, kTagPrefix) || line == kSection1Title || line == kSection1Columns ||
           line == kSection2Title || line == kSection2Columns || line == kSection3Title ||
           line == kSection3Columns || StartsWith(line, kSection3File) ||
           ParseClockLine(line, kStartSuffix, &clock) || ParseClockLine(line, kClosingSuffix, &clock) ||
           ParseRow(line, REPORT_OUTPUTS, &frequency, cells) || ParseRow(line, 1, &frequency, cells) ||
           StartsWith(line, kSection3Markers[0][0]) || StartsWith(line, kSection3Markers[0][1]) ||
           StartsWith(line, kSection3Markers[1][0]) || StartsWith(line, kSection3Markers[1][1]) ||
           StartsWith(line, kSection3Markers[1][2]) || IsTimeCellsLine(line);
}

/* 1 for a line of text: no control character but the tab. */
int IsText(Line line)
{
    for (char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return 0;
    return 1;
}

/* Takes lines up to the next header line or the file's end. */
void SkipToHeader(ReportReader* r)
{
    Line line;
    while (Peek(r, &line) != LINE_END && !IsHeader(line))
        Skip(r);
}

void AddFlaw(std::vector<ReportFlaw>* flaws, int kind, size_t line, size_t at, const std::string& reason)
{
    flaws->push_back(ReportFlaw{kind, static_cast<int>(line + 1), static_cast<int>(at + 1), reason});
}

/* 1 when s ends with suffix, the letters compared without case. */
int EndsWithIgnoringCase(Line s, Line suffix)
{
    if (s.size() < suffix.size())
        return 0;
    for (size_t i = 0; i < suffix.size(); i++) {
        char a = s[s.size() - suffix.size() + i], b = suffix[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (a != b)
            return 0;
    }
    return 1;
}

/* Two runs that hold the same values. */
int SameRun(const ReportRun& a, const ReportRun& b)
{
    if (a.number != b.number || a.date != b.date || a.start != b.start || a.rows.size() != b.rows.size() ||
        a.thresholds.size() != b.thresholds.size() || a.hasTiming != b.hasTiming)
        return 0;
    for (size_t i = 0; i < a.rows.size(); i++)
        for (int o = 0; o < REPORT_OUTPUTS; o++)
            if (a.rows[i].frequency != b.rows[i].frequency || a.rows[i].cells[o].milli != b.rows[i].cells[o].milli ||
                a.rows[i].cells[o].present != b.rows[i].cells[o].present)
                return 0;
    for (size_t i = 0; i < a.thresholds.size(); i++)
        if (a.thresholds[i].cell.milli != b.thresholds[i].cell.milli ||
            a.thresholds[i].cell.present != b.thresholds[i].cell.present)
            return 0;
    for (int k = 0; k < REPORT_TIMINGS; k++)
        if (a.timing[k].micro != b.timing[k].micro || a.timing[k].present != b.timing[k].present)
            return 0;
    return 1;
}

/* Every whole report of the source; what was skipped into *flaws. With
 * unit (the number an archive's file name gives, or null), a report of
 * another unit is marked and told. */
int ParseReports(LineSource* source, const std::string* unit, std::vector<ReportRun>* runs,
                 std::vector<ReportFlaw>* flaws, std::string* error, std::vector<std::string>* texts = nullptr)
{
    ReportReader r;
    std::string text;
    r.text = texts ? &text : nullptr;
    if (texts)
        texts->clear();
    r.source = source;
    r.next = 0;
    r.runStart = 0;
    r.lastUnended = 0;
    r.lastPiece = 0;
    r.rawSize = 0;
    r.rawKind = LINE_END;
    r.digest = 0;
    r.digestBefore = 0;
    r.failed = 0;
    r.cut = 0;
    r.failLine = 0;
    runs->clear();
    flaws->clear();
    Line line;
    if (Peek(&r, &line) == LINE_END) {
        *error = N_("the file is empty: it holds no report");
        return 0;
    }
    if (r.rawSize >= 2 && ((source->text[0] == '\xFF' && source->text[1] == '\xFE') ||
                           (source->text[0] == '\xFE' && source->text[1] == '\xFF'))) {
        *error = std::string("line 1: ") + N_("the file is UTF-16 (notepad's \"Unicode\"), not a report's code "
                                              "page 1251 or UTF-8: save it again as ANSI or UTF-8");
        return 0;
    }
    std::unordered_map<uint64_t, size_t> seen;   /* a report's digest: its index in *runs */
    std::unordered_map<std::string, size_t> started;  /* unit, date and start: the first such run's index */
    size_t firstText = 0;                        /* the first line that is not empty, plus 1 */
    std::string firstFault;                      /* "line N: what" of the first report skipped */
    ReportRun run;
    for (;;) {
        const LineKind kind = Peek(&r, &line);
        if (kind == LINE_END)
            break;
        if (line.empty()) {
            Skip(&r);
            continue;
        }
        if (!firstText)
            firstText = r.next + 1;
        /* A header line, or what the file's end left of one. */
        const int header = IsHeader(line) || (kind == LINE_UNENDED && std::strncmp(kHeaderPrefix, line.data(),
                                                                                   line.size()) == 0 &&
                                              !std::memchr(line.data(), '\0', line.size()));
        if (!header) {
            Skip(&r);
            const int remnant = IsReportLine(line);
            if (remnant || !IsText(line)) {
                AddFlaw(flaws, REPORT_FLAW_STRAY, TakenIndex(&r), TakenIndex(&r),
                        remnant ? N_("a report's line outside any report (its header line is lost or damaged)")
                                : N_("not text: neither a report's line nor a note"));
                SkipToHeader(&r);
            }
            continue;   /* a note */
        }
        if (r.lastPiece)
            AddFlaw(flaws, REPORT_FLAW_GLUED, r.next, r.next,
                    N_("a report's header line after other text on the same line (appended to a file that did not "
                       "end with a line end): both reports read"));
        run.rows.clear();
        run.thresholds.clear();
        run.otherUnit = 0;
        run.archiveUnit.clear();
        run.hasTiming = 0;
        run.timingLine = 0;
        run.recording.clear();
        run.timingMark = REPORT_TIMING_WHOLE;
        run.timingNote.clear();
        for (ReportTime& t : run.timing)
            t = ReportTime{0, 0};
        r.runStart = r.next;
        r.digest = 0xCBF29CE484222325ull;
        r.failed = 0;
        if (!ParseReport(&r, &run)) {
            AddFlaw(flaws, r.cut ? REPORT_FLAW_CUT : REPORT_FLAW_DAMAGED, r.runStart, r.failLine, r.error);
            if (firstFault.empty())
                firstFault = "line " + std::to_string(r.failLine + 1) + ": " + r.error;
            SkipToHeader(&r);
            continue;
        }
        run.digest = r.digest;
        const auto earlier = seen.find(run.digest);
        if (earlier != seen.end() && SameRun((*runs)[earlier->second], run)) {
            /* Saved again later: the first save stands, its closing time
             * with it. */
            const ReportRun& first = (*runs)[earlier->second];
            AddFlaw(flaws, REPORT_FLAW_DUPLICATE, r.runStart, static_cast<size_t>(first.firstLine - 1),
                    run.saved == first.saved ? std::string() : SavedAgain(kSavedAgain, run.saved));
            continue;
        }
        seen.emplace(run.digest, runs->size());
        /* Another report of the same unit and start whose values differ:
         * not a repetition; both kept, and told. */
        const auto same = started.emplace(run.number + '\n' + run.date + '\n' + run.start, runs->size());
        if (!same.second)
            AddFlaw(flaws, REPORT_FLAW_SAME_START, r.runStart,
                    static_cast<size_t>((*runs)[same.first->second].firstLine - 1),
                    N_("a report of the same unit, date and start as an earlier one, with other values: both kept"));
        if (unit && run.number != *unit) {
            run.otherUnit = 1;
            run.archiveUnit = *unit;
            AddFlaw(flaws, REPORT_FLAW_OTHER_UNIT, r.runStart, r.runStart,
                    N_("a report of another unit than the archive's file name says: read, as that unit's"));
            flaws->back().number = run.number;
            flaws->back().unit = *unit;
        }
        /* Copies hold exactly their rows. */
        runs->push_back(run);
        if (texts)
            texts->push_back(text);
    }
    if (!runs->empty())
        return 1;
    if (texts)
        texts->clear();
    /* No report: the first report's fault, else the first line of text. */
    if (!firstFault.empty()) {
        *error = firstFault;
        flaws->clear();
        return 0;
    }
    if (!firstText)
        *error = N_("the file holds only empty lines: it holds no report");
    else
        *error = "line " + std::to_string(firstText) + ": " +
                 N_("not a report's header line (the file holds no report)");
    flaws->clear();
    return 0;
}

}  // namespace

int ReportArchiveUnit(const char* path, std::string* number)
{
    Line name(path);
    const size_t slash = name.find_last_of(REPORT_NAME_SEPARATORS);
    if (slash != Line::npos)
        name.remove_prefix(slash + 1);
    if (name.size() < 9 || !EndsWithIgnoringCase(name.substr(0, 5), "telv-") || !EndsWithIgnoringCase(name, ".txt"))
        return 0;
    name = name.substr(5, name.size() - 9);
    /* A name given in UTF-8 (a POSIX system's) names a number the report
     * holds in code page 1251. */
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name.data());
    const unsigned char* end = p + name.size();
    number->clear();
    if (!IsValidUtf8(p, name.size())) {
        number->assign(name);
        return 1;
    }
    AppendCp1251OfUtf8(number, p, end);
    return 1;
}

char* ReportVoltText(char* out, ReportVolt cell)
{
    if (!cell.present) {
        std::strcpy(out, "-----");
        return out;
    }
    const int64_t v = cell.milli;
    const int64_t a = v < 0 ? -v : v;
    std::snprintf(out, 24, "%s%" PRId64 ".%03" PRId64, v < 0 ? "-" : "", a / 1000, a % 1000);
    return out;
}

char* ReportTimeText(char* out, ReportTime cell)
{
    if (!cell.present) {
        std::strcpy(out, "--------");
        return out;
    }
    const int64_t v = cell.micro;
    const uint64_t a = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::snprintf(out, 32, "%s%" PRIu64 ".%06" PRIu64, v < 0 ? "-" : "", a / 1000000, a % 1000000);
    return out;
}

int ReportReadText(const char* text, size_t size, std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws,
                   std::string* error)
{
    LineSource source;
    source.text = text;
    source.size = size;
    source.at = 0;
    source.file = nullptr;
    source.atEnd = 1;
    source.readFailed = 0;
    std::vector<ReportFlaw> unkept;
    return ParseReports(&source, nullptr, runs, flaws ? flaws : &unkept, error);
}

ReportFileResult ReportReadFile(const char* path, std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws,
                                std::string* error, std::vector<std::string>* texts)
{
    runs->clear();
    if (texts)
        texts->clear();
    std::vector<ReportFlaw> unkept;
    if (!flaws)
        flaws = &unkept;
    flaws->clear();
    int why = 0;
    FILE* f = PlatformOpenRegularFile(path, &why);
    if (!f) {
        *error = why ? std::strerror(why) : "";
        return why == 0 ? REPORT_NOT_REGULAR : REPORT_CANNOT_OPEN;
    }
    LineSource source;
    source.text = "";
    source.size = 0;
    source.at = 0;
    source.file = f;
    source.atEnd = 0;
    source.readFailed = 0;
    std::string unit;
    const int archive = ReportArchiveUnit(path, &unit);
    const int ok = ParseReports(&source, archive ? &unit : nullptr, runs, flaws, error, texts);
    std::fclose(f);
    if (source.readFailed) {
        runs->clear();
        if (texts)
            texts->clear();
        flaws->clear();
        *error = errno ? std::strerror(errno) : N_("the read failed");
        return REPORT_CANNOT_READ;
    }
    return ok ? REPORT_READ : REPORT_REFUSED;
}

size_t ReportKeepLast(std::vector<ReportRun>* runs, std::vector<ReportFlaw>* flaws, int last)
{
    /* Counted from the end over the runs and the skipped reports. */
    size_t r = runs->size(), f = flaws->size();
    int from = 0;   /* the first line kept */
    for (int n = 0; n < last; n++) {
        while (f > 0 && !ReportFlawSkips((*flaws)[f - 1].kind))
            f--;
        const int runLine = r > 0 ? (*runs)[r - 1].firstLine : 0;
        const int flawLine = f > 0 ? (*flaws)[f - 1].line : 0;
        if (!runLine && !flawLine) {
            from = 0;
            break;
        }
        if (runLine > flawLine) {
            from = runLine;
            r--;
        } else {
            from = flawLine;
            f--;
        }
    }
    if (last > 0 && from > 0) {
        size_t keepRun = 0, keepFlaw = 0;
        while (keepRun < runs->size() && (*runs)[keepRun].firstLine < from)
            keepRun++;
        while (keepFlaw < flaws->size() && (*flaws)[keepFlaw].line < from)
            keepFlaw++;
        runs->erase(runs->begin(), runs->begin() + static_cast<std::ptrdiff_t>(keepRun));
        flaws->erase(flaws->begin(), flaws->begin() + static_cast<std::ptrdiff_t>(keepFlaw));
    }
    return runs->size();
}

int ReportFlawSkips(int kind)
{
    return kind == REPORT_FLAW_CUT || kind == REPORT_FLAW_DAMAGED || kind == REPORT_FLAW_STRAY;
}

void ReportFlawsJson(std::string* out, const std::vector<ReportFlaw>& flaws)
{
    /* One list a kind: the skipped reports, then the others. */
    static const char* const kLists[] = {"skipped", "duplicates", "glued", "sameStart", "otherUnit"};
    for (int list = 0; list < 5; list++) {
        *out += list ? ", \"" : "\"";
        *out += kLists[list];
        *out += "\": [";
        const char* sep = "";
        for (const ReportFlaw& f : flaws) {
            const int of = ReportFlawSkips(f.kind) ? 0 : f.kind == REPORT_FLAW_DUPLICATE ? 1
                           : f.kind == REPORT_FLAW_GLUED ? 2 : f.kind == REPORT_FLAW_SAME_START ? 3 : 4;
            if (of != list)
                continue;
            char buf[96];
            *out += sep;
            if (list == 0) {
                std::snprintf(buf, sizeof buf, "{\"line\": %d, \"at\": %d, \"cut\": %s, \"reason\": ", f.line, f.at,
                              f.kind == REPORT_FLAW_CUT ? "true" : "false");
                *out += buf;
                JsonAppendText(out, f.reason);
                *out += '}';
            } else if (list == 1) {
                std::snprintf(buf, sizeof buf, "{\"line\": %d, \"sameAs\": %d}", f.line, f.at);
                *out += buf;
            } else if (list == 2) {
                std::snprintf(buf, sizeof buf, "{\"line\": %d}", f.line);
                *out += buf;
            } else if (list == 3) {
                std::snprintf(buf, sizeof buf, "{\"line\": %d, \"sameStartAs\": %d}", f.line, f.at);
                *out += buf;
            } else {
                std::snprintf(buf, sizeof buf, "{\"line\": %d, \"number\": ", f.line);
                *out += buf;
                JsonAppendCp1251(out, f.number.c_str());
                *out += ", \"archive\": ";
                JsonAppendCp1251(out, f.unit.c_str());
                *out += '}';
            }
            sep = ", ";
        }
        *out += ']';
    }
}

void ReportNameThresholds(ReportRun* run, int ran12, int ran6)
{
    /* A row that names itself needs no help. */
    for (const ReportThreshold& t : run->thresholds)
        if (*t.name)
            return;
    size_t k = 0;
    for (ReportThreshold& t : run->thresholds)
        t.name = "";
    if (ran12 && k < run->thresholds.size())
        run->thresholds[k++].name = "12-50";
    if (ran6 && k < run->thresholds.size())
        run->thresholds[k++].name = "6-50";
}

std::string ReportReasonTold(const std::string& reason)
{
    /* "line N: what", the refusal of a file without a whole report. */
    size_t digits = 5;
    while (reason.compare(0, 5, "line ") == 0 && digits < reason.size() && IsDigit(reason[digits]))
        digits++;
    if (digits > 5 && reason.compare(digits, 2, ": ") == 0) {
        char buf[1024];
        std::snprintf(buf, sizeof buf, _("line %d: %s"), std::atoi(reason.c_str() + 5),
                      ReportReasonTold(reason.substr(digits + 2)).c_str());
        return buf;
    }
    const size_t saved = std::strlen(kSavedAgain) - 2;   /* up to its %s */
    if (reason.compare(0, saved, kSavedAgain, saved) == 0)
        return SavedAgain(_(kSavedAgain), reason.substr(saved));
    return TranslatedText(reason.c_str());
}
