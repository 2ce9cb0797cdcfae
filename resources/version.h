/* version.h: the program's version, for the version resource and the
 * command-line tool's --version. */
#ifndef TELV_VERSION_H
#define TELV_VERSION_H

#define TELV_VERSION_MAJOR 0
#define TELV_VERSION_MINOR 9
#define TELV_VERSION_BUILD 22
#define TELV_VERSION_REVISION 0
#define TELV_VERSION_TEXT "0.9.22.0"

#endif
