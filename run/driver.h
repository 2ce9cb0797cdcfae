/* driver.h: a whole test run. The driver thread's body (TestDriver), the one
 * operation that ends a run (StopRun), and starting a run and asking
 * whether one is still in progress, for the main window and the
 * command-line tool.
 *
 * A run is in progress from StartRun until its driver thread has ended.
 * After an operator's stop RF_RUNNING is clear at once, but the driver
 * still finishes its sequence (later stages announced, the report written
 * and opened); RunInProgress stays 1 until then, and every command that
 * would start a run, build a report, open a dialog or choose a recording
 * waits for it to become 0. The stop itself (StopRun) is always allowed. */
#ifndef TELV_DRIVER_H
#define TELV_DRIVER_H

#include <cstdint>

/* The label of each stage in the status line, also the text of its check
 * box in the main window (stage 1 to 6). */
extern const char* const stageLabels[6];

/* The body of the driver thread: stamps runClock, clears the result table,
 * loops the silence, starts the output monitor, walks the six stages (each
 * announced, each run when its bit is set), writes the report (and the
 * archive when RF_ARCHIVE is set), enables buttons 5005 and 5006, StopRun,
 * and opens the file written last in the text editor (or calls runEndStep
 * instead, below). Returns 1.
 *
 * When the monitor thread cannot be created the run is told so in a
 * message and stopped at once (StopRun); the driver then winds down as
 * after an operator's stop, so the report is still written. */
int32_t TestDriver(void);

/* The driver's last step, after StopRun, when it is set: called instead of
 * opening the file written last in the text editor, with the path of the
 * last-report file of this run, whether that file was written (1) or its
 * writing failed (0), whether the run's report went into the archive too
 * (1); a stop is in the report itself (report.h). Null, the default,
 * opens the editor. The UI thread sets it before StartRun; the driver reads it at
 * the end of the run. */
typedef void (*RunEndStep)(const char* lastReport, int lastWritten, int archiveWritten);
extern RunEndStep runEndStep;

/* Ends the run: stops any sound, sets button 5004's text back to
 * "Тестирование ТЕЛВ", shows the idle status line (the title, parts 1 and 2
 * cleared, a full bar) and clears RF_RUNNING. Called on the UI thread for
 * an operator's stop and by the driver when its sequence is done; calling
 * it again, or with no run, is harmless. */
void StopRun(void);

/* The "Тестирование ТЕЛВ" command: when no run is in progress, sets
 * RF_RUNNING, sets button 5004's text to "Прервать Тест (ESC)" and starts
 * the driver thread. Returns 1 when the run started; 0 when a run is still
 * in progress (nothing done) or the driver thread could not be created
 * (then a message has been shown and the run is stopped again with
 * StopRun, so the status line is idle). Call it on the UI thread. */
int StartRun(void);

/* 1 from StartRun until the driver thread has ended (a stopped run counts
 * until it has wound down), 0 otherwise. */
int RunInProgress(void);

#endif
