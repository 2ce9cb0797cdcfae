/* judge.h: the operator's window judges its runs. With a nominal file (the
 * profile's "Nominal" in section "telv", else "nominal.ini" beside the
 * program) every run is assessed once its report is written, the outcome
 * shown in part 1 of the status line, and the printable protocol written
 * beside the last report (and, with the archive, a copy in the archive
 * folder) and opened in the system's browser instead of the report in the
 * editor. Without one the window behaves as it always has.
 *
 * The same code as the command line's run, assess and protocol does the
 * work (shell/after_run.h, verdict/assess.h, pictures/protocol.h), so the
 * window's protocol has the bytes of "telvbench protocol" of the same
 * report and nominal file, but for the calibration and the amplifier: the
 * window knows what the run used and names them, as "telvbench run
 * --protocol" does, where the report file's page says "не записано".
 *
 * Also here, for the window's stage 6: the message for a COMTRADE
 * recording whose channels do not name the six roles. */
#ifndef TELV_JUDGE_H
#define TELV_JUDGE_H

#include <cstddef>

#include "platform/platform.h"
#include "verdict/assess.h"

enum { JUDGE_PATH_SIZE = 1024 };

/* What part 1 of the status line shows after a judged run: the run's
 * verdict (AssessVerdictText: "ГОДЕН", "НЕ ГОДЕН", "ПРОВЕРКА НЕПОЛНАЯ"),
 * followed by " (симуляция)" when the report comes from the simulated bench
 * (the training bench's virtual unit), as the protocol's conclusion says
 * it: such a run is no test of a relay. */
const char* JudgeVerdictText(AssessVerdict verdict, int simulated);

/* The nominal file the window uses: the profile's "Nominal" when it is set
 * and not empty, else "nominal.ini" in the program's folder when that file
 * exists. Returns 1 with its path in out (size bytes); 0 when there is none
 * (or its path does not fit). */
int JudgeNominalPath(char* out, size_t size);

/* The "Тестирование ТЕЛВ" command, before the run starts: reads the
 * nominal file and keeps the calibration texts and the amplifier switch
 * the run starts with, for its protocol. Returns 1 when the run may start: with a nominal file
 * read (the run will be judged: runEndStep is JudgeRunEnd) or with none
 * (runEndStep null: the editor, as always). A nominal file that does not
 * read is told in a message naming the file, its line and what is wrong,
 * and returns 0: the run does not start. */
int JudgePrepare(void);

/* The driver's last step of a judged run (driver.h, RunEndStep): the
 * report the run has just written (to lastReport) is read back from memory
 * and assessed once (shell/after_run.h), as "telvbench assess" judges the
 * file. A run
 * stopped before its end says so in its report, so the dashes its cut
 * sweep left are not measured (no failure of the unit) and it is at best
 * ПРОВЕРКА НЕПОЛНАЯ. Its protocol is written and opened. */
void JudgeRunEnd(const char* lastReport, int lastWritten, int archiveWritten);

/* The outcome of the last judged run and the protocol opened for it ("" when
 * none was written), for tests. */
extern AssessVerdict judgeLastOutcome;
extern int judgeLastJudged;      /* 1 when the last run got an outcome */
extern char judgeProtocolPath[JUDGE_PATH_SIZE];

/* The archive copy's path: dir, a separator unless dir ends with one,
 * "telv-NUMBER-YYYYMMDD-HHMMSS.html" with the run's start. Returns 1, or 0
 * when it does not fit (out then holds ""). */
int JudgeArchiveProtocolPath(char* out, size_t size, const char* dir, const char* number,
                             const SystemTime& start, char separator);

/* After OpenWorkFile refused a ".cfg" or ".cff" recording: when the file
 * read but its channels' names do not give the six roles, shows a message
 * listing the missing roles and the file's channels, and returns 1; any
 * other refusal is shown with its reason, also returning 1. Returns 0 for
 * a recording that is not COMTRADE (nothing shown). */
int JudgeComtradeRefusal(const char* ext);

#endif
