/* Tests of the verdict: the band rules worked out by hand on exact
 * decimals, the nominal file's grammar and its refusals, a whole run's
 * assessment, and the nominal file made from reference runs (the report
 * reader's own tests: report_runs_test.cpp). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "common/translated.h"
#include "verdict/assess.h"
#include "verdict/nominal_make.h"
#include "report/report_runs.h"
#include "tests/test_support.h"

namespace {

/* ===========================================================================
 * The band rules
 * ========================================================================= */

/* "12.345" -> 12345 at 3 decimals; "-" -> a dash. */
int ParseMeasured(const char* text, int scale, int64_t* value)
{
    // A dash returns 0 and leaves *value untouched, so the caller must set it beforehand; the test
    // below starts it at 0.
    if (std::strcmp(text, "-") == 0)
        return 0;
    // Used both as the sign and as the number of characters to step over, so it has to be exactly
    // 0 or 1.
    const int negative = text[0] == '-';
    // Integers throughout, no floating point: an edge such as 11.025 has no exact double, and
    // these tests turn on a difference of one in the last decimal.
    int64_t whole = 0, frac = 0;
    const char* p = text + negative;
    while (*p && *p != '.')
        whole = whole * 10 + (*p++ - '0');
    // Counts the decimals the text really has, so that the padding below knows how many are left
    // to fill.
    int digits = 0;
    if (*p == '.')
        for (p++; *p; p++, digits++)
            frac = frac * 10 + (*p - '0');
    // Pads a short fraction with zeros: "12.3" at scale 3 gives frac 3, then 30, then 300, and the
    // result is 12300. Nothing is cut, so a table entry must not have more decimals than its
    // scale; a fourth one would be added as if it were thousandths.
    for (; digits < scale; digits++)
        frac *= 10;
    // 10 to the power of scale lifts the whole part to the same unit as the fraction: "11.025"
    // becomes 11 * 1000 + 25 = 11025.
    int64_t power = 1;
    for (int k = 0; k < scale; k++)
        power *= 10;
    *value = (negative ? -1 : 1) * (whole * power + frac);
    return 1;
}

// One row of the table and one test of its own. The edges are compared as printed text, so they
// need all the decimals of their section: three for volts ("0.250"), six for seconds ("0.032500").
struct BandCase {
    const char* what;
    const char* section;    /* "characteristic" (volts) or "timing" (seconds) */
    const char* field;      /* as the nominal file writes it */
    const char* measured;   /* as the report prints it, "-" for a dash */
    AssessVerdict verdict;
    AssessReason reason;
    const char* lower;      /* expected edges, "" when there is none */
    const char* upper;
};

/* The default band is 10% 0.050: the larger of 10 % of the nominal and
 * 0.050, worked out here by hand. */
const BandCase kBandCases[] = {
    {"inside", "characteristic", "12.250", "12.300", ASSESS_PASS, ASSESS_IN_BAND, "11.025", "13.475"},
    {"on the lower edge", "characteristic", "12.250", "11.025", ASSESS_PASS, ASSESS_IN_BAND, "11.025", "13.475"},
    {"on the upper edge", "characteristic", "12.250", "13.475", ASSESS_PASS, ASSESS_IN_BAND, "11.025", "13.475"},
    {"a thousandth below", "characteristic", "12.250", "11.024", ASSESS_FAIL, ASSESS_BELOW, "11.025", "13.475"},
    {"a thousandth above", "characteristic", "12.250", "13.476", ASSESS_FAIL, ASSESS_ABOVE, "11.025", "13.475"},
    /* 10 % of 0.300 is 0.030, less than 0.050: the absolute part decides. */
    {"absolute deciding, edge", "characteristic", "0.300", "0.250", ASSESS_PASS, ASSESS_IN_BAND, "0.250", "0.350"},
    {"absolute deciding, out", "characteristic", "0.300", "0.351", ASSESS_FAIL, ASSESS_ABOVE, "0.250", "0.350"},
    /* 10 % of 0.600 is 0.060, more than 0.050: the relative part decides. */
    {"relative deciding, edge", "characteristic", "0.600", "0.540", ASSESS_PASS, ASSESS_IN_BAND, "0.540", "0.660"},
    {"relative deciding, out", "characteristic", "0.600", "0.539", ASSESS_FAIL, ASSESS_BELOW, "0.540", "0.660"},
    /* 10 % of 12.255 is 1.2255: the exact edges 11.0295 and 13.4805 pass
     * nothing finer than the report prints, so 11.030 and 13.480 decide. */
    {"relative inexact, lower", "characteristic", "12.255", "11.029", ASSESS_FAIL, ASSESS_BELOW, "11.030", "13.480"},
    {"relative inexact, in", "characteristic", "12.255", "13.480", ASSESS_PASS, ASSESS_IN_BAND, "11.030", "13.480"},
    {"relative inexact, upper", "characteristic", "12.255", "13.481", ASSESS_FAIL, ASSESS_ABOVE, "11.030", "13.480"},
    /* A tolerance of its own uses only that part. */
    {"own percent", "characteristic", "23.200±5%", "22.040", ASSESS_PASS, ASSESS_IN_BAND, "22.040", "24.360"},
    {"own percent, out", "characteristic", "23.200±5%", "22.039", ASSESS_FAIL, ASSESS_BELOW, "22.040", "24.360"},
    {"own absolute only", "characteristic", "0.300 +-0.010", "0.311", ASSESS_FAIL, ASSESS_ABOVE, "0.290", "0.310"},
    {"own absolute, spaced", "characteristic", "19.858 ±0.5", "20.358", ASSESS_PASS, ASSESS_IN_BAND, "19.358", "20.358"},
    {"seconds, own absolute", "timing", "0.0375 ±0.005", "0.042500", ASSESS_PASS, ASSESS_IN_BAND, "0.032500", "0.042500"},
    {"seconds, a millionth out", "timing", "0.0375 ±0.005", "0.042501", ASSESS_FAIL, ASSESS_ABOVE, "0.032500", "0.042500"},
    {"at most, on it", "timing", "<=0.130", "0.130000", ASSESS_PASS, ASSESS_IN_BAND, "", "0.130000"},
    {"at most, over", "timing", "<=0.130", "0.130001", ASSESS_FAIL, ASSESS_ABOVE, "", "0.130000"},
    /* An at-most field of volts: its edge passes, a thousandth over fails,
     * and it has no lower edge. */
    {"at most volts, on it", "characteristic", "<=13.000", "13.000", ASSESS_PASS, ASSESS_IN_BAND, "", "13.000"},
    {"at most volts, over", "characteristic", "<=13.000", "13.001", ASSESS_FAIL, ASSESS_ABOVE, "", "13.000"},
    {"at most volts, far under", "characteristic", "<= 13.000", "0.001", ASSESS_PASS, ASSESS_IN_BAND, "", "13.000"},
    /* A percent of its own written with the typographer's space. */
    {"own percent, spaced sign", "characteristic", "23.200 ±5 %", "24.360", ASSESS_PASS, ASSESS_IN_BAND, "22.040",
     "24.360"},
    {"own percent, spaced sign, out", "characteristic", "23.200±5 %", "24.361", ASSESS_FAIL, ASSESS_ABOVE, "22.040",
     "24.360"},
    {"at least, on it", "characteristic", ">=5", "5.000", ASSESS_PASS, ASSESS_IN_BAND, "5.000", ""},
    {"at least, under", "characteristic", ">= 5", "4.999", ASSESS_FAIL, ASSESS_BELOW, "5.000", ""},
    {"none with a dash", "characteristic", "none", "-", ASSESS_PASS, ASSESS_NO_TRIP, "", ""},
    {"нет with a dash", "characteristic", "нет", "-", ASSESS_PASS, ASSESS_NO_TRIP, "", ""},
    {"none with a trip", "characteristic", "none", "0.001", ASSESS_FAIL, ASSESS_TRIPPED, "", ""},
    {"a dash where a value is expected", "characteristic", "12.250", "-", ASSESS_FAIL, ASSESS_NOT_TRIPPED, "11.025",
     "13.475"},
    {"a dash under a limit", "timing", "<=0.130", "-", ASSESS_FAIL, ASSESS_NOT_TRIPPED, "", "0.130000"},
    /* The volts' absolute part never serves the seconds: 10 % of 0.0375 s
     * alone, not 0.050 s, which would reach below 0. */
    {"seconds, the percent alone", "timing", "0.0375", "0.041250", ASSESS_PASS, ASSESS_IN_BAND, "0.033750",
     "0.041250"},
    {"seconds, the percent alone, out", "timing", "0.0375", "0.041251", ASSESS_FAIL, ASSESS_ABOVE, "0.033750",
     "0.041250"},
    /* A band of its own reaching below 0 s is clamped at 0. */
    {"seconds, clamped at 0", "timing", "0.002 ±0.005", "0.000000", ASSESS_PASS, ASSESS_IN_BAND, "0.000000",
     "0.007000"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BandCase. Without it a failing case is shown as a dump of the struct's bytes.
void PrintTo(const BandCase& c, std::ostream* os)
{
    *os << c.what;
}

// Empty on purpose: the fixture does no more than tie the tests to their parameter type.
class BandRules : public ::testing::TestWithParam<BandCase> {};

// Sends each row along the path a real nominal value takes: written into a small file, read by
// NominalReadText, then judged by AssessValue. The grammar is therefore tested together with the
// arithmetic.
TEST_P(BandRules, GiveTheVerdictWorkedOutByHand)
{
    const BandCase& c = GetParam();
    const int timing = std::strcmp(c.section, "timing") == 0;
    // For the case "inside" this gives "[unit]", "tolerance = 10% 0.050", "[characteristic]" and
    // "50 = 12.250 - - -". The three dashes are needed because the reader refuses a characteristic
    // row with fewer than four fields; a timing line takes a single value.
    const std::string text = std::string("[unit]\ntolerance = 10% 0.050\n[") + c.section + "]\n" +
                             (timing ? "OVZ1" : "50") + " = " + c.field + (timing ? "" : " - - -") + "\n";
    Nominal nominal;
    std::string error;
    ASSERT_TRUE(NominalReadText(text.data(), text.size(), "band.ini", &nominal, &error)) << error;
    // The value under test stands in the first place of either section: OVZ1 is timing[0], and the
    // 50 Hz row is the one row of the file. at(0) throws if that row was not read, where [] would
    // be undefined behaviour.
    const NominalValue& field = timing ? nominal.timing[0] : nominal.rows.at(0).cells[0];
    // Volts are compared in thousandths and seconds in millionths. The same scale has to go to
    // ParseMeasured, AssessValue and AssessNumberText, or the three numbers are not in one unit.
    const int scale = timing ? 6 : 3;
    int64_t measured = 0;
    // Presence travels apart from the number: a dash gives present 0 with measured still 0, while
    // a real reading of 0.000000 gives present 1. The case clamped at 0 depends on that
    // difference.
    const int present = ParseMeasured(c.measured, scale, &measured);
    AssessCell cell;
    // Zeroed first, so that a flag or an edge the call leaves alone reads as 0 and not as whatever
    // was on the stack.
    std::memset(&cell, 0, sizeof cell);
    AssessValue(field, scale, present, measured, &cell);
    EXPECT_EQ(cell.verdict, c.verdict) << c.what;
    EXPECT_EQ(cell.reason, c.reason) << c.what;
    // Both edges use this one buffer in turn. That works because the first comparison is finished
    // before the second call writes over it; the std::string on the expected side makes it a
    // comparison of characters and not of pointers.
    char buf[32];
    EXPECT_EQ(cell.hasLower ? AssessNumberText(buf, cell.lower, scale) : "", std::string(c.lower)) << c.what;
    EXPECT_EQ(cell.hasUpper ? AssessNumberText(buf, cell.upper, scale) : "", std::string(c.upper)) << c.what;
}

/* "on the lower edge" -> on_the_lower_edge, as a test's name. */
std::string CaseName(const ::testing::TestParamInfo<BandCase>& info)
{
    // GoogleTest accepts ASCII letters, digits and underscores in the name of a parameterized
    // test, and the names have to be unique within the suite. This function takes care of both.
    std::string name;
    for (const char* p = info.param.what; *p; p++) {
        const char c = *p;
        // Plain ranges rather than isalnum: that one depends on the locale and is undefined for
        // the negative char values that Cyrillic letters can give. Each byte outside the ranges
        // turns into one underscore.
        const int word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += word ? c : '_';
    }
    // The index keeps names apart when two descriptions differ in punctuation alone. The second
    // row comes out as on_the_lower_edge_1, so inserting a row in the middle of the table renames
    // the tests after it.
    return name + "_" + std::to_string(info.index);
}

// Rows added to kBandCases become tests with no further change here; CaseName supplies the last
// part of each test's name.
INSTANTIATE_TEST_SUITE_P(Table, BandRules, ::testing::ValuesIn(kBandCases), CaseName);

/* ===========================================================================
 * The nominal file
 * ========================================================================= */

TEST(NominalFile, ReadsTheGrammarInEitherEncoding)
{
    /* The same file in UTF-8 with a BOM and CR LF, and in code page 1251
     * with LF: "±" and "нет" are read in both. */
    const std::string body = "; comment\n[unit]\ntype = ТЕЛВ-2М ; the type\n"
                             "[characteristic]\n150 = 22.100 23.200±5% - нет\n"
                             "[threshold]\n6-50 = 19.858 ±0.5\n[timing]\nStartOZZ = -\nOVZ2 = <=0.130\n";
    /* The source's literals are code page 1251: turned into UTF-8 here by
     * hand for the two letters' words. */
    const std::string utf8 = std::string("\xEF\xBB\xBF") +
                             "[unit]\r\ntype = \xD0\xA2\xD0\x95\xD0\x9B\xD0\x92\r\n[characteristic]\r\n"
                             "150 = 22.100 23.200\xC2\xB1" "5% - \xD0\xBD\xD0\xB5\xD1\x82\r\n"
                             "[threshold]\r\n6-50 = 19.858 \xC2\xB1" "0.5\r\n[timing]\r\nOVZ2 = <=0.130\r\n";
    // Both texts must give the same numbers, so one set of checks serves them. Looping over
    // pointers avoids copying the strings and lets the last check tell by address which text it
    // has.
    for (const std::string* text : {&body, &utf8}) {
        Nominal n;
        std::string error;
        ASSERT_TRUE(NominalReadText(text->data(), text->size(), "t.ini", &n, &error)) << error;
        // ASSERT and not EXPECT: the lines below index rows[0], which does not exist if the row
        // was not read.
        ASSERT_EQ(n.rows.size(), 1u);
        EXPECT_EQ(n.rows[0].frequency, 150);
        EXPECT_EQ(n.rows[0].cells[0].kind, NOMINAL_BAND);
        // A value of volts is held in thousandths: 22.100 is 22100.
        EXPECT_EQ(n.rows[0].cells[0].value, 22100);
        // Neither text has a tolerance line, so this is the reader's built-in default of 10%
        // 0.050. The relative part is in thousandths of a percent (10% is 10000), the absolute
        // part in millionths (0.050 is 50000), a finer unit than the value's own.
        EXPECT_EQ(n.rows[0].cells[0].tolerance.relative, 10000);
        EXPECT_EQ(n.rows[0].cells[0].tolerance.absolute, 50000);
        EXPECT_EQ(n.rows[0].cells[1].own, 1);
        EXPECT_EQ(n.rows[0].cells[1].tolerance.relative, 5000);
        // -1 marks a part that was not given. It cannot be 0, which would read as an absolute
        // tolerance of zero; with "±5%" the default 0.050 is not carried over either.
        EXPECT_EQ(n.rows[0].cells[1].tolerance.absolute, -1);
        EXPECT_EQ(n.rows[0].cells[2].kind, NOMINAL_SKIP);
        EXPECT_EQ(n.rows[0].cells[3].kind, NOMINAL_NONE);
        // thresholds[0] is 12-50, which neither text mentions: a line left out gives the same kind
        // as a written dash.
        EXPECT_EQ(n.thresholds[0].kind, NOMINAL_SKIP);
        EXPECT_EQ(n.thresholds[1].kind, NOMINAL_BAND);
        EXPECT_EQ(n.thresholds[1].tolerance.absolute, 500000);
        EXPECT_EQ(n.timing[1].kind, NOMINAL_AT_MOST);
        // Seconds are held in millionths, unlike the volts above: 0.130 is 130000.
        EXPECT_EQ(n.timing[1].value, 130000);
        // The type is kept in code page 1251 whichever encoding the file had. In the first text
        // the comment after ";" and the space before it are dropped too.
        EXPECT_EQ(n.typeCp1251, text == &body ? "ТЕЛВ-2М" : "ТЕЛВ");
    }
}

TEST(NominalFile, TheDefaultToleranceGivesVoltsAndSecondsEachTheirOwnAbsolutePart)
{
    // The number with the "s" is the absolute part for seconds, the bare one the part for volts. A
    // value without a tolerance of its own takes the percent and the absolute part that fits its
    // section.
    const std::string text = "[unit]\ntolerance = 10% 0.050 0.005s\nstages = 1, 4-6\n"
                             "[characteristic]\n50 = 12.250 - - -\n[timing]\nOVZ1 = 0.002\n";
    Nominal n;
    std::string error;
    ASSERT_TRUE(NominalReadText(text.data(), text.size(), "t.ini", &n, &error)) << error;
    EXPECT_EQ(n.rows[0].cells[0].tolerance.relative, 10000);
    EXPECT_EQ(n.rows[0].cells[0].tolerance.absolute, 50000);
    EXPECT_EQ(n.timing[0].tolerance.relative, 10000);
    EXPECT_EQ(n.timing[0].tolerance.absolute, 5000);
    // Stage k is bit k - 1: stages 1, 4, 5 and 6 give 0x01 + 0x08 + 0x10 + 0x20 = 0x39.
    EXPECT_EQ(n.stages, 0x39u);
    /* 0.002 - 0.005 reaches below 0 s: clamped. */
    AssessCell cell;
    std::memset(&cell, 0, sizeof cell);
    // Judged at scale 6 with a present reading of 0. The nominal is 2000 millionths; 10% of it is
    // 200, so the absolute 5000 is the larger part. The edges are 2000 - 5000 = -3000, raised to
    // 0, and 2000 + 5000 = 7000.
    AssessValue(n.timing[0], 6, 1, 0, &cell);
    EXPECT_EQ(cell.lower, 0);
    EXPECT_EQ(cell.upper, 7000);
    EXPECT_EQ(cell.verdict, ASSESS_PASS);
}

TEST(NominalFile, ADefaultPercentIsReadWithItsSpaceAndItsSign)
{
    /* "10 %" with the space (or a no-break space, code page 1251's 0xA0,
     * or UTF-8's narrow one) Russian typography puts before the sign, and
     * "±10%" as a value's own band writes it, are all 10%. */
    const char* const forms[] = {"10%", "10 %", "±10%", "± 10 %", "+-10%", "10\xA0%", "\xC2\xB1" "10\xE2\x80\xAF%"};
    // Two absolute parts follow each form, so a space or a sign that was taken for a part of its
    // own would shift them; checking all three numbers catches that. The lone 0xA0 is not valid
    // UTF-8, which makes that text code page 1251, while the last form is valid UTF-8.
    for (const char* form : forms) {
        const std::string text = std::string("[unit]\ntolerance = ") + form + " 0.050 0.005s\n[timing]\nOVZ1 = 0.030\n";
        Nominal n;
        std::string error;
        ASSERT_TRUE(NominalReadText(text.data(), text.size(), "t.ini", &n, &error)) << form << ": " << error;
        EXPECT_EQ(n.tolerance.relative, 10000) << form;
        EXPECT_EQ(n.tolerance.absolute, 50000) << form;
        // The part for seconds has its own field beside the tolerance, also in millionths: 0.005
        // is 5000.
        EXPECT_EQ(n.timeAbsolute, 5000) << form;
    }
}

// The text is a std::string because some cases contain zero bytes. The message is looked for
// inside the error, so it may leave out the file name or the end of the sentence.
struct BadNominal {
    const char* what;
    std::string text;
    const char* message;  /* expected in the error, with the line */
};

TEST(NominalFile, RefusalsNameTheFileAndTheLine)
{
    const BadNominal cases[] = {
        {"empty", "", "bad.ini: line 1: the file is empty"},
        {"only a BOM", "\xEF\xBB\xBF", "bad.ini: line 1: the file is empty"},
        {"binary", std::string("[unit]\nx\0y\n", 11), "bad.ini: line 2: a control character"},
        {"not a number", "[characteristic]\n50 = 12.250 abc\n", "bad.ini: line 2: 'abc' is not a number"},
        {"comma", "[characteristic]\n50 = 12,250\n", "bad.ini: line 2: '12,250' is not a number"},
        {"too fine", "[characteristic]\n50 = 12.2505\n", "line 2: more than 3 decimals"},
        {"frequency", "[characteristic]\n55 = 1.000\n", "bad.ini: line 2: 55 Hz is not a frequency of the stage tables"},
        {"five fields", "[characteristic]\n50 = 1 2 3 4 5\n", "line 2: more than four fields"},
        {"twice", "[characteristic]\n50 = 1 - - -\n\n50 = 2 - - -\n",
         "line 4: a second row for 50 Hz (the first is on line 2)"},
        {"three fields", "[characteristic]\n50 = 1 2 3\n", "line 2: 3 fields where a row has four"},
        {"percent forgotten", "[unit]\ntolerance = 10\n", "bad.ini: line 2: '10' has no '%'"},
        {"percent forgotten, a part after", "[unit]\ntolerance = ±10 0.050\n", "bad.ini: line 2: '10' has no '%'"},
        {"UTF-16", std::string("\xFF\xFE[\0u\0n\0i\0t\0]\0", 14), "bad.ini: line 1: the file is UTF-16 (notepad's"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0[\0u", 6), "bad.ini: line 1: the file is UTF-16"},
        {"volts first", "[unit]\ntolerance = 0.050 10%\n", "bad.ini: line 2: '0.050' has no '%'"},
        {"two second parts", "[unit]\ntolerance = 10% 0.005s 0.004s\n", "line 2: two absolute parts in seconds"},
        {"stages", "[unit]\nstages = 1-7\n", "line 2: '1-7' is not a list of stages 1 to 6"},
        {"negative default", "[unit]\ntolerance = -10%\n", "bad.ini: line 2: a negative tolerance"},
        {"negative own", "[timing]\nOVZ1 = 0.030 ±-0.005\n", "bad.ini: line 2: a negative tolerance"},
        {"threshold name", "[threshold]\n12-40 = 1\n", "line 2: '12-40' is not a threshold of the report"},
        {"timing name", "[timing]\n\nOVZ5 = 1\n", "line 3: 'OVZ5' is not a timing result of the report"},
        {"section", "[units]\n", "line 1: an unknown section [units]"},
        {"no section", "50 = 1\n", "line 1: a value before the first [section]"},
        {"no equals", "[unit]\ntype\n", "line 2: neither a [section] nor 'name = value'"},
        {"bare CR", "[unit]\r[timing]\n", "line 1: a carriage return that does not end the line"},
        {"comments only", "; nothing\n", "line 1: no section and no value"},
        {"bad limit", "[timing]\nOVZ1 = <=x\n", "line 2: 'x' is not a number"},
    };
    for (const BadNominal& c : cases) {
        Nominal n;
        std::string error;
        // EXPECT and not ASSERT, so that one wrong case does not hide the rest; the case's
        // description in the output tells which one it was.
        EXPECT_FALSE(NominalReadText(c.text.data(), c.text.size(), "bad.ini", &n, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

const char* FakeRussianNominal(const char* msgid)
{
    // Knows a single message and hands any other back unchanged, as gettext does. The literal must
    // equal the reader's message character for character, including its %s, or the test quietly
    // gets English.
    return std::strcmp(msgid, "an unknown section [%s] (the sections are [unit], [characteristic], [threshold], "
                              "[timing])") == 0 ? "неизвестный раздел [%s]" : msgid;
}

/* A refusal is English in *error whatever the user's language, and kept
 * in parts: its text, worded in another language, takes the file's own
 * words it quotes (code page 1251) through the conversion given. */
TEST(NominalFile, ARefusalIsEnglishAndKeptInPartsForTheUsersLanguage)
{
    const std::string text = "[unit]\n[единица]\n";   /* UTF-8 */
    Nominal n;
    std::string error;
    // Set before the read, so that the English text checked below shows that the reader does not
    // translate *error itself. The translator is shared with the other tests and must be put back
    // to nullptr; an ASSERT while it is set could return before that happens.
    textTranslator = FakeRussianNominal;
    EXPECT_FALSE(NominalReadText(text.data(), text.size(), "bad.ini", &n, &error));
    textTranslator = nullptr;
    EXPECT_EQ(error, "bad.ini: line 2: an unknown section [единица] (the sections are [unit], [characteristic], "
                     "[threshold], [timing])");
    EXPECT_EQ(n.refusal.line, 2);
    // The quoted words are stored apart from the sentence, which lets the sentence be translated
    // later and the words filled in afterwards.
    EXPECT_EQ(n.refusal.parts[0], "единица");
    textTranslator = FakeRussianNominal;
    // _() looks the stored message up through the translator, and NominalRefusalText puts the
    // parts into the result. A null conversion leaves the parts as they are; the file name and the
    // line number are not in this text.
    EXPECT_EQ(NominalRefusalText(_(n.refusal.what), n.refusal, nullptr), "неизвестный раздел [единица]");
    // The brackets added by the lambda appear around the quoted word alone: the conversion is
    // applied to the parts and not to the translated sentence, which may already be in another
    // encoding.
    EXPECT_EQ(NominalRefusalText(_(n.refusal.what), n.refusal,
                                 [](const std::string& s) { return "<" + s + ">"; }),
              "неизвестный раздел [<единица>]");
    textTranslator = nullptr;
    // A percent in the second place does not make up for its absence in the first. The same
    // Nominal is used again after a refusal and must now hold the new one.
    const std::string percentLast = "[unit]\ntolerance = 1 2%\n";
    EXPECT_FALSE(NominalReadText(percentLast.data(), percentLast.size(), "bad.ini", &n, &error));
    EXPECT_EQ(n.refusal.line, 2);
    // Comparing 40 characters leaves the rest of the sentence free to change. The message has a
    // percent sign of its own, which must come out as a single one once the parts are filled in.
    EXPECT_EQ(NominalRefusalText(n.refusal.what, n.refusal, nullptr).substr(0, 40),
              "'1' has no '%': the first part of a tole");
}

TEST(NominalFile, OnlyRegularFilesAreRead)
{
    Nominal n;
    std::string error;
    EXPECT_FALSE(NominalReadFile(TELV_SOURCE_DIR, &n, &error));
    EXPECT_NE(error.find(": line 1: not a regular file"), std::string::npos) << error;
}

/* ===========================================================================
 * A whole run's assessment
 * ========================================================================= */

/* A report of sections 1 and 2, the way the program writes it. */
std::string Report(const char* rows, const char* thresholds)
{
    // Both arguments must begin with CR LF, since each is joined to a table heading that has no
    // line end. The two threshold rows are both labelled 50 Гц and are told apart by their order:
    // the first is 12-50, the second 6-50.
    return std::string("/* --- Отчет проверки ТЕЛВ  № 12 от 22.12.2026 --- */\r\n"
                       "[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]\r\n\r\n"
                       "[10:15:30] - Начало проверки\r\n\r\n\r\n"
                       "1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
                       "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-") +
           rows + "\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\nFreq\\U  \t3Uo" + thresholds +
           "\r\n\r\n[10:20:00] - Сохранение Отчета\r\n\r\n";
}

TEST(ReportRuns, AWholeRunIsAssessedCellByCell)
{
    const std::string text = Report("\r\n50 Гц    \t12.300\t-----\t11.650\t0.100", "\r\n50 Гц    \t19.876\r\n50 Гц    \t-----");
    std::vector<ReportRun> runs;
    std::string error;
    ASSERT_TRUE(ReportReadText(text.data(), text.size(), &runs, nullptr, &error)) << error;
    // Chosen to mix the outcomes: the dash skips 3Uo+ although the report has a value for it, the
    // report has no 150 Hz row and no timing section, and 6-50 expects the dash that is there.
    const std::string nominalText = "[characteristic]\n50 = 12.250 none - 13.450\n150 = 1 1 1 1\n"
                                    "[threshold]\n12-50 = 19.876\n6-50 = none\n[timing]\nOVZ1 = 0.030\n";
    Nominal nominal;
    ASSERT_TRUE(NominalReadText(nominalText.data(), nominalText.size(), "n.ini", &nominal, &error)) << error;
    AssessRun a;
    AssessReport(nominal, runs[0], &a);
    EXPECT_EQ(a.verdict, ASSESS_FAIL);
    EXPECT_EQ(a.assessed, 5);      /* 50 Hz: three fields, 12-50, 6-50 */
    EXPECT_EQ(a.outOfBand, 1);     /* 3Uo- at 0.100 */
    EXPECT_EQ(a.notMeasured, 5);   /* the 150 Hz row and OVZ1 */
    // Three cells for 50 Hz, four for 150 Hz, two thresholds and one timing make 10, which is also
    // assessed plus notMeasured. A skipped field gets no cell, so cells[2] is the fourth column;
    // the checks below index by this order.
    ASSERT_EQ(a.cells.size(), 10u);
    EXPECT_EQ(a.cells[0].reason, ASSESS_IN_BAND);
    EXPECT_EQ(a.cells[1].reason, ASSESS_NO_TRIP);
    EXPECT_STREQ(a.cells[2].output, "3Uo-");
    // 10% of 13.450 is 1.345, so the lower edge is 12.105 and 0.100 lies far below it.
    EXPECT_EQ(a.cells[2].reason, ASSESS_BELOW);
    EXPECT_EQ(a.cells[2].hasDeviation, 1);
    // In hundredths of a percent of the nominal, with its sign. The exact figure is -99.2565, so
    // it is rounded and not cut, which would give -9925.
    EXPECT_EQ(a.cells[2].deviation, -9926);  /* (0.100 - 13.450) / 13.450 = -99.26 % */
    EXPECT_EQ(a.cells[3].verdict, ASSESS_NOT_MEASURED);
    EXPECT_STREQ(a.cells[7].row, "12-50");
    EXPECT_EQ(a.cells[8].reason, ASSESS_NO_TRIP);
    EXPECT_STREQ(a.cells[9].row, "OVZ1");
    EXPECT_EQ(a.cells[9].verdict, ASSESS_NOT_MEASURED);
}

TEST(NominalFile, AnAtMostFieldIsReadAndJudgedInEverySection)
{
    // The limit is written once without and once with a space after the sign; both must be read
    // alike.
    const std::string text = "[characteristic]\n50 = <=13.000 - - -\n[threshold]\n12-50 = <= 13.000\n";
    Nominal nominal;
    std::string error;
    ASSERT_TRUE(NominalReadText(text.data(), text.size(), "n.ini", &nominal, &error)) << error;
    EXPECT_EQ(nominal.rows.at(0).cells[0].kind, NOMINAL_AT_MOST);
    EXPECT_EQ(nominal.rows.at(0).cells[0].value, 13000);
    EXPECT_EQ(nominal.thresholds[0].kind, NOMINAL_AT_MOST);
    EXPECT_EQ(nominal.thresholds[0].value, 13000);
    // The readings sit on either side of the limit by the smallest step the report prints: 13.000
    // and 13.001.
    const std::string report = Report("\r\n50 Гц    \t13.000\t-----\t11.650\t0.100",
                                      "\r\n50 Гц    \t13.001\r\n50 Гц    \t5.999");
    std::vector<ReportRun> runs;
    ASSERT_TRUE(ReportReadText(report.data(), report.size(), &runs, nullptr, &error)) << error;
    AssessRun a;
    AssessReport(nominal, runs[0], &a);
    // Two cells, because the report's other columns and its 6-50 value of 5.999 have no limit to
    // be held against.
    ASSERT_EQ(a.cells.size(), 2u);
    EXPECT_EQ(a.cells[0].verdict, ASSESS_PASS);   /* 13.000 on its limit */
    EXPECT_EQ(a.cells[0].hasLower, 0);
    EXPECT_EQ(a.cells[0].upper, 13000);
    // No tolerance is added to a limit: the default 10% would have let 13.001 through.
    EXPECT_EQ(a.cells[1].reason, ASSESS_ABOVE);   /* 13.001 over it */
    EXPECT_EQ(a.verdict, ASSESS_FAIL);
}

/* ===========================================================================
 * The nominal file made from reference runs
 * ========================================================================= */

TEST(NominalMake, CountsEachCellAsTheAssessmentDoes)
{
    // Shared by the good and the failing run, so that in those two the 50 Hz row is the one thing
    // that differs.
    const char* const thresholds = "\r\n50 Гц    \t19.876\r\n50 Гц    \t5.999";
    const std::string good = Report("\r\n50 Гц    \t12.300\t12.900\t11.700\t13.500", thresholds);
    /* Stopped in stage 1: the dashes of its last row and the thresholds
     * after it are cut, not failed outputs; the values before the stop
     * count. */
    std::string stopped = Report("\r\n50 Гц    \t12.250\t-----\t11.650\t-----", "\r\n50 Гц    \t-----\r\n50 Гц    \t-----");
    // The operator's line goes in just ahead of the closing time stamp. If Report no longer wrote
    // that stamp, find would return npos and insert would throw, so the test cannot go on with a
    // run that was not stopped.
    stopped.insert(stopped.find("[10:20:00]"), "Проверка прервана оператором на этапе 1\r\n\r\n");
    /* Not stopped: its dash is the output's failure. */
    const std::string failing = Report("\r\n50 Гц    \t12.400\t13.000\t11.800\t-----", thresholds);
    // failed has one entry for each report, in the same order, blank where no output failed.
    // leftOut belongs to the made file as a whole: the fields written as a dash, each with its
    // reason.
    struct Case {
        const char* what;
        std::vector<const std::string*> reports;
        const char* row;         /* the made file's 50 Hz row */
        const char* threshold;   /* its 12-50 line */
        std::vector<std::string> failed;
        std::vector<std::string> leftOut;
    };
    // Of two values the lower is written, whichever run it comes from, and not their mean: 12.300
    // and 12.250 give 12.250, 12.300 and 12.400 give 12.300. A field that one run lacks takes the
    // other's value, so 3Uo- becomes 13.500. A failed output is then still listed in failed but
    // not in leftOut, which needs a field without any value.
    const Case cases[] = {
        {"a good run and a stopped one", {&good, &stopped}, "50    = 12.250 12.900 11.650 13.500", "12-50 = 19.876",
         {"", ""}, {}},
        {"a stopped run alone", {&stopped}, "50    = 12.250 - 11.650 -", "12-50 = -", {""},
         {"50 Hz 3Io- (cut by the operator's stop in 1 run)", "50 Hz 3Uo- (cut by the operator's stop in 1 run)",
          "12-50 V (cut by the operator's stop in 1 run)", "6-50 V (cut by the operator's stop in 1 run)"}},
        {"a good run and a failed output", {&good, &failing}, "50    = 12.300 12.900 11.700 13.500",
         "12-50 = 19.876", {"", "50 Hz 3Uo-"}, {}},
        {"a failed output alone", {&failing}, "50    = 12.400 13.000 11.800 -", "12-50 = 19.876", {"50 Hz 3Uo-"},
         {"50 Hz 3Uo- (did not trip in 1 run)"}},
    };
    for (const Case& c : cases) {
        // Each report is read on its own and its first run appended, which keeps runs in the order
        // of c.reports and so in the order of the expected failed entries.
        std::vector<ReportRun> runs;
        for (const std::string* text : c.reports) {
            std::vector<ReportRun> one;
            std::string error;
            ASSERT_TRUE(ReportReadText(text->data(), text->size(), &one, nullptr, &error)) << c.what << ": " << error;
            runs.push_back(one.at(0));
        }
        NominalMade made;
        // The second list is sized from runs, so that it has one entry for each of them.
        NominalMakeText(runs, std::vector<std::string>(runs.size(), ";"), "10%", &made);
        // With CR LF added, the match must reach the end of the line; a row with something after
        // its last field would not be found.
        EXPECT_NE(made.utf8.find(std::string(c.row) + "\r\n"), std::string::npos) << c.what << ":\n" << made.utf8;
        EXPECT_NE(made.utf8.find(std::string(c.threshold) + "\r\n"), std::string::npos) << c.what;
        EXPECT_EQ(made.failed, c.failed) << c.what;
        EXPECT_EQ(made.leftOut, c.leftOut) << c.what;
        EXPECT_EQ(made.simulated, 0) << c.what;
    }
}

/* The same run read from two files (the last report and the archive), or
 * twice in one: counted once, the repeat named with where it was first. */
TEST(NominalMake, ARunReadTwiceIsCountedOnce)
{
    // Digest and first line are enough here: runs count as the same when their digests are equal,
    // wherever they stand.
    const auto run = [](uint64_t digest, int line) {
        ReportRun r;
        r.digest = digest;
        r.firstLine = line;
        return r;
    };
    // Must outlive both calls. It carries the digests of a.txt into the reading of b.txt; with a
    // fresh one for each file, a run present in both would count twice.
    NominalSeen seen;
    std::vector<NominalRepeat> repeats;
    std::vector<ReportRun> first = {run(1, 1), run(2, 40), run(1, 80)};
    NominalDropRepeats("a.txt", &first, &seen, &repeats);
    std::vector<ReportRun> second = {run(3, 1), run(2, 30)};
    NominalDropRepeats("b.txt", &second, &seen, &repeats);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].firstLine, 1);
    EXPECT_EQ(first[1].firstLine, 40);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].digest, 3u);
    ASSERT_EQ(repeats.size(), 2u);
    // The list grows across the calls. line is where the repeat stood in its own file, while first
    // names the file and the line of the run that was kept.
    EXPECT_EQ(repeats[0].line, 80);
    EXPECT_EQ(repeats[0].first, "a.txt:1");
    EXPECT_EQ(repeats[1].line, 30);
    EXPECT_EQ(repeats[1].first, "a.txt:40");
}

}  // namespace
