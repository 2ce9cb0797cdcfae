/* result_table.cpp: the sweep result table and its byte-by-byte records. */
#include "common/result_table.h"

#include <cstring>

#include "common/bytes.h"

// Keeps the sweep results as packed bytes and converts them to and from ResultRecord one field at
// a time, so neither struct padding nor the machine's byte order reaches the table. A run's
// records gather by appending to the first free slot; the JSON writer walks the same slots from
// the start until a free one. Clearing the table makes the next append start at slot 0.
unsigned char ResultTable[RESULT_TABLE_SIZE];

/* The field offsets inside one record. */
enum {
    OFFSET_KIND       = 0,
    OFFSET_FREQUENCY  = 1,
    OFFSET_TRIP3IOPOS = 5,
    OFFSET_TRIP3IONEG = 9,
    OFFSET_TRIP3UOPOS = 13,
    OFFSET_TRIP3UONEG = 17,
    OFFSET_TRIP3UO    = 21,
};


int ReadResultRecord(int index, ResultRecord* out)
{
    if (index < 0 || index >= RESULT_RECORD_COUNT)
        return 0;
    // The last index, 39, starts at byte 975 and ends at byte 999, inside the array.
    const unsigned char* p = ResultTable + index * RESULT_RECORD_SIZE;
    out->kind = p[OFFSET_KIND];
    out->frequency = LoadS32LE(p + OFFSET_FREQUENCY);
    out->trip3IoPos = LoadS32LE(p + OFFSET_TRIP3IOPOS);
    out->trip3IoNeg = LoadS32LE(p + OFFSET_TRIP3IONEG);
    out->trip3UoPos = LoadS32LE(p + OFFSET_TRIP3UOPOS);
    out->trip3UoNeg = LoadS32LE(p + OFFSET_TRIP3UONEG);
    out->trip3Uo = LoadS32LE(p + OFFSET_TRIP3UO);
    return 1;
}

int WriteResultRecord(int index, const ResultRecord* record)
{
    if (index < 0 || index >= RESULT_RECORD_COUNT)
        return 0;
    unsigned char* p = ResultTable + index * RESULT_RECORD_SIZE;
    p[OFFSET_KIND] = record->kind;
    // The cast to unsigned keeps the bit pattern of a negative value, so LoadS32LE can give it
    // back.
    StoreU32LE(p + OFFSET_FREQUENCY, static_cast<uint32_t>(record->frequency));
    StoreU32LE(p + OFFSET_TRIP3IOPOS, static_cast<uint32_t>(record->trip3IoPos));
    StoreU32LE(p + OFFSET_TRIP3IONEG, static_cast<uint32_t>(record->trip3IoNeg));
    StoreU32LE(p + OFFSET_TRIP3UOPOS, static_cast<uint32_t>(record->trip3UoPos));
    StoreU32LE(p + OFFSET_TRIP3UONEG, static_cast<uint32_t>(record->trip3UoNeg));
    StoreU32LE(p + OFFSET_TRIP3UO, static_cast<uint32_t>(record->trip3Uo));
    return 1;
}

void ClearResultTable(void)
{
    std::memset(ResultTable, 0, sizeof ResultTable);
}

// The record's kind must not be RESULT_KIND_FREE: such a slot would still count as free, and the
// next append would overwrite it.
int AppendResultRecord(const ResultRecord* record)
{
    for (int index = 0; index < RESULT_RECORD_COUNT; index++)
        if (ResultTable[index * RESULT_RECORD_SIZE + OFFSET_KIND] == RESULT_KIND_FREE)
            return WriteResultRecord(index, record);
    return 0;
}

void WriteResultRecordsJson(FILE* out)
{
    std::fputc('[', out);
    ResultRecord r;
    // The read comes first in the condition because r is filled only when it succeeds. With all 40
    // slots in use no free slot ends the list, and the failed read at index 40 does.
    for (int i = 0; ReadResultRecord(i, &r) && r.kind != RESULT_KIND_FREE; i++)
        std::fprintf(out,
                     "%s{\"kind\": %d, \"frequency\": %d, \"trip3IoPos\": %d, \"trip3IoNeg\": %d, "
                     "\"trip3UoPos\": %d, \"trip3UoNeg\": %d, \"trip3Uo\": %d}",
                     i ? ", " : "", r.kind, static_cast<int>(r.frequency),
                     static_cast<int>(r.trip3IoPos), static_cast<int>(r.trip3IoNeg),
                     static_cast<int>(r.trip3UoPos), static_cast<int>(r.trip3UoNeg),
                     static_cast<int>(r.trip3Uo));
    std::fputc(']', out);
}
