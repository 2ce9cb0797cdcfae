/* files.cpp: output files (reports' pictures, protocols, nominal files),
 * written whole through a temporary file so that a failed write leaves
 * nothing behind. */
#include "common/files.h"

#include <cstdio>
#include <string>

FILE* WriteFileOpen(const char* path)
{
    const std::string temp = std::string(path) + ".tmp";
    return std::fopen(temp.c_str(), "wb");
}

int WriteFileCommit(FILE* f, const char* path, int ok)
{
    const std::string temp = std::string(path) + ".tmp";
    ok = !std::ferror(f) && ok;
    const int closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        std::remove(temp.c_str());
        return 0;
    }
    if (std::rename(temp.c_str(), path) != 0) {
#if defined(_WIN32)
        /* Windows does not rename over an existing file. */
        std::remove(path);
        if (std::rename(temp.c_str(), path) == 0)
            return 1;
#endif
        std::remove(temp.c_str());
        return 0;
    }
    return 1;
}

int WriteFileWhole(const char* path, const void* data, size_t size)
{
    FILE* f = WriteFileOpen(path);
    if (!f)
        return 0;
    const size_t written = size ? std::fwrite(data, 1, size, f) : 0;
    return WriteFileCommit(f, path, written == size);
}
