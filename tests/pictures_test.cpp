/* Tests of the pictures and the protocol on runs built in memory: each
 * printed cell's sign (the protocol's ✔ / ✘, the picture's mark, the drift
 * view's count) is the verdict the run's assessment gave that very cell,
 * never a verdict of another row of the same frequency nor one worked out
 * again. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/plot.h"
#include "pictures/protocol.h"
#include "pictures/svg.h"
#include "verdict/assess.h"
#include "report/report_runs.h"
#include "tests/test_support.h"

namespace {

/* A run of unit 4711 whose section 1 has two rows of 50 Hz (3Io+ only
 * measured), on lines 10 and 11: what a report that repeats a row would
 * hold, were it read. */
ReportRun TwoRowsOf50(int32_t first, int32_t second)
{
    ReportRun run{};
    run.number = "4711";
    run.date = "22.12.2026";
    run.start = "10:15:30";
    run.firstLine = 1;
    for (int k = 0; k < 2; k++) {
        ReportRow row{};
        row.frequency = 50;
        row.line = 10 + k;
        row.cells[0] = ReportVolt{k ? second : first, 1};
        run.rows.push_back(row);
    }
    return run;
}

/* The class of each 50 Hz row's 3Io+ cell on the protocol's page, in the
 * page's order: "measured pass", "measured fail" or "measured". */
std::vector<std::string> MeasuredClasses(const std::string& html)
{
    std::vector<std::string> out;
    const std::string name = reinterpret_cast<const char*>(u8"<td class=\"name\">50 Гц</td><td class=\"");
    for (size_t at = html.find(name); at != std::string::npos; at = html.find(name, at + 1)) {
        const size_t from = at + name.size();
        out.push_back(html.substr(from, html.find('"', from) - from));
    }
    return out;
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

struct TwoRowsCase {
    const char* what;
    int32_t first, second;       /* the two rows' 3Io+, in thousandths of a volt */
    const char* protocol[2];     /* the class of each row's cell on the page */
    int marks;                   /* the picture's out-of-band marks */
    int outcome;                 /* ProtocolWriteRuns' outcome */
};

/* 12.250 with the default band: 11.025 ... 13.475. The assessment reads
 * the first row of a frequency; the second has no assessed cell, so it gets
 * no sign and no mark, whatever its value. */
const TwoRowsCase kTwoRowsCases[] = {
    {"the first row out of band", 16000, 12250, {"measured fail", "measured"}, 1, 3},
    {"the second row out of band", 12250, 16000, {"measured pass", "measured"}, 0, 0},
};

TEST(Pictures, EachPrintedCellHasItsOwnAssessedCellsVerdict)
{
    Nominal nominal;
    std::string error;
    const char text[] = "[characteristic]\n50 = 12.250 - - -\n";
    ASSERT_EQ(NominalReadText(text, sizeof text - 1, "own.ini", &nominal, &error), 1) << error;
    for (const TwoRowsCase& c : kTwoRowsCases) {
        SCOPED_TRACE(c.what);
        const std::vector<ReportRun> one(1, TwoRowsOf50(c.first, c.second));
        AssessRun assessment;
        AssessReport(nominal, one[0], &assessment);
        ASSERT_EQ(assessment.cells.size(), 1u);
        EXPECT_EQ(assessment.cells[0].reportLine, 10);

        const std::string path = TestPath("two-rows.html");
        int outcome = -1;
        ASSERT_EQ(ProtocolWriteRuns(one, 0, &nominal, "two-rows.txt", nullptr, path.c_str(), nullptr, &outcome), 1);
        const std::vector<unsigned char> bytes = ReadFileBytes(path);
        const std::string html(bytes.begin(), bytes.end());
        EXPECT_EQ(MeasuredClasses(html), (std::vector<std::string>{c.protocol[0], c.protocol[1]}));
        EXPECT_EQ(outcome, c.outcome);

        std::string svg;
        PlotReportSvg(one, 0, &nominal, 0.0, &svg);
        EXPECT_EQ(Count(svg, "<g class=\"out-of-band\""), static_cast<size_t>(c.marks));

        /* The drift view counts the same cells: one a run. */
        const std::vector<ReportRun> many(21, one[0]);
        PlotReportSvg(many, 0, &nominal, 0.0, &svg);
        const std::string outOfBand = reinterpret_cast<const char*>(u8"значений: 21");
        const std::string inBand = reinterpret_cast<const char*>(u8"\u2714 в допуске");
        EXPECT_EQ(Count(svg, outOfBand), static_cast<size_t>(c.marks));
        EXPECT_EQ(Count(svg, inBand), static_cast<size_t>(1 - c.marks));
    }
}

/* The pictures' coordinates are printed by a formatter of their own: the
 * bytes of "%.2f" (rounded half to even on the exact binary value), with
 * "0.00" for what would print "-0.00" and for what is not finite or beyond
 * +-1e9. Checked against the C library over values of every size, the
 * halves exactly between two hundredths, and their neighbours. */
TEST(Pictures, SvgNumberPrintsAsPrintf)
{
    std::vector<double> values = {0.0, -0.0, 0.005, -0.005, 0.004999, 0.015, 0.025, 0.125, -0.125, 0.375, 2.675,
                                  1.005, 999999999.995, -999999999.995, 999999999.999, 1e9, -1e9, 1e300, -1e300,
                                  5e-324, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
    /* Halves of a hundredth that a double holds exactly: k/8 and k/400 ... */
    for (int k = -4000; k <= 4000; k++) {
        values.push_back(k / 8.0);
        values.push_back(k * 0.005);
        values.push_back(std::nextafter(k * 0.005, 1e10));
        values.push_back(std::nextafter(k * 0.005, -1e10));
    }
    /* ... and values spread over every magnitude, from a fixed generator. */
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 300000; i++) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double unit = static_cast<double>(x >> 11) / 9007199254740992.0;
        const int decade = static_cast<int>(x % 13) - 3;
        double v = unit;
        for (int d = 0; d < decade; d++)
            v *= 10;
        for (int d = 0; d > decade; d--)
            v /= 10;
        values.push_back((x & 1) ? -v : v);
        values.push_back(std::round(v * 1000) / 1000);
    }
    for (double v : values) {
        char want[400], got[32];
        std::snprintf(want, sizeof want, "%.2f", !(v > -1e9 && v < 1e9) ? 0.0 : v);
        if (std::strcmp(want, "-0.00") == 0)
            std::strcpy(want, "0.00");
        ASSERT_STREQ(SvgNumber(got, v), want) << "value " << std::hexfloat << v;
    }
}

}  // namespace
