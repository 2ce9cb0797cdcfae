/* fuzz_dat.cpp: a .DAT recording with its .PAR through the .PAR check and
 * the timing stage, in memory. The input's first 250 bytes are the .PAR
 * file (all of it when shorter), the rest is the .DAT file. */
#include "fuzz/fuzz_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t parSize = size < PAR_READ_SIZE ? size : PAR_READ_SIZE;
    FuzzRecording("DAT", data, parSize, data + parSize, size - parSize);
    return 0;
}
