/* cli_tone.cpp: telvbench tone. */
#include <cstdio>

#include "cli/cli.h"

int CliTone(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    std::fputs("telvbench tone: not built yet\n", stderr);
    return 2;
}
