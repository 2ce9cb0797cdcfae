/* small_file.h: the one reader of the small text files a person writes,
 * whole and bounded. */
#ifndef TELV_SMALL_FILE_H
#define TELV_SMALL_FILE_H

#include <cstddef>
#include <string>

/* What ReadSmallFile found. */
enum SmallFileStatus {
    SMALL_FILE_READ = 0,      /* the whole file is in text */
    SMALL_FILE_CANNOT_OPEN,   /* the system's error number in *why */
    SMALL_FILE_FOLDER,        /* a folder, not a file */
    SMALL_FILE_NOT_REGULAR,   /* a FIFO or a device: not opened, so no wait */
    SMALL_FILE_TOO_LARGE,     /* more than the most bytes asked */
    SMALL_FILE_READ_FAILED    /* a read failed (*why: the error number, or 0) */
};

/* Reads the small text file at path whole into text (binary: every byte
 * as it stands), the one reader of the files a person writes (unit
 * descriptions, the profile, nominal files): opened only when it is a
 * regular file (a FIFO would wait for a writer, a device would not end,
 * a folder holds no text), refused when larger than most bytes. Returns a
 * SmallFileStatus; *why is the system's error number where it has one,
 * else 0. text is empty unless the file was read. The caller words the
 * refusal with the path and its own words for the file. */
int ReadSmallFile(const char* path, size_t most, std::string* text, int* why);

#endif
