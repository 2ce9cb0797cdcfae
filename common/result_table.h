/* result_table.h: the table of sweep results, packed 25-byte records in one
 * 1024-byte process-wide array, and the functions that read and write them.
 *
 * Layout of one record (integers little-endian, fields back to back):
 *   offset  0  8-bit unsigned  kind: 0 free slot (ends the list),
 *                              1 characteristic sweep, 2 threshold sweep
 *   offset  1  32-bit signed   frequency (Hz)
 *   offset  5  32-bit signed   trip3IoPos
 *   offset  9  32-bit signed   trip3IoNeg
 *   offset 13  32-bit signed   trip3UoPos
 *   offset 17  32-bit signed   trip3UoNeg
 *   offset 21  32-bit signed   trip3Uo
 * Records lie back to back from the first byte; the table holds 40 whole
 * records and its last 24 bytes are never used. The first record of kind 0
 * ends the list.
 *
 * The table is written by the driver thread during a run and read by the
 * report afterwards; no two threads use it at the same time.
 */
#ifndef TELV_RESULT_TABLE_H
#define TELV_RESULT_TABLE_H

#include <cstdint>
#include <cstdio>

enum {
    RESULT_RECORD_SIZE  = 25,
    RESULT_TABLE_SIZE   = 1024,
    RESULT_RECORD_COUNT = RESULT_TABLE_SIZE / RESULT_RECORD_SIZE, /* 40 */
};

enum : uint8_t {
    RESULT_KIND_FREE           = 0,
    RESULT_KIND_CHARACTERISTIC = 1,
    RESULT_KIND_THRESHOLD      = 2,
};

extern unsigned char ResultTable[RESULT_TABLE_SIZE];

/* One record unpacked into plain fields. */
struct ResultRecord {
    uint8_t kind;
    int32_t frequency;
    int32_t trip3IoPos;
    int32_t trip3IoNeg;
    int32_t trip3UoPos;
    int32_t trip3UoNeg;
    int32_t trip3Uo;
};

/* Reads the record at index (0 = the first) into *out, assembling each field
 * byte by byte. Returns 1; returns 0 and leaves *out alone when index is
 * outside the 40 whole records. */
int ReadResultRecord(int index, ResultRecord* out);

/* Writes *record into the slot at index, byte by byte little-endian.
 * Returns 1; returns 0 and writes nothing when index is outside the 40
 * whole records. */
int WriteResultRecord(int index, const ResultRecord* record);

/* Zeroes the whole table (all 1024 bytes): every slot is free. */
void ClearResultTable(void);

/* Writes *record into the first slot whose kind is 0, scanning from the
 * start in steps of 25 bytes. Returns 1; returns 0 and writes nothing when
 * all 40 slots are in use (a run appends at most 13 records, so this does
 * not happen with the stage tables). */
int AppendResultRecord(const ResultRecord* record);

/* Writes the records in use to out as a JSON array of objects with the
 * fields' names ([{"kind": 1, "frequency": 50, "trip3IoPos": ...}, ...]),
 * nothing after it. The form of telvbench run --json, which the tests of
 * every run compare. */
void WriteResultRecordsJson(FILE* out);

#endif
