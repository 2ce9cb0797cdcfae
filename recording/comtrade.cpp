/* comtrade.cpp: COMTRADE recordings - the configuration's parser, the
 * data's measure and decoding block by block, the roles, and the probe of
 * the timing stage. */
#include "recording/comtrade.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/run_state.h"
#include "recording/recording.h"

ComtradeFile comtradeWork;
ComtradeRole comtradeWorkRoles[COMTRADE_ROLES];
int comtradeWorkRolesFound;
int comtradeEnabled;
const char* comtradeRolesText;

const char* const comtradeRoleNames[COMTRADE_ROLES] = {"ozz", "ovz1", "ovz2", "ovz31", "ovz4", "okno"};

int ComtradeOpen(ComtradeFile* file, const char* path)
{
    (void)path;
    std::snprintf(file->reason, sizeof file->reason, "COMTRADE is not read yet");
    return 0;
}

int ComtradeOpenMemory(ComtradeFile* file, const unsigned char* cfg, size_t cfgSize, const unsigned char* dat,
                       size_t datSize)
{
    (void)cfg, (void)cfgSize, (void)dat, (void)datSize;
    std::snprintf(file->reason, sizeof file->reason, "COMTRADE is not read yet");
    return 0;
}

int ComtradeOpenCffMemory(ComtradeFile* file, const unsigned char* cff, size_t size)
{
    (void)cff, (void)size;
    std::snprintf(file->reason, sizeof file->reason, "COMTRADE is not read yet");
    return 0;
}

void ComtradeClose(ComtradeFile* file)
{
    char reason[COMTRADE_REASON_SIZE];
    std::memcpy(reason, file->reason, sizeof reason);
    std::memset(file, 0, sizeof *file);
    std::memcpy(file->reason, reason, sizeof reason);
}

int ComtradeReadBlocks(ComtradeFile* file, ComtradeBlockSink sink, void* context, int threads)
{
    (void)sink, (void)context, (void)threads;
    std::snprintf(file->reason, sizeof file->reason, "COMTRADE is not read yet");
    return 0;
}

int16_t ComtradeSample(const ComtradeAnalog* ch, double x)
{
    (void)ch;
    return SampleFromDouble(x);
}

int ComtradeFindRoles(ComtradeFile* file, const char* rolesText, ComtradeRole roles[COMTRADE_ROLES])
{
    (void)file, (void)rolesText;
    std::memset(roles, 0, sizeof(ComtradeRole) * COMTRADE_ROLES);
    return 0;
}

const char* ComtradeTextUtf8(const ComtradeFile* file, const char* text, char* out, size_t size)
{
    (void)file;
    std::snprintf(out, size, "%s", text);
    return out;
}

const char* ComtradeTextCp1251(const ComtradeFile* file, const char* text, char* out, size_t size)
{
    (void)file;
    std::snprintf(out, size, "%s", text);
    return out;
}

const char* ComtradeWorkChannelName(int32_t ch, char* out, size_t size)
{
    (void)ch, (void)out, (void)size;
    return nullptr;
}

int ProbeComtrade(void)
{
    return 0;
}

int ReadComtradeWorkFile(void)
{
    return 0;
}
