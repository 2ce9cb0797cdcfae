/* platform.h: the operating-system services the core uses, as functions of
 * the system's own.
 *
 * Two implementations exist and the build picks one per program:
 *   - platform/win32/: the Windows program's side, the real Win32 calls
 *     (PlaySoundA, the profile, inpout32.dll, the main window's controls).
 *   - platform/sim/: the simulated bench, portable code that the tests and
 *     the command-line tool use on Linux and on Windows (a sound card that
 *     plays images in scaled real time, a parallel port driven by a
 *     simulated unit, settings in an INI file, messages on stderr).
 * Both implement the plain services (sleep, local time, the program's own
 * file name, threads) over platform/os.h, which platform/win32/os_win32.cpp
 * or platform/posix/os_posix.cpp provide; the simulated bench adds its
 * speed factor and a clock that tests can pin.
 *
 * Texts passed in and out are code page 1251, like every text of the system.
 * Functions that can fail return 1 for success and 0 for failure.
 */
#ifndef TELV_PLATFORM_H
#define TELV_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

/* ---------------------------------------------------------------------------
 * Local date and time (bench_*.cpp, over platform/os.h)
 * ------------------------------------------------------------------------- */

/* A local date and time, field for field the Win32 SYSTEMTIME. */
struct SystemTime {
    uint16_t year;
    uint16_t month;      /* 1..12 */
    uint16_t dayOfWeek;  /* 0 = Sunday */
    uint16_t day;        /* 1..31 */
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

/* Fills *out with the current local time (GetLocalTime). The simulated bench
 * can pin the clock for tests (SimSetClock in sim/bench_sim.h). */
void PlatformLocalTime(SystemTime* out);

/* Suspends the calling thread for ms milliseconds (Sleep). On the simulated
 * bench the time is divided by the bench's speed factor. */
void PlatformSleep(int ms);

/* Writes the full path of the running program's executable file into buf,
 * NUL-terminated (GetModuleFileNameA). Returns the length written, or 0 on
 * failure and when the path does not fit buf (buf then holds ""): a cut
 * path would name another file. */
int PlatformModuleFileName(char* buf, int size);

/* 1 on the simulated bench (no unit on a real port: the report says so in
 * its header line), 0 on the real bench. The Windows side (bench_win32.cpp)
 * answers what its port library said when PlatformLoadPortLibrary loaded
 * it: 1 for the training bench's virtual unit, which exports an entry point
 * of its own for that ("TelvVirtualUnit", answering 1), 0 for a real
 * inpout32.dll, which has none, and while no library is loaded. */
int PlatformBenchIsSimulated(void);

/* ---------------------------------------------------------------------------
 * Worker threads (bench_*.cpp, over platform/os.h)
 * ------------------------------------------------------------------------- */

/* Starts a thread that calls routine() and then ends. stackBytes is the
 * requested stack size (a hint: the system may round it up). When
 * aboveNormal is non-zero the thread runs at THREAD_PRIORITY_ABOVE_NORMAL
 * (on POSIX: as high as an unprivileged process may set). Nothing joins the
 * thread. Returns 1 when the thread was created, 0 otherwise. */
int PlatformCreateThread(void (*routine)(void), int stackBytes, int aboveNormal);

/* Lets the UI thread wait up to ms milliseconds while it keeps serving the
 * messages that worker threads send to its windows (on Windows: a message
 * pump; elsewhere a plain sleep). Used at shutdown to let a run wind down. */
void PlatformWaitServingUi(int ms);

/* The size in bytes of the file at path, or -1 when there is none. */
long long PlatformFileSize(const char* path);

/* Opens path for binary reading (fopen "rb") when it names a regular file.
 * A FIFO, a device or a directory is refused at once, without blocking and
 * without reading from it. Returns the stream, or null with *error set to
 * the system's error number (errno: missing, no permission, a loop of
 * links) or to 0 when path names something other than a regular file.
 * Implemented once for both sides in platform/posix/os_posix.cpp and
 * platform/win32/os_win32.cpp. */
FILE* PlatformOpenRegularFile(const char* path, int* error);

/* The length in bytes of the open stream f, 64-bit on both builds (its
 * position is left at the end); -1 when it cannot be told. Moves f to byte
 * at: 1, or 0 on failure. Implemented beside PlatformOpenRegularFile. */
long long PlatformFileLength(FILE* f);
int PlatformSeekFile(FILE* f, long long at);

/* 1 when paths a and b name the same file, whatever the names: the same
 * path, a symbolic link to it or another hard link (the same device and
 * inode on POSIX; the same volume serial number and file index from
 * GetFileInformationByHandle on Windows). 0 when they name different
 * files or either names none. Implemented beside PlatformOpenRegularFile. */
int PlatformSameFile(const char* a, const char* b);

/* Puts the file from in the place of the file to, replacing it in one
 * step where the system can (rename on POSIX; MoveFileExA with
 * MOVEFILE_REPLACE_EXISTING on Windows, which rename does not do over an
 * existing file). Returns 1, or 0 with errno set (from stays then). */
int PlatformReplaceFile(const char* from, const char* to);

/* Opens path for a temporary file of an output, as fopen with mode does
 * ("wb" or "w+b": created or emptied; "r+b": one that exists, for another
 * thread's part of it), in a way that lets
 * PlatformRemoveNow remove it while it is open (FILE_SHARE_DELETE on
 * Windows: the name goes when the last handle closes, at the latest when
 * the process ends). Returns the stream, or null with errno set. */
FILE* PlatformOpenTemporary(const char* path, const char* mode);

/* Removes the file at path, open or not, with one system call and nothing
 * else (unlink; DeleteFileA), so that a signal handler or a console
 * control handler may call it. 1 when removed. */
int PlatformRemoveNow(const char* path);

/* Has the process call cleanUp on an interrupt (Ctrl-C: SIGINT; a console
 * control event on Windows) and then end as an interrupted process ends
 * (killed by SIGINT on POSIX; the system's exit of a Ctrl-C on Windows).
 * cleanUp must be async-signal-safe. A handler of SIGINT a command sets
 * for a while (run's stop) comes first while it is set. */
void PlatformOnInterrupt(void (*cleanUp)(void));

/* 1 when path names an existing folder (following links); 0 otherwise. */
int PlatformIsFolder(const char* path);

/* 1 when a file can be created in the folder dir, as far as the system
 * says without trying (POSIX: write and search permission, the real user's
 * as access() tells it; Windows: the folder exists and is not read-only);
 * 0 with *error set to the system's error number otherwise (ENOENT for a
 * folder that is missing, ENOTDIR for a file that is no folder). */
int PlatformFolderWritable(const char* dir, int* error);

/* Creates the folder path and the folders above it that are missing, with
 * the permissions of a user's private folder (0700 on POSIX). Returns 1
 * when the folder exists afterwards; 0 with *error set otherwise. */
int PlatformMakeFolders(const char* path, int* error);

/* Cuts the file at path back to size bytes (a failed append is undone
 * this way, so an archive never keeps half a report). Returns 1 on
 * success. */
int PlatformTruncateFile(const char* path, long long size);

/* ---------------------------------------------------------------------------
 * Memory for the large buffers of a run (bench_*.cpp)
 * ------------------------------------------------------------------------- */

/* Allocates bytes of memory (malloc); returns null when it cannot. The
 * simulated bench can refuse the n-th allocation on purpose for tests. */
void* PlatformAllocate(size_t bytes);

/* A hint for a large block from PlatformAllocate that is about to be
 * filled from start to end: the system may back it with large pages, so
 * that filling it costs fewer page faults (Linux: transparent huge pages;
 * elsewhere nothing). The block's contents are not changed. Implemented once
 * for both sides in platform/posix/os_posix.cpp and
 * platform/win32/os_win32.cpp. */
void PlatformAdviseFill(void* block, size_t bytes);

/* Releases memory from PlatformAllocate; null is allowed. */
void PlatformRelease(void* block);

/* ---------------------------------------------------------------------------
 * Sound output (bench_*.cpp)
 * ------------------------------------------------------------------------- */

/* Plays a complete in-memory WAV image and returns when it has played or
 * when PlatformStopSound ended it early (PlaySoundA with SND_MEMORY). The
 * image must stay valid while it plays. Returns 1 if it was played. */
int PlatformPlaySync(const unsigned char* image, size_t size);

/* Starts the image playing in a loop and returns at once (SND_ASYNC |
 * SND_MEMORY | SND_LOOP). It replaces whatever was playing. The image must
 * stay valid and unchanged until the sound is stopped or replaced. */
int PlatformPlayLoop(const unsigned char* image, size_t size);

/* Stops any sound the process is playing (PlaySoundA(NULL, NULL, 0)). A
 * synchronous playback on another thread returns early. */
void PlatformStopSound(void);

/* ---------------------------------------------------------------------------
 * Profile settings (bench_*.cpp)
 * ------------------------------------------------------------------------- */

/* Reads key of section into out (size bytes, terminator included), cut to
 * size - 1 characters. A missing key yields def; a key present with an
 * empty value yields "" (GetProfileStringA). */
void PlatformProfileRead(const char* section, const char* key, const char* def,
                         char* out, int size);

/* Writes key = value into section, creating either as needed
 * (WriteProfileStringA). Returns 1 on success. */
int PlatformProfileWrite(const char* section, const char* key, const char* value);

/* ---------------------------------------------------------------------------
 * The port I/O library (bench_*.cpp)
 * ------------------------------------------------------------------------- */

/* Loads the port library ("inpout32.dll") and resolves its two entry
 * points; on Windows it also asks the library, once, whether it is the
 * virtual unit (PlatformBenchIsSimulated). Returns 1 only when the library
 * was loaded and both Inp32 and Out32 were found; a library loaded without
 * both stays loaded until PlatformFreePortLibrary. */
int PlatformLoadPortLibrary(void);

/* Releases the port library if it was loaded. The caller guarantees that no
 * thread is inside PlatformPortIn or PlatformPortOut (run/port.cpp). */
void PlatformFreePortLibrary(void);

/* Inp32(port): reads one I/O port. Only valid while the library is loaded
 * with both entry points. */
int16_t PlatformPortIn(int16_t port);

/* Out32(port, value): writes one I/O port. Same condition. */
void PlatformPortOut(int16_t port, int16_t value);

/* ---------------------------------------------------------------------------
 * The main window's feedback and starting programs (bench_*.cpp)
 * ------------------------------------------------------------------------- */

/* Writes one part (0..3) of the status line (SB_SETTEXTA, sent: when it
 * returns the line shows the text). text is never null. */
void PlatformStatusText(int part, const char* text);

/* Sets the progress bar inside the status line (PBM_SETPOS). */
void PlatformStatusProgress(int position);

/* Shows a run's verdict in part 1 of the idle status line with the room it
 * needs to be read: part 1 reaches from where part 0's text ends to the
 * line's right end and the idle progress bar gives way to it. The next
 * PlatformStatusProgress (the next run) brings the line's parts and the bar
 * back as they were. */
void PlatformStatusVerdict(const char* text);

/* A modal box with the caption and text and one OK button, no owner, no
 * icon (MessageBoxA with MB_OK); returns when the operator has pressed OK.
 * The simulated bench prints "caption: text" on stderr and keeps it. */
void PlatformMessageBox(const char* caption, const char* text);

/* Enables or disables the main window's control with the given id. */
void PlatformEnableControl(int id, int enable);

/* Sets the window text of the main window's control with the given id. */
void PlatformSetControlText(int id, const char* text);

/* Starts commandLine as a new process with no console window
 * (CreateProcessA with CREATE_NO_WINDOW); when wait is non-zero, returns
 * only after it has ended. Returns 1 when the process was started, 0 when
 * it could not be (at once, with or without wait); no message is shown.
 * commandLine must be writable (CreateProcessA may change it in place).
 * The simulated bench does not start anything; it keeps the command line
 * for tests and returns 1. */
int PlatformRunProcess(char* commandLine, int wait);

/* Opens the document at path in the program the system associates with its
 * type, without waiting (ShellExecuteA with the verb "open"): a protocol
 * page goes to the browser, to be read and printed. Failures are not
 * reported. The simulated bench opens nothing; it keeps the path for
 * tests. */
void PlatformOpenDocument(const char* path);

#endif
