/* port.h: the two wrappers through which the system reaches the port I/O
 * library, behind a gate that keeps every call out of a released library. */
#ifndef TELV_PORT_H
#define TELV_PORT_H

#include <cstdint>

/* Reads port (cut to 16 bits) through Inp32 and returns the 16-bit result
 * sign-extended. Returns 0x78, the value of "no output active", when the
 * library is not loaded or is being released. */
int32_t PortRead(int32_t port);

/* Writes value to port, both cut to 16 bits, through Out32. Does nothing
 * when the library is not loaded or is being released. */
void PortWrite(int32_t port, int32_t value);

/* Opens the gate when open is non-zero (the library is loaded with both
 * entry points); called by LoadPortLibrary. */
void PortOpenGate(int open);

/* Closes the gate and waits until no call is inside the library any more;
 * called by FreePortLibrary before the library is released. */
void PortCloseGate(void);

#endif
