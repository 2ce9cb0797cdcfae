/* cli_common.cpp: what several commands of the tool share: the recording
 * named on the command line, and the eleven timing results as JSON. */
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "recording/recording.h"
#include "recording/timing.h"

int CliSetRecording(const char* command, const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    const char* dot = std::strrchr(name, '.');
    CopyText(workFileExt, sizeof workFileExt, dot ? dot + 1 : "");
    if (!CopyText(workFile, sizeof workFile, path)) {
        std::fprintf(stderr, "telvbench %s: path longer than %d characters: %s\n", command,
                     static_cast<int>(sizeof workFile) - 1, path);
        return 0;
    }
    return 1;
}

void CliPrintTimingJson(void)
{
    struct Result {
        const char* name;
        const int32_t* value;
    };
    static const Result results[] = {
        {"OVZ1", &OVZ1},           {"OVZ2", &OVZ2},         {"OVZ31", &OVZ31},
        {"OVZ32", &OVZ32},         {"OVZ4", &OVZ4},         {"Okno", &Okno},
        {"StartOZZ", &StartOZZ},   {"EndOZZ", &EndOZZ},     {"StartOkno", &StartOkno},
        {"StartOVZ4", &StartOVZ4}, {"EndOVZ2", &EndOVZ2},
    };
    std::fputc('{', stdout);
    for (size_t i = 0; i < sizeof results / sizeof results[0]; i++)
        std::printf("%s\"%s\": %d", i ? ", " : "", results[i].name,
                    static_cast<int>(*results[i].value));
    std::fputc('}', stdout);
}
