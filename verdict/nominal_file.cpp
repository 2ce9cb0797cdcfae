/* nominal_file.cpp: the nominal file's reader - its text decoded to code
 * page 1251, its grammar, and its numbers read as exact decimals. */
#include "verdict/nominal_file.h"

#include <cstdlib>
#include <cstring>

#include "common/small_file.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "run/sweep.h"

// Turns the bytes of a nominal file into the fields of a Nominal. A path is first read whole, then
// its bytes take the same way as text already in memory: SplitNominal makes numbered code page
// 1251 lines, and ParseLines walks them section by section and calls the number, tolerance and
// field readers. Those readers return 0 with a NominalRefusal filled in, and FailAt adds the line
// and writes the message, so reading ends at the first refusal. Default tolerances are settled
// only after the last line, since [unit] may stand below the values that use it.
const char* const nominalThresholdNames[2] = {"12-50", "6-50"};

/* 10 to the power n (n >= 0, small: the decimals of a field). */
int64_t NominalPower10(int n)
{
    // Starting from 1 makes n = 0 give 1, so a number with all its decimals written is left
    // unscaled.
    int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

namespace {

/* ---------------------------------------------------------------------------
 * The nominal file's text: decoded to code page 1251, read line by line
 * ------------------------------------------------------------------------- */

/* One line of the nominal file, in code page 1251, without its line end. */
struct NominalLine {
    std::string text;
    // Counted from 1 over the physical lines, blank and comment lines included, so a message
    // points to the line an editor shows.
    int number;
};

// What a failure needs: the name for the message and the two places it is reported to. The
// pointers are borrowed; refusal points into the Nominal being filled, so both must outlive the
// parse.
struct NominalParser {
    const char* name;
    std::string* error;
    NominalRefusal* refusal;
    int failed;
};

/* What is wrong, in *why: what (English, marked N_()) and the parts it
 * names. Returns 0. */
int Why(NominalRefusal* why, const char* what, const std::string& part0 = std::string(),
        const std::string& part1 = std::string())
{
    // The line is not set here, because the readers of numbers and fields do not all know it;
    // FailAt fills it in. Returning 0 lets a reader refuse with a single return statement.
    why->what = what;
    why->parts[0] = part0;
    why->parts[1] = part1;
    return 0;
}

/* The first failure: kept in parts, and as "NAME: line N: what" in
 * English. */
int FailAt(NominalParser* p, int line, const NominalRefusal& why)
{
    // A later failure changes nothing, so the message and the refusal keep describing the same
    // first fault.
    if (!p->failed) {
        p->failed = 1;
        *p->refusal = why;
        // Set after the copy, which would otherwise overwrite it with the line of why.
        p->refusal->line = line;
        char buf[32];
        std::snprintf(buf, sizeof buf, ": line %d: ", line);
        *p->error = std::string(p->name) + buf + NominalRefusalText(why.what, why, nullptr);
    }
    return 0;
}

int FailAt(NominalParser* p, int line, const char* what, const std::string& part0 = std::string(),
           const std::string& part1 = std::string())
{
    // The short way for a refusal found by the line parser itself, which has no NominalRefusal
    // filled by a reader.
    NominalRefusal why;
    Why(&why, what, part0, part1);
    return FailAt(p, line, why);
}

/* The file's bytes as lines of code page 1251 text: UTF-8 (after an
 * optional BOM) when the bytes are valid UTF-8, else code page 1251 as it
 * is. Refuses an empty file, a file saved as UTF-16 (its byte-order mark,
 * told as the report reader tells it), a control character other than tab
 * (a binary file) and a CR that does not end a line. The narrow and thin
 * no-break spaces an editor puts before '%' become the code page's
 * no-break space, a blank of the file. */
int SplitNominal(NominalParser* p, const char* text, size_t size, std::vector<NominalLine>* lines)
{
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = b + size;
    // Tested before anything else: the bytes FF FE or FE FF are not valid UTF-8, so such a file
    // would otherwise be taken as code page 1251 and refused later with a less helpful message.
    if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF)))
        return FailAt(p, 1, N_("the file is UTF-16 (notepad's \"Unicode\"), not a nominal file's code page 1251 or "
                               "UTF-8: save it again as ANSI or UTF-8"));
    int bom = 0;
    if (size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        b += 3;
        bom = 1;
    }
    if (b == end)
        return FailAt(p, 1, N_("the file is empty: it holds no nominal values"));
    // Decided once for the whole file: a single invalid sequence makes every byte count as code
    // page 1251. A file of plain ASCII reads the same either way.
    const int utf8 = IsValidUtf8(b, static_cast<size_t>(end - b));
    if (bom && !utf8)
        return FailAt(p, 1, N_("the file begins with a UTF-8 mark but is not valid UTF-8"));
    std::string current;
    int number = 1;
    while (b < end) {
        unsigned cp = *b;
        size_t n = 1;
        // n stays 1 for ASCII and for code page 1251, where each byte is a character; only a UTF-8
        // sequence moves b by more than one byte at the end of the loop.
        if (utf8 && *b >= 0x80)
            n = Utf8Sequence(b, end, &cp);
        // LF and CR LF both end a line. The CR is accepted only with its LF next to it, so a CR as
        // the very last byte of the file falls through to the refusal below.
        if (cp == '\n' || (cp == '\r' && b + 1 < end && b[1] == '\n')) {
            lines->push_back(NominalLine{current, number});
            current.clear();
            number++;
            b += cp == '\r' ? 2 : 1;
            continue;
        }
        if (cp == '\r')
            return FailAt(p, number, N_("a carriage return that does not end the line"));
        if ((cp < 0x20 && cp != '\t') || cp == 0x7F)
            return FailAt(p, number, N_("a control character: this is not a text file (binary?)"));
        if (cp == 0x202F || cp == 0x2009)
            cp = 0xA0;
        // With UTF-8 the code point is mapped to one code page byte; otherwise cp is already that
        // byte and is stored unchanged.
        current.push_back(utf8 ? Cp1251OfCodePoint(cp) : static_cast<char>(cp));
        b += n;
    }
    // The last line needs no line end. A file that does end in one gets an extra empty line here,
    // which ParseLines skips.
    lines->push_back(NominalLine{current, number});
    return 1;
}

/* A blank: space, tab, or the no-break space (code page 1251's 0xA0) that
 * Russian typography puts before '%'. */
int IsBlank(char c)
{
    return c == ' ' || c == '\t' || static_cast<unsigned char>(c) == 0xA0;
}

std::string Trim(const std::string& s)
{
    // For a string of blanks a reaches z, the second loop stops at once and the result is empty.
    size_t a = 0, z = s.size();
    while (a < z && IsBlank(s[a]))
        a++;
    while (z > a && IsBlank(s[z - 1]))
        z--;
    return s.substr(a, z - a);
}

/* ---------------------------------------------------------------------------
 * Numbers and fields
 * ------------------------------------------------------------------------- */

/* A decimal number at s[*at]: an optional minus (when sign), at most
 * maxWhole digits, an optional point and at most decimals digits. Its value
 * times 10^decimals in *value. Returns 0 with *why set when it is not such
 * a number. */
int ParseNumber(const std::string& s, size_t* at, int decimals, int maxWhole, int sign, int64_t* value,
                NominalRefusal* why)
{
    // Works on a copy of the position, so *at moves only on success. Success does not mean the
    // token is finished: "12abc" gives 12 with *at on the 'a', and each caller has to check what
    // follows.
    size_t i = *at;
    const size_t first = i;
    // The sign is kept apart from the digits because a whole part of 0 cannot carry it: "-0.5" at
    // 3 decimals collects 500 and becomes -500 only at the end.
    int negative = 0;
    if (sign && i < s.size() && s[i] == '-') {
        negative = 1;
        i++;
    }
    int64_t whole = 0;
    int wholeDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // The digit limit also keeps the arithmetic inside int64_t: 7 whole digits at 3 decimals,
        // or 6 at 6, stay below 10^13. Leading zeros count as digits too.
        if (++wholeDigits > maxWhole) {
            return Why(why, N_("a number too large for the report"));
        }
        whole = whole * 10 + (s[i] - '0');
        i++;
    }
    int64_t frac = 0;
    int fracDigits = 0;
    if (i < s.size() && s[i] == '.') {
        i++;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            if (++fracDigits > decimals) {
                return Why(why, N_("more than %d decimals (finer than the report prints)"), std::to_string(decimals));
            }
            frac = frac * 10 + (s[i] - '0');
            i++;
        }
        if (fracDigits == 0)
            wholeDigits = 0;  /* "12." is no number */
    }
    // Finds the end of the token only for the message, so that the whole word is quoted and not
    // just the part before the offending character.
    size_t endAt = i;
    while (endAt < s.size() && !IsBlank(s[endAt]))
        endAt++;
    // Digits before the point are required, so ".5" is refused here as well as "-" or a word.
    if (wholeDigits == 0) {
        return Why(why, N_("'%s' is not a number"), s.substr(first, endAt - first));
    }
    // Pads the digits read to the full scale: "0.05" at 3 decimals has frac 5 from two digits,
    // times 10 is 50 thousandths.
    frac *= NominalPower10(decimals - fracDigits);
    const int64_t v = whole * NominalPower10(decimals) + frac;
    *value = negative ? -v : v;
    *at = i;
    return 1;
}

void SkipBlanks(const std::string& s, size_t* at)
{
    while (*at < s.size() && IsBlank(s[*at]))
        (*at)++;
}

/* A tolerance part at s[*at]: "N%" (relative; "N %" too, with the space
 * Russian typography puts before the sign) or "N" (absolute). */
int ParseTolerancePart(const std::string& s, size_t* at, NominalTolerance* t, NominalRefusal* why)
{
    if (*at < s.size() && s[*at] == '-') {
        return Why(why, N_("a negative tolerance"));
    }
    size_t i = *at;
    int64_t v = 0;
    /* Read with six decimals; a percent keeps three of them. */
    if (!ParseNumber(s, &i, 6, 6, 0, &v, why))
        return 0;
    // Looks past the blanks with a second position, and i follows only when a '%' is there.
    // Otherwise i stays right behind the number, and the next field of the row is not touched.
    size_t sign = i;
    SkipBlanks(s, &sign);
    if (sign < s.size() && s[sign] == '%')
        i = sign;
    if (i < s.size() && s[i] == '%') {
        // relative is kept in thousandths of a percent while v is in millionths: 12.5% reads as
        // 12500000 and is stored as 12500, but 0.0005% reads as 500 and would lose its digits in
        // the division.
        if (v % 1000 != 0) {
            return Why(why, N_("a percent with more than 3 decimals"));
        }
        if (v > 999999000) {
            return Why(why, N_("a percent of 1000 or more"));
        }
        // -1 marks a part not given, so a value of 0 or more means it was already read. A
        // tolerance of 0 is a real part and must not be taken for an absent one.
        if (t->relative >= 0) {
            return Why(why, N_("two relative parts in one tolerance"));
        }
        t->relative = v / 1000;
        i++;
    } else {
        if (t->absolute >= 0) {
            return Why(why, N_("two absolute parts in one tolerance"));
        }
        t->absolute = v;
    }
    // Catches what is glued to the part, as in "5%x" or "0.05V"; a blank or the end has to follow.
    if (i < s.size() && !IsBlank(s[i])) {
        return Why(why, N_("'%s' is not a tolerance (N%% or N)"), s.substr(*at));
    }
    *at = i;
    return 1;
}

/* The default tolerance's text with each part joined to its signs: "10 %"
 * (the typographer's space before '%') as "10%", and a "±" or "+-" before a
 * part ("±10%", "± 10 %") left out, as a value's own tolerance writes it. */
std::string JoinToleranceParts(const std::string& s)
{
    std::string joined;
    size_t i = 0;
    while (i < s.size()) {
        // A sign is dropped only at the start of a part. Inside one, as in "10±5", it stays in the
        // text and the part is refused later.
        const int partStart = joined.empty() || IsBlank(joined.back());
        // One byte of s is compared, so the "±" literal has to be a single byte in the program, as
        // it is in code page 1251; as two UTF-8 bytes it would not match at all.
        const size_t signLength = s.compare(i, 1, "±") == 0 ? 1 : s.compare(i, 2, "+-") == 0 ? 2 : 0;
        if (partStart && signLength) {
            i += signLength;
            SkipBlanks(s, &i);
            continue;
        }
        if (IsBlank(s[i])) {
            size_t j = i;
            SkipBlanks(s, &j);
            // Drops the blanks between a number and its '%'. With "10 % 0.050" the first gap goes
            // and the second stays, giving "10% 0.050"; without this, the split at blanks would
            // leave "10" as a first part with no '%'.
            if (j < s.size() && s[j] == '%' && !joined.empty() && !IsBlank(joined.back())) {
                i = j;
                continue;
            }
            joined += ' ';
            i = j;
            continue;
        }
        joined += s[i++];
    }
    return joined;
}

/* [unit] tolerance: "N%" first, then optionally "A" (volts) and "Ts"
 * (seconds), each once. */
int ParseDefaultTolerance(const std::string& text, NominalTolerance* t, int64_t* seconds, NominalRefusal* why)
{
    // Joined first, because the loop below cuts at blanks and needs each part to be one token.
    const std::string s = JoinToleranceParts(text);
    size_t at = 0;
    int parts = 0;
    while (at < s.size()) {
        size_t end = at;
        while (end < s.size() && !IsBlank(s[end]))
            end++;
        const std::string token = s.substr(at, end - at);
        if (parts == 0 && token.back() != '%') {
            return Why(why, N_("'%s' has no '%%': the first part of a tolerance is the relative one (%s%%), then an "
                               "absolute part in volts (0.050) and one in seconds (0.005s) may follow"),
                       token, token);
        }
        // The suffix has to be tested before ParseTolerancePart, which does not know it. The
        // length test leaves at least one character in number, so number[0] below can be read.
        // "0.005s" becomes 5000 millionths of a second.
        if (token.size() > 1 && (token.back() == 's' || token.back() == 'S')) {
            if (*seconds >= 0) {
                return Why(why, N_("two absolute parts in seconds in one tolerance"));
            }
            std::string number = token.substr(0, token.size() - 1);
            size_t i = 0;
            if (number[0] == '-') {
                return Why(why, N_("a negative tolerance"));
            }
            if (!ParseNumber(number, &i, 6, 6, 0, seconds, why))
                return 0;
            if (i != number.size()) {
                return Why(why, N_("'%s' is not a tolerance in seconds (0.005s)"), token);
            }
        } else {
            size_t i = 0;
            if (!ParseTolerancePart(token, &i, t, why))
                return 0;
        }
        parts++;
        at = end;
        SkipBlanks(s, &at);
    }
    return 1;
}

/* "1-6", "1,4,5", "1-3,6": stages 1 to 6 as bits (stage s is bit s - 1). */
int ParseStageList(const std::string& text, unsigned* stages, NominalRefusal* why)
{
    *stages = 0;
    size_t i = 0;
    for (;;) {
        // Blanks are allowed around numbers, dashes and commas. A comma brings the loop back here,
        // so a list ending in one finds no digit and is refused, as is an empty text.
        SkipBlanks(text, &i);
        if (i >= text.size() || text[i] < '1' || text[i] > '6')
            break;
        const int first = text[i++] - '0';
        int last = first;
        SkipBlanks(text, &i);
        if (i < text.size() && text[i] == '-') {
            i++;
            SkipBlanks(text, &i);
            // A range must not run backwards: "3-1" is refused, while "3-3" is just stage 3.
            if (i >= text.size() || text[i] < '1' || text[i] > '6' || text[i] - '0' < first)
                break;
            last = text[i++] - '0';
        }
        // Setting bits makes repeats and overlaps harmless: "1-3,6" gives binary 100111, and so
        // does "1-3,2,6".
        for (int st = first; st <= last; st++)
            *stages |= 1u << (st - 1);
        SkipBlanks(text, &i);
        if (i == text.size())
            return 1;
        if (text[i++] != ',')
            break;
    }
    return Why(why, N_("'%s' is not a list of stages 1 to 6 (1-6, 1,4,5)"), text);
}

int IsWordAt(const std::string& s, size_t at, const char* word)
{
    // The word must end at a blank or at the end of the text, so "-" matches alone but not at the
    // start of "-5". at may equal the length of s, but not exceed it.
    const size_t n = std::strlen(word);
    return s.compare(at, n, word) == 0 && (at + n == s.size() || IsBlank(s[at + n]));
}

/* One field at s[*at] for a section of scale decimals. */
int ParseField(const std::string& s, size_t* at, int scale, const NominalTolerance& fallback, int line,
               NominalValue* field, NominalRefusal* why)
{
    // fallback is only provisional: own stays 0 unless the field writes its own tolerance, and
    // ParseLines replaces the tolerance of such fields at the end.
    size_t i = *at;
    field->line = line;
    field->own = 0;
    field->value = 0;
    field->tolerance = fallback;
    // Tested before the numbers, since a minus also begins a negative value. The field still takes
    // up a place in its row.
    if (IsWordAt(s, i, "-")) {
        field->kind = NOMINAL_SKIP;
        field->line = 0;
        *at = i + 1;
        return 1;
    }
    static const char* const noneWords[] = {"none", "None", "NONE", "нет", "Нет", "НЕТ"};
    for (const char* word : noneWords) {
        if (IsWordAt(s, i, word)) {
            field->kind = NOMINAL_NONE;
            *at = i + std::strlen(word);
            return 1;
        }
    }
    // One whole digit less for timing, whose values have 6 decimals instead of 3.
    const int maxWhole = scale == 6 ? 6 : 7;
    if (s.compare(i, 2, "<=") == 0 || s.compare(i, 2, ">=") == 0) {
        field->kind = s[i] == '<' ? NOMINAL_AT_MOST : NOMINAL_AT_LEAST;
        i += 2;
        // A blank may stand between the sign and its number: "<= 5" is one field, not two.
        SkipBlanks(s, &i);
        if (!ParseNumber(s, &i, scale, maxWhole, 1, &field->value, why))
            return 0;
        if (i < s.size() && !IsBlank(s[i])) {
            return Why(why, N_("'%s' is not a limit (<=N or >=N)"), s.substr(*at));
        }
        *at = i;
        return 1;
    }
    field->kind = NOMINAL_BAND;
    if (!ParseNumber(s, &i, scale, maxWhole, 1, &field->value, why))
        return 0;
    /* A tolerance of its own: "±N%", "±N" or "+-", joined or after blanks. */
    size_t j = i;
    // j looks ahead over the blanks for a sign. If there is none, i still marks the end of the
    // number and the next number in the row is read as a field of its own.
    SkipBlanks(s, &j);
    size_t signLength = 0;
    if (s.compare(j, 1, "±") == 0)
        signLength = 1;
    else if (s.compare(j, 2, "+-") == 0)
        signLength = 2;
    if (signLength) {
        j += signLength;
        SkipBlanks(s, &j);
        // Starts with both parts absent, so a tolerance written with a value replaces the default
        // altogether: "5.000 ±2%" has no absolute part, even if the default has one.
        NominalTolerance own = {-1, -1};
        if (!ParseTolerancePart(s, &j, &own, why))
            return 0;
        field->own = 1;
        field->tolerance = own;
        i = j;
    } else if (i < s.size() && !IsBlank(s[i])) {
        // Goes back to the start of the field so that the message quotes the whole word, such as
        // "12abc", not only its tail.
        size_t e = *at;
        while (e < s.size() && !IsBlank(s[e]))
            e++;
        return Why(why, N_("'%s' is not a number"), s.substr(*at, e - *at));
    }
    *at = i;
    return 1;
}

/* ---------------------------------------------------------------------------
 * The sections
 * ------------------------------------------------------------------------- */

enum NominalSectionId { SEC_NONE, SEC_UNIT, SEC_CHARACTERISTIC, SEC_THRESHOLD, SEC_TIMING };

void ClearValue(NominalValue* v)
{
    v->kind = NOMINAL_SKIP;
    v->value = 0;
    v->own = 0;
    v->tolerance = NominalTolerance{-1, -1};
    v->line = 0;
}

/* The stage tables' frequencies, as a text for messages. */
std::string StageFrequencies(void)
{
    std::string s;
    for (const int32_t* table : {sweepTable50, sweepTable150, sweepTable1k}) {
        // In each table the frequencies stand at indexes 1, 4, 7 and so on, and a 0 in such a
        // place ends the table. NominalIsStageFrequency walks them the same way, so the message
        // lists exactly the frequencies it accepts.
        for (const int32_t* t = table + 1; *t; t += 3) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s%d", s.empty() ? "" : ", ", static_cast<int>(*t));
            s += buf;
        }
    }
    return s;
}

int ParseLines(NominalParser* p, const std::vector<NominalLine>& lines, Nominal* out)
{
    // The section lasts from its title to the next one and may be opened again later. The three
    // line numbers below refuse a second type, tolerance or stages anywhere in the file, not just
    // within one [unit] block.
    NominalSectionId section = SEC_NONE;
    int typeLine = 0, toleranceLine = 0, stagesLine = 0;
    NominalRefusal why;
    int any = 0;
    for (const NominalLine& raw : lines) {
        std::string text = raw.text;
        // A semicolon starts a comment wherever it stands, so no value can contain one, the unit's
        // type included.
        const size_t semicolon = text.find(';');
        if (semicolon != std::string::npos)
            text.erase(semicolon);
        text = Trim(text);
        if (text.empty())
            continue;
        const int line = raw.number;
        if (text[0] == '[') {
            if (text.back() != ']')
                return FailAt(p, line, N_("a section title without its ']'"));
            const std::string name = Trim(text.substr(1, text.size() - 2));
            if (name == "unit")
                section = SEC_UNIT;
            else if (name == "characteristic")
                section = SEC_CHARACTERISTIC;
            else if (name == "threshold")
                section = SEC_THRESHOLD;
            else if (name == "timing")
                section = SEC_TIMING;
            else
                return FailAt(p, line, N_("an unknown section [%s] (the sections are [unit], [characteristic], "
                                          "[threshold], [timing])"), name);
            any = 1;
            continue;
        }
        // The first '=' divides the line, which keeps limits whole: "12-50 = <=5" gives the name
        // "12-50" and the value "<=5".
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
            return FailAt(p, line, N_("neither a [section] nor 'name = value'"));
        if (section == SEC_NONE)
            return FailAt(p, line, N_("a value before the first [section]"));
        const std::string key = Trim(text.substr(0, eq));
        const std::string value = Trim(text.substr(eq + 1));
        if (key.empty())
            return FailAt(p, line, N_("a value without its name"));
        any = 1;
        size_t at = 0;
        switch (section) {
        case SEC_UNIT:
            if (key == "type") {
                if (typeLine)
                    return FailAt(p, line, N_("a second type"));
                typeLine = line;
                out->typeCp1251 = value;
            } else if (key == "tolerance") {
                if (toleranceLine)
                    return FailAt(p, line, N_("a second default tolerance"));
                toleranceLine = line;
                // Both parts and the seconds start as absent, so this line replaces the built-in
                // default as a whole: "tolerance = 5%" leaves no absolute part in volts.
                NominalTolerance t = {-1, -1};
                int64_t seconds = -1;
                if (value.empty())
                    return FailAt(p, line, N_("a tolerance without its parts (N%%, then A volts and Ts seconds)"));
                if (!ParseDefaultTolerance(value, &t, &seconds, &why))
                    return FailAt(p, line, why);
                out->tolerance = t;
                out->timeAbsolute = seconds;
            } else if (key == "stages") {
                if (stagesLine)
                    return FailAt(p, line, N_("a second list of stages"));
                stagesLine = line;
                if (!ParseStageList(value, &out->stages, &why))
                    return FailAt(p, line, why);
            } else {
                return FailAt(p, line, N_("an unknown name '%s' in [unit] (type, tolerance, stages)"), key);
            }
            break;
        case SEC_CHARACTERISTIC: {
            size_t k = 0;
            int64_t f = 0;
            // Zero decimals allows whole hertz only, so "50.0" is refused. The reader's own reason
            // is passed over for one that names the frequency; six digits at most fit int32_t.
            if (!ParseNumber(key, &k, 0, 6, 0, &f, &why) || k != key.size())
                return FailAt(p, line, N_("'%s' is not a frequency in Hz"), key);
            if (!NominalIsStageFrequency(static_cast<int32_t>(f)))
                return FailAt(p, line, N_("%s Hz is not a frequency of the stage tables (%s)"), key,
                              StageFrequencies());
            // Compared as numbers, not as text, so "050" is a second row for 50 Hz.
            for (const NominalRow& r : out->rows)
                if (r.frequency == f)
                    return FailAt(p, line, N_("a second row for %d Hz (the first is on line %d)"), std::to_string(f),
                                  std::to_string(r.line));
            NominalRow row;
            row.frequency = static_cast<int32_t>(f);
            row.line = line;
            // Gives the cells a defined state before ParseField fills them one by one.
            for (NominalValue& c : row.cells)
                ClearValue(&c);
            int fields = 0;
            SkipBlanks(value, &at);
            while (at < value.size()) {
                // Checked before the field is read, because row.cells has no place for a further
                // one.
                if (fields == REPORT_OUTPUTS)
                    return FailAt(p, line, N_("more than four fields (3Io+ 3Io- 3Uo+ 3Uo-)"));
                if (!ParseField(value, &at, 3, out->tolerance, line, &row.cells[fields], &why))
                    return FailAt(p, line, why);
                fields++;
                SkipBlanks(value, &at);
            }
            // A row has to be complete, so an output left out must be written as "-". Otherwise
            // the later values would silently belong to the wrong outputs.
            if (fields != REPORT_OUTPUTS)
                return FailAt(p, line, N_("%d fields where a row has four (3Io+ 3Io- 3Uo+ 3Uo-; '-' for one not "
                                          "assessed)"), std::to_string(fields));
            out->rows.push_back(row);
            break;
        }
        case SEC_THRESHOLD:
        case SEC_TIMING: {
            NominalValue* field = nullptr;
            if (section == SEC_THRESHOLD) {
                for (int k = 0; k < 2; k++)
                    if (key == nominalThresholdNames[k])
                        field = &out->thresholds[k];
                if (!field)
                    return FailAt(p, line, N_("'%s' is not a threshold of the report (12-50, 6-50)"), key);
            } else {
                for (int k = 0; k < REPORT_TIMINGS; k++)
                    if (key == reportTimingNames[k])
                        field = &out->timing[k];
                if (!field)
                    return FailAt(p, line, N_("'%s' is not a timing result of the report (OVZ1, OVZ2, OVZ31, "
                                              "OVZ32, OVZ4, Okno, StartOZZ, EndOZZ, StartOkno, StartOVZ4, "
                                              "EndOVZ2)"), key);
            }
            if (field->line || field->kind != NOMINAL_SKIP)
                return FailAt(p, line, N_("a second value for %s"), key);
            if (value.empty())
                return FailAt(p, line, N_("no value for %s"), key);
            // The scale has to agree with AssessScale: 6 decimals for timing, 3 for a threshold,
            // as the value is stored as a bare integer.
            if (!ParseField(value, &at, section == SEC_TIMING ? 6 : 3, out->tolerance, line, field, &why))
                return FailAt(p, line, why);
            if (field->kind == NOMINAL_SKIP)
                field->line = line;  /* given as "-": kept to refuse a second */
            SkipBlanks(value, &at);
            // ParseField stops after one field, so a second value on the line has to be caught
            // here.
            if (at != value.size())
                return FailAt(p, line, N_("more than one value for %s"), key);
            break;
        }
        case SEC_NONE:
            break;
        }
    }
    if (!any)
        return FailAt(p, 1, N_("no section and no value: not a nominal file"));
    /* Fields without a tolerance of their own take the default, wherever
     * in the file it stands. */
    for (NominalRow& r : out->rows)
        for (NominalValue& c : r.cells)
            if (!c.own)
                c.tolerance = out->tolerance;
    // The lines kept for "-" have done their work once all lines are read, so they go back to 0,
    // as skipped cells in the rows have it.
    for (NominalValue& c : out->thresholds) {
        if (!c.own)
            c.tolerance = out->tolerance;
        if (c.kind == NOMINAL_SKIP)
            c.line = 0;
    }
    // The absolute part in volts means nothing for a time, so timing fields take the relative part
    // with the seconds of the default, or -1 when it has none.
    for (NominalValue& c : out->timing) {
        if (!c.own)
            c.tolerance = NominalTolerance{out->tolerance.relative, out->timeAbsolute};
        if (c.kind == NOMINAL_SKIP)
            c.line = 0;
    }
    return 1;
}

}  // namespace

/* ---------------------------------------------------------------------------
 * The nominal file
 * ------------------------------------------------------------------------- */

const char* AssessSectionName(AssessSection section)
{
    return section == ASSESS_CHARACTERISTIC ? "characteristic" : section == ASSESS_THRESHOLD ? "threshold" : "timing";
}

int AssessScale(AssessSection section)
{
    // The number of decimals behind the integers of a section: 1.5 is stored as 1500 for a
    // threshold and as 1500000 for a timing result.
    return section == ASSESS_TIMING ? 6 : 3;
}

std::string NominalRefusalText(const char* what, const NominalRefusal& refusal,
                               std::string (*convert)(const std::string& cp1251))
{
    // The parts are put in by hand in the order of the marks, %s and %d alike, since both are kept
    // as text. A part is copied without being scanned again, so a '%' quoted from the file stays
    // as it is. convert changes only the parts, not what; with a null convert they stay in code
    // page 1251.
    std::string text;
    int part = 0;
    for (const char* c = what; *c; c++) {
        if (c[0] == '%' && c[1] == '%') {
            text += '%';
            // At most two marks are filled, as parts holds two; a further one is copied as it
            // stands.
            c++;
        } else if (c[0] == '%' && (c[1] == 's' || c[1] == 'd') && part < 2) {
            const std::string& given = refusal.parts[part++];
            text += convert ? convert(given) : given;
            c++;
        } else {
            text += *c;
        }
    }
    return text;
}

int NominalIsStageFrequency(int32_t frequency)
{
    // Only the table entries themselves match; a frequency between two of them gives 0.
    for (const int32_t* table : {sweepTable50, sweepTable150, sweepTable1k})
        for (const int32_t* t = table + 1; *t; t += 3)
            if (*t == frequency)
                return 1;
    return 0;
}

int NominalReadText(const char* text, size_t size, const char* name, Nominal* out, std::string* error)
{
    // The parser reports into out->refusal, which the next line clears, so an earlier failure does
    // not remain after a successful read.
    NominalParser p = {name, error, &out->refusal, 0};
    out->refusal = NominalRefusal();
    out->path = name;
    out->type.clear();
    out->typeCp1251.clear();
    out->tolerance = NominalTolerance{10000, 50000};  /* 10% 0.050 */
    // No absolute part for times unless the file gives one.
    out->timeAbsolute = -1;
    // 0 means the file has no list of stages; ParseStageList cannot succeed with 0, so the two
    // cases stay distinct.
    out->stages = 0;
    out->rows.clear();
    for (NominalValue& v : out->thresholds)
        ClearValue(&v);
    for (NominalValue& v : out->timing)
        ClearValue(&v);
    std::vector<NominalLine> lines;
    // On a refusal *out keeps whatever was read up to then and must not be used as a nominal; only
    // its refusal is meant to be read. *error is written only on failure.
    if (!SplitNominal(&p, text, size, &lines) || !ParseLines(&p, lines, out))
        return 0;
    // Made last from the finished code page text, so type stays empty when the file is refused.
    out->type = Utf8FromCp1251(out->typeCp1251);
    return 1;
}

int NominalReadFile(const char* path, Nominal* out, std::string* error)
{
    /* Only a regular file, read whole (common/files.h). */
    std::string bytes;
    int why = 0;
    // Failures to read the file go through the same FailAt as faults in its text, so a caller
    // handles both alike. Apart from refusal, they leave the former contents of *out in place.
    NominalParser p = {path, error, &out->refusal, 0};
    out->refusal = NominalRefusal();
    // The limit is 16 x 1048576 = 16777216 bytes; why receives the system's error number, used
    // below for the message when the file cannot be opened.
    switch (ReadSmallFile(path, 16u << 20, &bytes, &why)) {
    case SMALL_FILE_READ:
        break;
    case SMALL_FILE_CANNOT_OPEN:
        return FailAt(&p, 1, N_("cannot open: %s"), std::strerror(why));
    case SMALL_FILE_FOLDER:
    case SMALL_FILE_NOT_REGULAR:
        return FailAt(&p, 1, N_("not a regular file (a FIFO, a device or a folder); nothing read"));
    case SMALL_FILE_TOO_LARGE:
        return FailAt(&p, 1, N_("larger than 16 MB: not a nominal file"));
    default:
        /* The file as a whole: no line. */
        out->refusal.what = N_("cannot read");
        *error = std::string(path) + ": " + out->refusal.what;
        return 0;
    }
    // The bytes are passed with their length, so a zero byte does not cut the text short and is
    // refused as a control character.
    return NominalReadText(bytes.data(), bytes.size(), path, out, error);
}
