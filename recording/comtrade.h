/* comtrade.h: COMTRADE recordings (revisions 1991, 1999 and 2013; .cfg with
 * .dat, or the single .cff) - the parsed configuration, the record count
 * the data really hold, the channels' values read block by block, and the
 * six channel roles of the timing stage.
 *
 * Calling order:
 *   1. ComtradeOpen (a path) or ComtradeOpenMemory / ComtradeOpenCffMemory
 *      (bytes, for tests and the fuzzer) parses and checks the
 *      configuration and measures the data. On refusal it returns 0 with
 *      file->reason set and nothing held.
 *   2. Any number of ComtradeReadBlocks calls read the values.
 *   3. ComtradeClose releases what the file holds (always call it after a
 *      ComtradeOpen*, accepted or not; a zeroed ComtradeFile is closed).
 *
 * Nothing here shows a message or touches the run state; the recording
 * readers (recording.h) put a COMTRADE file into the timing stage through
 * ProbeComtrade.
 *
 * Texts: every text field is kept as the bytes the .cfg holds, blanks
 * around the field removed, in the file's own encoding (file->encoding:
 * UTF-8 when the whole configuration is valid UTF-8, plain ASCII
 * included, else code page 1251, which Russian recorders write).
 * ComtradeTextUtf8 gives any of them as UTF-8 for JSON and pictures,
 * ComtradeTextCp1251 in the system's code page.
 */
#ifndef TELV_COMTRADE_H
#define TELV_COMTRADE_H

#include <cstddef>
#include <cstdint>

enum {
    COMTRADE_REASON_SIZE = 512,       /* a reason, in Russian UTF-8 too */
    COMTRADE_TIME_TEXT_SIZE = 48,     /* a date and time field pair as read */
    COMTRADE_CODE_SIZE = 16,          /* the 2013 time_code, local_code, tmq_code */
    COMTRADE_MAX_CHANNELS = 65535,    /* analog channels, and status channels, at most */
    COMTRADE_MAX_CFG_BYTES = 4 << 20, /* a .cfg (the CFG part of a .cff) at most */
    COMTRADE_ROLES = 6,
};

enum ComtradeFileType {
    COMTRADE_ASCII = 0,
    COMTRADE_BINARY = 1,      /* int16 analog values, 0x8000 missing */
    COMTRADE_BINARY32 = 2,    /* int32 analog values, 0x80000000 missing */
    COMTRADE_FLOAT32 = 3,     /* IEEE float32 analog values */
};

enum ComtradeEncoding {
    COMTRADE_TEXT_UTF8 = 0,   /* valid UTF-8 (plain ASCII included) */
    COMTRADE_TEXT_CP1251 = 1, /* not valid UTF-8: read as code page 1251 */
};

/* One analog channel line: An,ch_id,ph,ccbm,uu,a,b,skew,min,max
 * [,primary,secondary,PS]. The physical value of a stored value x is
 * a x + b in unit uu; primary and secondary give the transformer ratio and
 * ps says which side the values are (kept, not applied). */
struct ComtradeAnalog {
    int32_t index;            /* An: the number the line gives (1, 2, ...) */
    const char* chId;         /* texts: zero-terminated, never null */
    const char* ph;
    const char* ccbm;
    const char* uu;
    double a, b;              /* finite */
    double skew;              /* us, finite */
    double min, max;          /* the range of stored values the line states */
    double primary, secondary;/* 1 and 1 in 1991, which has neither */
    char ps;                  /* 'P' or 'S' ('S' in 1991, which has none) */
    /* The sample of ComtradeSample on the decimals of a and b as written:
     * for an integer x, (scaleNum x + scaleOffset) / scaleDen, truncated,
     * with the unit's factor included. scaleDen is a power of ten, or 0
     * when a, b and the factor do not fit 64-bit integers (or the line was
     * not parsed here): then a x + b in double precision. */
    int64_t scaleNum, scaleOffset, scaleDen;
    int8_t unitPower;         /* ComtradeUnitPower(uu), when unitParsed */
    int8_t unitParsed;        /* 1 when the line was parsed here */
};

/* One status channel line: Dn,ch_id,ph,ccbm,y (1991: Dn,ch_id,y). */
struct ComtradeStatus {
    int32_t index;            /* Dn */
    const char* chId;
    const char* ph;           /* "" in 1991 */
    const char* ccbm;         /* "" in 1991 */
    int normal;               /* y, the normal state: 0 or 1 */
};

/* A time line: dd/mm/yyyy,hh:mm:ss.ssssss (1991: mm/dd/yy, years 00-99
 * being 1900-1999 as that revision's recorders meant them). Fractions of
 * up to nine digits (2013 writes nanoseconds) are kept to the nanosecond. */
struct ComtradeTime {
    char text[COMTRADE_TIME_TEXT_SIZE];   /* the line as read (cut to the size) */
    int year, month, day;                 /* 1-12, 1-31 */
    int hour, minute, second;             /* 0-23, 0-59, 0-60 (a leap second) */
    int32_t nanosecond;                   /* 0-999,999,999 */
};

/* The configuration, and what the data really hold. */
struct ComtradeConfig {
    int revision;             /* the grammar read: 1991, 1999 or 2013 */
    int revisionYear;         /* rev_year as written (1991 when absent): a year the
                                 reader does not know is read with the grammar of
                                 the nearest older revision it knows */
    int encoding;             /* ComtradeEncoding of every text field */
    const char* station;      /* station_name, bytes as read */
    const char* device;       /* rec_dev_id, bytes as read */
    int32_t totalChannels;    /* TT, equal to analogCount + statusCount */
    int32_t analogCount;      /* ##A */
    int32_t statusCount;      /* ##D */
    ComtradeAnalog* analog;   /* analogCount lines, in file order */
    ComtradeStatus* status;   /* statusCount lines, in file order */
    double lineFrequency;     /* lf, Hz: finite, >= 0 */
    int32_t nrates;           /* 1, or 0 (the time stamps give the time); several rates are refused */
    double sampleRate;        /* samp, Hz: finite, > 0 (nrates 0: from the time stamps, see
                                 ComtradeData's stampStep) */
    int64_t endsamp;          /* the last sample number the .cfg claims */
    int32_t endsampLine;      /* the .cfg line that claims it */
    ComtradeTime firstTime;   /* the first sample's time */
    ComtradeTime triggerTime; /* the trigger time */
    int fileType;             /* ComtradeFileType */
    double timemult;          /* 1 when the revision has none; finite, > 0 */
    /* 2013 only ("" and 0 before): */
    char timeCode[COMTRADE_CODE_SIZE];
    char localCode[COMTRADE_CODE_SIZE];
    char tmqCode[COMTRADE_CODE_SIZE];
    int leapsec;              /* 0-3 */
};

/* The data part: the .dat file, or the DAT part of a .cff. */
struct ComtradeData {
    int64_t offset;           /* where the data begin in their file (0 for a .dat) */
    int64_t bytes;            /* bytes of data (a .cff: its DAT byte count) */
    int64_t recordBytes;      /* a binary record: 4 + 4 + value bytes x A + 2 ceil(D / 16); 0 for ASCII */
    int64_t records;          /* whole records the data hold: the record count */
    int64_t trailingBytes;    /* binary: bytes after the last whole record (not read) */
    int endsampDiffers;       /* 1 when samples differs from endsamp (a claim beyond
                                 records + recordingMissingLimit is refused) */
    /* Where the records lie: each at the position its sample number gives
     * (number - firstNumber), or with nrates 0 its time stamp (the stamp
     * less firstStamp, over stampStep, rounded); a position no record
     * holds is absent, a gap. */
    int64_t samples;          /* positions from the first sample to the last record's: the
                                 recording's length (records + absent) */
    int64_t absent;           /* samples - records: records the numbers (or stamps) skip */
    int64_t firstNumber;      /* the number of position 0: 1 (0 for a recorder counting from 0;
                                 the first record's number when it lies further on than
                                 recordingMissingLimit: numbered on from an earlier file) */
    int byStamp;              /* 1 when nrates is 0: placed by time stamp */
    int64_t firstStamp;       /* byStamp: the first record's time stamp */
    double stampStep;         /* byStamp: time stamp units between two positions (the mean of
                                 the steps between records that follow one another) */
    int64_t firstRecordAt;    /* ASCII: data offsets of the first and last record's lines */
    int64_t lastRecordAt;
};

/* An open COMTRADE file. Plain record: zero it before the first open. */
struct ComtradeFile {
    ComtradeConfig cfg;
    ComtradeData data;
    char reason[COMTRADE_REASON_SIZE];   /* why it was refused, in the user's language; "" otherwise */
    int dataRefused;          /* 1 when ComtradeReadBlocks refused a malformed ASCII record */
    int cffData;              /* 1 when the data are a .cff's DAT part (refusals name it so) */
    /* Held for the readers (not for callers): */
    char* textPool;           /* the texts the fields point into */
    char dataPath[4096];      /* the .dat or .cff path; "" for bytes in memory */
    const unsigned char* memoryData;     /* the data of an in-memory source */
    int64_t* sliceFirstRecord;/* ASCII: the first record of each slice of the data, and the count */
    int64_t sliceBytes;
    int32_t slices;
};

/* Opens path, a .cfg (with the .dat beside it: the same name, extension
 * .dat in the case the .cfg's extension has, else the other case) or a
 * .cff, chosen by the extension ignoring case. Regular files only. Parses
 * and checks the configuration (every number, every count against the
 * lines; a refusal names the line and the field), then measures the data:
 * records = data bytes / record bytes (binary) or the data's lines
 * (ASCII), never endsamp. Returns 1, or 0 with reason set. */
int ComtradeOpen(ComtradeFile* file, const char* path);

/* The same over bytes in memory: a .cfg's bytes and its .dat's bytes, or a
 * .cff's bytes. The bytes must outlive the file (they are not copied). */
int ComtradeOpenMemory(ComtradeFile* file, const unsigned char* cfg, size_t cfgSize,
                       const unsigned char* dat, size_t datSize);
int ComtradeOpenCffMemory(ComtradeFile* file, const unsigned char* cff, size_t size);

/* The position of the record of index (from 0) with the given sample
 * number and time stamp (as a block holds them): number - firstNumber,
 * or for byStamp the stamp's (rounded); -1 when it cannot be placed (no
 * time stamp where the stamps give the time). */
int64_t ComtradeRecordPosition(const ComtradeFile* file, int64_t number, int64_t stamp);

/* Releases what the file holds; the file is zeroed (reason kept). */
void ComtradeClose(ComtradeFile* file);

/* Records [first, first + count) of the data, decoded. Arrays are
 * channel-major over the block's count records: value k of analog channel
 * i is analog[i * count + k]. */
struct ComtradeBlock {
    int64_t first;            /* index of the block's first record, from 0 */
    int32_t count;            /* records in the block, >= 1 */
    const double* analog;     /* the stored value x (not a x + b): the integer
                                 of BINARY, BINARY32 and ASCII (an ASCII value
                                 with a fraction as written, to double), the
                                 float of FLOAT32; NaN marks a missing value
                                 (0x8000, 0x80000000, an empty ASCII field, a
                                 FLOAT32 NaN) */
    const uint8_t* status;    /* [i * count + k]: 0 or 1 as stored (not yet
                                 against y); 2 for an empty ASCII field
                                 (missing) */
    const int64_t* sampleNumber;   /* [k]: as stored; -1 for an empty ASCII field */
    const int64_t* timestamp;      /* [k]: as stored (x timemult to get us); -1
                                      when missing (0xFFFFFFFF, or empty) */
};

/* Called with each block of records; a read on several threads calls it
 * from each of them at once, each block once, in no fixed order (on one
 * thread: in order). It must write only what the block's records own. */
typedef void (*ComtradeBlockSink)(const ComtradeBlock* block, void* context);

/* Reads all data.records records and hands them to sink in blocks (at
 * most about 512 KiB of decoded values each), on up to threads threads (at
 * most 8, the calling thread one of them; 1: in order on this thread), each
 * through its own stream of the data. One call at a time in the process.
 * Memory: a block buffer per thread, never the data whole. Returns 1 when
 * every record was read and decoded; 0 with reason set when a read fell
 * short (the file changed under the reader), or when an ASCII record is
 * malformed (dataRefused set; the reason names the first such line of
 * the data and its field): a line with fewer or more fields than
 * 2 + A + D (empty fields after the last one do not count), a line longer
 * than the reader's line cap, a sample number that is not a whole number
 * 0..2^62, a time stamp that is not such a number or empty, an analog
 * value that is not a number (empty is missing), a status that is not 0,
 * 1 or empty. Blocks handed over before such a line stay handed over. */
int ComtradeReadBlocks(ComtradeFile* file, ComtradeBlockSink sink, void* context, int threads);

/* The 16-bit sample of the timing stage for a stored value x of channel
 * ch: v = a x + b in the channel's unit, times 1,000 when the unit is V
 * or A and 1,000,000 when it is kV or kA (any spelling ComtradeUnitPower
 * knows; so that the sample is in thousandths of the unit, as the bench's
 * samples are: millivolts), as it stands for any other unit (mV, mA, and
 * units the tool does not know, which the stage refuses on a role);
 * truncated toward zero. For an integer x the sum is computed exactly on
 * the decimals of a and b as the .cfg writes them (scaleNum, ...), so a
 * channel in V with a = 0.001, b = 0 gives exactly its stored values, as
 * does any a that is a power of ten times an integer. A missing value
 * (NaN), or one outside -32,768..32,767 (clipped), gives -32,768, the
 * bench's own mark of a value it could not hold. So a BINARY channel with
 * a = 1, b = 0 and a unit other than V, A, kV, kA gives exactly its stored
 * values. */
int16_t ComtradeSample(const ComtradeAnalog* ch, double x);

/* The power of ten that takes a value in unit uu to thousandths: 3 for
 * V and A, 6 for kV and kA, 0 for mV and mA, in any case, the Cyrillic
 * spellings of Russian recorders included (В, кВ, мВ, А, кА, мА, in
 * UTF-8 or code page 1251); -1 for a unit the reader does not know (its
 * values are then taken as they stand). */
int ComtradeUnitPower(const char* uu);

/* 'V' or 'A' for a unit ComtradeUnitPower knows, 0 otherwise. */
char ComtradeUnitKind(const char* uu);

/* What ComtradeSampleOf made of a value. */
enum ComtradeValueKind {
    COMTRADE_VALUE_KEPT = 0,      /* within the 16 bits */
    COMTRADE_VALUE_MISSING = 1,   /* a missing value (NaN) */
    COMTRADE_VALUE_CLIPPED = 2,   /* a value beyond -32,768..32,767 */
};

/* ComtradeSample, and in *kind what became of the value. */
int16_t ComtradeSampleOf(const ComtradeAnalog* ch, double x, int* kind);

/* The role names, in the timing stage's order: ozz, ovz1, ovz2, ovz31,
 * ovz4, okno. */
extern const char* const comtradeRoleNames[COMTRADE_ROLES];

/* Where a role's channel is: kind 'A' (analog[channel]) or 'D'
 * (status[channel]), channel counted from 0; kind 0 when not found. A
 * status channel is "operated" (1 for the analysis) in the state other
 * than normal: its y, or the other state when --roles marks it with "!". */
struct ComtradeRole {
    char kind;
    int32_t channel;
    int normal;               /* 'D': the normal state taken, 0 or 1 */
    int normalFlipped;        /* 'D': 1 when "!" turned the file's y over */
};

/* Finds the six roles. rolesText (null or "" for none) is the --roles
 * list "ozz=A8,ovz1=D1,..." (a role named once at most; An and Dn by the
 * channel's index as its line gives it, else a ch_id, either matched
 * ignoring ASCII case; a status channel followed by "!", as "D3!", is
 * taken with the normal state other than its y, for a file whose y is
 * wrong); a role it does not give is found by a channel whose ch_id
 * equals the role's name ignoring case (the analog channels first). Returns the number of roles found (0-6), or -1
 * with reason set when rolesText is malformed or names a channel the file
 * lacks, when two roles fall on one channel (both named), when ozz falls
 * on a status channel (it needs an analog one) or "!" follows an analog
 * channel. */
int ComtradeFindRoles(ComtradeFile* file, const char* rolesText, ComtradeRole roles[COMTRADE_ROLES]);

/* A text field of file as UTF-8 (from code page 1251 when file->cfg.encoding
 * says so) into out (size bytes, cut at a character's end); returns out. */
const char* ComtradeTextUtf8(const ComtradeFile* file, const char* text, char* out, size_t size);

/* The same in code page 1251 (a UTF-8 character 1251 lacks becomes '?'). */
const char* ComtradeTextCp1251(const ComtradeFile* file, const char* text, char* out, size_t size);

/* ===========================================================================
 * The timing stage's COMTRADE recording (the readers of recording.h)
 * ========================================================================= */

/* The COMTRADE file that ProbeComtrade accepted or refused last; it stays
 * parsed after CloseWorkFile (the command-line tool prints its header,
 * names and record count from it) until the next probe. Its six role
 * channels are the recording's channels 0-5, in the roles' order
 * (recording.channels 6, recording.samplesPerChannel data.samples: the records
 * and the absent ones between them). */
extern ComtradeFile comtradeWork;
extern ComtradeRole comtradeWorkRoles[COMTRADE_ROLES];
extern int comtradeWorkRolesFound;    /* roles the last probe found, 0-6; -1 for a bad --roles */

/* What the last ReadComtradeWorkFile met in each role's channel: samples
 * missing in the file (0x8000, 0x80000000, NaN, an empty ASCII field, and
 * the positions of absent records), and analog values clipped to the 16
 * bits. A missing sample is a gap,
 * not a value: it holds the last sample before it (the first one after
 * it at the start; 0 in a channel with none), so that it enters neither
 * the peak, nor the starting level, nor the quiet level of the analysis. */
extern int64_t comtradeWorkMissing[COMTRADE_ROLES];

/* The analog role channels as the stage reads them (the last probe's):
 * the file's line, and for a channel of primary values (PS "P") with a
 * primary and a secondary above 0 its scale times secondary / primary,
 * so that its samples are secondary values (comtradeWorkRatio[r] 1). */
extern ComtradeAnalog comtradeWorkAnalog[COMTRADE_ROLES];
extern int comtradeWorkRatio[COMTRADE_ROLES];
extern int64_t comtradeWorkClipped[COMTRADE_ROLES];

/* 1 lets OpenWorkFile take "cfg" and "cff" recordings (the command-line
 * tool sets it); 0, the default, keeps the program's own three formats. */
extern int comtradeEnabled;

/* The --roles text for the next ProbeComtrade; null or "" for none. */
extern const char* comtradeRolesText;

/* The name of channel ch of the loaded COMTRADE recording (its role
 * channel's ch_id) as UTF-8 into out; null when the recording is not
 * COMTRADE or ch is outside it. */
const char* ComtradeWorkChannelName(int32_t ch, char* out, size_t size);

/* The second half of ProbeComtrade, on the file already in comtradeWork
 * (the fuzzer opens it from memory): finds the roles, checks the size and
 * fills the recording's header. Returns 1 (RF_FMT_CFG set) or 0 with
 * recordingReason set. */
int AcceptComtradeWork(void);

/* Reads the open COMTRADE recording's six role channels into
 * recording.samples (ReadWorkFile calls it for RF_FMT_CFG): each record at
 * the position its sample number (or time stamp) gives, analog values by
 * ComtradeSample (comtradeWorkAnalog: primary values on the secondary
 * side), status channels as 1 where operated, missing samples and absent
 * records held (comtradeWorkMissing). Returns 1 and sets RF_SAMPLES_READY;
 * 0 with nothing said for data without records (nothing to analyse); or 0
 * after a message with recordingReason set: a read that fell short, a
 * malformed ASCII record, a record whose number (stamp) repeats or goes
 * back, or an ozz of which more than half the samples were clipped (an
 * analysis of a flat line is none). */
int ReadComtradeWorkFile(void);

#endif
