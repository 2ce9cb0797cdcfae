/* report_runs.cpp: the reader of reports and archives - the report's layout
 * followed line by line from a text in memory or from a file read in
 * blocks, every cell kept as the exact integer of its printed decimals. */
#include "cli/report_runs.h"

#include <cinttypes>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

const char* const reportOutputNames[REPORT_OUTPUTS] = {"3Io+", "3Io-", "3Uo+", "3Uo-"};

const char* const reportTimingNames[REPORT_TIMINGS] = {
    "OVZ1", "OVZ2", "OVZ31", "OVZ32", "OVZ4", "Okno", "StartOZZ", "EndOZZ", "StartOkno", "StartOVZ4", "EndOVZ2",
};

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
const char kSection3File[] = "Файл работы ТЕЛВ - ";
const char kSection3Columns[] = "OVZ1      OVZ2      OVZ31     OVZ32     OVZ4      Okno";
const char* const kSection3Markers[2][3] = {
    {"StartOZZ - ", "EndOZZ   - ", nullptr},
    {"StartOkno - ", "StartOVZ4 - ", "EndOVZ2   - "},
};
const char kRowUnit[] = " Гц  ";

using Line = std::string_view;

/* ---------------------------------------------------------------------------
 * Lines, in place: from a text in memory, or from a file through a buffer
 * that holds the line being read and what follows it in the last block
 * ------------------------------------------------------------------------- */

enum LineKind {
    LINE_OK,        /* a line ended by CR LF */
    LINE_LF,        /* a line feed without its carriage return */
    LINE_CR,        /* a carriage return without its line feed */
    LINE_UNENDED,   /* the file ends inside the line */
    LINE_END,       /* no bytes left */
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
 * up to its end or up to the fault. The view holds until the next Scan. */
LineKind Scan(LineSource* s, Line* line)
{
    size_t from = s->at;  /* where the search goes on after a refill */
    for (;;) {
        const char* p = s->text + from;
        const char* end = s->text + s->size;
        while (p < end && *p != '\r' && *p != '\n')
            p++;
        if (p < end && *p == '\n') {
            *line = Line(s->text + s->at, static_cast<size_t>(p - (s->text + s->at)));
            return LINE_LF;
        }
        if (p < end && p + 1 < end) {
            *line = Line(s->text + s->at, static_cast<size_t>(p - (s->text + s->at)));
            return p[1] == '\n' ? LINE_OK : LINE_CR;
        }
        /* The search ran out of bytes, or a CR is the last byte at hand. */
        const size_t searched = static_cast<size_t>(p - (s->text + s->at));
        if (Refill(s)) {
            from = s->at + searched;
            continue;
        }
        *line = Line(s->text + s->at, searched);
        if (p < end)
            return LINE_CR;
        return searched == 0 ? LINE_END : LINE_UNENDED;
    }
}

/* The reading position in the file's lines, and the first failure. */
struct ReportReader {
    LineSource* source;
    size_t next;       /* lines taken so far: the index of the next line */
    int failed;
    std::string error; /* "line N: what" */
};

void Fail(ReportReader* r, size_t index, const char* what)
{
    if (r->failed)
        return;
    r->failed = 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "line %d: ", static_cast<int>(index + 1));
    r->error = std::string(buf) + what;
}

/* The next line, or 0 after failing: at the end of the file (the report is
 * cut) or at a line that is not ended by CR LF. */
int Take(ReportReader* r, Line* line)
{
    if (r->failed)
        return 0;
    switch (Scan(r->source, line)) {
    case LINE_OK:
        r->source->at += line->size() + 2;
        r->next++;
        return 1;
    case LINE_LF:
        Fail(r, r->next, "a line feed without its carriage return (not a report's CR LF)");
        return 0;
    case LINE_CR:
        Fail(r, r->next, "a carriage return without its line feed (not a report's CR LF)");
        return 0;
    case LINE_UNENDED:
        Fail(r, r->next, "the file ends inside this line (the report is cut)");
        return 0;
    case LINE_END:
        break;
    }
    Fail(r, r->next, "the file ends before the report's closing line (the report is cut)");
    return 0;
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
 * two blanks. */
int ParseTimeCell(Line s, size_t* at, ReportTime* cell)
{
    size_t i = *at;
    if (s.compare(i, 10, "--------  ") == 0) {
        cell->present = 0;
        cell->micro = 0;
        *at = i + 10;
        return 1;
    }
    int64_t micro = 0;
    if (!ParseDecimal(s, &i, 6, 12, &micro) || s.compare(i, 2, "  ") != 0)
        return 0;
    cell->present = 1;
    cell->micro = micro;
    *at = i + 2;
    return 1;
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
        if (!ParseRow(line, cellCount, &frequency, cells)) {
            Fail(r, r->next - 1,
                 cellCount == REPORT_OUTPUTS ? "not a row of section 1 (frequency, then four voltage cells)"
                                             : "not a row of section 2 (frequency, then one voltage cell)");
            return 0;
        }
        if (frequency <= 0) {
            Fail(r, r->next - 1, "a frequency that is not positive");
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
            run->thresholds.push_back(ReportThreshold{frequency, lineNumber, cells[0], ""});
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
    if (!StartsWith(line, kSection3File)) {
        Fail(r, r->next - 1, "not the recording line of section 3");
        return 0;
    }
    if (!Expect(r, "", "not the empty line after the recording line") ||
        !Expect(r, kSection3Columns, "not the column titles of section 3"))
        return 0;
    if (!Take(r, &line))
        return 0;
    size_t at = 0;
    for (int k = 0; k < 6; k++) {
        if (!ParseTimeCell(line, &at, &run->timing[k])) {
            Fail(r, r->next - 1, "not the six time cells of section 3");
            return 0;
        }
    }
    if (at != line.size()) {
        Fail(r, r->next - 1, "not the six time cells of section 3");
        return 0;
    }
    run->timingLine = static_cast<int>(r->next);
    int k = 6;
    for (const auto& group : kSection3Markers) {
        if (!Expect(r, "", "not the empty line before the markers of section 3"))
            return 0;
        for (const char* marker : group) {
            if (!marker)
                continue;
            if (!Take(r, &line))
                return 0;
            size_t i = std::strlen(marker);
            if (!StartsWith(line, marker) || !ParseTimeCell(line, &i, &run->timing[k]) || i != line.size()) {
                Fail(r, r->next - 1, "not the marker line of section 3 that belongs here");
                return 0;
            }
            k++;
        }
    }
    run->hasTiming = 1;
    return Expect(r, "", "not the empty line after section 3");
}

/* One whole report from the reader's position. */
int ParseReport(ReportReader* r, ReportRun* run)
{
    run->firstLine = static_cast<int>(r->next) + 1;
    Line partial;
    const LineKind kind = Scan(r->source, &partial);
    if (kind != LINE_OK && !StartsWith(partial, kHeaderPrefix) &&
        (partial.empty() || std::strncmp(kHeaderPrefix, partial.data(), partial.size()) != 0 ||
         std::memchr(partial.data(), '\0', partial.size()))) {
        /* A file of another kind says so before its line ends are judged;
         * a header cut short is a cut report. */
        Fail(r, r->next, "not a report's header line");
        return 0;
    }
    Line line;
    if (!Take(r, &line))
        return 0;
    const size_t prefix = std::strlen(kHeaderPrefix);
    const size_t dateAt = line.rfind(kHeaderDate);
    if (!StartsWith(line, kHeaderPrefix) || !EndsWith(line, kHeaderSuffix) || dateAt == Line::npos ||
        dateAt < prefix) {
        Fail(r, r->next - 1, "not a report's header line");
        return 0;
    }
    run->number.assign(line.substr(prefix, dateAt - prefix));
    const size_t dayAt = dateAt + std::strlen(kHeaderDate);
    const size_t dateEnd = line.size() - std::strlen(kHeaderSuffix);
    const Line date = dateEnd > dayAt ? line.substr(dayAt, dateEnd - dayAt) : Line();
    int dateOk = date.size() >= 7 && IsDigit(date[0]) && IsDigit(date[1]) && date[2] == '.' && IsDigit(date[3]) &&
                 IsDigit(date[4]) && date[5] == '.';
    for (size_t i = 6; dateOk && i < date.size(); i++)
        dateOk = IsDigit(date[i]);
    if (!dateOk) {
        Fail(r, r->next - 1, "the header line has no date dd.mm.yyyy");
        return 0;
    }
    run->date.assign(date);

    if (!Take(r, &line))
        return 0;
    if (!StartsWith(line, kTagPrefix) || !EndsWith(line, kTagSuffix)) {
        Fail(r, r->next - 1, "not the report's log tag line");
        return 0;
    }
    if (!Expect(r, "", "not the empty line after the log tag line"))
        return 0;
    if (!Take(r, &line))
        return 0;
    if (!ParseClockLine(line, kStartSuffix, &run->start)) {
        Fail(r, r->next - 1, "not the report's start line");
        return 0;
    }
    if (!Expect(r, "", "not the first empty line after the start line") ||
        !Expect(r, "", "not the second empty line after the start line"))
        return 0;

    if (!Take(r, &line))
        return 0;
    if (line == kSection1Title) {
        if (!Expect(r, kSection1Columns, "not the column line of section 1") || !ParseRows(r, REPORT_OUTPUTS, run) ||
            !Take(r, &line))
            return 0;
    }
    if (line == kSection2Title) {
        if (!Expect(r, "", "not the empty line after the title of section 2") ||
            !Expect(r, kSection2Columns, "not the column line of section 2") || !ParseRows(r, 1, run) ||
            !Take(r, &line))
            return 0;
    }
    if (line == kSection3Title) {
        if (!ParseTimingSection(r, run) || !Take(r, &line))
            return 0;
    }
    std::string closing;
    if (!ParseClockLine(line, kClosingSuffix, &closing)) {
        Fail(r, r->next - 1, "neither a section of the report nor its closing line");
        return 0;
    }
    if (run->thresholds.size() == 2) {
        run->thresholds[0].name = "12-50";
        run->thresholds[1].name = "6-50";
    }
    return Expect(r, "", "not the empty line that ends the report");
}

/* Every report of the source. */
int ParseReports(LineSource* source, std::vector<ReportRun>* runs, std::string* error)
{
    ReportReader r;
    r.source = source;
    r.next = 0;
    r.failed = 0;
    runs->clear();
    Line line;
    if (Scan(source, &line) == LINE_END) {
        *error = "the file is empty: it holds no report";
        return 0;
    }
    ReportRun run;
    while (Scan(source, &line) != LINE_END) {
        run.rows.clear();
        run.thresholds.clear();
        run.hasTiming = 0;
        run.timingLine = 0;
        for (ReportTime& t : run.timing)
            t = ReportTime{0, 0};
        if (!ParseReport(&r, &run)) {
            runs->clear();
            *error = r.error;
            return 0;
        }
        /* Copies hold exactly their rows. */
        runs->push_back(run);
    }
    return 1;
}

}  // namespace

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

int ReportReadText(const char* text, size_t size, std::vector<ReportRun>* runs, std::string* error)
{
    LineSource source;
    source.text = text;
    source.size = size;
    source.at = 0;
    source.file = nullptr;
    source.atEnd = 1;
    source.readFailed = 0;
    return ParseReports(&source, runs, error);
}

ReportFileResult ReportReadFile(const char* path, std::vector<ReportRun>* runs, std::string* error)
{
    runs->clear();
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
    const int ok = ParseReports(&source, runs, error);
    std::fclose(f);
    if (source.readFailed) {
        runs->clear();
        *error = errno ? std::strerror(errno) : "the read failed";
        return REPORT_CANNOT_READ;
    }
    return ok ? REPORT_READ : REPORT_REFUSED;
}

void ReportNameThresholds(ReportRun* run, int ran12, int ran6)
{
    size_t k = 0;
    for (ReportThreshold& t : run->thresholds)
        t.name = "";
    if (ran12 && k < run->thresholds.size())
        run->thresholds[k++].name = "12-50";
    if (ran6 && k < run->thresholds.size())
        run->thresholds[k++].name = "6-50";
}
