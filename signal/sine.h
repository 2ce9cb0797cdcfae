/* sine.h: the double-precision sine of the tone synthesis, computed by the
 * program itself so that every build gives the same bits.
 *
 * The C libraries differ: glibc's sin is correctly rounded in practice,
 * while the 32-bit Windows build's comes from the x87 fsin instruction,
 * whose argument reduction and rounding differ in the last bits. A last-bit
 * difference rarely changes a stored sample, but rarely is not never, and
 * the bench's samples must be the same on the bench PC as in the tests. */
#ifndef TELV_SINE_H
#define TELV_SINE_H

/* sin(x) for every finite x, within one unit in the last place, the same
 * bits on every IEEE-754 double machine whose compiler neither contracts
 * nor reorders the arithmetic (both builds: SSE2, -ffp-contract=off).
 * NaN and infinities give NaN. Arguments beyond 2^20 * pi/2, which no tone
 * reaches (a half-second run at 44,100 Hz stays below 140,000), are reduced
 * by fmod, still the same on both builds but less accurate. */
double ToneSine(double x);

#endif
