/* version.h: the program's version, for the version resource and the
 * command-line tool's --version; the one source of the number (the build
 * reads it into the package's version, cmake/Version.cmake). The window's
 * title and the report keep "0.9" of their own. */
#ifndef TELV_VERSION_H
#define TELV_VERSION_H

#define TELV_VERSION_MAJOR 0
#define TELV_VERSION_MINOR 9
#define TELV_VERSION_BUILD 22
#define TELV_VERSION_REVISION 0
#define TELV_VERSION_TEXT "0.9.22.0"     /* the file version resource */
#define TELV_VERSION_RELEASE "0.9.22"    /* the package, --version, the tag v0.9.22 */

#endif
