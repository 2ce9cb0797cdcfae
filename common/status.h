/* status.h: the status line, message boxes and starting the text editor.
 * All three may be called from the UI thread and from the run thread. */
#ifndef TELV_STATUS_H
#define TELV_STATUS_H

#include <cstdint>

enum { CMD_LINE_SIZE = 1024, MESSAGE_TEXT_SIZE = 1024 };

/* The command line that RunCommandLine is given: "notepad \"%s\"" with the
 * path of the report written last, in double quotes so that a folder with
 * blanks in its name still names one file. */
extern char cmdLine[CMD_LINE_SIZE];

/* Writes parts 0, 1 and 2 of the status line, in that order, then the
 * progress bar. A null text leaves its part unchanged, "" clears it; a
 * position of -1 leaves the bar unchanged. Returns 0. */
int SetStatus(const char* text0, const char* text1, const char* text2, int32_t position);

/* A modal box with the window title as caption and one OK button; the
 * calling thread waits until the operator presses OK. */
void ShowMessage(const char* text);

/* ShowMessage of a text formatted into a message buffer of
 * MESSAGE_TEXT_SIZE bytes; a longer text is cut, never written past it. */
void ShowMessageFormatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* Starts commandLine as a new process; waits for it to end if wait is set. */
void RunCommandLine(char* commandLine, int wait);

/* Formats cmdLine as "notepad \"%s\"" with path. A path too long for
 * cmdLine with the quotes around it is refused with a message, cmdLine is
 * left empty and nothing is started; returns 1 if the command line was
 * formatted. */
int FormatEditorCommand(const char* path);

/* Formats cmdLine for path and starts the editor on it without waiting. */
void OpenInEditor(const char* path);

#endif
