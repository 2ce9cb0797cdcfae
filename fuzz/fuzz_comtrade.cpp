/* fuzz_comtrade.cpp: a COMTRADE recording through its parser, the record
 * count, the block reader and the timing stage, in memory. An input that
 * holds a zero byte is a .cfg (the bytes before the first zero, which no
 * configuration holds) and its .dat (the bytes after it); any other input
 * is a .cff. */
#include "fuzz/fuzz_recording.h"
#include "recording/comtrade.h"

namespace {

struct BlockCheck {
    int64_t records;
    int64_t seen;
    int64_t next;
};

/* A single-thread read hands over the records in order, whole, once. */
void CheckBlock(const ComtradeBlock* b, void* context)
{
    BlockCheck* c = static_cast<BlockCheck*>(context);
    if (b->first != c->next || b->count < 1 || b->first + b->count > c->records)
        std::abort();
    for (int32_t k = 0; k < b->count; k++)
        if (b->sampleNumber[k] < -1 || b->timestamp[k] < -1)
            std::abort();
    c->next += b->count;
    c->seen += b->count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SimReset();
    SimSetQuiet(1);
    SimSetSpeed(0.0);
    recordingSampleLimit = FUZZ_SAMPLE_LIMIT;
    CopyText(workFileExt, sizeof workFileExt, "cfg");
    ClearTimingResults();
    CloseWorkFile();
    RunFlagsClear(RF_SAMPLES_READY);
    recordingReason[0] = '\0';
    recording.sampleBytes = 0;
    comtradeRolesText = nullptr;

    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const int parsed = zero ? ComtradeOpenMemory(&comtradeWork, data, static_cast<size_t>(zero - data), zero + 1,
                                                 size - static_cast<size_t>(zero - data) - 1)
                            : ComtradeOpenCffMemory(&comtradeWork, data, size);
    if (parsed) {
        const ComtradeData& d = comtradeWork.data;
        if (d.records < 0 || d.bytes > static_cast<int64_t>(size) || d.trailingBytes < 0 ||
            (d.recordBytes && d.records * d.recordBytes + d.trailingBytes != d.bytes))
            std::abort();   /* a record count the data do not back */
        BlockCheck check = {d.records, 0, 0};
        /* A malformed ASCII record is refused, with its reason, after the
         * blocks before it; anything else reads every record. */
        const int read = ComtradeReadBlocks(&comtradeWork, CheckBlock, &check, 1);
        if (read ? check.seen != d.records : !comtradeWork.dataRefused || !comtradeWork.reason[0])
            std::abort();
    } else if (!comtradeWork.reason[0]) {
        std::abort();       /* a refusal that does not say why */
    }

    int opened = parsed && AcceptComtradeWork();
    FuzzStream stream = {data, size, 0};
    if (opened) {
        cookie_io_functions_t io = {FuzzStreamRead, nullptr, FuzzStreamSeek, nullptr};
        recording.recordingFile = fopencookie(&stream, "rb", io);
        if (!recording.recordingFile)
            std::abort();
        AnalyseWorkFile();
    } else {
        CloseWorkFile();
    }
    if (RunFlagsLoad() & RF_FMT_MASK)
        std::abort();
    if (recording.recordingFile || recording.samples)
        std::abort();
    const int32_t n = recording.samplesPerChannel;
    if (opened && (StartOZZ < 0 || StartOZZ > n || EndOZZ < 0 || EndOZZ >= (n > 0 ? n : 1)))
        std::abort();
    if (!opened && (OVZ1 | OVZ2 | OVZ31 | OVZ32 | OVZ4 | Okno | StartOZZ | EndOZZ | StartOkno | StartOVZ4 | EndOVZ2))
        std::abort();
    ComtradeClose(&comtradeWork);
    return 0;
}
