/* os_win32.cpp: the plain services on Windows. */
#include "platform/os.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <io.h>

void OsLocalTime(SystemTime* out)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    out->year = now.wYear;
    out->month = now.wMonth;
    out->dayOfWeek = now.wDayOfWeek;
    out->day = now.wDay;
    out->hour = now.wHour;
    out->minute = now.wMinute;
    out->second = now.wSecond;
    out->milliseconds = now.wMilliseconds;
}

void OsSleep(int ms)
{
    if (ms > 0)
        Sleep(static_cast<DWORD>(ms));
}

int OsModuleFileName(char* buf, int size)
{
    if (size <= 0)
        return 0;
    DWORD n = GetModuleFileNameA(nullptr, buf, static_cast<DWORD>(size));
    if (n == 0 || n >= static_cast<DWORD>(size)) {
        /* Failed, or cut: a cut path names another file, so none is given. */
        buf[0] = '\0';
        return 0;
    }
    return static_cast<int>(n);
}

long long OsFileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return (static_cast<long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

long long PlatformFileLength(FILE* f)
{
    if (_fseeki64(f, 0, SEEK_END) != 0)
        return -1;
    return _ftelli64(f);
}

int PlatformSeekFile(FILE* f, long long at)
{
    return _fseeki64(f, at, SEEK_SET) == 0;
}

FILE* PlatformOpenRegularFile(const char* path, int* error)
{
    /* A folder is told by its attributes; a device (CON, NUL, a COM port)
     * or a pipe by the type of the opened handle. */
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = 0;
        return nullptr;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        *error = errno;
        return nullptr;
    }
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(f);
        *error = 0;
        return nullptr;
    }
    return f;
}

void PlatformAdviseFill(void* block, size_t bytes)
{
    /* Large pages need a privilege that a bench PC's user lacks. */
    (void)block;
    (void)bytes;
}

int OsTruncateFile(const char* path, long long size)
{
    if (size < 0)
        return 0;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    LARGE_INTEGER at;
    at.QuadPart = size;
    int ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return ok;
}

static DWORD WINAPI ThreadMain(LPVOID arg)
{
    void (*routine)(void) = reinterpret_cast<void (*)(void)>(arg);
    routine();
    return 0;
}

int OsCreateThread(void (*routine)(void), int stackBytes, int aboveNormal)
{
    HANDLE thread = CreateThread(nullptr, static_cast<SIZE_T>(stackBytes), ThreadMain,
                                 reinterpret_cast<LPVOID>(routine), 0, nullptr);
    if (!thread)
        return 0;
    if (aboveNormal)
        SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL);
    CloseHandle(thread);
    return 1;
}

int OsIsTerminal(int fd)
{
    return _isatty(fd);
}

/* The console's output code page; 65001 (UTF-8) when there is no console. */
int OsTerminalCodePage(void)
{
    UINT codePage = GetConsoleOutputCP();
    return codePage == 1251 || codePage == 866 ? static_cast<int>(codePage) : 65001;
}
