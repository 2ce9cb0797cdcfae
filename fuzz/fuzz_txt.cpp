/* fuzz_txt.cpp: a .TXT export through the probe and the timing stage, in
 * memory, and the field scanner against the C library's "\t%f" on the
 * input's fields. */
#include <cstring>

#include "fuzz/fuzz_recording.h"

/* Compares ScanTabFloat with sscanf on the text at every tab of the input
 * (up to 64 of them, each cut to 48 characters). */
static void CompareFieldScans(const uint8_t* data, size_t size)
{
    int compared = 0;
    for (size_t i = 0; i < size && compared < 64; i++) {
        if (data[i] != '\t')
            continue;
        char field[49];
        size_t n = size - i < 48 ? size - i : 48;
        std::memcpy(field, data + i, n);
        field[n] = '\0';
        for (size_t k = 0; k < n; k++)
            if (field[k] == ',')
                field[k] = '.';
        float mine = 1.0f, library = 1.0f;
        int mineOk = ScanTabFloat(field, &mine);
        int libraryOk = std::sscanf(field, "\t%f", &library) == 1;
        uint32_t a, b;
        std::memcpy(&a, &mine, 4);
        std::memcpy(&b, &library, 4);
        if (mineOk != libraryOk || (mineOk && a != b && !(mine != mine && library != library)))
            std::abort();
        compared++;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CompareFieldScans(data, size);
    FuzzRecording("TXT", nullptr, 0, data, size);
    return 0;
}
