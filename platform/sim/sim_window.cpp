/* sim_window.cpp: the simulated main window's feedback (status line,
 * messages, controls) and starting programs, kept for tests and echoed on
 * stderr for the command-line tool. */
#include <cstdio>
#include <cstring>

#include "common/text.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/sim/sim_internal.h"

namespace {

/* The width of the progress bar on the terminal. */
const int kBarWidth = 20;

void PrintText(FILE* out, const char* cp1251)
{
    static char buffer[16384];
    Cp1251ToTerminal(buffer, sizeof buffer, cp1251, OsTerminalCodePage());
    std::fputs(buffer, out);
}

void PrintStatusParts(const SimState& s)
{
    for (int part = 0; part < 3; part++) {
        if (s.status[part].empty())
            continue;
        if (part)
            std::fputs(" | ", stderr);
        PrintText(stderr, s.status[part].c_str());
    }
}

/* The status line as one plain line: its parts and the percentage. */
void PrintPlainLine(SimState& s)
{
    PrintStatusParts(s);
    std::fprintf(stderr, " (%d%%)\n", s.progress);
    std::fflush(stderr);
    s.echoedStage = s.status[0];
    s.echoedFrequency = s.status[1];
    s.echoPending = 0;
}

/* Before a status write: in the lines mode, a state whose stage or
 * frequency changed is printed once it is complete, that is when the next
 * change of either begins. SetStatus writes parts 0, 1 and 2 in turn, so a
 * part 1 written just after part 0 belongs to the same change. */
void BeforeStatusWrite(SimState& s, int part, const char* text)
{
    const int previous = s.lastPartWritten;
    s.lastPartWritten = part;
    if (s.quiet || !s.echoPending || OsIsTerminal(2) || s.statusEcho != SIM_ECHO_LINES)
        return;
    if ((part == 0 && s.status[0] != text) || (part == 1 && previous != 0 && s.status[1] != text))
        PrintPlainLine(s);
}

/* After a status write: on a terminal the line is redrawn in place (a
 * carriage return and clear to the end of the line) with a bar and its
 * percentage; elsewhere, in the lines mode, a changed stage or frequency
 * waits to be printed. */
void DrawStatus(SimState& s)
{
    if (s.quiet)
        return;
    if (OsIsTerminal(2)) {
        int progress = s.progress < 0 ? 0 : s.progress > 100 ? 100 : s.progress;
        char bar[kBarWidth + 1];
        const int filled = progress * kBarWidth / 100;
        for (int i = 0; i < kBarWidth; i++)
            bar[i] = i < filled ? '#' : '.';
        bar[kBarWidth] = '\0';
        std::fputs("\r\033[K", stderr);
        PrintStatusParts(s);
        std::fprintf(stderr, " [%s] %3d%%", bar, progress);
        std::fflush(stderr);
        s.statusShown = 1;
        return;
    }
    if (s.statusEcho == SIM_ECHO_LINES &&
        (s.status[0] != s.echoedStage || s.status[1] != s.echoedFrequency))
        s.echoPending = 1;
}

void EndStatusLine(SimState& s)
{
    if (s.echoPending && !s.quiet)
        PrintPlainLine(s);
    if (s.statusShown) {
        std::fputs("\n", stderr);
        s.statusShown = 0;
    }
}

}  // namespace

void SimResetWindow(SimState& s)
{
    for (std::string& text : s.status)
        text.clear();
    s.progress = 0;
    s.verdictParts = 0;
    s.statusWrites = 0;
    s.statusEcho = SIM_ECHO_TERMINAL;
    s.echoedStage.clear();
    s.echoedFrequency.clear();
    s.echoPending = 0;
    s.messages.clear();
    s.quiet = 0;
    s.messageEcho = nullptr;
    s.controlEnabled.clear();
    s.controlText.clear();
    s.processes.clear();
    s.documents.clear();
}

const char* SimStatusText(int part)
{
    if (part < 0 || part > 3)
        return "";
    return Sim().status[part].c_str();
}

int SimStatusProgress(void) { return Sim().progress; }
int SimStatusVerdictShown(void) { return Sim().verdictParts; }
long SimStatusWrites(void) { return Sim().statusWrites; }

const std::vector<SimMessage>& SimMessages(void) { return Sim().messages; }

void SimSetQuiet(int quiet)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().quiet = quiet;
}

void SimSetMessageEcho(SimMessageEcho echo)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().messageEcho = echo;
}

void SimSetStatusEcho(int mode)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().statusEcho = mode;
}

void SimPrintText(FILE* out, const char* cp1251)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    PrintText(out, cp1251);
}

void SimEndStatusLine(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    EndStatusLine(Sim());
    std::fflush(stderr);
}

int SimControlEnabled(int id)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    auto it = Sim().controlEnabled.find(id);
    return it == Sim().controlEnabled.end() ? -1 : it->second;
}

const char* SimControlText(int id)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    auto it = Sim().controlText.find(id);
    return it == Sim().controlText.end() ? "" : it->second.c_str();
}

const std::vector<std::string>& SimProcesses(void) { return Sim().processes; }
const std::vector<std::string>& SimDocuments(void) { return Sim().documents; }

/* ===========================================================================
 * platform.h: the main window's feedback, messages, programs
 * ========================================================================= */

void PlatformStatusText(int part, const char* text)
{
    if (part < 0 || part > 3)
        return;
    SimState& s = Sim();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        BeforeStatusWrite(s, part, text);
        s.status[part] = text;
        s.statusWrites++;
        DrawStatus(s);
    }
    SimCallHook(SIM_EVENT_STATUS, part);
}

void PlatformStatusVerdict(const char* text)
{
    PlatformStatusText(1, text);
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().verdictParts = 1;
}

void PlatformStatusProgress(int position)
{
    SimState& s = Sim();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.progress = position;
        s.verdictParts = 0;
        s.lastPartWritten = -1;
        s.statusWrites++;
        DrawStatus(s);
    }
    SimCallHook(SIM_EVENT_PROGRESS, position);
}

void PlatformMessageBox(const char* caption, const char* text)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messages.push_back(SimMessage{caption, text});
    if (s.quiet)
        return;
    EndStatusLine(s);
    if (s.messageEcho) {
        static char line[2048];
        if (s.messageEcho(caption, text, line, sizeof line)) {
            PrintText(stderr, line);
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
        return;
    }
    PrintText(stderr, caption);
    std::fputs(": ", stderr);
    PrintText(stderr, text);
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void PlatformEnableControl(int id, int enable)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().controlEnabled[id] = enable ? 1 : 0;
}

void PlatformSetControlText(int id, const char* text)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().controlText[id] = text;
}

int PlatformRunProcess(char* commandLine, int wait)
{
    (void)wait;
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().processes.push_back(commandLine);
    return 1;
}

void PlatformOpenDocument(const char* path)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().documents.push_back(path);
}
