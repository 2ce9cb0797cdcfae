/* cli_run_files.cpp: the files a run of telvbench run writes, chosen and
 * checked before it starts, and the report's saves that failed, told after
 * it (cli_run_files.h). */
#include "cli/cli_run_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "intl/intl.h"
#include "common/files.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/platform.h"
#include "platform/sim/bench_sim.h"
#include "report/report.h"
#include "shell/settings.h"

namespace {

/* The folder of a file's path: up to its last separator ("." when it has
 * none, "/" for a file in the root). */
std::string FolderOf(const char* path)
{
    const char* last = nullptr;
    for (const char* c = path; *c; c++)
        if (*c == '/' || (REPORT_PATH_SEPARATOR == '\\' && *c == '\\'))
            last = c;
    if (!last)
        return ".";
    if (last == path)
        return "/";
    return std::string(path, static_cast<size_t>(last - path));
}

#if !defined(_WIN32)
/* The per-user place of the last report when the program's folder cannot
 * be written: $XDG_STATE_HOME/telvbench (an absolute path), else
 * ~/.local/state/telvbench; "" when neither can be made. */
std::string StateFolder(void)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::string(state) + "/telvbench";
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return std::string(home) + "/.local/state/telvbench";
    return "";
}
#endif

}  // namespace

/* Chooses the last-report file into reportLastPath: --report FILE; else
 * the file beside the program (the program's path and ".txt") where the
 * program's folder can be written, as always on Windows; else the file of
 * that name in the per-user place (StateFolder, created as needed), which
 * is told on stderr. Returns 1, or 0 after a message. */
int RunChooseLastReport(const char* report)
{
    if (report)
        return CopyText(reportLastPath, sizeof reportLastPath, report);
    char program[REPORT_PATH_SIZE];
    if (PlatformModuleFileName(program, sizeof program) <= 0 ||
        !BuildLastReportPath(reportLastPath, sizeof reportLastPath, program, REPORT_LAST_PATH_RULE)) {
        reportLastPath[0] = '\0';
        CliTell(_("the program's own path cannot be told, so no report file beside it; give --report FILE\n"));
        return 0;
    }
#if !defined(_WIN32)
    const std::string folder = FolderOf(reportLastPath);
    int error = 0;
    if (PlatformFolderWritable(folder.c_str(), &error))
        return 1;
    const std::string state = StateFolder();
    const char* slash = std::strrchr(reportLastPath, '/');
    const char* name = slash ? slash + 1 : reportLastPath;
    int made = 0;
    if (state.empty() || !PlatformMakeFolders(state.c_str(), &made) ||
        !CopyText(reportLastPath, sizeof reportLastPath, (state + "/" + name).c_str())) {
        CliTell(_("the program's folder '%s' cannot be written (%s), nor a folder made for the report in '%s'%s%s; give "
                "--report FILE\n"), folder.c_str(), std::strerror(error),
                state.empty() ? _("$XDG_STATE_HOME or ~/.local/state") : state.c_str(), made ? ": " : "",
                made ? std::strerror(made) : "");
        reportLastPath[0] = '\0';
        return 0;
    }
    CliTell(_("the program's folder '%s' cannot be written (%s); the last report goes to '%s' (--report FILE chooses "
            "another)\n"), folder.c_str(), std::strerror(error), reportLastPath);
#endif
    return 1;
}

/* The profile's calibration texts: each a positive whole number. */
int RunCheckCalibration(void)
{
    static const char* const keys[3] = {"Ue", "Ue50", "Uu50"};
    const char* const texts[3] = {calibText1k, calibText50, calibTextHv};
    for (int k = 0; k < 3; k++) {
        if (CalibrationTextUsable(texts[k]))
            continue;
        CliTell(_("the profile's %s is '%s' (%s): a calibration text is a positive whole number (16384 by default); "
                "nothing was run\n"), keys[k], texts[k], SimProfilePath());
        return 0;
    }
    return 1;
}

/* --archive: the unit's number names a file in the archive's folder, and
 * the folder takes new files. */
int RunCheckArchive(void)
{
    if (!ArchiveNameAcceptable(deviceNumber)) {
        CliTell(_("--archive: the unit's number '%s' cannot name an archive file (it holds / \\ : * ? or a control "
                "character); give --device NUMBER or set TelvNum in the profile %s\n"), deviceNumber, SimProfilePath());
        return 0;
    }
    int error = 0;
    if (!PlatformFolderWritable(saveDir, &error)) {
        CliTell(_("--archive: the archive folder '%s' cannot be used (%s); give --save-dir FOLDER or set SaveDir in the "
                "profile %s\n"), saveDir, std::strerror(error), SimProfilePath());
        return 0;
    }
    char path[REPORT_PATH_SIZE];
    if (!BuildArchivePath(path, sizeof path, saveDir, deviceNumber, REPORT_PATH_SEPARATOR)) {
        CliTell(_("--archive: the archive's path in '%s' is longer than 1,023 characters\n"), saveDir);
        return 0;
    }
    return 1;
}

/* A file the run will write can be made where it is named. */
int RunCheckOutputPlace(const char* what, const char* path)
{
    if (PlatformIsFolder(path)) {
        CliTell(_("%s '%s' is a folder\n"), what, path);
        return 0;
    }
    const std::string folder = FolderOf(path);
    int error = 0;
    if (!PlatformFolderWritable(folder.c_str(), &error)) {
        CliTell(_("%s '%s': its folder '%s' cannot be written (%s)\n"), what, path, folder.c_str(), std::strerror(error));
        return 0;
    }
    return 1;
}

/* The last report, the picture and the protocol can each be made where
 * they are named: a run that could not write them is refused before it
 * plays, not told after it. */
int RunCheckOutputPlaces(const char* report, const char* plot, const char* protocol)
{
    int ok = RunCheckOutputPlace(report ? "--report" : _("the report"), reportLastPath);
    if (plot && !RunCheckOutputPlace("--plot", plot))
        ok = 0;
    if (protocol && !RunCheckOutputPlace("--protocol", protocol))
        ok = 0;
    return ok;
}

/* No file the run writes is one of the files it reads (by identity). */
int RunCheckOutputsApart(const char* recording, const char* nominal, const char* unit, const char* plot,
                         const char* protocol, int archiving)
{
    std::string inputs[5];
    const char* names[7];
    int count = 0;
    if (recording) {
        const int n = CliRecordingInputs(recording, inputs);
        for (int i = 0; i < n; i++)
            names[count++] = inputs[i].c_str();
    }
    names[count++] = nominal;
    names[count++] = unit;
    char archive[REPORT_PATH_SIZE] = "";
    if (archiving)
        BuildArchivePath(archive, sizeof archive, saveDir, deviceNumber, REPORT_PATH_SEPARATOR);
    const char* const outputs[] = {plot, protocol, reportLastPath, archiving ? archive : nullptr};
    for (const char* output : outputs)
        if (output && output[0] && !CliOutputIsNotInput(output, names, count))
            return 0;
    /* Nor does one of them write over another. */
    static const char* const what[] = {"--plot", "--protocol", N_("the report"), N_("the archive")};
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++)
            if (outputs[i] && outputs[j] && outputs[i][0] &&
                (std::strcmp(outputs[i], outputs[j]) == 0 || PlatformSameFile(outputs[i], outputs[j]))) {
                CliTell(_("%s and %s are the same file '%s'; nothing was run\n"), _(what[i]), _(what[j]), outputs[j]);
                return 0;
            }
    return 1;
}


/* The report's saves since failuresBefore that failed, each once in the
 * tool's words; *lastWritten and *archiveWritten tell which files were
 * written. */
void RunTellSaveFailures(int failuresBefore, int* lastWritten, int* archiveWritten)
{
    for (int i = failuresBefore; i < reportSaveFailures; i++) {
        if (i < 0 || i >= REPORT_FAILURES_KEPT) {
            CliTell(_("a report file could not be written\n"));
            *lastWritten = *archiveWritten = 0;
            continue;
        }
        const ReportSaveFailure& f = reportSaveFailure[i];
        const int archive = f.mode == RF_ARCHIVE;
        const char* what = archive ? _("the archive") : _("the report");
        if (archive)
            *archiveWritten = 0;
        else
            *lastWritten = 0;
        if (!f.path[0])
            CliTell(_("%s was not written: no file could be named for it\n"), what);
        else if (f.error)
            CliTell(_("cannot write %s '%s': %s\n"), what, f.path, std::strerror(f.error));
        else if (f.cut)
            CliTell(_("%s '%s' was written cut: the report did not fit its buffer\n"), what, f.path);
        else
            CliTell(_("cannot write %s '%s': the write fell short\n"), what, f.path);
    }
}
