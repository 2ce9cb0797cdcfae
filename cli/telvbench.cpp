/* telvbench.cpp: the command-line tool. It runs the core on the simulated
 * bench: tones to WAV files and the analysis of recordings. */
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "platform/sim/bench_sim.h"

static void Usage(FILE* out)
{
    std::fputs("usage: telvbench tone KIND [options] -o FILE\n"
               "       telvbench analyze FILE [--json] [--plot OUT.svg]\n"
               "       telvbench plot FILE -o OUT.svg [--last N]\n", out);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    SimReset();
    const char* command = argv[1];
    if (std::strcmp(command, "tone") == 0)
        return CliTone(argc - 2, argv + 2);
    if (std::strcmp(command, "analyze") == 0)
        return CliAnalyze(argc - 2, argv + 2);
    if (std::strcmp(command, "plot") == 0)
        return CliPlot(argc - 2, argv + 2);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        Usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "telvbench: unknown command '%s'\n", command);
    Usage(stderr);
    return 2;
}
