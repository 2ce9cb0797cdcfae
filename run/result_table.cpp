/* result_table.cpp: the sweep result table and its byte-by-byte records. */
#include "run/result_table.h"

#include <cstring>

// Keeps sweep results as packed bytes: each record is one kind byte followed by six 32-bit
// integers, low byte first. Reads and writes go through the offsets and byte helpers, so the
// layout depends on neither struct padding nor the host's byte order. The kind byte also marks
// whether a slot is free, which is how an append finds its place.
unsigned char ResultTable[RESULT_TABLE_SIZE];

/* The field offsets inside one record. */
enum {
    // One byte of kind pushes the integers to offsets 1 + 4n; the last starts at 21, so the fields
    // take 25 bytes.
    OFFSET_KIND       = 0,
    OFFSET_FREQUENCY  = 1,
    OFFSET_TRIP3IOPOS = 5,
    OFFSET_TRIP3IONEG = 9,
    OFFSET_TRIP3UOPOS = 13,
    OFFSET_TRIP3UONEG = 17,
    OFFSET_TRIP3UO    = 21,
};

static int32_t GetInt32(const unsigned char* p)
{
    // Widening before the shift keeps a top byte of 0x80 or more out of a signed int's sign bit.
    // FE FF FF FF gives 0xFFFFFFFE, returned as -2.
    uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(u); /* two's complement, well defined since C++20 */
}

static void PutInt32(unsigned char* p, int32_t value)
{
    uint32_t u = static_cast<uint32_t>(value);
    p[0] = static_cast<unsigned char>(u & 0xFF);
    p[1] = static_cast<unsigned char>((u >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((u >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>((u >> 24) & 0xFF);
}

int ReadResultRecord(int index, ResultRecord* out)
{
    // On a bad index *out stays untouched. A free slot still returns 1, so callers must check
    // kind.
    if (index < 0 || index >= RESULT_RECORD_COUNT)
        return 0;
    const unsigned char* p = ResultTable + index * RESULT_RECORD_SIZE;
    out->kind = p[OFFSET_KIND];
    out->frequency = GetInt32(p + OFFSET_FREQUENCY);
    out->trip3IoPos = GetInt32(p + OFFSET_TRIP3IOPOS);
    out->trip3IoNeg = GetInt32(p + OFFSET_TRIP3IONEG);
    out->trip3UoPos = GetInt32(p + OFFSET_TRIP3UOPOS);
    out->trip3UoNeg = GetInt32(p + OFFSET_TRIP3UONEG);
    out->trip3Uo = GetInt32(p + OFFSET_TRIP3UO);
    return 1;
}

int WriteResultRecord(int index, const ResultRecord* record)
{
    if (index < 0 || index >= RESULT_RECORD_COUNT)
        return 0;
    unsigned char* p = ResultTable + index * RESULT_RECORD_SIZE;
    p[OFFSET_KIND] = record->kind;
    PutInt32(p + OFFSET_FREQUENCY, record->frequency);
    PutInt32(p + OFFSET_TRIP3IOPOS, record->trip3IoPos);
    PutInt32(p + OFFSET_TRIP3IONEG, record->trip3IoNeg);
    PutInt32(p + OFFSET_TRIP3UOPOS, record->trip3UoPos);
    PutInt32(p + OFFSET_TRIP3UONEG, record->trip3UoNeg);
    PutInt32(p + OFFSET_TRIP3UO, record->trip3Uo);
    return 1;
}

void ClearResultTable(void)
{
    // Appends can reuse the cleared slots only while RESULT_KIND_FREE is 0.
    std::memset(ResultTable, 0, sizeof ResultTable);
}

int AppendResultRecord(const ResultRecord* record)
{
    // The lowest free slot wins, so after a clear the records stand in append order; a full table
    // drops the record and returns 0.
    for (int index = 0; index < RESULT_RECORD_COUNT; index++)
        if (ResultTable[index * RESULT_RECORD_SIZE + OFFSET_KIND] == RESULT_KIND_FREE)
            return WriteResultRecord(index, record);
    return 0;
}
