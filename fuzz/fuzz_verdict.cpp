/* fuzz_verdict.cpp: the verdict's two readers on the same bytes - as a
 * report or archive (whose every run is then assessed against a fixed
 * nominal file), and as a nominal file (against which a fixed report is
 * assessed). Neither may read out of bounds; a report read must keep its
 * cells' printed texts within their buffers. */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "verdict/assess.h"
#include "report/report_runs.h"

namespace {

const char kNominal[] = "[unit]\ntolerance = 7.5% 0.020\n[characteristic]\n50 = 12.250 none 11.650 <=13\n"
                        "1000 = 1 ±1% - >=0.5\n[threshold]\n12-50 = 19.876\n6-50 = none\n"
                        "[timing]\nOVZ1 = 0.0375 ±0.005\nEndOVZ2 = none\n";

const char kReport[] =
    "/* --- Отчет проверки ТЕЛВ  № 1 от 01.01.2026 --- */\r\n[.LOGv1 (cp1251) - Диагностик ТЕЛВ 0.9 ]\r\n\r\n"
    "[10:00:00] - Начало проверки\r\n\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n"
    "Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-\r\n50 Гц    \t12.250\t-----\t11.650\t13.450\r\n\r\n"
    "[10:10:00] - Сохранение Отчета\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    std::string error;
    Nominal nominal;
    std::vector<ReportRun> runs;
    std::vector<ReportFlaw> flaws;
    AssessRun a;
    if (ReportReadText(text, size, &runs, &flaws, &error)) {
        NominalReadText(kNominal, sizeof kNominal - 1, "fixed.ini", &nominal, &error);
        for (const ReportRun& run : runs) {
            AssessReport(nominal, run, &a);
            char buf[32];
            for (const ReportRow& row : run.rows)
                for (const ReportVolt& c : row.cells)
                    ReportVoltText(buf, c);
            for (const ReportTime& t : run.timing)
                ReportTimeText(buf, t);
        }
    }
    if (NominalReadText(text, size, "fuzz.ini", &nominal, &error) &&
        ReportReadText(kReport, sizeof kReport - 1, &runs, nullptr, &error))
        AssessReport(nominal, runs[0], &a);
    return 0;
}
