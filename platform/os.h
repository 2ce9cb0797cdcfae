/* os.h: the plain operating-system services under both implementations of
 * platform.h. Only platform/ includes this header. */
#ifndef TELV_OS_H
#define TELV_OS_H

#include "platform/platform.h"

void OsLocalTime(SystemTime* out);
void OsSleep(int ms);
int OsModuleFileName(char* buf, int size);
int OsCreateThread(void (*routine)(void), int stackBytes, int aboveNormal);
long long OsFileSize(const char* path);
int OsTruncateFile(const char* path, long long size);

#endif
