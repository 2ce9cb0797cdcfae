/* bytes.h: little-endian fields of the system's binary formats (WAV
 * images, recording headers, result records), read and written byte by
 * byte so they are right on any host and need no alignment. */
#ifndef TELV_BYTES_H
#define TELV_BYTES_H

#include <cstdint>
#include <cstring>

inline uint16_t LoadU16LE(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32LE(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

/* Two's complement, well defined since C++20. */
inline int32_t LoadS32LE(const unsigned char* p)
{
    return static_cast<int32_t>(LoadU32LE(p));
}

inline float LoadF32LE(const unsigned char* p)
{
    uint32_t u = LoadU32LE(p);
    float v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

inline double LoadF64LE(const unsigned char* p)
{
    uint64_t u = static_cast<uint64_t>(LoadU32LE(p)) | (static_cast<uint64_t>(LoadU32LE(p + 4)) << 32);
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

inline void StoreU16LE(unsigned char* p, uint16_t value)
{
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>(value >> 8);
}

inline void StoreU32LE(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value & 0xFF);
    p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((value >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>((value >> 24) & 0xFF);
}

#endif
