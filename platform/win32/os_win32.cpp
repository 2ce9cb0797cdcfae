/* os_win32.cpp: the plain services on Windows. */
#include "platform/os.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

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

namespace {

/* The volume and the file index of path; 0 when it cannot be opened. */
int FileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* info)
{
    /* No access asked for: only the file's attributes are read, and a
     * folder opens too (backup semantics). */
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    const int ok = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return ok;
}

}  // namespace

int PlatformSameFile(const char* a, const char* b)
{
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    if (!FileIdentity(a, &first) || !FileIdentity(b, &second))
        return 0;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

int PlatformIsFolder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

int PlatformFolderWritable(const char* dir, int* error)
{
    DWORD attributes = GetFileAttributesA(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        *error = ENOENT;
        return 0;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = ENOTDIR;
        return 0;
    }
    /* A read-only folder still takes new files on Windows; only a share or
     * a medium that refuses them fails, when the file is opened. */
    return 1;
}

int PlatformMakeFolders(const char* path, int* error)
{
    char buf[4096];
    size_t n = std::strlen(path);
    if (n == 0 || n >= sizeof buf) {
        *error = n ? ENAMETOOLONG : ENOENT;
        return 0;
    }
    std::memcpy(buf, path, n + 1);
    for (size_t i = 1; i <= n; i++) {
        if (buf[i] != '/' && buf[i] != '\\' && buf[i] != '\0')
            continue;
        if (i == 2 && buf[1] == ':')
            continue;   /* "C:\" */
        const char kept = buf[i];
        buf[i] = '\0';
        if (!CreateDirectoryA(buf, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = GetLastError() == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
            return 0;
        }
        buf[i] = kept;
    }
    if (!PlatformIsFolder(path)) {
        *error = ENOTDIR;
        return 0;
    }
    return 1;
}

int PlatformReplaceFile(const char* from, const char* to)
{
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING))
        return 1;
    const DWORD error = GetLastError();
    errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
            : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                              : EIO;
    return 0;
}

FILE* PlatformOpenTemporary(const char* path, const char* mode)
{
    const int update = std::strchr(mode, '+') != nullptr;
    HANDLE file = CreateFileA(path, GENERIC_WRITE | (update ? GENERIC_READ : 0),
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              mode[0] == 'r' ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                : error == ERROR_PATH_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ? ENOENT
                : error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL     ? ENOSPC
                : error == ERROR_INVALID_NAME                                     ? EINVAL
                                                                                  : EIO;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), (update ? _O_RDWR : _O_WRONLY) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EIO;
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        _close(fd);
        errno = EIO;
    }
    return f;
}

int PlatformRemoveNow(const char* path)
{
    return DeleteFileA(path) != 0;
}

namespace {

void (*interruptCleanUp)(void);

/* After the C library's own handler, which handles Ctrl-C while a command
 * has set one for SIGINT: returns FALSE, so that the system's handler then
 * ends the process as before. */
BOOL WINAPI OnConsoleControl(DWORD)
{
    if (interruptCleanUp)
        interruptCleanUp();
    return FALSE;
}

}  // namespace

void PlatformOnInterrupt(void (*cleanUp)(void))
{
    interruptCleanUp = cleanUp;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
