/* report.cpp: building the test report in reportText and writing it to the
 * last-report file or appending it to the archive file. */
#include "report/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/files.h"
#include "common/result_table.h"
#include "common/run_state.h"
#include "common/settings_texts.h"
#include "common/status.h"
#include "common/text.h"
#include "platform/platform.h"
#include "recording/recording.h"
#include "recording/timing.h"
#include "signal/numeric.h"

char reportText[REPORT_TEXT_SIZE];
char reportPath[REPORT_PATH_SIZE];

/* 1 once a piece did not fit into reportText since the last BuildReport. */
static int reportCut;

static const char saveFailedMessage[] = "Сохранение Отчёта не удалось!";

/* ===========================================================================
 * Appending to reportText
 * ========================================================================= */

int AppendText(const char* format, ...)
{
    if (reportCut)
        return 0;
    size_t used = strnlen(reportText, REPORT_TEXT_SIZE);
    if (used >= REPORT_TEXT_SIZE - 1) {
        /* Full (or, impossibly, unterminated): keep it terminated. */
        reportText[REPORT_TEXT_SIZE - 1] = '\0';
        reportCut = 1;
        return 0;
    }
    size_t room = REPORT_TEXT_SIZE - used;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(reportText + used, room, format, args);
    va_end(args);
    if (n < 0) {
        reportText[used] = '\0';
        reportCut = 1;
        return 0;
    }
    if (static_cast<size_t>(n) >= room) {
        reportCut = 1; /* vsnprintf kept the first room - 1 characters */
        return 0;
    }
    return 1;
}

int AppendVolts(int32_t value)
{
    if (value == 0)
        return AppendText("\t-----");
    return AppendText("\t%2.3f", static_cast<double>(value) / 1000.0);
}

int AppendSeconds(int32_t value)
{
    if (value == 0)
        return AppendText("--------  ");
    double seconds = static_cast<double>(value) * static_cast<double>(recording.fStep) / 1000000.0;
    return AppendText("%f  ", seconds);
}

int32_t ThresholdRms(int32_t trip3Uo)
{
    float rms = RoundToFloat(static_cast<double>(trip3Uo) / 1.414213562373);
    return TruncToInt32(rms);
}

/* ===========================================================================
 * Building the text
 * ========================================================================= */

/* One row of a section: frequency, two more blanks below 1000 Hz. */
static void AppendRowStart(int32_t frequency)
{
    AppendText("\r\n%i Гц  ", frequency);
    if (frequency < 1000)
        AppendText("  ");
}

const char* ThresholdRowMark(int first)
{
    ResultRecord record;
    int rows = 0;
    while (ReadResultRecord(first + rows, &record) && record.kind == RESULT_KIND_THRESHOLD)
        rows++;
    if (rows != 1)
        return nullptr;
    if (runState.stagesRun & (1 << 3))
        return "(12-50)";
    if (runState.stagesRun & (1 << 4))
        return "(6-50)";
    return nullptr;
}

/* Sections 1 and 2 from the result table. Records are walked while their
 * kind stays the same, never past the 40 whole records. */
static void AppendResultSections(void)
{
    ResultRecord record;
    int index = 0;

    if (ReadResultRecord(0, &record) && record.kind == RESULT_KIND_CHARACTERISTIC) {
        AppendText("\r\n\r\n1) Характеристика чувствительности ВЧС (U-амплитудное):\r\n");
        AppendText("Freq\\U  \t3Io+,\t3Io-,\t3Uo+,\t3Uo-");
        while (ReadResultRecord(index, &record) && record.kind == RESULT_KIND_CHARACTERISTIC) {
            AppendRowStart(record.frequency);
            AppendVolts(record.trip3IoPos);
            AppendVolts(record.trip3IoNeg);
            AppendVolts(record.trip3UoPos);
            AppendVolts(record.trip3UoNeg);
            index++;
        }
    }

    if (ReadResultRecord(index, &record) && record.kind == RESULT_KIND_THRESHOLD) {
        AppendText("\r\n\r\n2) Порог чувствительности по НЧС (U-действительное):\r\n\r\n");
        AppendText("Freq\\U  \t3Uo");
        const char* mark = ThresholdRowMark(index);
        while (ReadResultRecord(index, &record) && record.kind == RESULT_KIND_THRESHOLD) {
            AppendRowStart(record.frequency);
            AppendVolts(ThresholdRms(record.trip3Uo));
            if (mark)
                AppendText("\t%s", mark);
            index++;
        }
    }
}

int TimingStageMark(char* out, size_t size)
{
    const TimingStageEnd& end = timingStageEnd;
    int n = -1;
    switch (end.outcome) {
    case TIMING_ANALYSED:
        break;
    case TIMING_SHORT:
        n = std::snprintf(out, size, "Запись неполная: нет %lld из %lld отсчётов (прочитаны как 0)",
                          static_cast<long long>(end.missing), static_cast<long long>(end.samples));
        break;
    case TIMING_REFUSED:
        n = std::snprintf(out, size, "Запись не проанализирована: файл не принят");
        break;
    case TIMING_NOT_LOADED:
        n = std::snprintf(out, size, "Запись не проанализирована: отсчёты не загружены");
        break;
    case TIMING_NO_MAP_ROW:
        n = std::snprintf(out, size, "Запись не проанализирована: нет строки карты каналов для %d каналов",
                          static_cast<int>(end.channels));
        break;
    }
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size)
            out[0] = '\0';
        return 0;
    }
    return 1;
}

/* Section 3: the timing results of the recording, as seconds; with marked
 * 1, the line of TimingStageMark under the recording's line when the stage
 * did not analyse the whole recording. */
static void AppendTimingSection(int marked)
{
    AppendText("\r\n\r\n3) Время работы ОВЗ (секунды):");
    AppendText("\r\nФайл работы ТЕЛВ - %s", workFile);
    char mark[REPORT_TIMING_MARK_SIZE];
    if (marked && TimingStageMark(mark, sizeof mark))
        AppendText("\r\n%s", mark);
    AppendText("\r\n\r\n");
    AppendText("OVZ1      ");
    AppendText("OVZ2      ");
    AppendText("OVZ31     ");
    AppendText("OVZ32     ");
    AppendText("OVZ4      ");
    AppendText("Okno\r\n");
    AppendSeconds(OVZ1);
    AppendSeconds(OVZ2);
    AppendSeconds(OVZ31);
    AppendSeconds(OVZ32);
    AppendSeconds(OVZ4);
    AppendSeconds(Okno);
    AppendText("\r\n\r\nStartOZZ - ");
    AppendSeconds(StartOZZ);
    AppendText("\r\nEndOZZ   - ");
    AppendSeconds(EndOZZ);
    AppendText("\r\n\r\nStartOkno - ");
    AppendSeconds(StartOkno);
    AppendText("\r\nStartOVZ4 - ");
    AppendSeconds(StartOVZ4);
    AppendText("\r\nEndOVZ2   - ");
    AppendSeconds(EndOVZ2);
}

int BuildTimingSection(void)
{
    reportText[0] = '\0';
    reportCut = 0;
    AppendTimingSection(0);
    return !reportCut;
}

int BuildReport(void)
{
    const SystemTime& start = runState.runClock;
    reportText[0] = '\0';
    reportCut = 0;

    AppendText("/* --- Отчет проверки ТЕЛВ  № %s от %02d.%02d.%d%s --- */\r\n", deviceNumber,
               start.day, start.month, start.year, PlatformBenchIsSimulated() ? " [симуляция]" : "");
    AppendText("[.LOGv1 (cp1251) - %s ]\r\n\r\n", TELV_TITLE);
    AppendText("[%02d:%02d:%02d] - Начало проверки\r\n", start.hour, start.minute, start.second);

    AppendResultSections();
    if (RunFlagsTest(RF_STAGE_TIMING))
        AppendTimingSection(1);

    if (runState.stopStage >= 1 && runState.stopStage <= 5)
        AppendText("\r\n\r\nПроверка прервана оператором на этапе %d", static_cast<int>(runState.stopStage));
    else if (runState.stopStage)
        AppendText("\r\n\r\nПроверка прервана оператором после этапа 5");

    SystemTime now;
    PlatformLocalTime(&now);
    AppendText("\r\n\r\n[%02d:%02d:%02d] - Сохранение Отчета\r\n\r\n", now.hour, now.minute,
               now.second);
    return !reportCut;
}

/* ===========================================================================
 * Choosing the file
 * ========================================================================= */

int BuildArchivePath(char* out, size_t size, const char* dir, const char* number, char separator)
{
    if (size == 0)
        return 0;
    if (!CopyText(out, size, dir))
        return 0;
    size_t n = std::strlen(dir);
    if (n == 0 || dir[n - 1] != separator) {
        const char sep[2] = {separator, '\0'};
        if (!AppendTextTo(out, size, sep))
            return 0;
    }
    return AppendTextTo(out, size, "telv-") && AppendTextTo(out, size, number) &&
           AppendTextTo(out, size, ".txt");
}

int BuildLastReportPath(char* out, size_t size, const char* program, int rule)
{
    size_t n = std::strlen(program);
    if (size == 0)
        return 0;
    if (rule == LAST_PATH_APPEND_TXT)
        return n > 0 && CopyText(out, size, program) && AppendTextTo(out, size, ".txt");
    if (n < 3 || !CopyText(out, size, program))
        return 0;
    std::memcpy(out + n - 3, "txt", 3);
    return 1;
}

int ArchiveNameAcceptable(const char* number)
{
    for (const char* p = number; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?", c))
            return 0;
    }
    return 1;
}

/* Puts the path of the file for mode into path (REPORT_PATH_SIZE bytes).
 * Returns 1; on a refusal shows its message and returns 0. */
static int ChooseReportPath(uint32_t mode, char* path)
{
    if (mode == RF_ARCHIVE) {
        if (!ArchiveNameAcceptable(deviceNumber)) {
            ShowMessageFormatted("Номер ТЕЛВ «%s» не годится для имени файла архива.\n"
                                 "Отчёт в архив не сохранён.",
                                 deviceNumber);
            return 0;
        }
        if (!BuildArchivePath(path, REPORT_PATH_SIZE, saveDir, deviceNumber,
                              REPORT_PATH_SEPARATOR)) {
            ShowMessage("Путь к файлу архива слишком длинный.\nОтчёт в архив не сохранён.");
            return 0;
        }
        return 1;
    }

    if (reportLastPath[0])
        return CopyText(path, REPORT_PATH_SIZE, reportLastPath);

    /* One byte more than reportPath holds: a program path of exactly that
     * length is reported as too long; a longer one does not fit at all, and
     * the platform then gives no path. */
    char program[REPORT_PATH_SIZE + 1];
    int length = PlatformModuleFileName(program, sizeof program);
    if (length <= 0) {
        ShowMessage(saveFailedMessage);
        return 0;
    }
    if (length >= REPORT_PATH_SIZE ||
        !BuildLastReportPath(path, REPORT_PATH_SIZE, program, REPORT_LAST_PATH_RULE)) {
        /* Below the size limit only a path too short to lose three
         * characters is refused; no file could be named after it. */
        ShowMessage(length < 3 ? saveFailedMessage
                               : "Путь к файлу отчёта слишком длинный.\nОтчёт не сохранён.");
        return 0;
    }
    return 1;
}

/* ===========================================================================
 * Writing
 * ========================================================================= */

char reportLastPath[REPORT_PATH_SIZE];
ReportSaveFailure reportSaveFailure[REPORT_FAILURES_KEPT];
int reportSaveFailures;

/* The line end the archive at path (before bytes long) needs before a
 * report is appended: "" when it ends with one, "\n" after a lone CR,
 * "\r\n" otherwise (an editor removed the empty lines at its end and the
 * line end of its last line), so that a report never begins on the
 * archive's last line. In doubt (the last byte cannot be read) "\r\n": an
 * empty line more between two reports is read as none. */
static const char* ArchiveLineEnd(const char* path, long long before)
{
    int why = 0;
    std::FILE* f = PlatformOpenRegularFile(path, &why);
    if (!f)
        return "\r\n";
    const int last = PlatformSeekFile(f, before - 1) ? std::fgetc(f) : EOF;
    std::fclose(f);
    return last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
}

/* Keeps the failure of the save under way (the next of reportSaveFailures);
 * the caller shows its message. */
static void KeepFailure(uint32_t mode, const char* path, int error, const char* message, int cut)
{
    if (reportSaveFailures >= 0 && reportSaveFailures < REPORT_FAILURES_KEPT) {
        ReportSaveFailure& f = reportSaveFailure[reportSaveFailures];
        f.mode = mode;
        f.error = error;
        f.cut = cut;
        CopyText(f.path, sizeof f.path, path);
        f.message = message;
    }
}

int SaveReport(uint32_t mode)
{
    char path[REPORT_PATH_SIZE];
    if (!ChooseReportPath(mode, path)) {
        if (reportSaveFailures >= 0 && reportSaveFailures < REPORT_FAILURES_KEPT) {
            ReportSaveFailure& f = reportSaveFailure[reportSaveFailures];
            f.mode = mode;
            f.error = 0;
            f.cut = 0;
            f.path[0] = '\0';
            f.message = nullptr;
        }
        return 0;
    }
    CopyText(reportPath, sizeof reportPath, path); /* fits: built within that size */

    /* The archive's length before the append, so that a failed append can
     * be undone: the archive keeps exactly the reports it held. */
    const int archive = mode == RF_ARCHIVE;
    const long long before = archive ? PlatformFileSize(reportPath) : -1;
    const char* lead = archive && before > 0 ? ArchiveLineEnd(reportPath, before) : "";
    /* The last report is written to a temporary file beside it and put in
     * its place when complete (common/files.h), so that a failed write
     * leaves the report before it whole. */
    WriteBeside beside;
    errno = 0;
    std::FILE* file = archive ? std::fopen(reportPath, "ab")
                              : WriteBesideOpen(&beside, reportPath, "wb") ? beside.file : nullptr;
    if (!file) {
        KeepFailure(mode, reportPath, archive ? errno : WriteFileError(), saveFailedMessage, 0);
        ShowMessage(saveFailedMessage);
        return 0;
    }
    errno = 0;
    const size_t leadLength = std::strlen(lead);
    const size_t length = strnlen(reportText, REPORT_TEXT_SIZE);
    size_t written = leadLength ? std::fwrite(lead, 1, leadLength, file) : 0;
    if (written == leadLength)
        written += length ? std::fwrite(reportText, 1, length, file) : 0;
    int error = written != leadLength + length ? errno : 0;
    const long long want = (before > 0 ? before : 0) + static_cast<long long>(leadLength + length);
    if (!archive) {
        /* Checked to its last byte, then put in place. */
        if (!WriteBesideClose(&beside, written == leadLength + length, want) ||
            !WriteBesidePlace(&beside, reportPath)) {
            if (!error)
                error = WriteFileError();
            KeepFailure(mode, reportPath, error, saveFailedMessage, 0);
            ShowMessage(saveFailedMessage);
            return 0;
        }
    } else {
        /* What the stream still buffers is written by fflush and fclose,
         * and a failure there is a short write as well. */
        int closed = std::fflush(file) == 0;
        if (!closed && !error)
            error = errno;
        closed = std::fclose(file) == 0 && closed;
        if (!closed && !error)
            error = errno;
        /* The archive holds what was written, to its last byte: a system
         * that reports success for a write it did not make (Wine on a full
         * disk) leaves the file shorter than that. (It may have grown
         * more, by another program's append at the same time.) */
        if (written != leadLength + length || !closed || PlatformFileSize(reportPath) < want) {
            if (before >= 0)
                PlatformTruncateFile(reportPath, before);
            else if (PlatformFileSize(reportPath) >= 0)
                std::remove(reportPath);   /* a new archive with half a report */
            KeepFailure(mode, reportPath, error, saveFailedMessage, 0);
            ShowMessage(saveFailedMessage);
            return 0;
        }
    }
    if (reportCut) {
        KeepFailure(mode, reportPath, 0, nullptr, 1);
        ShowMessage("Отчёт не поместился в буфер и сохранён не полностью.");
        return 0;
    }
    return 1;
}

int WriteReport(uint32_t mode)
{
    SetStatus("Формирование Отчёта", nullptr, nullptr, 98);
    BuildReport();
    SetStatus("Сохранение Отчёта", nullptr, nullptr, 98);
    if (!SaveReport(mode))
        reportSaveFailures++;
    return 1;
}
