/* recording.h: the ADC recordings of the operating-time stage - opening a
 * .DAT (with its .PAR), .783 or .TXT file, reading its header into the one
 * process-wide Recording and converting its samples into channel arrays.
 *
 * Calling order:
 *   1. OpenWorkFile(path): the probe for workFileExt accepts the file, sets
 *      the header fields and one format bit (RF_FMT_*) in runFlags.
 *   2. The caller allocates recording.samples (recording.sampleBytes bytes,
 *      see RecordingSampleBytes) with PlatformAllocate.
 *   3. ReadWorkFile(): reads the data region and converts it; sets
 *      RF_SAMPLES_READY when the arrays hold the samples.
 *   4. The caller analyses the samples and releases recording.samples.
 *   5. CloseWorkFile(): closes the file and clears the format bits.
 *
 * The recording state has no lock; one thread at a time uses it. Every
 * message goes through ShowMessage (code page 1251 texts).
 */
#ifndef TELV_RECORDING_H
#define TELV_RECORDING_H

#include <cstdint>
#include <cstdio>

enum {
    WORK_FILE_EXT_SIZE = 16,    /* workFileExt: 15 characters and a terminator */
    HEADER_BUFFER_SIZE = 1024,  /* the .PAR / .TXT header text buffer */
    LINE_BUFFER_SIZE   = 1024,  /* ParseText's line buffer: 1,023 characters */
    PAR_READ_SIZE      = 250,   /* bytes of a .PAR file that are read */
    HEADER_783_SIZE    = 30,    /* the .783 header */
    TXT_HEADER_READ    = 500,   /* bytes of a .TXT file searched for its header */
    READ_BLOCK_SIZE    = 1 << 19, /* ReadWorkFile reads and converts this much at a time */
    RECORDING_REASON_SIZE = 512, /* a reason, in Russian UTF-8 too */
};

/* The largest channel array a header may ask for: 1 GiB of samples
 * (channels x samplesPerChannel x 2 + 2 bytes). A header beyond it, or with
 * a negative count, is refused by its probe before anything is allocated.
 * recordingSampleLimit starts at this value; a test or fuzz harness may
 * lower it. */
#define RECORDING_MAX_SAMPLE_BYTES 1073741824LL
extern int64_t recordingSampleLimit;

/* How many samples (channels x samplesPerChannel) a header may ask for
 * beyond what its data region can hold, a value taking two bytes (a raw
 * 16-bit value, or a digit and its tab): a recording a few frames or lines
 * short is read and its missing samples are 0; one that asks for more is
 * refused by RecordingDataFits before its arrays are allocated.
 * recordingMissingLimit starts at this value; a harness may lower it. */
#define RECORDING_MISSING_SAMPLES 65536LL
extern int64_t recordingMissingLimit;

/* How many of the samples its header asks for (channels x
 * samplesPerChannel) the last read of a bench recording (ReadWorkFile,
 * ConvertBinary, ParseText) did not find in its data and filled with 0: a
 * binary region's values that are missing, a text's lines that are missing
 * (or give no samples) times the channels. 0 for a whole recording and for
 * COMTRADE, whose counts are the records its data hold. */
extern int64_t recordingSamplesMissing;

/* Data regions of this many bytes or more are read and converted on
 * several threads (one per core, at most eight), each through its own
 * stream of the recording's file, with the same results as on one thread.
 * recordingParallelBytes starts at this value; a test may lower it. */
#define RECORDING_PARALLEL_BYTES (16LL << 20)
extern int64_t recordingParallelBytes;

/* Why the last OpenWorkFile or RecordingDataFits refused the recording, in
 * the user's language (common/translated.h; "" when nothing was refused):
 * the system's reason for a file that cannot be opened, or the header
 * field that failed. The program's messages (ShowMessage) are separate. */
extern char recordingReason[RECORDING_REASON_SIZE];

/* The loaded recording. The header fields keep their values after the file
 * is closed (the report converts times with fStep). */
struct Recording {
    int32_t channels;           /* number of recorded channels */
    int32_t samplesPerChannel;  /* samples of each channel */
    float fStep;                /* time between two samples of a channel, us */
    double scale;               /* multiplier of the raw .DAT / .783 values */
    int32_t dataOffset;         /* byte position where the sample data begin */
    FILE* recordingFile;        /* the open recording, binary; null when closed */
    unsigned char* rawData;     /* one block of the data region; only inside ReadWorkFile
                                   (ConvertBinary and ParseText take the whole region) */
    int32_t rawSize;            /* bytes of the data region */
    int16_t* samples;           /* channel-major arrays: [i * samplesPerChannel + k] */
    int32_t sampleBytes;        /* size of samples in bytes */
};

extern Recording recording;

/* The extension of the chosen recording, without its dot, as the file
 * dialog gave it; compared ignoring case with "dat", "783" and "txt" (and
 * "cfg" and "cff" where comtradeEnabled lets COMTRADE in). */
extern char workFileExt[WORK_FILE_EXT_SIZE];

/* The recordings' extensions, the one table of them (recording/work_file):
 * the bench's .DAT (with its .PAR), .783 and .TXT, COMTRADE's .cfg (with
 * its .dat) and .cff. */
enum RecordingExtension {
    RECORDING_DAT, RECORDING_783, RECORDING_TXT, RECORDING_CFG, RECORDING_CFF,
    RECORDING_EXTENSIONS,   /* their count; also: none of them */
};

/* The extension ext (without its dot, any case) in the table, or
 * RECORDING_EXTENSIONS for none. */
int RecordingExtensionOf(const char* ext);

/* The extension of a RecordingExtension, in lower case ("dat", "783",
 * "txt", "cfg", "cff"); null for none. */
const char* RecordingExtensionName(int extension);

/* 1 when ext is COMTRADE's (cfg or cff, any case). */
int RecordingIsComtrade(const char* ext);

/* Opens fname for binary reading and lets the probe of workFileExt check
 * it. Returns 1 when a probe accepted it: the file stays open, exactly one
 * format bit is set and fname is written to the profile as "LastFile".
 * Returns 0 otherwise (after the probe's message, if any); the file is
 * closed. A recording still open from before is closed first. */
int OpenWorkFile(const char* fname);

/* Reads the data region (dataOffset to the end of the file) block by block
 * (READ_BLOCK_SIZE bytes, whole frames) into rawData and converts each block
 * into recording.samples as it comes; the caller has allocated the arrays
 * with recording.sampleBytes bytes. Clears RF_SAMPLES_READY
 * first; the converter sets it. Returns 1 when the data were read and
 * converted; 0 on a short read, a data region that is empty or too large,
 * a failed allocation of rawData, or when no accepted recording is open or
 * samples is missing (each with a message except the last two). rawData is
 * released on every exit. */
int ReadWorkFile(void);

/* Closes the recording (if open), clears the three format bits; returns 1. */
int CloseWorkFile(void);

/* The probes used by OpenWorkFile. Each returns 0 at once unless
 * workFileExt names its format; otherwise it reads the header and returns
 * 1 when it accepts it (header fields filled, its format bit set), 0 when
 * it refuses it (header fields may be partly overwritten). */
int ProbeDatPar(void);
int Probe783(void);
int ProbeTxt(void);

/* The COMTRADE probe (recording/comtrade.cpp): only when comtradeEnabled
 * and workFileExt is "cfg" or "cff" (any case). Parses the configuration
 * at path (OpenWorkFile's fname), measures the data and finds the six
 * roles (comtradeRolesText); accepts the file (RF_FMT_CFG, channels 6 in
 * the roles' order, samplesPerChannel the samples the records span (data.samples), fStep
 * from the rate) or refuses it with recordingReason set (no message: the
 * program's own chooser never offers COMTRADE). */
int ProbeComtrade(const char* path);

/* The second half of ProbeDatPar: checks the .PAR bytes read (readSize of
 * them, at most PAR_READ_SIZE are looked at) and takes the header from
 * them. Refuses a step that is not a finite number above 0 and a scale
 * that is not finite, each with a message naming the field and its value.
 * Returns 1 (RF_FMT_DAT set) or 0. */
int AcceptParHeader(const unsigned char* par, size_t readSize);

/* Checks an accepted recording's counts against its data region before
 * anything is allocated for them: the header may ask for at most
 * recordingMissingLimit samples more than the data can hold. Otherwise
 * shows a message naming both figures, sets recordingReason and returns 0.
 * Returns 1 when they fit. */
int RecordingDataFits(void);

/* The converters of a whole data region in memory: fill recording.samples
 * from rawData (rawSize bytes), as ReadWorkFile does block by block; set RF_SAMPLES_READY and return 1. Samples that the data
 * do not reach are 0. They return 0 and convert nothing when samples is
 * null or smaller than the header's counts need. */
int ConvertBinary(void);
int ParseText(void);

/* channels x samplesPerChannel x 2 + 2 in 64 bits (it cannot overflow
 * there); -1 when a count is negative. */
int64_t RecordingSampleBytes(int32_t channels, int32_t samplesPerChannel);

/* A real value as a stored sample: truncated toward zero; a value outside
 * -32,768..32,767, not-a-number or infinite gives -32,768. */
int16_t SampleFromDouble(double value);

/* The "\t%f" scan of one text field as the C library's sscanf does it:
 * leading white space, then a number (32-bit float). Returns 1 and sets
 * *out when a number was scanned; 0 (and *out untouched) otherwise. Plain
 * decimals are converted here, bit for bit as sscanf would; anything else
 * is handed to sscanf itself. */
int ScanTabFloat(const char* text, float* out);

#endif
