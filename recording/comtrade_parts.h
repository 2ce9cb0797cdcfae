/* comtrade_parts.h: what the COMTRADE files share inside recording/ (not
 * for the rest of the program): the sizes, the refusal's reason, the
 * number parsers, the configuration's loaders and the data's measure. */
#ifndef TELV_COMTRADE_PARTS_H
#define TELV_COMTRADE_PARTS_H

#include <cstddef>
#include <cstdint>

#include "recording/comtrade.h"

namespace recording_comtrade {

enum {
    MAX_FIELDS = 16,                   /* fields of a .cfg line looked at */
    MAX_RATES_LISTED = 4,              /* rates a refusal of several rates names */
    DECODED_BLOCK_BYTES = 512 << 10,   /* decoded values of one block, about */
    LINE_BLOCK_BYTES = 256 << 10,      /* an ASCII reader's buffer beyond its line cap */
    SLICE_BYTES_MIN = 4 << 20,         /* an ASCII slice, at least */
    SLICES_MAX = 1024,                 /* ASCII slices at most */
    CFF_HEAD_MAX = 16 << 20,           /* a .cff's CFG, INF and HDR parts at most */
};

/* Sets file->reason (formatted, cut to its size). */
void SetReasonOf(ComtradeFile* file, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

/* A blank: space or tab. */
int IsBlank(unsigned char c);

/* Trims blanks (and a stray carriage return) around text in place. */
char* Trim(char* text);

/* An ASCII letter in lower case; anything else as it is. */
int LowerAscii(int c);

/* A real number that is the whole of [p, end) (comtrade_config.cpp):
 * 1 and *out, or 0. */
int ParseRealRange(const char* p, const char* end, double* out);

/* An integer that is the whole of text (or of [p, end)): 1 and *out, or 0. */
int ParseInteger(const char* text, int64_t* out);
int ParseIntegerRange(const char* p, const char* end, int64_t* out);

/* The configuration's bytes parsed into file->cfg (firstLine: the number
 * of its first line in the file, 0 for a .cfg); 0 with file->reason. */
int LoadConfig(ComtradeFile* file, const unsigned char* cfg, size_t size, int32_t firstLine);

/* A .cff held in head (size bytes of total): its parts found and its
 * configuration loaded; 0 with file->reason. */
int LoadCff(ComtradeFile* file, const unsigned char* head, size_t size, int64_t total);

/* The data's measure (comtrade_data.cpp): the record size, the whole
 * records, what is left; 0 with file->reason. */
int MeasureData(ComtradeFile* file);

/* Where the records lie (MeasureData's last step): data.samples, absent,
 * firstNumber from the first and last records' sample numbers, or with
 * nrates 0 byStamp, firstStamp, stampStep and the rate from a pass over
 * the time stamps (refused, naming the record, when one is missing or does
 * not rise); more absent records than recordingMissingLimit are refused.
 * 0 with file->reason. */
int PlaceRecords(ComtradeFile* file);

}  // namespace recording_comtrade

#endif
