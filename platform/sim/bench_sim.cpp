/* bench_sim.cpp: the simulated bench, an implementation of platform.h in
 * portable code. It stands in for the sound card, the parallel port with
 * the unit behind it, the profile, the main window's feedback and starting
 * programs, and keeps what the core did with them for tests. */
#include "platform/sim/bench_sim.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "common/bytes.h"
#include "common/text.h"
#include "platform/os.h"
#include "platform/sim/sim_unit.h"

#include <cctype>
#include <sys/stat.h>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#define TELV_ISATTY(fd) _isatty(fd)
#define TELV_MKDIR(path) _mkdir(path)
#else
#include <unistd.h>
#define TELV_ISATTY(fd) isatty(fd)
#define TELV_MKDIR(path) mkdir(path, 0777)
#endif

/* ===========================================================================
 * State
 * ========================================================================= */

namespace {

double SpeedFromEnvironment()
{
    const char* text = std::getenv("TELVBENCH_SIM_SPEED");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text || !(v >= 0.0))
        return 1.0;
    return v;
}

struct SimState {
    std::mutex lock;
    std::condition_variable soundChanged;

    double speed = SpeedFromEnvironment();
    int clockPinned = 0;
    SystemTime clock = {};
    int moduleOverridden = 0;
    std::string moduleFileName;

    int keepPlayed = 0;
    std::vector<SimPlayed> played;
    long soundGeneration = 0;   /* advanced by every start and stop */
    int looping = 0;
    int playingSync = 0;
    int stops = 0;

    int libraryPresent = 1;
    int libraryEntryPoints = 1;
    int libraryLoaded = 0;
    std::atomic<long> portReads{0};
    std::atomic<long> portWrites{0};
    int lastWritePort = -1;
    int lastWriteValue = -1;

    std::string profilePath;

    std::string status[4];
    int progress = 0;
    long statusWrites = 0;
    int statusShown = 0;        /* the terminal line holds the status */
    std::vector<SimMessage> messages;
    int quiet = 0;
    std::map<int, int> controlEnabled;
    std::map<int, std::string> controlText;
    std::vector<std::string> processes;

    int failAllocationIn = 0;
};

SimState& Sim()
{
    static SimState state;
    return state;
}

std::string DefaultProfilePath()
{
    const char* explicitPath = std::getenv("TELVBENCH_PROFILE");
    if (explicitPath && *explicitPath)
        return explicitPath;
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
#if defined(_WIN32)
    const char* appdata = std::getenv("APPDATA");
#else
    const char* appdata = nullptr;
#endif
    if (xdg && *xdg)
        base = xdg;
    else if (appdata && *appdata)
        base = appdata;
    else if (home && *home)
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/telvbench/profile.ini";
}

/* The wall time an image of size bytes lasts, from its WAV header's byte
 * rate and data size; 0 for anything that is not a plain PCM image. */
double ImageSeconds(const unsigned char* image, size_t size)
{
    if (!image || size < 44)
        return 0.0;
    uint32_t byteRate = LoadU32LE(image + 28);
    uint32_t dataSize = LoadU32LE(image + 40);
    if (byteRate == 0)
        return 0.0;
    if (dataSize > size - 44)
        dataSize = static_cast<uint32_t>(size - 44);
    return static_cast<double>(dataSize) / byteRate;
}

void PrintUtf8(FILE* out, const char* cp1251)
{
    static char buffer[8192];
    Cp1251ToUtf8(buffer, sizeof buffer, cp1251);
    std::fputs(buffer, out);
}

/* Redraws the status line on the terminal, when stderr is one. */
void DrawStatus(SimState& s)
{
    if (s.quiet || !TELV_ISATTY(2))
        return;
    std::fputs("\r\033[K[", stderr);
    for (int part = 0; part < 3; part++) {
        if (part)
            std::fputs(" | ", stderr);
        PrintUtf8(stderr, s.status[part].c_str());
    }
    std::fprintf(stderr, "] %3d%%", s.progress);
    std::fflush(stderr);
    s.statusShown = 1;
}

}  // namespace

/* ===========================================================================
 * Control
 * ========================================================================= */

void SimReset(void)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.speed = SpeedFromEnvironment();
    s.clockPinned = 0;
    s.moduleOverridden = 0;
    s.moduleFileName.clear();
    s.keepPlayed = 0;
    s.played.clear();
    s.soundGeneration++;
    s.looping = 0;
    s.stops = 0;
    s.libraryPresent = 1;
    s.libraryEntryPoints = 1;
    s.libraryLoaded = 0;
    s.portReads = 0;
    s.portWrites = 0;
    s.lastWritePort = -1;
    s.lastWriteValue = -1;
    s.profilePath.clear();
    for (std::string& text : s.status)
        text.clear();
    s.progress = 0;
    s.statusWrites = 0;
    s.messages.clear();
    s.quiet = 0;
    s.controlEnabled.clear();
    s.controlText.clear();
    s.processes.clear();
    s.failAllocationIn = 0;
    s.soundChanged.notify_all();
    SimUnitReset();
}

void SimSetSpeed(double factor)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().speed = factor >= 0.0 ? factor : 0.0;
}

double SimSpeed(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().speed;
}

void SimSetClock(const SystemTime* clock)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().clockPinned = clock != nullptr;
    if (clock)
        Sim().clock = *clock;
}

void SimSetModuleFileName(const char* path)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().moduleOverridden = path != nullptr;
    Sim().moduleFileName = path ? path : "";
}

void SimKeepPlayed(int on)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().keepPlayed = on;
}

const std::vector<SimPlayed>& SimPlayedImages(void)
{
    return Sim().played;
}

int SimLooping(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().looping;
}

int SimPlayingSync(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().playingSync;
}

int SimStopCount(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().stops;
}

void SimSetPortLibrary(int present, int entryPoints)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryPresent = present;
    Sim().libraryEntryPoints = entryPoints;
}

int SimPortLibraryLoaded(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    return Sim().libraryLoaded;
}

long SimPortReads(void) { return Sim().portReads.load(); }
long SimPortWrites(void) { return Sim().portWrites.load(); }

int SimLastPortWrite(int* port, int* value)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    if (Sim().lastWritePort < 0)
        return 0;
    *port = Sim().lastWritePort;
    *value = Sim().lastWriteValue;
    return 1;
}

void SimSetProfilePath(const char* path)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().profilePath = path ? path : "";
}

const char* SimProfilePath(void)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.profilePath.empty())
        s.profilePath = DefaultProfilePath();
    return s.profilePath.c_str();
}

const char* SimStatusText(int part)
{
    if (part < 0 || part > 3)
        return "";
    return Sim().status[part].c_str();
}

int SimStatusProgress(void) { return Sim().progress; }
long SimStatusWrites(void) { return Sim().statusWrites; }

const std::vector<SimMessage>& SimMessages(void) { return Sim().messages; }

void SimSetQuiet(int quiet)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().quiet = quiet;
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

void SimFailAllocation(int n)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().failAllocationIn = n > 0 ? n : 0;
}

/* ===========================================================================
 * platform.h: time, threads, memory
 * ========================================================================= */

void PlatformLocalTime(SystemTime* out)
{
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().clockPinned) {
            *out = Sim().clock;
            return;
        }
    }
    OsLocalTime(out);
}

void PlatformSleep(int ms)
{
    double speed = SimSpeed();
    if (speed <= 0.0 || ms <= 0)
        return;
    double scaled = ms / speed;
    OsSleep(scaled < 2147483647.0 ? static_cast<int>(scaled) : 2147483647);
}

long long PlatformFileSize(const char* path)
{
    return OsFileSize(path);
}

int PlatformTruncateFile(const char* path, long long size)
{
    return OsTruncateFile(path, size);
}

int PlatformModuleFileName(char* buf, int size)
{
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().moduleOverridden) {
            if (size <= 0)
                return 0;
            if (!CopyText(buf, static_cast<size_t>(size), Sim().moduleFileName.c_str())) {
                buf[0] = '\0';
                return 0;
            }
            return static_cast<int>(std::strlen(buf));
        }
    }
    return OsModuleFileName(buf, size);
}

int PlatformCreateThread(void (*routine)(void), int stackBytes, int aboveNormal)
{
    return OsCreateThread(routine, stackBytes, aboveNormal);
}

void PlatformWaitServingUi(int ms)
{
    /* Nothing to serve: the simulated window answers on the caller's
     * thread. A real pause, whatever the speed, so a wait never spins. */
    OsSleep(ms > 0 ? ms : 1);
}

void* PlatformAllocate(size_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(Sim().lock);
        if (Sim().failAllocationIn > 0 && --Sim().failAllocationIn == 0)
            return nullptr;
    }
    return std::malloc(bytes ? bytes : 1);
}

void PlatformRelease(void* block)
{
    std::free(block);
}

/* ===========================================================================
 * platform.h: the sound card
 * ========================================================================= */

int PlatformPlaySync(const unsigned char* image, size_t size)
{
    SimState& s = Sim();
    std::unique_lock<std::mutex> guard(s.lock);
    long generation = ++s.soundGeneration;
    s.looping = 0;
    size_t keptIndex = 0;
    if (s.keepPlayed) {
        s.played.push_back(SimPlayed{std::vector<unsigned char>(image, image + size), 0, 0});
        keptIndex = s.played.size();
    }
    SimUnitOnPlay(image, size, 0);
    s.playingSync++;
    double seconds = s.speed > 0.0 ? ImageSeconds(image, size) / s.speed : 0.0;
    if (seconds > 1.0e9)
        seconds = 1.0e9;   /* about 30 years: "until stopped", without overflow */
    if (seconds > 0.0) {
        auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds));
        s.soundChanged.wait_until(guard, until, [&] { return s.soundGeneration != generation; });
    }
    s.playingSync--;
    int stopped = s.soundGeneration != generation;
    if (stopped && keptIndex)
        s.played[keptIndex - 1].stopped = 1;
    if (!stopped)
        SimUnitOnSilence();
    return 1;
}

int PlatformPlayLoop(const unsigned char* image, size_t size)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.soundGeneration++;
    s.looping = 1;
    if (s.keepPlayed)
        s.played.push_back(SimPlayed{std::vector<unsigned char>(image, image + size), 1, 0});
    SimUnitOnPlay(image, size, 1);
    s.soundChanged.notify_all();
    return 1;
}

void PlatformStopSound(void)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.soundGeneration++;
    s.looping = 0;
    s.stops++;
    SimUnitOnSilence();
    s.soundChanged.notify_all();
}

/* ===========================================================================
 * platform.h: the profile, an INI file
 * ========================================================================= */

namespace {

/* Splits an INI file into lines, keeping every line as it stands. */
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return lines;
    std::string line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty())
        lines.push_back(line);
    std::fclose(f);
    return lines;
}

std::string Trim(const std::string& text)
{
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

int IsSection(const std::string& line, std::string* name)
{
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return 0;
    *name = Trim(t.substr(1, t.size() - 2));
    return 1;
}

int SameName(const std::string& a, const char* b)
{
    return a.size() == std::strlen(b) && SameTextIgnoringCase(a.c_str(), b);
}

/* Finds key in section: returns its line index, or -1. *sectionEnd gets the
 * index after the section's last line (-1 when the section is missing). */
long FindKey(const std::vector<std::string>& lines, const char* section, const char* key,
             long* sectionEnd)
{
    int inSection = 0;
    long found = -1;
    *sectionEnd = -1;
    for (size_t i = 0; i < lines.size(); i++) {
        std::string name;
        if (IsSection(lines[i], &name)) {
            if (inSection)
                return found;
            inSection = SameName(name, section);
            if (inSection)
                *sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!Trim(lines[i]).empty())
            *sectionEnd = static_cast<long>(i) + 1;
        size_t eq = lines[i].find('=');
        if (eq != std::string::npos && found < 0 && SameName(Trim(lines[i].substr(0, eq)), key))
            found = static_cast<long>(i);
    }
    return found;
}

}  // namespace

void PlatformProfileRead(const char* section, const char* key, const char* def,
                         char* out, int size)
{
    if (size <= 0)
        return;
    std::string path = SimProfilePath();
    std::vector<std::string> lines = ReadLines(path);
    long sectionEnd;
    long at = FindKey(lines, section, key, &sectionEnd);
    if (at < 0) {
        CopyText(out, static_cast<size_t>(size), def);
        return;
    }
    const std::string& line = lines[static_cast<size_t>(at)];
    std::string value = Trim(line.substr(line.find('=') + 1));
    CopyText(out, static_cast<size_t>(size), value.c_str());
}

int PlatformProfileWrite(const char* section, const char* key, const char* value)
{
    std::string path = SimProfilePath();
    std::vector<std::string> lines = ReadLines(path);
    long sectionEnd;
    long at = FindKey(lines, section, key, &sectionEnd);
    std::string entry = std::string(key) + "=" + value;
    if (at >= 0) {
        lines[static_cast<size_t>(at)] = entry;
    } else if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, entry);
    } else {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.push_back("");
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
    }

    /* Written to a new file beside the profile, then renamed over it, so a
     * full disk never leaves half a profile. */
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
        std::string dir = path.substr(0, slash);
        size_t up = dir.find_last_of("/\\");
        if (up != std::string::npos && up > 0)
            TELV_MKDIR(dir.substr(0, up).c_str());
        TELV_MKDIR(dir.c_str());
    }
    std::string temp = path + ".new";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 0;
    int ok = 1;
    for (const std::string& line : lines) {
        if (std::fputs(line.c_str(), f) < 0 || std::fputs("\r\n", f) < 0)
            ok = 0;
    }
    if (std::fclose(f) != 0)
        ok = 0;
    if (!ok) {
        std::remove(temp.c_str());
        return 0;
    }
#if defined(_WIN32)
    std::remove(path.c_str());
#endif
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

/* ===========================================================================
 * platform.h: the port library and the simulated unit behind it
 * ========================================================================= */

int PlatformLoadPortLibrary(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryLoaded = Sim().libraryPresent;
    return Sim().libraryPresent && Sim().libraryEntryPoints;
}

void PlatformFreePortLibrary(void)
{
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().libraryLoaded = 0;
}

int16_t PlatformPortIn(int16_t port)
{
    Sim().portReads++;
    if (static_cast<uint16_t>(port) != 0x379)
        return static_cast<int16_t>(0xFF);
    return static_cast<int16_t>(SimUnitStatus());
}

void PlatformPortOut(int16_t port, int16_t value)
{
    Sim().portWrites++;
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().lastWritePort = static_cast<uint16_t>(port);
    Sim().lastWriteValue = static_cast<uint16_t>(value);
}

/* ===========================================================================
 * platform.h: the main window's feedback, messages, programs
 * ========================================================================= */

void PlatformStatusText(int part, const char* text)
{
    if (part < 0 || part > 3)
        return;
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.status[part] = text;
    s.statusWrites++;
    DrawStatus(s);
}

void PlatformStatusProgress(int position)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.progress = position;
    s.statusWrites++;
    DrawStatus(s);
}

void PlatformMessageBox(const char* caption, const char* text)
{
    SimState& s = Sim();
    std::lock_guard<std::mutex> guard(s.lock);
    s.messages.push_back(SimMessage{caption, text});
    if (s.quiet)
        return;
    if (s.statusShown) {
        std::fputs("\n", stderr);
        s.statusShown = 0;
    }
    PrintUtf8(stderr, caption);
    std::fputs(": ", stderr);
    PrintUtf8(stderr, text);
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

void PlatformRunProcess(char* commandLine, int wait)
{
    (void)wait;
    std::lock_guard<std::mutex> guard(Sim().lock);
    Sim().processes.push_back(commandLine);
}
