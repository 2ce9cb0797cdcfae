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
    FILE* file;
    long long given;
    int temp;   /* its place in the table of temporary files (WriteTempKeep) */
};
enum { kOpenOutputs = 8 };
OpenOutput openOutputs[kOpenOutputs];
std::mutex openOutputsLock;

OpenOutput* FindOutput(FILE* f)
{
    for (OpenOutput& o : openOutputs)
        if (o.file == f)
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

FILE* WriteFileOpen(const char* path)
{
    const std::string temp = std::string(path) + ".tmp";
    const int place = WriteTempKeep(temp.c_str());
    errno = 0;
    FILE* f = PlatformOpenTemporary(temp.c_str(), "wb");
    if (!f) {
        KeepError();
        WriteTempForget(place);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(openOutputsLock);
    if (OpenOutput* o = FindOutput(nullptr))
        *o = OpenOutput{f, 0, place};
    else
        WriteTempForget(place);   /* not found again by WriteFileCommit */
    return f;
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
    const std::string temp = std::string(path) + ".tmp";
    /* The error of a failed write is still in errno; a later close or
     * rename that fails gives its own. */
    if (!ok || std::ferror(f))
        KeepError();
    ok = !std::ferror(f) && ok;
    long long given = -1;
    int place = -1;
    {
        std::lock_guard<std::mutex> guard(openOutputsLock);
        if (OpenOutput* o = FindOutput(f)) {
            given = o->given;
            place = o->temp;
            *o = OpenOutput{nullptr, 0, -1};
        }
    }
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
    if (ok && closed && (given < 0 || PlatformFileSize(temp.c_str()) != given)) {
        writeError = 0;
        ok = 0;
    }
    if (!ok || !closed) {
        std::remove(temp.c_str());
        WriteTempForget(place);
        return 0;
    }
    errno = 0;
    if (!PlatformReplaceFile(temp.c_str(), path)) {
        KeepError();
        std::remove(temp.c_str());
        WriteTempForget(place);
        return 0;
    }
    WriteTempForget(place);
    return 1;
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
    return writeError ? std::strerror(writeError) : "the write fell short";
}

int FileSameAsInput(const char* output, const char* const* inputs, int count)
{
    for (int i = 0; i < count; i++)
        if (inputs[i] && PlatformSameFile(output, inputs[i]))
            return i;
    return -1;
}
