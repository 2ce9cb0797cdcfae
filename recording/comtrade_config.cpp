/* comtrade_config.cpp: the COMTRADE configuration - the .cfg text and the
 * parts of a .cff - parsed and checked, with the number parsers and
 * helpers the data's decoding shares, and the texts in either encoding. */
#include "common/translated.h"
#include "recording/comtrade.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "recording/comtrade_parts.h"

namespace recording_comtrade {

/* ===========================================================================
 * Small helpers
 * ========================================================================= */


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

}  // namespace recording_comtrade

/* The unit's letters as lower-case ASCII: Latin letters in any case, and
 * the Cyrillic letters of Russian recorders' units (В, А, к, м, in any
 * case, in UTF-8 or code page 1251) as the Latin ones they stand for; 0
 * for anything else. */
static int UnitLetters(const char* uu, char* out, size_t size)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(uu);
    const unsigned char* end = p + std::strlen(uu);
    const int utf8 = IsValidUtf8(p, static_cast<size_t>(end - p));
    size_t n = 0;
    while (p < end) {
        unsigned cp = *p;
        size_t len = 1;
        if (utf8 && cp >= 0x80)
            len = Utf8Sequence(p, end, &cp);
        else if (cp >= 0xC0)
            cp = 0x410 + (cp - 0xC0);            /* 1251's А-я */
        p += len ? len : 1;
        char c;
        if (cp < 0x80 && ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z')))
            c = static_cast<char>(recording_comtrade::LowerAscii(static_cast<int>(cp)));
        else if (cp == 0x412 || cp == 0x432)      /* В в */
            c = 'v';
        else if (cp == 0x410 || cp == 0x430)      /* А а */
            c = 'a';
        else if (cp == 0x41A || cp == 0x43A)      /* К к */
            c = 'k';
        else if (cp == 0x41C || cp == 0x43C)      /* М м */
            c = 'm';
        else
            return 0;
        if (n + 1 >= size)
            return 0;
        out[n++] = c;
    }
    out[n] = '\0';
    return n > 0;
}

int ComtradeUnitPower(const char* uu)
{
    char letters[8];
    if (!UnitLetters(uu, letters, sizeof letters))
        return -1;
    if (std::strcmp(letters, "v") == 0 || std::strcmp(letters, "a") == 0)
        return 3;
    if (std::strcmp(letters, "kv") == 0 || std::strcmp(letters, "ka") == 0)
        return 6;
    if (std::strcmp(letters, "mv") == 0 || std::strcmp(letters, "ma") == 0)
        return 0;
    return -1;
}

char ComtradeUnitKind(const char* uu)
{
    char letters[8];
    if (ComtradeUnitPower(uu) < 0 || !UnitLetters(uu, letters, sizeof letters))
        return 0;
    return letters[std::strlen(letters) - 1] == 'v' ? 'V' : 'A';
}

namespace recording_comtrade {

/* The unit's factor to thousandths as a power of ten: 3 for V and A, 6
 * for kV and kA, 0 for mV, mA and a unit the reader does not know (taken
 * as it stands). */
int UnitPower(const char* uu)
{
    const int power = ComtradeUnitPower(uu);
    return power < 0 ? 0 : power;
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
    char what[384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    if (field > 0)
        SetReasonOf(p->file, _(".cfg line %d, field %d (%s): %s"), static_cast<int>(p->lineNumber), field, name, what);
    else
        SetReasonOf(p->file, _(".cfg line %d (%s): %s"), static_cast<int>(p->lineNumber), name, what);
    return 0;
}

/* Takes the next line, which must exist; name says what it should hold. */
int NeedLine(CfgParser* p, const char* name)
{
    if (NextLine(p))
        return 1;
    p->lineNumber = p->firstLineNumber + p->lines + 1;
    SetReasonOf(p->file, _(".cfg line %d (%s): the configuration ends before it"), static_cast<int>(p->lineNumber), name);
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
        return Refuse(p, 0, name, _("%d fields where %d are expected"), p->fields, a);
    return Refuse(p, 0, name, _("%d fields where %d or %d are expected"), p->fields, a < b ? a : b, most);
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
        return Refuse(p, i + 1, name, _("\"%.40s\" is not a number"), text);
    if (!std::isfinite(v))
        return Refuse(p, i + 1, name, _("%.40s is not a finite number"), text);
    *out = v;
    return 1;
}

/* An integer field within lo..hi. */
int IntegerField(CfgParser* p, int i, const char* name, int64_t lo, int64_t hi, int64_t* out)
{
    const char* text = Field(p, i);
    int64_t v;
    if (!ParseInteger(text, &v))
        return Refuse(p, i + 1, name, _("\"%.40s\" is not a whole number"), text);
    if (v < lo || v > hi)
        return Refuse(p, i + 1, name, _("%lld is outside %lld..%lld"), static_cast<long long>(v),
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
        return Refuse(p, i + 1, name, _("\"%.40s\" is not a count followed by the letter %c"), text, letter);
    int64_t v;
    if (!ParseIntegerRange(text, text + n - 1, &v) || v < 0 || v > COMTRADE_MAX_CHANNELS)
        return Refuse(p, i + 1, name, _("\"%.40s\" is not a count of 0..%d channels"), text, COMTRADE_MAX_CHANNELS);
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
        return Refuse(p, 1, "date", _("\"%.40s\" is not a date %s"), Field(p, 0),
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
        return Refuse(p, 1, "date", _("\"%.40s\" has no such day or month"), Field(p, 0));

    const char* s = Field(p, 1);
    int hms[3] = {0, 0, 0};
    for (int k = 0; k < 3; k++) {
        int digits = 0;
        while (*s >= '0' && *s <= '9' && digits < 3) {
            hms[k] = hms[k] * 10 + (*s++ - '0');
            digits++;
        }
        if (!digits || digits > 2 || (k < 2 && *s++ != ':'))
            return Refuse(p, 2, "time", _("\"%.40s\" is not a time hh:mm:ss.ssssss"), Field(p, 1));
    }
    int32_t ns = 0;
    if (*s == '.') {
        s++;
        int digits = 0;
        for (; *s >= '0' && *s <= '9'; s++, digits++)
            if (digits < 9)
                ns = ns * 10 + (*s - '0');
        if (!digits || digits > 12)
            return Refuse(p, 2, "time", _("\"%.40s\" is not a time hh:mm:ss.ssssss"), Field(p, 1));
        for (; digits < 9; digits++)
            ns *= 10;
    }
    if (*s)
        return Refuse(p, 2, "time", _("\"%.40s\" is not a time hh:mm:ss.ssssss"), Field(p, 1));
    if (hms[0] > 23 || hms[1] > 59 || hms[2] > 60)
        return Refuse(p, 2, "time", _("\"%.40s\" has no such hour, minute or second"), Field(p, 1));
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
        return Refuse(p, i + 1, name, _("\"%.40s\" is longer than %d characters"), text, COMTRADE_CODE_SIZE - 1);
    CopyText(out, COMTRADE_CODE_SIZE, text);
    return 1;
}

int AnalogLine(CfgParser* p, ComtradeAnalog* ch, int position)
{
    char name[96];
    std::snprintf(name, sizeof name, _("analog channel %d"), position + 1);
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
    ch->unitPower = static_cast<int8_t>(ComtradeUnitPower(ch->uu));
    ch->unitParsed = 1;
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
            return Refuse(p, 13, "PS", _("\"%.40s\" is neither P nor S"), ps);
    }
    return 1;
}

int StatusLine(CfgParser* p, ComtradeStatus* ch, int position)
{
    char name[96];
    std::snprintf(name, sizeof name, _("status channel %d"), position + 1);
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

/* The rate lines: one rate is read, or none (nrates 0, "0,endsamp": the
 * time stamps give the time, and the rate comes from them once the data
 * are measured); several rates are refused with the rates named. */
int RateLines(CfgParser* p)
{
    ComtradeConfig& c = p->file->cfg;
    int64_t nrates;
    if (!NeedLine(p, "nrates") || !FieldsAre(p, "nrates", 1, 1) || !IntegerField(p, 0, "nrates", 0, 999, &nrates))
        return 0;
    const int32_t nratesLine = p->lineNumber;
    c.nrates = static_cast<int32_t>(nrates);
    if (nrates > 1) {
        /* Name the rates the file gives (as far as its lines go). */
        char list[160] = "";
        for (int64_t k = 0; k < nrates && k < MAX_RATES_LISTED && NextLine(p); k++) {
            char one[64];
            std::snprintf(one, sizeof one, _("%s%.20s Hz to sample %.20s"), k ? ", " : "", Field(p, 0), Field(p, 1));
            AppendTextTo(list, sizeof list, one);
        }
        if (nrates > MAX_RATES_LISTED)
            AppendTextTo(list, sizeof list, ", ...");
        p->lineNumber = nratesLine;
        return Refuse(p, 1, "nrates", _("%d sampling rates (%s); a file of one rate is read"), static_cast<int>(nrates), list);
    }
    if (!NeedLine(p, "samp,endsamp") || !FieldsAre(p, "samp,endsamp", 2, 2))
        return 0;
    double rate;
    if (!ParseReal(Field(p, 0), &rate))
        return Refuse(p, 1, "samp", _("\"%.40s\" is not a number"), Field(p, 0));
    if (nrates == 0) {
        /* The time stamps' rate is measured with the data; until then the
         * line's own (0 as a rule) stands for nothing. */
        if (!(rate >= 0.0) || rate > 1e9)
            return Refuse(p, 1, "samp", _("the rate %.40s Hz is not a finite number of at least 0 and at most 1e9"),
                          Field(p, 0));
        c.sampleRate = rate > 0.0 ? rate : 1.0;
    } else {
        if (!(rate > 0.0) || rate > 1e9)
            return Refuse(p, 1, "samp", _("the rate %.40s Hz is not a finite number above 0 and at most 1e9"), Field(p, 0));
        c.sampleRate = rate;
    }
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
        return Refuse(p, 0, "station_name,rec_dev_id,rev_year", _("%d fields where at most 3 are expected"), p->fields);
    c.station = Field(p, 0);
    c.device = Field(p, 1);
    /* A year the reader does not know is read with the grammar of the
     * nearest older one it knows (its fields are a superset of it). */
    const char* rev = Field(p, 2);
    int64_t year = 1991;
    if (rev[0] && (std::strlen(rev) != 4 || !ParseInteger(rev, &year) || rev[0] < '0' || year < 1991))
        return Refuse(p, 3, "rev_year", _("\"%.40s\" is not a revision year 1991 or later (1991, 1999, 2013)"), rev);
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
        return Refuse(p, 1, "TT", _("%d channels, but %d analog and %d status make %d"), static_cast<int>(total),
                      static_cast<int>(c.analogCount), static_cast<int>(c.statusCount),
                      static_cast<int>(c.analogCount + c.statusCount));
    c.totalChannels = static_cast<int32_t>(total);
    /* Every channel has a line: counts beyond the lines left are refused
     * before anything is allocated for them. */
    if (total > p->lines - p->next)
        return Refuse(p, 1, "TT", _("%d channels, but the configuration has only %d more lines"), static_cast<int>(total),
                      static_cast<int>(p->lines - p->next));
    c.analog = static_cast<ComtradeAnalog*>(PlatformAllocate(sizeof(ComtradeAnalog) * (c.analogCount + 1)));
    c.status = static_cast<ComtradeStatus*>(PlatformAllocate(sizeof(ComtradeStatus) * (c.statusCount + 1)));
    if (!c.analog || !c.status) {
        SetReasonOf(p->file, _("not enough memory for %d channels"), static_cast<int>(total));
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
        return Refuse(p, 1, "lf", _("the line frequency %.40s Hz is negative"), Field(p, 0));
    if (!RateLines(p) || !TimeLine(p, _("the first sample's time"), &c.firstTime) ||
        !TimeLine(p, _("the trigger time"), &c.triggerTime))
        return 0;
    if (!NeedLine(p, "ft") || !FieldsAre(p, "ft", 1, 1))
        return 0;
    static const char* const types[] = {"ASCII", "BINARY", "BINARY32", "FLOAT32"};
    c.fileType = -1;
    for (int t = 0; t < 4; t++)
        if (SameTextIgnoringCase(Field(p, 0), types[t]))
            c.fileType = t;
    if (c.fileType < 0)
        return Refuse(p, 1, "ft", _("\"%.40s\" is none of ASCII, BINARY, BINARY32, FLOAT32"), Field(p, 0));

    /* timemult (1999, 2013), then 2013's time codes; a configuration that
     * ends before them takes 1 and no codes. */
    c.timemult = 1.0;
    if (c.revision >= 1999 && NextLine(p)) {
        if (!FieldsAre(p, "timemult", 1, 1) || !RealField(p, 0, "timemult", &c.timemult, 0, 0))
            return 0;
        if (!(c.timemult > 0))
            return Refuse(p, 1, "timemult", _("%.40s is not above 0"), Field(p, 0));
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
        SetReasonOf(file, _("the configuration has %lld bytes, more than the %d read"), static_cast<long long>(size),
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
        SetReasonOf(file, _("the configuration holds a zero byte: it is not text"));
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
        SetReasonOf(file, _("not enough memory for the configuration"));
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
                        SetReasonOf(file, _(".cff line %d: the DAT section line lacks its type (ASCII, BINARY, "
                                          "BINARY32, FLOAT32) or, for binary data, its byte count"),
                                    static_cast<int>(lineNumber));
                        return 0;
                    }
                    if (!cfgStart) {
                        SetReasonOf(file, _(".cff: no \"--- file type: CFG ---\" part before its DAT part"));
                        return 0;
                    }
                    if (!cfgEnd)
                        cfgEnd = line;
                    const int64_t offset = static_cast<int64_t>(next);
                    if (count < 0)
                        count = total - offset;
                    if (count > total - offset) {
                        SetReasonOf(file, _(".cff line %d: the DAT part claims %lld bytes, but the file holds %lld after "
                                          "its section line"), static_cast<int>(lineNumber), static_cast<long long>(count),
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
    SetReasonOf(file, _(".cff: no \"--- file type: DAT TYPE: N ---\" part%s"),
                size < static_cast<size_t>(total) ? _(" within its first 16 MiB") : "");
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
        SetReasonOf(file, _(".cff: its DAT part is %s, but its configuration's ft is %s"), names[datType],
                    names[file->cfg.fileType]);
        return 0;
    }
    return 1;
}

}  // namespace recording_comtrade

using namespace recording_comtrade;

/* ===========================================================================
 * The texts in either encoding
 * ========================================================================= */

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

