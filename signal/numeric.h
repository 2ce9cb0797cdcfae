/* numeric.h: conversions from double with a defined result for every input
 * (not-a-number, infinities and values beyond the target's range included),
 * the same on both builds. */
#ifndef TELV_NUMERIC_H
#define TELV_NUMERIC_H

#include <cstdint>
#include <limits>

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the tone arithmetic assumes IEEE single and double precision");

/* Truncates x toward zero to a 32-bit signed integer. Not-a-number, the
 * infinities and every value whose truncation lies outside the 32-bit range
 * give INT32_MIN (0x80000000), which is what the x86 truncating conversion
 * gives for them. */
inline int32_t TruncToInt32(double x)
{
    if (!(x > -2147483649.0 && x < 2147483648.0))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

/* Rounds x to the nearest 32-bit float (ties to even), as the IEEE
 * conversion does: a finite value beyond the float range becomes an
 * infinity of its sign, not-a-number stays not-a-number. Written out so
 * that no conversion of an out-of-range value is left to the compiler. */
inline float RoundToFloat(double x)
{
    /* The largest float plus half of its last place: from here on the
     * rounding gives infinity. */
    const double overflow = 0x1.ffffffp127;
    if (x != x)
        return std::numeric_limits<float>::quiet_NaN();
    if (x >= overflow)
        return std::numeric_limits<float>::infinity();
    if (x <= -overflow)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

#endif
