/* os_posix.cpp: the plain services on Linux and other POSIX systems. */
#include "platform/os.h"

#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>

void OsLocalTime(SystemTime* out)
{
    struct timeval now;
    gettimeofday(&now, nullptr);
    struct tm local;
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    out->year = static_cast<uint16_t>(local.tm_year + 1900);
    out->month = static_cast<uint16_t>(local.tm_mon + 1);
    out->dayOfWeek = static_cast<uint16_t>(local.tm_wday);
    out->day = static_cast<uint16_t>(local.tm_mday);
    out->hour = static_cast<uint16_t>(local.tm_hour);
    out->minute = static_cast<uint16_t>(local.tm_min);
    out->second = static_cast<uint16_t>(local.tm_sec);
    out->milliseconds = static_cast<uint16_t>(now.tv_usec / 1000);
}

void OsSleep(int ms)
{
    if (ms <= 0)
        return;
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}

int OsModuleFileName(char* buf, int size)
{
    if (size <= 0)
        return 0;
    ssize_t n = readlink("/proc/self/exe", buf, static_cast<size_t>(size - 1));
    if (n <= 0 || n >= size - 1) {
        /* Failed, or possibly cut: a cut path names another file. */
        buf[0] = '\0';
        return 0;
    }
    buf[n] = '\0';
    return static_cast<int>(n);
}

long long OsFileSize(const char* path)
{
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<long long>(info.st_size);
}

long long PlatformFileLength(FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return -1;
    return static_cast<long long>(ftello(f));
}

int PlatformSeekFile(FILE* f, long long at)
{
    return fseeko(f, static_cast<off_t>(at), SEEK_SET) == 0;
}

FILE* PlatformOpenRegularFile(const char* path, int* error)
{
    /* Opened without blocking (a FIFO without a writer would wait for one),
     * then looked at; only a regular file is turned into a stream, and
     * then in blocking mode. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = 0;
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) {
        *error = errno;
        close(fd);
    }
    return f;
}

void PlatformAdviseFill(void* block, size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    /* Only the whole pages inside the block; the system takes the hint
     * for the 2 MiB stretches among them. */
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t first = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (block && end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

int OsTruncateFile(const char* path, long long size)
{
    return size >= 0 && truncate(path, static_cast<off_t>(size)) == 0;
}

static void* ThreadMain(void* arg)
{
    void (*routine)(void) = reinterpret_cast<void (*)(void)>(arg);
    routine();
    return nullptr;
}

/* The requested stack is a Windows figure (2048 bytes, rounded up there to
 * the allocation granularity); POSIX threads keep their default stack. */
int OsCreateThread(void (*routine)(void), int stackBytes, int aboveNormal)
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, ThreadMain, reinterpret_cast<void*>(routine));
    pthread_attr_destroy(&attr);
    /* An unprivileged process cannot raise a thread above normal under the
     * default scheduler; the monitor simply runs at normal priority. */
    (void)aboveNormal;
    return rc == 0;
}

int OsIsTerminal(int fd)
{
    return isatty(fd);
}

/* The locale's character set (the tool sets LC_CTYPE from the
 * environment): code page 1251 or 866 as such, UTF-8 for everything
 * else. */
int OsTerminalCodePage(void)
{
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && (std::strstr(codeset, "1251") || std::strstr(codeset, "CP1251")))
        return 1251;
    if (codeset && std::strstr(codeset, "866"))
        return 866;
    return 65001;
}

int PlatformSameFile(const char* a, const char* b)
{
    struct stat first;
    struct stat second;
    if (stat(a, &first) != 0 || stat(b, &second) != 0)
        return 0;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int PlatformIsFolder(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

int PlatformFolderWritable(const char* dir, int* error)
{
    struct stat info;
    if (stat(dir, &info) != 0) {
        *error = errno;
        return 0;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = ENOTDIR;
        return 0;
    }
    if (access(dir, W_OK | X_OK) != 0) {
        *error = errno;
        return 0;
    }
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
        if (buf[i] != '/' && buf[i] != '\0')
            continue;
        const char kept = buf[i];
        buf[i] = '\0';
        if (mkdir(buf, 0700) != 0 && errno != EEXIST) {
            *error = errno;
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
    return rename(from, to) == 0;
}

FILE* PlatformOpenTemporary(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

int PlatformRemoveNow(const char* path)
{
    return unlink(path) == 0;
}

namespace {

void (*interruptCleanUp)(void);

extern "C" void OnInterruptCleanUp(int)
{
    if (interruptCleanUp)
        interruptCleanUp();
    /* Then as without a handler: the process killed by SIGINT. */
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
}

}  // namespace

void PlatformOnInterrupt(void (*cleanUp)(void))
{
    interruptCleanUp = cleanUp;
    signal(SIGINT, OnInterruptCleanUp);
}
