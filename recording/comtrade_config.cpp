/* comtrade.cpp: COMTRADE recordings - the configuration's parser, the
 * data's measure and their decoding block by block (on several threads),
 * the six roles, and the probe and reader of the timing stage. */
#include "recording/comtrade.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/bytes.h"
#include "common/run_state.h"
#include "common/status.h"
#include "common/text.h"
#include "common/workers.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "signal/numeric.h"

ComtradeFile comtradeWork;
ComtradeRole comtradeWorkRoles[COMTRADE_ROLES];
int comtradeWorkRolesFound;
int64_t comtradeWorkMissing[COMTRADE_ROLES];
int64_t comtradeWorkClipped[COMTRADE_ROLES];
int comtradeEnabled;
const char* comtradeRolesText;

const char* const comtradeRoleNames[COMTRADE_ROLES] = {"ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno"};

namespace {

enum {
    MAX_FIELDS = 16,                   /* fields of a .cfg line looked at */
    MAX_RATES_LISTED = 4,              /* rates a refusal of several rates names */
    DECODED_BLOCK_BYTES = 512 << 10,   /* decoded values of one block, about */
    LINE_BLOCK_BYTES = 256 << 10,      /* an ASCII reader's buffer beyond its line cap */
    SLICE_BYTES_MIN = 4 << 20,         /* an ASCII slice, at least */
    SLICES_MAX = 1024,                 /* ASCII slices at most */
    READ_THREADS_MAX = 8,
    CFF_HEAD_MAX = 16 << 20,           /* a .cff's CFG, INF and HDR parts at most */
};

/* ===========================================================================
 * Small helpers
 * ========================================================================= */

void SetReasonOf(ComtradeFile* file, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void SetReasonOf(ComtradeFile* file, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(file->reason, sizeof file->reason, format, args);
    va_end(args);
}

int IsBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}

/* Trims blanks (and a stray carriage return) around text in place. */
char* Trim(char* text)
{
    while (IsBlank(static_cast<unsigned char>(*text)))
        text++;
    size_t n = std::strlen(text);
    while (n > 0 && (IsBlank(static_cast<unsigned char>(text[n - 1])) || text[n - 1] == '\r'))
        text[--n] = '\0';
    return text;
}

int LowerAscii(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

/* Powers of ten that a double holds exactly. */
const double kPow10[23] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};

/* A real number that is the whole of [p, end): [+-] digits [. digits]
 * [e [+-] digits], or [+-] . digits [...]. Returns 1 and sets *out (the
 * decimal rounded once to double: exactly when it has at most 19
 * significant digits within 2^53 and a power of ten up to 22, else by
 * strtod); 0 when the text is not such a number (empty, "nan", "inf", hex,
 * anything trailing). */
int ParseRealRange(const char* p, const char* end, double* out)
{
    const char* start = p;
    int negative = 0;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    uint64_t mantissa = 0;
    int significant = 0, dropped = 0, fraction = 0, digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
        if (significant < 19) {
            mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
            significant += mantissa != 0;
        } else {
            dropped++;
        }
    }
    if (p < end && *p == '.') {
        for (p++; p < end && *p >= '0' && *p <= '9'; p++, digits++) {
            if (significant < 19) {
                mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
                significant += mantissa != 0;
                fraction++;
            }
        }
    }
    if (digits == 0)
        return 0;
    int exponent = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        p++;
        int expNegative = 0;
        if (p < end && (*p == '+' || *p == '-'))
            expNegative = *p++ == '-';
        int expDigits = 0;
        for (; p < end && *p >= '0' && *p <= '9'; p++, expDigits++)
            if (exponent < 100000)
                exponent = exponent * 10 + (*p - '0');
        if (expDigits == 0)
            return 0;
        if (expNegative)
            exponent = -exponent;
    }
    if (p != end)
        return 0;
    const int power = exponent + dropped - fraction;
    double value;
    if (mantissa == 0) {
        value = 0.0;
    } else if (mantissa <= (UINT64_C(1) << 53) && power >= -22 && power <= 22) {
        value = power < 0 ? static_cast<double>(mantissa) / kPow10[-power]
                          : static_cast<double>(mantissa) * kPow10[power];
    } else {
        char text[128];
        size_t n = static_cast<size_t>(end - start);
        if (n >= sizeof text)
            n = sizeof text - 1;
        std::memcpy(text, start, n);
        text[n] = '\0';
        value = std::strtod(text, nullptr);
        *out = value;
        return 1;
    }
    *out = negative ? -value : value;
    return 1;
}

int ParseReal(const char* text, double* out)
{
    return ParseRealRange(text, text + std::strlen(text), out);
}

/* A whole decimal integer [+-] digits within +-2^62. */
int ParseIntegerRange(const char* p, const char* end, int64_t* out)
{
    int negative = 0;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p >= end)
        return 0;
    int64_t v = 0;
    for (; p < end; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        if (v > (INT64_C(1) << 62) / 10)
            return 0;
        v = v * 10 + (*p - '0');
    }
    *out = negative ? -v : v;
    return 1;
}

int ParseInteger(const char* text, int64_t* out)
{
    return ParseIntegerRange(text, text + std::strlen(text), out);
}

/* A real number's text as mantissa x 10^exponent, both exact: [+-] digits
 * [. digits] [e [+-] digits] with at most 18 significant digits (trailing
 * zeros of the mantissa moved into the exponent). Returns 0 for anything
 * else (the caller then scales in double precision). */
int ParseDecimal(const char* p, int64_t* mantissa, int* exponent)
{
    int negative = 0;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t m = 0;
    int significant = 0, fraction = 0, digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (m || *p != '0') {
            if (++significant > 18)
                return 0;
            m = m * 10 + (*p - '0');
        }
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++) {
            fraction++;
            if (m || *p != '0') {
                if (++significant > 18)
                    return 0;
                m = m * 10 + (*p - '0');
            }
        }
    }
    if (!digits)
        return 0;
    int e = 0;
    if (*p == 'e' || *p == 'E') {
        p++;
        int expNegative = 0;
        if (*p == '+' || *p == '-')
            expNegative = *p++ == '-';
        int expDigits = 0;
        for (; *p >= '0' && *p <= '9'; p++)
            if (++expDigits > 4)
                return 0;
            else
                e = e * 10 + (*p - '0');
        if (!expDigits)
            return 0;
        if (expNegative)
            e = -e;
    }
    if (*p)
        return 0;
    e -= fraction;
    while (m && m % 10 == 0) {
        m /= 10;
        e++;
    }
    *mantissa = negative ? -m : m;
    *exponent = m ? e : 0;
    return 1;
}

/* value x 10^power into *out when it stays within +-limit (power >= 0). */
int TimesPowerOfTen(int64_t value, int power, int64_t limit, int64_t* out)
{
    for (int k = 0; k < power; k++) {
        if (value > limit / 10 || value < -(limit / 10))
            return 0;
        value *= 10;
    }
    if (value > limit || value < -limit)
        return 0;
    *out = value;
    return 1;
}

/* The unit's factor to thousandths: 3 for V and A, 6 for kV and kA, else 0
 * (as a power of ten). */
int UnitPower(const char* uu)
{
    if (std::strcmp(uu, "V") == 0 || std::strcmp(uu, "A") == 0)
        return 3;
    if (std::strcmp(uu, "kV") == 0 || std::strcmp(uu, "kA") == 0)
        return 6;
    return 0;
}

/* The exact scale of an analog channel from the texts of a and b: the
 * sample of an integer x is (num x + offset) / den, den = 10^d. Leaves
 * den 0 when it does not fit: |num| at most 2^31 (so that num x stays
 * within 2^62 for |x| up to 2^31), |offset| at most 2^61, d at most 18. */
void ExactScale(ComtradeAnalog* ch, const char* aText, const char* bText)
{
    ch->scaleNum = ch->scaleOffset = ch->scaleDen = 0;
    int64_t am, bm;
    int ae, be;
    if (!ParseDecimal(aText, &am, &ae) || !ParseDecimal(bText, &bm, &be))
        return;
    const int f = UnitPower(ch->uu);
    const int e1 = ae + f, e2 = be + f;
    int low = e1 < 0 ? e1 : 0;
    if (bm && e2 < low)
        low = e2;
    if (-low > 18)
        return;
    int64_t num, offset = 0, den;
    if (!TimesPowerOfTen(am, e1 - low, INT64_C(1) << 31, &num) ||
        (bm && !TimesPowerOfTen(bm, e2 - low, INT64_C(1) << 61, &offset)) ||
        !TimesPowerOfTen(1, -low, INT64_C(1) << 62, &den))
        return;
    ch->scaleNum = num;
    ch->scaleOffset = offset;
    ch->scaleDen = den;
}


/* ===========================================================================
 * The configuration
 * ========================================================================= */

/* The parser's place in the configuration text (held in file->textPool,
 * split into lines in place). */
struct CfgParser {
    ComtradeFile* file;
    char* text;               /* the pool: the configuration's bytes, line ends now zeros */
    int32_t* lineStart;       /* offsets of the lines in text */
    int32_t lines;
    int32_t next;             /* the next line to take */
    int32_t firstLineNumber;  /* the number of line 0 in its file (a .cff's CFG part starts later) */
    int32_t lineNumber;       /* the number of the line taken last, for refusals */
    char* field[MAX_FIELDS];
    int fields;               /* fields of the line taken last (all of them, even beyond MAX_FIELDS) */
};

/* Takes the next line and splits it at its commas into trimmed fields.
 * Returns 0 when the configuration has no more lines. */
int NextLine(CfgParser* p)
{
    if (p->next >= p->lines)
        return 0;
    char* line = p->text + p->lineStart[p->next];
    p->lineNumber = p->firstLineNumber + p->next + 1;
    p->next++;
    p->fields = 0;
    for (char* f = line;;) {
        char* comma = std::strchr(f, ',');
        if (comma)
            *comma = '\0';
        if (p->fields < MAX_FIELDS)
            p->field[p->fields] = Trim(f);
        p->fields++;
        if (!comma)
            break;
        f = comma + 1;
    }
    return 1;
}

/* Field i (from 0) of the line, or "" when the line has fewer. */
const char* Field(const CfgParser* p, int i)
{
    return i < p->fields && i < MAX_FIELDS ? p->field[i] : "";
}

int Refuse(CfgParser* p, int field, const char* name, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;

/* Sets the refusal "line L, field F (name): ..." and returns 0. */
int Refuse(CfgParser* p, int field, const char* name, const char* format, ...)
{
    char what[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (field > 0)
        SetReasonOf(p->file, ".cfg line %d, field %d (%s): %s", static_cast<int>(p->lineNumber), field, name, what);
    else
        SetReasonOf(p->file, ".cfg line %d (%s): %s", static_cast<int>(p->lineNumber), name, what);
    return 0;
}

/* Takes the next line, which must exist; name says what it should hold. */
int NeedLine(CfgParser* p, const char* name)
{
    if (NextLine(p))
        return 1;
    p->lineNumber = p->firstLineNumber + p->lines + 1;
    SetReasonOf(p->file, ".cfg line %d (%s): the configuration ends before it", static_cast<int>(p->lineNumber), name);
    return 0;
}

/* The field count of the line must be one of the counts given (fields
 * beyond the largest that are empty do not count). */
int FieldsAre(CfgParser* p, const char* name, int a, int b)
{
    int n = p->fields;
    const int most = a > b ? a : b;
    while (n > most && n <= MAX_FIELDS && Field(p, n - 1)[0] == '\0')
        n--;
    if (n == a || n == b) {
        p->fields = n;
        return 1;
    }
    if (a == b)
        return Refuse(p, 0, name, "%d fields where %d are expected", p->fields, a);
    return Refuse(p, 0, name, "%d fields where %d or %d are expected", p->fields, a < b ? a : b, most);
}

/* A real field: finite; empty gives fallback when emptyOk. */
int RealField(CfgParser* p, int i, const char* name, double* out, int emptyOk, double fallback)
{
    const char* text = Field(p, i);
    if (!text[0] && emptyOk) {
        *out = fallback;
        return 1;
    }
    double v;
    if (!ParseReal(text, &v))
        return Refuse(p, i + 1, name, "\"%.40s\" is not a number", text);
    if (!std::isfinite(v))
        return Refuse(p, i + 1, name, "%.40s is not a finite number", text);
    *out = v;
    return 1;
}

/* An integer field within lo..hi. */
int IntegerField(CfgParser* p, int i, const char* name, int64_t lo, int64_t hi, int64_t* out)
{
    const char* text = Field(p, i);
    int64_t v;
    if (!ParseInteger(text, &v))
        return Refuse(p, i + 1, name, "\"%.40s\" is not a whole number", text);
    if (v < lo || v > hi)
        return Refuse(p, i + 1, name, "%lld is outside %lld..%lld", static_cast<long long>(v),
                      static_cast<long long>(lo), static_cast<long long>(hi));
    *out = v;
    return 1;
}

/* A count field of line 2: digits and the letter (A or D, any case). */
int CountField(CfgParser* p, int i, const char* name, char letter, int32_t* out)
{
    const char* text = Field(p, i);
    size_t n = std::strlen(text);
    if (n < 2 || LowerAscii(text[n - 1]) != LowerAscii(letter))
        return Refuse(p, i + 1, name, "\"%.40s\" is not a count followed by the letter %c", text, letter);
    int64_t v;
    if (!ParseIntegerRange(text, text + n - 1, &v) || v < 0 || v > COMTRADE_MAX_CHANNELS)
        return Refuse(p, i + 1, name, "\"%.40s\" is not a count of 0..%d channels", text, COMTRADE_MAX_CHANNELS);
    *out = static_cast<int32_t>(v);
    return 1;
}

/* Reads "d1/d2/year" into three numbers. */
int ParseDate(const char* text, int* a, int* b, int* year, int* yearDigits)
{
    int v[3] = {0, 0, 0}, digits[3] = {0, 0, 0};
    int part = 0;
    for (const char* c = text; *c; c++) {
        if (*c == '/') {
            if (++part > 2)
                return 0;
        } else if (*c >= '0' && *c <= '9') {
            if (++digits[part] > 4)
                return 0;
            v[part] = v[part] * 10 + (*c - '0');
        } else {
            return 0;
        }
    }
    if (part != 2 || !digits[0] || !digits[1] || !digits[2] || digits[0] > 2 || digits[1] > 2)
        return 0;
    *a = v[0];
    *b = v[1];
    *year = v[2];
    *yearDigits = digits[2];
    return 1;
}

/* A time line: date and time of day. */
int TimeLine(CfgParser* p, const char* name, ComtradeTime* t)
{
    if (!NeedLine(p, name) || !FieldsAre(p, name, 2, 2))
        return 0;
    std::snprintf(t->text, sizeof t->text, "%s,%s", Field(p, 0), Field(p, 1));
    int a, b, year, yearDigits;
    if (!ParseDate(Field(p, 0), &a, &b, &year, &yearDigits))
        return Refuse(p, 1, "date", "\"%.40s\" is not a date %s", Field(p, 0),
                      p->file->cfg.revision == 1991 ? "mm/dd/yy" : "dd/mm/yyyy");
    if (p->file->cfg.revision == 1991) {
        t->month = a;
        t->day = b;
    } else {
        t->day = a;
        t->month = b;
    }
    t->year = yearDigits <= 2 ? (p->file->cfg.revision == 1991 ? 1900 + year : 2000 + year) : year;
    const int noDate = t->day == 0 && t->month == 0 && year == 0;   /* a recorder without a clock */
    if (noDate)
        t->year = 0;
    if (!noDate && (t->day < 1 || t->day > 31 || t->month < 1 || t->month > 12))
        return Refuse(p, 1, "date", "\"%.40s\" has no such day or month", Field(p, 0));

    const char* s = Field(p, 1);
    int hms[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        int digits = 0;
        while (*s >= '0' && *s <= '9' && digits < 3) {
            hms[k] = hms[k] * 10 + (*s++ - '0');
            digits++;
        }
        if (!digits || digits > 2 || (k < 2 && *s++ != ':'))
            return Refuse(p, 2, "time", "\"%.40s\" is not a time hh:mm:ss.ssssss", Field(p, 1));
    }
    int32_t ns = 0;
    if (*s == '.') {
        s++;
        int digits = 0;
        for (; *s >= '0' && *s <= '9'; s++, digits++)
            if (digits < 9)
                ns = ns * 10 + (*s - '0');
        if (!digits || digits > 12)
            return Refuse(p, 2, "time", "\"%.40s\" is not a time hh:mm:ss.ssssss", Field(p, 1));
        for (; digits < 9; digits++)
            ns *= 10;
    }
    if (*s)
        return Refuse(p, 2, "time", "\"%.40s\" is not a time hh:mm:ss.ssssss", Field(p, 1));
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 60)
        return Refuse(p, 2, "time", "\"%.40s\" has no such hour, minute or second", Field(p, 1));
    t->hour = hms[0];
    t->minute = hms[1];
    t->second = hms[2];
    t->nanosecond = ns;
    return 1;
}

/* A short code of the 2013 lines into out (COMTRADE_CODE_SIZE). */
int CodeField(CfgParser* p, int i, const char* name, char* out)
{
    const char* text = Field(p, i);
    if (std::strlen(text) >= COMTRADE_CODE_SIZE)
        return Refuse(p, i + 1, name, "\"%.40s\" is longer than %d characters", text, COMTRADE_CODE_SIZE - 1);
    CopyText(out, COMTRADE_CODE_SIZE, text);
    return 1;
}

int AnalogLine(CfgParser* p, ComtradeAnalog* ch, int position)
{
    char name[48];
    std::snprintf(name, sizeof name, "analog channel %d", position + 1);
    if (!NeedLine(p, name))
        return 0;
    const int full = p->file->cfg.revision == 1991 ? 10 : 13;
    if (!FieldsAre(p, name, 10, full))
        return 0;
    int64_t index;
    if (!IntegerField(p, 0, "An", 1, 999999, &index))
        return 0;
    ch->index = static_cast<int32_t>(index);
    ch->chId = Field(p, 1);
    ch->ph = Field(p, 2);
    ch->ccbm = Field(p, 3);
    ch->uu = Field(p, 4);
    if (!RealField(p, 5, "a", &ch->a, 0, 0) || !RealField(p, 6, "b", &ch->b, 0, 0) ||
        !RealField(p, 7, "skew", &ch->skew, 1, 0) || !RealField(p, 8, "min", &ch->min, 1, 0) ||
        !RealField(p, 9, "max", &ch->max, 1, 0))
        return 0;
    ExactScale(ch, Field(p, 5), Field(p, 6));
    ch->primary = ch->secondary = 1.0;
    ch->ps = 'S';
    if (p->fields == 13) {
        if (!RealField(p, 10, "primary", &ch->primary, 1, 1.0) || !RealField(p, 11, "secondary", &ch->secondary, 1, 1.0))
            return 0;
        const char* ps = Field(p, 12);
        if (!ps[0])
            ch->ps = 'S';
        else if ((ps[0] == 'P' || ps[0] == 'p' || ps[0] == 'S' || ps[0] == 's') && !ps[1])
            ch->ps = static_cast<char>(ps[0] & ~0x20);
        else
            return Refuse(p, 13, "PS", "\"%.40s\" is neither P nor S", ps);
    }
    return 1;
}

int StatusLine(CfgParser* p, ComtradeStatus* ch, int position)
{
    char name[48];
    std::snprintf(name, sizeof name, "status channel %d", position + 1);
    if (!NeedLine(p, name) || !FieldsAre(p, name, 3, 5))
        return 0;
    int64_t index, normal;
    if (!IntegerField(p, 0, "Dn", 1, 999999, &index))
        return 0;
    ch->index = static_cast<int32_t>(index);
    ch->chId = Field(p, 1);
    if (p->fields == 3) {
        ch->ph = ch->ccbm = "";
        if (!IntegerField(p, 2, "y", 0, 1, &normal))
            return 0;
    } else {
        ch->ph = Field(p, 2);
        ch->ccbm = Field(p, 3);
        if (Field(p, 4)[0] == '\0')
            normal = 0;
        else if (!IntegerField(p, 4, "y", 0, 1, &normal))
            return 0;
    }
    ch->normal = static_cast<int>(normal);
    return 1;
}

/* The rate lines: one rate is read; 0 or several rates are refused with
 * the rates named. */
int RateLines(CfgParser* p)
{
    ComtradeConfig& c = p->file->cfg;
    int64_t nrates;
    if (!NeedLine(p, "nrates") || !FieldsAre(p, "nrates", 1, 1) || !IntegerField(p, 0, "nrates", 0, 999, &nrates))
        return 0;
    const int32_t nratesLine = p->lineNumber;
    c.nrates = static_cast<int32_t>(nrates);
    if (nrates != 1) {
        /* Name the rates the file gives (as far as its lines go). */
        char list[160] = "";
        const int64_t lines = nrates == 0 ? 1 : nrates;
        for (int64_t k = 0; k < lines && k < MAX_RATES_LISTED && NextLine(p); k++) {
            char one[64];
            std::snprintf(one, sizeof one, "%s%.20s Hz to sample %.20s", k ? ", " : "", Field(p, 0), Field(p, 1));
            AppendTextTo(list, sizeof list, one);
        }
        if (lines > MAX_RATES_LISTED)
            AppendTextTo(list, sizeof list, ", ...");
        p->lineNumber = nratesLine;
        if (nrates == 0)
            return Refuse(p, 1, "nrates", "0 sampling rates (%s: the times come from the time stamps); "
                                          "a file of one fixed rate is read", list);
        return Refuse(p, 1, "nrates", "%d sampling rates (%s); a file of one rate is read", static_cast<int>(nrates), list);
    }
    if (!NeedLine(p, "samp,endsamp") || !FieldsAre(p, "samp,endsamp", 2, 2))
        return 0;
    double rate;
    if (!ParseReal(Field(p, 0), &rate))
        return Refuse(p, 1, "samp", "\"%.40s\" is not a number", Field(p, 0));
    if (!(rate > 0.0) || rate > 1e9)
        return Refuse(p, 1, "samp", "the rate %.40s Hz is not a finite number above 0 and at most 1e9", Field(p, 0));
    c.sampleRate = rate;
    int64_t endsamp;
    if (!IntegerField(p, 1, "endsamp", 0, INT64_C(1) << 62, &endsamp))
        return 0;
    c.endsamp = endsamp;
    c.endsampLine = p->lineNumber;
    return 1;
}

/* Parses the configuration in p (lines already cut). */
int ParseConfig(CfgParser* p)
{
    ComtradeConfig& c = p->file->cfg;

    /* Line 1: station_name,rec_dev_id[,rev_year]. */
    if (!NeedLine(p, "station_name,rec_dev_id,rev_year"))
        return 0;
    if (p->fields > 3)
        return Refuse(p, 0, "station_name,rec_dev_id,rev_year", "%d fields where at most 3 are expected", p->fields);
    c.station = Field(p, 0);
    c.device = Field(p, 1);
    /* A year the reader does not know is read with the grammar of the
     * nearest older one it knows (its fields are a superset of it). */
    const char* rev = Field(p, 2);
    int64_t year = 1991;
    if (rev[0] && (std::strlen(rev) != 4 || !ParseInteger(rev, &year) || rev[0] < '0' || year < 1991))
        return Refuse(p, 3, "rev_year", "\"%.40s\" is not a revision year 1991 or later (1991, 1999, 2013)", rev);
    c.revisionYear = static_cast<int>(year);
    c.revision = year >= 2013 ? 2013 : year >= 1999 ? 1999 : 1991;

    /* Line 2: TT,##A,##D. */
    if (!NeedLine(p, "TT,##A,##D") || !FieldsAre(p, "TT,##A,##D", 3, 3))
        return 0;
    int64_t total;
    if (!IntegerField(p, 0, "TT", 0, 2 * COMTRADE_MAX_CHANNELS, &total) ||
        !CountField(p, 1, "##A", 'A', &c.analogCount) || !CountField(p, 2, "##D", 'D', &c.statusCount))
        return 0;
    if (total != c.analogCount + c.statusCount)
        return Refuse(p, 1, "TT", "%d channels, but %d analog and %d status make %d", static_cast<int>(total),
                      static_cast<int>(c.analogCount), static_cast<int>(c.statusCount),
                      static_cast<int>(c.analogCount + c.statusCount));
    c.totalChannels = static_cast<int32_t>(total);
    /* Every channel has a line: counts beyond the lines left are refused
     * before anything is allocated for them. */
    if (total > p->lines - p->next)
        return Refuse(p, 1, "TT", "%d channels, but the configuration has only %d more lines", static_cast<int>(total),
                      static_cast<int>(p->lines - p->next));
    c.analog = static_cast<ComtradeAnalog*>(PlatformAllocate(sizeof(ComtradeAnalog) * (c.analogCount + 1)));
    c.status = static_cast<ComtradeStatus*>(PlatformAllocate(sizeof(ComtradeStatus) * (c.statusCount + 1)));
    if (!c.analog || !c.status) {
        SetReasonOf(p->file, "not enough memory for %d channels", static_cast<int>(total));
        return 0;
    }
    for (int32_t i = 0; i < c.analogCount; i++)
        if (!AnalogLine(p, &c.analog[i], i))
            return 0;
    for (int32_t i = 0; i < c.statusCount; i++)
        if (!StatusLine(p, &c.status[i], i))
            return 0;

    /* lf, the rates, the times, the type. */
    if (!NeedLine(p, "lf") || !FieldsAre(p, "lf", 1, 1) || !RealField(p, 0, "lf", &c.lineFrequency, 0, 0))
        return 0;
    if (c.lineFrequency < 0)
        return Refuse(p, 1, "lf", "the line frequency %.40s Hz is negative", Field(p, 0));
    if (!RateLines(p) || !TimeLine(p, "the first sample's time", &c.firstTime) ||
        !TimeLine(p, "the trigger time", &c.triggerTime))
        return 0;
    if (!NeedLine(p, "ft") || !FieldsAre(p, "ft", 1, 1))
        return 0;
    static const char* const types[] = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};
    c.fileType = -1;
    for (int t = 0; t < 4; t++)
        if (SameTextIgnoringCase(Field(p, 0), types[t]))
            c.fileType = t;
    if (c.fileType < 0)
        return Refuse(p, 1, "ft", "\"%.40s\" is none of ASCII, BINARY, BINARY32, FLOAT32", Field(p, 0));

    /* timemult (1999, 2013), then 2013's time codes; a configuration that
     * ends before them takes 1 and no codes. */
    c.timemult = 1.0;
    if (c.revision >= 1999 && NextLine(p)) {
        if (!FieldsAre(p, "timemult", 1, 1) || !RealField(p, 0, "timemult", &c.timemult, 0, 0))
            return 0;
        if (!(c.timemult > 0))
            return Refuse(p, 1, "timemult", "%.40s is not above 0", Field(p, 0));
    }
    if (c.revision == 2013 && NextLine(p)) {
        if (!FieldsAre(p, "time_code,local_code", 2, 2) || !CodeField(p, 0, "time_code", c.timeCode) ||
            !CodeField(p, 1, "local_code", c.localCode))
            return 0;
        if (NextLine(p)) {
            int64_t leap = 0;
            if (!FieldsAre(p, "tmq_code,leapsec", 2, 2) || !CodeField(p, 0, "tmq_code", c.tmqCode) ||
                (Field(p, 1)[0] && !IntegerField(p, 1, "leapsec", 0, 3, &leap)))
                return 0;
            c.leapsec = static_cast<int>(leap);
        }
    }
    return 1;
}

/* Copies the configuration's bytes into the pool, cuts it into lines (CR
 * LF, LF or a lone CR) and parses it. firstLine is the number of its
 * first line in its file. */
int LoadConfig(ComtradeFile* file, const unsigned char* cfg, size_t size, int32_t firstLine)
{
    if (size > COMTRADE_MAX_CFG_BYTES) {
        SetReasonOf(file, "the configuration has %lld bytes, more than the %d read", static_cast<long long>(size),
                    COMTRADE_MAX_CFG_BYTES);
        return 0;
    }
    if (size >= 3 && cfg[0] == 0xEF && cfg[1] == 0xBB && cfg[2] == 0xBF) {   /* a UTF-8 mark */
        cfg += 3;
        size -= 3;
    }
    /* A ^Z is the end of the file, as DOS-era writers leave it (with or
     * without a line end before it). */
    const void* eof = std::memchr(cfg, 0x1A, size);
    if (eof)
        size = static_cast<size_t>(static_cast<const unsigned char*>(eof) - cfg);
    if (std::memchr(cfg, 0, size)) {
        SetReasonOf(file, "the configuration holds a zero byte: it is not text");
        return 0;
    }
    file->cfg.encoding = IsValidUtf8(cfg, size) ? COMTRADE_TEXT_UTF8 : COMTRADE_TEXT_CP1251;
    file->textPool = static_cast<char*>(PlatformAllocate(size + 1));
    int32_t lines = 1;
    for (size_t i = 0; i < size; i++)
        lines += cfg[i] == '\n' || (cfg[i] == '\r' && (i + 1 >= size || cfg[i + 1] != '\n'));
    int32_t* starts = static_cast<int32_t*>(PlatformAllocate(sizeof(int32_t) * static_cast<size_t>(lines)));
    if (!file->textPool || !starts) {
        PlatformRelease(starts);
        SetReasonOf(file, "not enough memory for the configuration");
        return 0;
    }
    char* text = file->textPool;
    std::memcpy(text, cfg, size);
    text[size] = '\0';
    int32_t n = 0;
    starts[n++] = 0;
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') {
            text[i] = '\0';
        } else if (text[i] == '\n' || text[i] == '\r') {
            text[i] = '\0';
            if (i + 1 < size)
                starts[n++] = static_cast<int32_t>(i + 1);
        }
    }
    CfgParser p;
    std::memset(&p, 0, sizeof p);
    p.file = file;
    p.text = text;
    p.lineStart = starts;
    p.lines = n;
    p.firstLineNumber = firstLine;
    int ok = ParseConfig(&p);
    PlatformRelease(starts);
    return ok;
}

/* ===========================================================================
 * The data: where they are, and how many records they hold
 * ========================================================================= */

/* A source of the data's bytes: a stream of the data's file, or memory. */
struct Source {
    FILE* file;
    const unsigned char* memory;
    int64_t offset;           /* where the data begin */
    int64_t bytes;            /* bytes of data */
};

/* Reads up to n bytes of the data from at into to; returns the count. */
size_t SourceRead(Source* s, int64_t at, unsigned char* to, size_t n)
{
    if (at < 0 || at >= s->bytes)
        return 0;
    if (static_cast<int64_t>(n) > s->bytes - at)
        n = static_cast<size_t>(s->bytes - at);
    if (s->memory) {
        std::memcpy(to, s->memory + at, n);
        return n;
    }
    if (!PlatformSeekFile(s->file, s->offset + at))
        return 0;
    return std::fread(to, 1, n, s->file);
}

/* Opens a source over the file's data (its own stream when on a file). */
int SourceOpen(const ComtradeFile* file, Source* s)
{
    s->memory = file->memoryData;
    s->offset = file->data.offset;
    s->bytes = file->data.bytes;
    s->file = nullptr;
    if (s->memory)
        return 1;
    int error = 0;
    s->file = PlatformOpenRegularFile(file->dataPath, &error);
    return s->file != nullptr;
}

void SourceClose(Source* s)
{
    if (s->file)
        std::fclose(s->file);
    s->file = nullptr;
}

int64_t AnalogBytes(int fileType)
{
    return fileType == COMTRADE_BINARY ? 2 : 4;
}

/* The longest ASCII record line read whole: a long number for every field.
 * The rest of a longer line is not read (its last values read as
 * missing). */
int64_t LineCap(const ComtradeConfig& c)
{
    return 64 + 48 * (2 + static_cast<int64_t>(c.analogCount) + c.statusCount);
}

/* The lines of an ASCII source, one after another, each whole in memory
 * (up to the line cap). */
struct LineReader {
    Source* source;
    unsigned char* buffer;
    int64_t capacity;
    int64_t cap;              /* a line's bytes kept at most */
    int64_t bufferAt;         /* the data offset of buffer[0] */
    int64_t begin, fill;      /* unread bytes: buffer[begin..fill) */
    int eof;
    int skipping;             /* inside the rest of a line longer than cap */
    int cut;                  /* the line taken last was cut at cap */
};

int LineReaderOpen(LineReader* r, Source* s, int64_t cap, int64_t at)
{
    r->source = s;
    r->cap = cap;
    /* Small data take a buffer of their size (whole, so that no line
     * outruns it). */
    r->capacity = cap + LINE_BLOCK_BYTES;
    if (r->capacity > s->bytes + 1)
        r->capacity = s->bytes + 1;
    r->buffer = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(r->capacity)));
    r->bufferAt = at;
    r->begin = r->fill = 0;
    r->eof = 0;
    r->skipping = 0;
    return r->buffer != nullptr;
}

void LineReaderClose(LineReader* r)
{
    PlatformRelease(r->buffer);
    r->buffer = nullptr;
}

/* Refills the buffer after its unread bytes; 0 at the end of the data. */
int LineReaderMore(LineReader* r)
{
    if (r->eof)
        return 0;
    if (r->begin > 0) {
        std::memmove(r->buffer, r->buffer + r->begin, static_cast<size_t>(r->fill - r->begin));
        r->bufferAt += r->begin;
        r->fill -= r->begin;
        r->begin = 0;
    }
    const size_t want = static_cast<size_t>(r->capacity - r->fill);
    const size_t n = SourceRead(r->source, r->bufferAt + r->fill, r->buffer + r->fill, want);
    r->fill += static_cast<int64_t>(n);
    if (n < want)
        r->eof = 1;
    return n > 0;
}

/* The next line: *line and *length (its end of line not included, at most
 * cap bytes: the rest of a longer line is skipped), *at its offset in the
 * data, *ended 1 unless the data ended inside it. The line's bytes stay
 * valid until the next call. Returns 0 when no bytes are left. */
int NextDataLine(LineReader* r, const unsigned char** line, int64_t* length, int64_t* at, int* ended)
{
    while (r->skipping) {
        const void* feed = std::memchr(r->buffer + r->begin, '\n', static_cast<size_t>(r->fill - r->begin));
        if (feed) {
            r->begin = static_cast<const unsigned char*>(feed) - r->buffer + 1;
            r->skipping = 0;
            break;
        }
        r->begin = r->fill;
        if (!LineReaderMore(r)) {
            r->skipping = 0;
            return 0;
        }
    }
    for (;;) {
        const int64_t left = r->fill - r->begin;
        const unsigned char* start = r->buffer + r->begin;
        const void* feed = left > 0 ? std::memchr(start, '\n', static_cast<size_t>(left)) : nullptr;
        if (feed || left > r->cap || (r->eof && left > 0)) {
            const int64_t len = feed ? static_cast<const unsigned char*>(feed) - start : left > r->cap ? r->cap : left;
            *at = r->bufferAt + r->begin;
            *line = start;
            *ended = feed != nullptr || left > r->cap;
            *length = len > 0 && start[len - 1] == '\r' ? len - 1 : len;
            r->cut = !feed && left > r->cap;
            if (feed) {
                r->begin += len + 1;
            } else {
                r->skipping = left > r->cap;
                r->begin = r->fill;
            }
            return 1;
        }
        if (!LineReaderMore(r) && r->fill - r->begin == 0)
            return 0;
    }
}

/* 1 when the line holds something besides blanks. */
int LineHasRecord(const unsigned char* line, int64_t length)
{
    for (int64_t i = 0; i < length; i++)
        if (!IsBlank(line[i]) && line[i] != '\r')
            return 1;
    return 0;
}

/* Counts the ASCII records (lines with something besides blanks; a last
 * line without a line feed only when it holds every field) and builds the
 * slice index. */
int MeasureAscii(ComtradeFile* file)
{
    Source s;
    if (!SourceOpen(file, &s)) {
        SetReasonOf(file, "cannot open the data again to count their lines");
        return 0;
    }
    /* Slice s holds the records whose lines begin in [s x sliceBytes,
     * (s + 1) x sliceBytes). */
    file->sliceBytes = file->data.bytes / SLICES_MAX + 1;
    if (file->sliceBytes < SLICE_BYTES_MIN)
        file->sliceBytes = SLICE_BYTES_MIN;
    file->slices = static_cast<int32_t>((file->data.bytes + file->sliceBytes - 1) / file->sliceBytes);
    file->sliceFirstRecord = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * 2 * (file->slices + 1)));
    int64_t* first = file->sliceFirstRecord;
    int64_t* firstLine = first + file->slices + 1;   /* the number (from 1) of the first line begun in each slice */
    if (!first) {
        SourceClose(&s);
        SetReasonOf(file, "not enough memory to index the data's lines");
        return 0;
    }
    for (int32_t i = 0; i <= file->slices; i++)
        first[i] = firstLine[i] = -1;
    LineReader r;
    if (!LineReaderOpen(&r, &s, LineCap(file->cfg), 0)) {
        SourceClose(&s);
        SetReasonOf(file, "not enough memory to read the data's lines");
        return 0;
    }
    const int64_t fieldsNeeded = 2 + static_cast<int64_t>(file->cfg.analogCount) + file->cfg.statusCount;
    int64_t records = 0, trailing = 0, lineNumber = 0;
    const unsigned char* line;
    int64_t length, at;
    int ended;
    while (NextDataLine(&r, &line, &length, &at, &ended)) {
        lineNumber++;
        if (at >= 0 && firstLine[at / file->sliceBytes] < 0)
            firstLine[at / file->sliceBytes] = lineNumber;
        if (!LineHasRecord(line, length))
            continue;
        if (!ended) {
            int64_t commas = 0;
            for (int64_t i = 0; i < length; i++)
                commas += line[i] == ',';
            if (commas + 1 < fieldsNeeded) {
                trailing = file->data.bytes - at;   /* a record cut short: not read */
                break;
            }
        }
        const int32_t slice = static_cast<int32_t>(at / file->sliceBytes);
        if (first[slice] < 0)
            first[slice] = records;
        records++;
    }
    LineReaderClose(&r);
    SourceClose(&s);
    /* A slice in which no record begins starts where the next one does. */
    first[file->slices] = records;
    firstLine[file->slices] = lineNumber + 1;
    for (int32_t i = file->slices - 1; i >= 0; i--) {
        if (first[i] < 0)
            first[i] = first[i + 1];
        if (firstLine[i] < 0)
            firstLine[i] = firstLine[i + 1];
    }
    file->data.records = records;
    file->data.trailingBytes = trailing;
    return 1;
}

/* The data's measure: the record size, the whole records, what is left. */
int MeasureData(ComtradeFile* file)
{
    ComtradeConfig& c = file->cfg;
    ComtradeData& d = file->data;
    if (c.fileType == COMTRADE_ASCII) {
        d.recordBytes = 0;
        /* A ^Z after the last line (line ends and blanks may follow it) is
         * the end of the data. */
        Source s;
        if (d.bytes > 0 && SourceOpen(file, &s)) {
            unsigned char tail[64];
            const int64_t from = d.bytes > int64_t{sizeof tail} ? d.bytes - int64_t{sizeof tail} : 0;
            const int64_t n = static_cast<int64_t>(SourceRead(&s, from, tail, static_cast<size_t>(d.bytes - from)));
            SourceClose(&s);
            int64_t k = n;
            while (k > 0 && (IsBlank(tail[k - 1]) || tail[k - 1] == '\r' || tail[k - 1] == '\n'))
                k--;
            if (k > 0 && tail[k - 1] == 0x1A)
                d.bytes = from + k - 1;
        }
        if (!MeasureAscii(file))
            return 0;
    } else {
        d.recordBytes = 8 + AnalogBytes(c.fileType) * c.analogCount + 2 * ((static_cast<int64_t>(c.statusCount) + 15) / 16);
        d.records = d.bytes / d.recordBytes;
        d.trailingBytes = d.bytes % d.recordBytes;
    }
    d.endsampDiffers = d.records != c.endsamp;
    /* A few records short is a recorder that stopped early, read and said;
     * a claim far beyond the data is not a recording of them. */
    if (c.endsamp - d.records > recordingMissingLimit) {
        SetReasonOf(file, ".cfg line %d, field 2 (endsamp): %lld samples claimed, but the data hold %lld whole records",
                    static_cast<int>(c.endsampLine), static_cast<long long>(c.endsamp),
                    static_cast<long long>(d.records));
        return 0;
    }
    return 1;
}

/* Finds the parts of a .cff held in head (the file's first size bytes, or
 * all of it; total the file's length): the CFG part's bytes and first line
 * number, the DAT part's offset, byte count and type. */
int SplitCff(ComtradeFile* file, const unsigned char* head, size_t size, int64_t total, const unsigned char** cfg,
             size_t* cfgSize, int32_t* cfgFirstLine)
{
    const unsigned char* cfgStart = nullptr;
    const unsigned char* cfgEnd = nullptr;
    int32_t lineNumber = 0;
    int section = 0;   /* 1 in the CFG part */
    size_t i = 0;
    while (i < size) {
        const unsigned char* line = head + i;
        const unsigned char* feed = static_cast<const unsigned char*>(std::memchr(line, '\n', size - i));
        const size_t length = feed ? static_cast<size_t>(feed - line) : size - i;
        const size_t next = i + length + (feed ? 1 : 0);
        lineNumber++;
        /* A section line: "---" then "file type:" and the part's name, in
         * any case and spacing. */
        size_t k = 0;
        while (k < length && IsBlank(line[k]))
            k++;
        if (length - k >= 3 && line[k] == '-' && line[k + 1] == '-' && line[k + 2] == '-') {
            char text[128];
            size_t n = 0;
            for (size_t j = k; j < length && n + 1 < sizeof text; j++)
                if (!IsBlank(line[j]) && line[j] != '\r' && line[j] != '-')
                    text[n++] = static_cast<char>(LowerAscii(line[j]));
            text[n] = '\0';
            if (std::strncmp(text, "filetype:", 9) == 0) {
                const char* part = text + 9;
                if (section == 1)
                    cfgEnd = line;
                section = 0;
                if (std::strncmp(part, "cfg", 3) == 0) {
                    section = 1;
                    cfgStart = head + next;
                    *cfgFirstLine = lineNumber;
                } else if (std::strncmp(part, "dat", 3) == 0) {
                    /* "dat" TYPE [":"] N: the type's name then the count. */
                    const char* t = part + 3;
                    static const char* const types[] = {"binary32", "binary", "ascii", "float32"};
                    static const int typeOf[] = {COMTRADE_BINARY32, COMTRADE_BINARY, COMTRADE_ASCII, COMTRADE_FLOAT32};
                    int type = -1;
                    for (int m = 0; m < 4 && type < 0; m++)
                        if (std::strncmp(t, types[m], std::strlen(types[m])) == 0) {
                            type = typeOf[m];
                            t += std::strlen(types[m]);
                        }
                    if (*t == ':')
                        t++;
                    const char* digits = t;
                    while (*t >= '0' && *t <= '9')
                        t++;
                    int64_t count = -1;
                    /* ASCII data may go without their count (other
                     * writers leave it out): they run to the file's end. */
                    if (type < 0 || *t || (!(type == COMTRADE_ASCII && digits == t) &&
                                           !ParseIntegerRange(digits, t, &count))) {
                        SetReasonOf(file, ".cff line %d: the DAT section line lacks its type (ASCII, BINARY, "
                                          "BINARY32, FLOAT32) or, for binary data, its byte count",
                                    static_cast<int>(lineNumber));
                        return 0;
                    }
                    if (!cfgStart) {
                        SetReasonOf(file, ".cff: no \"--- file type: CFG ---\" part before its DAT part");
                        return 0;
                    }
                    if (!cfgEnd)
                        cfgEnd = line;
                    const int64_t offset = static_cast<int64_t>(next);
                    if (count < 0)
                        count = total - offset;
                    if (count > total - offset) {
                        SetReasonOf(file, ".cff line %d: the DAT part claims %lld bytes, but the file holds %lld after "
                                          "its section line", static_cast<int>(lineNumber), static_cast<long long>(count),
                                    static_cast<long long>(total - offset));
                        return 0;
                    }
                    file->data.offset = offset;
                    file->data.bytes = count;
                    *cfg = cfgStart;
                    *cfgSize = static_cast<size_t>(cfgEnd - cfgStart);
                    file->cfg.fileType = type;   /* compared with the CFG part's ft once it is parsed */
                    return 1;
                }
            }
        }
        i = next;
    }
    SetReasonOf(file, ".cff: no \"--- file type: DAT TYPE: N ---\" part%s",
                size < static_cast<size_t>(total) ? " within its first 16 MiB" : "");
    return 0;
}

/* Parses the .cff's configuration and checks its DAT type against ft. */
int LoadCff(ComtradeFile* file, const unsigned char* head, size_t size, int64_t total)
{
    const unsigned char* cfg;
    size_t cfgSize;
    int32_t firstLine = 0;
    if (!SplitCff(file, head, size, total, &cfg, &cfgSize, &firstLine))
        return 0;
    const int datType = file->cfg.fileType;
    file->cffData = 1;
    if (!LoadConfig(file, cfg, cfgSize, firstLine))
        return 0;
    if (datType != file->cfg.fileType) {
        static const char* const names[] = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};
        SetReasonOf(file, ".cff: its DAT part is %s, but its configuration's ft is %s", names[datType],
                    names[file->cfg.fileType]);
        return 0;
    }
    return 1;
}

/* The .dat beside a .cfg: extension "dat" in the case of the .cfg's
 * extension's first letter; with other the other case. */
void DatPathOf(const char* cfgPath, char* out, size_t size, int other)
{
    CopyText(out, size, cfgPath);
    size_t n = std::strlen(out);
    if (n < 3)
        return;
    const int upper = (out[n - 3] >= 'A' && out[n - 3] <= 'Z') != (other != 0);
    std::memcpy(out + n - 3, upper ? "DAT" : "dat", 3);
}

/* Reads a whole small file (at most limit bytes; *size its length) into
 * memory from PlatformAllocate; null with reason set. */
unsigned char* ReadSmallFile(ComtradeFile* file, FILE* f, int64_t limit, int64_t* size, const char* what)
{
    const int64_t length = PlatformFileLength(f);
    if (length < 0) {
        SetReasonOf(file, "cannot tell the length of its %s", what);
        return nullptr;
    }
    const int64_t take = length < limit ? length : limit;
    unsigned char* bytes = static_cast<unsigned char*>(PlatformAllocate(static_cast<size_t>(take) + 1));
    if (!bytes) {
        SetReasonOf(file, "not enough memory for its %s", what);
        return nullptr;
    }
    if (!PlatformSeekFile(f, 0) || std::fread(bytes, 1, static_cast<size_t>(take), f) != static_cast<size_t>(take)) {
        PlatformRelease(bytes);
        SetReasonOf(file, "cannot read its %s", what);
        return nullptr;
    }
    *size = length;
    return bytes;
}

}  // namespace

/* ===========================================================================
 * Opening and closing
 * ========================================================================= */

int ComtradeOpen(ComtradeFile* file, const char* path)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    const char* dot = std::strrchr(path, '.');
    const int cff = dot && SameTextIgnoringCase(dot + 1, "cff");
    if (!dot || (!cff && !SameTextIgnoringCase(dot + 1, "cfg"))) {
        SetReasonOf(file, "the extension is neither .cfg nor .cff");
        return 0;
    }
    int error = 0;
    FILE* f = PlatformOpenRegularFile(path, &error);
    if (!f) {
        if (error)
            SetReasonOf(file, "cannot open it: %s", std::strerror(error));
        else
            SetReasonOf(file, "not a regular file: a folder, a device or a pipe");
        return 0;
    }
    int64_t length = 0;
    int ok;
    if (cff) {
        unsigned char* head = ReadSmallFile(file, f, CFF_HEAD_MAX, &length, ".cff");
        std::fclose(f);
        if (!head)
            return 0;
        const size_t held = static_cast<size_t>(length < int64_t{CFF_HEAD_MAX} ? length : int64_t{CFF_HEAD_MAX});
        ok = LoadCff(file, head, held, length);
        PlatformRelease(head);
        if (ok && !CopyText(file->dataPath, sizeof file->dataPath, path)) {
            SetReasonOf(file, "its path is too long");
            ok = 0;
        }
    } else {
        unsigned char* cfg = ReadSmallFile(file, f, COMTRADE_MAX_CFG_BYTES + 1, &length, ".cfg");
        std::fclose(f);
        if (!cfg)
            return 0;
        ok = LoadConfig(file, cfg, static_cast<size_t>(length), 0);
        PlatformRelease(cfg);
        if (ok) {
            /* The .dat beside it. */
            char datPath[sizeof file->dataPath];
            DatPathOf(path, datPath, sizeof datPath, 0);
            error = 0;
            FILE* d = PlatformOpenRegularFile(datPath, &error);
            if (!d && error == ENOENT) {
                DatPathOf(path, datPath, sizeof datPath, 1);
                d = PlatformOpenRegularFile(datPath, &error);
            }
            if (!d) {
                DatPathOf(path, datPath, sizeof datPath, 0);
                if (error)
                    SetReasonOf(file, "cannot open its data file %.180s: %s", datPath, std::strerror(error));
                else
                    SetReasonOf(file, "its data file %.180s is not a regular file", datPath);
                ok = 0;
            } else {
                file->data.offset = 0;
                file->data.bytes = PlatformFileLength(d);
                std::fclose(d);
                CopyText(file->dataPath, sizeof file->dataPath, datPath);
                if (file->data.bytes < 0) {
                    SetReasonOf(file, "cannot tell the length of its data file");
                    ok = 0;
                }
            }
        }
    }
    if (ok)
        ok = MeasureData(file);
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

int ComtradeOpenMemory(ComtradeFile* file, const unsigned char* cfg, size_t cfgSize, const unsigned char* dat,
                       size_t datSize)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    static const unsigned char none[1] = {0};
    int ok = LoadConfig(file, cfg, cfgSize, 0);
    if (ok) {
        file->memoryData = dat ? dat : none;
        file->data.offset = 0;
        file->data.bytes = static_cast<int64_t>(datSize);
        ok = MeasureData(file);
    }
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

int ComtradeOpenCffMemory(ComtradeFile* file, const unsigned char* cff, size_t size)
{
    ComtradeClose(file);
    file->reason[0] = '\0';
    int ok = LoadCff(file, cff, size, static_cast<int64_t>(size));
    if (ok) {
        file->memoryData = cff + file->data.offset;
        file->data.offset = 0;
        ok = MeasureData(file);
    }
    if (!ok) {
        char reason[COMTRADE_REASON_SIZE];
        std::memcpy(reason, file->reason, sizeof reason);
        ComtradeClose(file);
        std::memcpy(file->reason, reason, sizeof reason);
    }
    return ok;
}

void ComtradeClose(ComtradeFile* file)
{
    PlatformRelease(file->cfg.analog);
    PlatformRelease(file->cfg.status);
    PlatformRelease(file->textPool);
    PlatformRelease(file->sliceFirstRecord);
    char reason[COMTRADE_REASON_SIZE];
    std::memcpy(reason, file->reason, sizeof reason);
    std::memset(file, 0, sizeof *file);
    std::memcpy(file->reason, reason, sizeof reason);
}

/* ===========================================================================
 * Reading the values
 *
 * The data are cut into units - a run of whole binary records, or an
 * ASCII slice (the records whose lines begin in it) - and the threads
 * take the units one by one, each through its own stream of the data, and
 * decode a block of records at a time into their own arrays. The blocks
 * are the same whatever the number of threads.
 * ========================================================================= */

namespace {

/* Why an ASCII record line was refused (the first such line a decoder met). */
struct AsciiFault {
    int64_t line;             /* its number in the data, from 1; 0: none */
    int32_t field;            /* from 1; 0 for the line as a whole */
    int32_t fields;           /* the line's field count, for a count refusal */
    int kind;                 /* AsciiFaultKind */
    char text[24];            /* the field as written (cut) */
};

enum AsciiFaultKind {
    FAULT_FIELD_COUNT = 1,
    FAULT_TOO_LONG,
    FAULT_NOT_SAMPLE_NUMBER,
    FAULT_NOT_TIME_STAMP,
    FAULT_NOT_NUMBER,
    FAULT_NOT_STATE,
};

struct Decoder {
    Source source;
    AsciiFault fault;         /* ASCII: the first malformed line this decoder met */
    unsigned char* raw;       /* binary: perBlock records */
    double* analog;           /* perBlock x analogCount */
    uint8_t* status;          /* perBlock x statusCount */
    int64_t* sampleNumber;    /* perBlock */
    int64_t* timestamp;       /* perBlock */
    LineReader lines;         /* ASCII */
};

struct ReadJob {
    ComtradeFile* file;
    ComtradeBlockSink sink;
    void* context;
    int32_t perBlock;         /* records of a full block */
    int64_t units;
    std::atomic<int64_t> nextUnit;
    std::atomic<int> nextWorker;
    std::atomic<int> failed;
    std::atomic<int64_t> refusedUnit; /* the first unit with a malformed ASCII line (INT64_MAX: none) */
    Decoder worker[READ_THREADS_MAX];
} job;

/* An ASCII field [p, end), blanks around it ignored: returns 0 when it is
 * empty, 1 with *out when it is a number, -1 when it is something else. */
int AsciiField(const unsigned char* p, const unsigned char* end, double* out)
{
    while (p < end && IsBlank(*p))
        p++;
    while (end > p && (IsBlank(end[-1]) || end[-1] == '\r'))
        end--;
    if (p == end)
        return 0;
    /* The common case: a short integer. */
    const unsigned char* q = p;
    int negative = 0;
    if (*q == '-' || *q == '+')
        negative = *q++ == '-';
    if (q < end && end - q <= 15) {
        int64_t v = 0;
        const unsigned char* d = q;
        for (; d < end && *d >= '0' && *d <= '9'; d++)
            v = v * 10 + (*d - '0');
        if (d == end) {
            *out = static_cast<double>(negative ? -v : v);
            return 1;
        }
    }
    return ParseRealRange(reinterpret_cast<const char*>(p), reinterpret_cast<const char*>(end), out) ? 1 : -1;
}

/* Decodes one ASCII record line into slot k of the block arrays (count
 * records a block). Returns 1, or 0 with fault filled (but for its line). */
int DecodeAsciiLine(const ComtradeConfig& c, Decoder* w, const unsigned char* line, int64_t length, int32_t k,
                    int32_t count, AsciiFault* fault)
{
    const unsigned char* p = line;
    const unsigned char* end = line + length;
    const int32_t fields = 2 + c.analogCount + c.statusCount;
    int32_t commas = 0;
    for (const unsigned char* q = line; q < end; q++)
        commas += *q == ',';
    if (commas + 1 < fields) {
        fault->kind = FAULT_FIELD_COUNT;
        fault->fields = commas + 1;
        fault->field = 0;
        return 0;
    }
    int32_t f = 0;
    for (;; f++) {
        const unsigned char* e = p;
        while (e < end && *e != ',')
            e++;
        double v = 0;
        const int got = AsciiField(p, e, &v);
        if (f >= fields) {
            /* Empty fields after the last one (a trailing comma) are none. */
            if (got != 0) {
                int32_t n = f + 1;
                for (const unsigned char* q = e; q < end; q++)
                    n += *q == ',';
                fault->kind = FAULT_FIELD_COUNT;
                fault->fields = n;
                fault->field = 0;
                return 0;
            }
        } else {
            int bad = 0;
            if (f == 0) {
                bad = got != 1 || !(v >= 0 && v <= 4.6e18) || v != std::floor(v) ? FAULT_NOT_SAMPLE_NUMBER : 0;
                w->sampleNumber[k] = bad ? -1 : static_cast<int64_t>(v);
            } else if (f == 1) {
                bad = got < 0 || (got && (!(v >= 0 && v <= 4.6e18) || v != std::floor(v))) ? FAULT_NOT_TIME_STAMP : 0;
                w->timestamp[k] = got == 1 && !bad ? static_cast<int64_t>(v) : -1;
            } else if (f < 2 + c.analogCount) {
                bad = got < 0 ? FAULT_NOT_NUMBER : 0;
                w->analog[static_cast<int64_t>(f - 2) * count + k] = got == 1 ? v : static_cast<double>(NAN);
            } else {
                bad = got < 0 || (got && v != 0 && v != 1) ? FAULT_NOT_STATE : 0;
                w->status[static_cast<int64_t>(f - 2 - c.analogCount) * count + k] =
                    got == 0 ? 2 : static_cast<uint8_t>(v != 0);
            }
            if (bad) {
                const unsigned char* a = p;
                while (a < e && IsBlank(*a))
                    a++;
                size_t n = static_cast<size_t>(e - a);
                if (n >= sizeof fault->text)
                    n = sizeof fault->text - 1;
                std::memcpy(fault->text, a, n);
                fault->text[n] = '\0';
                fault->kind = bad;
                fault->field = f + 1;
                return 0;
            }
        }
        if (e >= end)
            break;
        p = e + 1;
    }
    return 1;
}

/* Decodes count binary records from raw into the block arrays. */
void DecodeBinary(const ComtradeConfig& c, int64_t recordBytes, Decoder* w, int32_t count)
{
    const int32_t A = c.analogCount, D = c.statusCount;
    for (int32_t k = 0; k < count; k++) {
        const unsigned char* r = w->raw + static_cast<int64_t>(k) * recordBytes;
        w->sampleNumber[k] = LoadU32LE(r);
        const uint32_t t = LoadU32LE(r + 4);
        w->timestamp[k] = t == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(t);
    }
    for (int32_t i = 0; i < A; i++) {
        double* out = w->analog + static_cast<int64_t>(i) * count;
        const unsigned char* r = w->raw + 8;
        if (c.fileType == COMTRADE_BINARY) {
            r += 2 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes) {
                const int16_t v = static_cast<int16_t>(LoadU16LE(r));
                out[k] = v == INT16_MIN ? static_cast<double>(NAN) : static_cast<double>(v);
            }
        } else if (c.fileType == COMTRADE_BINARY32) {
            r += 4 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes) {
                const int32_t v = LoadS32LE(r);
                out[k] = v == INT32_MIN ? static_cast<double>(NAN) : static_cast<double>(v);
            }
        } else {
            r += 4 * i;
            for (int32_t k = 0; k < count; k++, r += recordBytes)
                out[k] = static_cast<double>(LoadF32LE(r));
        }
    }
    const int64_t statusAt = 8 + AnalogBytes(c.fileType) * A;
    for (int32_t j = 0; j < D; j++) {
        uint8_t* out = w->status + static_cast<int64_t>(j) * count;
        const unsigned char* r = w->raw + statusAt + 2 * (j / 16);
        const unsigned bit = 1u << (j % 16);
        for (int32_t k = 0; k < count; k++, r += recordBytes)
            out[k] = (LoadU16LE(r) & bit) != 0;
    }
}

void HandOver(Decoder* w, int64_t first, int32_t count)
{
    ComtradeBlock b;
    b.first = first;
    b.count = count;
    b.analog = w->analog;
    b.status = w->status;
    b.sampleNumber = w->sampleNumber;
    b.timestamp = w->timestamp;
    job.sink(&b, job.context);
}

/* Binary unit u: records u x perBlock and on. */
void ReadBinaryUnit(Decoder* w, int64_t u)
{
    const ComtradeFile* file = job.file;
    const int64_t first = u * job.perBlock;
    int64_t count = file->data.records - first;
    if (count > job.perBlock)
        count = job.perBlock;
    const size_t bytes = static_cast<size_t>(count * file->data.recordBytes);
    if (SourceRead(&w->source, first * file->data.recordBytes, w->raw, bytes) != bytes) {
        job.failed.store(1);
        return;
    }
    DecodeBinary(file->cfg, file->data.recordBytes, w, static_cast<int32_t>(count));
    HandOver(w, first, static_cast<int32_t>(count));
}

/* ASCII unit s: the records whose lines begin in slice s. */
void ReadAsciiUnit(Decoder* w, int64_t s)
{
    const ComtradeFile* file = job.file;
    int64_t record = file->sliceFirstRecord[s];
    const int64_t last = file->sliceFirstRecord[s + 1];
    if (record >= last)
        return;
    const int64_t begin = s * file->sliceBytes;
    LineReader& r = w->lines;
    r.bufferAt = begin > 0 ? begin - 1 : 0;
    r.begin = r.fill = 0;
    r.eof = 0;
    r.skipping = 0;
    const unsigned char* line;
    int64_t length, at;
    int ended;
    if (begin > 0 && !NextDataLine(&r, &line, &length, &at, &ended)) {   /* the end of a line begun before */
        job.failed.store(1);
        return;
    }
    int64_t lineNumber = file->sliceFirstRecord[file->slices + 1 + s] - 1;
    int64_t blockFirst = record;
    int32_t count = static_cast<int32_t>(last - record < job.perBlock ? last - record : job.perBlock);
    int32_t k = 0;
    while (record < last) {
        if (!NextDataLine(&r, &line, &length, &at, &ended)) {
            job.failed.store(1);
            return;
        }
        lineNumber++;
        if (!LineHasRecord(line, length))
            continue;
        AsciiFault fault;
        std::memset(&fault, 0, sizeof fault);
        if (r.cut)
            fault.kind = FAULT_TOO_LONG;
        if (fault.kind || !DecodeAsciiLine(file->cfg, w, line, length, k, count, &fault)) {
            fault.line = lineNumber;
            if (!w->fault.line || lineNumber < w->fault.line)
                w->fault = fault;
            /* Units after this one are not read; those before it are, so
             * that the line named is the data's first malformed one. */
            int64_t seen = job.refusedUnit.load();
            while (s < seen && !job.refusedUnit.compare_exchange_weak(seen, s)) {
            }
            return;
        }
        record++;
        if (++k == count) {
            HandOver(w, blockFirst, count);
            blockFirst = record;
            k = 0;
            count = static_cast<int32_t>(last - record < job.perBlock ? last - record : job.perBlock);
        }
    }
}

void ReadUnits(void)
{
    Decoder* w = &job.worker[job.nextWorker.fetch_add(1)];
    const int ascii = job.file->cfg.fileType == COMTRADE_ASCII;
    for (;;) {
        const int64_t u = job.nextUnit.fetch_add(1);
        if (u >= job.units || job.failed.load() || u > job.refusedUnit.load())
            return;
        if (ascii)
            ReadAsciiUnit(w, u);
        else
            ReadBinaryUnit(w, u);
    }
}

void ReleaseDecoders(int workers)
{
    for (int i = 0; i < workers; i++) {
        Decoder& w = job.worker[i];
        SourceClose(&w.source);
        LineReaderClose(&w.lines);
        PlatformRelease(w.raw);
        PlatformRelease(w.analog);
        PlatformRelease(w.status);
        PlatformRelease(w.sampleNumber);
        PlatformRelease(w.timestamp);
        std::memset(&w, 0, sizeof w);
    }
}

/* The refusal of a malformed ASCII line: ".dat line L, field F (name): ...". */
void RefuseAsciiLine(ComtradeFile* file, const AsciiFault* fault)
{
    const ComtradeConfig& c = file->cfg;
    const char* where = file->cffData ? ".cff DAT part" : ".dat";
    const int32_t fields = 2 + c.analogCount + c.statusCount;
    char name[32];
    const int32_t f = fault->field - 1;
    if (f == 0)
        CopyText(name, sizeof name, "sample number");
    else if (f == 1)
        CopyText(name, sizeof name, "time stamp");
    else if (f >= 2 && f < 2 + c.analogCount)
        std::snprintf(name, sizeof name, "A%d", static_cast<int>(c.analog[f - 2].index));
    else if (f >= 2 + c.analogCount && f < fields)
        std::snprintf(name, sizeof name, "D%d", static_cast<int>(c.status[f - 2 - c.analogCount].index));
    else
        name[0] = '\0';
    file->dataRefused = 1;
    const long long line = static_cast<long long>(fault->line);
    switch (fault->kind) {
    case FAULT_FIELD_COUNT:
        SetReasonOf(file, "%s line %lld: %d fields where %d are expected (n, time stamp, %d analog, %d status)", where,
                    line, static_cast<int>(fault->fields), static_cast<int>(fields), static_cast<int>(c.analogCount),
                    static_cast<int>(c.statusCount));
        break;
    case FAULT_TOO_LONG:
        SetReasonOf(file, "%s line %lld: longer than the %lld bytes a record of %d fields takes", where, line,
                    static_cast<long long>(LineCap(c)), static_cast<int>(fields));
        break;
    case FAULT_NOT_SAMPLE_NUMBER:
        SetReasonOf(file, "%s line %lld, field %d (%s): \"%s\" is not a sample number", where, line,
                    static_cast<int>(fault->field), name, fault->text);
        break;
    case FAULT_NOT_TIME_STAMP:
        SetReasonOf(file, "%s line %lld, field %d (%s): \"%s\" is not a time stamp (a whole number, or empty)", where,
                    line, static_cast<int>(fault->field), name, fault->text);
        break;
    case FAULT_NOT_STATE:
        SetReasonOf(file, "%s line %lld, field %d (%s): \"%s\" is not a state 0 or 1 (or empty)", where, line,
                    static_cast<int>(fault->field), name, fault->text);
        break;
    default:
        SetReasonOf(file, "%s line %lld, field %d (%s): \"%s\" is not a number (a missing value is an empty field)",
                    where, line, static_cast<int>(fault->field), name, fault->text);
        break;
    }
}

}  // namespace

int ComtradeReadBlocks(ComtradeFile* file, ComtradeBlockSink sink, void* context, int threads)
{
    const ComtradeConfig& c = file->cfg;
    if (file->data.records <= 0)
        return 1;
    if (threads < 1)
        threads = 1;
    if (threads > READ_THREADS_MAX)
        threads = READ_THREADS_MAX;
    const int ascii = c.fileType == COMTRADE_ASCII;
    const int64_t perRecord = 8 * static_cast<int64_t>(c.analogCount) + c.statusCount + 16;
    int64_t perBlock = DECODED_BLOCK_BYTES / perRecord;
    if (perBlock < 1)
        perBlock = 1;
    if (perBlock > 65536)
        perBlock = 65536;
    if (perBlock > file->data.records)
        perBlock = file->data.records;
    job.file = file;
    job.sink = sink;
    job.context = context;
    job.perBlock = static_cast<int32_t>(perBlock);
    job.units = ascii ? file->slices : (file->data.records + perBlock - 1) / perBlock;
    if (threads > job.units)
        threads = static_cast<int>(job.units);
    int ok = 1;
    for (int i = 0; i < threads; i++) {
        Decoder& w = job.worker[i];
        std::memset(&w, 0, sizeof w);
        ok = SourceOpen(file, &w.source) && ok;
        w.analog = static_cast<double*>(PlatformAllocate(sizeof(double) * static_cast<size_t>(perBlock * c.analogCount + 1)));
        w.status = static_cast<uint8_t*>(PlatformAllocate(static_cast<size_t>(perBlock * c.statusCount + 1)));
        w.sampleNumber = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * static_cast<size_t>(perBlock)));
        w.timestamp = static_cast<int64_t*>(PlatformAllocate(sizeof(int64_t) * static_cast<size_t>(perBlock)));
        if (ascii)
            ok = LineReaderOpen(&w.lines, &w.source, LineCap(c), 0) && ok;
        else
            ok = (w.raw = static_cast<unsigned char*>(
                      PlatformAllocate(static_cast<size_t>(perBlock * file->data.recordBytes)))) != nullptr && ok;
        ok = ok && w.analog && w.status && w.sampleNumber && w.timestamp;
    }
    if (!ok) {
        ReleaseDecoders(threads);
        SetReasonOf(file, "cannot open the data again, or not enough memory for %d readers", threads);
        return 0;
    }
    job.nextUnit.store(0);
    job.nextWorker.store(0);
    job.failed.store(0);
    job.refusedUnit.store(INT64_MAX);
    file->dataRefused = 0;
    if (threads == 1)
        ReadUnits();
    else
        RunOnThreads(ReadUnits, threads, 65536);
    AsciiFault fault;
    std::memset(&fault, 0, sizeof fault);
    for (int i = 0; i < threads; i++)
        if (job.worker[i].fault.line && (!fault.line || job.worker[i].fault.line < fault.line))
            fault = job.worker[i].fault;
    ReleaseDecoders(threads);
    if (job.refusedUnit.load() != INT64_MAX && !job.failed.load()) {
        RefuseAsciiLine(file, &fault);
        return 0;
    }
    if (job.failed.load()) {
        SetReasonOf(file, "the data fell short of the %lld records measured when the file was opened",
                    static_cast<long long>(file->data.records));
        return 0;
    }
    return 1;
}

int16_t ComtradeSampleOf(const ComtradeAnalog* ch, double x, int* kind)
{
    if (x != x) {
        *kind = COMTRADE_VALUE_MISSING;
        return INT16_MIN;
    }
    if (ch->scaleDen && x >= -2147483648.0 && x <= 2147483648.0 && x == std::floor(x)) {
        /* Exact on the decimals: |num x| <= 2^62, |offset| <= 2^61. */
        const int64_t n = ch->scaleNum * static_cast<int64_t>(x) + ch->scaleOffset;
        const int64_t v = ch->scaleDen == 1 ? n : n / ch->scaleDen;   /* toward zero */
        if (v < INT16_MIN || v > INT16_MAX) {
            *kind = COMTRADE_VALUE_CLIPPED;
            return INT16_MIN;
        }
        *kind = COMTRADE_VALUE_KEPT;
        return static_cast<int16_t>(v);
    }
    double v = ch->a * x + ch->b;
    const char* u = ch->uu;
    if (std::strcmp(u, "V") == 0 || std::strcmp(u, "A") == 0)
        v *= 1000.0;
    else if (std::strcmp(u, "kV") == 0 || std::strcmp(u, "kA") == 0)
        v *= 1000000.0;
    *kind = std::isfinite(v) && v > -32769.0 && v < 32768.0 ? COMTRADE_VALUE_KEPT : COMTRADE_VALUE_CLIPPED;
    return SampleFromDouble(v);
}

int16_t ComtradeSample(const ComtradeAnalog* ch, double x)
{
    int kind;
    return ComtradeSampleOf(ch, x, &kind);
}

/* ===========================================================================
 * Roles and texts
 * ========================================================================= */

namespace {

/* 1 when the field text equals name, ASCII letters compared without
 * regard to case, in the file's encoding or as UTF-8 or code page 1251. */
int SameName(const ComtradeFile* file, const char* text, const char* name)
{
    if (SameTextIgnoringCase(text, name))
        return 1;
    char other[512];
    if (file->cfg.encoding == COMTRADE_TEXT_CP1251)
        return SameTextIgnoringCase(ComtradeTextUtf8(file, text, other, sizeof other), name);
    return SameTextIgnoringCase(ComtradeTextCp1251(file, text, other, sizeof other), name);
}

/* A channel named by text: An or Dn by index, else a ch_id (analog first). */
int ChannelNamedExactly(const ComtradeFile* file, const char* text, ComtradeRole* role)
{
    const ComtradeConfig& c = file->cfg;
    if ((text[0] == 'A' || text[0] == 'a' || text[0] == 'D' || text[0] == 'd') && text[1]) {
        int64_t index;
        if (ParseInteger(text + 1, &index) && text[1] != '+' && text[1] != '-') {
            const int analog = text[0] == 'A' || text[0] == 'a';
            const int32_t count = analog ? c.analogCount : c.statusCount;
            for (int32_t i = 0; i < count; i++) {
                if ((analog ? c.analog[i].index : c.status[i].index) == index) {
                    role->kind = analog ? 'A' : 'D';
                    role->channel = i;
                    return 1;
                }
            }
        }
    }
    for (int32_t i = 0; i < c.analogCount; i++)
        if (SameName(file, c.analog[i].chId, text)) {
            role->kind = 'A';
            role->channel = i;
            return 1;
        }
    for (int32_t i = 0; i < c.statusCount; i++)
        if (SameName(file, c.status[i].chId, text)) {
            role->kind = 'D';
            role->channel = i;
            return 1;
        }
    return 0;
}

/* The same, with a "!" after the channel turning its normal state over
 * (the whole text, "!" included, is tried as a ch_id first). Returns 1,
 * 0 when no channel has the name, -1 for "!" after an analog channel. */
int ChannelNamed(const ComtradeFile* file, const char* text, ComtradeRole* role)
{
    if (ChannelNamedExactly(file, text, role))
        return 1;
    const size_t n = std::strlen(text);
    if (n < 2 || text[n - 1] != '!')
        return 0;
    char name[512];
    CopyText(name, sizeof name, text);
    name[n - 1] = '\0';
    if (!ChannelNamedExactly(file, Trim(name), role))
        return 0;
    if (role->kind != 'D')
        return -1;
    role->normalFlipped = 1;
    return 1;
}

/* "A8" or "D1": the channel of a role as its line numbers it. */
void RoleChannelText(const ComtradeFile* file, const ComtradeRole& r, char* out, size_t size)
{
    const ComtradeConfig& c = file->cfg;
    std::snprintf(out, size, "%c%d", r.kind,
                  static_cast<int>(r.kind == 'A' ? c.analog[r.channel].index : c.status[r.channel].index));
}

}  // namespace

int ComtradeFindRoles(ComtradeFile* file, const char* rolesText, ComtradeRole roles[COMTRADE_ROLES])
{
    std::memset(roles, 0, sizeof(ComtradeRole) * COMTRADE_ROLES);
    if (rolesText && rolesText[0]) {
        char text[1024];
        if (!CopyText(text, sizeof text, rolesText)) {
            SetReasonOf(file, "--roles: longer than %d characters", static_cast<int>(sizeof text) - 1);
            return -1;
        }
        for (char* item = text; item;) {
            char* comma = std::strchr(item, ',');
            if (comma)
                *comma++ = '\0';
            char* eq = std::strchr(item, '=');
            if (!eq) {
                SetReasonOf(file, "--roles: \"%.60s\" is not ROLE=CHANNEL", Trim(item));
                return -1;
            }
            *eq = '\0';
            const char* name = Trim(item);
            const char* channel = Trim(eq + 1);
            int r = 0;
            while (r < COMTRADE_ROLES && !SameTextIgnoringCase(name, comtradeRoleNames[r]))
                r++;
            if (r == COMTRADE_ROLES) {
                SetReasonOf(file, "--roles: \"%.40s\" is none of the roles ozz, ovz1, ovz2, ovz31, ovz4, okno", name);
                return -1;
            }
            if (roles[r].kind) {
                SetReasonOf(file, "--roles: the role %s is given twice", comtradeRoleNames[r]);
                return -1;
            }
            const int named = ChannelNamed(file, channel, &roles[r]);
            if (named < 0) {
                SetReasonOf(file, "--roles: %s=%.60s: \"!\" (the other normal state) is for a status channel",
                            comtradeRoleNames[r], channel);
                return -1;
            }
            if (!named) {
                SetReasonOf(file, "--roles: %s=%.60s: the file has no channel An, Dn or ch_id \"%.60s\"",
                            comtradeRoleNames[r], channel, channel);
                return -1;
            }
            item = comma;
        }
    }
    int found = 0;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        if (!roles[r].kind) {
            const ComtradeConfig& c = file->cfg;
            for (int32_t i = 0; i < c.analogCount && !roles[r].kind; i++)
                if (SameName(file, c.analog[i].chId, comtradeRoleNames[r]))
                    roles[r] = ComtradeRole{'A', i, 0, 0};
            for (int32_t i = 0; i < c.statusCount && !roles[r].kind; i++)
                if (SameName(file, c.status[i].chId, comtradeRoleNames[r]))
                    roles[r] = ComtradeRole{'D', i, 0, 0};
        }
        found += roles[r].kind != 0;
    }
    /* One channel for one role; ozz is the measured quantity, analog. */
    char channel[16];
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        if (!roles[r].kind)
            continue;
        for (int q = r + 1; q < COMTRADE_ROLES; q++)
            if (roles[q].kind == roles[r].kind && roles[q].channel == roles[r].channel) {
                RoleChannelText(file, roles[r], channel, sizeof channel);
                SetReasonOf(file, "the roles %s and %s are both on channel %s: each role needs a channel of its own",
                            comtradeRoleNames[r], comtradeRoleNames[q], channel);
                return -1;
            }
        if (roles[r].kind == 'D')
            roles[r].normal = file->cfg.status[roles[r].channel].normal ^ roles[r].normalFlipped;
    }
    if (roles[0].kind == 'D') {
        RoleChannelText(file, roles[0], channel, sizeof channel);
        SetReasonOf(file, "the role ozz is on the status channel %s: it needs an analog channel (the measured quantity)",
                    channel);
        return -1;
    }
    return found;
}

const char* ComtradeTextUtf8(const ComtradeFile* file, const char* text, char* out, size_t size)
{
    if (size == 0)
        return out;
    if (file->cfg.encoding == COMTRADE_TEXT_CP1251) {
        Cp1251ToUtf8(out, size, text);
        return out;
    }
    /* Cut at a character's end. */
    size_t n = std::strlen(text);
    if (n >= size) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(out, text, n);
    out[n] = '\0';
    return out;
}

const char* ComtradeTextCp1251(const ComtradeFile* file, const char* text, char* out, size_t size)
{
    if (size == 0)
        return out;
    if (file->cfg.encoding == COMTRADE_TEXT_CP1251) {
        CopyText(out, size, text);
        return out;
    }
    /* UTF-8 to 1251, character by character (the text is valid UTF-8). */
    size_t o = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + std::strlen(text);
    while (p < end && o + 1 < size) {
        unsigned cp = 0;
        const size_t len = Utf8Sequence(p, end, &cp);
        out[o++] = len ? Cp1251OfCodePoint(cp) : '?';
        p += len ? len : 1;
    }
    out[o] = '\0';
    return out;
}

/* ===========================================================================
 * The timing stage's recording
 * ========================================================================= */

const char* ComtradeWorkChannelName(int32_t ch, char* out, size_t size)
{
    if (!comtradeWork.cfg.analog || ch < 0 || ch >= COMTRADE_ROLES || comtradeWorkRolesFound < COMTRADE_ROLES)
        return nullptr;
    const ComtradeRole& r = comtradeWorkRoles[ch];
    const char* id = r.kind == 'A' ? comtradeWork.cfg.analog[r.channel].chId : comtradeWork.cfg.status[r.channel].chId;
    return ComtradeTextUtf8(&comtradeWork, id, out, size);
}

int AcceptComtradeWork(void)
{
    ComtradeFile& f = comtradeWork;
    comtradeWorkRolesFound = ComtradeFindRoles(&f, comtradeRolesText, comtradeWorkRoles);
    if (comtradeWorkRolesFound < 0) {
        CopyText(recordingReason, sizeof recordingReason, f.reason);
        return 0;
    }
    if (comtradeWorkRolesFound < COMTRADE_ROLES) {
        char missing[64] = "";
        for (int r = 0; r < COMTRADE_ROLES; r++)
            if (!comtradeWorkRoles[r].kind) {
                AppendTextTo(missing, sizeof missing, missing[0] ? ", " : "");
                AppendTextTo(missing, sizeof missing, comtradeRoleNames[r]);
            }
        std::snprintf(recordingReason, sizeof recordingReason,
                      "%d of the six roles have no channel: %s (no ch_id of that name; give them with --roles)",
                      COMTRADE_ROLES - comtradeWorkRolesFound, missing);
        return 0;
    }
    const int64_t records = f.data.records;
    const int64_t bytes = COMTRADE_ROLES * 2 * records + 2;
    if (records > INT32_MAX || bytes > recordingSampleLimit || bytes > INT32_MAX) {
        std::snprintf(recordingReason, sizeof recordingReason,
                      "its %lld records make channel arrays of %lld bytes, more than the %lld the stage takes",
                      static_cast<long long>(records), static_cast<long long>(bytes),
                      static_cast<long long>(recordingSampleLimit < INT32_MAX ? recordingSampleLimit : INT32_MAX));
        return 0;
    }
    recording.channels = COMTRADE_ROLES;
    recording.samplesPerChannel = static_cast<int32_t>(records);
    recording.fStep = RoundToFloat(1000000.0 / f.cfg.sampleRate);
    recording.scale = 1.0;
    recording.dataOffset = 0;
    RunFlagsSet(RF_FMT_CFG);
    return 1;
}

int ProbeComtrade(const char* path)
{
    if (!comtradeEnabled || !(SameTextIgnoringCase(workFileExt, "cfg") || SameTextIgnoringCase(workFileExt, "cff")))
        return 0;
    comtradeWorkRolesFound = 0;
    for (int r = 0; r < COMTRADE_ROLES; r++)
        comtradeWorkMissing[r] = comtradeWorkClipped[r] = 0;
    if (!ComtradeOpen(&comtradeWork, path ? path : "")) {
        CopyText(recordingReason, sizeof recordingReason, comtradeWork.reason);
        return 0;
    }
    return AcceptComtradeWork();
}

namespace {

/* A block's run of missing samples at its start in one role's channel:
 * the block cannot hold them (the sample before is another block's), so
 * they are filled once every block is in. */
struct LeadingGap {
    int64_t first;            /* the block's first record */
    int32_t length;           /* missing records from there */
    int32_t whole;            /* 1 when the whole block is missing */
};

/* What the role sink counts and keeps while the blocks come in (on
 * several threads). */
struct RoleRead {
    std::mutex lock;          /* for leading */
    std::vector<LeadingGap> leading[COMTRADE_ROLES];
    std::atomic<int64_t> missing[COMTRADE_ROLES];
    std::atomic<int64_t> clipped[COMTRADE_ROLES];
} roleRead;

/* The sample of an integer stored value on the channel's exact scale, or
 * ComtradeSampleOf's answer for anything else. */
inline int16_t RoleSample(const ComtradeAnalog* ch, double x, int* kind)
{
    const int64_t xi = static_cast<int64_t>(x >= -2147483648.0 && x <= 2147483648.0 ? x : 0);
    if (ch->scaleDen == 1 && static_cast<double>(xi) == x) {
        const int64_t v = ch->scaleNum * xi + ch->scaleOffset;
        if (v >= INT16_MIN && v <= INT16_MAX) {
            *kind = COMTRADE_VALUE_KEPT;
            return static_cast<int16_t>(v);
        }
    }
    return ComtradeSampleOf(ch, x, kind);
}

/* Puts a block's role channels into recording.samples: analog values by
 * ComtradeSampleOf, status channels as 1 where operated (the state other
 * than normal); a missing sample holds the one before it in the block, a
 * run at the block's start is kept in leading for later. */
void RoleSink(const ComtradeBlock* b, void*)
{
    const int32_t n = recording.samplesPerChannel;
    const ComtradeConfig& c = comtradeWork.cfg;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        const ComtradeRole& role = comtradeWorkRoles[r];
        int16_t* out = recording.samples + static_cast<int64_t>(r) * n + b->first;
        int64_t missing = 0, clipped = 0;
        int32_t lead = -1;    /* the first sample of the block that is not missing */
        if (role.kind == 'A') {
            const ComtradeAnalog* ch = &c.analog[role.channel];
            const double* in = b->analog + static_cast<int64_t>(role.channel) * b->count;
            for (int32_t k = 0; k < b->count; k++) {
                int kind;
                out[k] = RoleSample(ch, in[k], &kind);
                if (kind == COMTRADE_VALUE_KEPT) {
                    lead = lead < 0 ? k : lead;
                } else if (kind == COMTRADE_VALUE_MISSING) {
                    missing++;
                    out[k] = lead >= 0 ? out[k - 1] : 0;
                } else {
                    lead = lead < 0 ? k : lead;
                    clipped++;
                }
            }
        } else {
            const uint8_t* in = b->status + static_cast<int64_t>(role.channel) * b->count;
            const uint8_t normal = static_cast<uint8_t>(role.normal);
            for (int32_t k = 0; k < b->count; k++) {
                if (in[k] > 1) {
                    missing++;
                    out[k] = lead >= 0 ? out[k - 1] : 0;
                } else {
                    lead = lead < 0 ? k : lead;
                    out[k] = in[k] != normal;
                }
            }
        }
        if (missing) {
            roleRead.missing[r].fetch_add(missing);
            if (lead != 0) {
                const LeadingGap gap = {b->first, lead < 0 ? b->count : lead, lead < 0};
                std::lock_guard<std::mutex> hold(roleRead.lock);
                roleRead.leading[r].push_back(gap);
            }
        }
        if (clipped)
            roleRead.clipped[r].fetch_add(clipped);
    }
}

/* Fills the leading gaps of role r's blocks, in the order of the records:
 * each holds the last sample before it; the missing samples at the
 * recording's start take the first sample after them; a channel with no
 * sample at all is 0. */
void FillLeadingGaps(int r)
{
    std::vector<LeadingGap>& gaps = roleRead.leading[r];
    std::sort(gaps.begin(), gaps.end(), [](const LeadingGap& x, const LeadingGap& y) { return x.first < y.first; });
    const int32_t n = recording.samplesPerChannel;
    int16_t* v = recording.samples + static_cast<int64_t>(r) * n;
    int64_t start = 0;        /* records [0, start) missing, nothing before them */
    for (const LeadingGap& g : gaps) {
        if (start > 0 && g.first > start) {
            for (int64_t k = 0; k < start; k++)
                v[k] = v[start];
            start = -1;
        }
        if (start >= 0 && g.first == start) {
            start = g.first + g.length;
            if (!g.whole) {
                for (int64_t k = 0; k < start; k++)
                    v[k] = v[start];
                start = -1;
            }
            continue;
        }
        start = -1;
        /* The block's own holding filled what follows the run. */
        for (int64_t k = g.first; k < g.first + g.length; k++)
            v[k] = v[k - 1];
    }
    if (start > 0)
        for (int64_t k = 0; k < start; k++)
            v[k] = start < n ? v[start] : 0;
    gaps.clear();
}

}  // namespace

int ReadComtradeWorkFile(void)
{
    RunFlagsClear(RF_SAMPLES_READY);
    const int64_t need = RecordingSampleBytes(recording.channels, recording.samplesPerChannel);
    if (!recording.samples || recording.channels != COMTRADE_ROLES || comtradeWorkRolesFound < COMTRADE_ROLES ||
        need > recording.sampleBytes || recording.samplesPerChannel != comtradeWork.data.records)
        return 0;
    int threads = 1;
    if (comtradeWork.data.bytes >= recordingParallelBytes) {
        const unsigned cores = std::thread::hardware_concurrency();
        threads = cores ? static_cast<int>(cores) : 1;
    }
    const int32_t n = recording.samplesPerChannel;
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        roleRead.missing[r].store(0);
        roleRead.clipped[r].store(0);
        roleRead.leading[r].clear();
        comtradeWorkMissing[r] = comtradeWorkClipped[r] = 0;
    }
    const int read = ComtradeReadBlocks(&comtradeWork, RoleSink, nullptr, threads);
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        comtradeWorkMissing[r] = roleRead.missing[r].load();
        comtradeWorkClipped[r] = roleRead.clipped[r].load();
        if (read)
            FillLeadingGaps(r);
        roleRead.leading[r].clear();
    }
    if (!read) {
        ShowMessageFormatted("ReadWorkFile()\n%s", comtradeWork.reason);
        CopyText(recordingReason, sizeof recordingReason, comtradeWork.reason);
        return 0;
    }
    /* A role channel mostly beyond the 16 bits is a flat line at the
     * bench's mark, not a recording to time. */
    for (int r = 0; r < COMTRADE_ROLES; r++) {
        if (comtradeWorkClipped[r] * 2 > static_cast<int64_t>(n)) {
            const ComtradeAnalog& ch = comtradeWork.cfg.analog[comtradeWorkRoles[r].channel];
            std::snprintf(recordingReason, sizeof recordingReason,
                          "%lld of the %lld samples of A%d (%s, in %.20s) do not fit the 16-bit thousandths of "
                          "its unit: a x + b is beyond -32768..32767 (a channel of primary values?)",
                          static_cast<long long>(comtradeWorkClipped[r]), static_cast<long long>(n),
                          static_cast<int>(ch.index), comtradeRoleNames[r], ch.uu);
            ShowMessageFormatted("ReadWorkFile()\n%s", recordingReason);
            return 0;
        }
    }
    recording.samples[static_cast<int64_t>(COMTRADE_ROLES) * recording.samplesPerChannel] = 0;
    RunFlagsSet(RF_SAMPLES_READY);
    return 1;
}
