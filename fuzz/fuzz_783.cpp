/* fuzz_783.cpp: a .783 recording (header and frames) through the probe and
 * the timing stage, in memory. */
#include "fuzz/fuzz_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzRecording("783", nullptr, 0, data, size);
    return 0;
}
