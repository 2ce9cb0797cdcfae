/* after_run.cpp: the run read back from memory, assessed once, and that
 * assessment handed to the picture and the protocol. */
#include "shell/after_run.h"

// Parses the report text into runs, optionally renames their threshold rows, then assesses the
// single run; AfterRunProtocol later passes that stored result on instead of assessing again. Only
// the nominal pointer is kept, so the Nominal must outlive *out.
int AfterRunRead(const char* text, size_t size, unsigned stages, const Nominal* nominal, AfterRun* out,
                 std::string* error)
{
    out->runs.clear();
    out->nominal = nominal;
    out->assessment = AssessRun();
    if (!ReportReadText(text, size, &out->runs, nullptr, error))
        return 0;
    // Stage s is bit s - 1, so 0x08 is stage 4 and 0x10 is stage 5.
    if (stages)
        for (ReportRun& run : out->runs)
            ReportNameThresholds(&run, (stages & 0x08u) != 0, (stages & 0x10u) != 0);
    if (!nominal)
        return 1;
    if (out->runs.size() != 1)
        return 0;
    AssessReport(*nominal, out->runs[0], &out->assessment);
    return 1;
}

int AfterRunProtocol(const AfterRun& after, const char* sourceName, const ProtocolRunFacts* facts,
                     const char* outPath)
{
    // Without a nominal the assessment is only its default value, so null is passed instead.
    return ProtocolWriteRuns(after.runs, 0, after.nominal, sourceName, facts, outPath, nullptr, nullptr,
                             after.nominal ? &after.assessment : nullptr);
}
