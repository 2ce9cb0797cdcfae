/* cli_analyze.cpp: telvbench analyze. */
#include <cstdio>

#include "cli/cli.h"

int CliAnalyze(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::fputs("telvbench analyze: not built yet\n", stderr);
    return 2;
}
