/* fuzz_dat.cpp: a .DAT recording with its .PAR through the timing stage.
 * The input's first 250 bytes are the .PAR file (all of it when shorter),
 * the rest is the .DAT file. */
#include "fuzz/fuzz_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t parSize = size < PAR_READ_SIZE ? size : PAR_READ_SIZE;
    static const std::string dat = FuzzPath(".DAT");
    static const std::string par = FuzzPath(".par");
    FuzzWrite(par, data, parSize);
    FuzzWrite(dat, data + parSize, size - parSize);
    FuzzTimingStage(dat, "DAT");
    return 0;
}
