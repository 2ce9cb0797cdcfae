/* sim_profile.cpp: the simulated bench's profile, an INI file. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/files.h"
#include "common/small_file.h"
#include "common/text.h"
#include "platform/platform.h"
#include "platform/sim/ini_text.h"
#include "platform/sim/sim_internal.h"

namespace {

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

}  // namespace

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

namespace {

/* The folder part of a path ("" when it has none). */
std::string FolderOfPath(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

int SimProfileFolderExists(char* folder, size_t size)
{
    const std::string dir = FolderOfPath(SimProfilePath());
    if (dir.empty() || PlatformIsFolder(dir.c_str()))
        return 1;
    CopyText(folder, size, dir.c_str());
    return 0;
}

int SimProfileIsFileOrNone(void)
{
    int error = 0;
    FILE* f = PlatformOpenRegularFile(SimProfilePath(), &error);
    if (f)
        std::fclose(f);
    return f != nullptr || error != 0;
}

/* ===========================================================================
 * platform.h: the profile, an INI file
 * ========================================================================= */

namespace {

/* The most a profile may hold: far more than any bench's. */
const size_t kProfileMost = 16u << 20;

/* Splits an INI file into lines, keeping every line as it stands. Only a
 * regular file is read (common/files.h): a FIFO would wait for a writer,
 * a device would not end (the tool refuses both at its start:
 * SimProfileIsFileOrNone). Returns the reader's status (SMALL_FILE_*);
 * lines is empty unless it was read. */
int ReadLines(const std::string& path, std::vector<std::string>* lines)
{
    lines->clear();
    std::string text;
    int why = 0;
    const int status = ReadSmallFile(path.c_str(), kProfileMost, &text, &why);
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines->push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty())
        lines->push_back(line);
    return status;
}

int IsSection(const std::string& line, std::string* name)
{
    std::string t = IniTrim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return 0;
    *name = IniTrim(t.substr(1, t.size() - 2));
    return 1;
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
            inSection = IniSameName(name, section);
            if (inSection)
                *sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!IniTrim(lines[i]).empty())
            *sectionEnd = static_cast<long>(i) + 1;
        size_t eq = lines[i].find('=');
        if (eq != std::string::npos && found < 0 && IniSameName(IniTrim(lines[i].substr(0, eq)), key))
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
    std::vector<std::string> lines;
    ReadLines(path, &lines);
    long sectionEnd;
    long at = FindKey(lines, section, key, &sectionEnd);
    if (at < 0) {
        CopyText(out, static_cast<size_t>(size), def);
        return;
    }
    const std::string& line = lines[static_cast<size_t>(at)];
    std::string value = IniTrim(line.substr(line.find('=') + 1));
    CopyText(out, static_cast<size_t>(size), value.c_str());
}

int PlatformProfileWrite(const char* section, const char* key, const char* value)
{
    std::string path = SimProfilePath();
    std::vector<std::string> lines;
    /* A profile that is there but cannot be read is left as it is: written
     * again from nothing it would lose every other key. */
    const int read = ReadLines(path, &lines);
    if (read != SMALL_FILE_READ && !(read == SMALL_FILE_CANNOT_OPEN && PlatformFileSize(path.c_str()) < 0))
        return 0;
    long sectionEnd;
    long at = FindKey(lines, section, key, &sectionEnd);
    std::string entry = std::string(key) + "=" + value;
    if (at >= 0) {
        lines[static_cast<size_t>(at)] = entry;
    } else if (sectionEnd >= 0) {
        lines.insert(lines.begin() + sectionEnd, entry);
    } else {
        if (!lines.empty() && !IniTrim(lines.back()).empty())
            lines.push_back("");
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(entry);
    }

    /* Written beside the profile, then put in its place (common/files.h),
     * so a full disk never leaves half a profile. The profile's folder is
     * not made: without it nothing is written. */
    const std::string dir = FolderOfPath(path);
    if (!dir.empty() && !PlatformIsFolder(dir.c_str()))
        return 0;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return WriteFileWhole(path.c_str(), text.data(), text.size());
}

