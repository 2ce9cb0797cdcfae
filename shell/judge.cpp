/* judge.cpp: the window's verdict after a run, its protocol and the
 * browser; the stage-6 message for a COMTRADE recording without its six
 * roles. */
#include "shell/judge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"
#include "pictures/protocol.h"
#include "recording/comtrade.h"
#include "recording/recording.h"
#include "report/report.h"
#include "report/report_runs.h"
#include "run/driver.h"
#include "shell/after_run.h"

AssessVerdict judgeLastOutcome;
int judgeLastJudged;
char judgeProtocolPath[JUDGE_PATH_SIZE];

/* The nominal file read when the run started; used by its end. */
static Nominal judgeNominal;

/* What the run started with beyond its report, for its protocol: the three
 * calibration texts and the amplifier switch (commands that change them are
 * held back until the run has ended, so these are the run's). */
static char judgeCalibration[3][CALIB_TEXT_SIZE];
static ProtocolRunFacts judgeFacts;

static const char kNominalName[] = "nominal.ini";
static const char kProtocolName[] = "protocol.html";

const char* JudgeVerdictText(AssessVerdict verdict, int simulated)
{
    if (!simulated)
        return AssessVerdictText(verdict);
    switch (verdict) {
    case ASSESS_PASS: return "ГОДЕН (симуляция)";
    case ASSESS_FAIL: return "НЕ ГОДЕН (симуляция)";
    default: return "ПРОВЕРКА НЕПОЛНАЯ (симуляция)";
    }
}

/* out = the folder of path (with its separator) and name. */
static int BesideFile(char* out, size_t size, const char* path, const char* name)
{
    const size_t folder = static_cast<size_t>(FileNameOf(path) - path);
    if (folder + 1 > size) {
        out[0] = '\0';
        return 0;
    }
    std::memcpy(out, path, folder);
    out[folder] = '\0';
    if (!AppendTextTo(out, size, name)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int JudgeNominalPath(char* out, size_t size)
{
    char given[JUDGE_PATH_SIZE];
    PlatformProfileRead(TELV_SECTION, "Nominal", "", given, sizeof given);
    if (given[0])
        return CopyText(out, size, given);
    char program[JUDGE_PATH_SIZE];
    if (PlatformModuleFileName(program, sizeof program) <= 0)
        return 0;
    return BesideFile(out, size, program, kNominalName) && PlatformFileSize(out) >= 0;
}

/* The nominal file's refusal as the window tells it: its words in the
 * window's language (code page 1251, as the translation the window set),
 * the file's own words it quotes as the file has them (code page 1251). */
static std::string NominalRefusalForWindow(const char* path, const Nominal& nominal, const std::string& error)
{
    if (!*nominal.refusal.what)
        return error;
    const std::string why = NominalRefusalText(_(nominal.refusal.what), nominal.refusal, nullptr);
    if (!nominal.refusal.line)
        return std::string(path) + ": " + why;
    std::string text(why.size() + 64, '\0');
    std::snprintf(&text[0], text.size(), _("line %d: %s"), nominal.refusal.line, why.c_str());
    return std::string(path) + ": " + text.c_str();
}

int JudgePrepare(void)
{
    runEndStep = nullptr;
    char path[JUDGE_PATH_SIZE];
    if (!JudgeNominalPath(path, sizeof path))
        return 1;
    std::string error;
    judgeNominal = Nominal();
    if (!NominalReadFile(path, &judgeNominal, &error)) {
        ShowMessageFormatted("Файл номиналов не прочитан:\n%s\nТест не начат.",
                             NominalRefusalForWindow(path, judgeNominal, error).c_str());
        return 0;
    }
    CopyText(judgeCalibration[0], sizeof judgeCalibration[0], calibText1k);
    CopyText(judgeCalibration[1], sizeof judgeCalibration[1], calibText50);
    CopyText(judgeCalibration[2], sizeof judgeCalibration[2], calibTextHv);
    judgeFacts = {{judgeCalibration[0], judgeCalibration[1], judgeCalibration[2]}, runState.hvMode.load()};
    runEndStep = JudgeRunEnd;
    return 1;
}

int JudgeArchiveProtocolPath(char* out, size_t size, const char* dir, const char* number,
                             const SystemTime& start, char separator)
{
    char name[64];
    std::snprintf(name, sizeof name, "-%04u%02u%02u-%02u%02u%02u.html", start.year, start.month, start.day,
                  start.hour, start.minute, start.second);
    const size_t n = std::strlen(dir);
    const char sep[2] = {separator, '\0'};
    if (!CopyText(out, size, dir) || ((n == 0 || dir[n - 1] != separator) && !AppendTextTo(out, size, sep)) ||
        !AppendTextTo(out, size, "telv-") || !AppendTextTo(out, size, number) || !AppendTextTo(out, size, name)) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

/* Writes the protocol of runs to path; a failure is told. The page names
 * the calibration and the amplifier the run used, as "telvbench run
 * --protocol" does; otherwise it has the bytes of "telvbench protocol" of
 * the report file, which does not hold them ("не записано"). */
static int WriteProtocol(const AfterRun& after, const char* source, const char* path)
{
    if (AfterRunProtocol(after, source, &judgeFacts, path))
        return 1;
    ShowMessageFormatted("Не удалось записать протокол:\n%s", path);
    return 0;
}

void JudgeRunEnd(const char* lastReport, int lastWritten, int archiveWritten)
{
    judgeLastJudged = 0;
    judgeProtocolPath[0] = '\0';
    AfterRun after;
    std::string error;
    if (!lastWritten || !AfterRunRead(reportText, std::strlen(reportText), 0, &judgeNominal, &after, &error)) {
        /* Only a report written by this run is judged. */
        ShowMessage("Отчёт не записан: оценка ТЕЛВ не выполнена, протокол не составлен.");
        OpenInEditor(reportPath);
        return;
    }
    /* Judged as the report file the run wrote stands, as "telvbench assess"
     * and "telvbench protocol" judge it later (its threshold rows named as
     * the report names them, stages 0): the report says the run was
     * stopped, so the cells a stop cut are not measured and a stopped run
     * is at best incomplete. */
    judgeLastOutcome = after.assessment.verdict;
    judgeLastJudged = 1;
    PlatformStatusVerdict(JudgeVerdictText(judgeLastOutcome, after.runs[0].simulated));

    const std::string source = ProtocolFileName(lastReport);   /* as the command line names it */
    char path[JUDGE_PATH_SIZE];
    int written = BesideFile(path, sizeof path, lastReport, kProtocolName) &&
                  WriteProtocol(after, source.c_str(), path);
    if (written && archiveWritten) {
        char copy[JUDGE_PATH_SIZE];
        if (JudgeArchiveProtocolPath(copy, sizeof copy, saveDir, deviceNumber, runState.runClock,
                                     REPORT_PATH_SEPARATOR)) {
            if (WriteProtocol(after, source.c_str(), copy))
                CopyText(path, sizeof path, copy);
        } else {
            ShowMessage("Путь к протоколу в архиве слишком длинный.\nПротокол в архив не сохранён.");
        }
    }
    if (!written) {
        OpenInEditor(reportPath);
        return;
    }
    CopyText(judgeProtocolPath, sizeof judgeProtocolPath, path);
    PlatformOpenDocument(judgeProtocolPath);
}

int JudgeComtradeRefusal(const char* ext)
{
    if (!RecordingIsComtrade(ext))
        return 0;
    const ComtradeConfig& c = comtradeWork.cfg;
    if (comtradeWork.reason[0] || comtradeWorkRolesFound < 0 || comtradeWorkRolesFound >= COMTRADE_ROLES) {
        ShowMessageFormatted("Запись COMTRADE не открыта:\n%s", recordingReason);
        return 1;
    }
    char missing[64] = "";
    for (int r = 0; r < COMTRADE_ROLES; r++)
        if (!comtradeWorkRoles[r].kind) {
            AppendTextTo(missing, sizeof missing, " ");
            AppendTextTo(missing, sizeof missing, comtradeRoleNames[r]);
        }
    /* One line per channel, as many as the message holds. */
    char channels[MESSAGE_TEXT_SIZE] = "";
    char name[4 * 64 + 1];
    char line[sizeof name + 16];
    for (int32_t i = 0; i < c.analogCount + c.statusCount; i++) {
        const int analog = i < c.analogCount;
        const int k = analog ? i : i - c.analogCount;
        std::snprintf(line, sizeof line, "\n%c%d  %s", analog ? 'A' : 'D',
                      static_cast<int>(analog ? c.analog[k].index : c.status[k].index),
                      ComtradeTextCp1251(&comtradeWork, analog ? c.analog[k].chId : c.status[k].chId, name,
                                         sizeof name));
        if (!AppendTextTo(channels, sizeof channels, line))
            break;
    }
    ShowMessageFormatted("Каналы записи COMTRADE не названы по ролям.\nНет каналов:%s\nКаналы файла:%s", missing,
                         channels);
    return 1;
}
