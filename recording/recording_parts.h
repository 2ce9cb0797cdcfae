/* recording_parts.h: what the bench's recording readers share inside
 * recording/ (not for the rest of the program): the path being opened,
 * the header checks, the conversion into the channel arrays under way, the
 * .TXT line import that the read on several threads drives, and the read
 * of a bench data region. */
#ifndef TELV_RECORDING_PARTS_H
#define TELV_RECORDING_PARTS_H

#include <cstddef>
#include <cstdint>

#include "common/settings_texts.h"

namespace recording_bench {

/* The path OpenWorkFile is probing, for the .PAR path of ProbeDatPar. */
extern const char* openingName;

/* The path of the open recording, for the workers' own streams of a read
 * on several threads; "" when the stream was not opened by OpenWorkFile. */
extern char openPath[PATH_TEXT_SIZE];

/* The conversion under way: set up by BeginConversion (and BeginText), fed
 * block by block, ended by FinishBinary or FinishLines. */
struct Conversion {
    int16_t* out;          /* recording.samples */
    int32_t channels;
    int32_t n;             /* samplesPerChannel */
    double factor;         /* scale / 32.768 */
    int64_t values;        /* raw values seen so far (binary, in order) */
};
extern Conversion conversion;

/* Sets recordingReason (formatted, cut to its size). */
void SetReason(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* A header number as the messages print it: "nan", "inf", "-inf" or
 * "%.9g", the same on both builds. */
const char* NumberText(double value, char* out, size_t size);

/* The step of the header just read: a finite number above 0, or the
 * refusal shown and 0. */
int StepUsable(void);

/* The header's counts: no negative count, a channel array within
 * recordingSampleLimit; or the refusal shown and 0. */
int HeaderCountsFit(void);

/* White space as the C library's scan skips it. */
int IsScanSpace(unsigned char c);

/* Sets up a conversion into recording.samples; 0 when the arrays are
 * missing or smaller than the header's counts need. */
int BeginConversion(void);

/* A text import's place: the line being collected, its first 1,023
 * characters (commas already points) in text, and its index. */
struct LineCursor {
    int32_t line;       /* index of the line being collected */
    int32_t stop;       /* the index at which this cursor's lines end */
    size_t kept;        /* characters of it in text */
    int started;        /* the line's first character was taken */
    char* text;         /* LINE_BUFFER_SIZE bytes */
    int64_t given;      /* lines that gave samples */
};

/* The .TXT import (format_txt.cpp). */
void AppendToLine(LineCursor* cursor, const unsigned char* s, size_t length);
void FinishTextCount(int64_t given);
void BeginText(void);
void FeedLines(LineCursor* cursor, const unsigned char* data, int64_t size);
void FinishLines(LineCursor* cursor);
LineCursor TextCursor(void);

/* ReadWorkFile's part for the bench's formats (bench_data.cpp): reads
 * and converts the open recording's data region, text (.TXT) or binary. */
int ReadBenchData(int text);

}  // namespace recording_bench

#endif
