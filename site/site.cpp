/* site.cpp: the shop's pages (site.h) - the index, the unit pages with
 * their drift views and protocols, the type pages, and the rule that
 * writes a file only when its inputs changed and only over a file of the
 * writer's own. */
#include "site/site.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "common/workers.h"
#include "pictures/plot.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "verdict/assess.h"
#include "site/site_parts.h"

namespace {

/* ---------------------------------------------------------------------------
 * Digests: what a page was made from, and the bytes it holds
 * ------------------------------------------------------------------------- */

/* What changes every digest when the pages' layout changes. */
const char kLayout[] = "telvbench pages 1";

struct Digest {
    uint64_t h = 0x6a09e667f3bcc908ull;
};

void Mix(Digest* d, uint64_t v)
{
    uint64_t h = d->h ^ v;
    h *= 0x9e3779b97f4a7c15ull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    d->h = h ^ (h >> 32);
}

void MixBytes(Digest* d, const void* data, size_t size)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    Mix(d, size);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t v;
        std::memcpy(&v, p + i, 8);
        Mix(d, v);
    }
    uint64_t rest = 0;
    for (size_t k = 0; i + k < size; k++)
        rest |= static_cast<uint64_t>(p[i + k]) << (8 * k);
    Mix(d, rest);
}

void MixText(Digest* d, const std::string& text)
{
    MixBytes(d, text.data(), text.size());
}

std::string Hex(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

uint64_t BytesDigest(const std::string& bytes)
{
    Digest d;
    MixText(&d, bytes);
    return d.h;
}

void MixValue(Digest* d, const NominalValue& v)
{
    Mix(d, v.kind);
    Mix(d, static_cast<uint64_t>(v.value));
    Mix(d, v.own);
    Mix(d, static_cast<uint64_t>(v.tolerance.relative));
    Mix(d, static_cast<uint64_t>(v.tolerance.absolute));
}

/* What a nominal file gives the pages: every field it holds. */
uint64_t NominalDigest(const Nominal* n)
{
    Digest d;
    if (!n)
        return d.h;
    MixText(&d, ProtocolFileName(n->path.c_str()));
    MixText(&d, n->type);
    Mix(&d, static_cast<uint64_t>(n->tolerance.relative));
    Mix(&d, static_cast<uint64_t>(n->tolerance.absolute));
    Mix(&d, static_cast<uint64_t>(n->timeAbsolute));
    Mix(&d, n->stages);
    for (const NominalRow& r : n->rows) {
        Mix(&d, static_cast<uint64_t>(r.frequency));
        for (const NominalValue& v : r.cells)
            MixValue(&d, v);
    }
    for (const NominalValue& v : n->thresholds)
        MixValue(&d, v);
    for (const NominalValue& v : n->timing)
        MixValue(&d, v);
    return d.h;
}

/* ---------------------------------------------------------------------------
 * Files: reading what is there, and the mark of the writer's own pages
 * ------------------------------------------------------------------------- */

const char kMark[] = "<!-- telvbench pages ";

/* The whole file at path into *out: 1, or 0 when it cannot be opened (it
 * does not exist, as far as the writer is concerned). */
int ReadWhole(const std::string& path, std::string* out)
{
    out->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    /* In pieces of the string itself: the writer's threads have small stacks. */
    size_t n;
    do {
        const size_t at = out->size();
        out->resize(at + 65536);
        n = std::fread(&(*out)[at], 1, 65536, f);
        out->resize(at + n);
    } while (n > 0);
    std::fclose(f);
    return 1;
}

int Exists(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    std::fclose(f);
    return 1;
}

/* The last line of a page of the writer's own: "<!-- telvbench pages
 * INPUTS PAGE -->\n". Parses it from the end of text; 1 with *inputs and
 * *page (the digest the line claims for the bytes before it) and *body
 * (their count), 0 when text does not end so. */
int ParseMark(const std::string& text, uint64_t* inputs, uint64_t* page, size_t* body)
{
    const size_t at = text.rfind(kMark);
    if (at == std::string::npos)
        return 0;
    unsigned long long a = 0, b = 0;
    char tail[8] = "";
    if (std::sscanf(text.c_str() + at + sizeof kMark - 1, "%16llx %16llx %3s", &a, &b, tail) != 3 ||
        std::strcmp(tail, "-->") != 0 || text.size() != at + sizeof kMark - 1 + 16 + 1 + 16 + 5)
        return 0;
    *inputs = a;
    *page = b;
    *body = at;
    return 1;
}

/* What is at path: nothing, a page of the writer's own (its bytes give the
 * digest its mark claims), or something else. */
enum { PAGE_ABSENT = 0, PAGE_OWN, PAGE_FOREIGN };

int PageState(const std::string& path, std::string* text, uint64_t* inputs)
{
    if (!ReadWhole(path, text))
        return PAGE_ABSENT;
    uint64_t page = 0;
    size_t body = 0;
    if (!ParseMark(*text, inputs, &page, &body))
        return PAGE_FOREIGN;
    Digest d;
    MixBytes(&d, text->data(), body);
    return d.h == page ? PAGE_OWN : PAGE_FOREIGN;
}

/* The inputs digest of the page at path, read from its last bytes alone:
 * enough to tell that it needs no writing (a page that is not the
 * writer's own is found out only when it is to be replaced). */
int TailInputs(const std::string& path, uint64_t* inputs)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    char buf[128];
    int ok = std::fseek(f, -static_cast<long>(sizeof kMark - 1 + 16 + 1 + 16 + 5), SEEK_END) == 0;
    size_t n = ok ? std::fread(buf, 1, sizeof buf - 1, f) : 0;
    std::fclose(f);
    buf[n] = '\0';
    unsigned long long a = 0, b = 0;
    char tail[8] = "";
    if (std::strncmp(buf, kMark, sizeof kMark - 1) != 0 ||
        std::sscanf(buf + sizeof kMark - 1, "%16llx %16llx %3s", &a, &b, tail) != 3)
        return 0;
    *inputs = a;
    return 1;
}

/* Ends a page of the writer's own with its mark. */
void Seal(std::string* page, uint64_t inputs)
{
    Digest d;
    MixBytes(&d, page->data(), page->size());
    *page += kMark + Hex(inputs) + " " + Hex(d.h) + " -->\n";
}

/* ---------------------------------------------------------------------------
 * The writing
 * ------------------------------------------------------------------------- */

struct Writer {
    std::string dir;
    SiteSummary* summary;
    int ok = 1;
};

std::string PathOf(const Writer& w, const std::string& name)
{
    return w.dir + "/" + name;
}

/* Writes bytes as name (beside it, then renamed). */
int Put(Writer* w, const std::string& name, const std::string& bytes)
{
    if (!w->summary->failed.empty())
        return 0;
    const std::string path = PathOf(*w, name);
    if (!WriteFileWhole(path.c_str(), bytes.data(), bytes.size())) {
        w->summary->failed = path;
        w->ok = 0;
        return 0;
    }
    w->summary->written++;
    return 1;
}

void Foreign(Writer* w, const std::string& name)
{
    w->summary->foreign.push_back(PathOf(*w, name));
    w->ok = 0;
}

/* Writes a page of the writer's own (sealed here) unless the one there has
 * the same inputs; a file there that is not the writer's own is left. */
void PutPage(Writer* w, const std::string& name, std::string page, uint64_t inputs)
{
    uint64_t old = 0;
    std::string text;
    const int state = PageState(PathOf(*w, name), &text, &old);
    if (state == PAGE_FOREIGN) {
        Foreign(w, name);
        return;
    }
    if (state == PAGE_OWN && old == inputs && name != "index.html") {
        w->summary->unchanged++;
        return;
    }
    Seal(&page, inputs);
    Put(w, name, page);
}

/* One file a unit page lists: its name, the digest of its bytes, of its
 * inputs. */
struct Listed {
    uint64_t bytes, inputs;
};

/* The list a unit page holds, between "<!-- files\n" and "-->\n". */
void ParseList(const std::string& page, std::map<std::string, Listed>* out)
{
    out->clear();
    const size_t at = page.rfind("<!-- files\n");
    if (at == std::string::npos)
        return;
    size_t p = at + 11;
    while (p < page.size() && page.compare(p, 4, "-->\n") != 0) {
        const size_t end = page.find('\n', p);
        if (end == std::string::npos)
            return;
        const std::string line = page.substr(p, end - p);
        char name[512];
        unsigned long long a = 0, b = 0;
        if (line.size() < sizeof name && std::sscanf(line.c_str(), "%511s %16llx %16llx", name, &a, &b) == 3)
            (*out)[name] = Listed{a, b};
        p = end + 1;
    }
}

/* The unit's other files: written when their inputs changed or they are
 * missing, over a file only when the unit's last page lists it with the
 * bytes it has. Appends the files' list to *list. */
void PutListed(Writer* w, const std::map<std::string, Listed>& old, const std::string& name, uint64_t inputs,
               const std::string& bytes, std::string* list)
{
    const std::string path = PathOf(*w, name);
    const auto it = old.find(name);
    std::string there;
    if (ReadWhole(path, &there)) {
        if (it == old.end() || BytesDigest(there) != it->second.bytes) {
            Foreign(w, name);
            return;
        }
        if (it->second.inputs == inputs) {
            w->summary->unchanged++;
            *list += name + " " + Hex(it->second.bytes) + " " + Hex(inputs) + "\n";
            return;
        }
    }
    if (Put(w, name, bytes))
        *list += name + " " + Hex(BytesDigest(bytes)) + " " + Hex(inputs) + "\n";
}

/* ---------------------------------------------------------------------------
 * The runs, judged
 * ------------------------------------------------------------------------- */

struct RunView {
    const SiteRun* site;
    size_t index;          /* in its unit's runs */
    std::string when;      /* "yyyymmdd hhmmss", to order by */
    uint64_t inputs;       /* of its protocol */
    std::string protocol;  /* its protocol's file name */
};

struct UnitView {
    const SiteUnit* unit;
    const Nominal* nominal;
    std::string name;                 /* SiteNamePart of its number */
    std::vector<RunView> runs;        /* newest first */
    uint64_t inputs = 0;
    int lastVerdict = -1;             /* AssessVerdict of the latest run, -1 not assessed */
};

std::string When(const ReportRun& r)
{
    /* dd.mm.yyyy hh:mm:ss */
    if (r.date.size() != 10)
        return r.date + " " + r.start;
    return r.date.substr(6, 4) + r.date.substr(3, 2) + r.date.substr(0, 2) + " " + r.start;
}

void ViewUnit(const SiteUnit& unit, const std::vector<Nominal>& nominals, UnitView* v)
{
    v->unit = &unit;
    v->nominal = unit.nominal >= 0 && static_cast<size_t>(unit.nominal) < nominals.size() ? &nominals[unit.nominal]
                                                                                         : nullptr;
    v->name = SiteNamePart(unit.number);
    if (unit.kept) {
        /* Not read again: its page is as kept (SiteKeptHolds). */
        v->inputs = unit.kept->inputs;
        v->lastVerdict = unit.kept->lastVerdict;
        return;
    }
    const uint64_t nominal = NominalDigest(v->nominal);
    Digest units;
    MixText(&units, kLayout);
    MixText(&units, unit.number);
    Mix(&units, nominal);
    for (size_t i = 0; i < unit.runs.size(); i++) {
        const SiteRun& s = unit.runs[i];
        RunView r;
        r.site = &s;
        r.index = i;
        r.when = When(s.run);
        Digest d;
        MixText(&d, kLayout);
        Mix(&d, s.run.digest);
        MixText(&d, s.run.saved);
        MixText(&d, ProtocolFileName(s.source.c_str()));
        MixText(&d, s.run.archiveUnit);
        /* The line its protocol and picture name: in db pages a run read
         * back before an older one can stand at another line. */
        Mix(&d, static_cast<uint64_t>(s.run.firstLine));
        Mix(&d, nominal);
        r.inputs = d.h;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "-%08llx", static_cast<unsigned long long>(s.run.digest & 0xffffffffull));
        std::string compact = r.when;
        compact.erase(std::remove(compact.begin(), compact.end(), ':'), compact.end());
        std::replace(compact.begin(), compact.end(), ' ', '-');
        r.protocol = "run-" + v->name + "-" + SiteNamePart(compact) + stamp + ".html";
        Mix(&units, r.inputs);
        Mix(&units, static_cast<uint64_t>(s.run.firstLine));
        MixText(&units, s.bench);
        v->runs.push_back(r);
    }
    v->inputs = units.h;
    std::stable_sort(v->runs.begin(), v->runs.end(),
                     [](const RunView& a, const RunView& b) { return a.when > b.when; });
}

}  // namespace

/* ---------------------------------------------------------------------------
 * Names
 * ------------------------------------------------------------------------- */

std::string SiteNamePart(const std::string& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.empty())
        out = "_";
    /* A number longer than a file name may be: its start and a digest. */
    if (out.size() > 96)
        out = out.substr(0, 80) + "-" + Hex(BytesDigest(bytes));
    return out;
}

/* ---------------------------------------------------------------------------
 * The pages
 * ------------------------------------------------------------------------- */

namespace {

/* A unit's page, its drift view and its runs' protocols. */
void WriteUnit(Writer* w, UnitView* v, const SiteOptions& options)
{
    (void)options;
    const SiteUnit& unit = *v->unit;
    std::vector<ReportRun> runs;
    runs.reserve(unit.runs.size());
    for (const SiteRun& s : unit.runs)
        runs.push_back(s.run);
    const std::string pageName = "unit-" + v->name + ".html";
    uint64_t oldInputs = 0;
    if (TailInputs(PathOf(*w, pageName), &oldInputs) && oldInputs == v->inputs) {
        /* Nothing of it changed: the index needs its latest run's outcome. */
        if (v->nominal && !v->runs.empty()) {
            AssessRun last;
            AssessReport(*v->nominal, unit.runs[v->runs[0].index].run, &last);
            v->lastVerdict = last.verdict;
        }
        w->summary->unchanged++;
        return;
    }
    std::vector<AssessRun> assessments(v->nominal ? runs.size() : 0);
    for (size_t i = 0; v->nominal && i < runs.size(); i++)
        AssessReport(*v->nominal, runs[i], &assessments[i]);
    if (v->nominal && !v->runs.empty())
        v->lastVerdict = assessments[v->runs[0].index].verdict;

    std::string oldPage;
    std::map<std::string, Listed> old;
    const int state = PageState(PathOf(*w, pageName), &oldPage, &oldInputs);
    if (state == PAGE_FOREIGN) {
        /* Someone's page in the unit page's place: nothing of the unit is
         * written, since nothing could list it. */
        Foreign(w, pageName);
        return;
    }
    if (state == PAGE_OWN)
        ParseList(oldPage, &old);

    std::string list;
    /* The drift view: plot's picture of the archive. */
    const std::string driftName = "unit-" + v->name + ".svg";
    {
        std::string svg;
        PlotReportSvg(runs, 0, v->nominal, 0.0, &svg, v->nominal ? assessments.data() : nullptr);
        Digest d;
        MixText(&d, kLayout);
        for (const RunView& r : v->runs)
            Mix(&d, r.inputs);
        Mix(&d, NominalDigest(v->nominal));
        PutListed(w, old, driftName, d.h, svg, &list);
    }
    /* Each run's protocol: protocol's bytes of that run alone. */
    for (const RunView& r : v->runs) {
        std::string html;
        std::vector<ReportRun> one(1, r.site->run);
        const std::vector<ReportFlaw> none;
        /* A protocol of the same inputs that is there is left unread, as a
         * unit page of the same inputs is: what needs no writing is not
         * looked into (an edited one is found out when it is to be
         * replaced). Reading every one back made a unit's new run cost
         * all its runs. */
        const auto it = old.find(r.protocol);
        if (it != old.end() && it->second.inputs == r.inputs && Exists(PathOf(*w, r.protocol))) {
            w->summary->unchanged++;
            list += r.protocol + " " + Hex(it->second.bytes) + " " + Hex(r.inputs) + "\n";
            continue;
        }
        ProtocolRunsHtml(one, 0, v->nominal, ProtocolFileName(r.site->source.c_str()).c_str(), nullptr, &none,
                         &html, nullptr, v->nominal ? &assessments[r.index] : nullptr);
        PutListed(w, old, r.protocol, r.inputs, html, &list);
    }
    std::string page;
    std::vector<SiteRunRow> rows;
    for (const RunView& r : v->runs)
        rows.push_back(SiteRunRow{r.site, v->nominal ? &assessments[r.index] : nullptr, r.protocol});
    SiteUnitPage(unit, v->nominal, rows, driftName, &page);
    page += "<!-- files\n" + list + "-->\n";
    Seal(&page, v->inputs);
    Put(w, pageName, page);
}

}  // namespace

namespace {

/* The units are written on several threads, each unit by one, into a
 * summary of its own (merged in the units' order afterwards); a failed
 * write stops the others at their next unit. */
struct UnitsPass {
    std::string dir;
    std::vector<UnitView>* views;
    const SiteOptions* options;
    std::vector<SiteSummary> summaries;
    std::vector<int> ok;
    std::atomic<size_t> next;
    std::atomic<int> failed;
};
UnitsPass unitsPass;

void WriteUnits(void)
{
    UnitsPass& p = unitsPass;
    for (;;) {
        const size_t u = p.next.fetch_add(1);
        if (u >= p.views->size() || p.failed.load())
            return;
        Writer w;
        w.dir = p.dir;
        w.summary = &p.summaries[u];
        if ((*p.views)[u].unit->kept) {
            w.summary->unchanged++;
            continue;
        }
        WriteUnit(&w, &(*p.views)[u], *p.options);
        p.ok[u] = w.ok;
        if (!w.summary->failed.empty())
            p.failed.store(1);
    }
}

/* 1 MB each: a unit's pages are made on its thread's stack. */
enum { SITE_THREAD_STACK = 1 << 20, SITE_THREADS_MOST = 4 };

/* pages-state.txt: a line of its own, then a line a unit ("U", its number,
 * key and type, its unit page's inputs, its nominal file's digest, its
 * runs, its latest run's verdict, whether it has one, that run's simulated,
 * date, start and bench, then "|" and its figures), sealed as a page.
 * Texts are written as x and their bytes in hex, numbers in decimal. */
const char kStateName[] = "pages-state.txt";
const char kStateHead[] = "telvbench pages state 1";

uint64_t StateInputs(void)
{
    Digest d;
    MixText(&d, kLayout);
    MixText(&d, kStateHead);
    return d.h;
}

void StateText(std::string* out, const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    *out += " x";
    for (unsigned char c : text) {
        *out += hex[c >> 4];
        *out += hex[c & 15];
    }
}

void StateNumber(std::string* out, long long v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, " %lld", v);
    *out += buf;
}

struct StateWords {
    const char* p;
    const char* end;
    int ok = 1;
    void Skip()
    {
        while (p < end && *p == ' ')
            p++;
    }
    long long Number()
    {
        Skip();
        char* stop = nullptr;
        const long long v = p < end ? std::strtoll(p, &stop, 10) : 0;
        if (p >= end || stop == p)
            ok = 0;
        else
            p = stop;
        return v;
    }
    std::string Text()
    {
        Skip();
        std::string t;
        if (p >= end || *p != 'x') {
            ok = 0;
            return t;
        }
        auto Nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
        for (p++; p + 1 < end && std::isxdigit(static_cast<unsigned char>(p[0])) &&
                  std::isxdigit(static_cast<unsigned char>(p[1]));
             p += 2)
            t += static_cast<char>(Nibble(p[0]) * 16 + Nibble(p[1]));
        return t;
    }
};

/* Writes the state of the units viewed (figures by view), when it is not
 * the same as the one there; one not the writer's own is left and told. */
void PutState(Writer* w, const std::vector<UnitView>& views, const std::vector<std::string>& figures)
{
    std::string text = std::string(kStateHead) + "\n";
    for (size_t i = 0; i < views.size(); i++) {
        const UnitView& v = views[i];
        const SiteUnit& unit = *v.unit;
        text += "U";
        StateText(&text, unit.number);
        StateText(&text, unit.key);
        StateText(&text, unit.type);
        StateNumber(&text, static_cast<long long>(v.inputs));
        StateNumber(&text, static_cast<long long>(NominalDigest(v.nominal)));
        const SiteRun* last = nullptr;
        long runs = 0;
        int hasLast = 0;
        if (unit.kept) {
            runs = unit.kept->runs;
            hasLast = unit.kept->hasLast;
            last = &unit.kept->last;
        } else {
            runs = static_cast<long>(unit.runs.size());
            hasLast = !v.runs.empty();
            last = hasLast ? v.runs[0].site : nullptr;
        }
        StateNumber(&text, runs);
        StateNumber(&text, v.lastVerdict);
        StateNumber(&text, hasLast);
        StateNumber(&text, last ? last->run.simulated : 0);
        StateText(&text, last ? last->run.date : std::string());
        StateText(&text, last ? last->run.start : std::string());
        StateText(&text, last ? last->bench : std::string());
        text += "|" + figures[i] + "\n";
    }
    std::string there;
    uint64_t old = 0;
    const int state = PageState(PathOf(*w, kStateName), &there, &old);
    if (state == PAGE_FOREIGN) {
        Foreign(w, kStateName);
        return;
    }
    Seal(&text, StateInputs());
    if (state == PAGE_OWN && there == text) {
        w->summary->unchanged++;
        return;
    }
    Put(w, kStateName, text);
}

}  // namespace

int SiteWrite(const std::vector<SiteUnit>& units, const std::vector<Nominal>& nominals, const SiteOptions& options,
              SiteSummary* summary)
{
    *summary = SiteSummary();
    Writer w;
    w.dir = options.dir;
    w.summary = summary;
    std::vector<UnitView> views(units.size());
    for (size_t i = 0; i < units.size(); i++) {
        ViewUnit(units[i], nominals, &views[i]);
        summary->units++;
        summary->runs += units[i].kept ? units[i].kept->runs : static_cast<long>(units[i].runs.size());
    }
    UnitsPass& pass = unitsPass;
    pass.dir = w.dir;
    pass.views = &views;
    pass.options = &options;
    pass.summaries.assign(views.size(), SiteSummary());
    pass.ok.assign(views.size(), 1);
    pass.next.store(0);
    pass.failed.store(0);
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = static_cast<int>(std::min<size_t>(views.size(), cores < 2 ? 1 : std::min<unsigned>(cores, SITE_THREADS_MOST)));
    if (threads <= 1)
        WriteUnits();
    else
        RunOnThreads(WriteUnits, threads, SITE_THREAD_STACK);
    for (size_t u = 0; u < views.size(); u++) {
        const SiteSummary& s = pass.summaries[u];
        summary->written += s.written;
        summary->unchanged += s.unchanged;
        summary->foreign.insert(summary->foreign.end(), s.foreign.begin(), s.foreign.end());
        if (summary->failed.empty())
            summary->failed = s.failed;
        w.ok &= pass.ok[u];
    }
    pass.summaries.clear();
    if (!summary->failed.empty())
        return 0;
    /* The type pages (and, for the state, each unit's figures). */
    std::vector<std::string> figures(views.size());
    for (size_t n = 0; n < nominals.size(); n++) {
        Digest d;
        MixText(&d, kLayout);
        Mix(&d, NominalDigest(&nominals[n]));
        std::vector<const SiteUnit*> of;
        std::vector<size_t> at;
        for (size_t i = 0; i < views.size(); i++)
            if (views[i].nominal == &nominals[n]) {
                of.push_back(views[i].unit);
                at.push_back(i);
                Mix(&d, views[i].inputs);
            }
        const std::string name = SiteTypePageName(nominals, n);
        std::vector<std::string> typeFigures;
        uint64_t oldInputs = 0;
        if (TailInputs(PathOf(w, name), &oldInputs) && oldInputs == d.h) {
            summary->unchanged++;
            for (size_t k = 0; options.keep && k < of.size(); k++)
                figures[at[k]] = SiteFiguresText(nominals[n], *of[k]);
            continue;
        }
        std::string page;
        SiteTypePageKept(nominals[n], of, &page, options.keep ? &typeFigures : nullptr);
        for (size_t k = 0; k < typeFigures.size(); k++)
            figures[at[k]] = std::move(typeFigures[k]);
        PutPage(&w, name, page, d.h);
        if (!summary->failed.empty())
            return 0;
    }
    std::vector<SiteIndexRow> rows;
    for (const UnitView& v : views) {
        SiteIndexRow row;
        row.unit = v.unit;
        row.nominal = v.nominal;
        row.page = "unit-" + v.name + ".html";
        if (v.unit->kept) {
            row.runs = v.unit->kept->runs;
            row.last = v.unit->kept->hasLast ? &v.unit->kept->last : nullptr;
        } else {
            row.runs = static_cast<long>(v.unit->runs.size());
            row.last = v.runs.empty() ? nullptr : v.runs[0].site;
        }
        row.lastVerdict = v.lastVerdict;
        rows.push_back(row);
    }
    std::string index;
    SiteIndexPage(rows, nominals, options, &index);
    PutPage(&w, "index.html", index, 0);
    if (options.keep && summary->failed.empty())
        PutState(&w, views, figures);
    return w.ok && summary->failed.empty();
}

int SiteReadKept(const char* dir, std::map<std::string, SiteKept>* out)
{
    out->clear();
    std::string text;
    uint64_t inputs = 0;
    if (PageState(std::string(dir) + "/" + kStateName, &text, &inputs) != PAGE_OWN || inputs != StateInputs())
        return 0;
    const std::string head = std::string(kStateHead) + "\n";
    if (text.compare(0, head.size(), head) != 0)
        return 0;
    size_t p = head.size();
    const size_t body = text.rfind(kMark);
    while (p < body) {
        const size_t end = text.find('\n', p);
        if (end == std::string::npos || end > body)
            break;
        StateWords words{text.data() + p, text.data() + end};
        SiteKept k;
        if (*words.p != 'U')
            break;
        words.p++;
        k.number = words.Text();
        k.key = words.Text();
        k.type = words.Text();
        k.inputs = static_cast<uint64_t>(words.Number());
        k.nominal = static_cast<uint64_t>(words.Number());
        k.runs = static_cast<long>(words.Number());
        k.lastVerdict = static_cast<int>(words.Number());
        k.hasLast = static_cast<int>(words.Number());
        k.last.run.simulated = static_cast<int>(words.Number());
        k.last.run.date = words.Text();
        k.last.run.start = words.Text();
        k.last.bench = words.Text();
        if (!words.ok || words.p >= words.end || *words.p != '|') {
            out->clear();
            return 0;
        }
        k.figures.assign(words.p + 1, words.end);
        std::string key = k.key;
        (*out)[key] = std::move(k);
        p = end + 1;
    }
    if (p != body) {
        out->clear();
        return 0;
    }
    return 1;
}

int SiteKeptHolds(const char* dir, const SiteKept& kept, const Nominal* nominal)
{
    uint64_t inputs = 0;
    return NominalDigest(nominal) == kept.nominal &&
           TailInputs(std::string(dir) + "/unit-" + SiteNamePart(kept.number) + ".html", &inputs) &&
           inputs == kept.inputs;
}
