/* telvbench.cpp: the command-line tool. It runs the core on the simulated
 * bench: tones to WAV files, the analysis of recordings and whole test
 * runs. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "cli/cli_options.h"
#ifdef TELV_HAVE_DB
#include "cli/cli_db.h"
#endif
#include "common/files.h"
#include "intl/intl.h"
#include "platform/sim/bench_sim.h"
#include "resources/version.h"

namespace {

// The rows drive both the dispatch in main and each command's --help, but the command list in
// Usage is separate text: a new command needs a row here and a line there.
struct Command {
    const char* name;
    // Gets only the arguments after the command's name, so its argv[0] is the first option and not
    // the program, and argc may be 0. What it returns becomes the exit status.
    int (*run)(int argc, char** argv);
    const CliSyntax* syntax;   /* its options and help, beside the command */
};

// main compares whole names, case included, and takes the first match, so names must be unique and
// no abbreviation works. Without TELV_HAVE_DB the db row is absent and "telvbench db" ends as an
// unknown command with status 2.
const Command commands[] = {
    {"tone", CliTone, &toneSyntax},
    {"analyze", CliAnalyze, &analyzeSyntax},
    {"run", CliRun, &runSyntax},
    {"plot", CliPlot, &plotSyntax},
    {"protocol", CliProtocol, &protocolSyntax},
    {"assess", CliAssess, &assessSyntax},
    {"nominal", CliNominal, &nominalSyntax},

    {"convert", CliConvert, &convertSyntax},
    {"pages", CliPages, &pagesSyntax},
#ifdef TELV_HAVE_DB
    {"db", CliDb, &dbSyntax},
#endif
};

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong. The text goes out in consecutive pieces so that the db line can be left out of a build;
// their order must stay, since together they form one page.
void Usage(FILE* out)
{
    std::fputs(_("usage: telvbench COMMAND [options]\n"
               "\n"
               "The bench software's command-line tool, on the simulated bench.\n"
               "\n"
               "commands:\n"
               "  tone      write the WAV image of one of the program's tones\n"
               "  analyze   measure operating times from a recording\n"
               "  run       a whole test run against a simulated unit\n"
               "  plot      draw the characteristic of a report or an archive file\n"
               "  protocol  write the printable test protocol of a report\n"
               "  assess    assess the runs of a report against a nominal file\n"
               "  nominal   make a nominal file from the runs of a reference unit\n"

               "  convert   write a recording as COMTRADE\n"
               "  pages     write the shop's pages of archive files\n"),
               out);
#ifdef TELV_HAVE_DB
    std::fputs(_("  db        the results database: import archives, ask it, print from it\n"), out);
#endif
    std::fputs(_("\n"
               "  telvbench COMMAND --help   describes a command, with an example\n"
               "  telvbench --version        the program's version\n"
               "\n"
               "exit status, the same for every command:\n"
               "  0    done (and, with a nominal file, the unit passed)\n"
               "  1    a file could not be written (its path and the system's reason\n"
               "       on stderr; an older file of that name is left whole)\n"
               "  2    bad arguments, a refused input file, or an output that is one\n"
               "       of the inputs (the same file by any name)\n"
               "  3    the unit failed its nominal file\n"
               "  4    the verdict is incomplete (something assessed was not measured)\n"
               "  5    the run was stopped by the operator (its report written)\n"
               "  130  a second Ctrl-C\n"
               "\n"
               "example:\n"
               "  telvbench run --stages 1,4 --speed 0\n"),
               out);
}

// Matches the whole argument only; main uses it both in place of a command and among a command's
// arguments.
int IsHelp(const char* arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before the first text taken through _(), which may be the usage page just below.
    IntlStart();
    // Must precede the read of argv[1], which is no usable string when no argument was given.
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    const char* name = argv[1];
    if (IsHelp(name)) {
        Usage(stdout);
        return 0;
    }
    if (std::strcmp(name, "--version") == 0) {
        std::printf("telvbench %s\n", TELV_VERSION_RELEASE);
        return 0;
    }
    for (const Command& command : commands) {
        if (std::strcmp(name, command.name) != 0)
            continue;
        // Help is looked for before the profile checks and before the command sees its arguments,
        // so "telvbench run --stages 1,4 --help" prints help and runs nothing, even when the
        // profile's folder is missing.
        for (int i = 2; i < argc; i++) {
            if (IsHelp(argv[i])) {
                CliPrintHelp(CliHelpOf(*command.syntax, argc - 2, argv + 2), stdout);
                return 0;
            }
        }
        CliSetCommand(command.name);
        SimReset();
        /* A profile named by TELVBENCH_PROFILE in a folder that is missing
         * is an error: the tool never makes the folder. */
        char folder[1024];
        const char* named = std::getenv("TELVBENCH_PROFILE");
        // An unset variable and an empty one both skip the folder check.
        if (named && *named && !SimProfileFolderExists(folder, sizeof folder)) {
            CliTell(_("TELVBENCH_PROFILE=%s: the profile's folder '%s' does not exist (the tool does not make it)\n"),
                    named, folder);
            return 2;
        }
        /* Nor is a profile that is no regular file read (a FIFO would hold
         * the tool waiting) or replaced. */
        if (!SimProfileIsFileOrNone()) {
            CliTell(_("the profile '%s' is not a regular file (a FIFO, a device or a folder)\n"), SimProfilePath());
            return 2;
        }
        /* Ctrl-C during a write removes its NAME.tmp (common/files.h). */
        WriteTempOnInterrupt();
        // The command starts only after both profile checks have passed and the interrupt cleanup
        // is in place. Its result must follow the status list printed by Usage.
        return command.run(argc - 2, argv + 2);
    }
    // Reached only when no row matched, since a match returns from inside the loop; a mistyped
    // option in the command's place, such as "--versoin", ends here too.
    CliTell(_("unknown command '%s'\n"), name);
    Usage(stderr);
    return 2;
}
