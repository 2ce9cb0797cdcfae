/* cli_files.cpp: the command-line tool's output files, written whole
 * through a temporary file so that a failed write leaves nothing behind. */
#include "cli/cli_files.h"

#include <cstdio>
#include <string>

int WriteFileWhole(const char* path, const void* data, size_t size)
{
    const std::string temp = std::string(path) + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 0;
    const size_t written = size ? std::fwrite(data, 1, size, f) : 0;
    const int closed = std::fclose(f) == 0;
    if (written != size || !closed) {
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
