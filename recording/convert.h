/* convert.h: a recording that the program reads, made ready to be written
 * as COMTRADE (comtrade_write.h) with the very samples the timing stage
 * reads from it.
 *
 * A bench recording (.DAT with .PAR, .783, .TXT) is loaded through its own
 * reader into recording.samples; a COMTRADE recording (.cfg/.dat, .cff) is
 * read with every channel, analog and status, into arrays of its own. The
 * output's names: NAME.cfg with NAME.dat beside it (NAME.DAT for an
 * upper-case NAME.CFG), or NAME.cff alone. Nothing written may replace a
 * file that is not this conversion's own earlier output.
 *
 * The texts these functions give (reasons, notes) follow the recording's
 * path in a message: "PATH: TEXT", in the user's language
 * (common/translated.h); none of them goes into the files written.
 */
#ifndef TELV_RECORDING_CONVERT_H
#define TELV_RECORDING_CONVERT_H

#include <cstddef>
#include <string>
#include <vector>

#include "recording/comtrade_write.h"

/* The output at output: 1 for NAME.cfg, with *datPath its NAME.dat (in the
 * case of its extension's first letter), or NAME.cff, with *single 1 and
 * *datPath empty; 0 for any other name. */
int ConvertOutputNames(const char* output, int* single, std::string* datPath);

/* The device field: the recording's file name, as UTF-8 (the Windows
 * build's names are code page 1251), ASCII only when ascii is 1. */
void ConvertDeviceField(char* out, size_t size, const char* path, int ascii);

/* 1 when something (a file, a folder, ...) is at path. */
int ConvertPathExists(const char* path);

/* 1 when the file at path is an earlier output of this conversion: its
 * configuration (a .cff's CFG part) is the one out writes, byte for
 * byte. */
int ConvertEarlierOutput(const ComtradeOutput* out, const char* path, int cff);

/* Every file the conversion would create (target, in any case of its
 * three-letter extension) that exists stands in the way, unless it is the
 * target itself and earlier says the output there is an earlier one of
 * this conversion. Returns 1 when nothing stands in the way; 0 with
 * *taken the first name that does. */
int ConvertTargetFree(const char* target, int earlier, std::string* taken);

/* Loads the bench recording named by workFile (OpenWorkFile): opened,
 * checked against its data, recording.samples allocated and read. Returns
 * 1 with the recording open and its samples loaded; 0 with *reason
 * (nothing left open, nothing allocated). */
int ConvertLoadBench(std::string* reason);

/* Fills out from the bench recording just loaded (its samples, channels,
 * step and the names of its format's channels, kept in *names) and closes
 * it; recording.samples stays until ConvertRelease. */
struct ConvertNames {
    std::vector<char> texts;
    std::vector<const char*> names;
};
void ConvertFillBench(ComtradeOutput* out, ConvertNames* names);

/* Opens and reads every channel of the COMTRADE recording at path, and
 * fills out's arrays, missing samples, names, units, phases, circuits,
 * station, device, times and time codes. The channels of the six roles
 * (found by name or by rolesText) are named by their roles; another
 * channel that bears a role's name becomes "chN"; a status channel that
 * rolesText marks with "!" gets the other normal state. When the revision
 * was not given (revisionGiven 0) and a text is not ASCII, out becomes
 * 2013 (1999 holds ASCII only); with 1999 its characters beyond ASCII
 * become '_'. Each channel's missing and clipped samples and the
 * revision's choice are told in *notes, in that order. Returns 1, or 0
 * with *reason (nothing left open or allocated). */
int ConvertLoadComtrade(const char* path, const char* rolesText, int revisionGiven, ComtradeOutput* out,
                        std::vector<std::string>* notes, std::string* reason);

/* Releases the samples of the last load: of a COMTRADE recording
 * (comtrade 1) or of a bench recording. */
void ConvertRelease(int comtrade);

#endif
