/* db_postgres.cpp: the PostgreSQL engine of the results database
 * (db_engine.h): a shop's server, reached through libpq with the target as
 * libpq takes it (a postgresql:// URI or a key=value string, the PG*
 * variables and ~/.pgpass read by libpq itself). Every value is a bound
 * parameter of a prepared statement, sent as text.
 *
 * Inside a transaction the connection runs in libpq's pipeline mode: a
 * statement that returns no rows is sent without waiting for its result,
 * and the results are read, in order, when a statement that returns rows
 * needs its own (a run's INSERT ... RETURNING id) or at the commit. A
 * failure among them makes that step or the commit fail with its reason,
 * and the transaction is rolled back: nothing of it is stored. A run then
 * costs one round trip to the server. Outside a transaction every
 * statement waits for its result.
 *
 * A plain INSERT INTO t (a, b, ...) VALUES ($1, $2, ...), (...) inside a
 * transaction (the cells, the assessments' cells) goes further: its rows
 * wait on this side and reach the server as one COPY, which costs the
 * server less a row than an INSERT. They are sent before any statement
 * whose text names their table, before the schema's SQL, when they reach
 * PG_COPY_BYTES, and at the commit, where their failure fails the commit
 * as any other (a table that takes such rows must be referenced by no
 * other table: the schema's cells and assessment_cells are not).
 *
 * Messages never hold the password: libpq's own are scrubbed of the
 * target's password (as libpq parses it, and as the text holds it) before
 * they are kept, and a target libpq cannot parse is reported without its
 * text. */
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>
#include <string>
#include <vector>

#include "common/translated.h"
#include "db/db_engine.h"

/* libpq is loaded when a PostgreSQL target is first opened, not when the
 * program starts: it and the libraries it needs (TLS, Kerberos, LDAP:
 * twenty of them) would cost every command, on SQLite too, some 8 ms of
 * loading. The functions the engine calls are taken from it by name into
 * libpq below, and each PQ... name of this file stands for its pointer
 * there. */
#define TELV_LIBPQ_FUNCTIONS(X) \
    X(PQerrorMessage) \
    X(PQclear) \
    X(PQresultErrorMessage) \
    X(PQresultStatus) \
    X(PQfinish) \
    X(PQenterPipelineMode) \
    X(PQstatus) \
    X(PQnfields) \
    X(PQgetvalue) \
    X(PQgetResult) \
    X(PQfreemem) \
    X(PQexitPipelineMode) \
    X(PQexec) \
    X(PQconninfoParse) \
    X(PQconninfoFree) \
    X(PQsetNoticeProcessor) \
    X(PQsendQueryPrepared) \
    X(PQsendQueryParams) \
    X(PQsendPrepare) \
    X(PQsendDescribePrepared) \
    X(PQputCopyEnd) \
    X(PQputCopyData) \
    X(PQpipelineSync) \
    X(PQntuples) \
    X(PQnparams) \
    X(PQgetlength) \
    X(PQgetisnull) \
    X(PQconnectdbParams) \
    X(PQcmdStatus)

namespace {

struct Libpq {
#define X(f) decltype(&::f) f;
    TELV_LIBPQ_FUNCTIONS(X)
#undef X
};
Libpq libpq;

/* The client library of PostgreSQL's major version 5 ABI (libpq5). */
const char libpqName[] = "libpq.so.5";

/* 1 once libpq is loaded and its functions found; 0 with *why. */
int LoadLibpq(std::string* why)
{
    static int loaded = 0;
    if (loaded)
        return 1;
    void* handle = dlopen(libpqName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        *why = reason ? reason : libpqName;
        return 0;
    }
    Libpq found;
#define X(f)                                                          \
    found.f = reinterpret_cast<decltype(&::f)>(dlsym(handle, #f));     \
    if (!found.f) {                                                    \
        *why = std::string(libpqName) + " has no " #f;                 \
        return 0;                                                      \
    }
    TELV_LIBPQ_FUNCTIONS(X)
#undef X
    libpq = found;
    loaded = 1;
    return 1;
}

}  // namespace

#define PQerrorMessage (libpq.PQerrorMessage)
#define PQclear (libpq.PQclear)
#define PQresultErrorMessage (libpq.PQresultErrorMessage)
#define PQresultStatus (libpq.PQresultStatus)
#define PQfinish (libpq.PQfinish)
#define PQenterPipelineMode (libpq.PQenterPipelineMode)
#define PQstatus (libpq.PQstatus)
#define PQnfields (libpq.PQnfields)
#define PQgetvalue (libpq.PQgetvalue)
#define PQgetResult (libpq.PQgetResult)
#define PQfreemem (libpq.PQfreemem)
#define PQexitPipelineMode (libpq.PQexitPipelineMode)
#define PQexec (libpq.PQexec)
#define PQconninfoParse (libpq.PQconninfoParse)
#define PQconninfoFree (libpq.PQconninfoFree)
#define PQsetNoticeProcessor (libpq.PQsetNoticeProcessor)
#define PQsendQueryPrepared (libpq.PQsendQueryPrepared)
#define PQsendQueryParams (libpq.PQsendQueryParams)
#define PQsendPrepare (libpq.PQsendPrepare)
#define PQsendDescribePrepared (libpq.PQsendDescribePrepared)
#define PQputCopyEnd (libpq.PQputCopyEnd)
#define PQputCopyData (libpq.PQputCopyData)
#define PQpipelineSync (libpq.PQpipelineSync)
#define PQntuples (libpq.PQntuples)
#define PQnparams (libpq.PQnparams)
#define PQgetlength (libpq.PQgetlength)
#define PQgetisnull (libpq.PQgetisnull)
#define PQconnectdbParams (libpq.PQconnectdbParams)
#define PQcmdStatus (libpq.PQcmdStatus)

/* How many results may wait unread in the pipeline before they are read:
 * the server's answers must never fill the socket while this side is still
 * sending (each waiting one is a few dozen bytes). */
enum { PG_PIPELINE_MAX = 512 };

/* How many bytes of rows may wait for their COPY: the import's memory
 * stays a few megabytes whatever the file. */
enum { PG_COPY_BYTES = 4 << 20 };

/* The connection's wait for a server that does not answer, in seconds,
 * unless the target or PGCONNECT_TIMEOUT says. */
static const char pgConnectTimeout[] = "10";

/* The engine's records. DbConnection and DbStatement stay incomplete here:
 * the SQLite engine defines records of those names, and two definitions of
 * one name in one program would be two types under one name; the table at
 * the end converts the interface's pointers into these. */

/* Rows of one table waiting for their COPY, in its text format. */
struct PgCopy {
    std::string table;      /* the table's name, as the program's statement gives it */
    std::string columns;    /* "(a, b, ...)", as the statement gives them */
    int width;              /* how many columns */
    std::string rows;
};

struct PgConnection {
    PGconn* conn;
    std::vector<PgCopy> copies;
    size_t copyBytes;
    std::string shown;
    std::vector<std::string> secrets;   /* the password's forms, scrubbed from every message */
    std::string error;
    int inTransaction;
    int pending;            /* statements sent, their results not read */
    long statements;        /* names the prepared statements */
};

struct PgStatement {
    PgConnection* owner;
    std::string name;
    std::string sql;
    int copy;               /* 1: a plain INSERT whose rows may wait for a COPY */
    PgCopy target;          /* its table and columns (rows unused) */
    int params;
    int returnsRows;
    std::vector<std::string> values;
    std::vector<char> isNull;
    PGresult* result;       /* the rows of the last run, or null */
    int nextRow;
    int started;            /* 1 once stepped since the last binding or reset */
};

namespace {

/* Replaces every occurrence of each secret in text by "***". */
std::string Scrub(const std::vector<std::string>& secrets, std::string text)
{
    for (const std::string& s : secrets) {
        if (s.empty())
            continue;
        size_t at = 0;
        while ((at = text.find(s, at)) != std::string::npos) {
            text.replace(at, s.size(), "***");
            at += 3;
        }
    }
    return text;
}

/* text with every double-quoted piece as "***". */
std::string Unquoted(const std::string& text)
{
    std::string out;
    int inside = 0;
    for (char ch : text) {
        if (ch == '"') {
            out += inside ? "***\"" : "\"";
            inside = !inside;
        } else if (!inside) {
            out += ch;
        }
    }
    return out;
}

/* libpq's message as one line: each run of line breaks, tabs and spaces
 * as one space, none at the ends. */
std::string OneLine(const char* message)
{
    std::string out;
    int blank = 0;
    for (const char* p = message ? message : ""; *p; ++p) {
        if (*p == '\n' || *p == '\t' || *p == '\r' || *p == ' ') {
            blank = 1;
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = 0;
        out += *p;
    }
    return out;
}

std::string Reason(PgConnection* c, const char* message)
{
    std::string reason = Scrub(c->secrets, OneLine(message));
    return reason.empty() ? std::string(_("no reason given")) : reason;
}

/* The password's forms in target: as libpq parses it (decoded), and the
 * raw text after "password=" or inside a URI's "user:password@". */
std::vector<std::string> SecretsOf(const char* target)
{
    std::vector<std::string> out;
    char* parseError = nullptr;
    if (PQconninfoOption* options = PQconninfoParse(target, &parseError)) {
        for (PQconninfoOption* o = options; o->keyword; ++o)
            if (strcmp(o->keyword, "password") == 0 && o->val && *o->val)
                out.push_back(o->val);
        PQconninfoFree(options);
    }
    PQfreemem(parseError);
    const std::string t = target;
    for (size_t at = t.find("password"); at != std::string::npos; at = t.find("password", at + 1)) {
        size_t v = at + 8;
        while (v < t.size() && (t[v] == ' ' || t[v] == '='))
            ++v;
        size_t end = v;
        const char quote = v < t.size() && t[v] == '\'' ? '\'' : 0;
        if (quote)
            end = t.find('\'', v + 1) == std::string::npos ? t.size() : t.find('\'', v + 1) + 1;
        else
            while (end < t.size() && t[end] != ' ' && t[end] != '&')
                ++end;
        if (end > v)
            out.push_back(t.substr(v, end - v));
    }
    const size_t scheme = t.find("://");
    if (scheme != std::string::npos) {
        const size_t hostStart = scheme + 3;
        const size_t at = t.find('@', hostStart);
        const size_t slash = t.find('/', hostStart);
        if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
            const size_t colon = t.find(':', hostStart);
            if (colon != std::string::npos && colon < at && at > colon + 1)
                out.push_back(t.substr(colon + 1, at - colon - 1));
        }
    }
    return out;
}

/* Identifier characters: a table's name is found in a statement's text
 * only as a whole word. */
int IsWord(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

int NamesWord(const std::string& text, const std::string& word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        if ((at == 0 || !IsWord(text[at - 1])) && (at + word.size() >= text.size() || !IsWord(text[at + word.size()])))
            return 1;
    return 0;
}

/* Reads sql as INSERT INTO t (a, b, ...) VALUES ($1, $2, ...), ($k, ...)
 * ..., the parameters in order, one a column in each row, and nothing
 * else: the statements whose rows may go by COPY. */
int PlainInsert(const char* sql, PgCopy* out)
{
    const char* p = sql;
    auto blank = [&p] {
        while (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r')
            ++p;
    };
    auto keyword = [&](const char* word) {
        blank();
        const size_t n = strlen(word);
        if (strncasecmp(p, word, n) != 0 || IsWord(p[n]))
            return 0;
        p += n;
        return 1;
    };
    auto name = [&](std::string* word) {
        blank();
        const char* start = p;
        while (IsWord(*p))
            ++p;
        word->assign(start, (size_t)(p - start));
        return p > start && !(*start >= '0' && *start <= '9');
    };
    auto mark = [&](char ch) {
        blank();
        if (*p != ch)
            return 0;
        ++p;
        return 1;
    };
    if (!keyword("INSERT") || !keyword("INTO") || !name(&out->table) || !mark('('))
        return 0;
    const char* columnsStart = p - 1;
    int columns = 0;
    std::string word;
    do {
        if (!name(&word))
            return 0;
        ++columns;
    } while (mark(','));
    if (!mark(')'))
        return 0;
    out->columns.assign(columnsStart, (size_t)(p - columnsStart));
    if (!keyword("VALUES"))
        return 0;
    int params = 0;
    do {
        if (!mark('('))
            return 0;
        int inRow = 0;
        do {
            blank();
            if (*p != '$')
                return 0;
            ++p;
            char* end = nullptr;
            const long n = strtol(p, &end, 10);
            if (end == p || n != params + 1)
                return 0;
            p = end;
            ++params;
            ++inRow;
        } while (mark(','));
        if (!mark(')') || inRow != columns)
            return 0;
    } while (mark(','));
    mark(';');
    blank();
    out->width = columns;
    return *p == 0;
}

/* One value in COPY's text format. */
void CopyValue(std::string* rows, const std::string& value)
{
    for (char ch : value) {
        switch (ch) {
        case '\\': *rows += "\\\\"; break;
        case '\t': *rows += "\\t"; break;
        case '\n': *rows += "\\n"; break;
        case '\r': *rows += "\\r"; break;
        default: *rows += ch;
        }
    }
}

/* The connection is gone (the server stopped, the network lost it). */
int Lost(PgConnection* c) { return PQstatus(c->conn) != CONNECTION_OK; }

void SetFailure(PgConnection* c, const char* message)
{
    if (Lost(c))
        c->error = _("the connection to ") + c->shown + _(" was lost: ") + Reason(c, message);
    else
        c->error = Reason(c, message);
}

/* Sends a sync and reads every waiting result up to the sync's mark. 1
 * when all of them succeeded; 0 with c->error (the first failure)
 * otherwise. last, when not null, gets the last statement's result (to be
 * cleared by its taker). A result that is null twice running means
 * nothing more will come (the connection is gone). */
int Drain(PgConnection* c, PGresult** last)
{
    if (last)
        *last = nullptr;
    std::string failed;
    if (PQpipelineSync(c->conn) != 1) {
        failed = Reason(c, PQerrorMessage(c->conn));
    } else {
        int nulls = 0;
        for (;;) {
            PGresult* r = PQgetResult(c->conn);
            if (!r) {
                if (++nulls >= 2 || Lost(c))
                    break;
                continue;
            }
            nulls = 0;
            const ExecStatusType status = PQresultStatus(r);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
                if (last) {
                    PQclear(*last);
                    *last = r;
                } else {
                    PQclear(r);
                }
                continue;
            }
            if (failed.empty())
                failed = status == PGRES_PIPELINE_ABORTED ? std::string(_("not run after an earlier failure"))
                                                          : Reason(c, PQresultErrorMessage(r)[0] ? PQresultErrorMessage(r)
                                                                                                 : PQerrorMessage(c->conn));
            PQclear(r);
        }
    }
    c->pending = 0;
    if (failed.empty() && !Lost(c))
        return 1;
    if (last) {
        PQclear(*last);
        *last = nullptr;
    }
    if (failed.empty())
        failed = Reason(c, PQerrorMessage(c->conn));
    c->error = Lost(c) ? _("the connection to ") + c->shown + _(" was lost: ") + failed : failed;
    return 0;
}

/* Sends one statement of the program's own text without parameters (BEGIN,
 * COMMIT, DEALLOCATE) into the pipeline. */
int SendPlain(PgConnection* c, const char* sql)
{
    if (PQsendQueryParams(c->conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
        SetFailure(c, PQerrorMessage(c->conn));
        return 0;
    }
    c->pending++;
    return 1;
}

int RunPlain(PgConnection* c, const char* sql) { return SendPlain(c, sql) && Drain(c, nullptr); }

/* Sends the rows waiting for their COPY, table by table, out of the
 * pipeline (COPY does not run in one) and back into it. 1 when the server
 * took them all; 0 with c->error otherwise. */
int FlushCopies(PgConnection* c)
{
    if (c->copyBytes == 0)
        return 1;
    std::vector<PgCopy> copies;
    copies.swap(c->copies);
    c->copyBytes = 0;
    if (c->pending && !Drain(c, nullptr))
        return 0;
    if (PQexitPipelineMode(c->conn) != 1) {
        SetFailure(c, PQerrorMessage(c->conn));
        return 0;
    }
    int ok = 1;
    for (const PgCopy& copy : copies) {
        if (!ok)
            break;
        if (copy.rows.empty())
            continue;
        const std::string sql = "COPY " + copy.table + " " + copy.columns + " FROM STDIN";   /* the program's own names */
        PGresult* r = PQexec(c->conn, sql.c_str());
        if (!r || PQresultStatus(r) != PGRES_COPY_IN) {
            SetFailure(c, r && PQresultErrorMessage(r)[0] ? PQresultErrorMessage(r) : PQerrorMessage(c->conn));
            PQclear(r);
            ok = 0;
            break;
        }
        PQclear(r);
        if (PQputCopyData(c->conn, copy.rows.data(), (int)copy.rows.size()) != 1 || PQputCopyEnd(c->conn, nullptr) != 1) {
            SetFailure(c, PQerrorMessage(c->conn));
            ok = 0;
        }
        while ((r = PQgetResult(c->conn)) != nullptr) {
            if (ok && PQresultStatus(r) != PGRES_COMMAND_OK) {
                SetFailure(c, PQresultErrorMessage(r)[0] ? PQresultErrorMessage(r) : PQerrorMessage(c->conn));
                ok = 0;
            }
            PQclear(r);
            if (Lost(c))
                break;
        }
    }
    if (PQenterPipelineMode(c->conn) != 1 && ok) {
        SetFailure(c, PQerrorMessage(c->conn));
        ok = 0;
    }
    return ok;
}

/* Sends the waiting rows first when sql names one of their tables. */
int FlushCopiesFor(PgConnection* c, const std::string& sql)
{
    for (const PgCopy& copy : c->copies)
        if (!copy.rows.empty() && NamesWord(sql, copy.table))
            return FlushCopies(c);
    return 1;
}

/* The statement's row, kept for its table's COPY. */
int KeepRow(PgStatement* s)
{
    PgConnection* c = s->owner;
    PgCopy* copy = nullptr;
    for (PgCopy& k : c->copies)
        if (k.table == s->target.table && k.columns == s->target.columns)
            copy = &k;
    if (!copy) {
        c->copies.push_back(PgCopy{s->target.table, s->target.columns, s->target.width, std::string()});
        copy = &c->copies.back();
    }
    const size_t before = copy->rows.size();
    for (int i = 0; i < s->params; ++i) {
        if (i % copy->width)
            copy->rows += '\t';
        if (s->isNull[(size_t)i])
            copy->rows += "\\N";
        else
            CopyValue(&copy->rows, s->values[(size_t)i]);
        if ((i + 1) % copy->width == 0)
            copy->rows += '\n';
    }
    c->copyBytes += copy->rows.size() - before;
    return c->copyBytes < PG_COPY_BYTES || FlushCopies(c);
}

int Open(const char* target, const char* shown, int, PgConnection** out, std::string* error)
{
    *out = nullptr;
    std::string why;
    if (!LoadLibpq(&why)) {
        *error = std::string(shown) + ": " + _("PostgreSQL's client library cannot be loaded") + " (" + why + ")";
        return 0;
    }
    std::vector<std::string> secrets = SecretsOf(target);
    char* parseError = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(target, &parseError);
    if (!parsed) {
        /* libpq's reason quotes a piece of the text, which may be a piece
         * of the password where the text has one: then none is quoted. */
        std::string reason = Scrub(secrets, OneLine(parseError ? parseError : ""));
        if (strcasestr(target, "password"))
            reason = Unquoted(reason);
        *error = std::string(shown) + _(": not a PostgreSQL connection string libpq reads (") + reason + ")";
        PQfreemem(parseError);
        return 0;
    }
    PQconninfoFree(parsed);
    /* The target comes first and is expanded; the program's own settings
     * after it override it (the texts are UTF-8 whatever the target or
     * PGCLIENTENCODING says). The connect timeout comes first, so that the
     * target's own one wins, and only when PGCONNECT_TIMEOUT says none. */
    const char* keywords[6];
    const char* values[6];
    int n = 0;
    if (!getenv("PGCONNECT_TIMEOUT")) {
        keywords[n] = "connect_timeout";
        values[n++] = pgConnectTimeout;
    }
    keywords[n] = "dbname";
    values[n++] = target;
    keywords[n] = "client_encoding";
    values[n++] = "UTF8";
    keywords[n] = "fallback_application_name";
    values[n++] = "telvbench";
    keywords[n] = nullptr;
    values[n] = nullptr;
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (!conn) {
        *error = std::string(shown) + _(": out of memory");
        return 0;
    }
    PgConnection* c = new PgConnection{conn, {}, 0, shown, secrets, std::string(), 0, 0, 0};
    if (PQstatus(conn) != CONNECTION_OK) {
        *error = std::string(shown) + _(": cannot connect: ") + Reason(c, PQerrorMessage(conn));
        PQfinish(conn);
        delete c;
        return 0;
    }
    /* Notices (a table that already exists) are the server's talk, not the
     * program's: not printed. */
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    if (PQenterPipelineMode(conn) != 1) {
        *error = std::string(shown) + ": " + Reason(c, PQerrorMessage(conn));
        PQfinish(conn);
        delete c;
        return 0;
    }
    *out = c;
    return 1;
}

void Close(PgConnection* c)
{
    if (!c)
        return;
    PQfinish(c->conn);
    delete c;
}

/* Statements of several parts (the schema) go by the simple query
 * protocol, which the pipeline does not take: out of it and back. */
int Exec(PgConnection* c, const char* sql)
{
    if (!FlushCopies(c))
        return 0;
    if (c->pending && !Drain(c, nullptr))
        return 0;
    if (PQexitPipelineMode(c->conn) != 1) {
        SetFailure(c, PQerrorMessage(c->conn));
        return 0;
    }
    PGresult* r = PQexec(c->conn, sql);
    int ok = r && (PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK);
    if (!ok)
        SetFailure(c, r && PQresultErrorMessage(r)[0] ? PQresultErrorMessage(r) : PQerrorMessage(c->conn));
    PQclear(r);
    if (PQenterPipelineMode(c->conn) != 1 && ok) {
        SetFailure(c, PQerrorMessage(c->conn));
        ok = 0;
    }
    return ok;
}

int Begin(PgConnection* c)
{
    if (!RunPlain(c, "BEGIN"))
        return 0;
    c->inTransaction = 1;
    return 1;
}

/* The server answers COMMIT of a transaction that failed with ROLLBACK:
 * only "COMMIT" is a commit. */
int Commit(PgConnection* c)
{
    c->inTransaction = 0;
    PGresult* last = nullptr;
    if (!FlushCopies(c)) {
        RunPlain(c, "ROLLBACK");
        return 0;
    }
    if (!SendPlain(c, "COMMIT"))
        return 0;
    if (!Drain(c, &last)) {
        RunPlain(c, "ROLLBACK");   /* the transaction, if the server still holds it */
        return 0;
    }
    const int committed = last && strcmp(PQcmdStatus(last), "COMMIT") == 0;
    PQclear(last);
    if (!committed)
        c->error = _("the transaction was rolled back by the server");
    return committed;
}

void Rollback(PgConnection* c)
{
    c->inTransaction = 0;
    c->copies.clear();
    c->copyBytes = 0;
    const std::string keep = c->error;
    if (!Lost(c)) {
        if (c->pending)
            Drain(c, nullptr);
        RunPlain(c, "ROLLBACK");
    }
    c->pending = 0;
    c->error = keep;
}

int Prepare(PgConnection* c, const char* sql, PgStatement** out)
{
    *out = nullptr;
    if (c->pending && !Drain(c, nullptr))
        return 0;
    char name[32];
    std::snprintf(name, sizeof name, "telv%ld", ++c->statements);
    if (PQsendPrepare(c->conn, name, sql, 0, nullptr) != 1 || PQsendDescribePrepared(c->conn, name) != 1) {
        SetFailure(c, PQerrorMessage(c->conn));
        Drain(c, nullptr);
        return 0;
    }
    c->pending += 2;
    PGresult* described = nullptr;
    if (!Drain(c, &described)) {
        c->error = _("a statement could not be prepared: ") + c->error;
        return 0;
    }
    PgStatement* s = new PgStatement;
    s->owner = c;
    s->name = name;
    s->sql = sql;
    s->copy = PlainInsert(sql, &s->target);
    s->params = described ? PQnparams(described) : 0;
    s->returnsRows = described ? PQnfields(described) > 0 : 1;
    s->values.assign((size_t)s->params, std::string());
    s->isNull.assign((size_t)s->params, 1);
    s->result = nullptr;
    s->nextRow = 0;
    s->started = 0;
    PQclear(described);
    *out = s;
    return 1;
}

void DropResult(PgStatement* s)
{
    if (s->result)
        PQclear(s->result);
    s->result = nullptr;
    s->nextRow = 0;
}

/* A binding after the statement ran starts its next run. */
int Slot(PgStatement* s, int index)
{
    if (s->started) {
        DropResult(s);
        s->started = 0;
    }
    if (index < 1 || index > s->params) {
        s->owner->error = _("the statement has no parameter $") + std::to_string(index);
        return 0;
    }
    return 1;
}

int BindText(PgStatement* s, int index, const char* text, size_t size)
{
    if (!Slot(s, index))
        return 0;
    s->values[(size_t)index - 1].assign(text, size);
    s->isNull[(size_t)index - 1] = 0;
    return 1;
}

int BindInt64(PgStatement* s, int index, int64_t value)
{
    if (!Slot(s, index))
        return 0;
    s->values[(size_t)index - 1] = std::to_string(value);
    s->isNull[(size_t)index - 1] = 0;
    return 1;
}

int BindNull(PgStatement* s, int index)
{
    if (!Slot(s, index))
        return 0;
    s->isNull[(size_t)index - 1] = 1;
    return 1;
}

int Run(PgStatement* s)
{
    PgConnection* c = s->owner;
    if (c->inTransaction && s->copy)
        return KeepRow(s);
    if (!FlushCopiesFor(c, s->sql))
        return 0;
    std::vector<const char*> values((size_t)s->params + 1, nullptr);
    for (int i = 0; i < s->params; ++i)
        values[(size_t)i] = s->isNull[(size_t)i] ? nullptr : s->values[(size_t)i].c_str();
    if (PQsendQueryPrepared(c->conn, s->name.c_str(), s->params, values.data(), nullptr, nullptr, 0) != 1) {
        SetFailure(c, PQerrorMessage(c->conn));
        return 0;
    }
    c->pending++;
    /* In a transaction a statement without rows need not wait: its
     * failure fails the commit. */
    if (c->inTransaction && !s->returnsRows)
        return c->pending < PG_PIPELINE_MAX || Drain(c, nullptr);
    return Drain(c, &s->result);
}

int Step(PgStatement* s, int* row)
{
    *row = 0;
    if (!s->started) {
        DropResult(s);
        s->started = 1;
        if (!Run(s))
            return 0;
    }
    if (s->result && s->nextRow < PQntuples(s->result)) {
        s->nextRow++;
        *row = 1;
    }
    return 1;
}

int Reset(PgStatement* s)
{
    DropResult(s);
    s->started = 0;
    for (size_t i = 0; i < s->isNull.size(); ++i) {
        s->isNull[i] = 1;
        s->values[i].clear();
    }
    return 1;
}

/* The current row: the one the last step moved to. */
int ColumnNull(PgStatement* s, int column)
{
    return !s->result || s->nextRow < 1 || column >= PQnfields(s->result) ||
           PQgetisnull(s->result, s->nextRow - 1, column);
}

int64_t ColumnInt64(PgStatement* s, int column)
{
    if (ColumnNull(s, column))
        return 0;
    return strtoll(PQgetvalue(s->result, s->nextRow - 1, column), nullptr, 10);
}

const char* ColumnText(PgStatement* s, int column, size_t* size)
{
    if (ColumnNull(s, column)) {
        if (size)
            *size = 0;
        return "";
    }
    if (size)
        *size = (size_t)PQgetlength(s->result, s->nextRow - 1, column);
    return PQgetvalue(s->result, s->nextRow - 1, column);
}

void Finalize(PgStatement* s)
{
    if (!s)
        return;
    DropResult(s);
    PgConnection* c = s->owner;
    if (!Lost(c)) {
        const std::string keep = c->error;
        const std::string sql = "DEALLOCATE " + s->name;   /* the program's own name */
        if (SendPlain(c, sql.c_str()) && !c->inTransaction)
            Drain(c, nullptr);
        c->error = keep;
    }
    delete s;
}

const char* LastError(PgConnection* c) { return c->error.c_str(); }

/* One integer a query of the program's own gives, or 0 for no row. */
int QueryInt64(PgConnection* c, const char* sql, int64_t* value)
{
    *value = 0;
    PgStatement* s = nullptr;
    int row = 0;
    if (!Prepare(c, sql, &s))
        return 0;
    const int ok = Step(s, &row);
    if (ok && row)
        *value = ColumnInt64(s, 0);
    Finalize(s);
    return ok;
}

int SchemaVersion(PgConnection* c, int64_t* version)
{
    *version = 0;
    int64_t exists = 0;
    if (!QueryInt64(c, "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() "
                       "AND tablename = 'telv_schema'", &exists))
        return 0;
    return !exists || QueryInt64(c, "SELECT max(version) FROM telv_schema", version);
}

int SetSchemaVersion(PgConnection* c, int64_t version)
{
    PgStatement* s = nullptr;
    int row = 0;
    if (!RunPlain(c, "DELETE FROM telv_schema") || !Prepare(c, "INSERT INTO telv_schema (version) VALUES ($1)", &s))
        return 0;
    int ok = BindInt64(s, 1, version) && Step(s, &row);
    Finalize(s);
    return ok && (c->pending == 0 || Drain(c, nullptr));
}

/* The schema's lock: a transaction-level advisory lock of a number of the
 * program's own ("TELV" in ASCII), held to the commit or rollback. */
int LockSchema(PgConnection* c)
{
    int64_t ignored = 0;
    return QueryInt64(c, "SELECT 0 FROM pg_advisory_xact_lock(1414810710)", &ignored);
}

PgConnection* Pg(DbConnection* c) { return reinterpret_cast<PgConnection*>(c); }
PgStatement* Pg(DbStatement* s) { return reinterpret_cast<PgStatement*>(s); }

}  // namespace

const DbEngine dbPostgresEngine = {
    "PostgreSQL",
    "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY",
    [](const char* target, const char* shown, int create, DbConnection** out, std::string* error) {
        return Open(target, shown, create, reinterpret_cast<PgConnection**>(out), error);
    },
    [](DbConnection* c) { Close(Pg(c)); },
    [](DbConnection* c, const char* sql) { return Exec(Pg(c), sql); },
    [](DbConnection* c) { return Begin(Pg(c)); },
    [](DbConnection* c) { return Commit(Pg(c)); },
    [](DbConnection* c) { Rollback(Pg(c)); },
    [](DbConnection* c, const char* sql, DbStatement** out) {
        return Prepare(Pg(c), sql, reinterpret_cast<PgStatement**>(out));
    },
    [](DbStatement* s, int index, const char* text, size_t size) { return BindText(Pg(s), index, text, size); },
    [](DbStatement* s, int index, const char* text, size_t size) { return BindText(Pg(s), index, text, size); },
    [](DbStatement* s, int index, int64_t value) { return BindInt64(Pg(s), index, value); },
    [](DbStatement* s, int index) { return BindNull(Pg(s), index); },
    [](DbStatement* s, int* row) { return Step(Pg(s), row); },
    [](DbStatement* s) { return Reset(Pg(s)); },
    [](DbStatement* s, int column) { return ColumnNull(Pg(s), column); },
    [](DbStatement* s, int column) { return ColumnInt64(Pg(s), column); },
    [](DbStatement* s, int column, size_t* size) { return ColumnText(Pg(s), column, size); },
    [](DbStatement* s) { Finalize(Pg(s)); },
    [](DbConnection* c) { return LastError(Pg(c)); },
    [](DbConnection* c, int64_t* version) { return SchemaVersion(Pg(c), version); },
    [](DbConnection* c, int64_t version) { return SetSchemaVersion(Pg(c), version); },
    [](DbConnection* c) { return LockSchema(Pg(c)); },
};
