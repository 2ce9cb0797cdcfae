/* comtrade_write.h: the loaded recording written out as COMTRADE - a .cfg
 * with its .dat, or one .cff - in revision 1999 or 2013 and the file types
 * ASCII, BINARY, BINARY32 (2013) and FLOAT32 (2013).
 *
 * What is written is what the analysis reads: 16-bit samples in
 * channel-major arrays (those of recording.samples, for the bench's
 * formats), one analog channel per array (or, for the last statusChannels
 * arrays, one status channel each), unit "mV" unless told otherwise,
 * a = 1 and b = 0, so that a x stored value + b gives every sample back
 * exactly in every type. The one exception is a BINARY channel that holds
 * -32,768, which that type keeps for a missing value: its values are
 * stored one higher and its b is -1 (a channel that also holds 32,767
 * cannot be kept exactly in BINARY and is refused). A sample that
 * missing marks is written as the type's missing value (0x8000,
 * 0x80000000, NaN, an empty ASCII field; a status channel's normal state
 * in the binary types, which hold no missing state).
 *
 * Calling order: load the samples (for the bench's formats OpenWorkFile,
 * the arrays, ReadWorkFile with RF_SAMPLES_READY set), fill a
 * ComtradeOutput, call WriteComtrade, then release the arrays.
 */
#ifndef TELV_COMTRADE_WRITE_H
#define TELV_COMTRADE_WRITE_H

#include <cstddef>
#include <cstdint>

#include "recording/comtrade.h"   /* ComtradeFileType */

enum {
    COMTRADE_FIELD_SIZE = 4 * 64 + 1,   /* a text field: 64 characters, UTF-8 at most 4 bytes each */
    COMTRADE_TIME_SIZE = 32,            /* "dd/mm/yyyy,hh:mm:ss.ssssss" and a terminator */
    COMTRADE_RATE_SIZE = 48,
    COMTRADE_WRITE_BLOCK = 1 << 22,     /* the data are built and written this much at a time */
    COMTRADE_WRITE_REASON_SIZE = 512,
};

/* Data parts of this many bytes or more are built and written on several
 * threads (one per core, at most eight), each through its own stream of
 * the file, with the same bytes as on one thread. comtradeWriteParallelBytes
 * starts at this value; a test may lower it. */
#define COMTRADE_WRITE_PARALLEL_BYTES (16LL << 20)
extern int64_t comtradeWriteParallelBytes;

/* Why the last WriteComtrade (or ComtradeWriteFits) failed, in the
 * user's language (common/translated.h); "" after a success. */
extern char comtradeWriteReason[COMTRADE_WRITE_REASON_SIZE];

/* After a failed WriteComtrade: 1 when out was refused before anything
 * was written (the checks of ComtradeWriteFits, a .cff not in 2013), 0
 * when the writing itself failed. */
extern int comtradeWriteRefused;

/* The transformer side of an analog channel, as its line gives it. */
struct ComtradeSide {
    double primary, secondary;           /* finite, above 0 */
    char ps;                             /* 'P' or 'S' */
};

/* What to write. Texts are field texts as ComtradeFieldText makes them
 * (no comma, no control character). */
struct ComtradeOutput {
    const int16_t* samples;              /* channel-major: [i * samplesPerChannel + k] */
    int32_t channels;                    /* arrays, analog and status together */
    int32_t samplesPerChannel;
    float fStep;                         /* the sample step, us */
    int revision;                        /* 1999 or 2013 */
    int fileType;                        /* ComtradeFileType */
    char station[COMTRADE_FIELD_SIZE];   /* station_name */
    char device[COMTRADE_FIELD_SIZE];    /* rec_dev_id */
    char firstTime[COMTRADE_TIME_SIZE];  /* the first sample's time, dd/mm/yyyy,hh:mm:ss.ssssss */
    char triggerTime[COMTRADE_TIME_SIZE];
    int32_t statusChannels;              /* the last this many channels are status channels
                                            (a sample other than 0 is state 1) */
    const char* const* names;            /* ch_id of every channel (field texts), or null: "ch1", "ch2", ... */
    const char* const* units;            /* uu of every analog channel, or null: "mV" */
    const ComtradeSide* sides;           /* of every analog channel, or null: 1, 1, P */
    const int* normalStates;             /* y of every status channel, or null: 0 */
    const char* const* phases;           /* ph of every channel (field texts), or null: "" */
    const char* const* circuits;         /* ccbm of every channel (field texts), or null: "" */
    const uint8_t* missing;              /* like samples: 1 where the sample is missing; or null
                                            (the sample there is not looked at for min and max) */
    char timeCode[COMTRADE_CODE_SIZE];   /* 2013: time_code, local_code, tmq_code, leapsec of */
    char localCode[COMTRADE_CODE_SIZE];  /* its last two lines ("" each: "0", "0", "F" and 0) */
    char tmqCode[COMTRADE_CODE_SIZE];
    int leapsec;
};

/* Fills out with the defaults: no samples, 1999, BINARY, station "telvbench", no
 * device, both times 01/01/1970,00:00:00.000000 (no time known), no
 * status channel, the default names and units. */
void ComtradeOutputDefaults(ComtradeOutput* out);

/* The file type's name in the .cfg ("ASCII", "BINARY", "BINARY32",
 * "FLOAT32"); null for none. */
const char* ComtradeTypeName(int fileType);

/* The text of a field from any bytes (UTF-8 expected), at most 64
 * characters and size - 1 bytes: commas and control characters become
 * '_'; so does every byte of a broken UTF-8 sequence, and, when ascii is
 * set (revision 1999, whose texts are ASCII), every non-ASCII character.
 * Returns out. */
char* ComtradeFieldText(char* out, size_t size, const char* text, int ascii);

/* The channel names of a recording of the bench's formats: the roles of
 * the channel map (TimingChannelMap: "ozz", "ovz1", "ovz2", "ovz31",
 * "ovz4", "okno") where its row gives them, "chN" (N counted from 1, the
 * channel's own position) for every other channel. names holds channels
 * pointers into texts (channels x 16 bytes). */
void ComtradeBenchNames(uint32_t formatBits, int32_t channels, char* texts, const char** names);

/* The rate text of the sample step fStep (microseconds, above 0): the
 * shortest fixed-point decimal of 1,000,000 / fStep (at most nine
 * decimals) from which ComtradeStepOfRate gives fStep back exactly.
 * Returns 1, or 0 when fStep is not a finite number above 0. */
int ComtradeRateText(float fStep, char* out, size_t size);

/* The shortest fixed-point decimal (at most 15 decimals) of value that
 * strtod gives back exactly, else "%.17g". Returns out. */
char* ComtradeRealText(double value, char* out, size_t size);

/* The sample step of a rate text's value, as the analysis takes it from
 * a COMTRADE file: 1,000,000 / rate in double precision, rounded to a
 * 32-bit float. */
float ComtradeStepOfRate(double rate);

/* Checks that out can be written, before anything is written: a revision
 * and type that go together (BINARY32 and FLOAT32 need 2013), samples, a
 * usable step, and every BINARY channel keepable exactly. Returns 1, or 0
 * with comtradeWriteReason. */
int ComtradeWriteFits(const ComtradeOutput* out);

/* 1 when bytes (size of them) begin with the configuration WriteComtrade
 * would write for out now: the whole of them for a .cfg (cff 0), their
 * beginning up to the DAT section line for a .cff (cff 1), whose CFG part
 * follows its section line. A file that does is an earlier output of the
 * same conversion. 0 also when out cannot be written. */
int ComtradeConfigurationIs(const ComtradeOutput* out, const unsigned char* bytes, size_t size, int cff);

/* Writes out's samples as it asks: the .cfg at cfgPath and the .dat at
 * datPath, or, when datPath is null, the single file .cff at cfgPath
 * (revision 2013). Each file is written to its path + ".tmp" and renamed
 * once every file is complete, so a failure leaves neither a temporary
 * file nor a half-written output (nor, when the second rename fails, the
 * first file renamed). The data are built and written in blocks of about
 * COMTRADE_WRITE_BLOCK bytes, on several threads for a large recording,
 * with the same bytes. Refuses what ComtradeWriteFits refuses, in the same
 * single pass over the samples that plans the channels. Returns 1, or 0
 * with comtradeWriteReason and comtradeWriteRefused. */
int WriteComtrade(const ComtradeOutput* out, const char* cfgPath, const char* datPath);

#endif
