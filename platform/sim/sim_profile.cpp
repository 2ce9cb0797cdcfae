/* sim_profile.cpp: the simulated bench's profile, an INI file. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

/* Splits an INI file into lines, keeping every line as it stands. */
std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    /* Only a regular file: a FIFO would wait for a writer, a device would
     * not end (the tool refuses both at its start: SimProfileIsFileOrNone). */
    int error = 0;
    FILE* f = PlatformOpenRegularFile(path.c_str(), &error);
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
    std::vector<std::string> lines = ReadLines(path);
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
    std::vector<std::string> lines = ReadLines(path);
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

    /* Written to a new file beside the profile, then renamed over it, so a
     * full disk never leaves half a profile. The profile's folder is not
     * made: without it nothing is written. */
    const std::string dir = FolderOfPath(path);
    if (!dir.empty() && !PlatformIsFolder(dir.c_str()))
        return 0;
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

