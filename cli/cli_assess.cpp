/* cli_assess.cpp: telvbench assess FILE --nominal TYPE.ini [--last N]
 * [--json] - each run of a last-report or archive file assessed against
 * the unit type's nominal file; and telvbench nominal FILE... --tolerance
 * P% [--absolute A] -o TYPE.ini - a nominal file from reference runs.
 *
 * assess prints, per run (oldest first), the table of every assessed cell
 * and the run's verdict ГОДЕН, НЕ ГОДЕН or ПРОВЕРКА НЕПОЛНАЯ (with what
 * was not measured) and its counts, in the terminal's encoding as run
 * prints the report; with --json one object {"runs": [...]} on one line,
 * UTF-8. Exit status 0 when every run passes, 3 when a run fails, else 4
 * when a run is incomplete, 2 for bad arguments, a refused nominal file or
 * a refused report file (one line on stderr naming the file and its
 * line).
 *
 * --absolute gives the volts' absolute part, --absolute-time the seconds'
 * (written with its 's').
 *
 * nominal writes the median of the given runs for each cell (of an even
 * count, the lower of the two middle values: always a value a run printed),
 * "-" for a cell that any run shows as a dash, in UTF-8 with a BOM and CR
 * LF line ends (for notepad), with comments and the type line to edit.
 * Exit status 0 when written, 1 when the file could not be written, 2 for
 * bad arguments or a refused report file; nothing is written then.
 */
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "verdict/assess.h"
#include "cli/cli.h"
#include "common/files.h"
#include "report/report_runs.h"
#include "common/text.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace {

/* Line feeds as on Linux, so that both builds print the same bytes. */
void BinaryStdout(void)
{
#if defined(_WIN32)
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

/* Reads the report or archive file at path for command, keeps the runs
 * that --last asks for (last 0: all) and warns of the reports skipped or
 * repeated among them (report_runs.h); 0 after a message when no run is
 * left. */
int ReadRuns(const char* command, const char* path, int last, std::vector<ReportRun>* runs,
             std::vector<ReportFlaw>* flaws)
{
    std::string error;
    switch (ReportReadFile(path, runs, flaws, &error)) {
    case REPORT_CANNOT_OPEN:
        std::fprintf(stderr, "telvbench %s: cannot open '%s': %s\n", command, path, error.c_str());
        return 0;
    case REPORT_NOT_REGULAR:
        std::fprintf(stderr, "telvbench %s: '%s' is not a regular file (a FIFO, a device or a folder)\n", command,
                     path);
        return 0;
    case REPORT_CANNOT_READ:
        std::fprintf(stderr, "telvbench %s: cannot read '%s': %s\n", command, path, error.c_str());
        return 0;
    case REPORT_REFUSED:
        std::fprintf(stderr, "telvbench %s: %s: %s; nothing written\n", command, path, error.c_str());
        return 0;
    case REPORT_READ:
        break;
    }
    const size_t kept = ReportKeepLast(runs, flaws, last);
    ReportWarnFlaws(command, path, *flaws);
    if (kept == 0) {
        std::fprintf(stderr, "telvbench %s: %s: the last %d report(s) asked for cannot be read; nothing written\n",
                     command, path, last);
        return 0;
    }
    return 1;
}

void AssessUsage(void)
{
    std::fputs("usage: telvbench assess FILE --nominal TYPE.ini [--last N] [--json]\n", stderr);
}

void NominalUsage(void)
{
    std::fputs("usage: telvbench nominal FILE... --tolerance P% [--absolute A] [--absolute-time T] -o TYPE.ini\n",
               stderr);
}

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

/* ===========================================================================
 * telvbench assess
 * ========================================================================= */

int CliAssess(int argc, char** argv)
{
    const char* path = nullptr;
    const char* nominalPath = nullptr;
    int last = 0, json = 0;
    for (int i = 0; i < argc; i++) {
        if (std::strcmp(argv[i], "--nominal") == 0 || std::strcmp(argv[i], "--last") == 0) {
            const int isNominal = argv[i][2] == 'n';
            if (i + 1 >= argc || (isNominal ? nominalPath != nullptr : last != 0)) {
                std::fprintf(stderr, "telvbench assess: %s needs one value, given once\n", argv[i]);
                AssessUsage();
                return 2;
            }
            if (isNominal) {
                nominalPath = argv[++i];
            } else if (!CliParseCount(argv[++i], &last)) {
                std::fprintf(stderr, "telvbench assess: --last takes a count from 1, not '%s'\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--json") == 0) {
            json = 1;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "telvbench assess: unknown option '%s'\n", argv[i]);
            AssessUsage();
            return 2;
        } else if (path) {
            std::fputs("telvbench assess: one report file at a time\n", stderr);
            AssessUsage();
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path || !nominalPath) {
        AssessUsage();
        return 2;
    }
    std::setlocale(LC_CTYPE, "");
    Nominal nominal;
    std::string error;
    if (!NominalReadFile(nominalPath, &nominal, &error)) {
        std::fprintf(stderr, "telvbench assess: %s\n", error.c_str());
        return 2;
    }
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    if (!ReadRuns("assess", path, last, &runs, &flaws))
        return 2;
    const size_t first = 0;

    BinaryStdout();
    int failed = 0, incomplete = 0;
    AssessRun assessment;
    if (json)
        std::fputs("{\"runs\": [", stdout);
    for (size_t i = first; i < runs.size(); i++) {
        AssessReport(nominal, runs[i], &assessment);
        failed |= assessment.verdict == ASSESS_FAIL;
        incomplete |= assessment.verdict == ASSESS_INCOMPLETE;
        if (json) {
            if (i > first)
                std::fputs(", ", stdout);
            AssessPrintJson(stdout, runs[i], assessment);
        } else {
            if (i > first)
                std::fputc('\n', stdout);
            AssessPrintTable(stdout, runs[i], assessment);
        }
    }
    if (json) {
        std::string tail = "], ";
        ReportFlawsJson(&tail, flaws);
        tail += "}\n";
        std::fputs(tail.c_str(), stdout);
    }
    if (std::fflush(stdout) != 0)
        return 1;
    return failed ? 3 : incomplete ? 4 : 0;
}

/* ===========================================================================
 * telvbench nominal
 * ========================================================================= */

int CliNominal(int argc, char** argv)
{
    std::vector<const char*> paths;
    const char* out = nullptr;
    const char* tolerance = nullptr;
    const char* absolute = nullptr;
    const char* absoluteTime = nullptr;
    for (int i = 0; i < argc; i++) {
        const char** slot = std::strcmp(argv[i], "-o") == 0                ? &out
                            : std::strcmp(argv[i], "--tolerance") == 0     ? &tolerance
                            : std::strcmp(argv[i], "--absolute") == 0      ? &absolute
                            : std::strcmp(argv[i], "--absolute-time") == 0 ? &absoluteTime
                                                                           : nullptr;
        if (slot) {
            if (i + 1 >= argc || *slot) {
                std::fprintf(stderr, "telvbench nominal: %s needs one value, given once\n", argv[i]);
                NominalUsage();
                return 2;
            }
            *slot = argv[++i];
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(stderr, "telvbench nominal: unknown option '%s'\n", argv[i]);
            NominalUsage();
            return 2;
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty() || !out || !tolerance) {
        NominalUsage();
        return 2;
    }
    /* The tolerance options are read as the file's own line will be. */
    std::string tolText = std::string(tolerance) + (absolute ? std::string(" ") + absolute : std::string()) +
                          (absoluteTime ? std::string(" ") + absoluteTime + "s" : std::string());
    {
        const size_t n = std::strlen(tolerance);
        const auto plain = [](const char* v) {
            const size_t k = std::strlen(v);
            return k > 0 && !std::strchr(v, '%') && v[k - 1] != 's' && v[k - 1] != 'S' &&
                   !std::strpbrk(v, " \t");
        };
        if (n == 0 || tolerance[n - 1] != '%' || (absolute && !plain(absolute)) ||
            (absoluteTime && !plain(absoluteTime))) {
            std::fputs("telvbench nominal: --tolerance takes a percent (10%), --absolute a number of volts "
                       "(0.05), --absolute-time a number of seconds (0.005)\n",
                       stderr);
            return 2;
        }
        const std::string probe = "[unit]\ntolerance = " + tolText + "\n";
        Nominal check;
        std::string error;
        if (!NominalReadText(probe.data(), probe.size(), "--tolerance/--absolute", &check, &error)) {
            const size_t at = error.find(": line 2: ");
            std::fprintf(stderr, "telvbench nominal: %s\n",
                         (at == std::string::npos ? error
                                                  : "--tolerance/--absolute/--absolute-time: " + error.substr(at + 10))
                             .c_str());
            return 2;
        }
        tolText = PartText(check.tolerance.relative, 3, 0) + "%";
        if (check.tolerance.absolute >= 0)
            tolText += " " + PartText(check.tolerance.absolute, 6, 3);
        if (check.timeAbsolute >= 0)
            tolText += " " + PartText(check.timeAbsolute, 6, 3) + "s";
    }

    if (!CliOutputIsNotInput("nominal", out, paths.data(), static_cast<int>(paths.size())))
        return 2;
    std::vector<ReportRun> runs;
    std::vector<std::string> sources;  /* one comment line per run */
    std::unordered_map<uint64_t, std::string> seen;  /* a run's digest: "PATH:line" where it was read */
    for (const char* path : paths) {
        std::vector<ReportRun> some;
        std::vector<ReportFlaw> flaws;
        if (!ReadRuns("nominal", path, 0, &some, &flaws))
            return 2;
        for (ReportRun& r : some) {
            /* The same run in two files (the last report and the archive):
             * counted once. */
            const auto same = seen.find(r.digest);
            if (same != seen.end()) {
                std::fprintf(stderr, "telvbench nominal: %s: line %d: the same report as %s; counted once\n", path,
                             r.firstLine, same->second.c_str());
                continue;
            }
            seen.emplace(r.digest, std::string(path) + ":" + std::to_string(r.firstLine));
            char buf[64];
            std::snprintf(buf, sizeof buf, ":%d", r.firstLine);
            sources.push_back(std::string(";   ") + path + buf + "  ТЕЛВ № " + r.number + ", " + r.date + " " +
                              r.start);
            runs.push_back(std::move(r));
        }
    }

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
    int unnamed = 0, timed = 0;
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
                unnamed = 1;
            else
                Add(&thresholds[k], t.cell.present, t.cell.milli);
        }
        if (r.hasTiming) {
            timed++;
            for (int k = 0; k < REPORT_TIMINGS; k++)
                Add(&timing[k], r.timing[k].present, r.timing[k].micro);
        }
    }
    if (unnamed)
        std::fputs("telvbench nominal: a report with one threshold row that does not name it (written before "
                   "the rows were named) does not say which threshold it is; its row is left out\n",
                   stderr);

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
    if (!WriteFileWhole(out, utf8.data(), utf8.size())) {
        CliTellWriteFailed("nominal", out);
        return 1;
    }
    return 0;
}
