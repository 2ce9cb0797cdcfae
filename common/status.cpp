/* status.cpp: SetStatus, ShowMessage and RunCommandLine over the platform's
 * window feedback. */
#include "common/status.h"

#include <cstdarg>
#include <cstdio>

#include "common/settings_texts.h"
#include "common/text.h"
#include "platform/platform.h"

// Passes status texts, message boxes and process starts on to the platform layer. Opening the
// editor first formats the shared cmdLine and starts the process only if that succeeded.
char cmdLine[CMD_LINE_SIZE];

int SetStatus(const char* text0, const char* text1, const char* text2, int32_t position)
{
    if (text0)
        PlatformStatusText(0, text0);
    if (text1)
        PlatformStatusText(1, text1);
    if (text2)
        PlatformStatusText(2, text2);
    if (position != -1)
        PlatformStatusProgress(position);
    return 0;
}

void ShowMessage(const char* text)
{
    PlatformMessageBox(TELV_TITLE, text);
}

void ShowMessageFormatted(const char* format, ...)
{
    char text[MESSAGE_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // After a formatting error the buffer's content cannot be relied on, so an empty message is
    // shown.
    if (n < 0)
        text[0] = '\0';
    ShowMessage(text);
}

void RunCommandLine(char* commandLine, int wait)
{
    PlatformRunProcess(commandLine, wait);
}

int FormatEditorCommand(const char* path)
{
    // The fixed characters take 10 bytes and the NUL one, leaving room for a path of 1013 bytes.
    if (!FormatText(cmdLine, sizeof cmdLine, "notepad \"%s\"", path)) {
        // Emptied so that no partial or earlier command stays behind.
        cmdLine[0] = '\0';
        ShowMessage("Путь к отчёту слишком длинный, редактор не открыт.");
        return 0;
    }
    return 1;
}

void OpenInEditor(const char* path)
{
    if (FormatEditorCommand(path))
        RunCommandLine(cmdLine, 0);
}
