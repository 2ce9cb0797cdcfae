/* assess.cpp: the nominal file's reader and the assessment of runs (first
 * cut: the declarations' stubs, filled in next). */
#include "cli/assess.h"

#include <cstring>

// Gives each section its name and scale, and answers the nominal and assessment calls with fixed
// results: both readers return 0 with a reason in *error, and a report's assessment comes back
// without cells.
const char* const nominalThresholdNames[2] = {"12-50", "6-50"};

const char* AssessSectionName(AssessSection section)
{
    // Timing is the fall-through, so a value that is neither of the two tested also reads
    // "timing".
    return section == ASSESS_CHARACTERISTIC ? "characteristic" : section == ASSESS_THRESHOLD ? "threshold" : "timing";
}

int AssessScale(AssessSection section)
{
    return section == ASSESS_TIMING ? 6 : 3;
}

int NominalReadFile(const char* path, Nominal*, std::string* error)
{
    *error = std::string(path) + ": not yet read";
    return 0;
}

int NominalReadText(const char*, size_t, const char* name, Nominal*, std::string* error)
{
    *error = std::string(name) + ": not yet read";
    return 0;
}

int NominalIsStageFrequency(int32_t)
{
    return 0;
}

const char* AssessReasonText(AssessReason)
{
    return "";
}

void AssessReport(const Nominal&, const ReportRun&, AssessRun* out)
{
    // Overwrites what an earlier use left in *out, so a reused AssessRun carries no old cells or
    // counts over.
    out->cells.clear();
    out->verdict = ASSESS_PASS;
    out->assessed = out->outOfBand = out->notMeasured = 0;
}

void AssessValue(const NominalValue&, int, int, int64_t, AssessCell*)
{
}

char* AssessNumberText(char* out, int64_t, int)
{
    out[0] = '\0';
    return out;
}

void AssessPrintTable(FILE*, const ReportRun&, const AssessRun&)
{
}

void AssessPrintJson(FILE*, const ReportRun&, const AssessRun&)
{
}
