/* small_file.cpp: small text files read whole, only when regular. */
#include "common/small_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

// Reads a file in blocks into text and gives up as soon as the total passes most, so an oversized
// file is never held whole. Each failure leaves text empty and has its own status.
int ReadSmallFile(const char* path, size_t most, std::string* text, int* why)
{
    text->clear();
    *why = 0;
    FILE* f = PlatformOpenRegularFile(path, why);
    if (!f)
        return *why ? SMALL_FILE_CANNOT_OPEN : PlatformIsFolder(path) ? SMALL_FILE_FOLDER : SMALL_FILE_NOT_REGULAR;
    char block[65536];
    size_t n;
    errno = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
        text->append(block, n);
        // A file of exactly most bytes is accepted.
        if (text->size() > most) {
            std::fclose(f);
            text->clear();
            return SMALL_FILE_TOO_LARGE;
        }
    }
    const int failed = std::ferror(f);
    // Saved before fclose, which may change errno.
    if (failed)
        *why = errno;
    std::fclose(f);
    if (failed) {
        text->clear();
        return SMALL_FILE_READ_FAILED;
    }
    return SMALL_FILE_READ;
}
