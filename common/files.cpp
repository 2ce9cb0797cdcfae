/* files.cpp: output files (reports' pictures, protocols, nominal files),
 * written whole through a temporary file so that a failed write leaves
 * nothing behind. */
#include "common/files.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/text.h"
#include "common/translated.h"
#include "platform/platform.h"

namespace {

/* The error number of the last failed write (0: the system gave none). */
int writeError;

void KeepError(void)
{
    writeError = errno;
}

/* The bytes given to WriteFilePut for each temporary file open, so that
 * WriteFileCommit knows what the file must hold. A few at once (each
 * thread writes one output at a time); a stream not found here was not
 * opened by WriteFileOpen or has more company than the table holds, and
 * its file is then taken as written short. */
struct OpenOutput {
    WriteBeside beside;   /* its file null while the place is free */
    long long given;
};
enum { kOpenOutputs = 8 };
OpenOutput openOutputs[kOpenOutputs];
std::mutex openOutputsLock;

OpenOutput* FindOutput(FILE* f)
{
    for (OpenOutput& o : openOutputs)
        if (o.beside.file == f)
            return &o;
    return nullptr;
}

/* The temporary files being written (WriteTempKeep): a place is free (0),
 * being filled (1) or holds a path to remove on an interrupt (2). */
enum { kTempFiles = 16, kTempPathSize = 1040 };
struct TempFile {
    std::atomic<int> state;
    char path[kTempPathSize];
};
TempFile tempFiles[kTempFiles];

}  // namespace

int WriteTempKeep(const char* path)
{
    const size_t length = std::strlen(path);
    if (length >= kTempPathSize)
        return -1;
    for (int i = 0; i < kTempFiles; i++) {
        int expected = 0;
        if (!tempFiles[i].state.compare_exchange_strong(expected, 1))
            continue;
        std::memcpy(tempFiles[i].path, path, length + 1);
        tempFiles[i].state.store(2);
        return i;
    }
    return -1;
}

void WriteTempForget(int place)
{
    if (place >= 0 && place < kTempFiles)
        tempFiles[place].state.store(0);
}

void WriteTempRemoveAll(void)
{
    for (TempFile& t : tempFiles)
        if (t.state.load() == 2)
            PlatformRemoveNow(t.path);
}

void WriteTempOnInterrupt(void)
{
    PlatformOnInterrupt(WriteTempRemoveAll);
}

int WriteBesideOpen(WriteBeside* w, const char* path, const char* mode)
{
    w->file = nullptr;
    w->place = -1;
    const size_t length = std::strlen(path);
    if (length + 5 > sizeof w->temp) {
        writeError = ENAMETOOLONG;
        return 0;
    }
    std::memcpy(w->temp, path, length);
    std::memcpy(w->temp + length, ".tmp", 5);
    w->place = WriteTempKeep(w->temp);
    errno = 0;
    w->file = PlatformOpenTemporary(w->temp, mode);
    if (!w->file) {
        KeepError();
        WriteTempForget(w->place);
        w->place = -1;
        return 0;
    }
    return 1;
}

int WriteBesideClose(WriteBeside* w, int ok, long long size)
{
    FILE* f = w->file;
    w->file = nullptr;
    /* The error of a failed write is still in errno; a later close that
     * fails gives its own. */
    if (!ok || std::ferror(f))
        KeepError();
    ok = !std::ferror(f) && ok;
    /* What the stream still buffers goes out with fflush and fclose; a
     * failure of either is a failed write. */
    errno = 0;
    int closed = std::fflush(f) == 0;
    closed = std::fclose(f) == 0 && closed;
    if (ok && !closed)
        KeepError();
    /* The file holds every byte given, to the last: a system that reports
     * success for a write it did not make (Wine on a full disk) leaves it
     * shorter. A short write, with no reason of the system's. */
    if (ok && closed && size >= 0 && PlatformFileSize(w->temp) != size) {
        writeError = 0;
        ok = 0;
    }
    if (!ok || !closed) {
        WriteBesideDrop(w);
        return 0;
    }
    return 1;
}

int WriteBesidePlace(WriteBeside* w, const char* path)
{
    errno = 0;
    if (!PlatformReplaceFile(w->temp, path)) {
        KeepError();
        WriteBesideDrop(w);
        return 0;
    }
    WriteTempForget(w->place);
    w->place = -1;
    return 1;
}

void WriteBesideDrop(WriteBeside* w)
{
    std::remove(w->temp);
    WriteTempForget(w->place);
    w->place = -1;
}

FILE* WriteFileOpen(const char* path)
{
    WriteBeside beside;
    if (!WriteBesideOpen(&beside, path, "wb"))
        return nullptr;
    std::lock_guard<std::mutex> guard(openOutputsLock);
    if (OpenOutput* o = FindOutput(nullptr)) {
        *o = OpenOutput{beside, 0};
    } else {
        WriteTempForget(beside.place);   /* not found again by WriteFileCommit */
    }
    return beside.file;
}

int WriteFilePut(FILE* f, const void* data, size_t size)
{
    if (size == 0)
        return 1;
    {
        std::lock_guard<std::mutex> guard(openOutputsLock);
        if (OpenOutput* o = FindOutput(f))
            o->given += static_cast<long long>(size);
    }
    errno = 0;
    return std::fwrite(data, 1, size, f) == size;
}

int WriteFileCommit(FILE* f, const char* path, int ok)
{
    WriteBeside beside;
    long long given = -1;
    {
        std::lock_guard<std::mutex> guard(openOutputsLock);
        if (OpenOutput* o = FindOutput(f)) {
            beside = o->beside;
            given = o->given;
            o->beside.file = nullptr;
        }
    }
    if (given < 0) {
        /* Not opened by WriteFileOpen, or not kept: taken as written short. */
        beside.file = f;
        beside.place = -1;
        FormatText(beside.temp, sizeof beside.temp, "%s.tmp", path);
        if (WriteBesideClose(&beside, ok, -1)) {
            WriteBesideDrop(&beside);
            writeError = 0;
        }
        return 0;
    }
    return WriteBesideClose(&beside, ok, given) && WriteBesidePlace(&beside, path);
}

int WriteFileWhole(const char* path, const void* data, size_t size)
{
    FILE* f = WriteFileOpen(path);
    if (!f)
        return 0;
    return WriteFileCommit(f, path, WriteFilePut(f, data, size));
}

const char* WriteFileReason(void)
{
    return writeError ? std::strerror(writeError) : _("the write fell short");
}

int WriteFileError(void)
{
    return writeError;
}

int FileSameAsInput(const char* output, const char* const* inputs, int count)
{
    for (int i = 0; i < count; i++)
        if (inputs[i] && PlatformSameFile(output, inputs[i]))
            return i;
    return -1;
}
