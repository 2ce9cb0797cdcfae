/* os.h: the plain operating-system services under both implementations of
 * platform.h. Only platform/ includes this header, and the command line
 * and intl/ for the terminal's code page (OsTerminalCodePage). */
#ifndef TELV_OS_H
#define TELV_OS_H

#include "platform/platform.h"

void OsLocalTime(SystemTime* out);
void OsSleep(int ms);
int OsModuleFileName(char* buf, int size);
int OsCreateThread(void (*routine)(void), int stackBytes, int aboveNormal);
long long OsFileSize(const char* path);
int OsTruncateFile(const char* path, long long size);

/* 1 if the file descriptor (2: stderr) is a terminal or console. */
int OsIsTerminal(int fd);

/* The code page of the terminal's texts: 65001 for UTF-8, 1251, 866
 * (from the locale's character set on POSIX, the console's output code
 * page on Windows). */
int OsTerminalCodePage(void);

#endif
