/* sine.cpp: the tone synthesis's own sine: argument reduction by pi/2 in
 * three parts (Cody and Waite), then minimax polynomials for sine and
 * cosine on [-pi/4, pi/4]. */
#include "signal/sine.h"

#include <cmath>

namespace {

/* pi/2 split in three parts of 33 bits each, and their tails. */
const double invPio2 = 6.36619772367581382433e-01;
const double pio2_1 = 1.57079632673412561417e+00;
const double pio2_1t = 6.07710050650619224932e-11;
const double pio2_2 = 6.07710050630396597660e-11;
const double pio2_2t = 2.02226624879595063154e-21;
const double pio2_3 = 2.02226624871116645580e-21;
const double pio2_3t = 8.47842766036889956997e-32;

/* sin(x + y) for |x + y| <= pi/4, y the tail of the reduced argument. */
double KernelSin(double x, double y)
{
    const double S1 = -1.66666666666666324348e-01;
    const double S2 = 8.33333333332248946124e-03;
    const double S3 = -1.98412698298579493134e-04;
    const double S4 = 2.75573137070700676789e-06;
    const double S5 = -2.50507602534068634195e-08;
    const double S6 = 1.58969099521155010221e-10;
    double z = x * x;
    double v = z * x;
    double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

/* cos(x + y) for |x + y| <= pi/4. */
double KernelCos(double x, double y)
{
    const double C1 = 4.16666666666666019037e-02;
    const double C2 = -1.38888888888741095749e-03;
    const double C3 = 2.48015872894767294178e-05;
    const double C4 = -2.75573143513906633035e-07;
    const double C5 = 2.08757232129817482790e-09;
    const double C6 = -1.13596475577881948265e-11;
    double z = x * x;
    double w = z * z;
    double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    double hz = 0.5 * z;
    w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * r - x * y));
}

/* Reduces x to y0 + y1 in [-pi/4, pi/4] and returns the quadrant count n
 * with x = n * pi/2 + y0 + y1; |x| below 2^20 * pi/2. */
int Reduce(double x, double* y0, double* y1)
{
    double fn = std::nearbyint(x * invPio2);
    int n = static_cast<int>(fn);
    double r = x - fn * pio2_1;
    double w = fn * pio2_1t;
    double y = r - w;
    /* Cancellation lost bits: take the next part of pi/2, and once more. */
    if (std::fabs(y) < 1.0e-3) {
        double t = r;
        w = fn * pio2_2;
        r = t - w;
        w = fn * pio2_2t - ((t - r) - w);
        y = r - w;
        if (std::fabs(y) < 1.0e-12) {
            t = r;
            w = fn * pio2_3;
            r = t - w;
            w = fn * pio2_3t - ((t - r) - w);
            y = r - w;
        }
    }
    *y0 = y;
    *y1 = (r - y) - w;
    return n;
}

}  // namespace

double ToneSine(double x)
{
    if (!std::isfinite(x))
        return x - x;   /* NaN */
    const double pio4 = 7.85398163397448278999e-01;
    if (std::fabs(x) <= pio4)
        return KernelSin(x, 0.0);
    if (std::fabs(x) >= 1647099.0)   /* 2^20 * pi/2 */
        x = std::fmod(x, 6.28318530717958647692);
    if (std::fabs(x) <= pio4)
        return KernelSin(x, 0.0);
    double y0, y1;
    int n = Reduce(x, &y0, &y1);
    switch (n & 3) {
    case 0: return KernelSin(y0, y1);
    case 1: return KernelCos(y0, y1);
    case 2: return -KernelSin(y0, y1);
    default: return -KernelCos(y0, y1);
    }
}
