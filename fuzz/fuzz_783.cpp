/* fuzz_783.cpp: a .783 recording (header and frames) through the timing
 * stage. */
#include "fuzz/fuzz_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = FuzzPath(".783");
    FuzzWrite(path, data, size);
    FuzzTimingStage(path, "783");
    return 0;
}
