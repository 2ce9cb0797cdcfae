/* port.cpp: PortRead and PortWrite, and the gate that lets the library be
 * released while another thread might still be about to call it.
 *
 * A caller announces itself in portCallers before it looks at portOpen, and
 * PortCloseGate clears portOpen before it waits for portCallers to drain,
 * so every call either sees the gate closed or finishes before the release.
 * All operations are sequentially consistent: the two variables form a
 * Dekker-style handshake that weaker orderings would not protect. */
#include "run/port.h"

#include <atomic>

#include "platform/platform.h"

static std::atomic<int> portOpen;
static std::atomic<int> portCallers;

/* The status register reads 0xFF when nothing drives it: bits 3 to 6 high
 * (inactive) but bit 7 high as well, which is an active 3Io- input. A gate
 * that is closed returns 0x78 instead, the value of "no output active". */
static const int32_t kPortIdle = 0x78;

int32_t PortRead(int32_t port)
{
    int32_t value = kPortIdle;
    portCallers.fetch_add(1);
    if (portOpen.load())
        value = PlatformPortIn(static_cast<int16_t>(port));
    portCallers.fetch_sub(1);
    return value;
}

void PortWrite(int32_t port, int32_t value)
{
    portCallers.fetch_add(1);
    if (portOpen.load())
        PlatformPortOut(static_cast<int16_t>(port), static_cast<int16_t>(value));
    portCallers.fetch_sub(1);
}

void PortOpenGate(int open)
{
    portOpen.store(open ? 1 : 0);
}

void PortCloseGate(void)
{
    portOpen.store(0);
    while (portCallers.load() != 0)
        PlatformWaitServingUi(1);
}
